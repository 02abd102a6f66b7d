// ? and @ with SAY or GET.
#include "runtime/runtime.h"
#include "runtime/value/format.h"
#include "runtime/value/text.h"
#include "shell/columns.h"
#include "shell/common/fields.h"
#include "shell/handlers.h"
#include "shell/common/locks.h"
#include "shell/common/messages.h"
#include "shell/common/screens.h"
#include "shell/common/state.h"

namespace qz {

using namespace columns;

void cut_show(Command& cmd) { cmd.state.set_text(ShellVar::Cmd, std::string(rtrim(rest_from(cmd.line, 2)))); }

Outcome cmd_show(Command& cmd) {
  Runtime::Procedure proc(cmd.rt, "SHOW");
  Console& con = cmd.rt.console();
  con.say(1, 1, " ");
  proc.step(2);
  // ? alone starts an empty line, as users of these shells expect; anything else is an expression.
  const std::string text = cmd.state.text(ShellVar::Cmd);
  if (text.find_first_not_of(' ') == std::string::npos) {
    con.qout("");
    return Outcome::Handled;
  }
  // A long value (a memo) can be cut short with Esc.
  // Text is the current file's, in its code page.
  const Value v = cmd.rt.expr().eval(text);
  con.qout(display_text(v, cmd.rt.settings().dates), Console::OnEsc::Stop, cmd.rt.db().current().codepage().page);
  return Outcome::Handled;
}

// "@ row,col KEYWORD rest": the row is the number in columns 2 up to the first comma, the column the
// number in the word after the comma, then the keyword is passed over and the argument text starts at
// the blank that ends it. Blanks after the comma and before the keyword are passed over too.
void cut_at(Command& cmd) {
  std::string_view line = cmd.line;
  int comma = find_from(line, ",", 2);
  if (comma == 0) comma = static_cast<int>(line.size()) + 1;
  cmd.state.set_number(ShellVar::Row, number_of(span(line, 2, comma - 1)));
  auto skip_blanks = [&](int c) {
    while (c >= 1 && static_cast<std::size_t>(c) <= line.size() && line[static_cast<std::size_t>(c - 1)] == ' ') ++c;
    return c;
  };
  int col_word = skip_blanks(comma + 1);
  cmd.state.set_number(ShellVar::Col, number_of(word_at(line, col_word)));
  int keyword = skip_blanks(blank_from(line, col_word));
  cmd.state.set_text(ShellVar::Cmd, rest_from(line, blank_from(line, keyword)));
}

namespace {

constexpr std::string_view kGetRecordInUse = "Record is already in use";

Outcome at_get(Command& cmd) {
  Runtime& rt = cmd.rt;
  Runtime::Procedure proc(rt, "GET");
  const bool colour = cmd.state.text(ShellVar::Colour) == "Y";
  proc.step(1);
  if (colour) rt.console().set_colour(kEditColours);
  proc.step(2);
  const RecordLock lock = record_lock(rt, 5);
  if (lock == RecordLock::kLocked) {
    proc.step(3);
    GetField field;
    const int row = to_int(cmd.state.number(ShellVar::Row));
    const int col = to_int(cmd.state.number(ShellVar::Col));
    if (named_field(rt, std::string(trim(cmd.state.text(ShellVar::Cmd))), row, col, &field)) {
      rt.console().add_get(std::move(field));
      rt.console().read();
      rt.console().clear_gets();
    }
  } else if (lock != RecordLock::kReported) {
    if (lock == RecordLock::kRefused) message(rt, kGetRecordInUse);
    else say_no_record(rt, "");
  }
  if (colour) rt.console().set_colour(kShellColours);
  return Outcome::Handled;
}

}  // namespace

Outcome cmd_at(Command& cmd) {
  if (contains(cmd.line, " SAY ")) {
    Runtime::Procedure proc(cmd.rt, "SAY");
    proc.step(1);
    Value v = cmd.rt.expr().eval(cmd.state.text(ShellVar::Cmd));
    cmd.rt.console().say(to_int(cmd.state.number(ShellVar::Row)), to_int(cmd.state.number(ShellVar::Col)), v, {},
                         cmd.rt.db().current().codepage().page);
    return Outcome::Handled;
  }
  if (contains(cmd.line, " GET ")) return at_get(cmd);
  return Outcome::Continue;
}

}  // namespace qz
