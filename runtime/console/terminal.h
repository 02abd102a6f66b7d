// A terminal back end: draws the screen model and delivers keys. Three exist: the tty back end (a
// real terminal through ncurses), the headless back end (tests: scripted keys on a virtual clock) and
// the script back end (no screen at all: lines in and out, script.h).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/console/clock.h"
#include "runtime/console/screen.h"

namespace qz {

// What a line on the message stream says: a note (where a print-out went, what an open noticed), a
// failure (something asked was not done), or the error report's text (the run ends after it).
enum class MessageKind { Note, Failure, Report };

// The descriptors a program run from a script writes to: its standard output and errors.
struct ProgramStreams {
  int out;
  int err;
};

// What a back end without a screen has instead (the console takes it from Terminal::lines()): the
// command lines it was given, a stream of output lines and a stream of messages. Text is UTF-8.
class LineChannel {
 public:
  virtual ~LineChannel() = default;
  // The next command line as it was given, without its line end; nullopt when there are no more.
  virtual std::optional<std::string> next_line() = 0;
  // One line of output (what ? and LIST write on a screen).
  virtual void output(std::string_view line) = 0;
  // One line of the message stream (row 24 on a screen).
  virtual void message(std::string_view line, MessageKind kind) = 0;
  // Where a program run now writes, everything written before it out first.
  virtual ProgramStreams program_streams() = 0;
};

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

  // As wait_key(), and it also ends, with key::kNone, as soon as one of fds can be read or has hung
  // up, or the display changed its shape (shown_rows() may have changed): how a program run on a
  // terminal of its own is served, its output and its keys in one wait. A key that has arrived comes
  // first, so output that never pauses cannot starve the keys.
  virtual int wait_key_or(int64_t timeout_ms, std::span<const int> fds) = 0;

  // The rows of the screen model the display shows: 25, or 24 on a terminal one row short (rows
  // 1-24 then, with row 0 over the top row when written; tty.h).
  virtual int shown_rows() const { return kRows; }

  // True when the display shows colours (and NO_COLOR is not set).
  virtual bool has_colour() const = 0;

  virtual Clock& clock() = 0;

  // A back end without a screen (script mode) gives its lines; nullptr for one that draws a screen.
  // Its wait_key() of a time-out lets the time pass and returns key::kNone; a wait for ever throws
  // NeedsTerminal (runtime/error.h), since no key can come.
  virtual LineChannel* lines() { return nullptr; }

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
