#include "runtime/value/format.h"

#include <charconv>
#include <cmath>

#include "runtime/value/date.h"
#include "runtime/value/number.h"

namespace qz {

namespace {

std::optional<std::string> fit(double v, std::string_view digits, int width, int dec) {
  if (width < 1 || !std::isfinite(v)) return std::nullopt;
  std::string s = rounded_digits(v, digits, dec < 0 ? 0 : dec);
  if (static_cast<int>(s.size()) > width) return std::nullopt;
  s.insert(0, static_cast<std::size_t>(width) - s.size(), ' ');
  return s;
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
    case Type::L: return v.log() ? ".T." : ".F.";
    case Type::A: return "{...}";
  }
  return {};
}

}  // namespace qz
