#include "runtime/value/number.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "runtime/value/format.h"
#include "runtime/value/text.h"

namespace qz {

namespace {

// Decimal text as read_decimal reads it: the integer digits without their leading zeros and the
// fraction without its trailing zeros (zero has neither, and no sign).
struct Parts {
  bool neg = false;
  std::string_view whole, frac;
};

Parts split(std::string_view t) {
  const std::size_t n = t.size();
  std::size_t i = 0;
  auto blanks = [&] {
    while (i < n && t[i] == ' ') ++i;
  };
  auto digits = [&] {
    const std::size_t from = i;
    while (i < n && ascii_digit(t[i])) ++i;
    return t.substr(from, i - from);
  };
  Parts p;
  blanks();
  if (i < n && (t[i] == '-' || t[i] == '+')) {
    p.neg = t[i++] == '-';
    blanks();
  }
  p.whole = digits();
  if (i < n && t[i] == '.') {
    ++i;
    p.frac = digits();
  }
  while (!p.whole.empty() && p.whole.front() == '0') p.whole.remove_prefix(1);
  while (!p.frac.empty() && p.frac.back() == '0') p.frac.remove_suffix(1);
  if (p.whole.empty() && p.frac.empty()) p.neg = false;
  return p;
}

// The digits from the first significant one to the last non-zero one or the units, whichever is later.
std::size_t span(const Parts& p) {
  if (!p.whole.empty()) return p.whole.size() + p.frac.size();
  const std::size_t z = p.frac.find_first_not_of('0');
  return z == std::string_view::npos ? 0 : p.frac.size() - z;
}

// The rule of number.h: more than kDoubleDigits digits, unless a whole number up to 2^53.
bool kept(const Parts& p) {
  if (span(p) <= static_cast<std::size_t>(kDoubleDigits)) return false;
  if (!p.frac.empty()) return true;
  constexpr std::string_view kWholeLimit = "9007199254740992";
  return p.whole.size() > kWholeLimit.size() || (p.whole.size() == kWholeLimit.size() && p.whole > kWholeLimit);
}

std::string canonical(const Parts& p) {
  std::string s;
  s.reserve(p.whole.size() + p.frac.size() + 3);
  if (p.neg) s += '-';
  if (p.whole.empty()) s += '0';
  else s += p.whole;
  if (!p.frac.empty()) {
    s += '.';
    s += p.frac;
  }
  return s;
}

// p rounded half away from zero to dec decimals, as rounded_digits gives it.
std::string round_parts(const Parts& p, int dec) {
  std::string d;
  d.reserve(p.whole.size() + p.frac.size() + static_cast<std::size_t>(std::max(dec, 0)) + 2);
  d += p.whole;
  d += p.frac;
  long point = static_cast<long>(p.whole.size());
  const long keep = point + dec;  // the digits of d that stay
  bool up = false;
  if (keep < 0) {
    d.clear();
  } else if (keep < static_cast<long>(d.size())) {
    up = d[static_cast<std::size_t>(keep)] >= '5';
    d.resize(static_cast<std::size_t>(keep));
  }
  if (up) {
    long i = static_cast<long>(d.size()) - 1;
    for (; i >= 0 && d[static_cast<std::size_t>(i)] == '9'; --i) d[static_cast<std::size_t>(i)] = '0';
    if (i < 0) {
      d.insert(d.begin(), '1');
      ++point;
    } else {
      ++d[static_cast<std::size_t>(i)];
    }
  }
  const std::size_t decimals = static_cast<std::size_t>(std::max(dec, 0));
  const std::size_t ints = static_cast<std::size_t>(point);
  if (d.size() < ints + decimals) d.resize(ints + decimals, '0');
  std::size_t lead = 0;  // the integer part's leading zeros (a fraction's, or all of a value rounded away)
  while (lead < ints && d[lead] == '0') ++lead;
  std::string out;
  out.reserve(ints - lead + decimals + 3);
  if (p.neg && d.find_first_not_of('0') != std::string::npos) out += '-';
  if (lead == ints) out += '0';
  else out.append(d, lead, ints - lead);
  if (decimals > 0) {
    out += '.';
    out.append(d, ints, decimals);
  }
  return out;
}

// v's shortest digits in fixed notation into buf; past 2^53 the double's own digits. REQUIRES: finite.
constexpr std::size_t kDoubleText = 400;  // the longest: 309 digits of DBL_MAX, 326 of the least
std::string_view double_text(double v, char (&buf)[kDoubleText]) {
  const auto r = std::to_chars(buf, buf + kDoubleText, v, std::chars_format::fixed);
  return std::string_view(buf, r.ec == std::errc() ? static_cast<std::size_t>(r.ptr - buf) : 0);
}

// Shortest digits this many significant ones long can only be a computed value's.
constexpr std::size_t kNoisyDigits = 17;

}  // namespace

Decimal read_decimal(std::string_view text) {
  const Parts p = split(text);
  Decimal d;
  if (p.whole.empty() && p.frac.empty()) return d;
  std::string s = canonical(p);
  const char* const first = s.data() + (p.neg ? 1 : 0);
  double v = 0;
  const auto r = std::from_chars(first, s.data() + s.size(), v);
  if (r.ec != std::errc() || !std::isfinite(v)) return d;  // too many digits for a double
  d.value = p.neg ? -v : v;
  if (kept(p)) d.digits = std::move(s);
  return d;
}

bool keeps_digits(std::string_view text) { return kept(split(text)); }

std::string rounded_digits(double v, std::string_view digits, int dec) {
  char buf[kDoubleText];
  const bool own = digits.empty();
  Parts p = split(own ? double_text(v, buf) : digits);
  std::string noisy;
  if (own && !p.frac.empty() && span(p) == kNoisyDigits && static_cast<long>(p.frac.size()) > dec) {
    noisy = round_parts(p, static_cast<int>(p.frac.size()) - 1);
    p = split(noisy);
  }
  return round_parts(p, dec);
}

int int_width(const Value& v) {
  int w = v.width() - (v.dec() > 0 ? v.dec() + 1 : 0);
  return w < 1 ? 1 : w;
}

namespace {

// Positions the integer part of r needs once rounded to dec decimals, the sign included. Rounding
// moves the count only for a leading 9 that carries and for a negative value that rounds to zero:
// those are counted on the digits shown.
int needed_int_width(double r, int dec) {
  const double a = std::fabs(r);
  int digits = 1;
  double p = 10;
  for (; p <= a && digits < 400; p *= 10) ++digits;
  if (a >= 0.9 * p || (r < 0 && a < 1)) {
    const std::string shown = rounded_digits(r, {}, dec);
    return static_cast<int>(shown.size()) - (dec > 0 ? dec + 1 : 0);
  }
  return digits + (r < 0 ? 1 : 0);
}

}  // namespace

Value make_number(double r, int int_w, int dec) {
  dec = std::clamp(dec, 0, 64);
  int w = std::max(int_w, 1);
  // Below 1e8 every value fits the default integer part: skip the digit count in the common case.
  if (w < kDefaultIntWidth || std::fabs(r) >= 1e8) w = std::max(w, needed_int_width(r, dec));
  return Value::number(r, w + (dec > 0 ? dec + 1 : 0), dec);
}

Value make_number(Decimal d, int int_w, int dec) {
  if (d.digits.empty()) return make_number(d.value, int_w, dec);
  dec = std::clamp(dec, 0, 64);
  const std::string shown = rounded_digits(d.value, d.digits, dec);
  const int w = std::max({int_w, 1, static_cast<int>(shown.size()) - (dec > 0 ? dec + 1 : 0)});
  return Value::number(d.value, w + (dec > 0 ? dec + 1 : 0), dec, std::move(d.digits));
}

Value negate(const Value& v) {
  const std::string& k = v.digits();
  std::string digits;
  if (!k.empty()) digits = k[0] == '-' ? k.substr(1) : "-" + k;
  return make_number(Decimal{-v.num(), std::move(digits)}, int_width(v), v.dec());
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
  // Two values that round to one decimal of kDoubleDigits digits are less than a unit of its last
  // digit apart, and that unit is at most 1e-14 of the larger: most pairs are told apart here.
  const double scale = std::max(std::fabs(a), std::fabs(b));
  if (!(std::fabs(a - b) < scale * 1e-14)) return a < b ? -1 : 1;
  char x[32], y[32];
  const auto rx = std::to_chars(x, x + sizeof x, a, std::chars_format::scientific, kDoubleDigits - 1);
  const auto ry = std::to_chars(y, y + sizeof y, b, std::chars_format::scientific, kDoubleDigits - 1);
  if (std::string_view(x, static_cast<std::size_t>(rx.ptr - x)) == std::string_view(y, static_cast<std::size_t>(ry.ptr - y)))
    return 0;
  return a < b ? -1 : 1;
}

int compare_digits(const ValueView& a, const ValueView& b) {
  if (!std::isfinite(a.num) || !std::isfinite(b.num)) return compare_numbers(a.num, b.num);
  char ba[kDoubleText], bb[kDoubleText];
  const Parts x = split(a.str.empty() ? double_text(a.num, ba) : a.str);
  const Parts y = split(b.str.empty() ? double_text(b.num, bb) : b.str);
  if (x.neg != y.neg) return x.neg ? -1 : 1;
  int c = x.whole.size() < y.whole.size() ? -1 : x.whole.size() > y.whole.size() ? 1 : 0;
  if (c == 0) c = x.whole.compare(y.whole);
  if (c == 0) c = x.frac.compare(y.frac);  // without trailing zeros, a prefix is the smaller
  c = c < 0 ? -1 : c > 0;
  return x.neg ? -c : c;
}

}  // namespace qz
