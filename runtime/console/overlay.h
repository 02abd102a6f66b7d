// A short text over row 0 (the insert indicator, a notice, a question) that puts back what it covered
// when it goes, except cells something else has drawn over since. Private to the console's readers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/console/screen.h"

namespace qz {

class Overlay {
 public:
  Overlay(int col, std::string_view text) : col_(col), text_(text) {}
  bool shown() const { return shown_; }
  void show(Screen& s, uint8_t attr) {
    if (shown_) return;
    under_.clear();
    for (std::size_t i = 0; i < text_.size(); ++i) under_.push_back(s.at(0, col_ + static_cast<int>(i)));
    s.put(0, col_, text_, attr);
    shown_ = true;
  }
  void hide(Screen& s) {
    if (!shown_) return;
    shown_ = false;
    for (std::size_t i = 0; i < text_.size(); ++i) {
      const int c = col_ + static_cast<int>(i);
      if (s.at(0, c).ch == static_cast<uint8_t>(text_[i])) s.fill(0, c, 1, under_[i].ch, under_[i].attr);
    }
  }

 private:
  int col_;
  std::string text_;
  std::vector<Cell> under_;
  bool shown_ = false;
};

}  // namespace qz
