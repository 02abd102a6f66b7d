// TRANSFORM's pictures.
#include "runtime/value/picture.h"

#include <gtest/gtest.h>

#include "runtime/value/date.h"

namespace qz {
namespace {

// The value's type decides how a picture is read: "999-9999" spreads the characters of a text over
// its slots, while "999" sets a number's width. In "!!-XX" the a and b are raised, the hyphen
// takes no character, c and d follow, and e and f are dropped.
TEST(Picture, Table) {
  // Seven columns with one decimal: 1234.5 fills six, hence the leading blank under the empty
  // picture.
  const Value n = Value::number(1234.5, 7, 1);
  struct Case {
    Value v;
    const char* picture;
    const char* out;
  } cases[] = {
      {Value::text("abc"), "", "abc"},
      {Value::text("abc"), "@!", "ABC"},
      {Value::text("abcdef"), "!!-XX", "AB-cd"},     // literals inserted, the value cut to the slots
      {Value::text("ab"), "XXXX", "ab  "},
      {Value::text("5551234"), "999-9999", "555-1234"},
      {Value::text("abc"), "@! XX", "AB"},
      {n, "", " 1234.5"},                             // its own width
      {n, "9999.99", "1234.50"},
      {n, "9,999.99", "1,234.50"},
      {Value::integer(5), "9,999", "    5"},          // no separator before the first digit
      {Value::integer(-5), "9999", "  -5"},
      {Value::integer(12345), "999", "***"},          // does not fit
      {Value::number(0.5, 4, 2), "9.99", "0.50"},
      {Value::integer(42), "***9", "**42"},
      {Value::integer(42), "$$$9", "$$42"},
      {Value::integer(0), "@Z 999", "   "},
      {Value::integer(42), "@B", "42        "},
      {Value::integer(-42), "@( 9999", " (42)"},  // still right-aligned, one column more
      {Value::integer(42), "@C 999", " 42 CR"},
      {Value::integer(-42), "@X 999", "-42 DB"},
      {Value::date(day_number(2024, 3, 5)), "", "03/05/24"},
      {Value::logical(true), "", "T"},
      {Value::logical(false), "Y", "N"},
      {Value(), "999", ""},
  };
  for (const Case& c : cases) {
    auto out = transform(c.v, c.picture);
    // Stops the test here, since the next line dereferences the optional. An empty Value passes,
    // giving empty text.
    ASSERT_TRUE(out.has_value()) << c.picture;
    EXPECT_EQ(*out, c.out) << "picture \"" << c.picture << "\"";
  }
  // An array is refused even with an empty picture.
  EXPECT_FALSE(transform(Value::array(1), "").has_value());
}

}  // namespace
}  // namespace qz
