#include "runtime/value/format.h"

#include <cmath>
#include <cstdio>

#include "runtime/value/date.h"

namespace qz {

std::optional<std::string> format_number_fit(double v, int width, int dec) {
  if (width < 1) return std::nullopt;
  if (dec < 0) dec = 0;
  if (!std::isfinite(v)) return std::nullopt;
  double r = round_half_away(v, dec);
  char buf[400];
  int n = std::snprintf(buf, sizeof buf, "%.*f", dec, r);
  if (n < 0 || n >= static_cast<int>(sizeof buf) || n > width) return std::nullopt;
  return std::string(static_cast<std::size_t>(width - n), ' ') + buf;
}

double round_half_away(double v, int dec) {
  const double scale = std::pow(10.0, dec);
  const double x = v * scale;
  if (!std::isfinite(x)) return v;
  // Past 2^52 a double has no fraction left to round; below it the small bias absorbs binary
  // representation error (1.005 is stored as 1.00499999...) without moving any digit that shows.
  if (std::fabs(x) >= 4503599627370496.0) return v;
  double r = std::round(x * (1 + 4 * 2.220446049250313e-16)) / scale;
  return r == 0 ? 0 : r;  // no "-0"
}

std::string format_number(double v, int width, int dec) {
  if (width < 1) width = 1;
  auto s = format_number_fit(v, width, dec);
  return s ? *s : std::string(static_cast<std::size_t>(width), '*');
}

std::string display_text(const Value& v, const DateStyle& dates) {
  switch (v.type()) {
    case Type::U: return "NIL";
    case Type::C:
    case Type::M: return v.str();
    case Type::N: return format_number(v.num(), v.width(), v.dec());
    case Type::D: return format_mdy(v.day(), dates);
    case Type::L: return v.log() ? ".T." : ".F.";
    case Type::A: return "{...}";
  }
  return {};
}

}  // namespace qz
