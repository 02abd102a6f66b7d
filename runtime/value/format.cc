#include "runtime/value/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>

#include "runtime/value/date.h"
#include "runtime/value/number.h"

namespace qz {

namespace {

// 10^0 .. 10^22: every one exact in a double.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr double kExactScaled = 4503599627370496.0;  // 2^52: a unit at dec decimals spans more than v's ulp

// The common case without the digit text: v is the nearest double to n / 10^dec for a whole n below
// 2^52 (a field's value, a count, money). Then n / 10^dec is v's only decimal of at most dec decimals
// (two of them are 10^-dec apart, more than v's rounding interval), so v's shortest digits have at
// most dec decimals and are those of n: rounded_digits gives n with the point dec digits from the
// right and nothing to round. The division is correctly rounded, so the test is exact. False for
// every other v, which takes the digit text.
bool scaled_whole(double v, int dec, int64_t& n) {
  if (dec > 22) return false;
  const double scaled = v * kPow10[dec];
  if (!(std::fabs(scaled) < kExactScaled)) return false;
  n = static_cast<int64_t>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
  return static_cast<double>(n) / kPow10[dec] == v;
}

// n / 10^dec right-aligned in width characters as rounded_digits shows it, or nullopt when it does
// not fit.
std::optional<std::string> fit_scaled(int64_t n, int width, int dec) {
  char buf[48];  // 16 digits, the zeros before them at up to 22 decimals, a point and a sign
  char* const end = buf + sizeof buf;
  char* p = end;
  uint64_t m = static_cast<uint64_t>(n < 0 ? -n : n);
  for (int k = 0; k < dec; ++k, m /= 10) *--p = static_cast<char>('0' + m % 10);
  if (dec > 0) *--p = '.';
  do {
    *--p = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m != 0);
  if (n < 0) *--p = '-';
  const long len = end - p;
  if (len > width) return std::nullopt;
  std::string s(static_cast<std::size_t>(width), ' ');
  std::copy(p, end, s.end() - len);
  return std::optional<std::string>(std::move(s));
}

std::optional<std::string> fit(double v, std::string_view digits, int width, int dec) {
  if (width < 1 || !std::isfinite(v)) return std::nullopt;
  if (dec < 0) dec = 0;
  int64_t n = 0;
  if (digits.empty() && scaled_whole(v, dec, n)) return fit_scaled(n, width, dec);
  std::string s = rounded_digits(v, digits, dec);
  if (static_cast<int>(s.size()) > width) return std::nullopt;
  s.insert(0, static_cast<std::size_t>(width) - s.size(), ' ');
  return std::optional<std::string>(std::move(s));
}

std::string or_stars(std::optional<std::string> s, int width) {
  return s ? std::move(*s) : std::string(static_cast<std::size_t>(width < 1 ? 1 : width), '*');
}

}  // namespace

std::optional<std::string> format_number_fit(const Value& v, int width, int dec) {
  return fit(v.num(), v.digits(), width, dec);
}

std::optional<std::string> format_number_fit(double v, int width, int dec) { return fit(v, {}, width, dec); }

double round_half_away(double v, int dec) {
  if (!std::isfinite(v)) return v;
  const std::string s = rounded_digits(v, {}, dec);
  double r = 0;
  (void)std::from_chars(s.data(), s.data() + s.size(), r);  // digits of a finite double: they read
  return r == 0 ? 0 : r;  // no "-0"
}

std::string format_number(const Value& v, int width, int dec) {
  return or_stars(format_number_fit(v, width < 1 ? 1 : width, dec), width);
}

std::string format_number(double v, int width, int dec) {
  return or_stars(format_number_fit(v, width < 1 ? 1 : width, dec), width);
}

std::string display_text(const Value& v, const DateStyle& dates) {
  switch (v.type()) {
    case Type::U: return "NIL";
    case Type::C:
    case Type::M: return v.str();
    case Type::N: return format_number(v, v.width(), v.dec());
    case Type::D: return format_mdy(v.day(), dates);
    case Type::T: return format_datetime(v.day(), v.ms(), dates);
    case Type::L: return v.log() ? ".T." : ".F.";
    case Type::A: return "{...}";
  }
  return {};
}

}  // namespace qz
