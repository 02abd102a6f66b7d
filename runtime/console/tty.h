// The tty back end: a real terminal, described by its terminfo entry (read through ncurses' terminfo
// layer). Cells are drawn as the Unicode characters their bytes stand for in their code pages (ASCII
// stand-ins when the locale is not UTF-8), the 16 PC colours mapped onto the terminal's (8 colours and
// bold for the bright ones when the terminal has fewer than 16; blink for bit 7; reverse, bold and
// underline without colours).
//
// Drawing. present() compares the model with what the terminal shows and sends only the changed
// stretches of each row, the cursor and its shape, as one write; it changes no signal handler or
// mask. The caller decides when to present (console.h: only when a person can see it).
//
// Geometry: the 25 x 80 model on the terminal.
//   - 80 columns or more and 25 rows or more: the model at the top left; the rest stays blank.
//   - exactly 24 rows: terminal rows 0-23 show model rows 1-24 (the prompt on row 23 and the message
//     line on row 24 are always seen). Row 0 is shown over terminal row 0, in place of model row 1,
//     whenever it holds something written there: the error report, a title, the insert indicator,
//     a panel, or the cursor. Row 0 that only holds output scrolled up past the top (LIST, ?) is
//     not shown, so a listing reads on without a gap, as on a terminal that scrolled once more.
//   - fewer than 80 columns or 24 rows: "Please enlarge the terminal to at least 80 x 24" until it is
//     enlarged. Keys typed meanwhile wait (nothing runs unseen); they are delivered, in order, once
//     the screen can be seen. A resize redraws everything, also while a key is awaited.
//
// Keys are read raw by us (no signals from Ctrl-C, Ctrl-Z or Ctrl-\, no flow control from Ctrl-S and
// Ctrl-Q) and decoded by KeyDecoder with a 50 ms escape delay; take_arrived() reads without waiting.
//
// Terminal types. TERM's entry is used when it exists and can place the cursor. When the terminfo
// database has no entry for TERM (or TERM is not set), a common xterm-compatible description is used
// instead (xterm-256color, else xterm) and note() says so, for one line on stderr at exit. When
// nothing usable exists (TERM=dumb, or no entry for any of them) the constructor throws
// TerminalUnusable, whose text names TERM; the program then ends with status 2.
//
// Signals. SIGTERM, SIGHUP, SIGINT and SIGQUIT make the next wait_key(), take_arrived() or present()
// throw QuitProgram (a wait in progress is woken for it); so does the end of input or a hang-up.
// After that present() draws nothing and every wait throws again, so the program can close its files
// and call restore(). SIGTSTP gives the terminal back, stops, and draws everything again when
// continued. restore() (also in the destructor, at exit and on a crash signal) gives the terminal
// back as it was; it is idempotent.
//
// The terminal is process-wide: at most one TtyTerminal exists at a time.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "runtime/console/terminal.h"

namespace qz {

// The terminal cannot be used: not a terminal, or no description that can place the cursor. The
// text is one line for the user, naming TERM.
struct TerminalUnusable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class TtyTerminal final : public Terminal {
 public:
  // REQUIRES: standard input and output are terminals. Takes the terminal over (alternate screen,
  // raw keys). Throws TerminalUnusable as above, before changing anything.
  TtyTerminal();
  // The same over other descriptors (a pseudo-terminal in a benchmark). REQUIRES: both are the
  // same terminal; they stay open and owned by the caller.
  TtyTerminal(int in_fd, int out_fd);
  ~TtyTerminal() override;
  TtyTerminal(const TtyTerminal&) = delete;
  TtyTerminal& operator=(const TtyTerminal&) = delete;

  void present(const Screen& screen) override;
  void take_arrived(std::deque<int>& into) override;
  int wait_key(int64_t timeout_ms) override;
  int wait_key_or(int64_t timeout_ms, std::span<const int> fds) override;
  int shown_rows() const override;
  bool has_colour() const override;
  Clock& clock() override;
  void restore() override;
  void suspend() override;
  void resume() override;

  // "" normally; otherwise what the user should know at exit (the stand-in description used for an
  // unknown TERM), one line without the program's name.
  std::string note() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qz
