// Signs of life during long work. A loop over many records (an index build, a pack, a replace in
// every record, a search) reports how far it got through a ProgressMeter; a retrying wait (the lock
// helpers) reports its attempts the same way. The meter costs one comparison per step: it tells its
// sink only when the sink asked to be told again, and the sink asks so that it hears of the work a
// hundred times a second or so, however fast or slow the steps are.
//
// The Runtime's sink (runtime/console/progress_line.h) shows the work on row 24 once it has run half
// a second (a wait at once) and puts the row back as it was when the work ends, so that what the
// command writes afterwards lands on the row as it would without it. The engine, the shell and the
// tools report to that one sink; a meter without a sink does nothing.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

namespace qz {

// How the count is shown: "412,000 of 1,000,000 records", "41%", "3 of 11" (attempts).
enum class ProgressUnit { Records, Percent, Attempts };

// Work that the user may wait for shows after a moment; a wait for another user shows at once.
enum class ProgressShow { AfterAMoment, AtOnce };

class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  // A piece of work begins: what it is ("Indexing PEOPLE.DBF") and how many steps it has (0: not
  // known); it has run for ran_ms already when it is set up late, once it proved long. Work may begin
  // inside other work; the innermost is shown.
  virtual void begin(std::string_view what, uint64_t total, ProgressUnit unit, ProgressShow show,
                     int64_t ran_ms) = 0;
  // The innermost work has done this many steps. Answers after how many more steps it wants to be
  // told again (at least 1).
  virtual uint64_t report(uint64_t done) = 0;
  // The innermost work ended, whichever way (done, failed, abandoned at the error report).
  virtual void end() = 0;
};

// One piece of work for the length of a scope (RAII: an AbortCommand thrown through the loop ends it
// too).
class ProgressMeter {
 public:
  ProgressMeter(ProgressSink* sink, std::string_view what, uint64_t total, ProgressUnit unit = ProgressUnit::Records,
                ProgressShow show = ProgressShow::AfterAMoment, int64_t ran_ms = 0)
      : sink_(sink), next_(sink ? 0 : kNever) {
    if (sink_) sink_->begin(what, total, unit, show, ran_ms);
  }
  ~ProgressMeter() {
    if (sink_) sink_->end();
  }
  ProgressMeter(const ProgressMeter&) = delete;
  ProgressMeter& operator=(const ProgressMeter&) = delete;

  // done steps of the total so far; done does not go down.
  void tick(uint64_t done) {
    if (done >= next_) [[unlikely]]
      next_ = done + sink_->report(done);
  }

 private:
  static constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
  ProgressSink* sink_;
  uint64_t next_;
};

}  // namespace qz
