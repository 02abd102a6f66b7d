/*
 * Checks dates held as day numbers against calendar parts and two text forms, one month first with
 * separators, one of eight digits year first. Most expected values are built with day_number, so
 * the other tests lean on its own. An impossible date is an empty optional from parse_mdy but
 * kBlankDate from parse_dtos.
 */
#include "runtime/value/date.h"

#include <gtest/gtest.h>

namespace qz {
namespace {

TEST(Date, DayNumbersRoundTripAndKnownPoints) {
  // This fixes where the count starts; the differences and round trips below would hold even if
  // every number were shifted.
  EXPECT_EQ(day_number(1970, 1, 1), 2440588);
  EXPECT_EQ(day_number(2000, 3, 1) - day_number(2000, 2, 28), 2);  // 2000 is a leap year
  EXPECT_EQ(day_number(1900, 3, 1) - day_number(1900, 2, 28), 1);  // 1900 is not
  for (int32_t d : {day_number(1, 1, 1), day_number(1987, 3, 5), day_number(9999, 12, 31)}) {
    Ymd v = ymd(d);
    EXPECT_EQ(day_number(v.year, v.month, v.day), d);
  }
  EXPECT_EQ(weekday(day_number(2026, 12, 22)), 2);  // a Tuesday
}

TEST(Date, ParseMdyTable) {
  struct Case {
    const char* text;
    int y, m, d;  // y == 0: blank; y < 0: refused
  } cases[] = {
      {"03/05/87", 1987, 3, 5},  {"12-22-26", 2026, 12, 22}, {"1.2.49", 2049, 1, 2},
      {"01/02/50", 1950, 1, 2},  {"02/29/2024", 2024, 2, 29}, {"  /  /  ", 0, 0, 0},
      {"", 0, 0, 0},             {"02/30/24", -1, 0, 0},      {"13/01/24", -1, 0, 0},
      {"02/29/23", -1, 0, 0},    {"1/2", -1, 0, 0},
  };
  for (const Case& c : cases) {
    // No style is passed, so the default epoch decides: 49 becomes 2049 and 50 becomes 1950.
    auto got = parse_mdy(c.text);
    if (c.y < 0) {
      EXPECT_FALSE(got.has_value()) << c.text;
    } else if (c.y == 0) {
      // An empty optional never equals a plain value, so a blank text has to parse, not be
      // refused.
      EXPECT_EQ(got, kBlankDate) << c.text;
    } else {
      EXPECT_EQ(got, day_number(c.y, c.m, c.d)) << c.text;
    }
  }
}

// The epoch is the first year of the hundred two-digit years read in; more digits are the year.
TEST(Date, TwoDigitYearsFallInTheEpochsHundred) {
  // With epoch 1950, 49 would fall before it and moves to 2049, while 50 stays 1950; with epoch 1,
  // 00 becomes 100. The count of digits decides, not the value: 045 is year 45.
  struct Case {
    int epoch;
    const char* text;
    int year;
  } cases[] = {
      {1950, "01/01/49", 2049}, {1950, "01/01/50", 1950}, {1900, "01/01/00", 1900},  {1900, "01/01/99", 1999},
      {1920, "01/01/19", 2019}, {1920, "01/01/20", 1920}, {2000, "01/01/99", 2099},  {1, "01/01/00", 100},
      {9900, "1/1/99", 9999},   {1, "1/1/01", 1},         {1900, "01/01/2049", 2049}, {2000, "01/01/1945", 1945},
      {1950, "01/01/045", 45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " from " + std::to_string(c.epoch));
    const auto day = parse_mdy(c.text, DateStyle{.epoch = c.epoch});
    ASSERT_TRUE(day.has_value());
    EXPECT_EQ(ymd(*day).year, c.year);
  }
}

TEST(Date, TextForms) {
  const DateStyle century{.century = true};
  EXPECT_EQ(format_mdy(day_number(2003, 7, 9), century), "07/09/2003");
  EXPECT_EQ(format_mdy(day_number(45, 1, 2), century), "01/02/0045");
  // A blank date keeps the width of a written one, ten columns with the century and eight without.
  EXPECT_EQ(format_mdy(kBlankDate, century), "  /  /    ");
  EXPECT_EQ(date_width(century), 10);
  EXPECT_EQ(date_width({}), 8);
  EXPECT_EQ(format_mdy(day_number(2003, 7, 9)), "07/09/03");
  EXPECT_EQ(format_mdy(kBlankDate), "  /  /  ");
  EXPECT_EQ(format_dtos(day_number(1987, 3, 5)), "19870305");
  EXPECT_EQ(format_dtos(kBlankDate), "        ");
  EXPECT_EQ(parse_dtos("19870305"), day_number(1987, 3, 5));
  EXPECT_EQ(parse_dtos("00000000"), kBlankDate);
  EXPECT_EQ(parse_dtos("2024 2 3"), kBlankDate);
  EXPECT_EQ(parse_dtos("20230229"), kBlankDate);
}

}  // namespace
}  // namespace qz
