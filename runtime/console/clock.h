// The run time's one clock. Every wait (a key with a time-out, the retry intervals of the lock
// helpers) and every reading of the time (TIME(), SECONDS(), DATE()) goes through it. The tty back end
// uses the system clock; the headless back end a virtual clock that moves only when something waits.
#pragma once

#include <cstdint>
#include <ctime>

namespace qz {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds on a steady scale, for measuring waits.
  virtual int64_t now_ms() = 0;
  // The same scale read cheaply, a few milliseconds behind at most: for pacing that is asked very
  // often (how long since the screen was last drawn, once per line of output).
  virtual int64_t coarse_ms() { return now_ms(); }
  // Local wall-clock time, seconds since the epoch, and the local broken-down form.
  virtual std::time_t wall_seconds() = 0;
  virtual std::tm local_time() = 0;
};

class SystemClock final : public Clock {
 public:
  int64_t now_ms() override;
  int64_t coarse_ms() override;
  std::time_t wall_seconds() override;
  std::tm local_time() override;
};

// Starts at a fixed wall time (default 2026-01-02 09:30:00 local, a Friday) and advances only through
// advance(). Wall time moves with it.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(std::time_t start_wall = 0);
  int64_t now_ms() override { return now_; }
  std::time_t wall_seconds() override;
  std::tm local_time() override;
  void advance(int64_t ms) { now_ += ms > 0 ? ms : 0; }
  void advance_to(int64_t ms) { if (ms > now_) now_ = ms; }

 private:
  int64_t now_ = 0;
  std::time_t start_;
};

}  // namespace qz
