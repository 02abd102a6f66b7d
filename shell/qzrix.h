// QZRIX: the shell's main procedure. It chooses colour or monochrome mode (a file named COLOR.NON
// forces monochrome), switches confirm on, exclusive off and the insert indicator off, creates the
// shell's variables and runs the prompt loop until QUIT (or the error report's Q, or the end of input).
// It returns after releasing every lock and closing every file; the caller restores the terminal.
// Without a screen (Console::has_screen()) the lines come from the script instead of the prompt's
// field, taken as the field would take them typed, and walk the same chain; a command that waits for
// a key is abandoned with "<its first word> needs a terminal...Not done".
#pragma once

namespace qz {

class Runtime;

void QZRIX(Runtime& rt);

}  // namespace qz
