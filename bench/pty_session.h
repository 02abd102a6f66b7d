// A program on a pseudo-terminal of 80 x 25 with TERM=xterm-256color, this side playing the terminal
// emulator: everything the program writes is read at once and fed to a screen (libvterm), and what a
// terminal answers to the program's queries goes back to it. A benchmark sends keys as a terminal
// sends them and waits until the screen shows a text, or until the output has gone quiet, timing
// what the user waits for.
//
//   PtySession s("build/qzrix", data_dir);
//   s.wait_text(23, " .", 5);                // the prompt
//   s.send("USE PEOPLE\r");
//   const double t0 = bench::now();
//   s.send(pty_keys::kCtrlPgDn);
//   s.wait_text(24, "Record No.     17", 5); // the time the user waited: bench::now() - t0
//
// Link with vterm (and util, for forkpty before glibc 2.34).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qz::bench {

// Keys as xterm sends them.
namespace pty_keys {
constexpr std::string_view kEnter = "\r";
constexpr std::string_view kEsc = "\x1b";
constexpr std::string_view kUp = "\x1b[A";
constexpr std::string_view kDown = "\x1b[B";
constexpr std::string_view kRight = "\x1b[C";
constexpr std::string_view kLeft = "\x1b[D";
constexpr std::string_view kHome = "\x1b[H";
constexpr std::string_view kEnd = "\x1b[F";
constexpr std::string_view kPgUp = "\x1b[5~";
constexpr std::string_view kPgDn = "\x1b[6~";
constexpr std::string_view kCtrlPgUp = "\x1b[5;5~";
constexpr std::string_view kCtrlPgDn = "\x1b[6;5~";
constexpr std::string_view kCtrlHome = "\x1b[1;5H";
constexpr std::string_view kCtrlW = "\x17";
}  // namespace pty_keys

class PtySession {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;

  // Starts binary with args in dir. started() is false when the fork failed.
  PtySession(const std::string& binary, const std::string& dir, const std::vector<std::string>& args = {}) {
    vt_ = vterm_new(kRows, kCols);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
    vterm_output_set_callback(vt_, &PtySession::answer, this);
    struct winsize ws {};
    ws.ws_row = kRows;
    ws.ws_col = kCols;
    pid_ = forkpty(&fd_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      setenv("TERM", "xterm-256color", 1);
      unsetenv("NO_COLOR");
      std::vector<char*> argv{const_cast<char*>(binary.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(binary.c_str(), argv.data());
      _exit(127);
    }
    if (pid_ > 0) fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }
  ~PtySession() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGTERM);
      finish(2);
      if (!reaped_) {
        kill(pid_, SIGKILL);
        finish(-1);
      }
    }
    if (fd_ >= 0) close(fd_);
    vterm_free(vt_);
  }
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Writes bytes to the program as typed keys.
  void send(std::string_view bytes) {
    while (!bytes.empty() && fd_ >= 0) {
      const ssize_t n = write(fd_, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EAGAIN) {
        pump(10);
      } else {
        return;
      }
    }
  }

  // Reads the program's output until done() holds for the screen, at most timeout seconds. False on
  // time-out or when the program ended first.
  bool wait_until(const std::function<bool()>& done, double timeout) {
    const double end = clock() + timeout;
    while (!done()) {
      const double left = end - clock();
      if (left <= 0 || !pump(static_cast<int>(left * 1000) + 1)) return done();
    }
    return true;
  }
  // Row r holds text (anywhere in it).
  bool wait_text(int r, std::string_view text, double timeout) {
    return wait_until([&] { return row(r).find(text) != std::string::npos; }, timeout);
  }
  // Nothing more has come for quiet seconds (at most timeout in all).
  bool wait_quiet(double quiet, double timeout) {
    const double end = clock() + timeout;
    for (;;) {
      const double left = end - clock();
      if (left <= 0) return false;
      const int ms = static_cast<int>(std::min(quiet, left) * 1000);
      if (!pump(ms)) return clock() < end;
    }
  }

  // Row r as UTF-8, blanks kept.
  std::string row(int r) const {
    std::string out;
    for (int c = 0; c < kCols; ++c) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
      utf8(cell.chars[0] ? cell.chars[0] : ' ', &out);
    }
    return out;
  }
  std::string screen_text() const {
    std::string s;
    for (int r = 0; r < kRows; ++r) s += row(r) + "\n";
    return s;
  }

  // Waits up to seconds (negative: for ever) for the program to end, reading its output meanwhile;
  // true when it ended. exit_status() and peak_kb() are known then.
  bool finish(double seconds) {
    const double end = clock() + seconds;
    while (!reaped_) {
      struct rusage ru {};
      int status = 0;
      const pid_t got = wait4(pid_, &status, WNOHANG, &ru);
      if (got == pid_) {
        reaped_ = true;
        status_ = status;
        peak_kb_ = ru.ru_maxrss;
        break;
      }
      if (seconds >= 0 && clock() >= end) break;
      pump(10);
    }
    return reaped_;
  }
  int exit_status() const { return status_; }
  long peak_kb() const { return peak_kb_; }

 private:
  static double clock() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  static void answer(const char* s, size_t len, void* user) {
    auto* self = static_cast<PtySession*>(user);
    if (self->fd_ >= 0 && write(self->fd_, s, len) < 0) return;
  }
  static void utf8(uint32_t c, std::string* out) {
    if (c < 0x80) {
      *out += static_cast<char>(c);
    } else if (c < 0x800) {
      *out += static_cast<char>(0xC0 | (c >> 6));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *out += static_cast<char>(0xE0 | (c >> 12));
      *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (c >> 18));
      *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  // Waits up to ms for output and feeds all that is there to the screen. False when nothing came
  // (time-out) or the program closed its side.
  bool pump(int ms) {
    if (fd_ < 0) return false;
    struct pollfd p = {fd_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    bool got = false;
    char buf[65536];
    for (;;) {
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      vterm_input_write(vt_, buf, static_cast<std::size_t>(n));
      got = true;
    }
    return got;
  }

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int fd_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  long peak_kb_ = 0;
};

}  // namespace qz::bench
