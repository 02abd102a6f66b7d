#include "runtime/console/progress_line.h"

#include <algorithm>

#include "runtime/console/console.h"

namespace qz {

namespace {

constexpr int64_t kDelayMs = 500;     // work shorter than this is never seen
constexpr int64_t kContinueMs = 250;  // work beginning this soon after shown work went shows at once
constexpr int64_t kPresentMs = 100;   // the terminal is brought up to date at most this often
// The meter is asked to report about every kReportMs: reports closer than that double the stride,
// farther ones set it from the rate seen. Capped so that steps turning slow are noticed soon.
constexpr int64_t kReportMs = 10;
constexpr uint64_t kMaxStride = 4096;

// 1234567 as "1,234,567".
std::string grouped(uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

std::string ProgressLine::text(std::string_view what, uint64_t done, uint64_t total, ProgressUnit unit) {
  std::string s(what);
  s += "...";
  if (total > 0) done = std::min(done, total);  // records another user appended meanwhile
  switch (unit) {
    case ProgressUnit::Records:
      s += ' ' + grouped(done) + (total > 0 ? " of " + grouped(total) : std::string()) + " records";
      break;
    case ProgressUnit::Percent:
      if (total > 0) s += ' ' + std::to_string(done * 100 / total) + '%';
      break;
    case ProgressUnit::Attempts:
      s += ' ' + grouped(done) + (total > 0 ? " of " + grouped(total) : std::string());
      break;
  }
  return s;
}

bool ProgressLine::due(const Work& w, int64_t now) const {
  return w.show == ProgressShow::AtOnce || now - w.start_ms >= kDelayMs;
}

void ProgressLine::begin(std::string_view what, uint64_t total, ProgressUnit unit, ProgressShow show, int64_t ran_ms) {
  const int64_t now = con_.clock().coarse_ms();
  Work w{std::string(what), total, unit, show, now - std::max<int64_t>(0, ran_ms)};
  // Work inside other work is part of it: due when the outer is. Right after shown work, the line is
  // up already.
  if (show == ProgressShow::AfterAMoment) {
    if (!work_.empty()) w.start_ms = std::min(w.start_ms, work_.back().start_ms);
    if (shown_ || now - went_ms_ <= kContinueMs) w.start_ms = now - kDelayMs;
  }
  work_.push_back(std::move(w));
  stride_ = 1;
  last_report_ms_ = now;
}

uint64_t ProgressLine::report(uint64_t done) {
  if (work_.empty()) return kMaxStride;
  Work& w = work_.back();
  const int64_t now = con_.clock().coarse_ms();
  const uint64_t steps = std::max<uint64_t>(1, done - std::min(done, w.done));
  const int64_t gap = now - last_report_ms_;
  stride_ = gap < kReportMs ? std::min(stride_ * 2, kMaxStride)
                            : std::clamp<uint64_t>(steps * kReportMs / static_cast<uint64_t>(gap), 1, kMaxStride);
  last_report_ms_ = now;
  w.done = done;
  if (w.show == ProgressShow::AtOnce) stride_ = 1;  // a wait's every attempt counts
  if (!due(w, now)) return stride_;
  const bool first = !shown_;
  if (first) {
    under_ = con_.screen().row(kMessageRow);
    shown_ = true;
  }
  draw(w);
  // A wait presents the screen itself, before it waits.
  if (w.show == ProgressShow::AfterAMoment && (first || now - last_present_ms_ >= kPresentMs)) {
    con_.refresh();
    last_present_ms_ = now;
  }
  return stride_;
}

void ProgressLine::end() {
  if (work_.empty()) return;
  const ProgressShow show = work_.back().show;
  work_.pop_back();
  if (!shown_) return;
  const int64_t now = con_.clock().coarse_ms();
  if (!work_.empty() && due(work_.back(), now)) {
    draw(work_.back());  // the outer work's line again
    return;
  }
  put_back();
  shown_ = false;
  if (show == ProgressShow::AfterAMoment) went_ms_ = now;
}

void ProgressLine::draw(const Work& w) {
  Screen& s = con_.screen();
  const uint8_t attr = con_.colours().standard;
  std::string t = text(w.what, w.done, w.total, w.unit);
  if (t.size() > static_cast<std::size_t>(kCols - kMessageCol)) t.resize(static_cast<std::size_t>(kCols - kMessageCol));
  s.fill(kMessageRow, 0, kCols, ' ', attr);
  s.put(kMessageRow, kMessageCol, t, attr);
  drawn_ = s.row(kMessageRow);
}

void ProgressLine::put_back() {
  Screen& s = con_.screen();
  for (int c = 0; c < kCols; ++c)
    if (s.at(kMessageRow, c) == drawn_[c]) s.fill(kMessageRow, c, 1, under_[c].ch, under_[c].attr);
}

}  // namespace qz
