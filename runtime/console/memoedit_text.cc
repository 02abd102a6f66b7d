#include "runtime/console/memoedit_text.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "runtime/value/codepage.h"

namespace qz::memo {

// --- GapText ---

// The gap starts at the end with room for a good deal of typing, so that the first key does not
// have to move the whole text to a larger buffer.
GapText::GapText(std::string_view s) : gap_(s.size()) {
  buf_.resize(s.size() + std::max<std::size_t>(4096, s.size() / 4));
  std::memcpy(buf_.data(), s.data(), s.size());
  gap_end_ = buf_.size();
}

void GapText::move_gap(std::size_t pos) {
  if (pos < gap_) {
    const std::size_t n = gap_ - pos;
    std::memmove(buf_.data() + gap_end_ - n, buf_.data() + pos, n);
    gap_ = pos;
    gap_end_ -= n;
  } else if (pos > gap_) {
    const std::size_t n = pos - gap_;
    std::memmove(buf_.data() + gap_, buf_.data() + gap_end_, n);
    gap_ += n;
    gap_end_ += n;
  }
}

void GapText::make_room(std::size_t n) {
  if (gap_len() >= n) return;
  // Grows by half the text at least, so that typing costs amortised constant time.
  const std::size_t grow = std::max({n - gap_len(), buf_.size() / 2, std::size_t{4096}});
  const std::size_t tail = buf_.size() - gap_end_;
  buf_.resize(buf_.size() + grow);
  std::memmove(buf_.data() + gap_end_ + grow, buf_.data() + gap_end_, tail);
  gap_end_ += grow;
}

void GapText::insert(std::size_t pos, std::string_view s) {
  if (s.empty()) return;
  move_gap(pos);
  make_room(s.size());
  std::memcpy(buf_.data() + gap_, s.data(), s.size());
  gap_ += s.size();
}

void GapText::erase(std::size_t pos, std::size_t n) {
  if (n == 0) return;
  move_gap(pos);
  gap_end_ += n;
}

void GapText::copy(std::size_t pos, std::size_t n, std::string& out) const {
  const std::size_t end = std::min(size(), pos + n);
  if (pos >= end) return;
  if (pos < gap_) out.append(buf_.data() + pos, std::min(end, gap_) - pos);
  if (end > gap_) {
    const std::size_t from = std::max(pos, gap_);
    out.append(buf_.data() + from + gap_len(), end - from);
  }
}

std::string GapText::str() const {
  std::string out;
  out.reserve(size());
  copy(0, size(), out);
  return out;
}

// --- the row starts ---

void WrappedText::Starts::move_gap(std::size_t i, std::size_t size) {
  while (gap_ > i) v_[--gap_end_] = size - v_[--gap_];
  while (gap_ < i) {
    v_[gap_] = size - v_[gap_end_];
    ++gap_;
    ++gap_end_;
  }
}

void WrappedText::Starts::push_front_part(std::size_t start) {
  if (gap_ == gap_end_) {
    const std::size_t room = std::max<std::size_t>(64, v_.size());
    v_.insert(v_.begin() + static_cast<std::ptrdiff_t>(gap_), room, 0);
    gap_end_ += room;
  }
  v_[gap_++] = start;
}

void WrappedText::Starts::push_back(std::size_t start, std::size_t size) {
  if (tail_empty()) push_front_part(start);
  else v_.push_back(size - start);
}

// --- WrappedText ---

WrappedText::WrappedText(std::string_view text, int width, bool utf8)
    : text_(text), width_(std::max(width, 1)), utf8_(utf8) {
  starts_.push_front_part(0);
}

int WrappedText::char_at(std::size_t offset, int* cols) const {
  *cols = 1;
  if (!utf8_ || static_cast<unsigned char>(text_[offset]) < 0x80) return 1;
  char bytes[4];
  std::size_t n = 0;
  for (; n < 4 && offset + n < size(); ++n) bytes[n] = text_[offset + n];
  char32_t ch;
  const int len = utf8_unit(std::string_view(bytes, n), &ch);
  *cols = char_columns(ch);
  return len;
}

std::size_t WrappedText::next_char(std::size_t offset) const {
  int cols;
  return offset + static_cast<std::size_t>(char_at(offset, &cols));
}

std::size_t WrappedText::prev_char(std::size_t offset) const {
  // A byte that begins a valid sequence of k bytes ending at offset begins a character: no sequence
  // before it can hold it, since it is no continuation byte.
  if (utf8_)
    for (std::size_t k = 4; k >= 2; --k) {
      if (offset < k) continue;
      int cols;
      if (static_cast<std::size_t>(char_at(offset - k, &cols)) == k) return offset - k;
    }
  return offset - 1;
}

std::size_t WrappedText::columns(std::size_t from, std::size_t to) const {
  if (!utf8_) return to - from;
  std::size_t cols = 0;
  for (std::size_t i = from; i < to;) {
    int w;
    i += static_cast<std::size_t>(char_at(i, &w));
    cols += static_cast<std::size_t>(w);
  }
  return cols;
}

std::size_t WrappedText::offset_at(std::size_t from, std::size_t to, std::size_t columns) const {
  if (!utf8_) return from + std::min(columns, to - from);
  std::size_t i = from, cols = 0;
  while (i < to) {
    int w;
    const int len = char_at(i, &w);
    if (cols + static_cast<std::size_t>(w) > columns) break;
    cols += static_cast<std::size_t>(w);
    i += static_cast<std::size_t>(len);
  }
  return i;
}

WrappedText::Break WrappedText::next_break(std::size_t start) const {
  const std::size_t n = size();
  const std::size_t w = static_cast<std::size_t>(width_);
  if (utf8_) {
    // The characters that fit in w columns; the rules as below, in columns.
    std::size_t i = start, cols = 0, blank = n;
    while (i < n && cols < w) {
      const char c = text_[i];
      if (c == '\n') return {i + 1, false};
      int cw;
      const int len = char_at(i, &cw);
      if (cols + static_cast<std::size_t>(cw) > w) break;
      if (c == ' ') blank = i;
      cols += static_cast<std::size_t>(cw);
      i += static_cast<std::size_t>(len);
    }
    if (i == n && cols < w) return {n, true};
    if (blank < n) return {blank + 1, false};
    return {i > start ? i : next_char(start), false};
  }
  const std::size_t lim = std::min(n, start + w);
  std::size_t blank = n;
  for (std::size_t i = start; i < lim; ++i) {
    const char c = text_[i];
    if (c == '\n') return {i + 1, false};  // rule 1: the paragraph fits, '\n' included
    if (c == ' ') blank = i;
  }
  if (n - start < w) return {n, true};  // rule 1 for the last paragraph, and rule 3
  if (blank < n) return {blank + 1, false};  // rule 2
  return {start + w, false};
}

bool WrappedText::extend() {
  if (complete_) return false;
  const Break b = next_break(row_start(rows_known() - 1));
  if (b.last) {
    complete_ = true;
    return false;
  }
  starts_.push_back(b.end, size());
  return true;
}

bool WrappedText::has_row(std::size_t row) {
  while (rows_known() <= row)
    if (!extend()) return false;
  return true;
}

std::size_t WrappedText::last_row() {
  while (extend()) {
  }
  return rows_known() - 1;
}

std::size_t WrappedText::row_of(std::size_t offset) {
  while (!complete_ && row_start(rows_known() - 1) <= offset) extend();
  // The last row starting at or before offset.
  std::size_t lo = 0, hi = rows_known();
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (row_start(mid) <= offset) lo = mid;
    else hi = mid;
  }
  return lo;
}

