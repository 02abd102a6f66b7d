// GO, FLOCK(), RLOCK(), UNLOCK ALL, UNLOCK, NETERR(), LOCATE FOR, CONTINUE and RECALL typed at the
// prompt; a second ShellHarness on the same directory is the other user.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/shell_harness.h"
#include "support/status.h"

namespace qz {
namespace {

using test::ShellHarness;

struct Position : ::testing::Test {
  std::string dir = testing_db::scratch_dir();
  ShellHarness h{dir};
  ShellHarness other{dir};

  // PEOPLE: EVE 25, BOB 40, DAN 31, ANN 18, CID 33; NAMES.NTX on NAME (ANN BOB CID DAN EVE).
  void SetUp() override {
    other.rt.settings().exclusive = false;
    std::vector<std::vector<Value>> recs;
    const std::pair<const char*, int> people[] = {{"EVE", 25}, {"BOB", 40}, {"DAN", 31}, {"ANN", 18}, {"CID", 33}};
    for (const auto& [name, age] : people) recs.push_back({Value::text(name), Value::number(age, 3, 0)});
    h.make_table("PEOPLE", {{"NAME", 'C', 10, 0}, {"AGE", 'N', 3, 0}}, recs);
    Workspace& ws = h.rt.db();
    ws.select(ShellHarness::kScratchArea);
    ASSERT_TRUE(ws.use("PEOPLE", OpenMode::Exclusive).ok());
    ASSERT_TRUE(ws.current().create_index("NAMES", "NAME").ok());
    ws.close_all();
  }
  WorkArea& area() { return h.rt.db().current(); }
  std::string msg() { return h.model_row(24); }
  // The error report's row as shown, up to its question.
  static std::string report(ShellHarness& user) {
    std::string r = user.term().shown().row_text(0).substr(0, 60);
    return r.substr(0, r.find_last_not_of(' ') + 1);
  }
  static bool retried(ShellHarness& user) {
    for (const auto& w : user.term().waits())
      if (w.timeout_ms >= 0) return true;
    return false;
  }
};

TEST_F(Position, GoMovesTheRecordPointer) {
  struct Case {
    std::vector<const char*> lines;
    uint32_t recno;  // 6: the end of file
  } cases[] = {
      {{"USE PEOPLE", "GO 3"}, 3},
      {{"USE PEOPLE", "GO 3", "GO RECNO()+1"}, 4},
      {{"USE PEOPLE", "GO 3", "GO TOP"}, 1},
      {{"USE PEOPLE", "GO BOTTOM"}, 5},
      {{"USE PEOPLE", "GO 3", "GOTO TOP"}, 1},
      {{"USE PEOPLE", "GOTO BOTTOM"}, 5},
      {{"USE PEOPLE", "BOTH = 2", "GO BOTH"}, 5},  // the text holds BOT
      {{"USE PEOPLE", "GO 2.9"}, 2},
      {{"USE PEOPLE", "GO 99"}, 6},
      {{"USE PEOPLE", "GO -1"}, 6},
      {{"USE PEOPLE INDEX NAMES", "GO 1", "GO TOP"}, 4},  // in index order: ANN
      {{"USE PEOPLE INDEX NAMES", "GO BOTTOM"}, 1},       // EVE
  };
  for (const Case& c : cases) {
    ShellHarness g(dir);
    for (const char* l : c.lines) g.line(l);
    g.run([&] { EXPECT_EQ(g.rt.db().current().recno(), c.recno) << c.lines.back(); });
    EXPECT_EQ(g.model_row(24), "") << c.lines.back();
    EXPECT_EQ(report(g), "") << c.lines.back();
  }
  h.line("GO 3").line("GO TOP").run();  // no file: nothing visible
  EXPECT_EQ(msg(), "");
  EXPECT_EQ(report(h), "");
  EXPECT_EQ(h.text(ShellVar::Cmd), " TOP");
}

TEST_F(Position, GoWithATextThatIsNoRecordNumber) {
  struct Case {
    const char* line;
    const char* report;
  } cases[] = {
      {"GOTO 5", "GO step 4: syntax error: "},  // the text TO 5
      {"GO 'X'", "GO step 4: wrong type: GO 'X'"},
  };
  for (const Case& c : cases) {
    ShellHarness g(dir);
    g.line("USE PEOPLE").line(c.line).run();
    EXPECT_EQ(report(g).substr(0, std::string(c.report).size()), c.report);
  }
}

TEST_F(Position, FlockAndRlockMakeOneAttempt) {
  struct Case {
    const char* command;
    void (*other_holds)(WorkArea&);  // nullptr: nobody stands in the way
    bool use;                         // a file is open
    const char* message;
  } cases[] = {
      {"FLOCK()", nullptr, true, ""},
      {"RLOCK()", nullptr, true, ""},
      {"FLOCK()", [](WorkArea& a) { EXPECT_OK(a.go_to(4)); EXPECT_OK(a.rlock()); }, true,
       " Exclusive use of the file could not be obtained...Flock() not done"},
      {"RLOCK()", [](WorkArea& a) { EXPECT_OK(a.go_to(1)); EXPECT_OK(a.rlock()); }, true, " Record already in use...Rlock() not done"},
      {"RLOCK()", [](WorkArea& a) { EXPECT_OK(a.go_to(2)); EXPECT_OK(a.rlock()); }, true, ""},  // another record
      {"RLOCK()", [](WorkArea& a) { EXPECT_OK(a.flock()); }, true, " Record already in use...Rlock() not done"},
      {"FLOCK()", nullptr, false, " Exclusive use of the file could not be obtained...Flock() not done"},
      {"RLOCK()", nullptr, false, " Record already in use...Rlock() not done"},
  };
  for (const Case& c : cases) {
    ShellHarness g(dir), them(dir);
    them.rt.settings().exclusive = false;
    if (c.other_holds) {
      ASSERT_TRUE(them.rt.db().use("PEOPLE").ok());
      c.other_holds(them.rt.db().current());
    }
    if (c.use) g.line("USE PEOPLE");
    g.line(c.command).run([&] {
      WorkArea& a = g.rt.db().current();
      const bool granted = std::string(c.message).empty();
      const bool file_lock = std::string(c.command) == "FLOCK()";
      EXPECT_EQ(a.file_locked(), granted && file_lock) << c.command << c.message;
      EXPECT_EQ(a.locked_record(), granted && !file_lock ? 1u : 0u) << c.command << c.message;
    });
    EXPECT_EQ(g.model_row(24), c.message) << c.command;
    EXPECT_FALSE(retried(g)) << c.command;
  }
}

TEST_F(Position, EachLockGivesUpTheAreasOtherLock) {
  h.line("USE PEOPLE").line("RLOCK()").line("FLOCK()").run([&] {
    EXPECT_TRUE(area().file_locked());
    EXPECT_EQ(area().locked_record(), 0u);
    h.line("GO 2").line("RLOCK()");
    h.term().on_idle([&] {
      EXPECT_FALSE(area().file_locked());
      EXPECT_EQ(area().locked_record(), 2u);
    });
  });
}

TEST_F(Position, UnlockReleasesTheCurrentAreaAndUnlockAllEveryArea) {
  h.make_table("OTHERS", {{"X", 'C', 1, 0}}, {{Value::text("A")}});
  struct Case {
    const char* line;
    bool first_still_locked, second_still_locked;
  } cases[] = {
      {"UNLOCK", true, false},
      {"UNLOCK ALL", false, false},
      {"UNLOCKALL", true, false},  // taken as UNLOCK
  };
  for (const Case& c : cases) {
    ShellHarness g(dir);
    g.line("USE PEOPLE").line("FLOCK()").line("SELECT 2").line("USE OTHERS").line("RLOCK()").line(c.line);
    g.run([&] {
      EXPECT_EQ(g.rt.db().area(1).file_locked(), c.first_still_locked) << c.line;
      EXPECT_EQ(g.rt.db().area(2).locked_record() != 0, c.second_still_locked) << c.line;
    });
    EXPECT_EQ(g.model_row(24), "") << c.line;
  }
}

TEST_F(Position, NeterrShowsAndChangesNothing) {
  ASSERT_TRUE(other.rt.db().use("PEOPLE").ok());
  h.line("USE PEOPLE EXCL").line("NETERR()").run([&] {
    EXPECT_TRUE(h.rt.db().neterr());
    EXPECT_FALSE(area().used());
  });
  EXPECT_EQ(msg(), "");
  EXPECT_EQ(report(h), "");
}

TEST_F(Position, LocateFindsTheFirstAndContinueTheNext) {
  h.line("USE PEOPLE").line("LOCATE FOR AGE > 30").run([&] {
    EXPECT_EQ(area().recno(), 2u);
    EXPECT_TRUE(area().found());
    h.line("CONTINUE");
    h.term().on_idle([&] {
      EXPECT_EQ(area().recno(), 3u);
      h.line("CONT");
      h.term().on_idle([&] {
        EXPECT_EQ(area().recno(), 5u);
        h.line("CONTINUE");
        h.term().on_idle([&] {
          EXPECT_TRUE(area().eof());
          EXPECT_FALSE(area().found());  // the test on record 5 was true, but nothing more was found
        });
      });
    });
  });
  // The condition text is the rest of the line from column 11, blanks and all.
  EXPECT_EQ(h.text(ShellVar::Cmd), " AGE > 30" + std::string(57, ' '));
  EXPECT_EQ(msg(), "");
}

TEST_F(Position, ContinueGoesOnFromWhereverThePointerIs) {
  h.line("USE PEOPLE").line("LOCATE FOR AGE > 30").line("SKIP").line("CONTINUE").run([&] {
    EXPECT_EQ(area().recno(), 5u);  // SKIP went to 3; the search starts after it
  });
}

TEST_F(Position, LocateFollowsTheIndexOrder) {
  h.line("USE PEOPLE INDEX NAMES").line("LOCATE FOR AGE > 30").line("CONTINUE").run([&] {
    EXPECT_EQ(area().recno(), 5u);  // BOB, then CID
  });
}

// The stored condition is the text XCMDQZR holds at each test, not a copy of it.
TEST_F(Position, ContinueEvaluatesWhatXcmdqzrHoldsNow) {
  h.line("USE PEOPLE").line("LOCATE FOR AGE > 30").line("XCMDQZR = 'AGE < 20'").line("CONTINUE").run(
      [&] { EXPECT_EQ(area().recno(), 4u); });
  // A macro is expanded again at each test.
  ShellHarness m(dir);
  m.line("USE PEOPLE").line("X = 'AGE > 30'").line("LOCATE FOR &X").line("X = 'AGE < 20'").line("CONTINUE").run(
      [&] { EXPECT_EQ(m.rt.db().current().recno(), 4u); });

  ShellHarness g(dir);
  g.line("USE PEOPLE").line("LOCATE FOR AGE > 30").line("GO TOP").line("CONTINUE").run();
  EXPECT_EQ(report(g), "QZRCOND step 1: unknown name \"TOP\"");
}

TEST_F(Position, LocateAndContinueEdges) {
  h.make_table("EMPTY", {{"AGE", 'N', 3, 0}}, {});
  struct Case {
    std::vector<const char*> lines;
    uint32_t recno;  // where the pointer ends; 0: no file
    bool eof, found;
  } cases[] = {
      {{"USE EMPTY", "LOCATE FOR NOSUCH"}, 1, true, false},                 // no test at all
      {{"USE PEOPLE", "GO 99", "CONTINUE"}, 6, true, false},                // at the end already
      {{"USE PEOPLE", "LOCATE FOR AGE > 99", "CONTINUE"}, 6, true, false},
      {{"USE PEOPLE", "GO 2", "CONTINUE"}, 3, false, true},                 // no condition: one forward
      {{"LOCATE FOR NOSUCH", "CONTINUE"}, 0, true, false},                  // no file: nothing visible
  };
  for (const Case& c : cases) {
    ShellHarness g(dir);
    for (const char* l : c.lines) g.line(l);
    g.run([&] {
      EXPECT_EQ(g.rt.db().current().recno(), c.recno) << c.lines[1];
      EXPECT_EQ(g.rt.db().current().eof(), c.eof) << c.lines[1];
      EXPECT_EQ(g.rt.db().current().found(), c.found) << c.lines[1];
    });
    EXPECT_EQ(report(g), "") << c.lines[1];
    EXPECT_EQ(g.model_row(24), "") << c.lines[1];
  }
}

// Names in the condition resolve at each test: a field of the current area wins over a memory variable
// of its name, M-> names the variable, an alias its area.
TEST_F(Position, LocateConditionsOverFieldsAndVariables) {
  struct Case {
    std::vector<const char*> lines;
    uint32_t recno;
  } cases[] = {
      {{"USE PEOPLE", "AGE = 99", "LOCATE FOR AGE > 30"}, 2},
      {{"USE PEOPLE", "AGE = 99", "LOCATE FOR M->AGE > 30 .AND. NAME = 'DAN'"}, 3},
      {{"USE PEOPLE", "NAME = 'CID'", "LOCATE FOR NAME = M->NAME"}, 5},
      {{"USE PEOPLE", "LOCATE FOR PEOPLE->AGE < 20 .OR. NAME = 'BOB'"}, 2},
      {{"USE PEOPLE", "LOCATE FOR AGE = 31 .AND. NAME = 'D'"}, 3},
      {{"USE PEOPLE", "LOCATE FOR A->AGE > 30 .AND. A->NAME = 'C'"}, 5},
  };
  for (const Case& c : cases) {
    ShellHarness g(dir);
    for (const char* l : c.lines) g.line(l);
    g.run([&] { EXPECT_EQ(g.rt.db().current().recno(), c.recno) << c.lines.back(); });
    EXPECT_EQ(report(g), "") << c.lines.back();
  }
}

// A fault in a relation over a field is reported by the condition procedure; Ignore counts the record
// as not met and the search goes on: four answers, and the fifth record's test is reported.
TEST_F(Position, AFaultInTheConditionIsReportedAtEachTest) {
  h.line("USE PEOPLE").line("LOCATE FOR AGE = 'X'");
  for (int i = 0; i < 4; ++i) h.key('I');
  h.run();
  EXPECT_EQ(h.term().keys_left(), 0u);
  EXPECT_EQ(report(h), "QZRCOND step 1: wrong type \"=\"");
}

// The condition procedure names itself in a report while it compiles the text and while it evaluates
// it; once a report is over (here abandoned with A), reports name LOCATE again.
TEST_F(Position, TheConditionProcedureIsNamedInItsReportsOnly) {
  h.line("USE PEOPLE").line("LOCATE FOR AGE >").run();
  EXPECT_EQ(report(h).substr(0, 29), "QZRCOND step 1: syntax error:");
  ShellHarness g(dir);
  g.line("USE PEOPLE").line("LOCATE FOR AGE / 0 > 1").answer('A').line("LOCATE FOR AGE").run();
  EXPECT_EQ(report(g).substr(0, 27), "LOCATE step 4: wrong type: ");
}

TEST_F(Position, ALocateConditionThatIsNotLogicalIsReported) {
  h.line("USE PEOPLE").line("LOCATE FOR AGE").run();
  EXPECT_EQ(report(h).substr(0, 27), "LOCATE step 4: wrong type: ");
}

TEST_F(Position, RecallNeedsTheLockOrExclusiveUse) {
  h.rt.db().select(ShellHarness::kScratchArea);
  ASSERT_TRUE(h.rt.db().use("PEOPLE", OpenMode::Exclusive).ok());
  for (uint32_t r : {1u, 2u, 3u}) ASSERT_TRUE(area().go_to(r).ok() && area().delete_record().ok());
  h.rt.db().close_all();

  h.line("USE PEOPLE").line("RECALL").run();
  EXPECT_EQ(report(h).substr(0, 38), "RECALL step 1: not locked \"PEOPLE.DBF\"");

  struct Case {
    std::vector<const char*> lines;
    uint32_t record;
  } cases[] = {
      {{"USE PEOPLE", "RLOCK()", "RECALL"}, 1},
      {{"USE PEOPLE", "GO 2", "FLOCK()", "RECALL"}, 2},
      {{"USE PEOPLE EXCL", "GO 3", "RECALL"}, 3},
  };
  for (const Case& c : cases) {
    ShellHarness g(dir);
    for (const char* l : c.lines) g.line(l);
    g.run([&] {
      WorkArea& a = g.rt.db().current();
      EXPECT_FALSE(a.deleted()) << c.lines.back();
      EXPECT_EQ(a.recno(), c.record);
    });
    EXPECT_EQ(report(g), "");
  }
  ShellHarness eof(dir);
  eof.line("USE PEOPLE").line("GO 99").line("RECALL").line("RECALL").run();  // nothing, twice
  EXPECT_EQ(report(eof), "");
}

}  // namespace
}  // namespace qz
