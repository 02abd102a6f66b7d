// The progress line: the Runtime's progress sink (runtime/progress.h), on row 24.
//
// Work that shows after a moment stays off the screen for its first half second of the clock, then
// writes "Indexing PEOPLE.DBF... 412,000 of 1,000,000 records" from column 1 over the row, blanked in
// the standard colour, and brings the terminal up to date at most ten times a second; a wait shows at
// once and leaves the presenting to the wait for a key that follows. Work that begins right after
// shown work ended (a pack's index rebuild after the pack) goes on showing without the half second.
//
// When the outermost work ends, row 24 gets back what it held when the line first appeared: every
// cell that still holds what the line wrote (a cell something else drew over since stays as drawn).
// The cursor is never moved. The terminal is not brought up to date by the ending: what the command
// draws next goes out with it, so the row is never seen blank in between.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/console/screen.h"
#include "runtime/progress.h"

namespace qz {

class Console;

class ProgressLine final : public ProgressSink {
 public:
  explicit ProgressLine(Console& console) : con_(console) {}

  void begin(std::string_view what, uint64_t total, ProgressUnit unit, ProgressShow show, int64_t ran_ms) override;
  uint64_t report(uint64_t done) override;
  void end() override;

  // The text for work at a count, as drawn (without the column before it).
  static std::string text(std::string_view what, uint64_t done, uint64_t total, ProgressUnit unit);

 private:
  static constexpr int64_t kNever = INT64_MIN / 2;
  struct Work {
    std::string what;
    uint64_t total;
    ProgressUnit unit;
    ProgressShow show;
    int64_t start_ms;
    uint64_t done = 0;
  };
  bool due(const Work& w, int64_t now) const;
  void draw(const Work& w);
  void put_back();

  Console& con_;
  std::vector<Work> work_;  // innermost last
  bool shown_ = false;
  Screen::Row under_{};  // row 24 before the line
  Screen::Row drawn_{};  // row 24 as the line last left it
  int64_t last_report_ms_ = 0;
  int64_t last_present_ms_ = 0;
  int64_t went_ms_ = kNever;  // when shown work that appeared after a moment last ended
  uint64_t stride_ = 1;
};

}  // namespace qz
