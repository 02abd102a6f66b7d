// A short text over a row (the insert indicator, a notice, a question on row 0; a refusal on row 24)
// that puts back what it covered when it goes, except cells something else has drawn over since.
// Private to the console's readers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/console/screen.h"

namespace qz {

class Overlay {
 public:
  Overlay(int col, std::string_view text, int row = 0) : row_(row), col_(col), text_(text) {}
  bool shown() const { return shown_; }
  void show(Screen& s, uint8_t attr) {
    if (shown_) return;
    under_.clear();
    for (std::size_t i = 0; i < text_.size() && col_ + static_cast<int>(i) < kCols; ++i)
      under_.push_back(s.at(row_, col_ + static_cast<int>(i)));
    s.put(row_, col_, text_, attr);
    shown_ = true;
  }
  void hide(Screen& s) {
    if (!shown_) return;
    shown_ = false;
    for (std::size_t i = 0; i < under_.size(); ++i) {
      const int c = col_ + static_cast<int>(i);
      const Cell& now = s.at(row_, c);
      if (now.ch == static_cast<uint8_t>(text_[i]) && now.cp == 0) s.set(row_, c, under_[i]);
    }
  }
  // Another text for the next show (REQUIRES: not shown).
  void set_text(std::string_view text) { text_ = text; }

 private:
  int row_;
  int col_;
  std::string text_;
  std::vector<Cell> under_;
  bool shown_ = false;
};

}  // namespace qz
