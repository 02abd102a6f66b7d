// A program on a pseudo-terminal of 80 x 25 with TERM=xterm-256color, this side playing the terminal
// emulator: everything the program writes is read as it comes and fed to a screen (libvterm), and the
// answers the screen gives (to a cursor-position query, say) go back to the program. What a benchmark
// of something typed or drawn needs: send keys, wait until the screen shows a text or the program has
// gone quiet, and take the time from the send to the last byte the program wrote.
//
//   PtySession s({"/path/to/qzrix"}, data_dir);
//   s.wait_for(" .");                    // the prompt
//   s.send("BROW\r");
//   s.settle(30);                        // nothing written for 30 ms: drawn
//   double took = s.since_send();        // seconds from the send to the last byte
//   long peak_kb = s.finish();           // hang up, reap, the program's peak resident memory
//
// Link with vterm and util.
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
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/console/cp437.h"

namespace qz::bench {

class PtySession {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;

  // Starts argv[0] (looked up on PATH) in dir. extra_env entries are "NAME=value".
  PtySession(const std::vector<std::string>& argv, const std::string& dir,
             const std::vector<std::string>& extra_env = {}) {
    vt_ = vterm_new(kRows, kCols);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
    struct winsize ws {};
    ws.ws_row = kRows;
    ws.ws_col = kCols;
    pid_ = forkpty(&fd_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      setenv("TERM", "xterm-256color", 1);
      for (const std::string& e : extra_env) putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    if (pid_ > 0) fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    sent_ = last_output_ = now();
  }
  ~PtySession() {
    finish();
    vterm_free(vt_);
  }
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  bool started() const { return pid_ > 0; }

  // Writes bytes as typed keys; the time of the send is what since_send() counts from.
  void send(std::string_view bytes) {
    pump(0);  // what came before the send is not the answer to it
    sent_ = now();
    while (!bytes.empty() && fd_ >= 0) {
      const ssize_t n = write(fd_, bytes.data(), bytes.size());
      if (n > 0) bytes.remove_prefix(static_cast<std::size_t>(n));
      else if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    }
  }

  // Reads until text (UTF-8) shows on a row of the screen; false after timeout_s.
  bool wait_for(std::string_view text, double timeout_s = 10) {
    const double end = now() + timeout_s;
    for (;;) {
      if (shows(text)) return true;
      const double left = end - now();
      if (left <= 0 || !pump(static_cast<int>(left * 1000) + 1)) return shows(text);
    }
  }

  // Reads until the program has written nothing for quiet_ms since the later of the last send and its
  // last byte; false when it kept writing for timeout_s.
  bool settle(int quiet_ms, double timeout_s = 10) {
    const double end = now() + timeout_s;
    for (;;) {
      const double quiet_until = std::max(last_output_, sent_) + quiet_ms / 1000.0;
      const double t = now();
      if (t >= quiet_until || fd_ < 0) return true;
      if (t >= end) return false;
      pump(static_cast<int>((quiet_until - t) * 1000) + 1);
    }
  }

  // Seconds from the last send to the last byte the program wrote after it (0 when it wrote none).
  double since_send() const { return last_output_ > sent_ ? last_output_ - sent_ : 0; }

  // Row r of the screen as UTF-8, trailing blanks removed.
  std::string row(int r) const {
    std::string out;
    for (int c = 0; c < kCols; ++c) {
      VTermScreenCell cell{};
      VTermPos pos{r, c};
      vterm_screen_get_cell(screen_, pos, &cell);
      append_utf8(out, cell.chars[0] ? cell.chars[0] : ' ');
    }
    out.erase(out.find_last_not_of(' ') + 1);
    return out;
  }
  bool shows(std::string_view text) const {
    for (int r = 0; r < kRows; ++r)
      if (row(r).find(text) != std::string::npos) return true;
    return false;
  }

  // Hangs up, waits for the program and gives its peak resident memory in kB (0 when it is gone).
  long finish() {
    if (pid_ <= 0) return peak_kb_;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    int status = 0;
    struct rusage ru {};
    for (int i = 0; i < 200; ++i) {
      if (wait4(pid_, &status, WNOHANG, &ru) == pid_) {
        pid_ = -1;
        peak_kb_ = ru.ru_maxrss;
        return peak_kb_;
      }
      usleep(10000);
    }
    kill(pid_, SIGKILL);
    wait4(pid_, &status, 0, &ru);
    pid_ = -1;
    peak_kb_ = ru.ru_maxrss;
    return peak_kb_;
  }

  static double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }

 private:
  // Reads what is there within timeout_ms into the screen; false when nothing came.
  bool pump(int timeout_ms) {
    if (fd_ < 0) return false;
    struct pollfd p = {fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    bool got = false;
    char buf[65536];
    for (;;) {
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) {
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
          if (!got) {  // the program closed the terminal
            close(fd_);
            fd_ = -1;
          }
        }
        break;
      }
      got = true;
      last_output_ = now();
      vterm_input_write(vt_, buf, static_cast<std::size_t>(n));
      char answer[256];
      for (std::size_t a; (a = vterm_output_read(vt_, answer, sizeof answer)) > 0;)
        if (write(fd_, answer, a) < 0) break;
    }
    return got;
  }
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  pid_t pid_ = -1;
  int fd_ = -1;
  double sent_ = 0;
  double last_output_ = 0;
  long peak_kb_ = 0;
};

}  // namespace qz::bench
