// BROW: the browse table on the file of the current work area.
#include "runtime/runtime.h"
#include "shell/handlers.h"
#include "shell/common/screens.h"
#include "shell/common/state.h"
#include "tools/browse/browse.h"

namespace qz {

// No test for an open file here: the browse answers "No database is in use" itself.
Outcome cmd_brow(Command& cmd) {
  Runtime& rt = cmd.rt;
  Runtime::Procedure proc(rt, "BROW");
  rt.console().clear();
  rt.console().clear_gets();
  BROWSE(rt, cmd.state, ShellVar::Dbf);
  if (cmd.state.text(ShellVar::Colour) == "Y") rt.console().set_colour(kShellColours);
  return Outcome::Handled;
}

}  // namespace qz
