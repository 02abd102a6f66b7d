// The housekeeping commands at the prompt: EJECT, CLOSE DATA / INDE, SET DEFA / DELE / INDE / PATH.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "runtime/console/keys.h"
#include "runtime/value/date.h"
#include "runtime/value/text.h"
#include "scenarios/people_fixture.h"
#include "shell/columns.h"

namespace qz {
namespace {

using test::kUnidentified;
using test::ShellHarness;
namespace fs = std::filesystem;

// PEOPLE in the scratch directory, which is also the current directory while a test runs (relative
// directory settings are relative to it), and ITEMS in SUB/.
struct SettingsCommands : test::PeopleFixture {
  fs::path was = fs::current_path();
  void SetUp() override {
    fs::current_path(dir);
    PeopleFixture::SetUp();
    fs::create_directory(fs::path(dir) / "sub");
    ShellHarness sub(dir + "/sub");
    sub.make_people({"HAMMER"}, "ITEMS");
  }
  void TearDown() override { fs::current_path(was); }
  // A shell whose default directory is the current one, as a user starts it.
  ShellHarness fresh() { return ShellHarness(std::string()); }
};

TEST_F(SettingsCommands, EjectWritesAFormFeedToThePrinter) {
  const std::string spool = dir + "/PRINTER.TXT";
  ::setenv("QZRIX_PRINTER", spool.c_str(), 1);
  {
    ShellHarness g(dir);
    g.line("EJECT").line("EJEC").run();
    EXPECT_EQ(g.model_row(24), (" Printed to " + spool).substr(0, 80));  // as much as row 24 holds
  }
  EXPECT_EQ(testing_db::read_file(spool), "\f\f");
  // A printer that cannot be written to is reported, not passed over.
  ::setenv("QZRIX_PRINTER", (dir + "/nosuchdir/PRN.TXT").c_str(), 1);
  h.line("EJECT").run();
  ::unsetenv("QZRIX_PRINTER");
  EXPECT_EQ(h.term().shown().row_text(0).substr(0, 34), "EJECT step 0: read or write failed");
}

TEST_F(SettingsCommands, CloseDatabasesClosesEveryAreaAndKeepsTheShellsRecord) {
  h.make_people({"DAN"}, "OTHERS");
  h.line("USE PEOPLE INDEX NAMES").line("SELECT 2").line("USE OTHERS").line("CLOSE DATABASES").run([&] {
    EXPECT_EQ(h.rt.db().current_number(), 1);
    EXPECT_FALSE(h.rt.db().area(1).used());
    EXPECT_FALSE(h.rt.db().area(2).used());
  });
  EXPECT_EQ(h.number(ShellVar::Select), 2);
  EXPECT_EQ(h.text(ShellVar::Dbf), "OTHERS");
  EXPECT_EQ(h.text(ShellVar::Ntx), "        ");
}

TEST_F(SettingsCommands, CloseIndexClosesOnlyTheCurrentAreasIndexes) {
  h.line("USE PEOPLE INDEX NAMES").line("CLOSE INDEX").run([&] {
    EXPECT_TRUE(area().used());
    EXPECT_EQ(area().index_count(), 0);
  });
  EXPECT_EQ(h.text(ShellVar::Ntx), "NAMES");
}

TEST_F(SettingsCommands, CloseWithoutDataOrIndeGoesOn) {
  for (const char* line : {"CLOSE ALL", "CLOSE"}) {
    ShellHarness g(dir);
    g.line("USE PEOPLE").line(line).run([&] { EXPECT_TRUE(g.rt.db().current().used()) << line; });
    EXPECT_EQ(g.model_row(24), kUnidentified) << line;
  }
}

TEST_F(SettingsCommands, SetDefaultTakesTheTextThreeColumnsAfterTo) {
  struct Case {
    std::string line;
    std::string dir;
  } cases[] = {
      {"SET DEFAULT TO SUB", "SUB"},
      {"SET DEFA TO TOOLS", "TOOLS"},          // the first TO from column 9 is the one at column 10
      {"SET DEFAULT TO  \\DATA\\OLD", "\\DATA\\OLD"},  // blanks around it dropped
      {"SET DEFAULT TO C", "C:"},               // a drive letter gets its colon
      {"SET DEFAULT TO C:", "C:"},
      {"SET DEFAULT", ""},  // no TO: the scan ends at the end of the line; the current directory
      {"SET DEFAULT TO", ""},
  };
  for (const Case& c : cases) {
    ShellHarness g(dir);
    g.line("SET DEFAULT TO ELSEWHERE").line(c.line).run();
    EXPECT_EQ(g.rt.settings().default_dir, c.dir) << c.line;
  }
}

TEST_F(SettingsCommands, TheDefaultDirectoryIsWhereFilesAreSoughtAndADriveIsADirectoryOfThatName) {
  ShellHarness g = fresh();
  g.line("SET DEFAULT TO SUB").line("USE ITEMS").run([&] { EXPECT_TRUE(g.rt.db().current().used()); });
  ShellHarness c = fresh();
  c.line("SET DEFAULT TO C").line("USE ITEMS").run();
  EXPECT_EQ(c.model_row(24), " File ITEMS.DBF not found");
  fs::create_directory_symlink("sub", fs::path(dir) / "C:");
  ShellHarness linked = fresh();
  linked.line("SET DEFAULT TO C").line("USE ITEMS").run([&] { EXPECT_TRUE(linked.rt.db().current().used()); });
}

TEST_F(SettingsCommands, SetDeletedTakesOnOrOffAfterTheFirstBlankFromColumnNine) {
  struct Case {
    const char* line;
    bool deleted;
    const char* message;
  } cases[] = {
      {"SET DELETED ON", true, ""},
      {"SET DELE ON", true, ""},
      {"SET DELETED OFF", false, ""},
      {"SET DELETED TRUE", true, kUnidentified},  // neither: the later forms, then the end of the chain
      {"SET DELE", true, kUnidentified},
  };
  for (const Case& c : cases) {
    ShellHarness g(dir);
    g.line("SET DELETED ON").line(c.line).run();
    EXPECT_EQ(g.rt.settings().deleted, c.deleted) << c.line;
    EXPECT_EQ(g.model_row(24), c.message) << c.line;
  }
}

TEST_F(SettingsCommands, SetIndexOpensOneIndexAndGoesToTheTop) {
  h.line("USE PEOPLE").line("SKIP").line("SKIP").line("SET INDEX TO NAMES").run([&] {
    EXPECT_EQ(area().index_count(), 1);
    EXPECT_EQ(area().recno(), 2u);  // ANN, first in the index
  });
  EXPECT_EQ(h.text(ShellVar::Ntx), "NAMES" + std::string(58, ' '));  // the text to the end of the line
  EXPECT_EQ(h.text(ShellVar::Cmd), h.text(ShellVar::Ntx));
}

TEST_F(SettingsCommands, SetIndexToNothingClosesTheIndexesAndLeavesOnlyBlanks) {
  h.line("USE PEOPLE INDEX NAMES").line("SKIP").line("SET INDEX TO").run([&] {
    EXPECT_EQ(area().index_count(), 0);
    EXPECT_EQ(area().recno(), 1u);
  });
  const std::string ntx = h.text(ShellVar::Ntx);
  EXPECT_EQ(ntx, std::string(ntx.size(), ' '));
  EXPECT_GE(ntx.size(), 8u);  // what the shell reads as "not indexed"
}

TEST_F(SettingsCommands, SetIndexToTwoNamesIsOneMissingFile) {
  h.line("USE PEOPLE").line("SET INDEX TO NAMES,NAMES").answer('I').run([&] {
    EXPECT_EQ(area().index_count(), 0);
    EXPECT_TRUE(area().used());
  });
  EXPECT_EQ(rtrim(h.text(ShellVar::Ntx)), "NAMES,NAMES");
  ShellHarness g(dir);
  g.line("USE PEOPLE").line("SET INDEX TO NAMES,NAMES").run();
  const std::string report = g.term().shown().row_text(0);
  EXPECT_EQ(report.substr(0, 14), "SETINDEX step ");
  EXPECT_NE(report.find("NAMES,NAMES"), std::string::npos);
}

TEST_F(SettingsCommands, SetPathTakesColumnThirteenOn) {
  struct Case {
    std::string line;
    std::string path;
  } cases[] = {
      {"SET PATH TO SUB;OTHER", "SUB;OTHER"},
      {"SET PATH TO\\DATA", "DATA"},  // no blank after TO: the backslash is lost
      {"SET PATH TO", ""},
  };
  for (const Case& c : cases) {
    ShellHarness g(dir);
    g.line(c.line).run();
    EXPECT_EQ(g.rt.settings().path, c.path) << c.line;
    std::string line = c.line;
    line.resize(ShellState::kLineWidth, ' ');
    EXPECT_EQ(g.text(ShellVar::Cmd), columns::rest_from(line, 13)) << c.line;
  }
  ShellHarness g = fresh();
  g.line("SET PATH TO NOWHERE,SUB").line("USE ITEMS").run([&] { EXPECT_TRUE(g.rt.db().current().used()); });
}

// BIRTHS: NAME C10, BORN D; OLD born 5 March 1925 and NEW born 31 December 2049.
struct DateStyleCommands : ::testing::Test {
  std::string dir = testing_db::scratch_dir();
  void SetUp() override {
    ShellHarness h(dir);
    h.make_table("BIRTHS", {{"NAME", 'C', 10, 0}, {"BORN", 'D', 8, 0}},
                 {{Value::text("OLD"), Value::date(day_number(1925, 3, 5))},
                  {Value::text("NEW"), Value::date(day_number(2049, 12, 31))}});
  }
};

// Every way the prompt shows a date, in either setting, and CTOD's years: two digits in the epoch's
// hundred, four as they are whatever the setting.
TEST_F(DateStyleCommands, ThePromptShowsAndReadsDatesInTheStyle) {
  struct Case {
    const char* set;
    const char* line;
    int row;
    const char* shown;
  } cases[] = {
      {"SET CENTURY ON", "? BORN", 2, "03/05/1925"},
      {"SET CENTURY ON", "? DTOC(BORN)", 2, "03/05/1925"},
      {"SET CENTURY ON", "? TRANSFORM(BORN, '')", 2, "03/05/1925"},
      {"SET CENTURY ON", "? CTOD('')", 2, "  /  /"},
      {"SET CENTURY ON", "? CTOD('12/31/45')", 2, "12/31/2045"},
      {"SET CENTURY ON", "@ 10,5 SAY BORN", 10, "     03/05/1925"},
      {"SET CENTURY ON", "LIST BORN", 3, "      2  12/31/2049"},
      {"SET CENTURY ON", "LIST NAME + ' ' + DTOC(BORN)", 2, "      1  OLD        03/05/1925"},
      {"SET CENTURY OFF", "? BORN", 2, "03/05/25"},
      {"SET CENTURY OFF", "? CTOD('01/01/1900') < CTOD('01/01/00')", 2, ".T."},
      {"SET CENTURY OFF", "? DTOS(CTOD('12/31/1945'))", 2, "19451231"},
      {"SET EPOCH TO 1900", "? DTOS(CTOD('12/31/45'))", 2, "19451231"},
      {"SET EPOCH TO 1900", "? DTOS(CTOD('12/31/2045'))", 2, "20451231"},
      {"SET EPOCH TO 2000", "? YEAR(CTOD('1/1/99'))", 2, " 2099"},
  };
  for (const Case& c : cases) {
    ShellHarness g(dir);
    g.line("SET CENTURY ON").line(c.set).line("USE BIRTHS").line(c.line).run();
    EXPECT_EQ(g.model_row(c.row), c.shown) << c.set << "; " << c.line;
    EXPECT_EQ(g.model_row(24), "") << c.set << "; " << c.line;
  }
}

// A GET of a date at the prompt is ten wide with the century and takes the four digits typed, into a
// variable or the record's field.
TEST_F(DateStyleCommands, AGetAtThePromptTakesFourDigitYears) {
  ShellHarness g(dir);
  g.line("SET CENTURY ON").line("USE BIRTHS").line("D = CTOD('')").line("@ 5,1 GET D").line("01011900");
  g.line("@ 6,1 GET BORN").key(key::kRight).key(key::kRight).line("13");  // the day
  g.line("@ 7,1 GET BORN");
  for (int i = 0; i < 4; ++i) g.key(key::kRight);  // the year
  g.line("1945");
  g.line("? DTOS(D)").run([&] { EXPECT_EQ(g.rt.db().current().value(1).day(), day_number(1945, 3, 13)); });
  EXPECT_EQ(g.model_row(2), "19000101");
  EXPECT_EQ(g.model_row(6), " 03/13/1925");
  EXPECT_EQ(g.model_row(7), " 03/13/1945");
}

TEST_F(SettingsCommands, SetLinesNoFormTakesGoOnDownTheChain) {
  for (const char* line : {"SET COLOR TO W", "SET INDEX", "SET PATH"}) {
    ShellHarness g(dir);
    g.line(line).run();
    EXPECT_EQ(g.model_row(24), kUnidentified) << line;
  }
}

}  // namespace
}  // namespace qz
