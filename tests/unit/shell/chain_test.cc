#include "shell/chain.h"

#include <gtest/gtest.h>

#include "shell/columns.h"
#include "shell/handlers.h"
#include "support/shell_harness.h"

namespace qz {
namespace {

std::string pad(std::string s) {
  s.resize(ShellState::kLineWidth, ' ');
  return s;
}

// The number of the first row whose test matches the line.
int first_row(const std::string& line) {
  for (const ChainRow& row : command_chain())
    if (matches(row.test, line)) return row.number;
  return 0;
}

TEST(Chain, RowsAreInLanguageOrderAndEndWithTheCatchAll) {
  int last = 0;
  for (const ChainRow& row : command_chain()) {
    EXPECT_GT(row.number, last);
    last = row.number;
  }
  EXPECT_EQ(command_chain().back().number, 42);
  EXPECT_EQ(command_chain().back().test.kind, LineTest::Always);
}

TEST(Chain, FirstMatchingRow) {
  struct Case {
    const char* line;
    int row;
  } cases[] = {
      {"QUIT", 1},         {"QUITTING", 1},     {"? 1", 12},  {"?X=1", 12},  {"@ 1,2 SAY 3", 13},
      {"X = 5", 41},       {"HELLO", 42},       {" QUIT", 41 + 1},
  };
  for (const Case& c : cases) EXPECT_EQ(first_row(pad(c.line)), c.row) << c.line;
}

struct CutFixture : ::testing::Test {
  test::ShellHarness h;
  void cut(void (*fn)(Command&), const std::string& text) {
    std::string line = pad(text);
    Command cmd{h.rt, h.state, line};
    fn(cmd);
  }
};

TEST_F(CutFixture, ShowTakesTheRestFromColumnTwoTrimmed) {
  cut(cut_show, "? 'A' + 'B'");
  EXPECT_EQ(h.text(ShellVar::Cmd), " 'A' + 'B'");
}

TEST_F(CutFixture, AtTakesRowColumnAndTheTextAfterTheKeyword) {
  struct Case {
    const char* line;
    double row, col;
    const char* rest;
  } cases[] = {
      {"@ 5,10 SAY 'HI'", 5, 10, " 'HI'"},
      {"@ 5, 10 SAY X", 5, 10, " X"},       // blanks after the comma are passed over
      {"@ 24,79 SAY 1", 24, 79, " 1"},
      {"@ 3 SAY X", 3, 0, ""},              // no comma: the scan reaches the end of the line
      {"@ 30,100 SAY 'X'", 30, 100, " 'X'"},  // handed on unchanged; the screen clips it
  };
  for (const Case& c : cases) {
    cut(cut_at, c.line);
    EXPECT_EQ(h.number(ShellVar::Row), c.row) << c.line;
    EXPECT_EQ(h.number(ShellVar::Col), c.col) << c.line;
    EXPECT_EQ(columns::trim_right(h.text(ShellVar::Cmd)), std::string(c.rest)) << c.line;
  }
}

TEST_F(CutFixture, AssignSplitsAtTheFirstEquals) {
  cut(cut_assign, "X = A = B");
  EXPECT_EQ(h.text(ShellVar::Row), "X ");
  EXPECT_EQ(h.text(ShellVar::Col), " A = B");
}

}  // namespace
}  // namespace qz
