#include "runtime/value/number.h"

#include <algorithm>
#include <cmath>

#include "runtime/value/format.h"

namespace qz {

int int_width(const Value& v) {
  int w = v.width() - (v.dec() > 0 ? v.dec() + 1 : 0);
  return w < 1 ? 1 : w;
}

namespace {

// Positions the integer part of r needs once rounded to dec decimals, the sign included.
int needed_int_width(double r, int dec) {
  const double a = std::fabs(round_half_away(r, dec));
  int digits = 1;
  for (double p = 10; p <= a && digits < 400; p *= 10) ++digits;
  return digits + (r < 0 && a != 0 ? 1 : 0);
}

}  // namespace

Value make_number(double r, int int_w, int dec) {
  dec = std::clamp(dec, 0, 64);
  int w = std::max(int_w, 1);
  // Below 1e8 every value fits the default integer part: skip the digit count in the common case.
  if (w < kDefaultIntWidth || std::fabs(r) >= 1e8) w = std::max(w, needed_int_width(r, dec));
  return Value::number(r, w + (dec > 0 ? dec + 1 : 0), dec);
}

NumFault arith(ArithOp op, const Value& a, const Value& b, int decimals, Value& out) {
  const double x = a.num(), y = b.num();
  const int iw = std::max(int_width(a), int_width(b));
  double r = 0;
  int dec = std::max(a.dec(), b.dec());
  switch (op) {
    case ArithOp::Add: r = x + y; break;
    case ArithOp::Sub: r = x - y; break;
    case ArithOp::Mul:
      r = x * y;
      dec = std::min(a.dec() + b.dec(), kMaxProductDecimals);
      break;
    case ArithOp::Div:
      if (y == 0) return NumFault::ZeroDivide;
      r = x / y;
      dec = decimals;
      break;
    case ArithOp::Mod: r = y == 0 ? 0 : std::fmod(x, y); break;
    case ArithOp::Pow:
      r = std::pow(x, y);
      dec = decimals;
      break;
  }
  if (!std::isfinite(r)) return NumFault::Overflow;
  out = make_number(r, iw, dec);
  return NumFault::None;
}

// compare_numbers when a and b differ and one has a fraction (or is not a number). Whole numbers never
// come here: they compare exactly, so record numbers and counts never merge.
int compare_fractions(double a, double b) {
  const double scale = std::max(std::fabs(a), std::fabs(b));
  if (std::fabs(a - b) <= scale * 1e-13) return 0;
  return a < b ? -1 : 1;
}

}  // namespace qz
