// The shell's helper routines, called from the prompt loop, the maintenance protocol and the tools.
#pragma once

namespace qz {

class Runtime;
class ShellState;

// Pushes QZEXPQZR into the ten-slot history: slots 10..2 take the values of 9..1 (the oldest line is
// lost, an unfilled slot stays unfilled), slot 1 takes the line, and the pointer XHSTNOQZR becomes 1.
// No line is refused, not even a repeat. Always true.
bool QZRADDHST(ShellState& state);

// Selects the work area XSELQZR when it is 1, 2, 3, 4 or 5; any other value (0 after a selection by
// alias, a fraction, a negative number) leaves the current area current. Always true.
bool QZRSEL(Runtime& rt, ShellState& state);

}  // namespace qz
