#include "shell/chain.h"

#include <gtest/gtest.h>

#include "runtime/value/text.h"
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
      {"QUIT", 1},
      {"QUITTING", 1},
      {" QUIT", 42},  // leading blanks match no prefix
      {"SET EXCL ON", 2},
      {"SET EXCLUSION OFF", 2},
      {"DELETE ALL", 3},
      {"DELE", 42},  // needs all six letters
      {"PACK", 4},
      {"SELECT 2", 5},
      {"USE", 6},
      {"REINDEX", 7},
      {"INDEX ON NAME TO NAMES", 8},
      {"INDEX ON NAME", 42},  // no " TO "
      {"LIST STRU", 9},
      {"SKIP 5", 10},
      {"SEEK 'A'", 11},
      {"?X=1", 12},
      {"@ 1,2 SAY 3", 13},
      {"READ", 14},
      {"CLEAR ALL", 15},
      {"CLEAR MEMO", 15},
      {"CLS", 15},
      {"EDIT", 16},
      {"EDITH = 1", 16},
      {"ZAP", 18},
      {"DISP STRU", 19},
      {"MODI STRU", 19},
      {"MODI STRUCTURE", 19},
      {"DISP STR", 42},  // needs all nine characters
      {"MODIFY STRU", 42},
      {"REPLACE A WITH 'COPY TO'", 20},  // COPY TO anywhere, before REPLACE's own row
      {"APPEND FROM CREATEX", 21},       // CREATE and FROM anywhere
      {"X = 'CREATE FROM'", 21},
      {"CREATE NEW", 22},
      {"RUNS = 3", 23},
      {"REPLACE ALL A WITH 1", 24},
      {"REPLACE A WITH 1", 25},
      {"DTDIR *.DBF", 26},
      {"GOTO 5", 27},
      {"GOAL = 5", 27},
      {"FLOCK()", 28},
      {"RLOCK()", 29},
      {"UNLOCK ALL", 30},
      {"UNLOCKALL", 31},
      {"NETERR()", 32},
      {"APPEND BLANK", 33},
      {"LOCATE FOR AGE > 3", 34},
      {"CONTINUE", 35},
      {"EJECT", 36},
      {"CDATE = DATE()", 37},
      {"CLOSE DATA", 38},
      {"RECALL", 39},
      {"SET INDEX TO X", 40},
      {"X = 5", 41},
      {"LOCATE NAME = 'A'", 41},
      {"HELLO", 42},
  };
  for (const Case& c : cases) EXPECT_EQ(first_row(pad(c.line)), c.row) << c.line;
}

// Lines whose first row finds none of its forms and lets the walk go on to the end.
TEST(Chain, RowsWithoutAMatchingFormLetTheWalkGoOn) {
  for (const char* line : {"SET EXCL", "@ 5,10 CLEAR", "COPY TO X", "COPY TO X STRU", "CLOSE ALL", "APPE",
                           "SET DELETED TRUE", "SET SOMETHING"}) {
    test::ShellHarness h;
    h.line(line).run();
    EXPECT_EQ(h.model_row(24), " Unidentified Command ............... Please Reenter") << line;
  }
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
    EXPECT_EQ(rtrim(h.text(ShellVar::Cmd)), std::string(c.rest)) << c.line;
  }
}

TEST_F(CutFixture, AssignSplitsAtTheFirstEquals) {
  cut(cut_assign, "X = A = B");
  EXPECT_EQ(h.text(ShellVar::Row), "X ");
  EXPECT_EQ(h.text(ShellVar::Col), " A = B");
}

}  // namespace
}  // namespace qz
