// Widths and decimals of arithmetic results, and numeric comparison.
#include "runtime/value/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

}  // namespace
}  // namespace qz
