// The memo editor's text and its word-wrapped layout. Private to the memo editor (and its tests and
// benchmark).
//
// The text is kept in a gap buffer with '\n' as its one line end (the editor turns CR LF into '\n' on
// the way in and back on the way out). Its layout is a list of rows, each a stretch of the text that
// one window row shows, held as the offset where the row starts. Rows follow these rules, for a
// window of width w:
//   1. A paragraph (the text up to and including a '\n', or up to the end) that has at most w - 1
//      characters before its end is one row: the cursor at its end needs a cell of its own.
//   2. Otherwise the row ends after the last blank among its first w characters, or, when they hold
//      none, after w characters (a word longer than the window is cut).
//   3. The text's last row is the one that reaches the end without a '\n'; a text that ends with '\n'
//      (and the empty text) therefore ends with an empty row.
// So every offset 0..size() belongs to exactly one row, and a row shows at most w cells with the
// cursor always inside the window.
//
// In UTF-8 text "characters" are its characters (codepage.h: utf8_unit) and a row's w is counted in
// the columns they take (a wide one two): a row ends between two characters, never inside one, and a
// character that would reach past the window's edge begins the next row. In a single-byte page a
// character is a byte.
//
// Where a row ends depends only on where it starts and the text after that, so after a change the
// layout is made again from the row before the change (a shorter word may now fit on the row above)
// until a new row starts where an old one did in the unchanged text after the change: from there the
// old rows stand. Work per keystroke is a few rows, whatever the text's length. When the change runs
// on (a long paragraph whose every row moves a word), it is followed for kReflowAhead rows only, and
// the rows after are laid out again when something asks for them (scrolling down, the end of the
// text). Row starts are kept in a gap buffer too: those after the gap count back from the end of the
// text, so an insertion moves no entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qz::memo {

// Bytes with a movable gap: inserting or erasing at the gap costs the bytes changed; moving the gap
// costs the distance moved.
class GapText {
 public:
  explicit GapText(std::string_view s = {});
  std::size_t size() const { return buf_.size() - gap_len(); }
  char operator[](std::size_t i) const { return i < gap_ ? buf_[i] : buf_[i + gap_len()]; }
  void insert(std::size_t pos, std::string_view s);
  void erase(std::size_t pos, std::size_t n);
  // Appends bytes [pos, pos + n) (clipped to the text) to out.
  void copy(std::size_t pos, std::size_t n, std::string& out) const;
  std::string str() const;

 private:
  std::size_t gap_len() const { return gap_end_ - gap_; }
  void move_gap(std::size_t pos);
  void make_room(std::size_t n);
  std::vector<char> buf_;
  std::size_t gap_ = 0;      // the gap is buf_[gap_, gap_end_)
  std::size_t gap_end_ = 0;
};

// The text with its layout at a fixed width.
class WrappedText {
 public:
  // Rows followed after a change before the rest is left to be laid out when needed; more than the
  // tallest window, so the rows on the screen are always laid out by the change itself.
  static constexpr std::size_t kReflowAhead = 64;

  // REQUIRES: width >= 1.
  WrappedText(std::string_view text, int width, bool utf8 = false);

  const GapText& text() const { return text_; }
  std::size_t size() const { return text_.size(); }
  char at(std::size_t i) const { return text_[i]; }
  int width() const { return width_; }

  // Replaces removed bytes at pos with inserted and lays the rows out again. REQUIRES: pos + removed
  // <= size().
  void replace(std::size_t pos, std::size_t removed, std::string_view inserted);

  // True when row exists (laying rows out up to it when needed).
  bool has_row(std::size_t row);
  // The last row's index (laying out the whole text).
  std::size_t last_row();
  // The row that holds offset (0..size()).
  std::size_t row_of(std::size_t offset);
  // Where row starts. REQUIRES: has_row(row).
  std::size_t row_start(std::size_t row) const { return starts_.get(row, size()); }
  // One past the row's last byte: the next row's start, or size() for the last row. REQUIRES:
  // has_row(row).
  std::size_t row_end(std::size_t row);
  // The last offset the cursor can take on the row: before the '\n' that ends it, on the blank or the
  // cut that ends a wrapped row, or at the end of the text. REQUIRES: has_row(row).
  std::size_t row_last(std::size_t row);
  // The row's visible bytes appended to out. REQUIRES: has_row(row).
  void row_bytes(std::size_t row, std::string& out);

  // Where the character after / before the one at offset begins (offset + 1 / - 1 in a single-byte
  // page). REQUIRES: offset < size() / offset > 0.
  std::size_t next_char(std::size_t offset) const;
  std::size_t prev_char(std::size_t offset) const;
  // The columns the text from..to takes (to - from in a single-byte page), and the offset in from..to
  // where the characters before it take `columns` columns, or to when they take fewer.
  std::size_t columns(std::size_t from, std::size_t to) const;
  std::size_t offset_at(std::size_t from, std::size_t to, std::size_t columns) const;

  // Rows laid out so far and whether they reach the end (for tests and the benchmark).
  std::size_t rows_known() const { return starts_.count(); }
  bool complete() const { return complete_; }

 private:
  struct Break {
    std::size_t end;  // where the next row starts
    bool last;        // the row reaches the end of the text
  };
  Break next_break(std::size_t start) const;
  // Lays out one more row after the known ones; false when the layout is complete.
  bool extend();
  void check() const;

  // Row starts in a gap buffer: entries before the gap are offsets, entries after it are distances
  // from the end of the text, so a change ahead of them leaves them right.
  class Starts {
   public:
    std::size_t count() const { return v_.size() - (gap_end_ - gap_); }
    std::size_t get(std::size_t i, std::size_t size) const {
      return i < gap_ ? v_[i] : size - v_[gap_end_ + (i - gap_)];
    }
    // Puts the gap before entry i.
    void move_gap(std::size_t i, std::size_t size);
    // The entry just after the gap as an offset (signed: entries made stale by a change can come
    // out before 0), and its removal.
    bool tail_empty() const { return gap_end_ == v_.size(); }
    int64_t tail_front(std::size_t size) const {
      return static_cast<int64_t>(size) - static_cast<int64_t>(v_[gap_end_]);
    }
    void tail_pop() { ++gap_end_; }
    void tail_clear() { gap_end_ = v_.size(); }
    // Adds an entry before the gap / after the last one.
    void push_front_part(std::size_t start);
    void push_back(std::size_t start, std::size_t size);
    std::size_t gap() const { return gap_; }

   private:
    std::vector<std::size_t> v_;
    std::size_t gap_ = 0;
    std::size_t gap_end_ = 0;
  };

  // The character at offset (REQUIRES: offset < size()): its length, and its columns in *cols.
  int char_at(std::size_t offset, int* cols) const;

  GapText text_;
  int width_;
  bool utf8_;
  Starts starts_;
  bool complete_ = false;  // the known rows reach the end of the text
};

// The memo editor's key codes in the order its table lists them (memoedit.cc): the order of the
// legend, then the keys it leaves out.
std::span<const int> key_order();

}  // namespace qz::memo
