// name = expression: any line holding "=" that no earlier row took.

#include "runtime/runtime.h"
#include "runtime/value/text.h"
#include "shell/columns.h"
#include "shell/handlers.h"
#include "shell/common/state.h"

namespace qz {

using namespace columns;

namespace {

bool name_char(char c) { return ascii_alnum(c) || c == '_'; }

// The target the left side begins with: leading blanks skipped, then a name (M-> allowed before it),
// then an element index in brackets when one follows. Whatever comes after is not used. Empty when the
// left side does not begin with a name.
std::string target_of(std::string_view left) {
  std::size_t i = 0;
  while (i < left.size() && left[i] == ' ') ++i;
  std::size_t start = i;
  if (left.substr(i, 3) == "M->") i += 3;
  if (i >= left.size() || !(ascii_alpha(left[i]) || left[i] == '_'))
    return {};
  while (i < left.size() && name_char(left[i])) ++i;
  std::size_t name_end = i;
  while (i < left.size() && left[i] == ' ') ++i;
  if (i < left.size() && left[i] == '[') {
    int depth = 0;
    for (std::size_t j = i; j < left.size(); ++j) {
      if (left[j] == '[') ++depth;
      if (left[j] == ']' && --depth == 0) {
        return std::string(left.substr(start, name_end - start)) + std::string(left.substr(i, j - i + 1));
      }
    }
  }
  return std::string(left.substr(start, name_end - start));
}

}  // namespace

void cut_assign(Command& cmd) {
  int eq = find_from(cmd.line, "=", 1);
  cmd.state.set_text(ShellVar::Row, span(cmd.line, 1, eq - 1));
  cmd.state.set_text(ShellVar::Col, std::string(rtrim(rest_from(cmd.line, eq + 1))));
}

Outcome cmd_assign(Command& cmd) {
  Runtime::Procedure proc(cmd.rt, "ASSIGN");
  std::string target = target_of(cmd.state.text(ShellVar::Row));
  if (target.empty()) return cmd_unidentified(cmd);
  proc.step(3);
  Value v = cmd.rt.expr().eval(cmd.state.text(ShellVar::Col));
  cmd.rt.expr().assign(target, v);
  return Outcome::Handled;
}

}  // namespace qz
