// The command processor: reading the line (command word, redirection, arguments), the output of a
// command, and running what is not built in through the user's processor.
#include "runtime/command/command.h"

#include <unistd.h>

#include <cctype>

#include "runtime/console/console.h"
#include "runtime/command/command_internal.h"
#include "runtime/os/env.h"
#include "runtime/os/files.h"
#include "runtime/command/pty_run.h"
#include "runtime/settings.h"
#include "runtime/value/text.h"

namespace qz {

namespace command {

namespace {

constexpr std::string_view kBadCommand = "Bad command or file name";
constexpr std::string_view kCreationError = "File creation error";
constexpr std::string_view kSyntaxError = "Syntax error";
constexpr std::string_view kAccessDenied = "Access denied";
constexpr std::string_view kDevNull = "/dev/null";
constexpr std::size_t kFlushAt = 64 * 1024;
constexpr int kTab = 8;

}  // namespace

Output Output::to_console(Console& console) {
  Output o;
  o.console_ = &console;
  return o;
}

Output Output::to_file(OsFile file, uint64_t at) {
  Output o;
  o.file_ = std::move(file);
  o.at_ = at;
  return o;
}

Output Output::discard() {
  Output o;
  o.discard_ = true;
  return o;
}

void Output::bytes(std::string_view b) {
  if (discard_) return;
  if (!console_) {
    buffer_ += b;
    if (buffer_.size() >= kFlushAt) flush();
    return;
  }
  Console& con = *console_;
  std::size_t run = 0;  // start of the ordinary bytes not yet written
  for (std::size_t i = 0; i <= b.size(); ++i) {
    const char ch = i < b.size() ? b[i] : '\0';
    const bool control = i < b.size() && (ch == '\r' || ch == '\n' || ch == '\t' || ch == '\a' || ch == '\b');
    if (i < b.size() && !control) continue;
    if (i > run) con.qqout(b.substr(run, i - run));
    run = i + 1;
    if (i == b.size()) break;
    switch (ch) {
      case '\r': con.set_cursor(con.row(), 0); break;
      case '\n': con.qqout("\n"); break;
      case '\t': con.qqout(std::string(static_cast<std::size_t>(kTab - con.col() % kTab), ' ')); break;
      case '\b':
        if (con.col() > 0) con.set_cursor(con.row(), con.col() - 1);
        break;
      default: break;  // the bell rings nothing here
    }
  }
}

void Output::flush() {
  if (buffer_.empty() || !file_.is_open()) return;
  if (!error_) error_ = file_.write_at(at_, buffer_.data(), buffer_.size());
  at_ += buffer_.size();
  buffer_.clear();
}

namespace {

// A redirection of the output: > replaces the file, >> adds to it.
struct Redirect {
  bool present = false;
  bool append = false;
  std::string target;
};

bool is_nul(std::string_view t) {
  const std::string u = upper(t);
  return u == "NUL" || u == "NUL:" || u == "/DEV/NUL" || u == "\\DEV\\NUL" || u == kDevNull;
}

// Takes the > and >> redirections out of text (outside quotes); the last one counts, as the classic
// processor reads them. For a line that goes to the shell only the part after the last | is read, and
// forms that belong to the shell (2>, >&, &>) stay in the line. False when a > names no file.
bool take_redirections(std::string_view text, bool for_shell, std::string* rest, Redirect* r) {
  std::size_t from = 0;
  if (for_shell) {
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (quote) {
        if (text[i] == quote) quote = 0;
      } else if (text[i] == '"' || text[i] == '\'') {
        quote = text[i];
      } else if (text[i] == '|') {
        from = i + 1;
      }
    }
  }
  rest->assign(text.substr(0, from));
  char quote = 0;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char ch = text[i];
    if (quote) {
      if (ch == quote) quote = 0;
      *rest += ch;
      continue;
    }
    if (ch == '"' || (for_shell && ch == '\'')) {
      quote = ch;
      *rest += ch;
      continue;
    }
    const bool shell_form =
        for_shell && ch == '>' &&
        ((i > 0 && (text[i - 1] == '&' || (std::isdigit(static_cast<unsigned char>(text[i - 1])) &&
                                            (i == 1 || text[i - 2] == ' ')))) ||
         (i + 1 < text.size() && text[i + 1] == '&'));
    if (ch != '>' || shell_form) {
      *rest += ch;
      continue;
    }
    Redirect red;
    red.present = true;
    std::size_t j = i + 1;
    if (j < text.size() && text[j] == '>') {
      red.append = true;
      ++j;
    }
    while (j < text.size() && text[j] == ' ') ++j;
    if (j < text.size() && text[j] == '"') {
      const std::size_t close = text.find('"', j + 1);
      const std::size_t end = close == std::string_view::npos ? text.size() : close;
      red.target = std::string(text.substr(j + 1, end - j - 1));
      j = close == std::string_view::npos ? end : end + 1;
    } else {
      const std::size_t end = std::min(text.find_first_of(" <>|", j), text.size());
      red.target = std::string(text.substr(j, end - j));
      j = end;
    }
    if (red.target.empty()) return false;
    *r = red;
    *rest += ' ';
    i = j - 1;
  }
  return true;
}

// Blank-separated words; double quotes group blanks into a word and are removed.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> out;
  std::string cur;
  bool in_word = false, quoted = false;
  for (char ch : text) {
    if (ch == '"') {
      quoted = !quoted;
      in_word = true;
    } else if ((ch == ' ' || ch == '\t') && !quoted) {
      if (in_word) out.push_back(cur);
      cur.clear();
      in_word = false;
    } else {
      cur += ch;
      in_word = true;
    }
  }
  if (in_word) out.push_back(cur);
  return out;
}

