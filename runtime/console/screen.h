// The screen model: 25 rows of 80 cells and a cursor. A cell is a character, the code page it is
// drawn in and a PC attribute byte (low nibble foreground, bits 4-6 background, bit 7 blink; colour
// numbers 0 N, 1 B, 2 G, 3 BG, 4 R, 5 RB, 6 GR, 7 W, +8 bright). The program's own texts (frames,
// legends, messages) are code page 437; a file's text keeps its bytes and is drawn in the file's code
// page (runtime/value/codepage.h), so "Søren" from a code page 850 file shows as it was written.
// Drawing writes cells here; only a terminal back end turns cells into output, and only for the cells
// that changed since it last drew.
//
// A cell of a single-byte page holds the byte itself, so the program's texts and every such page are
// cells exactly as they were bytes. A cell of UTF-8 text holds the character its sequence shows
// (codepage.h: shown_char; a byte that begins no sequence is U+FFFD): one cell for the whole sequence,
// packed into the same four bytes (Cell::of, Cell::character). Its ASCII is a 437 cell and its
// characters U+00A0-U+00FF Latin-1 cells, as those pages draw them alike, so equal-looking cells
// compare equal. A wide character (char_columns 2: Chinese, Japanese, Korean) takes two cells, as it
// takes two columns on a terminal: the character, then its right half (Cell::wide_right). Shown as a
// mark instead, a row of a Chinese title would read as a row of marks; two cells keep the text
// readable and the terminal's columns and the model's in step. The pair stays whole: a write over
// either half blanks the other.
//
// Invariants: every cell exists; the cursor row is 0..24 and column 0..80 (80 is "past the last
// column", where output continues on the next row). Writes outside the grid are clipped, never wrap
// implicitly and never fail; a wide character that would stand half outside is not drawn.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/value/codepage.h"

namespace qz {

constexpr int kRows = 25;
constexpr int kCols = 80;
// Where messages are written: the bottom row from column 1 (the shell's and the tools' messages,
// READ's and the memo editor's refusals, the progress line).
constexpr int kMessageRow = kRows - 1;
constexpr int kMessageCol = 1;

// A UTF-8 cell's page byte: kUtf8Cell plus its character's plane (bits 16-20), or kWideRightCell.
constexpr uint8_t kUtf8Cell = static_cast<uint8_t>(CodePage::kUtf8);
constexpr uint8_t kWideRightCell = kUtf8Cell + 17;

struct Cell {
  // The byte in page cp; in a UTF-8 cell the character's low 16 bits.
  uint16_t ch = ' ';
  uint8_t attr = 0x07;
  // The page ch is drawn in (a CodePage): 437 for every byte below 0x80, which all pages draw alike,
  // and for Foreign text, so that equal-looking cells compare equal. UTF-8 cells: see kUtf8Cell.
  uint8_t cp = 0;
  bool operator==(const Cell&) const = default;

  // A cell that shows a UTF-8 text's character ch (as shown_char gives it).
  static Cell of(char32_t ch, uint8_t attr) {
    if (ch < 0x80) return Cell{static_cast<uint16_t>(ch), attr, 0};
    if (ch >= 0xA0 && ch < 0x100) return Cell{static_cast<uint16_t>(ch), attr, static_cast<uint8_t>(CodePage::kLatin1)};
    return Cell{static_cast<uint16_t>(ch & 0xFFFF), attr, static_cast<uint8_t>(kUtf8Cell + (ch >> 16))};
  }
  static Cell wide_right_of(uint8_t attr) { return Cell{0, attr, kWideRightCell}; }
  bool utf8() const { return cp >= kUtf8Cell; }
  bool wide_right() const { return cp == kWideRightCell; }
  // The character a UTF-8 cell holds (REQUIRES: utf8() and not wide_right()).
  char32_t character() const { return static_cast<char32_t>(cp - kUtf8Cell) << 16 | ch; }
  // The character the cell shows, whatever its page (the right half of a wide one: U+0000).
  char32_t shown() const;
};
static_assert(sizeof(Cell) == 4);

enum class CursorShape { Hidden, Underline, Half, Block };

class Screen {
 public:
  using Row = std::array<Cell, kCols>;

  const Cell& at(int row, int col) const { return rows_[slot(row)][col]; }
  const Row& row(int r) const { return rows_[slot(r)]; }

  // Writes bytes from (row, col) in attr, drawn in code page cp, clipped at the right edge and outside
  // the grid. Returns the columns the text takes (codepage.h: text_columns), clipped or not.
  int put(int row, int col, std::string_view bytes, uint8_t attr, CodePage cp = CodePage::k437);
  // Puts one cell back as it was (what a text drawn over it covered), clipped.
  void set(int row, int col, const Cell& cell);
  // Fills columns [col, col+count) of row with ch in attr, clipped.
  void fill(int row, int col, int count, uint8_t ch, uint8_t attr);
  // Moves rows top+1..bottom up by one and blanks the bottom row in attr. The whole screen scrolls in
  // constant time (console output of a million lines costs no copying of rows).
  void scroll_up(int top, int bottom, uint8_t attr);

  int cursor_row() const { return cur_row_; }
  int cursor_col() const { return cur_col_; }
  void set_cursor(int row, int col);
  CursorShape cursor_shape() const { return shape_; }
  void set_cursor_shape(CursorShape s) { shape_ = s; }

  // True when row 0 holds what scrolling moved there (console output run past the bottom) rather
  // than what was written there. A terminal one row short shows row 0 only when it was written.
  bool top_row_scrolled() const { return top_scrolled_; }

  // The bytes of a row, as text (tests and the screen dump); a UTF-8 cell gives its character's bytes.
  std::string row_text(int row) const;
  // A row as it looks: each cell's character in its code page, as UTF-8 (byte 0 as a blank).
  std::string row_utf8(int row) const;

 private:
  // Row r of the screen is rows_[slot(r)]: scrolling the whole screen moves first_ instead of rows.
  int slot(int r) const { return r + first_ < kRows ? r + first_ : r + first_ - kRows; }
  Row& row_at(int r) { return rows_[slot(r)]; }
  // Cells [from, to) of a row are about to be written: the halves of wide characters cut by its
  // edges are blanked. REQUIRES: 0 <= from < to <= kCols.
  void split_pairs(Row& r, int from, int to) const {
    if (!wide_) return;  // no wide character was ever written: nothing to look at
    if (from > 0 && r[from].wide_right()) r[from - 1] = Cell{' ', r[from - 1].attr, 0};
    if (to < kCols && r[to].wide_right()) r[to] = Cell{' ', r[to].attr, 0};
  }
  void put_utf8(Row& r, int col, std::string_view bytes, uint8_t attr);

  std::array<Row, kRows> rows_{};
  int first_ = 0;
  int cur_row_ = 0;
  int cur_col_ = 0;
  CursorShape shape_ = CursorShape::Underline;
  bool top_scrolled_ = false;
  bool wide_ = false;  // a wide character has been written
};

}  // namespace qz