std::size_t WrappedText::row_end(std::size_t row) { return has_row(row + 1) ? row_start(row + 1) : size(); }

std::size_t WrappedText::row_last(std::size_t row) {
  return has_row(row + 1) ? prev_char(row_start(row + 1)) : size();
}

void WrappedText::row_bytes(std::size_t row, std::string& out) {
  const std::size_t s = row_start(row);
  std::size_t e = row_end(row);
  if (e > s && text_[e - 1] == '\n') --e;
  text_.copy(s, e - s, out);
}

void WrappedText::replace(std::size_t pos, std::size_t removed, std::string_view inserted) {
  // The first row the change can move: the one holding pos, or the row before it when that one was
  // wrapped (a word that did not fit there may fit now). Rows further up are decided by text that
  // ends before pos.
  std::size_t k = row_of(pos);
  if (k > 0 && text_[row_start(k) - 1] != '\n') --k;
  starts_.move_gap(k + 1, size());
  text_.erase(pos, removed);
  text_.insert(pos, inserted);
  // An old row start after the gap stands for the same text only when it lies after the change.
  const int64_t unchanged_from = static_cast<int64_t>(pos + inserted.size());
  std::size_t s = row_start(k);
  for (std::size_t n = 0;; ++n) {
    const Break b = next_break(s);
    if (b.last) {
      starts_.tail_clear();
      complete_ = true;
      break;
    }
    const int64_t end = static_cast<int64_t>(b.end);
    while (!starts_.tail_empty()) {
      const int64_t q = starts_.tail_front(size());
      if (q >= unchanged_from && q >= end) break;
      starts_.tail_pop();
    }
    if (!starts_.tail_empty() && starts_.tail_front(size()) == end) break;  // the old rows stand from here
    if (n >= kReflowAhead) {
      starts_.tail_clear();
      complete_ = false;
      break;
    }
    starts_.push_front_part(b.end);
    s = b.end;
  }
  check();
}

void WrappedText::check() const {
#ifndef NDEBUG
  // Around the gap, where the change was: the first row at 0, starts rising, none past the end.
  assert(rows_known() >= 1 && row_start(0) == 0);
  const std::size_t g = starts_.gap();
  const std::size_t from = g > 2 ? g - 2 : 0;
  const std::size_t to = std::min(rows_known(), g + 2);
  for (std::size_t i = from + 1; i < to; ++i) assert(row_start(i - 1) < row_start(i));
  assert(row_start(rows_known() - 1) <= size());
#endif
}

}  // namespace qz::memo
