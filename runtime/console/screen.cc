/*
 * Writes text into a fixed grid of character cells and reads rows back as strings. Writes are
 * clipped to the grid, and a row outside it is left alone. Cells hold either a code page byte or a
 * UTF-8 character, and a double-width character takes two cells, the second marked as its right
 * half. Writing to row 0 clears top_scrolled_, which scroll_up sets when its region starts there.
 */
#include "runtime/console/screen.h"

#include <algorithm>

namespace qz {

// Returns the columns the whole text takes, even when part or all of it is clipped, so the result
// is not a count of cells written.
int Screen::put(int row, int col, std::string_view bytes, uint8_t attr, CodePage cp) {
  if (cp == CodePage::kUtf8) {
    const int cols = static_cast<int>(text_columns(cp, bytes));
    if (row < 0 || row >= kRows) return cols;
    if (row == 0) top_scrolled_ = false;
    Row& r = row_at(row);
    const int from = std::max(col, 0), to = std::min(col + cols, kCols);
    if (from < to) split_pairs(r, from, to);
    put_utf8(r, col, bytes, attr);
    return cols;
  }
  const int cols = static_cast<int>(bytes.size());
  if (row < 0 || row >= kRows) return cols;
  if (row == 0) top_scrolled_ = false;
  const long from = std::max<long>(col, 0);
  const long to = std::min<long>(col + static_cast<long>(bytes.size()), kCols);
  if (from >= to) return cols;
  Row& r = row_at(row);
  split_pairs(r, static_cast<int>(from), static_cast<int>(to));
  Cell* out = r.data() + from;
  // Skips the bytes left of the screen: five bytes at col -2 give from 0 and to 3, so reading
  // starts at the third byte.
  const auto* in = reinterpret_cast<const uint8_t*>(bytes.data()) + (from - col);
  const std::size_t n = static_cast<std::size_t>(to - from);
  // The program's texts and most data are code page 437 (or ASCII): no byte needs its page looked at.
  const uint8_t page = cp == CodePage::kForeign ? 0 : static_cast<uint8_t>(cp);
  if (page == 0) {
    for (std::size_t i = 0; i < n; ++i) out[i] = Cell{in[i], attr, 0};
  } else {
    // Bytes below 0x80 are stored with page 0, whatever page the text came in.
    for (std::size_t i = 0; i < n; ++i) out[i] = Cell{in[i], attr, in[i] < 0x80 ? uint8_t{0} : page};
  }
  return cols;
}

char32_t Cell::shown() const {
  if (wide_right()) return 0;
  if (utf8()) return character();
  return to_unicode(static_cast<CodePage>(cp), static_cast<uint8_t>(ch));
}

void Screen::put_utf8(Row& r, int col, std::string_view bytes, uint8_t attr) {
  int c = col;
  // Starts at col even when it is negative, because character widths decide which one reaches
  // column 0.
  for (std::size_t i = 0; i < bytes.size() && c < kCols;) {
    char32_t ch;
    i += static_cast<std::size_t>(utf8_unit(bytes.substr(i), &ch));
    const int w = char_columns(ch);
    if (c >= 0) {
      if (c + w > kCols) {
        r[c] = Cell{' ', attr, 0};  // half of it would stand past the edge
      } else {
        r[c] = Cell::of(ch < 0x80 ? ch : shown_char(ch), attr);
        if (w == 2) {
          r[c + 1] = Cell::wide_right_of(attr);
          wide_ = true;
        }
      }
    } else if (c + w > 0) {
      r[0] = Cell{' ', attr, 0};  // its left half is off the screen
    }
    c += w;
  }
}

// Unlike put and fill, this does not call split_pairs, so a caller storing a double-width
// character has to set both halves.
void Screen::set(int row, int col, const Cell& cell) {
  if (row < 0 || row >= kRows || col < 0 || col >= kCols) return;
  if (row == 0) top_scrolled_ = false;
  if (cell.wide_right()) wide_ = true;
  row_at(row)[col] = cell;
}

void Screen::fill(int row, int col, int count, uint8_t ch, uint8_t attr) {
  if (row < 0 || row >= kRows) return;
  if (row == 0) top_scrolled_ = false;
  int from = std::max(col, 0);
  int to = std::min(col + std::max(count, 0), kCols);
  Row& r = row_at(row);
  if (from >= to) return;
  split_pairs(r, from, to);
  std::fill(r.begin() + from, r.begin() + to, Cell{ch, attr});
}

void Screen::scroll_up(int top, int bottom, uint8_t attr) {
  top = std::max(top, 0);
  bottom = std::min(bottom, kRows - 1);
  if (top > bottom) return;
  if (top == 0 && bottom == kRows - 1) {
    // Turning the ring of rows moves the whole screen without copying a cell.
    first_ = slot(1);  // the old row 0 becomes the bottom row, blanked below
  } else {
    for (int r = top; r < bottom; ++r) row_at(r) = row_at(r + 1);
  }
  if (top == 0) top_scrolled_ = true;
  fill(bottom, 0, kCols, ' ', attr);
}

void Screen::set_cursor(int row, int col) {
  cur_row_ = std::clamp(row, 0, kRows - 1);
  // The column may equal kCols, one past the last cell, while the row must be a real one.
  cur_col_ = std::clamp(col, 0, kCols);
}

std::string Screen::row_text(int row) const {
  std::string s;
  if (row < 0 || row >= kRows) return s;
  s.reserve(kCols);
  for (const Cell& c : this->row(row)) {
    // Code page bytes go out unconverted, so a mixed row yields raw bytes beside UTF-8.
    if (!c.utf8()) s.push_back(static_cast<char>(c.ch));
    else if (!c.wide_right()) append_utf8(s, c.character());
  }
  return s;
}

std::string Screen::row_utf8(int row) const {
  std::string s;
  if (row < 0 || row >= kRows) return s;
  for (const Cell& c : this->row(row)) {
    // Must come before shown(), whose 0 for a right half would otherwise add a space.
    if (c.wide_right()) continue;
    const char32_t u = c.shown();
    append_utf8(s, u == 0 ? U' ' : u);
  }
  return s;
}

}  // namespace qz
