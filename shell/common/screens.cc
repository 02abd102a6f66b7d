/*
 * Hands the screen back after a full-screen tool, setting colours first because the clear uses
 * them.
 */
#include "shell/common/screens.h"

#include "lib/cursor.h"
#include "runtime/console/console.h"

namespace qz {

void leave_screen(Console& con, const ScreenExit& exit) {
  if (!exit.colours.empty()) con.set_colour(exit.colours);
  if (exit.clear) {
    con.clear();
    con.clear_gets();
  }
  CURSOR(con, "STD");
}

}  // namespace qz
