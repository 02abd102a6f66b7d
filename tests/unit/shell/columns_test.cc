#include "shell/columns.h"

#include <gtest/gtest.h>

namespace qz::columns {
namespace {

TEST(Columns, PrefixAndContainment) {
  EXPECT_TRUE(prefix("QUIT NOW", "QUIT"));
  EXPECT_FALSE(prefix(" QUIT", "QUIT"));  // the line is never shifted
  EXPECT_FALSE(prefix("QUI", "QUIT"));
  EXPECT_TRUE(contains("SET EXCLUSION OFF", "ON"));
  EXPECT_FALSE(contains("ANYTHING", ""));  // an empty text is never contained
}

TEST(Columns, WordsAndRests) {
  const std::string line = "USE CUST INDEX NAMES EXCL    ";
  EXPECT_EQ(word_at(line, 5), "CUST");
  EXPECT_EQ(word_at(line, 4), "");    // column 4 is blank
  EXPECT_EQ(word_at(line, 100), "");  // past the end
  EXPECT_EQ(word_at("USE LAST", 5), "LAST");  // a word running to the end of the line
  EXPECT_EQ(blank_from(line, 5), 9);
  EXPECT_EQ(blank_from("ABC", 1), 4);  // none: one past the end
  EXPECT_EQ(rest_from(line, 22), "EXCL    ");
  EXPECT_EQ(rest_from(line, 200), "");
  EXPECT_EQ(span(line, 10, 14), "INDEX");
  EXPECT_EQ(span(line, 10, 9), "");
  EXPECT_EQ(find_from("INDEX ON TO X TO Y", " TO ", 10), 14);
  EXPECT_EQ(find_from("INDEX ON TO X", " TO ", 10), 0);
}

TEST(Columns, NumbersAsValReadsThem) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {{" 12", 12}, {"-3.5X", -3.5}, {"ALIAS", 0}, {"", 0}, {"2.5.1", 2.5}, {"+7", 7}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(number_of(c.text), c.value) << c.text;
  EXPECT_EQ(to_int(1e300), std::numeric_limits<int>::max());
  EXPECT_EQ(to_int(-2.7), -2);
}

}  // namespace
}  // namespace qz::columns
