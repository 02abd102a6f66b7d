// The tty back end: a real terminal through ncurses (wide). Code page 437 cells are drawn as their
// Unicode characters, the 16 PC colours mapped onto the terminal's, only changed cells sent. Keys are
// read raw (no signals from Ctrl-C or Ctrl-Z, no flow control from Ctrl-S and Ctrl-Q) and decoded by
// KeyDecoder with a 50 ms escape delay. A terminal smaller than 80 x 25 shows a message until it is
// enlarged; a resize redraws everything. restore() (also on SIGTERM and SIGHUP, and in the destructor)
// gives the terminal back as it was.
#pragma once

#include <memory>

#include "runtime/console/terminal.h"

namespace qz {

class TtyTerminal final : public Terminal {
 public:
  // REQUIRES: standard input and output are terminals. Enters curses mode.
  TtyTerminal();
  ~TtyTerminal() override;

  void present(const Screen& screen) override;
  int wait_key(int64_t timeout_ms) override;
  bool has_colour() const override;
  Clock& clock() override;
  void restore() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qz
