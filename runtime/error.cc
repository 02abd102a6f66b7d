#include "runtime/error.h"

namespace qz {

const char* error_kind_text(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Syntax: return "Syntax error";
    case ErrorKind::UndefinedName: return "Undefined identifier";
    case ErrorKind::TypeMismatch: return "Type mismatch";
    case ErrorKind::ArgumentCount: return "Wrong number of arguments";
    case ErrorKind::ArgumentType: return "Invalid argument";
    case ErrorKind::ZeroDivide: return "Zero divide";
    case ErrorKind::StringTooLong: return "String too long";
    case ErrorKind::NestingTooDeep: return "Nesting too deep";
    case ErrorKind::ArrayBounds: return "Array bound error";
    case ErrorKind::FileOpen: return "Open error";
    case ErrorKind::FileFormat: return "Corrupted file";
    case ErrorKind::FileIo: return "File error";
    case ErrorKind::NotLocked: return "Not locked";
    case ErrorKind::NotExclusive: return "Not exclusive";
    case ErrorKind::NoDatabase: return "Database not in use";
    case ErrorKind::NotIndexed: return "Index not in use";
    case ErrorKind::Operation: return "Operation refused";
  }
  return "Error";
}

}  // namespace qz