std::string shell_quote(std::string_view s) {
  std::string out = "'";
  for (char ch : s) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return out + "'";
}

// A redirection onto a file that another open holds (a data file in use) would destroy it under its
// users: refused, with the message, as the classic processor refuses a file shared with others.
bool held_elsewhere(Console& console, const std::string& path) {
  OsFile hold;
  if (::access(path.c_str(), F_OK) != 0 || !file_in_use(path, &hold)) return false;
  Output::to_console(console).line(kAccessDenied);
  return true;
}

// Opens the file a redirection names: a file the user names (> empties it, >> adds to its end), or,
// for the shell's own commands, a file of the shell's own made new. False (after the message) when
// it cannot be opened.
bool open_redirection(Console& console, const Settings& settings, const Redirect& r, CreatePolicy policy, OsFile* f) {
  const std::string path = new_file_path(r.target, "", settings);
  if (held_elsewhere(console, path)) return false;
  const int err = r.append && policy == CreatePolicy::UserNamed ? OsFile::open_append(path, f)
                                                                : OsFile::create(path, policy, f);
  if (err != 0) {
    Output::to_console(console).line(kCreationError);
    return false;
  }
  return true;
}

// Where a redirection sends a built-in's output; false (after the message) when the file cannot be
// opened.
bool open_output(Console& console, const Settings& settings, const Redirect& r, CreatePolicy policy, Output* out) {
  if (!r.present) {
    *out = Output::to_console(console);
    return true;
  }
  if (is_nul(r.target)) {
    *out = Output::discard();
    return true;
  }
  OsFile f;
  if (!open_redirection(console, settings, r, policy, &f)) return false;
  uint64_t at = 0;
  if (r.append && f.size(&at) != 0) at = 0;
  *out = Output::to_file(std::move(f), at);
  return true;
}

