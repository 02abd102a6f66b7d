// Start-up cost in process: a Runtime on the headless console with the library registered, the main
// procedure run up to its first wait for a key. What a user waits for, the real binary from fork to
// its first prompt drawn on a terminal, is bench_pty's pty-startup (against sqlite3's start-up).
// Prints the median of the runs in microseconds.
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/timing.h"
#include "lib/library.h"
#include "runtime/console/headless.h"
#include "runtime/runtime.h"
#include "shell/qzrix.h"

namespace {

using Clock = std::chrono::steady_clock;

double in_process() {
  auto t0 = Clock::now();
  qz::Runtime rt(std::make_unique<qz::HeadlessTerminal>());
  qz::register_library(rt.functions());
  qz::QZRIX(rt);  // no keys: ends at the first wait for one
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main() {
  std::vector<double> runs;
  for (int i = 0; i < 21; ++i) runs.push_back(in_process());
  const double median = qz::bench::median(runs);
  std::printf("startup in-process (headless) to first prompt: %.0f us (median of %zu)\n", median * 1e6, runs.size());
  qz::bench::bench_line("startup: in process (headless) to the first prompt", median, -1, -1, -1, "no comparison");
  return 0;
}
