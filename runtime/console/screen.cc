#include "runtime/console/screen.h"

#include <algorithm>
#include <cstring>

namespace qz {

void Screen::put(int row, int col, std::string_view bytes, uint8_t attr, CodePage cp) {
  if (row < 0 || row >= kRows) return;
  if (row == 0) top_scrolled_ = false;
  const long from = std::max<long>(col, 0);
  const long to = std::min<long>(col + static_cast<long>(bytes.size()), kCols);
  if (from >= to) return;
  Cell* out = row_at(row).data() + from;
  const auto* in = reinterpret_cast<const uint8_t*>(bytes.data()) + (from - col);
  const std::size_t n = static_cast<std::size_t>(to - from);
  // The program's texts and most data are code page 437 (or ASCII): no byte needs its page looked at.
  const uint8_t page = cp == CodePage::kForeign ? 0 : static_cast<uint8_t>(cp);
  if (page == 0) {
    for (std::size_t i = 0; i < n; ++i) out[i] = Cell{in[i], attr, 0};
  } else {
    for (std::size_t i = 0; i < n; ++i) out[i] = Cell{in[i], attr, in[i] < 0x80 ? uint8_t{0} : page};
  }
}

void Screen::set(int row, int col, const Cell& cell) {
  if (row < 0 || row >= kRows || col < 0 || col >= kCols) return;
  if (row == 0) top_scrolled_ = false;
  row_at(row)[col] = cell;
}

void Screen::fill(int row, int col, int count, uint8_t ch, uint8_t attr) {
  if (row < 0 || row >= kRows) return;
  if (row == 0) top_scrolled_ = false;
  int from = std::max(col, 0);
  int to = std::min(col + std::max(count, 0), kCols);
  if (from >= to) return;
  // One cell, then copies of what is filled so far, doubling: a handful of block copies for a row
  // (a cell of three bytes does not fill in wide stores by itself).
  Cell* const p = row_at(row).data() + from;
  const std::size_t n = static_cast<std::size_t>(to - from);
  p[0] = Cell{ch, attr};
  for (std::size_t done = 1; done < n;) {
    const std::size_t k = std::min(done, n - done);
    std::memcpy(p + done, p, k * sizeof(Cell));
    done += k;
  }
}

void Screen::scroll_up(int top, int bottom, uint8_t attr) {
  top = std::max(top, 0);
  bottom = std::min(bottom, kRows - 1);
  if (top > bottom) return;
  if (top == 0 && bottom == kRows - 1) {
    first_ = slot(1);  // the old row 0 becomes the bottom row, blanked below
  } else {
    for (int r = top; r < bottom; ++r) row_at(r) = row_at(r + 1);
  }
  if (top == 0) top_scrolled_ = true;
  fill(bottom, 0, kCols, ' ', attr);
}

void Screen::set_cursor(int row, int col) {
  cur_row_ = std::clamp(row, 0, kRows - 1);
  cur_col_ = std::clamp(col, 0, kCols);
}

std::string Screen::row_text(int row) const {
  std::string s;
  if (row < 0 || row >= kRows) return s;
  s.reserve(kCols);
  for (const Cell& c : this->row(row)) s.push_back(static_cast<char>(c.ch));
  return s;
}

std::string Screen::row_utf8(int row) const {
  std::string s;
  if (row < 0 || row >= kRows) return s;
  for (const Cell& c : this->row(row)) {
    const char32_t u = to_unicode(static_cast<CodePage>(c.cp), c.ch);
    append_utf8(s, u == 0 ? U' ' : u);
  }
  return s;
}

}  // namespace qz
