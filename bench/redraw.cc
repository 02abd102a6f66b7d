// The cost of drawing through the tty back end, onto a pseudo-terminal whose other side a thread
// drains (as a terminal emulator would read it). Workloads:
//   full       every cell changes (character and colour) at each present
//   row        one row changes (a line of LIST output, a scrolled browse row)
//   cell       one cell changes (a key typed at the prompt)
//   unchanged  nothing changed since the last present
// Prints microseconds per present for each, and bytes sent per full redraw. TERM is used as set
// (xterm-256color when unset).
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "bench/timing.h"
#include "runtime/console/screen.h"
#include "runtime/console/tty.h"

namespace {

using Clock = std::chrono::steady_clock;

// Two screens that differ in every cell: characters from the whole code page, all 128 colours.
qz::Screen pattern(int seed) {
  qz::Screen s;
  for (int r = 0; r < qz::kRows; ++r)
    for (int c = 0; c < qz::kCols; ++c) {
      const int n = r * qz::kCols + c + seed;
      const uint8_t ch = static_cast<uint8_t>(0x21 + (n * 7) % 0xDE);
      const uint8_t attr = static_cast<uint8_t>((n * 13 + seed) & 0x7F);
      s.put(r, c, std::string_view(reinterpret_cast<const char*>(&ch), 1), attr);
    }
  return s;
}

struct Drain {
  explicit Drain(int fd) : fd_(fd), thread_([this] { run(); }) {}
  ~Drain() {
    stop_ = true;
    thread_.join();
  }
  // Waits until the terminal side has been quiet for 50 ms, then gives the bytes read so far.
  uint64_t settled() {
    uint64_t seen = bytes_.load();
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const uint64_t now = bytes_.load();
      if (now == seen) return now;
      seen = now;
    }
  }

 private:
  void run() {
    char buf[65536];
    while (!stop_) {
      struct pollfd p = {fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n > 0) bytes_ += static_cast<uint64_t>(n);
      else if (n == 0) break;
    }
  }
  int fd_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> bytes_{0};
  std::thread thread_;
};

double us_per(Clock::duration d, int n) {
  return std::chrono::duration<double, std::micro>(d).count() / n;
}

}  // namespace

int main() {
  setenv("TERM", "xterm-256color", 0);
  int master = -1, slave = -1;
  struct winsize ws {};
  ws.ws_row = qz::kRows;
  ws.ws_col = qz::kCols;
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
    std::perror("openpty");
    return 1;
  }
  Drain drain(master);
  const qz::Screen a = pattern(0), b = pattern(1);
  constexpr int kFull = 1000, kRow = 5000, kCell = 20000, kUnchanged = 100000;
  double full_us, row_us, cell_us, unchanged_us, full_bytes;
  {
    qz::TtyTerminal term(slave, slave);
    term.present(a);
    term.present(b);

    uint64_t before = drain.settled();
    auto t0 = Clock::now();
    for (int i = 0; i < kFull; ++i) term.present(i % 2 ? b : a);
    full_us = us_per(Clock::now() - t0, kFull);
    full_bytes = static_cast<double>(drain.settled() - before) / kFull;

    qz::Screen s = a;
    term.present(s);
    t0 = Clock::now();
    for (int i = 0; i < kRow; ++i) {
      const int r = i % qz::kRows;
      for (int c = 0; c < qz::kCols; ++c) s.fill(r, c, 1, static_cast<uint8_t>('a' + (i + c) % 26), 0x1F);
      term.present(s);
    }
    row_us = us_per(Clock::now() - t0, kRow);

    t0 = Clock::now();
    for (int i = 0; i < kCell; ++i) {
      s.fill(23, 3 + i % 76, 1, static_cast<uint8_t>('A' + i % 26), 0x17);
      s.set_cursor(23, 4 + i % 76);
      term.present(s);
    }
    cell_us = us_per(Clock::now() - t0, kCell);

    t0 = Clock::now();
    for (int i = 0; i < kUnchanged; ++i) term.present(s);
    unchanged_us = us_per(Clock::now() - t0, kUnchanged);
    term.restore();
  }
  std::printf("redraw/full        %9.2f us/present  %8.0f bytes/present (TERM=%s)\n", full_us, full_bytes,
              std::getenv("TERM"));
  std::printf("redraw/row         %9.2f us/present\n", row_us);
  std::printf("redraw/cell        %9.2f us/present\n", cell_us);
  std::printf("redraw/unchanged   %9.3f us/present\n", unchanged_us);
  const struct {
    const char* name;
    double us;
  } figures[] = {{"every cell changed", full_us}, {"one row changed", row_us}, {"one cell changed", cell_us},
                 {"nothing changed", unchanged_us}};
  for (const auto& f : figures)
    qz::bench::bench_line(std::string("redraw: 1,000 presents, ") + f.name + " (pty, in process)", f.us / 1000, -1, -1,
                          -1, "tty back end onto a pseudo-terminal; no comparison");
  close(slave);
  return 0;
}
