// The script back end: the shell run without a screen or a keyboard, from a script (qzrix -c LINE,
// qzrix FILE, or lines on a standard input that is not a terminal). It is the console's LineChannel
// (terminal.h), so the same command chain runs and only the console knows that nothing is drawn.
//
//   - Command lines: the sources in order, each a text (split at its line feeds) or the lines read
//     from a descriptor to its end. A line ends at LF or CR LF; the last one may lack it. Of a line
//     longer than kLongestLine bytes the first kLongestLine are kept (the shell refuses it as too
//     long all the same).
//   - Output lines go to out_fd, buffered: written once much has gathered, before every message,
//     before a wait, before a line is read from a descriptor (a pipe's writer may wait for them),
//     before a program runs, and at restore() and the end. Messages go to err_fd at once, a line
//     each. A write that fails (the reader went away) drops what follows on that descriptor.
//   - Waits: one of a time-out lets the time pass (what was written is out first, so a listing is
//     seen while a lock's retries wait) and returns key::kNone; one for ever throws NeedsTerminal.
//     No key ever arrives.
//   - exit_status(): what the run earned so far: 2 once the error report was said, else 1 once a
//     failure was said, else 0. Notes count for nothing.
//   - No colours; the screen model's 25 rows.
// Time is the system clock, or (tests) a virtual clock that each wait moves on without sleeping.
// The descriptors stay the caller's and must stay open while the back end lives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/console/terminal.h"

namespace qz {

class ScriptTerminal final : public Terminal, public LineChannel {
 public:
  struct Source {
    std::string text;  // the lines of a text given (fd -1) ...
    int fd = -1;       // ... or of this descriptor
  };
  enum class Time { System, Virtual };
  static constexpr std::size_t kLongestLine = 1024;

  ScriptTerminal(std::vector<Source> sources, int out_fd, int err_fd, Time time = Time::System);
  ~ScriptTerminal() override;
  ScriptTerminal(const ScriptTerminal&) = delete;
  ScriptTerminal& operator=(const ScriptTerminal&) = delete;

  int exit_status() const { return reported_ ? 2 : failed_ ? 1 : 0; }

  // Terminal
  void present(const Screen&) override {}
  void take_arrived(std::deque<int>&) override {}
  int wait_key(int64_t timeout_ms) override;
  int wait_key_or(int64_t timeout_ms, std::span<const int> fds) override;
  bool has_colour() const override { return false; }
  Clock& clock() override;
  void restore() override { flush(); }
  LineChannel* lines() override { return this; }

  // LineChannel
  std::optional<std::string> next_line() override;
  void output(std::string_view line) override;
  void message(std::string_view line, MessageKind kind) override;
  ProgramStreams program_streams() override;

 private:
  void flush();
  // The next line of the current source (reading fd when it is one), nullopt at its end.
  std::optional<std::string> take_line(int fd);
  void pass(int64_t ms);

  std::vector<Source> sources_;
  std::size_t source_ = 0;      // the source lines are taken from
  bool started_ = false;
  std::string read_;            // its bytes not yet taken
  bool read_ended_ = false;     // nothing more comes of it
  int out_fd_, err_fd_;
  bool out_broken_ = false, err_broken_ = false;
  std::string out_;             // output lines not yet written
  bool failed_ = false, reported_ = false;
  Time time_;
  SystemClock system_clock_;
  VirtualClock virtual_clock_;
};

}  // namespace qz
