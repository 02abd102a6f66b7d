// REPLACE ALL, REPLACE, APPEND FROM and APPEND BLANK typed at the prompt: what they cut from the line,
// what they change, the lock each leaves in force and where the pointer ends; a second ShellHarness on
// the same directory is the other user.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "runtime/value/text.h"
#include "shell/handlers.h"
#include "support/shell_harness.h"
#include "support/status.h"

namespace qz {
namespace {

using test::ShellHarness;

struct Change : ::testing::Test {
  std::string dir = testing_db::scratch_dir();
  ShellHarness h{dir};
  ShellHarness other{dir};

  // PEOPLE: ANN 20, BOB 21, CID 22.
  void SetUp() override {
    other.rt.settings().exclusive = false;
    h.make_people({"ANN", "BOB", "CID"});
  }
  WorkArea& area() { return h.rt.db().current(); }
  std::string msg() { return h.model_row(24); }

  // Field i of every record in physical order, as text.
  static std::vector<std::string> column(WorkArea& a, int i) {
    std::vector<std::string> out;
    const uint32_t was = a.recno();
    for (uint32_t r = 1; r <= a.lastrec(); ++r) {
      EXPECT_OK(a.go_to(r));
      const Value v = a.value(i);
      out.push_back(v.type() == Type::N ? std::to_string(static_cast<int>(v.num())) : std::string(rtrim(v.str())));
    }
    EXPECT_OK(a.go_to(was));
    return out;
  }
  // The lengths of the timed waits (the retry intervals) and when the last one ended.
  static std::vector<int64_t> retry_waits(ShellHarness& user) {
    std::vector<int64_t> out;
    for (const auto& w : user.term().waits())
      if (w.timeout_ms >= 0) out.push_back(w.timeout_ms);
    return out;
  }
  void other_locks_record(uint32_t r) {
    ASSERT_TRUE(other.rt.db().use("PEOPLE", OpenMode::Shared).ok());
    ASSERT_TRUE(other.rt.db().current().go_to(r).ok());
    ASSERT_TRUE(other.rt.db().current().rlock().ok());
  }
};

const std::vector<int64_t> kFiveSecondsOfLockAttempts(10, 500);

TEST_F(Change, ReplaceCutsTheFieldWordAndTheExpressionAfterIt) {
  struct Case {
    void (*cut)(Command&);
    std::string line;
    std::string field;
    const char* expression;
    double scan;  // the blank that ends the field word
  } cases[] = {
      {cut_replace_all, "REPLACE ALL AGE WITH AGE+1", "AGE", " AGE+1", 16},
      {cut_replace_all, "REPLACE ALLOWANCE WITH 5", "WANCE", " 5", 18},  // ALL is taken as the keyword
      {cut_replace_all, "REPLACE ALL", "", "", 13},
      {cut_replace, "REPLACE NAME WITH 'X'  ", "NAME", " 'X'", 13},
      {cut_replace, "REPLACE NAME  WITH 'X'", "NAME", "H 'X'", 13},  // two blanks shift the cut
      {cut_replace, "REPLACE NAME WITHOUT 'X'", "NAME", "OUT 'X'", 13},  // the four letters are not checked
      {cut_replace, "REPLACE " + std::string(68, 'F'), std::string(68, 'F'), "", 77},  // to the line's end
  };
  for (const Case& c : cases) {
    std::string line = c.line;
    line.resize(ShellState::kLineWidth, ' ');
    Command cmd{h.rt, h.state, line};
    c.cut(cmd);
    EXPECT_EQ(h.text(ShellVar::Word1), c.field) << c.line;
    EXPECT_EQ(h.text(ShellVar::Word2), c.expression) << c.line;
    EXPECT_EQ(h.number(ShellVar::ScanColumn), c.scan) << c.line;
  }
}

TEST_F(Change, ReplaceAllEvaluatesOnEveryRecordKeepsTheFileLockAndGoesToTheTop) {
  h.line("USE PEOPLE").line("GO 2").line("REPLACE ALL NAME WITH 'x' + NAME").line("REPLACE ALL AGE WITH AGE + RECNO()");
  h.run([&] {
    EXPECT_EQ(column(area(), 0), (std::vector<std::string>{"XANN", "XBOB", "XCID"}));
    EXPECT_EQ(column(area(), 1), (std::vector<std::string>{"21", "23", "25"}));
    EXPECT_TRUE(area().file_locked());
    EXPECT_EQ(area().recno(), 1u);
    // What the other user sees: every change is on the file.
    ASSERT_TRUE(other.rt.db().use("PEOPLE", OpenMode::Shared).ok());
    EXPECT_EQ(column(other.rt.db().current(), 1), (std::vector<std::string>{"21", "23", "25"}));
  });
  EXPECT_EQ(msg(), "");
}

// Replacing the key of the controlling index moves records within it; each record is still changed
// exactly once, and the walk is in the index's order.
TEST_F(Change, ReplaceAllOfTheIndexKeyChangesEveryRecordOnce) {
  struct Case {
    const char* replace;
    std::vector<std::string> ages;
    uint32_t top;  // the first record in index order afterwards
  } cases[] = {
      {"REPLACE ALL AGE WITH AGE + 100", {"120", "121", "122"}, 1},  // each record jumps to the end
      {"REPLACE ALL AGE WITH 41 - AGE", {"21", "20", "19"}, 3},      // records trade places
      {"REPLACE ALL NAME WITH 'Z' + NAME", {"20", "21", "22"}, 1},   // another field: the key stays
  };
  for (const Case& c : cases) {
    SetUp();
    ShellHarness g(dir);
    g.line("USE PEOPLE EXCL").line("INDEX ON AGE TO BYAGE").line(c.replace).run([&] {
      WorkArea& a = g.rt.db().current();
      EXPECT_EQ(column(a, 1), c.ages) << c.replace;
      EXPECT_EQ(a.recno(), c.top) << c.replace;
    });
  }
}

TEST_F(Change, ReplaceAllPassesOverDeletedRecordsWhenTheSettingSaysSo) {
  h.rt.db().select(ShellHarness::kScratchArea);
  ASSERT_TRUE(h.rt.db().use("PEOPLE", OpenMode::Exclusive).ok());
  ASSERT_TRUE(area().go_to(2).ok() && area().delete_record().ok());
  h.rt.db().close_all();
  h.rt.settings().deleted = true;
  h.line("USE PEOPLE").line("REPLACE ALL AGE WITH 0").run(
      [&] { EXPECT_EQ(column(area(), 1), (std::vector<std::string>{"0", "21", "0"})); });
}

TEST_F(Change, ReplaceAllOnAnEmptyFileTakesTheLockAndEndsAtTheEnd) {
  h.make_table("EMPTY", {{"AGE", 'N', 3, 0}}, {});
  h.line("USE EMPTY").line("REPLACE ALL AGE WITH NOSUCH").run([&] {
    EXPECT_TRUE(area().file_locked());
    EXPECT_TRUE(area().eof());
  });
  EXPECT_EQ(h.model_row(0), "");  // the expression was never evaluated
}

TEST_F(Change, ReplaceAllWhileAnotherUserHoldsARecord) {
  other_locks_record(2);
  h.line("USE PEOPLE").line("REPLACE ALL AGE WITH 99").run([&] {
    EXPECT_EQ(column(area(), 1), (std::vector<std::string>{"20", "21", "22"}));
    EXPECT_FALSE(area().file_locked());
    EXPECT_EQ(area().recno(), 1u);
  });
  EXPECT_EQ(retry_waits(h), kFiveSecondsOfLockAttempts);
  EXPECT_EQ(h.term().vclock().now_ms(), 5000);
  EXPECT_EQ(msg(), " Exclusive use of the file could not be obtained to replace...Replace not done");
  // With no file open the helper waits just as long.
  ShellHarness g(dir);
  g.line("REPLACE ALL AGE WITH 1").run();
  EXPECT_EQ(g.term().vclock().now_ms(), 5000);
  EXPECT_EQ(g.model_row(24), " Exclusive use of the file could not be obtained to replace...Replace not done");
}

TEST_F(Change, ReplaceAllOfAFieldThatDoesNotExistIsReportedOnce) {
  h.make_table("PAY", {{"ALLOWANCE", 'N', 5, 0}}, {{Value::number(1, 5, 0)}, {Value::number(2, 5, 0)}});
  h.line("USE PAY").line("REPLACE ALLOWANCE WITH 5").answer('I').line("? 'done'").run(
      [&] { EXPECT_EQ(column(area(), 0), (std::vector<std::string>{"1", "2"})); });
  EXPECT_EQ(h.model_row(2), "DONE");  // one Ignore was enough: the next line ran
}

TEST_F(Change, ReplaceChangesTheCurrentRecordOnlyAndKeepsItsLock) {
  h.line("USE PEOPLE").line("GO 2").line("REPLACE NAME WITH 'abc'").run([&] {
    EXPECT_EQ(column(area(), 0), (std::vector<std::string>{"ANN", "ABC", "CID"}));
    EXPECT_EQ(area().recno(), 2u);
    EXPECT_EQ(area().locked_record(), 2u);
  });
  EXPECT_EQ(h.text(ShellVar::Word1), "NAME");
  EXPECT_TRUE(retry_waits(h).empty());
}

TEST_F(Change, ReplaceAfterFlockTradesTheFileLockForTheRecordLock) {
  h.line("USE PEOPLE").line("FLOCK()").line("REPLACE AGE WITH 1").run([&] {
    EXPECT_FALSE(area().file_locked());
    EXPECT_EQ(area().locked_record(), 1u);
  });
}

TEST_F(Change, ReplaceRefused) {
  // No current record: said at once, and no word of another user.
  h.line("USE PEOPLE").line("GO 9").line("REPLACE AGE WITH 1").run();
  EXPECT_EQ(msg(), " No record at the end of the file.....Replace not done");
  EXPECT_TRUE(retry_waits(h).empty());
  ShellHarness none(dir);
  none.line("REPLACE AGE WITH 1").run();
  EXPECT_EQ(none.model_row(24), " No database is in use");
  // Another user holds the record: five seconds of attempts, and the record is unchanged.
  other_locks_record(1);
  ShellHarness g(dir);
  g.line("USE PEOPLE").line("REPLACE AGE WITH 1").run(
      [&] { EXPECT_EQ(column(g.rt.db().current(), 1), (std::vector<std::string>{"20", "21", "22"})); });
  EXPECT_EQ(retry_waits(g), kFiveSecondsOfLockAttempts);
  EXPECT_EQ(g.model_row(24), " Record already in use.....Replace not done");
}

TEST_F(Change, ReplaceFaultsGoToTheErrorReport) {
  struct Case {
    const char* line;
    const char* report;
  } cases[] = {
      {"REPLACE NAME  WITH 'X'", "REPLACE step 4: syntax error: "},  // the expression is H 'X'
      {"REPLACE NOSUCH WITH 1", "REPLACE step 4: unknown name \"NOSUCH\""},
      {"REPLACE AGE WITH 'X'", "REPLACE step 4: wrong type \"AGE\": "},
      {"REPLACE ALLOWANCE WITH 5", "REPLACEALL step 4: unknown name \"WANCE\""},
  };
  for (const Case& c : cases) {
    ShellHarness g(dir);
    g.line("USE PEOPLE").line(c.line).run();  // the input ends at the report
    const std::string row0 = g.term().shown().row_text(0);
    EXPECT_EQ(row0.substr(0, std::string(c.report).size()), c.report) << row0;
  }
}

TEST_F(Change, AppendFromCutsTheSourceName) {
  struct Case {
    const char* line;
    double from;
    const char* after;    // YABYQZR
    const char* sdf_part;  // XZBXQZR, nullptr without SDF
    double sdf_at;
  } cases[] = {
      {"APPEND FROM NAMES", 8, " NAMES", nullptr, 0},
      {"APPEND FROM NAMES SDF  ", 8, " NAMES SDF", " NAMES ", 8},
      {"APPEND FROM XSDFILE", 8, " XSDFILE", " X", 3},
      {"APPE FROM A", 6, " A", nullptr, 0},
  };
  for (const Case& c : cases) {
    ShellHarness g(dir);
    g.line(c.line).run();  // no file open: the lock is refused, the cut is done
    EXPECT_EQ(g.number(ShellVar::ScanColumn), c.from) << c.line;
    EXPECT_EQ(g.text(ShellVar::Col), c.after) << c.line;
    if (c.sdf_part) {
      EXPECT_EQ(g.text(ShellVar::AppendFile), c.sdf_part) << c.line;
      EXPECT_EQ(g.number(ShellVar::Work), c.sdf_at) << c.line;
    } else {
      EXPECT_TRUE(g.state.get(ShellVar::AppendFile).unset()) << c.line;
    }
    EXPECT_EQ(g.model_row(24), " Exclusive use of the file could not be obtained...Append not done") << c.line;
  }
}

TEST_F(Change, AppendFromADataFileMatchesFieldsByName) {
  h.make_table("OTHERS", {{"AGE", 'N', 5, 1}, {"CITY", 'C', 8, 0}, {"NAME", 'C', 4, 0}},
               {{Value::number(40, 5, 1), Value::text("ROME"), Value::text("DAN")},
                {Value::number(41, 5, 1), Value::text("OSLO"), Value::text("EVE")}});
  h.line("SELECT 2").line("USE PEOPLE").line("APPEND FROM OTHERS").run([&] {
    EXPECT_EQ(h.rt.db().current_number(), 2);
    EXPECT_EQ(column(area(), 0), (std::vector<std::string>{"ANN", "BOB", "CID", "DAN", "EVE"}));
    EXPECT_EQ(column(area(), 1), (std::vector<std::string>{"20", "21", "22", "40", "41"}));
    EXPECT_EQ(area().recno(), 5u);  // the last record appended
    EXPECT_TRUE(area().file_locked());
    EXPECT_FALSE(h.rt.db().area(Workspace::kSourceArea).used());
  });
  EXPECT_EQ(msg(), "");
}

TEST_F(Change, AppendFromSdfTextReadsTheNameBeforeSdf) {
  // NAME is 10 wide, AGE 3: short lines are padded, the rest past the record ignored.
  testing_db::write_file(dir + "/X.TXT", "DAN        30\r\nEVE        31 and more\nFAY\r\n\x1A");
  h.line("USE PEOPLE").line("APPEND FROM XSDFILE").run([&] {
    EXPECT_EQ(column(area(), 0), (std::vector<std::string>{"ANN", "BOB", "CID", "DAN", "EVE", "FAY"}));
    EXPECT_EQ(column(area(), 1), (std::vector<std::string>{"20", "21", "22", "30", "31", "0"}));
    EXPECT_EQ(area().recno(), 6u);
    EXPECT_TRUE(area().file_locked());
  });
}

TEST_F(Change, AppendFromWhileAnotherUserHoldsARecordOrTheSource) {
  other_locks_record(3);
  h.make_people({"DAN"}, "OTHERS");
  h.line("USE PEOPLE").line("APPEND FROM OTHERS").run([&] { EXPECT_EQ(area().lastrec(), 3u); });
  EXPECT_EQ(retry_waits(h), kFiveSecondsOfLockAttempts);
  EXPECT_EQ(msg(), " Exclusive use of the file could not be obtained...Append not done");
  // A source the other user holds for exclusive use cannot be read: that is reported, not passed over.
  other.rt.db().close_all();
  ASSERT_TRUE(other.rt.db().use("OTHERS", OpenMode::Exclusive).ok());
  ShellHarness g(dir);
  g.line("USE PEOPLE").line("APPEND FROM OTHERS").run();
  EXPECT_EQ(g.term().shown().row_text(0).substr(0, 29), "APPEND step 4: cannot open: \"");
}

TEST_F(Change, AppendBlankAddsOneRecordUnderTheFileLock) {
  h.line("USE PEOPLE").line("APPEND BLANK").run([&] {
    EXPECT_EQ(area().lastrec(), 4u);
    EXPECT_EQ(area().recno(), 4u);
    EXPECT_EQ(rtrim(area().value(0).str()), "");
    EXPECT_TRUE(area().file_locked());
  });
  // Exclusive: granted at once. A record held by another user: five seconds, then the message.
  ShellHarness excl(dir);
  excl.line("USE PEOPLE EXCL").line("APPEND BLANK").run([&] { EXPECT_EQ(excl.rt.db().current().lastrec(), 5u); });
  EXPECT_TRUE(retry_waits(excl).empty());
  other_locks_record(1);
  ShellHarness g(dir);
  g.line("USE PEOPLE").line("APPEND BLANK").run([&] { EXPECT_EQ(g.rt.db().current().lastrec(), 5u); });
  EXPECT_EQ(retry_waits(g), kFiveSecondsOfLockAttempts);
  EXPECT_EQ(g.model_row(24), " Exclusive use of the file could not be obtained...Append not done");
}

TEST_F(Change, AppendWithoutFromOrBlankIsNotAnAppend) {
  for (const char* line : {"APPEND", "APPEND RECORD", "APPEND FRO"}) {
    ShellHarness g(dir);
    g.line("USE PEOPLE").line(line).run([&] { EXPECT_EQ(g.rt.db().current().lastrec(), 3u) << line; });
    EXPECT_EQ(g.model_row(24), " Unidentified Command ............... Please Reenter") << line;
  }
}

}  // namespace
}  // namespace qz
