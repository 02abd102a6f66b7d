// A terminal back end: draws the screen model and delivers keys. Two exist: the tty back end (a real
// terminal through ncurses) and the headless back end (tests: scripted keys on a virtual clock).
#pragma once

#include <cstdint>
#include <deque>

#include "runtime/console/clock.h"
#include "runtime/console/screen.h"

namespace qz {

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Brings the visible screen up to date with the model: the changed cells, the cursor position and
  // shape. Cheap when nothing changed.
  virtual void present(const Screen& screen) = 0;

  // Appends to `into`, in order, every key that has already arrived, without waiting (type-ahead:
  // keys pasted or typed faster than they are read). A later wait_key() returns only keys that came
  // after them, so nothing is lost or reordered. Cheap when nothing arrived.
  virtual void take_arrived(std::deque<int>& into) = 0;

  // Waits for one key, at most timeout_ms milliseconds (negative: for ever), measured on clock().
  // Returns the key code (keys.h) or key::kNone when the time ran out. When no key can ever come again
  // (end of input, the terminal hung up, the headless script used up while waiting for ever) it throws
  // QuitProgram, so that the program ends as after QUIT.
  virtual int wait_key(int64_t timeout_ms) = 0;

  // True when the display shows colours (and NO_COLOR is not set).
  virtual bool has_colour() const = 0;

  virtual Clock& clock() = 0;

  // Gives the terminal back its normal state (the tty back end leaves curses mode). Idempotent; also
  // called from the destructor.
  virtual void restore() {}

  // Lends the terminal to another program (an interactive command run from the shell): the terminal
  // is in its normal state until resume(), which draws everything again. Nothing is drawn in
  // between. A Ctrl-C meant for that program does not end this one. Both are idempotent.
  virtual void suspend() {}
  virtual void resume() {}
};

}  // namespace qz
