// QUIT and the unidentified-command answer.
#include "runtime/runtime.h"
#include "shell/handlers.h"
#include "shell/common/messages.h"

namespace qz {

namespace {
constexpr std::string_view kUnidentified = "Unidentified Command ............... Please Reenter";
}

Outcome cmd_quit(Command& cmd) {
  Runtime& rt = cmd.rt;
  // Locks are released first, while the work areas are still open.
  rt.db().unlock_all();
  rt.db().close_all();
  rt.console().clear();
  rt.console().clear_gets();
  return Outcome::Quit;
}

// Tests nothing in the line and returns Handled, never Continue, so a line that reaches it goes no
// further.
Outcome cmd_unidentified(Command& cmd) {
  message(cmd.rt, kUnidentified);
  return Outcome::Handled;
}

}  // namespace qz
