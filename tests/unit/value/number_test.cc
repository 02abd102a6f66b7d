// Widths and decimals of arithmetic results, numeric comparison, and the digits a number keeps beside
// its double.
#include "runtime/value/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "runtime/value/format.h"

namespace qz {
namespace {

TEST(Number, ResultsCombineTheOperandsWidths) {
  const Value n3 = Value::number(999, 3, 0);      // a field N(3)
  const Value n52 = Value::number(12.34, 5, 2);   // N(5,2)
  const Value lit = Value::integer(2);            // a literal: integer part of 10
  struct Case {
    ArithOp op;
    Value a, b;
    int width, dec;
  } cases[] = {
      {ArithOp::Add, n3, n3, 4, 0},       // 1998: widened from 3 to fit
      {ArithOp::Sub, n3, n3, 3, 0},
      {ArithOp::Add, n52, n3, 7, 2},      // 1011.34: integer part max(2, 3) widened to 4
      {ArithOp::Mul, n52, n52, 8, 4},     // 152.2756: decimals add up
      {ArithOp::Mul, n3, lit, 10, 0},
      {ArithOp::Div, n3, n3, 6, 2},       // SET DECIMALS, integer part max(3, 3)
      {ArithOp::Div, lit, n3, 13, 2},
      {ArithOp::Mod, n52, n3, 6, 2},
      {ArithOp::Sub, Value::number(-999, 4, 0), n3, 5, 0},  // -1998 needs the sign's place
  };
  for (const Case& c : cases) {
    Value out;
    ASSERT_EQ(arith(c.op, c.a, c.b, 2, out), NumFault::None);
    EXPECT_EQ(out.width(), c.width) << static_cast<int>(c.op) << " " << display_text(out);
    EXPECT_EQ(out.dec(), c.dec) << static_cast<int>(c.op);
  }
}

TEST(Number, FaultsAndTheRemainder) {
  Value out;
  EXPECT_EQ(arith(ArithOp::Div, Value::integer(1), Value::integer(0), 2, out), NumFault::ZeroDivide);
  EXPECT_EQ(arith(ArithOp::Mul, Value::integer(1e308), Value::integer(10), 2, out), NumFault::Overflow);
  EXPECT_EQ(arith(ArithOp::Pow, Value::integer(-1), Value::number(0.5, 12, 1), 2, out), NumFault::Overflow);
  ASSERT_EQ(arith(ArithOp::Mod, Value::integer(7), Value::integer(0), 2, out), NumFault::None);
  EXPECT_EQ(out.num(), 0);
}

TEST(Number, HugeValuesWidenInsteadOfShowingStars) {
  Value v = make_number(-1e20, kDefaultIntWidth, 0);
  EXPECT_EQ(display_text(v), "-100000000000000000000");
  EXPECT_EQ(display_text(make_number(9.996, 1, 2)), "10.00");  // rounding carries into a new digit
}

TEST(Number, Comparison) {
  EXPECT_EQ(compare_numbers(0.1 + 0.2, 0.3), 0);
  EXPECT_EQ(compare_numbers(1.1 * 3, 3.3), 0);
  EXPECT_EQ(compare_numbers(1.0000000000000002, 1), 0);  // agree to 15 digits
  EXPECT_EQ(compare_numbers(1234567890123.45, 1234567890123.46), -1);  // two amounts of 15 digits
  EXPECT_EQ(compare_numbers(0.999999999999999, 0.9999999999999991), 0);
  EXPECT_EQ(compare_numbers(0.999999999999999, 0.999999999999998), 1);
  EXPECT_EQ(compare_numbers(1e15, 1e15 + 1), -1);  // whole numbers exactly
  EXPECT_EQ(compare_numbers(0.001, 0.0011), -1);
  EXPECT_EQ(compare_numbers(-2, -3), 1);
  EXPECT_EQ(compare_numbers(1e-20, 0), 1);
  EXPECT_EQ(compare_numbers(4503599627370497.0, 4503599627370496.0), 1);  // past 2^52: still exact
  EXPECT_EQ(compare_numbers(-0.0, 0), 0);
  EXPECT_EQ(compare_numbers(std::nan(""), 1), 1);
}

// The wholeness test that picks exact comparison agrees with trunc at the edges of its shortcut.
TEST(Number, WholeAsTruncSays) {
  const double cases[] = {0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 30.0, 1e15 + 0.5, 4503599627370495.5,
                          4503599627370496.0, -4503599627370496.0, 9.3e18, -9.3e18, 1e300,
                          std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                          std::nan(""), std::numeric_limits<double>::denorm_min()};
  for (double x : cases) EXPECT_EQ(is_whole(x), std::trunc(x) == x) << x;
}

// Which texts keep their digits (the rule in number.h), what double they read as, and how their digits
// are written down.
TEST(Number, DigitsAreKeptWhenTheDoubleCannotGiveThemBack) {
  struct Case {
    const char* text;
    const char* digits;  // "" when the double is the value
    double value;
  } cases[] = {
      {"   12345678901234567", "12345678901234567", 12345678901234567.0},  // ogr's Integer64 in N(20,0)
      {"       3.141592653589793", "3.141592653589793", 3.141592653589793},  // a real in N(24,15)
      {"123456789012345678.90", "123456789012345678.9", 123456789012345678.9},
      {"- 0012345678901234567.5000", "-12345678901234567.5", -12345678901234567.5},
      {"1000000000000000.5", "1000000000000000.5", 1e15 + 0.5},  // seventeen digits to the half
      {"999999999999999", "", 999999999999999.0},                 // fifteen: a double holds them
      {"9007199254740992", "", 9007199254740992.0},               // a whole number up to 2^53 as well
      {"-9007199254740993", "-9007199254740993", -9007199254740992.0},
      {"10000000000000000", "10000000000000000", 1e16},
      {"0.000000000000000012345", "", 1.2345e-17},     // five significant digits
      {"1.500000000000000000", "", 1.5},               // trailing zeros are not digits to keep
      {"0.1234567890123456", "0.1234567890123456", 0.1234567890123456},
      {"  -0.00", "", 0.0},
      {"12X3", "", 12.0},  // reading stops at anything else
      {"", "", 0.0},
      {"-", "", 0.0},
  };
  for (const Case& c : cases) {
    const Decimal d = read_decimal(c.text);
    EXPECT_EQ(d.digits, c.digits) << c.text;
    EXPECT_EQ(d.value, c.value) << c.text;
    EXPECT_EQ(keeps_digits(c.text), *c.digits != '\0') << c.text;
  }
  EXPECT_FALSE(std::signbit(read_decimal("-0").value));
}

// Rounding is decimal, on the kept digits or on the double's shortest digits.
TEST(Number, RoundedDigits) {
  struct Case {
    double v;
    const char* digits;
    int dec;
    const char* out;
  } cases[] = {
      {3.141592653589793, "", 15, "3.141592653589793"},  // no binary rounding bias moves the last digit
      {3.141592653589793, "", 14, "3.14159265358979"},
      {98765432109876.42, "", 0, "98765432109876"},
      {1.005, "", 2, "1.01"},  // 1.005 is 1.00499999999999989... in binary: rounded in decimal
      {2.675, "", 2, "2.68"},
      {2.5, "", 0, "3"},
      {-2.5, "", 0, "-3"},
      {-0.004, "", 2, "0.00"},  // no "-0"
      {0.1 + 0.2, "", 1, "0.3"},
      {1.15 * 3, "", 1, "3.5"},  // 3.4499999999999997: its 17th digit is the binary error
      {0.1 + 0.2, "", 17, "0.30000000000000004"},  // nothing to round: every digit shown
      {12.5, "", 3, "12.500"},
      {1250, "", -2, "1300"},
      {9950, "", -2, "10000"},
      {49, "", -2, "0"},
      {1e23, "", 0, "99999999999999991611392"},  // past 2^53 a double shows its own digits
      {0, "12345678901234567", 0, "12345678901234567"},
      {0, "12345678901234567", 2, "12345678901234567.00"},
      {0, "-3.1415926535897932384", 15, "-3.141592653589793"},
      {0, "9999999999999999.995", 2, "10000000000000000.00"},
      {0, "-0.000000000000000000004", 2, "0.00"},
      {0, "12345678901234567.5", 0, "12345678901234568"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rounded_digits(c.v, c.digits, c.dec), c.out) << c.v << " " << c.digits << " " << c.dec;
  EXPECT_EQ(round_half_away(3.141592653589793, 14), 3.14159265358979);
  EXPECT_EQ(round_half_away(1234, -2), 1200);
}

// Numbers that keep digits compare by them, against each other and against plain doubles.
TEST(Number, KeptDigitsCompareExactly) {
  auto view = [](const char* text) {
    const Decimal d = read_decimal(text);
    return Value::number(d.value, 24, 2, d.digits);
  };
  auto plain = [](double v) { return Value::number(v, 24, 2); };
  struct Case {
    Value a, b;
    int c;
  } cases[] = {
      {view("12345678901234567"), view("12345678901234568"), -1},  // one double, two values
      {view("12345678901234567"), plain(12345678901234567.0), -1},  // the double is ...568
      {view("12345678901234568"), plain(12345678901234568.0), 0},
      {view("-12345678901234567"), view("12345678901234567"), -1},
      {view("-12345678901234567"), view("-12345678901234568"), 1},
      {view("123456789012345678.90"), view("123456789012345678.91"), -1},  // a cent apart
      {view("123456789012345678.90"), view("123456789012345678.9"), 0},
      {view("3.141592653589793"), plain(3.141592653589793), 0},
      {view("9007199254740993"), plain(9007199254740992.0), 1},
      {view("9007199254740993"), plain(9007199254740994.0), -1},
      {view("9007199254740993"), plain(0), 1},
      {plain(-1), view("9007199254740993"), -1},
      {view("3.1415926535897932"), plain(3.1415926535897936), -1},  // apart, though they agree to 15 digits
      {view("0.1234567890123456"), view("0.12345678901234561"), -1},  // a prefix is the smaller
  };
  for (const Case& c : cases) {
    const ValueView a = ValueView::of(c.a), b = ValueView::of(c.b);
    EXPECT_EQ(compare_numbers(a, b), c.c) << a.str << " / " << b.str << " " << a.num << " " << b.num;
    EXPECT_EQ(compare_numbers(b, a), -c.c) << b.str << " / " << a.str;
  }
  // The bytes of a field view the same way as the canonical digits.
  const Value big = view("-12345678901234567");
  ValueView field = ValueView::of(big);
  field.str = "  -0012345678901234567.000";
  EXPECT_EQ(compare_numbers(field, ValueView::of(big)), 0);
  // Not finite: as doubles.
  const Value infinite = plain(std::numeric_limits<double>::infinity());
  EXPECT_EQ(compare_numbers(ValueView::of(big), ValueView::of(infinite)), -1);
}

// A number read with digits keeps them through the width rules and negation; arithmetic gives a double.
TEST(Number, WidthsAndNegationOfKeptDigits) {
  const Value big = make_number(read_decimal("99999999999999999"), kDefaultIntWidth, 0);
  EXPECT_EQ(big.digits(), "99999999999999999");
  EXPECT_EQ(display_text(big), "99999999999999999");  // its own 17 positions, though the double is 1e17
  const Value neg = negate(big);
  EXPECT_EQ(neg.digits(), "-99999999999999999");
  EXPECT_EQ(display_text(neg), "-99999999999999999");
  EXPECT_EQ(negate(neg).digits(), "99999999999999999");
  EXPECT_EQ(display_text(make_number(read_decimal("1.2345678901234567"), 3, 2)), "  1.23");
  Value sum;
  ASSERT_EQ(arith(ArithOp::Add, big, Value::integer(0), 2, sum), NumFault::None);
  EXPECT_TRUE(sum.digits().empty());
  EXPECT_EQ(display_text(negate(Value::number(2.5, 4, 1))), "-2.5");
  EXPECT_EQ(display_text(make_number(-0.004, 1, 2)), "0.00");
  EXPECT_EQ(display_text(make_number(-0.005, 1, 2)), "-0.01");
  EXPECT_EQ(display_text(make_number(99.96, 1, 1)), "100.0");
}

}  // namespace
}  // namespace qz
