// A small program for the real-terminal test: it opens the tty back end, draws a double-line box
// with code page 437 frame bytes and shows the code of every key pressed. 'q' ends it; so does
// SIGTERM (through QuitProgram). Either way the terminal is restored. '!' lends the terminal to a
// shell command that reads one line, then takes it back.
//
//   tty_probe [pid-file]   writes its process id to pid-file first, when given
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/console/console.h"
#include "runtime/console/keys.h"
#include "runtime/console/tty.h"
#include "runtime/error.h"

int main(int argc, char** argv) {
  if (argc > 1) {
    if (std::FILE* f = std::fopen(argv[1], "w")) {
      std::fprintf(f, "%d\n", static_cast<int>(getpid()));
      std::fclose(f);
    }
  }
  qz::TtyTerminal term;
  qz::Settings settings;
  qz::Console con(term, settings);
  int status = 0;
  try {
    con.set_colour("W/B,GR+/R,B");
    con.clear();
    con.box(2, 10, 8, 50, "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA");
    con.say(4, 12, "tty probe: press keys, q ends");
    con.say(5, 12, term.has_colour() ? "colour: yes" : "colour: no");
    // Samples for the attribute mapping: black on white, bright white on blue, blinking yellow.
    con.set_colour("N/W");
    con.say(10, 12, "sample-nw");
    con.set_colour("W+/B");
    con.say(10, 22, "sample-bright");
    con.set_colour("GR*/B");
    con.say(10, 36, "sample-blink");
    con.set_colour("W/B,GR+/R,B");
    int count = 0;
    for (;;) {
      con.set_cursor(6, 12);
      const int k = con.wait_key(-1);
      if (k == 'q') break;
      if (k == '!') {
        term.suspend();
        const int rc = std::system("printf 'child: '; read -r line; echo \"child read $line\"; sleep 0.2");
        term.resume();
        con.say(7, 12, rc == 0 ? "child done" : "child failed");
        continue;
      }
      ++count;
      con.say(6, 12, "key " + std::to_string(count) + ": " + std::to_string(k) + "        ");
    }
  } catch (const qz::QuitProgram&) {
    status = 3;
  }
  term.restore();
  std::printf(status ? "probe quit\n" : "probe done\n");
  return status;
}
