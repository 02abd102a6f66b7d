// The shell run from a script: every line as typed at the prompt, what it shows as lines on the
// output, row 24's messages on the error stream, and the exit status: 0 when every command went
// through, 1 when one said it failed, 2 when the error report ended the run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/script_harness.h"
#include "support/shell_harness.h"

namespace qz {
namespace {

using test::run_script;
using test::ScriptRun;
using test::ShellHarness;

struct Script : ::testing::Test {
  std::string dir = testing_db::scratch_dir();
  ShellHarness h{dir};
  void SetUp() override { h.make_people({"ANN", "BOB", "CY"}); }
  ScriptRun run(const std::vector<std::string>& lines) { return run_script(dir, lines); }
};

TEST_F(Script, EachLineRunsAsTypedAtThePrompt) {
  const std::string x72(72, 'x');
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::string out;
    std::string err;
    int status;
  } cases[] = {
      {"output as lines, upper-cased as at the prompt",
       {"USE PEOPLE", "? RECCOUNT()", "? 'abc'", "?", "list name"},
       "         3\nABC\n\n      1  ANN       \n      2  BOB       \n      3  CY        \n", "", 0},
      {"the structure listing as lines, without its pauses",
       {"USE PEOPLE", "DISP STRU"},
       " FIELDNAME      TYPE     LENGTH     DEC\n\n NAME             C         10       0\n"
       " AGE              N          3       0\n\n Total length -             13\n",
       "", 0},
      {"a failure is said and the next line runs",
       {"USE NOSUCH", "? 1"}, "         1\n", "File NOSUCH.DBF not found\n", 1},
      {"a line nothing recognises is a failure",
       {"HELLO"}, "", "Unidentified Command ............... Please Reenter\n", 1},
      {"a full-screen tool needs a terminal", {"USE PEOPLE", "BROW", "? 2"}, "         2\n",
       "BROW needs a terminal...Not done\n", 1},
      {"so does anything that waits for a key", {"? INKEY(0)", "USE PEOPLE", "@ 5,5 GET NAME", "? 3"},
       "         3\n", "? needs a terminal...Not done\n@ needs a terminal...Not done\n", 1},
      {"a wait with a time-out passes", {"? INKEY(2)"}, "         0\n", "", 0},
      {"the error report says its text and ends the run", {"? 1", "? NOSUCHVAR", "? 2"}, "         1\n",
       "SHOW step 2: unknown name \"NOSUCHVAR\"\n", 2},
      {"QUIT ends the run", {"? 1", "QUIT", "? 2"}, "         1\n", "", 0},
      {"blank lines run nothing", {"", "   ", "? 1"}, "         1\n", "", 0},
      {"a line of the prompt's 76 columns runs", {"? '" + x72 + "'   "}, std::string(72, 'X') + "\n", "", 0},
      {"a longer one is not run", {"? '" + x72 + "x'", "? 1"}, "         1\n",
       "Line longer than 76 columns...Not done\n", 1},
      {"a character the prompt does not take is not run", {"?\t1", "? 2"}, "         2\n",
       "Not typed: code page 437 cannot hold that character...Not done\n", 1},
      {"a program run by RUN writes between the lines around it",
       {"? 'A'", "RUN echo b; echo e >&2", "? 'C'"}, "A\nb\nC\n", "e\n", 0},
  };
  for (const Case& c : cases) {
    const ScriptRun r = run(c.lines);
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
  }
}

// Notes (where a print-out went) are said and count for nothing.
TEST_F(Script, NotesAreSaidButAreNoFailure) {
  const std::string spool = dir + "/PRN.TXT";
  const char* old = std::getenv("QZRIX_PRINTER");
  const std::string saved = old ? old : "";
  ::setenv("QZRIX_PRINTER", spool.c_str(), 1);
  const ScriptRun r = run({"USE PEOPLE", "LIST STRU TO PRINT", "EJECT"});
  if (old) ::setenv("QZRIX_PRINTER", saved.c_str(), 1);
  else ::unsetenv("QZRIX_PRINTER");
  EXPECT_EQ(r.err, "Printed to " + spool + "\nPrinted to " + spool + "\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
}

// The line is taken in the current file's code page, as the prompt takes it: a character the file
// holds is stored as its byte and shown back as it was written; one it cannot hold stops the line.
TEST_F(Script, TextInTheFilesCodePage) {
  h.make_table("NORD", {{"CITY", 'C', 12, 0}}, {{Value::text(of_utf8(CodePage::k850, "Århus"))}});
  std::string bytes = testing_db::read_file(dir + "/NORD.DBF");
  bytes[29] = '\x02';  // code page 850 by the language-driver byte
  testing_db::write_file(dir + "/NORD.DBF", bytes);
  const ScriptRun r = run({"USE NORD", "? CITY", "REPLACE CITY WITH 'ØSTERBRO'", "REPLACE CITY WITH '5 €'", "? CITY"});
  EXPECT_EQ(r.out, "Århus       \nØSTERBRO    \n");
  EXPECT_EQ(r.err, "Not typed: code page 850 cannot hold that character...Not done\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace qz
