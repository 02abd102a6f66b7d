// ?, @ ... SAY and assignment at the prompt.
#include <gtest/gtest.h>

#include "runtime/console/keys.h"
#include "runtime/value/format.h"
#include "runtime/value/number.h"
#include "support/shell_harness.h"

namespace qz {
namespace {

using test::ShellHarness;

TEST(Show, OneBlankAtRowOneThenTheValueAtTheLeftEdgeOfRowTwo) {
  struct Case {
    const char* line;
    const char* row2;
  } cases[] = {
      {"? 'abc'", "ABC"},  // the whole line was upper-cased
      {"? 1+2", "         3"},
      {"? .T.", ".T."},
      {"? CTOD('03/05/87')", "03/05/87"},
      {"? STRZERO(12)", "0000000012"},
      {"?'x'+\"y\"", "XY"},
  };
  for (const Case& c : cases) {
    ShellHarness h;
    h.line(c.line).run();
    EXPECT_EQ(h.rt.console().screen().row_text(1), std::string(80, ' ')) << c.line;
    EXPECT_EQ(h.model_row(2), c.row2) << c.line;
  }
}

TEST(Show, ALongerEarlierValueDoesNotStandBehindAShorterOne) {
  ShellHarness h;
  h.line("? 'abcdefgh'").line("? 'xy'").run();
  EXPECT_EQ(h.model_row(2), "XY");
}

TEST(Show, TheArgumentIsTheRestOfTheUpperCasedLine) {
  ShellHarness h;
  h.line("? 'abc'  ").run();
  EXPECT_EQ(h.text(ShellVar::Cmd), " 'ABC'");
}

TEST(Show, AloneItWritesAnEmptyLine) {
  ShellHarness h;
  h.line("?").line("HELLO").run();
  EXPECT_EQ(h.model_row(2), "");
  // No error report stood in the way: the next line reached the chain.
  EXPECT_EQ(h.model_row(24), " Unidentified Command ............... Please Reenter");
}

// A memo of a megabyte without line breaks shows in full, its end on the last rows; Esc typed while a
// long memo is shown stops it at the start of a line.
TEST(Show, ALongMemoShowsWholeAndEscStopsIt) {
  const std::string dir = testing_db::scratch_dir();
  std::string big(1 << 20, 'M');
  big.back() = 'E';
  std::string lines;
  for (int i = 1; i <= 100; ++i) lines += "LINE " + std::to_string(i) + "\r\n";
  ShellHarness h(dir);
  h.make_table("NOTES", {{"TEXT", 'M', 10, 0}}, {{Value::memo(big)}, {Value::memo(lines)}});
  h.line("USE NOTES").line("? TEXT").run();
  EXPECT_EQ(h.model_row(21), std::string(80, 'M'));
  EXPECT_EQ(h.model_row(22), std::string(15, 'M') + "E");  // 2^20 = 13,107 * 80 + 16, above the prompt
  EXPECT_EQ(h.model_row(23), " .");
  EXPECT_EQ(h.model_row(24), "");

  ShellHarness g(dir);
  g.line("USE NOTES").line("GO 2");
  g.term().paste("? TEXT\r");
  g.term().paste_key(key::kEsc);
  g.term().paste("A = 1\r");
  g.run();
  EXPECT_EQ(g.model_row(2), "LINE 1");
  EXPECT_EQ(g.model_row(3), "");
  EXPECT_EQ(g.var("A")->num(), 1);
}

// Fields of more digits than a double holds, as other writers store them, show every digit: ?, LIST,
// SAY and a memory variable stored from the field; REPLACE with the field itself leaves its bytes.
TEST(Show, NumbersOfManyDigitsShowThemAll) {
  const std::string dir = testing_db::scratch_dir();
  ShellHarness h(dir);
  const Decimal big = read_decimal("12345678901234567"), pi = read_decimal("3.141592653589793");
  h.make_table("OGR", {{"BIG", 'N', 20, 0}, {"PI", 'N', 24, 15}},
               {{Value::number(big.value, 20, 0, big.digits), Value::number(pi.value, 24, 15, pi.digits)}});
  const std::string before = testing_db::read_file(dir + "/OGR.DBF");
  h.line("USE OGR EXCL").line("REPLACE BIG WITH BIG").line("REPLACE PI WITH PI").line("M = BIG");
  h.line("T = M = 12345678901234568").line("@ 10,0 SAY PI").line("? BIG").line("USE").run();
  EXPECT_EQ(h.model_row(2), "   12345678901234567");
  EXPECT_EQ(h.model_row(10), "       3.141592653589793");
  EXPECT_EQ(h.var("M")->digits(), "12345678901234567");
  EXPECT_FALSE(h.var("T")->log());
  EXPECT_EQ(h.model_row(24), "");
  ShellHarness g(dir);
  g.line("USE OGR").line("LIST BIG").run();
  EXPECT_EQ(g.model_row(2), "      1     12345678901234567");
  EXPECT_EQ(testing_db::read_file(dir + "/OGR.DBF").substr(4), before.substr(4));  // past the date of the change
}

TEST(Say, WritesAtRowAndColumnAndClipsOutsideTheScreen) {
  ShellHarness h;
  h.line("@ 5,10 SAY 'hi'").line("@ 6, 70 SAY 'abcdefghijklmn'").line("@ 30,100 SAY 'X'").run();
  EXPECT_EQ(h.model_row(5), std::string(10, ' ') + "HI");
  EXPECT_EQ(h.model_row(6), std::string(70, ' ') + "ABCDEFGHIJ");
  EXPECT_EQ(h.model_row(24), "");  // neither handled elsewhere nor reported
}

TEST(Say, AnAtLineWithoutSayIsNotRecognised) {
  ShellHarness h;
  h.line("@ 5,10 CLEAR").run();
  EXPECT_EQ(h.model_row(24), " Unidentified Command ............... Please Reenter");
}

TEST(Assign, StoresUnderTheNameTheLeftSideBeginsWith) {
  ShellHarness h;
  h.line("X = 'abc'").line("N = 5").line("LOCATE NAME = 'A'").line("ABCDEFGHIJKL = 1").line("XHISTQZR[10] = 'OLD'");
  h.run();
  ASSERT_NE(h.var("X"), nullptr);
  EXPECT_EQ(h.var("X")->str(), "ABC");
  ASSERT_NE(h.var("N"), nullptr);
  EXPECT_EQ(h.var("N")->type(), Type::N);
  EXPECT_EQ(display_text(*h.var("N")), "         5");
  ASSERT_NE(h.var("LOCATE"), nullptr);
  EXPECT_EQ(h.var("LOCATE")->str(), "A");
  ASSERT_NE(h.var("ABCDEFGHIJ"), nullptr);  // significant to ten characters
  EXPECT_EQ(h.state.history(10).str(), "OLD");   // an element of the history array
}

TEST(Assign, ThePromptVariableChangesThePrompt) {
  ShellHarness h;
  h.line("XPRMPTQZR = '>'").run();
  EXPECT_EQ(h.model_row(23), " >");
}

TEST(Assign, AnUnsetValueStoresNothing) {
  ShellHarness h;
  h.line("Y = XHISTQZR[9]").run();
  EXPECT_EQ(h.var("Y"), nullptr);
}

TEST(Assign, ALeftSideThatIsNoNameIsNotRecognised) {
  ShellHarness h;
  h.line("5 = 3").run();
  EXPECT_EQ(h.model_row(24), " Unidentified Command ............... Please Reenter");
}

}  // namespace
}  // namespace qz
