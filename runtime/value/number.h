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
//
// Digits. A number is a double, and arithmetic works on the double alone. A value read from decimal
// text (a field's bytes, a literal, VAL(), a typed entry, SDF text, a rebuild's conversion) whose
// digits a double cannot give back also keeps those digits, as their canonical text (Value::digits()):
// '-' only before a value other than zero, the integer digits without leading zeros ("0" when there
// are none), then a point and the fraction without its trailing zeros when any are left. The digits
// are kept when the value has more than kDoubleDigits digits from its first significant digit to its
// last non-zero digit or its units, whichever comes later, and is not a whole number up to 2^53
// (12345678901234567, 3.141592653589793, 1234567890123456.78): every shorter decimal and every whole
// number up to 2^53 survives the double, and reads and compares as fast as it. Negation keeps them;
// any other arithmetic gives a plain double, as precise as a double keeps (a 17-digit id plus one is
// a double again).
//   showing and writing  the kept digits, else the double's shortest digits that read back as it
//                        (in fixed notation; past 2^53 the double's own digits), rounded half away
//                        from zero to the decimals asked in decimal, never in binary (format.h)
//   comparing            exactly by digits when either number keeps digits; otherwise as doubles
//                        (compare_numbers below)
//   index keys           the digits shown at the key's size and decimals (index_key.h)
// The engine's view of a numeric field (field_codec.h) says in ValueView::str whether the field's
// bytes carry digits to keep, so a condition tested in place reads no more than the double for the
// values a double holds.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/value/value.h"

namespace qz {

constexpr int kDefaultIntWidth = 10;
constexpr int kMaxProductDecimals = 15;
// Significant digits every decimal keeps through a double and back (DBL_DIG).
constexpr int kDoubleDigits = 15;

// Decimal text's value: its double, and the digits the rule above keeps beside it.
struct Decimal {
  double value = 0;
  std::string digits;  // canonical text, or empty when the double gives the digits back
};
// Decimal text as a field holds it: blanks, an optional sign, blanks, digits with an optional point
// and digits; reading stops at anything else, and no digits at all read as 0. The double is the
// nearest to the digits (0 when they are too many for a double).
Decimal read_decimal(std::string_view text);
// True when read_decimal keeps digits for text.
bool keeps_digits(std::string_view text);
// The number v (the double) with its digits (v's kept digits, or any text read_decimal reads; empty
// for the double's own) rounded half away from zero to dec decimals (dec < 0 rounds to tens,
// hundreds ...): "-" only before a value other than zero, the integer digits ("0" when none), and a
// point with exactly dec digits when dec > 0. A double's shortest digits of 17 significant digits
// with a fraction are first rounded to 16: the last of them is the binary error of a computed value
// (1.15 * 3 is 3.4499999999999997 and shows at one decimal as 3.5). REQUIRES: v is finite.
std::string rounded_digits(double v, std::string_view digits, int dec);

// The integer part's positions of a number (at least 1). REQUIRES: v is N.
int int_width(const Value& v);
// A number with at least int_w integer positions, widened until r (rounded to dec) fits.
Value make_number(double r, int int_w, int dec);
// The same for a value read from text, its digits kept.
Value make_number(Decimal d, int int_w, int dec);
// -v, its width and decimals kept (widened for a sign), and its digits. REQUIRES: v is N.
Value negate(const Value& v);

enum class ArithOp { Add, Sub, Mul, Div, Mod, Pow };
enum class NumFault { None, ZeroDivide, Overflow };

// a op b on two numbers, with the width rules above; decimals is SET DECIMALS. A zero divisor gives
// ZeroDivide for Div and the result 0 for Mod (the remainder keeps the dividend's sign, as C's fmod);
// a result that is not finite gives Overflow. out is set only when the fault is None.
// REQUIRES: a and b are N.
NumFault arith(ArithOp op, const Value& a, const Value& b, int decimals, Value& out);

// Numbers with a fraction compare equal when both rounded to kDoubleDigits significant digits agree,
// so that sums of decimal fractions (0.1 + 0.2 = 0.3) compare as the decimal arithmetic users expect
// while no two decimals of that many digits (1234567890123.45 and 1234567890123.46) ever merge; whole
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
// Two numbers' views (value.h) exactly by their digits, the double's shortest digits for a side that
// keeps none; as compare_numbers(double, double) when either is not finite. <0, 0, >0.
int compare_digits(const ValueView& a, const ValueView& b);
// Two numbers as the relations compare them: by digits when either keeps digits, else as doubles.
// Doubles that differ order their numbers as the digits would (each is the nearest double to its
// digits, and rounding keeps order), so the digits are read only for equal doubles; doubles with a
// fraction that agree to kDoubleDigits digits are equal only when neither keeps digits.
inline int compare_numbers(const ValueView& a, const ValueView& b) {
  if (a.num == b.num) return a.str.empty() && b.str.empty() ? 0 : compare_digits(a, b);
  if (is_whole(a.num) && is_whole(b.num)) return a.num < b.num ? -1 : 1;
  return a.str.empty() && b.str.empty() ? compare_fractions(a.num, b.num) : a.num < b.num ? -1 : 1;
}

}  // namespace qz
