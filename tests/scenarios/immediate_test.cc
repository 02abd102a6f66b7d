// The immediate commands at the prompt: SET EXCL, DELETE, LIST, SKIP, SEEK, READ, CLEAR and CLS.
#include <gtest/gtest.h>

#include <cstdlib>

#include <vector>

#include "runtime/console/keys.h"
#include "scenarios/people_fixture.h"

namespace qz {
namespace {

using test::kUnidentified;
using test::ShellHarness;

constexpr const char* kDeleteNotDone = " Record already in use.....Delete not done";

struct Immediate : test::PeopleFixture {
  std::vector<bool> marks() {
    ShellHarness reader(dir);
    reader.rt.settings().exclusive = false;
    EXPECT_TRUE(reader.rt.db().use("PEOPLE").ok());
    std::vector<bool> out;
    for (uint32_t r = 1; r <= 3; ++r) {
      EXPECT_TRUE(reader.rt.db().current().go_to(r).ok());
      out.push_back(reader.rt.db().current().deleted());
    }
    return out;
  }
  int64_t now() { return h.term().vclock().now_ms(); }
};

TEST_F(Immediate, SetExclusiveLooksForOnInTheWholeLineFirst) {
  struct Case {
    const char* line;
    bool exclusive;
    const char* message;
  } cases[] = {
      {"SET EXCL ON", true, ""},
      {"SET EXCLUSIVE OFF", false, ""},
      {"SET EXCLUSION OFF", true, ""},  // ON inside EXCLUSION
      {"SET EXCLUSIVE", false, kUnidentified},  // neither: on down the chain to the end
      {"SET EXCL YES", false, kUnidentified},
  };
  for (const Case& c : cases) {
    ShellHarness g(dir);
    g.line(c.line).run();
    EXPECT_EQ(g.rt.settings().exclusive, c.exclusive) << c.line;
    EXPECT_EQ(g.model_row(24), c.message) << c.line;
  }
}

TEST_F(Immediate, SetExclusiveGovernsLaterOpensButReopensNothing) {
  h.line("USE PEOPLE").line("SET EXCL ON").run([&] { EXPECT_FALSE(area().exclusive()); });
  ShellHarness g(dir);
  g.line("SET EXCL ON").line("USE PEOPLE").run([&] { EXPECT_TRUE(g.rt.db().current().exclusive()); });
  EXPECT_EQ(g.text(ShellVar::Exclusive), "N");  // the USE did not ask for it
}

TEST_F(Immediate, SetExclusiveOnAfterARefusedOpenSaysSo) {
  ShellHarness other(dir);
  ASSERT_TRUE(other.rt.db().use("PEOPLE", OpenMode::Exclusive).ok());
  h.line("USE PEOPLE").line("SET EXCL ON").run();
  EXPECT_EQ(h.model_row(24), " Exclusive use of the file can not be obtained");
  EXPECT_TRUE(h.rt.settings().exclusive);  // switched on all the same
}

TEST_F(Immediate, DeleteMarksOnlyTheCurrentRecordAndKeepsItsLock) {
  h.line("USE PEOPLE").line("SKIP").line("SKIP").line("DELETE ALL").run([&] {
    EXPECT_EQ(area().recno(), 3u);
    EXPECT_EQ(area().locked_record(), 3u);
    EXPECT_EQ(marks(), (std::vector<bool>{false, true, true}));
  });
  EXPECT_EQ(h.model_row(24), "");
}

TEST_F(Immediate, DeleteWithoutACurrentRecordOrItsLock) {
  // No file, and the end of the file: said at once, without waiting, and no word of another user.
  const std::vector<std::pair<std::vector<const char*>, const char*>> no_record = {
      {{"DELETE"}, " No database is in use"},
      {{"USE PEOPLE", "SKIP", "SKIP", "SKIP", "DELETE"}, " No record at the end of the file.....Delete not done"}};
  for (const auto& [lines, said] : no_record) {
    ShellHarness g(dir);
    for (const char* l : lines) g.line(l);
    g.run();
    EXPECT_EQ(g.model_row(24), said) << lines.size();
    EXPECT_EQ(g.term().vclock().now_ms(), 0) << lines.size();
  }
  // Another user holds the record: five seconds of attempts, then the message; nothing marked.
  ShellHarness other(dir);
  ASSERT_TRUE(other.rt.db().use("PEOPLE", OpenMode::Shared).ok());
  ASSERT_TRUE(other.rt.db().current().rlock().ok());
  h.line("USE PEOPLE").line("DELETE").run();
  EXPECT_EQ(h.model_row(24), kDeleteNotDone);
  EXPECT_EQ(now(), 5000);
  int paced = 0;
  for (const auto& w : h.term().waits()) paced += w.timeout_ms == 500;
  EXPECT_EQ(paced, 10);  // eleven attempts, the first two back to back
  EXPECT_EQ(marks(), (std::vector<bool>{false, true, false}));
}

TEST_F(Immediate, DeleNeedsAllSixLetters) {
  h.line("USE PEOPLE").line("DELE").run();
  EXPECT_EQ(h.model_row(24), kUnidentified);
  EXPECT_EQ(marks(), (std::vector<bool>{false, true, false}));
}

TEST_F(Immediate, ListWritesNumberMarkAndValueFromRowTwo) {
  h.line("@ 1,0 SAY 'XYZ'").line("USE PEOPLE").line("LIST NAME + STR(AGE, 3)  ").run([&] {
    EXPECT_TRUE(area().eof());
  });
  EXPECT_EQ(h.text(ShellVar::Cmd), " NAME + STR(AGE, 3)");
  EXPECT_EQ(h.model_row(1), "X Z");  // one blank written at row 1, column 1
  EXPECT_EQ(h.model_row(2), "      1  CID        20");
  EXPECT_EQ(h.model_row(3), "      2 *ANN        21");
  EXPECT_EQ(h.model_row(4), "      3  BOB        22");
  EXPECT_EQ(h.model_row(5), "");
}

TEST_F(Immediate, ListFollowsTheIndexAndTheDeletedSetting) {
  h.line("SET DELETED ON").line("USE PEOPLE INDEX NAMES").line("LIST AGE").run();
  EXPECT_EQ(h.model_row(2), "      3   22");
  EXPECT_EQ(h.model_row(3), "      1   20");
  EXPECT_EQ(h.model_row(4), "");
}

TEST_F(Immediate, ListOfManyRecordsScrollsWithoutPause) {
  std::vector<std::string> names;
  for (int i = 1; i <= 30; ++i) names.push_back("P" + std::to_string(i));
  h.make_people(names, "MANY");
  h.line("USE MANY").line("LIST NAME").run();
  // The last line listed stands above the prompt when it comes back; nothing is covered.
  EXPECT_EQ(h.model_row(22), "     30  P30");
  EXPECT_EQ(h.model_row(21), "     29  P29");
  EXPECT_EQ(h.model_row(23), " .");
  EXPECT_EQ(h.model_row(24), "");
  EXPECT_EQ(h.model_row(0), "      8  P8");  // 30 lines below the command line: eight scrolled off the top
  EXPECT_EQ(h.term().keys_left(), 0u);    // no key was asked for
}

// Esc typed while LIST runs stops it between two records: the lines listed so far stay, the pointer
// stands on the first record not listed, and the keys typed around the Esc are worked through after.
TEST_F(Immediate, EscTypedDuringListStopsItBetweenTwoRecords) {
  std::vector<std::string> names;
  for (int i = 1; i <= 30; ++i) names.push_back("P" + std::to_string(i));
  h.make_people(names, "MANY");
  h.line("USE MANY");
  h.term().paste("LIST NAME\rA = 1\r");
  h.term().paste_key(key::kEsc);
  h.term().paste("B = RECNO()\r");
  h.run([&] { EXPECT_FALSE(area().eof()); });
  EXPECT_EQ(h.model_row(2), "      1  P1");
  EXPECT_EQ(h.model_row(3), "");
  EXPECT_EQ(h.var("A")->num(), 1);
  EXPECT_EQ(h.var("B")->num(), 2);
  EXPECT_EQ(h.model_row(24), "");
}

TEST_F(Immediate, ListEdgeForms) {
  h.make_table("EMPTY", {{"NAME", 'C', 10, 0}}, {});
  const std::string spool = dir + "/PRN.TXT";
  struct Case {
    const char* use;
    const char* list;
    std::vector<std::string> rows;  // rows 2, 3, 4
    std::string message;
  } cases[] = {
      {"USE EMPTY", "LIST NAME", {"", "", ""}, ""},
      {"USE PEOPLE", "LIST", {"      1", "      2 *", "      3"}, ""},        // no expression: the numbers
      {"USE PEOPLE", "LIST STRU", {"      1  S", "      2 *S", "      3  S"}, ""},  // the expression STRU
      // The structure tool prints, and says where (as much of the path as row 24 holds).
      {"USE PEOPLE", "LIST STRU TO PRIN", {"", "", ""}, (" Printed to " + spool).substr(0, 80)},
  };
  ::setenv("QZRIX_PRINTER", spool.c_str(), 1);
  for (const Case& c : cases) {
    ShellHarness g(dir);
    g.line("STRU = 'S'").line(c.use).line(c.list).run();
    for (int r = 0; r < 3; ++r) EXPECT_EQ(g.model_row(2 + r), c.rows[static_cast<std::size_t>(r)]) << c.list;
    EXPECT_EQ(g.model_row(24), c.message.substr(0, 80)) << c.list;  // as much as the row holds
  }
  ::unsetenv("QZRIX_PRINTER");
  EXPECT_NE(testing_db::read_file(spool).find("Total length"), std::string::npos);
}

TEST_F(Immediate, ListReportsABadExpressionOnceAndIgnoreListsWithoutIt) {
  h.line("USE PEOPLE").line("LIST 1 +").answer('I').line("HELLO").run();
  EXPECT_EQ(h.model_row(2), "      1");
  EXPECT_EQ(h.model_row(4), "      3");
  EXPECT_EQ(h.model_row(24), kUnidentified);  // one I was enough: the next line ran
}

// SKIP n moves n records (a REPLACE typed next must change the record the user counted to); plain
// SKIP moves one.
TEST_F(Immediate, SkipMovesTheRecordsAsked) {
  struct Case {
    std::vector<const char*> lines;
    uint32_t recno;
    bool eof;
    bool bof = false;
  } cases[] = {
      {{"USE PEOPLE", "SKIP 2"}, 3, false},
      {{"USE PEOPLE", "GO 1", "SKIP 2", "SKIP -1"}, 2, false},
      {{"USE PEOPLE", "N = 1", "SKIP N + 1"}, 3, false},
      {{"USE PEOPLE", "SKIP 2.9"}, 3, false},  // truncated
      {{"USE PEOPLE", "SKIP 10"}, 4, true},    // past the last: end of file
      {{"USE PEOPLE", "GO 2", "SKIP -10"}, 1, false, true},  // before the first: BOF on record 1
      {{"USE PEOPLE INDEX NAMES", "SKIP 2"}, 1, false},     // ANN, BOB, then CID in name order
      {{"USE PEOPLE", "SKIPPY"}, 2, false},                // letters glued on: one record
      {{"USE PEOPLE", "SKIP 0"}, 1, false},
      {{"USE PEOPLE INDEX NAMES", "SKIP"}, 3, false},  // ANN, then BOB
      {{"USE PEOPLE", "SKIP", "SKIP", "SKIP", "SKIP"}, 4, true},  // stays at the end
      {{"SKIP"}, 0, true, true},                                  // no file: nothing happens
  };
  for (const Case& c : cases) {
    ShellHarness g(dir);
    for (const char* l : c.lines) g.line(l);
    g.run([&] {
      EXPECT_EQ(g.rt.db().current().recno(), c.recno) << c.lines.back();
      EXPECT_EQ(g.rt.db().current().eof(), c.eof) << c.lines.back();
      EXPECT_EQ(g.rt.db().current().bof(), c.bof) << c.lines.back();
    });
    EXPECT_EQ(g.model_row(24), "");
  }
}

TEST_F(Immediate, SeekLooksTheValueUpAndWritesNothing) {
  struct Case {
    const char* line;
    uint32_t recno;
    bool found;
  } cases[] = {
      {"SEEK 'BOB'", 3, true},
      {"SEEK 'B'", 3, true},  // a shorter text finds the first key beginning with it
      {"SEEK 'ZED'", 4, false},
      {"SEEK 'an'", 2, true},  // upper-cased with the line
  };
  for (const Case& c : cases) {
    ShellHarness g(dir);
    g.line("USE PEOPLE INDEX NAMES").line(c.line).run([&] {
      EXPECT_EQ(g.rt.db().current().recno(), c.recno) << c.line;
      EXPECT_EQ(g.rt.db().current().found(), c.found) << c.line;
    });
    EXPECT_EQ(g.model_row(24), "") << c.line;
    EXPECT_EQ(g.model_row(2), "") << c.line;
  }
  // Without an index the engine refuses, through the error report.
  h.line("USE PEOPLE").line("SEEK 'BOB'").run();
  EXPECT_NE(h.term().shown().row_text(0).find("SEEK"), std::string::npos);
}

TEST_F(Immediate, ClearFormsClearTheScreenAndKeepFilesAndVariables) {
  for (const char* line : {"CLEAR", "CLS", "CLEAR ALL", "CLEAR MEMO"}) {
    ShellHarness g(dir);
    g.line("X = 1").line("USE PEOPLE").line("@ 5,10 SAY 'HELLO'").line(line).run([&] {
      EXPECT_TRUE(g.rt.db().current().used()) << line;
    });
    EXPECT_EQ(g.model_row(5), "") << line;
    EXPECT_NE(g.var("X"), nullptr) << line;
  }
}

TEST_F(Immediate, ReadWithNothingPendingReturnsAtOnce) {
  h.line("READ").line("HELLO").run();
  EXPECT_EQ(h.model_row(24), kUnidentified);  // no key went to a read
}

}  // namespace
}  // namespace qz
