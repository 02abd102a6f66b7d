// Numbers with the display widths of xBase.
//
// A number carries its display width and decimals (value.h). Its integer part is what the width leaves
// after the decimals and their point: int_width = width - (dec > 0 ? dec + 1 : 0). The rules that give
// a result its width and decimals:
//   integer literal            integer part of 10 positions (more when the digits need them), dec 0
//   literal with a fraction    integer part of 10 positions, dec = the decimals written (1.50: 2)
//   field value                the field's width and decimals (the engine sets them)
//   a + b, a - b, a % b        dec = max(dec a, dec b); integer part = max of the operands'
//   a * b                      dec = dec a + dec b (at most kMaxProductDecimals); integer part = max
//   a / b, a ** b              dec = SET DECIMALS; integer part = max of the operands'
//   -a, +a                     a's width and decimals
// Every result is widened until its value fits, so arithmetic never shows asterisks; only STR() with
// an explicit width that is too small does.
#pragma once

#include <cmath>
#include <cstdint>

#include "runtime/value/value.h"

namespace qz {

constexpr int kDefaultIntWidth = 10;
constexpr int kMaxProductDecimals = 15;

// The integer part's positions of a number (at least 1). REQUIRES: v is N.
int int_width(const Value& v);
// A number with at least int_w integer positions, widened until r (rounded to dec) fits.
Value make_number(double r, int int_w, int dec);

enum class ArithOp { Add, Sub, Mul, Div, Mod, Pow };
enum class NumFault { None, ZeroDivide, Overflow };

// a op b on two numbers, with the width rules above; decimals is SET DECIMALS. A zero divisor gives
// ZeroDivide for Div and the result 0 for Mod (the remainder keeps the dividend's sign, as C's fmod);
// a result that is not finite gives Overflow. out is set only when the fault is None.
// REQUIRES: a and b are N.
NumFault arith(ArithOp op, const Value& a, const Value& b, int decimals, Value& out);

// Numbers with a fraction compare equal when they agree to about thirteen significant digits, so that
// sums of decimal fractions (0.1 + 0.2 = 0.3) compare as the decimal arithmetic users expect; whole
// numbers compare exactly. <0, 0, >0. Inline for whole numbers, the common case of a condition.
int compare_fractions(double a, double b);
// x has no fraction (as std::trunc(x) == x), without trunc's cost where the instruction set has none.
inline bool is_whole(double x) {
  if (std::fabs(x) < 4503599627370496.0) return static_cast<double>(static_cast<int64_t>(x)) == x;  // 2^52
  return x == x;  // every larger double is whole; NaN is not
}
inline int compare_numbers(double a, double b) {
  if (a == b) return 0;
  if (is_whole(a) && is_whole(b)) return a < b ? -1 : 1;
  return compare_fractions(a, b);
}

}  // namespace qz
