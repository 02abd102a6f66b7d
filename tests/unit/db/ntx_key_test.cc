// Index keys from values: the byte forms an NTX file holds, their order, and the way back.
#include <random>

#include <gtest/gtest.h>

#include "runtime/db/index_key.h"
#include "runtime/value/date.h"

namespace qz {
namespace {

// Checks that the key bytes made from numbers, text and dates sort as the values do, and that
// numbers and dates can be read back. A table pins exact number forms, random pairs compare
// numeric order with byte order, and the last test goes from a value to its shape and on to a
// stored key or a seek key. In a negative number each byte c becomes 92 - c, so '8' (56) is '$'
// (36) and '.' (46) stays itself; a larger magnitude therefore gives smaller bytes.
TEST(NtxKey, NumberForms) {
  struct Case {
    double v;
    int size, dec;
    const char* key;
  } cases[] = {
      {-84.9, 6, 1, ",,$(.#"},      // the documented example
      {84.9, 6, 1, "0084.9"},       // leading blanks become '0'
      {0, 5, 0, "00000"},
      {-0.0, 5, 0, "00000"},        // -0 is 0
      {-0.04, 6, 1, "0000.0"},      // rounds to -0: written as 0
      {12.5, 8, 2, "00012.50"},
      {-1, 3, 0, ",,+"},
      {0.5, 3, 2, ".50"},           // no room for the leading zero
      {-0.5, 4, 2, ",.',"},         // "-.50"
      {123456, 4, 0, "9999"},       // too wide: clamped, not asterisks
      {-123456, 4, 0, ",###"},      // "-999"
      {1e300 * 1e300, 5, 1, "999.9"},
  };
  for (const Case& c : cases) {
    std::string k = number_key(c.v, c.size, c.dec);
    SCOPED_TRACE(std::to_string(c.v) + " in N(" + std::to_string(c.size) + "," +
                 std::to_string(c.dec) + ")");
    EXPECT_EQ(k, c.key);
  }
}

TEST(NtxKey, NumberBytesSortInNumericOrderAndReadBack) {
  std::mt19937 rng(7);
  // The widest value, -99999.99, takes 9 of the 10 places, so no pair is clamped to one shared
  // key.
  std::uniform_real_distribution<double> d(-99999.99, 99999.99);
  for (int i = 0; i < 2000; ++i) {
    // The key keeps two decimals; unrounded values could differ and still share a key.
    double a = std::round(d(rng) * 100) / 100, b = std::round(d(rng) * 100) / 100;
    if (i % 10 == 0) b = -a;
    std::string ka = number_key(a, 10, 2), kb = number_key(b, 10, 2);
    ASSERT_EQ(a < b, ka < kb) << a << " " << b;
    ASSERT_EQ(a == b, ka == kb) << a << " " << b;
    ASSERT_DOUBLE_EQ(number_from_key(ka), a) << ka;
  }
}

TEST(NtxKey, CharactersAndDates) {
  EXPECT_EQ(char_key("SMITH", 8), "SMITH   ");
  EXPECT_EQ(char_key("SMITHSONIAN", 8), "SMITHSON");
  EXPECT_EQ(date_key(day_number(1987, 3, 5)), "19870305");
  EXPECT_EQ(date_key(kBlankDate), "        ");
  EXPECT_LT(date_key(kBlankDate), date_key(day_number(1, 1, 1)));  // blank sorts first
  EXPECT_EQ(date_from_key("19870305"), day_number(1987, 3, 5));
  EXPECT_EQ(date_from_key("        "), kBlankDate);
}

TEST(NtxKey, ShapesAndValueKinds) {
  std::string why;
  auto c = key_shape(Value::text("JONES     "), &why);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->kind, KeyKind::C);
  EXPECT_EQ(c->size, 10);
  auto n = key_shape(Value::number(3.5, 8, 2), &why);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->kind, KeyKind::N);
  EXPECT_EQ(n->size, 8);
  EXPECT_EQ(n->decimals, 2);
  auto d = key_shape(Value::date(day_number(2001, 2, 3)), &why);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->size, 8);
  for (const Value& bad : {Value::logical(true), Value(), Value::text(""),
                           Value::text(std::string(251, 'x'))}) {
    // Cleared for each value, so a message left by the one before cannot pass the second check.
    why.clear();
    EXPECT_FALSE(key_shape(bad, &why));
    EXPECT_FALSE(why.empty());
  }

  std::string k;
  EXPECT_TRUE(make_key(Value::text("AB"), *c, &k));
  EXPECT_EQ(k, "AB        ");
  EXPECT_TRUE(seek_key(Value::text("AB"), *c, &k));
  EXPECT_EQ(k, "AB");  // a prefix finds the first key that begins with it
  // A value of another kind than the shape is refused, not converted.
  EXPECT_FALSE(make_key(Value::integer(1), *c, &k));
  EXPECT_FALSE(make_key(Value::text("1"), *n, &k));
  EXPECT_TRUE(seek_key(Value::number(-84.9, 6, 1), KeyShape{KeyKind::N, 6, 1}, &k));
  EXPECT_EQ(k, ",,$(.#");
}

}  // namespace
}  // namespace qz
