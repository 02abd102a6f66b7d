// EDIT: the record editor on the file of the current area.
#include "runtime/runtime.h"
#include "shell/handlers.h"
#include "shell/common/screens.h"
#include "shell/common/state.h"
#include "tools/record/qzedt.h"

namespace qz {

Outcome cmd_edit(Command& cmd) {
  Runtime::Procedure proc(cmd.rt, "EDIT");
  Console& con = cmd.rt.console();
  con.clear();
  con.clear_gets();
  proc.step(1);
  QZEDT(cmd.rt, cmd.state);
  if (cmd.state.text(ShellVar::Colour) == "Y") con.set_colour(kShellColours);
  return Outcome::Handled;
}

}  // namespace qz
