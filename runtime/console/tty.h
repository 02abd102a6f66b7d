// The tty back end: a real terminal through ncurses (wide). Code page 437 cells are drawn as their
// Unicode characters, the 16 PC colours mapped onto the terminal's (8 colours and bold for the bright
// ones when the terminal has fewer than 16; blink for bit 7; reverse, bold and underline without
// colours). Only changed cells are sent. Keys are read raw by us (no signals from Ctrl-C, Ctrl-Z or
// Ctrl-\, no flow control from Ctrl-S and Ctrl-Q) and decoded by KeyDecoder with a 50 ms escape delay.
//
// A terminal smaller than 80 x 25 shows "Please enlarge the terminal to at least 80 x 25" until it is
// enlarged; a resize redraws everything, also while a key is awaited. SIGTERM, SIGHUP and SIGINT make
// the next wait_key() or present() throw QuitProgram (a wait in progress is woken for it); so does the
// end of input or a hang-up. After that present() draws nothing and every wait_key() throws again, so
// the program can close its files and call restore(). restore() (also in the destructor, at exit and
// on a crash signal) gives the terminal back as it was; it is idempotent.
//
// The terminal is process-wide: at most one TtyTerminal exists at a time.
#pragma once

#include <memory>

#include "runtime/console/terminal.h"

namespace qz {

class TtyTerminal final : public Terminal {
 public:
  // REQUIRES: standard input and output are terminals. Enters curses mode.
  TtyTerminal();
  // The same over other descriptors (a pseudo-terminal in a benchmark). REQUIRES: both are the
  // same terminal; they stay open and owned by the caller.
  TtyTerminal(int in_fd, int out_fd);
  ~TtyTerminal() override;
  TtyTerminal(const TtyTerminal&) = delete;
  TtyTerminal& operator=(const TtyTerminal&) = delete;

  void present(const Screen& screen) override;
  int wait_key(int64_t timeout_ms) override;
  bool has_colour() const override;
  Clock& clock() override;
  void restore() override;
  void suspend() override;
  void resume() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qz
