// The run-time error report: what it shows, and what Q, A and I do.
#include <gtest/gtest.h>

#include "support/shell_harness.h"

namespace qz {
namespace {

using test::ShellHarness;

TEST(ErrorReport, ShowsProcedureStepAndKindThenTheQuestion) {
  ShellHarness h;
  h.line("HELLO").line("? NOSUCHVAR");
  h.run();  // the input ends while the report waits: that counts as Q
  const std::string row0 = h.term().shown().row_text(0);
  EXPECT_EQ(row0.substr(0, 37), "SHOW step 2: unknown name \"NOSUCHVAR\"");
  EXPECT_EQ(row0.substr(60, 14), "QUIT? (Q/A/I) ");
  EXPECT_EQ(h.term().shown().cursor_col(), 74);
}

TEST(ErrorReport, OtherKeysAreIgnoredAndAReturnsToThePrompt) {
  ShellHarness h;
  h.line("? NOSUCHVAR").answer('x').key('\r').key('a').line("HELLO");
  h.run();
  EXPECT_EQ(h.model_row(0), "");  // the report is gone
  EXPECT_EQ(h.model_row(24), " Unidentified Command ............... Please Reenter");
  EXPECT_EQ(h.term().keys_left(), 0u);
}

TEST(ErrorReport, IgnoreGoesOnWithTheNeutralResult) {
  ShellHarness h;
  h.line("? NOSUCHVAR").answer('I');
  h.run();
  EXPECT_EQ(h.model_row(2), "NIL");  // ? went on and showed the unset value
}

TEST(ErrorReport, QuitEndsTheProgramAtOnce) {
  ShellHarness h;
  h.line("? NOSUCHVAR").answer('q').line("HELLO");
  h.run();
  EXPECT_EQ(h.term().keys_left(), 6u);
}

TEST(ErrorReport, RowZeroSaysWhatFailedAndWhyWithTheCulpritQuoted) {
  struct Case {
    ErrorKind kind;
    const char* detail;
    const char* row;
  } cases[] = {
      {ErrorKind::UndefinedName, "NOSUCH", "USE step 3: unknown name \"NOSUCH\""},
      {ErrorKind::FileFormat, "CUST.DBF: header cut short", "USE step 3: damaged file \"CUST.DBF\": header cut short"},
      {ErrorKind::FileOpen, "CUST.DBF is open in area 2", "USE step 3: cannot open: \"CUST.DBF\" is open in area 2"},
      {ErrorKind::NoDatabase, "no file is open in this area", "USE step 3: no file open: no file is open in this area"},
      {ErrorKind::Operation, "", "USE step 3: refused"},
      // Cut to the 59 columns before the question.
      {ErrorKind::FileIo, "A_VERY_LONG_NAME.DBF: No space left on device while writing record 123456",
       "USE step 3: read or write failed \"A_VERY_LONG_NAME.DBF\": No"},
  };
  for (const Case& c : cases) {
    const std::string row = error_report_text("USE", 3, Error{c.kind, c.detail}, 59);
    EXPECT_EQ(row, c.row);
    EXPECT_LE(row.size(), 59u);
  }
}

TEST(ErrorReport, KeysTypedBeforeItAppearedAreNotTakenAsTheAnswer) {
  ShellHarness h;
  // "QUIT" typed ahead after a bad line: its Q must not end the program, and A (pressed once the
  // report shows) abandons the line; the rest of what was typed ahead is gone with it.
  h.line("? NOSUCHVAR").line("QUIT").answer('a').line("HELLO");
  h.run();
  EXPECT_EQ(h.model_row(24), " Unidentified Command ............... Please Reenter");
  EXPECT_EQ(h.term().keys_left(), 0u);
}

// A typist who has not looked up yet goes on typing the next line: a key of the report's first half
// second answers nothing, whatever it is; the answer comes from a key pressed after it.
TEST(ErrorReport, KeysOfItsFirstMomentsAnswerNothing) {
  for (int64_t at : {0, 100, 499}) {
    SCOPED_TRACE(at);
    ShellHarness h;
    h.line("? NOSUCHVAR");
    h.term().key_at(at, 'Q');
    h.answer('a').line("HELLO");
    h.run();
    EXPECT_EQ(h.model_row(24), " Unidentified Command ............... Please Reenter");
    EXPECT_EQ(h.term().keys_left(), 0u);
  }
  ShellHarness h;  // past the guard a key answers
  h.line("? NOSUCHVAR");
  h.term().key_at(500, 'I');
  h.line("HELLO");
  h.run();
  EXPECT_EQ(h.model_row(2), "NIL");
  EXPECT_EQ(h.model_row(24), " Unidentified Command ............... Please Reenter");
}

// A cause too long for the 59 columns before the question stands whole on the bottom rows while the
// report waits; what was there comes back after it.
TEST(ErrorReport, ALongCauseIsShownWholeOnTheBottomRows) {
  ShellHarness h;
  h.rt.console().say(24, 0, "below");
  const Error error{ErrorKind::FileIo, "A_VERY_LONG_NAME.DBF: No space left on device while writing record 123456 of 200000"};
  const std::string whole = error_report_text("QZRIX", 0, error, std::string::npos);
  ASSERT_GT(whole.size(), 80u);
  h.term().answer('A');
  EXPECT_THROW(h.rt.fail(error), AbortCommand);
  EXPECT_EQ(h.row(0).substr(0, 59), whole.substr(0, 59));
  EXPECT_EQ(h.row(23), whole.substr(0, 80));
  EXPECT_EQ(h.row(24), whole.substr(80));
  EXPECT_EQ(h.model_row(0), "");
  EXPECT_EQ(h.model_row(23), "");
  EXPECT_EQ(h.model_row(24), "below");
}

// The report puts back the screen as it is when it appears: after CLEAR nothing listed before it
// comes back.
TEST(ErrorReport, AfterClearTheOldScreenStaysGone) {
  ShellHarness h;
  h.line("? 'LISTED'").line("CLEAR").line("? NOSUCHVAR").answer('I');
  h.run();
  for (int r = 0; r < 25; ++r) EXPECT_EQ(h.model_row(r).find("LISTED"), std::string::npos) << r;
  EXPECT_EQ(h.model_row(2), "NIL");
}

}  // namespace
}  // namespace qz
