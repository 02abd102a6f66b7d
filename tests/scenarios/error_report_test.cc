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
  EXPECT_EQ(row0.substr(0, 18), "Proc SHOW step 2: ");
  EXPECT_EQ(row0.substr(60, 14), "QUIT? (Q/A/I) ");
  EXPECT_EQ(h.term().shown().cursor_col(), 74);
}

TEST(ErrorReport, OtherKeysAreIgnoredAndAReturnsToThePrompt) {
  ShellHarness h;
  h.line("? NOSUCHVAR").key('x').key('\r').key('a').line("HELLO");
  h.run();
  EXPECT_EQ(h.model_row(0), "");  // the report is gone
  EXPECT_EQ(h.model_row(24), " Unidentified Command ............... Please Reenter");
  EXPECT_EQ(h.term().keys_left(), 0u);
}

TEST(ErrorReport, IgnoreGoesOnWithTheNeutralResult) {
  ShellHarness h;
  h.line("? NOSUCHVAR").key('I');
  h.run();
  EXPECT_EQ(h.model_row(2), "NIL");  // ? went on and showed the unset value
}

TEST(ErrorReport, QuitEndsTheProgramAtOnce) {
  ShellHarness h;
  h.line("? NOSUCHVAR").key('q').line("HELLO");
  h.run();
  EXPECT_EQ(h.term().keys_left(), 6u);
}

}  // namespace
}  // namespace qz
