/*
 * Compares, searches, joins, slices, trims and recases byte strings, and converts between text and
 * number Values. The trimming functions return views into the caller's bytes, so those bytes must
 * outlive the result; functions that build new text return owned strings. Parsing measures the
 * digits here and leaves their conversion to read_decimal and make_number, while both str
 * overloads hand over to format_number.
 */
#include "runtime/value/text.h"

#include <cmath>
#include <cstring>

#include "runtime/value/format.h"
#include "runtime/value/number.h"

namespace qz {

int compare_text(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  // An empty view may hold a null pointer, which memcmp must not be given even for a length of
  // zero.
  int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  if (c != 0) return c;
  // Swapping the arguments does not negate the result: "AB" against "ABC" gives -1 but the reverse
  // gives 0, so this cannot serve as a sort order.
  return a.size() < b.size() ? -1 : 0;
}

bool contains_text(std::string_view a, std::string_view b) {
  // find reports an empty text at position 0, hence the separate test.
  return !a.empty() && b.find(a) != std::string_view::npos;
}

int text_at(std::string_view a, std::string_view b) {
  if (a.empty()) return 0;
  std::size_t p = b.find(a);
  return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

std::string concat_trailing(std::string_view a, std::string_view b) {
  std::string_view head = rtrim(a);
  std::string out;
  out.reserve(a.size() + b.size());
  // "AB  " and "CD" give "ABCD  ": the length is the sum of both, so the reserve is exact.
  out.append(head).append(b).append(a.size() - head.size(), ' ');
  return out;
}

std::string substr(std::string_view s, double start, std::optional<double> len) {
  if (std::isnan(start)) return {};
  double st = std::trunc(start);
  // The range test must precede the cast, which is undefined for a double that size_t cannot hold.
  // With "ABC" and start 3, from is 2 and count 1.
  if (st < 0 || st > static_cast<double>(s.size())) return {};
  std::size_t from = st == 0 ? 0 : static_cast<std::size_t>(st) - 1;
  std::size_t count = s.size() - from;
  if (len) {
    double l = std::trunc(*len);
    if (!(l >= 1)) return {};  // also NaN
    if (l < static_cast<double>(count)) count = static_cast<std::size_t>(l);
  }
  return std::string(s.substr(from, count));
}

std::string_view ltrim(std::string_view s) {
  std::size_t i = s.find_first_not_of(' ');
  return i == std::string_view::npos ? std::string_view() : s.substr(i);
}

std::string_view rtrim(std::string_view s) {
  std::size_t i = s.find_last_not_of(' ');
  return i == std::string_view::npos ? std::string_view() : s.substr(0, i + 1);
}

std::string_view trim(std::string_view s) { return rtrim(ltrim(s)); }

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

Value val(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  const std::size_t sign = i;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  const std::size_t start = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  const int int_digits = static_cast<int>(i - start);
  int dec = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++dec;
  }
  // The sign stands right before the digits here, so read_decimal reads what was read (too many
  // digits for a double give 0).
  Decimal v = int_digits + dec > 0 ? read_decimal(s.substr(sign, i - sign)) : Decimal{};
  // For " -12.50" the slice read is "-12.50", int_digits is 2 and is raised to 3, and dec is 2.
  return make_number(std::move(v), int_digits > 3 ? int_digits : 3, dec);
}

std::string str(const Value& n) { return format_number(n, n.width(), n.dec()); }

std::string str(const Value& n, int width, int dec) { return format_number(n, width, dec); }

}  // namespace qz
