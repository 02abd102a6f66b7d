// Start-up cost: from nothing to the first prompt.
//   in-process  a Runtime on the headless console, the main procedure up to its first key wait
//   real        the qzrix binary in a pseudo-terminal, from fork to the prompt on the terminal
// Prints the median of the runs in microseconds.
#include <pty.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "lib/library.h"
#include "runtime/console/headless.h"
#include "runtime/runtime.h"
#include "shell/qzrix.h"

namespace {

using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double in_process() {
  auto t0 = Clock::now();
  qz::Runtime rt(std::make_unique<qz::HeadlessTerminal>());
  qz::register_library(rt.functions());
  qz::QZRIX(rt);  // no keys: ends at the first wait for one
  return micros(Clock::now() - t0);
}

// Forks qzrix on a pseudo-terminal and waits until the prompt line (" ." at row 23) has been drawn:
// the output goes quiet for 30 ms after something containing the prompt arrived.
double real_binary(const std::string& binary) {
  struct winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int master = -1;
  auto t0 = Clock::now();
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) return -1;
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string out;
  double seen = -1;
  char buf[8192];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    int r = poll(&p, 1, seen < 0 ? 5000 : 30);
    if (r <= 0) break;
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    if (seen < 0 && out.find(" .") != std::string::npos) seen = micros(Clock::now() - t0);
  }
  const char quit[] = "QUIT\r";
  if (write(master, quit, sizeof quit - 1) < 0) kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  return seen;
}

}  // namespace

int main(int argc, char** argv) {
  std::string self = argv[0];
  std::string binary = argc > 1 ? argv[1] : self.substr(0, self.rfind('/') + 1) + "../qzrix";
  std::vector<double> a, b;
  for (int i = 0; i < 21; ++i) a.push_back(in_process());
  for (int i = 0; i < 11; ++i) b.push_back(real_binary(binary));
  std::printf("startup in-process (headless) to first prompt: %.0f us (median of %zu)\n", median(a), a.size());
  std::printf("startup real binary in a pty to first prompt:  %.0f us (median of %zu)\n", median(b), b.size());
  qz::bench::bench_line("startup: in process (headless) to the first prompt", median(a) / 1e6, -1, -1, -1, "no comparison");
  qz::bench::bench_line("startup: qzrix in a pty to the first prompt drawn", median(b) / 1e6, -1, -1, -1, "no comparison here");
  return 0;
}
