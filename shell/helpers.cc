/*
 * Keeps the history of entered lines, and turns the shell's stored area number into a selection in
 * the database workspace.
 */
#include "shell/helpers.h"

#include "runtime/runtime.h"
#include "shell/state.h"

namespace qz {

bool QZRADDHST(ShellState& state) {
  // Going down from the last slot copies each value before it is overwritten; going up would
  // spread slot 1 through all of them.
  for (int slot = ShellState::kHistorySlots; slot >= 2; --slot) state.set_history(slot, state.history(slot - 1));
  state.set_history(1, state.get(ShellVar::Line));
  state.set_number(ShellVar::HistoryNo, 1);
  return true;
}

bool QZRSEL(Runtime& rt, ShellState& state) {
  const double area = state.number(ShellVar::Select);
  // The comparison is made as a double, so 2.5 matches no area instead of being cut to 2.
  for (int n = 1; n <= 5; ++n)
    if (area == n) rt.db().select(n);
  return true;
}

}  // namespace qz
