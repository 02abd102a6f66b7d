/*
 * Turns values into the bytes an index sorts by, and key bytes back into values. key_shape fixes
 * kind, size and decimals from one sample value. make_key then encodes a value to that shape,
 * through char_key, date_key or number_key, and seek_key does the same except for text.
 * number_from_key and date_from_key go the other way. No state is kept between calls.
 */
#include "runtime/db/index_key.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "runtime/value/date.h"
#include "runtime/value/format.h"

namespace qz {

namespace {

constexpr int kMaxKey = 250;
// '0' + ',' is 0x5C, so '0'..'9' become ','..'#', all below '0': negative keys sort before
// positive ones. '.' (0x2E) maps to itself, and subtracting twice restores a byte.
constexpr uint8_t kNegateBase = 0x5C;

// The text of v in size characters with decimals; a value too wide gives nullopt. Values below 1
// may drop their leading zero to fit (".50" in a key of 3 with 2 decimals).
std::optional<std::string> fit(const Value& v, int size, int decimals) {
  if (auto s = format_number_fit(v, size, decimals)) return s;
  // One column more shows whether only a leading zero is in the way: "-0.50" for size 4 becomes
  // "-.50", while "12.50" is refused.
  auto wide = format_number_fit(v, size + 1, decimals);
  if (!wide) return std::nullopt;
  std::size_t z = wide->find_first_not_of('-');  // no blanks: it did not fit in size
  if (wide->compare(z, 2, "0.") != 0) return std::nullopt;
  wide->erase(z, 1);
  return wide;
}

// The widest value of the key's shape, negative or not.
std::string extreme(bool negative, int size, int decimals) {
  int frac = decimals > 0 ? decimals + 1 : 0;
  // For size 6, 1 decimal, negative: 6 - 2 - 1 = 3 digits, giving "-999.9".
  int digits = size - frac - (negative ? 1 : 0);
  if (digits < 0) return std::string(static_cast<std::size_t>(size), '0');  // no room for a sign
  std::string s = negative ? "-" : "";
  s.append(static_cast<std::size_t>(digits), '9');
  if (decimals > 0) s += "." + std::string(static_cast<std::size_t>(decimals), '9');
  return s;
}

}  // namespace

std::optional<KeyShape> key_shape(const Value& v, std::string* why) {
  switch (v.type()) {
    case Type::C:
    case Type::M: {
      int n = static_cast<int>(v.str().size());
      if (n == 0) return *why = "the key expression gives an empty text", std::nullopt;
      if (n > kMaxKey)
        return *why = "the key expression gives a text longer than 250 characters", std::nullopt;
      return KeyShape{KeyKind::C, n, 0};
    }
    case Type::N: {
      int width = std::clamp(v.width(), 1, kMaxKey);
      int dec = std::max(v.dec(), 0);
      // Keeps number_key's precondition: width 3 with 3 decimals becomes 3 with 0.
      if (dec >= width) dec = 0;
      return KeyShape{KeyKind::N, width, dec};
    }
    case Type::D:
      return KeyShape{KeyKind::D, 8, 0};
    default:
      *why = std::string("a key expression of type ") + type_letter(v.type()) +
             " cannot be indexed";
      return std::nullopt;
  }
}

std::string char_key(std::string_view text, int size) {
  std::string k(text.substr(0, static_cast<std::size_t>(size)));
  k.resize(static_cast<std::size_t>(size), ' ');
  return k;
}

std::string date_key(int32_t day) { return format_dtos(day); }

std::string number_key(double v, int size, int decimals) {
  return number_key(Value::number(std::isnan(v) ? 0 : v, size, decimals), size, decimals);
}

std::string number_key(const Value& v, int size, int decimals) {
  // The double overload puts 0 in place of NaN, so this call cannot come back here.
  if (std::isnan(v.num())) return number_key(0.0, size, decimals);
  std::optional<std::string> s = std::isfinite(v.num()) ? fit(v, size, decimals) : std::nullopt;
  std::string k = s ? *s : extreme(v.num() < 0, size, decimals);
  bool negative = k.find('-') != std::string::npos;
  for (char& c : k) {
    // Padding must become '0' before the complement: -5 in N(4,0) goes "  -5", "0005", ",,,'".
    if (c == ' ' || c == '-') c = '0';
    if (negative) c = static_cast<char>(kNegateBase - static_cast<uint8_t>(c));
  }
  return k;
}

double number_from_key(std::string_view key) {
  std::string s(key);
  bool negative = false;
  // One byte in '#'..',' marks a negative key; '.', blanks and plain digits lie outside that
  // range.
  for (char c : s) negative |= static_cast<uint8_t>(c) >= kNegateBase - '9' &&
                               static_cast<uint8_t>(c) <= kNegateBase - '0';
  if (negative)
    for (char& c : s) c = static_cast<char>(kNegateBase - static_cast<uint8_t>(c));
  double v = std::strtod(s.c_str(), nullptr);
  return negative ? -v : v;
}

int32_t date_from_key(std::string_view key) { return parse_dtos(key); }

bool make_key(const Value& v, const KeyShape& shape, std::string* out) {
  switch (shape.kind) {
    case KeyKind::C:
      if (!v.is_text()) return false;
      *out = char_key(v.str(), shape.size);
      return true;
    case KeyKind::N:
      if (v.type() != Type::N) return false;
      *out = number_key(v, shape.size, shape.decimals);
      return true;
    case KeyKind::D:
      if (v.type() != Type::D) return false;
      *out = char_key(date_key(v.day()), shape.size);
      return true;
  }
  return false;
}

bool seek_key(const Value& v, const KeyShape& shape, std::string* out) {
  if (shape.kind == KeyKind::C && v.is_text()) {
    *out = v.str().substr(0, static_cast<std::size_t>(shape.size));
    return true;
  }
  // Text sought in a numeric or date index ends here too, and make_key returns false.
  return make_key(v, shape, out);
}

}  // namespace qz
