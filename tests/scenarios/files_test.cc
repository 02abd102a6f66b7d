// SELECT and USE at the prompt, and the GET form of @ (which needs the record lock).
#include <gtest/gtest.h>

#include "runtime/value/text.h"
#include "support/shell_harness.h"

namespace qz {
namespace {

using test::ShellHarness;

// PEOPLE is stored as CID, ANN, BOB, so NAMES walks it as records 2, 3, 1. Because the two orders
// differ, a record number alone tells a test which order was in force.
struct Files : ::testing::Test {
  // Must stay declared before h, which is constructed from it; members are initialised in
  // declaration order.
  std::string dir = testing_db::scratch_dir();
  ShellHarness h{dir};
  void SetUp() override {
    h.make_people({"CID", "ANN", "BOB"});
    h.rt.db().select(ShellHarness::kScratchArea);
    ASSERT_TRUE(h.rt.db().use("PEOPLE", OpenMode::Exclusive).ok());
    ASSERT_TRUE(h.rt.db().current().create_index("NAMES", "NAME").ok());
    // The setup opened PEOPLE exclusively. Left open, it would make the other shells that the
    // tests start on the same directory be refused.
    h.rt.db().close_all();
  }
  WorkArea& area() { return h.rt.db().current(); }
  std::string msg() { return h.model_row(24); }
};

TEST_F(Files, UseOpensSharedAndRecordsTheFile) {
  h.line("use people").run([&] {
    EXPECT_TRUE(area().used());
    EXPECT_FALSE(area().exclusive());
    EXPECT_EQ(area().recno(), 1u);
  });
  EXPECT_EQ(h.text(ShellVar::Dbf), "PEOPLE");
  // Without an INDEX clause the variable holds eight blanks, not an empty string.
  EXPECT_EQ(h.text(ShellVar::Ntx), "        ");
  EXPECT_EQ(h.text(ShellVar::Exclusive), "N");
  EXPECT_EQ(h.text(ShellVar::CheckDbf), "PEOPLE.DBF");
}

TEST_F(Files, UseWithIndexStandsOnTheFirstRecordInIndexOrder) {
  h.line("USE PEOPLE INDEX NAMES EXCL").run([&] {
    EXPECT_TRUE(area().exclusive());
    EXPECT_EQ(area().recno(), 2u);  // ANN
  });
  EXPECT_EQ(h.text(ShellVar::Ntx), "NAMES");
  EXPECT_EQ(h.text(ShellVar::Exclusive), "Y");
  EXPECT_EQ(h.text(ShellVar::CheckNtx), "NAMES.NTX");
}

TEST_F(Files, NamesThatDoNotExist) {
  struct Case {
    const char* line;
    const char* message;
  } cases[] = {
      {"USE NOSUCH", " File NOSUCH.DBF not found"},
      {"USE  PEOPLE", " File .DBF not found"},  // two blanks: an empty file word
      {"USE PEOPLE INDEX NOSUCH", " File NOSUCH.NTX not found"},
      {"USE PEOPLE INDEX NAMES.NTX", " File NAMES.NTX.NTX not found"},  // tested as typed plus .NTX
      {"USE PEOPLE.DAT", " File PEOPLE.DAT not found"},                  // a period: tested as typed
  };
  for (const Case& c : cases) {
    // A fresh shell for each case, with PEOPLE opened first, so that there is an earlier file for
    // the failing USE to leave alone. A missing file is noticed before the area is touched, unlike
    // a file that exists but is held elsewhere.
    ShellHarness g(dir);
    g.line("USE PEOPLE").line(c.line).run(
        [&] { EXPECT_TRUE(g.rt.db().current().used()) << c.line << ": the area keeps its file"; });
    EXPECT_EQ(g.model_row(24), c.message) << c.line;
    EXPECT_EQ(g.text(ShellVar::Dbf), "PEOPLE");
  }
}

TEST_F(Files, UseAloneClosesAndTheShellStillNamesTheFile) {
  h.line("USE PEOPLE").line("USE").run([&] { EXPECT_FALSE(area().used()); });
  EXPECT_EQ(h.text(ShellVar::Dbf), "PEOPLE");
}

TEST_F(Files, AFileHeldByAnotherUser) {
  ShellHarness other(dir);
  // This shell must live until h has run, as it is what keeps PEOPLE from being opened.
  ASSERT_TRUE(other.rt.db().use("PEOPLE", OpenMode::Exclusive).ok());
  h.make_people({"DAN"}, "OTHERS");
  h.line("USE OTHERS").line("USE PEOPLE EXCL").run([&] {
    EXPECT_FALSE(area().used());  // the earlier file was closed by the attempt
  });
  EXPECT_EQ(msg(), " File is already in use");
  EXPECT_EQ(h.text(ShellVar::Dbf), "OTHERS");     // the shell's record is unchanged ...
  EXPECT_EQ(h.text(ShellVar::Exclusive), "Y");    // ... but the mode was noted at the attempt
}

TEST_F(Files, SelectByNumberAliasAndZero) {
  h.line("USE PEOPLE").line("SELECT 3").run([&] { EXPECT_EQ(h.rt.db().current_number(), 3); });
  EXPECT_EQ(h.number(ShellVar::Select), 3);

  ShellHarness g(dir);
  // PEOPLE was opened in area 1, so its alias leads back there from area 2.
  g.line("USE PEOPLE").line("SELECT 2").line("SELECT PEOPLE").run([&] { EXPECT_EQ(g.rt.db().current_number(), 1); });
  EXPECT_EQ(g.number(ShellVar::Select), 0);  // an alias leaves the number 0

  ShellHarness z(dir);
  z.line("USE PEOPLE").line("SELECT 0").run([&] { EXPECT_EQ(z.rt.db().current_number(), 2); });  // the lowest free

  ShellHarness six(dir);
  six.line("SELECT 2").line("SELECT 6").run([&] { EXPECT_EQ(six.rt.db().current_number(), 2); });
  EXPECT_EQ(six.model_row(24), " Only 5 areas may be selected");
  EXPECT_EQ(six.number(ShellVar::Select), 2);
}

TEST_F(Files, TheShellRemembersTheLastFileWhateverTheArea) {
  h.make_people({"DAN"}, "OTHERS");
  // Going back to area 1 makes PEOPLE current again, but only a USE renews the name the shell
  // keeps, so OTHERS stays.
  h.line("USE PEOPLE").line("SELECT 2").line("USE OTHERS").line("SELECT 1").run([&] {
    EXPECT_EQ(h.rt.db().current().alias(), "PEOPLE");
  });
  EXPECT_EQ(h.text(ShellVar::Dbf), "OTHERS");
}

TEST_F(Files, GetEditsAVariableUnderTheRecordLock) {
  // The line is upper-cased before it runs, literals included, so X starts as ABC. The typed Z
  // replaces the A and Return ends the read, which gives ZBC.
  h.line("X = 'abc'").line("USE PEOPLE").line("@ 5,10 GET X");
  h.term().type("Z");
  h.key('\r');
  // X is a variable, yet the GET still locks the current record, here record 1.
  h.run([&] { EXPECT_EQ(area().locked_record(), 1u); });  // the lock stays in force
  EXPECT_EQ(h.var("X")->str(), "ZBC");
}

TEST_F(Files, GetEditsAFieldAndUsesTheEditingColours) {
  h.line("USE PEOPLE").line("@ 5,10 GET NAME");
  h.term().type("DORA");
  h.run();  // the input ends inside the read: look at the field as it was shown
  EXPECT_EQ(h.term().shown().row_text(5).substr(10, 10), "DORA      ");
  EXPECT_EQ(h.term().shown().at(5, 10).attr, 0x47);  // white on red while editing

  ShellHarness g(dir);
  g.line("USE PEOPLE").line("@ 5,10 GET NAME");
  g.term().type("DORA\r");
  g.run([&] { EXPECT_EQ(rtrim(g.rt.db().current().value(0).str()), "DORA"); });
  EXPECT_EQ(g.rt.console().colours().standard, 0x17);  // the shell's colours again
}

TEST_F(Files, GetWithoutACurrentRecordIsRefused) {
  h.line("X = 1").line("@ 5,10 GET X").run();
  EXPECT_EQ(msg(), " No database is in use");
  ShellHarness other(dir);
  ASSERT_TRUE(other.rt.db().use("PEOPLE", OpenMode::Shared).ok());
  ASSERT_TRUE(other.rt.db().current().rlock().ok());
  ShellHarness g(dir);
  g.line("X = 1").line("USE PEOPLE").line("@ 5,10 GET X").run();
  EXPECT_EQ(g.model_row(24), " Record is already in use");
  EXPECT_EQ(g.term().vclock().now_ms(), 5000);  // after five seconds of attempts
}

}  // namespace
}  // namespace qz
