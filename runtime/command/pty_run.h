// A program run on a terminal of its own: a pseudo-terminal whose output the console's emulator
// (runtime/console/emulator.h) draws into the screen model, the keys typed passed on, until the
// program ends. How RUN gives vi, less or bash the terminal they expect inside the 80 x 25 screen.
//
//   - The terminal is 80 columns by the rows the display shows of the model (Terminal::shown_rows():
//     25, or 24 on a display one row short, which then are model rows 1-24), in its usual modes
//     (echo, line editing, Ctrl-C as the interrupt). The program leads a session of its own with it
//     as its controlling terminal, with TERM=xterm-256color (what the emulator understands) and
//     LINES and COLUMNS taken out of its environment, so that it asks the terminal its size.
//   - Keys: every key the console delivers, type-ahead first, goes to the program as the bytes a
//     terminal sends for it (exact codes, keys.h). Ctrl-C is the program's interrupt and never ends
//     the shell, whose own terminal reads keys raw.
//   - Drawing: the emulator's screen is copied into the model and presented once the program's
//     output pauses for a few milliseconds (the echo of a key shows at once), and every
//     Console::kPresentEveryMs while it streams.
//   - A change in the rows the display shows (the real terminal resized between 24 and 25 rows or
//     more) resizes the program's terminal, which tells the program (SIGWINCH).
//   - The end: the program's process ends (a process it left running in the background does not
//     hold the shell: closing the terminal hangs it up). All the program wrote is drawn and stays on
//     the screen; the cursor keeps its place and gets back the shape it had before. Keys typed to the
//     program that it did not read go back to the console's type-ahead, as on a terminal the shell
//     and the program share: a line typed ahead while `RUN make` works reaches the prompt.
//   - QuitProgram while the program runs (a signal to the shell, the end of input): the program's
//     terminal is closed and its process group hung up (SIGHUP), as when a terminal goes away; a
//     program still there a moment later is killed with its group (SIGKILL) and reaped. Processes
//     of its group that ignore SIGHUP outlive a program that ended (as nohup's do). The exception
//     goes on.
//
// Its standard output is out_fd when that is not -1 (a redirection: what goes there is not drawn),
// otherwise the terminal; its input and errors are the terminal. dir: where it starts ("" for the
// process's current directory).
#pragma once

#include <string>
#include <vector>

namespace qz {

class Console;

// Runs argv (argv[0] a path) as above. Returns its exit status, 128 + the number of the signal that
// ended it, or -1 when no terminal or process could be made.
int run_on_pty(Console& console, const std::string& dir, const std::vector<std::string>& argv, int out_fd);

// Without a screen (a script: Console::has_screen() false) there is no terminal to lend: argv runs
// with the script's streams (Console::program_streams()) as its standard output (out_fd instead when
// it is not -1) and errors, standard input /dev/null (a script's lines are the shell's, not the
// program's), the shell's own environment, in dir; the shell waits for its end. Returns as
// run_on_pty.
int run_plain(Console& console, const std::string& dir, const std::vector<std::string>& argv, int out_fd);

}  // namespace qz
