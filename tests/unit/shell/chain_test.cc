#include "shell/chain.h"
#include "shell/columns.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "runtime/value/text.h"
#include "shell/handlers.h"
#include "support/shell_harness.h"

namespace qz {
namespace {

constexpr const char* kUnidentified = " Unidentified Command ............... Please Reenter";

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
    if (row.number == kAddedRow) continue;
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
  for (const char* line : {"SET EXCL", "@ 5,10 CLEAR", "COPY TO X STRU", "CLOSE ALL", "APPE",
                           "SET DELETED TRUE", "SET SOMETHING"}) {
    test::ShellHarness h;
    h.line(line).run();
    EXPECT_EQ(h.model_row(24), kUnidentified) << line;
  }
}

// SET CENTURY and SET EPOCH stand after SET's own row: the lines every earlier row takes, whatever
// date words they hold, are still theirs (SET's forms, the assignment), and the added rows take only
// their exact forms; anything else ends in the unidentified answer as before.
TEST(Chain, DateStyleRowsTakeOnlyLinesTheEarlierRowsLetGo) {
  struct Case {
    const char* line;
    bool century;
    int epoch;
    const char* row24;
    const char* default_dir = "";
  } cases[] = {
      {"SET CENTURY ON", true, 1950, ""},
      {"SET CENT ON", true, 1950, ""},
      {"SET CENTU   ON", true, 1950, ""},  // words, however many blanks part them
      {"SET CENTURY OFF", false, 1950, ""},
      {"SET EPOCH TO 1900", false, 1900, ""},
      {"SET EPOC TO 2000", false, 2000, ""},
      {"SET EPOCH TO 9900", false, 9900, ""},
      {"SET EPOCH TO 1", false, 1, ""},
      // SET's own forms come first.
      {"SET EPOCH TO DEFAULT", false, 1950, "", "DEFAULT"},
      {"SET CENTURY ON DEFA TO OLD", false, 1950, "", "OLD"},
      {"SET DEFAULT TO CENTURY", false, 1950, "", "CENTURY"},
      // Not the exact forms: the walk goes on to the end.
      {"SET CENTURY", false, 1950, kUnidentified},
      {"SET CENTURY YES", false, 1950, kUnidentified},
      {"SET CENTS ON", false, 1950, kUnidentified},
      {"SET CENTURY ON OFF", false, 1950, kUnidentified},
      {"SET EPOCH 1900", false, 1950, kUnidentified},
      {"SET EPOCH TO", false, 1950, kUnidentified},
      {"SET EPOCH TO 0", false, 1950, kUnidentified},
      {"SET EPOCH TO 9901", false, 1950, kUnidentified},
      {"SET EPOCH TO 19X0", false, 1950, kUnidentified},
      {"SET EPOCH TO 01900", false, 1950, kUnidentified},
      {"SET EPOCHS TO 1900", false, 1950, kUnidentified},
  };
  for (const Case& c : cases) {
    test::ShellHarness h;
    h.line(c.line).run();
    EXPECT_EQ(h.rt.settings().dates.century, c.century) << c.line;
    EXPECT_EQ(h.rt.settings().dates.epoch, c.epoch) << c.line;
    EXPECT_EQ(h.model_row(24), c.row24) << c.line;
    EXPECT_EQ(h.rt.settings().default_dir, c.default_dir) << c.line;
  }
  // A line holding "=" is still the assignment's, not a date form.
  test::ShellHarness h;
  h.line("SET CENTURY ON = 1").answer('I').run();
  EXPECT_FALSE(h.rt.settings().dates.century);
  EXPECT_EQ(h.text(ShellVar::Row), "SET CENTURY ON ");
}

// SET KEEPCASE stands after the date rows, taking only its exact form; with it on, text in quotes
// keeps its case and the rest of the line is upper-cased as before.
TEST(Chain, KeepCaseRowTakesOnlyItsFormAndQuotedTextKeepsItsCase) {
  struct Case {
    const char* line;
    bool on;
    const char* row24;
  } cases[] = {
      {"SET KEEPCASE ON", true, ""},
      {"set keep on", true, ""},
      {"SET KEEPCASE OFF", false, ""},
      {"SET KEEPCASE", false, kUnidentified},
      {"SET KEEPCASES ON", false, kUnidentified},
      {"SET KEEPCASE ON OFF", false, kUnidentified},
  };
  for (const Case& c : cases) {
    test::ShellHarness h;
    h.line(c.line).run();
    EXPECT_EQ(h.rt.settings().keep_case, c.on) << c.line;
    EXPECT_EQ(h.model_row(24), c.row24) << c.line;
  }
  struct Line {
    const char* typed;
    bool keep;
    const char* read;
  } lines[] = {
      {"seek 'Wake'", false, "SEEK 'WAKE'"},
      {"seek 'Wake'", true, "SEEK 'Wake'"},
      {"x = \"it's\" + 'Ann's", true, "X = \"it's\" + 'Ann'S"},  // a quote closes only its own kind
      {"? 'open", true, "? 'open"},                                 // unclosed: to the end of the line
      {"replace name with 'S\xF8ren'", true, "REPLACE NAME WITH 'S\xF8ren'"},
  };
  for (const Line& l : lines) EXPECT_EQ(columns::command_case(l.typed, l.keep), l.read) << l.typed;
}

// DISPLAY, COUNT and SUM stand after CONTINUE's row and SET FILTER after SET's: every line an earlier
// row takes (COPY TO or CREATE ... FROM anywhere, SET's forms) is still taken there, and a line that
// is not exactly their form (a word running on, a value that is no expression) goes on to the
// assignment or the unidentified answer as before.
TEST(Chain, QueryRowsTakeOnlyLinesTheEarlierRowsLetGo) {
  struct Taken {
    const char* line;
    int row;
  } taken[] = {
      {"DISPLAY NAME", kAddedRow},
      {"COUNT FOR AGE > 1", kAddedRow},
      {"SUM AGE", kAddedRow},
      {"SET FILTER TO AGE > 1", 40},  // SET's row first, which lets it go
      {"COUNT FOR NAME = 'COPY TO X SDF'", 20},
      {"SUM AGE FOR NAME = 'CREATE' .OR. NAME = 'FROM'", 21},
      {"DISPLAY 'COPY TO X STRU EXTE'", 20},
      {"CONTINUE", 35},
      {"CONTENT = 1", 35},
  };
  for (const Taken& t : taken) EXPECT_EQ(first_row(pad(t.line)), t.row) << t.line;

  struct Case {
    const char* line;
    const char* variable;  // what the assignment stored, "" for none
    const char* row24;
    const char* default_dir = "";
  } cases[] = {
      {"COUNTER = 5", "COUNTER", ""},
      {"COUNT = 5", "COUNT", ""},
      {"SUM = 5", "SUM", ""},
      {"SUMS = 5", "SUMS", ""},
      {"DISPLAY = 5", "DISPLAY", ""},
      {"DISPLAYED = 5", "DISPLAYED", ""},
      {"COUNT X = 5", "COUNT", ""},  // COUNT takes no values
      {"SET FILTER = 5", "SET", ""},
      {"SET FILTER TO CITY = 'DEFAULT'", "", "", "CITY = 'DEFAULT'"},  // SET DEFAULT's, as before
      {"DISPLAYX", "", kUnidentified},
      {"SUMMARY", "", kUnidentified},
      {"SET FILTER", "", kUnidentified},
      {"SET FILTERS TO X", "", kUnidentified},
      {"SET FIL TO X", "", kUnidentified},
      {"COUNT ALL ALL", "", kUnidentified},
      {"COUNT TO", "", kUnidentified},
  };
  for (const Case& c : cases) {
    test::ShellHarness h;
    h.line(c.line).run();
    EXPECT_EQ(h.model_row(24), c.row24) << c.line;
    if (*c.variable) EXPECT_NE(h.var(c.variable), nullptr) << c.line;
    EXPECT_EQ(h.rt.settings().default_dir, c.default_dir) << c.line;
  }
}

// The added forms of COPY TO (after row 20) and APPEND FROM (before row 33): every line an earlier
// row takes is still its own (row 20's STRU with EXTE and SDF, wherever they stand; row 21's CREATE
// with FROM), any line not exactly an added form goes on as before (to the end, or to row 33), and
// the added rows take their forms, a condition's "=" included (the assignment's lines before).
TEST(Chain, CopyAndAppendFormsTakeOnlyLinesTheEarlierRowsLetGo) {
  enum Went { kWentOn, kCopied, kAppended, kCreateFrom, kErrorReport };
  struct Case {
    const char* line;
    Went went;
    const char* made = "";  // the file the line made
  } cases[] = {
      // Row 20's own, whatever else the line holds.
      {"COPY TO X SDF", kCopied, "X.TXT"},
      {"COPY TO X CSV FOR NAME = 'SDF'", kCopied, "X.TXT"},
      {"COPY TO X STRU EXTE", kCopied, "X.DBF"},
      // Row 21's: CREATE and FROM anywhere.
      {"COPY TO X FROM CREATE", kCreateFrom},
      {"APPEND FROM CREATED CSV", kCreateFrom},
      // Not exactly an added form: on as before.
      {"COPY TO X STRU", kWentOn},
      {"COPY TO X CSV DELIMITED", kWentOn},
      {"COPY TO X FIELDS", kWentOn},
      {"COPY TO X FOR", kWentOn},
      {"COPY TO X DELIMITED WITH", kWentOn},
      {"COPY TO  X", kWentOn},  // no name at column 9
      {"APPEND FROM IN.CSV SDF", kAppended},  // row 33's SDF: IN.CSV read as SDF text
      {"APPEND FROM IN CSV EXTRA", kErrorReport},  // row 33: a data file "IN CSV EXTRA"
      {"APPEND FROM INSDF CSV", kAppended},        // row 33: SDF text from IN.TXT
      {"APPEND BLANK", kAppended},
      // The added forms.
      {"COPY TO X", kCopied, "X.DBF"},
      {"COPY TO X FOR AGE = 21", kCopied, "X.DBF"},
      {"COPY TO X FIELDS NAME FOR AGE > 20 CSV", kCopied, "X.CSV"},
      {"COPY TO X DELIMITED WITH |", kCopied, "X.TXT"},
      {"APPEND FROM IN CSV", kAppended},
      {"APPEND  FROM  IN  DELIMITED", kAppended},
      {"APPE FROM IN.CSV DELI WITH '", kAppended},
  };
  for (const Case& c : cases) {
    test::ShellHarness h(testing_db::scratch_dir());
    const std::string dir = h.rt.settings().default_dir;
    h.make_people({"ANN", "BOB"});
    testing_db::write_file(dir + "/IN.CSV", "NAME,AGE\r\nCY,30\r\n");
    testing_db::write_file(dir + "/IN.TXT", "\"DI\",40\r\n");
    // What the screen and the files show when the shell first waits: at the prompt, or at the error
    // report's question.
    std::optional<Went> went;
    h.line("USE PEOPLE").line(c.line).run([&] {
      if (went) return;
      WorkArea& a = h.rt.db().current();
      went = !a.used()                                                       ? kCreateFrom  // it closes first
             : h.term().shown().row_text(0).find("QUIT?") != std::string::npos ? kErrorReport
             : a.lastrec() > 2                                               ? kAppended
             : h.model_row(24) == kUnidentified                              ? kWentOn
                                                                             : kCopied;
    });
    EXPECT_EQ(went, c.went) << c.line << ": " << h.model_row(24);
    if (*c.made) EXPECT_TRUE(std::filesystem::exists(dir + "/" + c.made)) << c.line;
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
