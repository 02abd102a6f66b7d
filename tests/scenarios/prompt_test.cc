// The prompt loop: start-up, reading lines, the history walk, the message line, QUIT.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "runtime/console/cp437.h"
#include "runtime/console/keys.h"
#include "runtime/value/text.h"
#include "shell/help.h"
#include "support/shell_harness.h"

namespace qz {
namespace {

using test::ShellHarness;

constexpr const char* kUnidentified = "Unidentified Command ............... Please Reenter";

TEST(Startup, CreatesTheShellVariablesWithTheirFirstValues) {
  ShellHarness h;
  h.run();
  EXPECT_EQ(h.text(ShellVar::Colour), "Y");
  EXPECT_EQ(h.text(ShellVar::Prompt), ".");
  EXPECT_EQ(h.number(ShellVar::TotalLength), 0);
  EXPECT_EQ(h.number(ShellVar::Select), 1);
  EXPECT_EQ(h.number(ShellVar::HistoryNo), 1);
  EXPECT_EQ(h.text(ShellVar::HistoryMode), "N");
  EXPECT_EQ(h.text(ShellVar::Dbf), "*");
  for (int i = 1; i <= 10; ++i) EXPECT_TRUE(h.state.history(i).unset());
  EXPECT_TRUE(h.rt.settings().confirm);
  EXPECT_FALSE(h.rt.settings().exclusive);
  EXPECT_FALSE(h.rt.settings().insert_indicator);
  EXPECT_EQ(h.model_row(23), " .");
}

TEST(Startup, ColourAndMonochrome) {
  ShellHarness colour;
  colour.run();
  // Waiting at the prompt: the field in the shell's colours, the prompt too.
  EXPECT_EQ(colour.rt.console().screen().at(23, 1).attr, 0x17);
  EXPECT_EQ(colour.rt.console().screen().at(23, 3).attr, 0x17);

  ShellHarness mono(false);
  mono.line("HELLO").run();
  EXPECT_EQ(mono.text(ShellVar::Colour), "N");
  // The field is drawn in W/B while it is edited; the default colours are back once the input ends,
  // so the message and the next prompt are written in them.
  EXPECT_EQ(mono.rt.console().screen().at(23, 3).attr, 0x17);
  EXPECT_EQ(mono.rt.console().screen().at(24, 1).attr, 0x07);
  EXPECT_EQ(mono.rt.console().screen().at(23, 1).attr, 0x07);
}

TEST(PromptLoop, UnknownLinesGetTheMessageAndLeadingBlanksMatchNothing) {
  ShellHarness h;
  h.line(" QUIT").run();
  EXPECT_EQ(h.model_row(24), std::string(" ") + kUnidentified);
  EXPECT_EQ(rtrim(h.state.history(1).str()), " QUIT");
}

TEST(PromptLoop, BlankLinesAreNeitherRecordedNorRunButClearTheMessage) {
  ShellHarness h;
  h.line("HELLO").line("").line("    ").run();
  EXPECT_EQ(h.model_row(24), "");
  EXPECT_EQ(rtrim(h.state.history(1).str()), "HELLO");
  EXPECT_TRUE(h.state.history(2).unset());
}

TEST(PromptLoop, QuitInAnyCaseEndsAndLeavesTheRestOfTheInput) {
  ShellHarness h;
  h.line("quit now").line("HELLO").run();
  EXPECT_EQ(h.term().keys_left(), 6u);  // "HELLO\r" never read
  EXPECT_EQ(h.model_row(23), "");       // the screen was cleared
  EXPECT_EQ(rtrim(h.state.history(1).str()), "QUIT NOW");  // recorded too
}

TEST(History, ElevenLinesKeepTheLastTen) {
  ShellHarness h;
  for (int i = 1; i <= 11; ++i) h.line("L" + std::to_string(i));
  h.run();
  EXPECT_EQ(rtrim(h.state.history(1).str()), "L11");
  EXPECT_EQ(rtrim(h.state.history(10).str()), "L2");
}

TEST(History, TheSameLineTwiceFillsTwoSlots) {
  ShellHarness h;
  h.line("HELLO").line("HELLO").run();
  EXPECT_EQ(rtrim(h.state.history(2).str()), "HELLO");
}

// The walk, key by key: after lines A, B, C the state at the next prompt.
TEST(History, PgUpAndPgDnWalk) {
  const int U = key::kPgUp, D = key::kPgDn;
  struct Case {
    std::vector<int> keys;
    double pointer;
    const char* mode;
    const char* offered;  // QZEXPQZR as offered at the next prompt, trailing blanks removed
  } cases[] = {
      {{}, 1, "N", ""},
      {{U}, 2, "Y", "C"},
      {{U, U}, 3, "Y", "B"},
      {{U, U, U}, 4, "Y", "A"},
      {{U, U, U, U}, 5, "Y", "A"},  // slot 4 was never filled: the field keeps what it held
      {{U, U, U, U, U, U, U, U, U}, 10, "Y", "A"},
      {{U, U, U, U, U, U, U, U, U, U}, 10, "N", ""},  // ten presses: offered blank
      {{U, D}, 1, "Y", "C"},   // PgUp then PgDn offers the same line twice
      {{D}, 0, "Y", "C"},      // at the bottom: slot 1 ...
      {{D, D}, 1, "N", ""},    // ... then an empty line (the pointer was reset from 0) ...
      {{D, D, D}, 0, "Y", "C"},  // ... then slot 1 again
      {{D, U}, 2, "Y", "C"},   // PgDn then PgUp likewise
      {{U, U, D}, 2, "Y", "B"},  // B offered twice
  };
  for (const Case& c : cases) {
    ShellHarness h;
    h.line("A").line("B").line("C");
    for (int k : c.keys) h.key(k);
    h.run();
    std::string trace;
    for (int k : c.keys) trace += k == U ? "U" : "D";
    EXPECT_EQ(h.number(ShellVar::HistoryNo), c.pointer) << trace;
    EXPECT_EQ(h.text(ShellVar::HistoryMode), c.mode) << trace;
    EXPECT_EQ(rtrim(h.text(ShellVar::Line)), c.offered) << trace;
  }
}

TEST(History, PgUpBeforeAnyLineOffersTheFieldAsItIs) {
  ShellHarness h;
  h.key(key::kPgUp).run();
  EXPECT_EQ(h.number(ShellVar::HistoryNo), 2);
  EXPECT_EQ(h.text(ShellVar::HistoryMode), "Y");
  EXPECT_EQ(rtrim(h.text(ShellVar::Line)), "");
}

TEST(History, EscOnARecalledLineRunsItUnchanged) {
  ShellHarness h;
  h.line("HELLO").key(key::kPgUp);
  h.term().type("XY");  // edits the offered line ...
  h.key(key::kEsc);      // ... and Esc restores it before it runs
  h.run();
  EXPECT_EQ(rtrim(h.state.history(1).str()), "HELLO");
  EXPECT_EQ(rtrim(h.state.history(2).str()), "HELLO");
  EXPECT_EQ(h.text(ShellVar::HistoryMode), "N");
}

TEST(History, TheMessageStaysWhilePagingAndGoesWithTheNextLine) {
  ShellHarness h;
  h.line("HELLO").key(key::kPgUp).key(key::kPgDn);
  h.run();
  EXPECT_EQ(h.model_row(24), std::string(" ") + kUnidentified);
  ShellHarness g;
  g.line("HELLO").key(key::kPgUp).line("");
  g.run();
  // The recalled line was entered (not blank): it runs again and the message is written anew.
  EXPECT_EQ(rtrim(g.state.history(2).str()), "HELLO");
}

// Every row of the help fits the 80 columns as drawn, and each topic heads one group of rows.
TEST(Prompt, TheHelpFitsTheScreenAndNamesEachTopicOnce) {
  std::set<std::string> topics;
  for (std::string_view row : help_rows()) {
    EXPECT_LE(cp437_of_utf8(row).size(), 80u) << row;
    if (row.size() > 9 && row[0] == ' ' && row[1] != ' ' && row.substr(1, 5) != "QZRIX" && row.substr(1, 3) != "At " &&
        row.substr(1, 3) != "In ") {
      const std::string topic(row.substr(1, row.find(' ', 1) - 1));
      EXPECT_TRUE(topics.insert(topic).second) << "the heading " << topic << " twice";
    }
  }
  EXPECT_GE(topics.size(), 6u);
}

TEST(Prompt, F1ShowsTheHelpScreenAndTheLineGoesOnAsTyped) {
  ShellHarness h;
  std::string at_help_row0, at_help_row24;
  h.term().type("? 1");
  h.key(key::kF1);
  h.run([&] {
    at_help_row0 = h.row(0);
    at_help_row24 = h.row(24);
    h.term().key('x');  // any key leaves the help
    h.term().type(" + 1\r");
  });
  EXPECT_EQ(at_help_row0.substr(0, 11), " QZRIX help");
  EXPECT_EQ(at_help_row24, " Press any key to return to the prompt...");
  // The screen came back and the line was finished where it was left: ? 1 + 1.
  EXPECT_EQ(h.model_row(0), "");
  EXPECT_EQ(h.model_row(2), "         2");
  EXPECT_EQ(h.model_row(24), "");
}

}  // namespace
}  // namespace qz
