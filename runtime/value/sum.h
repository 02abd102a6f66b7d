// What SUM adds: the one place where the totals of numbers are made, so that how N values add up
// (their precision, the width and decimals of a total) is decided here and nowhere else.
//
// Each number is added with its decimals and the positions of its integer part (number.h); the
// total has the largest decimals added and an integer part as wide as the widest, widened until the
// total fits. The addition is compensated (Neumaier), so a million amounts of two decimals add up to
// the cent, as a decimal addition would.
#pragma once

#include <cmath>

#include "runtime/value/value.h"

namespace qz {

class NumberSum {
 public:
  void add(double v, int int_w, int dec) {
    const double t = sum_ + v;
    // The low part that the addition lost, from whichever operand is the larger.
    carry_ += std::fabs(sum_) >= std::fabs(v) ? (sum_ - t) + v : (v - t) + sum_;
    sum_ = t;
    if (int_w > int_w_) int_w_ = int_w;
    if (dec > dec_) dec_ = dec;
  }
  // A number value (REQUIRES: N).
  void add(const Value& v);
  // A field's number, from its length and decimals.
  void add_field(double v, int len, int dec) { add(v, len - (dec > 0 ? dec + 1 : 0), dec); }
  // Another total's numbers, as if they had been added here (the parts of one sum read at once).
  void add(const NumberSum& part) {
    add(part.sum_, part.int_w_, part.dec_);
    carry_ += part.carry_;
  }
  Value total() const;

 private:
  double sum_ = 0, carry_ = 0;
  int int_w_ = 1, dec_ = 0;
};

}  // namespace qz
