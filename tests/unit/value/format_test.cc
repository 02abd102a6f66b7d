// STR()'s text of a number: the shown digits at a width and decimals, and the asterisks of a value
// that does not fit. The short way for values exact at their decimals must give the same bytes as the
// digit text (rounded_digits) gives every value.
#include "runtime/value/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "runtime/value/number.h"
#include "tests/support/seed.h"

namespace qz {
namespace {

// What STR() shows when every value takes the digit text.
std::string by_digit_text(double v, int width, int dec) {
  if (!std::isfinite(v)) return std::string(static_cast<std::size_t>(width), '*');
  const std::string s = rounded_digits(v, {}, dec < 0 ? 0 : dec);
  if (static_cast<int>(s.size()) > width) return std::string(static_cast<std::size_t>(width), '*');
  return std::string(static_cast<std::size_t>(width) - s.size(), ' ') + s;
}

TEST(Format, NumbersAtAWidthAndDecimals) {
  struct Case {
    double v;
    int width, dec;
    const char* out;
  } cases[] = {
      {42, 4, 0, "  42"},
      {-42, 4, 0, " -42"},
      {0, 4, 0, "   0"},
      {-0.0, 6, 2, "  0.00"},  // no "-0"
      {-0.004, 6, 2, "  0.00"},
      {0.004, 5, 2, " 0.00"},
      {0.005, 5, 2, " 0.01"},  // halves round away from zero, in decimal
      {-0.005, 5, 2, "-0.01"},
      {2.5, 3, 0, "  3"},
      {-2.5, 3, 0, " -3"},
      {1.005, 6, 2, "  1.01"},  // 1.00499999... in binary
      {2.675, 6, 2, "  2.68"},
      {899999.99, 13, 2, "    899999.99"},
      {-100000.00, 13, 2, "   -100000.00"},
      {0.5, 4, 2, "0.50"},
      {0.25, 1, 0, "0"},
      {9.995, 5, 2, "10.00"},  // 9.9949999... in binary, rounded from its shortest digits
      {99.5, 2, 0, "**"},      // rounds to 100: too wide
      {-9, 1, 0, "*"},
      {123456, 5, 0, "*****"},
      {12.5, 4, 2, "****"},
      {1.0 / 3, 10, 4, "    0.3333"},
      {2.0 / 3, 8, 6, "0.666667"},
      {1.15 * 3, 5, 1, "  3.5"},  // 3.4499999999999997: its 17th digit is binary error
      {4503599627370495, 16, 0, "4503599627370495"},
      {4503599627370497, 16, 0, "4503599627370497"},
      {1e23, 23, 0, "99999999999999991611392"},
      {123.456, 10, 25, "**********"},
      {std::numeric_limits<double>::infinity(), 3, 0, "***"},
      {std::nan(""), 3, 0, "***"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_number(c.v, c.width, c.dec), c.out) << c.v << " at " << c.width << "," << c.dec;
    EXPECT_EQ(format_number(c.v, c.width, c.dec), by_digit_text(c.v, c.width, c.dec)) << c.v;
  }
  // A value that keeps digits beside its double shows those.
  const Value kept = make_number(read_decimal("12345678901234567.5"), 18, 1);
  EXPECT_EQ(format_number(kept, 20, 1), " 12345678901234567.5");
}

// Random values of the shapes the data holds (fields of every width and decimals, sums of them,
// quotients, values near the limit of a double's whole numbers) and random widths and decimals.
TEST(Format, TheSameBytesAsTheDigitText) {
  test::SeedScope scope;
  std::mt19937_64 rng(scope.seed());
  std::uniform_int_distribution<int> decs(0, 18), widths(1, 30), shape(0, 5);
  const double scale[] = {1, 1e2, 1e6, 1e12, 1e15, 1e17};
  for (int i = 0; i < 100000; ++i) {
    const int field_dec = decs(rng) % 9;
    const double s = scale[static_cast<std::size_t>(shape(rng))];
    double v = std::uniform_real_distribution<double>(-s, s)(rng);
    switch (i % 4) {
      case 0: v = std::round(v * std::pow(10, field_dec)) / std::pow(10, field_dec); break;  // a field's value
      case 1: v = std::round(v) + 0.5 * std::pow(10, -field_dec); break;                      // a half
      case 2: v = std::round(v * 100) / 100 + std::round(v) / 100; break;                     // a sum of money
      default: break;                                                                          // any double
    }
    const int width = widths(rng), dec = decs(rng);
    ASSERT_EQ(format_number(v, width, dec), by_digit_text(v, width, dec)) << v << " at " << width << "," << dec;
  }
}

}  // namespace
}  // namespace qz