int run_external(Console& console, const Settings& settings, std::string_view word, std::string_view text) {
  const bool comspec = environment_entry("COMSPEC").has_value();
  std::string rest;
  Redirect r;
  if (!take_redirections(text, true, &rest, &r)) {
    Output::to_console(console).line(kSyntaxError);
    return kCommandNotRun;
  }
  std::vector<std::string> argv;
  if (comspec) {
    const std::string processor = *environment_entry("COMSPEC");
    if (::access(processor.c_str(), X_OK) != 0) {
      Output::to_console(console).line(kBadCommand);
      return kCommandNotRun;
    }
    argv = {processor, "/c", rest};
  } else {
    // The line was upper-cased at the prompt: the program is found in whatever case it has.
    auto program = find_program(word, settings);
    if (!program) {
      Output::to_console(console).line(kBadCommand);
      return kCommandNotRun;
    }
    argv = {"/bin/sh", "-c", shell_quote(*program) + rest.substr(word.size())};
  }
  OsFile out;
  if (r.present) {
    if (is_nul(r.target) ? OsFile::open(std::string(kDevNull), true, &out) != 0
                         : !open_redirection(console, settings, r, CreatePolicy::UserNamed, &out)) {
      if (is_nul(r.target)) Output::to_console(console).line(kCreationError);
      return kCommandNotRun;
    }
  }
  // The program gets a terminal of its own, drawn into the screen (runtime/command/pty_run.h); a
  // script has none to give, and the program writes where the script's output goes.
  const int rc = console.has_screen() ? run_on_pty(console, default_directory(settings), argv, out.descriptor())
                                      : run_plain(console, default_directory(settings), argv, out.descriptor());
  out.close();
  if (rc == kCommandNotRun) Output::to_console(console).line(kBadCommand);
  return rc;
}

}  // namespace
}  // namespace command

namespace command {
namespace {

// A built-in with its output where r says (a file made under policy).
int run_builtin(Console& console, Settings& settings, Builtin builtin, const Redirect& r, CreatePolicy policy,
                std::vector<std::string> args, std::size_t first_name) {
  Output out;
  if (!open_output(console, settings, r, policy, &out)) return kCommandNotRun;
  Call call{console, settings, out, std::move(args), first_name};
  int rc = builtin(call);
  out.flush();
  if (out.error() != 0) {
    Output::to_console(console).line(kCreationError);
    return kCommandNotRun;
  }
  return rc;
}

}  // namespace
}  // namespace command

int run_command(Console& console, Settings& settings, std::string_view line) {
  using namespace command;
  std::size_t b = line.find_first_not_of(" \t");
  if (b == std::string_view::npos) return 0;
  std::size_t e = line.find_last_not_of(" \t");
  const std::string_view text = line.substr(b, e - b + 1);
  const std::string_view word = text.substr(0, std::min(text.find_first_of(" \t<>|"), text.size()));
  std::size_t name_len = 0;
  const Builtin builtin = find_builtin(word, &name_len);
  if (!builtin) return run_external(console, settings, word, text);
  std::string rest;
  Redirect r;
  if (!take_redirections(text.substr(name_len), false, &rest, &r)) {
    Output::to_console(console).line(kSyntaxError);
    return kCommandNotRun;
  }
  return run_builtin(console, settings, builtin, r, CreatePolicy::UserNamed, words_of(rest), SIZE_MAX);
}

int run_own_command(Console& console, Settings& settings, std::string_view command,
                    const std::vector<std::string>& names, std::string_view output, std::string_view arguments) {
  using namespace command;
  std::size_t name_len = 0;
  const Builtin builtin = find_builtin(command, &name_len);
  if (!builtin || name_len != command.size()) {
    Output::to_console(console).line(kBadCommand);
    return kCommandNotRun;
  }
  Redirect r;
  r.present = !output.empty();
  r.target = std::string(output);
  std::vector<std::string> args = words_of(arguments);
  const std::size_t first_name = args.size();
  args.insert(args.end(), names.begin(), names.end());
  return run_builtin(console, settings, builtin, r, CreatePolicy::Private, std::move(args), first_name);
}

}  // namespace qz
