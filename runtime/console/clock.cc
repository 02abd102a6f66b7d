/*
 * Both clocks build local_time() from their own wall_seconds(), so the two forms of wall time
 * share one source.
 */
#include "runtime/console/clock.h"

#include <time.h>

#include <chrono>

namespace qz {

int64_t SystemClock::now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t SystemClock::coarse_ms() {
  // The kernel's tick-stamped clock: no hardware read, yet on the same scale as steady_clock.
  struct timespec ts;
  // When the coarse clock cannot be read, the precise one stands in; differences between readings
  // stay meaningful.
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &ts) != 0) return now_ms();
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::time_t SystemClock::wall_seconds() { return std::time(nullptr); }

std::tm SystemClock::local_time() {
  std::time_t t = wall_seconds();
  std::tm out{};
  localtime_r(&t, &out);
  return out;
}

namespace {
std::time_t default_start() {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 2;
  t.tm_hour = 9;
  t.tm_min = 30;
  // With -1, mktime() itself decides whether daylight saving applies.
  t.tm_isdst = -1;
  return std::mktime(&t);
}
}  // namespace

// A start of 0 selects the default, so the epoch itself cannot be chosen.
VirtualClock::VirtualClock(std::time_t start_wall) : start_(start_wall ? start_wall : default_start()) {}

// Whole seconds only: at 1999 ms it adds 1.
std::time_t VirtualClock::wall_seconds() { return start_ + static_cast<std::time_t>(now_ / 1000); }

std::tm VirtualClock::local_time() {
  std::time_t t = wall_seconds();
  std::tm out{};
  localtime_r(&t, &out);
  return out;
}

}  // namespace qz
