// ? and the SAY form of @.
#include "runtime/runtime.h"
#include "runtime/value/format.h"
#include "shell/columns.h"
#include "shell/handlers.h"
#include "shell/state.h"

namespace qz {

using namespace columns;

void cut_show(Command& cmd) { cmd.state.set_text(ShellVar::Cmd, trim_right(rest_from(cmd.line, 2))); }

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
  con.qout(display_text(cmd.rt.expr().eval(text)));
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

Outcome cmd_at(Command& cmd) {
  if (!contains(cmd.line, " SAY ")) return Outcome::Continue;
  Runtime::Procedure proc(cmd.rt, "SAY");
  proc.step(1);
  Value v = cmd.rt.expr().eval(cmd.state.text(ShellVar::Cmd));
  cmd.rt.console().say(to_int(cmd.state.number(ShellVar::Row)), to_int(cmd.state.number(ShellVar::Col)), v);
  return Outcome::Handled;
}

}  // namespace qz
