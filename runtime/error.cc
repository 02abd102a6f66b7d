#include "runtime/error.h"

namespace qz {

const char* error_kind_text(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Syntax: return "syntax error";
    case ErrorKind::UndefinedName: return "unknown name";
    case ErrorKind::TypeMismatch: return "wrong type";
    case ErrorKind::ArgumentCount: return "wrong number of arguments";
    case ErrorKind::ArgumentType: return "wrong argument";
    case ErrorKind::ZeroDivide: return "division by zero";
    case ErrorKind::StringTooLong: return "text too long";
    case ErrorKind::NestingTooDeep: return "nested too deeply";
    case ErrorKind::ArrayBounds: return "no such element";
    case ErrorKind::FileOpen: return "cannot open";
    case ErrorKind::FileFormat: return "damaged file";
    case ErrorKind::FileIo: return "read or write failed";
    case ErrorKind::NotLocked: return "not locked";
    case ErrorKind::NotExclusive: return "not exclusive";
    case ErrorKind::NoDatabase: return "no file open";
    case ErrorKind::NotIndexed: return "no index open";
    case ErrorKind::Operation: return "refused";
  }
  return "error";
}

namespace {

bool one_word(std::string_view s) { return !s.empty() && s.find(' ') == std::string_view::npos; }

}  // namespace

std::string error_report_text(std::string_view procedure, int step, const Error& error, std::size_t width) {
  std::string line = std::string(procedure) + " step " + std::to_string(step) + ": " + error_kind_text(error.kind);
  // The culprit is quoted: a detail of one word ("NOSUCH", "="), the word before its first ": "
  // ("CUSTOMER.DBF: header cut short"), or the word a sentence starts with ("NOTES.DBF is open in
  // area 1"). A detail that names none is given as it stands.
  const std::string_view d = error.detail;
  const std::size_t colon = d.find(": ");
  const std::size_t is = d.find(" is ");
  auto quoted = [](std::string_view w) { return "\"" + std::string(w) + "\""; };
  if (one_word(d)) {
    line += " " + quoted(d);
  } else if (colon != std::string_view::npos && one_word(d.substr(0, colon))) {
    line += " " + quoted(d.substr(0, colon)) + ": " + std::string(d.substr(colon + 2));
  } else if (is != std::string_view::npos && one_word(d.substr(0, is))) {
    line += ": " + quoted(d.substr(0, is)) + std::string(d.substr(is));
  } else if (!d.empty()) {
    line += ": " + std::string(d);
  }
  if (line.size() > width) line.resize(width);
  return line;
}

}  // namespace qz
