// The real program on a pseudo-terminal, as a user's terminal runs it: 80 x 25, TERM=xterm-256color.
// Keys are sent as a terminal sends them ("\x1b[B" is Down, "\x17" Ctrl-W); what the program draws is
// read as it comes. What a user waits for after a key is the drawing it causes: key() sends the
// bytes and gives the seconds until the last byte of that drawing arrived, the screen then staying
// quiet for a while (the quiet time itself is not counted).
//
//   qz::bench::PtySession s("build/qzrix", data_dir);
//   s.settle();                        // the first screen
//   s.send("USE PEOPLE\r");
//   s.wait_for("some text");           // raw output: a text drawn in one run of cells shows as it is
//   double seconds = s.key("x");
//   double peak_mb = s.finish();       // after the program was told to end (QUIT)
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace qz::bench {

class PtySession {
 public:
  // Starts program with args in dir, its terminal 80 x 25 and TERM=xterm-256color.
  PtySession(const std::string& program, const std::string& dir, const std::vector<std::string>& args = {}) {
    struct winsize ws {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      setenv("TERM", "xterm-256color", 1);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    if (pid_ < 0) std::perror("forkpty");
  }
  ~PtySession() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  bool started() const { return pid_ > 0; }
  static double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }

  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = write(master_, bytes.data(), bytes.size());
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Reads until text shows in the output read since the last clear(); false when timeout_s passed
  // first or the program ended.
  bool wait_for(std::string_view text, double timeout_s = 30) {
    const double end = now() + timeout_s;
    for (;;) {
      const std::size_t from = searched_ > text.size() ? searched_ - text.size() : 0;
      if (out_.find(text, from) != std::string::npos) return true;
      searched_ = out_.size();
      const double left = end - now();
      if (left <= 0 || !read_some(static_cast<int>(left * 1000) + 1)) return false;
    }
  }

  // Reads until nothing came for quiet_s; the seconds from since to the last byte that came (negative
  // when none came before the quiet or timeout_s).
  double settle(double since = now(), double quiet_s = 0.03, double timeout_s = 30) {
    const double end = now() + timeout_s;
    double last = -1;
    while (now() < end) {
      const std::size_t before = out_.size();
      if (!read_some(static_cast<int>(quiet_s * 1000))) break;
      if (out_.size() == before) break;  // quiet
      last = last_byte_;
    }
    return last < 0 ? -1 : last - since;
  }

  // Sends bytes and gives the seconds until the drawing they cause was all there. REQUIRES: the
  // drawing of what was sent before has come (settle() or key() returned).
  double key(std::string_view bytes, double quiet_s = 0.03) {
    const double sent = now();
    send(bytes);
    return settle(sent, quiet_s);
  }

  const std::string& output() const { return out_; }
  void clear() {
    out_.clear();
    searched_ = 0;
  }

  // Waits for the program to end (it was told to, e.g. by QUIT) and gives its peak resident memory
  // in MB; negative when it did not end within timeout_s (it is then killed).
  double finish(double timeout_s = 30) {
    const double end = now() + timeout_s;
    struct rusage ru {};
    while (now() < end) {
      read_some(20);
      int status = 0;
      const pid_t r = wait4(pid_, &status, WNOHANG, &ru);
      if (r == pid_) {
        exited_ = true;
        return static_cast<double>(ru.ru_maxrss) / 1024.0;
      }
    }
    return -1;
  }

 private:
  // One poll and read; false when the program's side closed. Output is kept, and drained so the
  // program never blocks on a full terminal.
  bool read_some(int timeout_ms) {
    struct pollfd p = {master_, POLLIN, 0};
    const int ready = poll(&p, 1, timeout_ms < 0 ? 0 : timeout_ms);
    if (ready <= 0) return ready == 0;
    char buf[65536];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    out_.append(buf, static_cast<std::size_t>(n));
    last_byte_ = now();
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  std::string out_;
  std::size_t searched_ = 0;
  double last_byte_ = 0;
};

}  // namespace qz::bench
