// QZRIX: the shell's main procedure. It chooses colour or monochrome mode (a file named COLOR.NON
// forces monochrome), switches confirm on, exclusive off and the insert indicator off, creates the
// shell's variables and runs the prompt loop until QUIT (or the error report's Q, or the end of input).
// It returns after releasing every lock and closing every file; the caller restores the terminal.
#pragma once

namespace qz {

class Runtime;

void QZRIX(Runtime& rt);

}  // namespace qz
