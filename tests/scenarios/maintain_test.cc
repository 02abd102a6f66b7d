// PACK, REINDEX and ZAP under the exclusive re-open protocol, and INDEX ON under the file lock, typed
// at the prompt; a second ShellHarness on the same directory is the other user.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "runtime/value/text.h"
#include "shell/handlers.h"
#include "support/access.h"
#include "support/shell_harness.h"
#include "support/status.h"

namespace qz {
namespace {

using test::ShellHarness;
using Waits = std::vector<std::pair<int64_t, int64_t>>;

struct Maintain : ::testing::Test {
  std::string dir = testing_db::scratch_dir();
  ShellHarness h{dir};
  ShellHarness other{dir};

  // PEOPLE: CID, ANN, BOB (deleted), DAN; NAMES.NTX on NAME.
  void SetUp() override {
    other.rt.settings().exclusive = false;
    h.make_people({"CID", "ANN", "BOB", "DAN"});
    Workspace& ws = h.rt.db();
    ws.select(ShellHarness::kScratchArea);
    ASSERT_TRUE(ws.use("PEOPLE", OpenMode::Exclusive).ok());
    ASSERT_TRUE(ws.current().go_to(3).ok());
    ASSERT_TRUE(ws.current().delete_record().ok());
    ASSERT_TRUE(ws.current().create_index("NAMES", "NAME").ok());
    ws.close_all();
  }
  WorkArea& area() { return h.rt.db().current(); }
  std::string msg() { return h.model_row(24); }

  // The names from the top in the area's order.
  static std::vector<std::string> names(WorkArea& a) {
    std::vector<std::string> out;
    for (EXPECT_OK(a.go_top()); !a.eof(); EXPECT_OK(a.skip())) out.emplace_back(rtrim(a.value(0).str()));
    return out;
  }
  // The timed waits (the retry intervals) of a user: when each began, counted from the first, and its
  // length.
  static Waits retry_waits(ShellHarness& user) {
    Waits out;
    for (const auto& w : user.term().waits())
      if (w.timeout_ms >= 0) out.emplace_back(w.start_ms, w.timeout_ms);
    const int64_t first = out.empty() ? 0 : out.front().first;
    for (auto& w : out) w.first -= first;
    return out;
  }
  static Waits paced(int count, int64_t interval) {
    Waits out;
    for (int i = 0; i < count; ++i) out.emplace_back(i * interval, interval);
    return out;
  }
};

TEST_F(Maintain, EachCommandWorksAndReopensTheFileInTheUsersModeWithItsIndex) {
  struct Case {
    const char* command;
    const char* use;
    bool exclusive;
    std::vector<std::string> names;  // in index order afterwards
    uint32_t count;
  } cases[] = {
      {"PACK", "USE PEOPLE INDEX NAMES", false, {"ANN", "CID", "DAN"}, 3},
      {"PACK", "USE PEOPLE INDEX NAMES EXCL", true, {"ANN", "CID", "DAN"}, 3},
      {"REINDEX", "USE PEOPLE INDEX NAMES", false, {"ANN", "BOB", "CID", "DAN"}, 4},
      {"ZAP", "USE PEOPLE INDEX NAMES", false, {}, 0},
      {"ZAP", "USE PEOPLE INDEX NAMES EXCL", true, {}, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    ShellHarness g(dir);
    g.line(c.use).line(c.command).run([&] {
      WorkArea& a = g.rt.db().current();
      ASSERT_TRUE(a.used()) << c.command;
      EXPECT_EQ(a.exclusive(), c.exclusive) << c.command;
      ASSERT_EQ(a.index_count(), 1) << c.command;
      EXPECT_EQ(a.recno(), c.count ? 2u : 1u) << c.command << ": on the first record in index order";
      EXPECT_EQ(a.eof(), c.count == 0) << c.command;
      EXPECT_EQ(a.lastrec(), c.count) << c.command;
      EXPECT_EQ(names(a), c.names) << c.command << " " << c.use;
    });
    EXPECT_EQ(g.model_row(24), "") << c.command;
    EXPECT_TRUE(retry_waits(g).empty()) << c.command << ": no retries";
  }
}

TEST_F(Maintain, AnotherUserHoldingTheFileSharedCostsFiveSecondsAndTheFileIsOpenAgain) {
  struct Case {
    const char* command;
    const char* message;
  } cases[] = {
      {"PACK", " Exclusive use could not be obtained to pack file...Pack not done"},
      {"REINDEX", " Exclusive use of the file could not be obtained to reindex...Reindex not done"},
      {"ZAP", " Exclusive use of the file could not be obtained to zap...Zap not done"},
  };
  ASSERT_TRUE(other.rt.db().use("PEOPLE", OpenMode::Shared).ok());
  for (const Case& c : cases) {
    ShellHarness g(dir);
    g.line("USE PEOPLE INDEX NAMES").line("GO BOTTOM").line(c.command).run([&] {
      WorkArea& a = g.rt.db().current();
      ASSERT_TRUE(a.used()) << c.command;
      EXPECT_FALSE(a.exclusive()) << c.command;
      ASSERT_EQ(a.index_count(), 1) << c.command;
      EXPECT_EQ(a.recno(), 2u) << c.command << ": on the first record (ANN) again";
      EXPECT_EQ(a.lastrec(), 4u) << c.command << ": nothing done";
    });
    EXPECT_EQ(retry_waits(g), paced(5, 1000)) << c.command;
    EXPECT_EQ(g.term().vclock().now_ms(), 5000) << c.command;
    EXPECT_EQ(g.model_row(24), c.message);
  }
}

// A failed reopen writes over the not-obtained message from column 1; a shorter one leaves the end
// of the first visible.
TEST_F(Maintain, AFailedReopenWritesOverTheFirstMessage) {
  struct Case {
    const char* command;
    bool user_exclusive;  // the user's last USE asked for EXCL
    const char* row24;
  } cases[] = {
      {"PACK", true, " Exclusive use of the file could not be re-attained after Packing"},
      {"PACK", false, " Use of the file could not be re-attained after Packingk not done"},
      {"REINDEX", true, " Exclusive use of the file could not be re-attained after reindexingx not done"},
      {"REINDEX", false, " Use of the file could not be re-attained after reindexingx...Reindex not done"},
      {"ZAP", true, " Exclusive use of the file could not be re-attained after Zapping done"},
      {"ZAP", false, " Use of the file could not be re-attained after Zapping...Zap not done"},
  };
  for (const Case& c : cases) {
    ShellHarness g(dir);
    ShellHarness them(dir);
    them.rt.settings().exclusive = false;
    g.line("USE PEOPLE INDEX NAMES").line("USE").run([&] {
      if (c.user_exclusive) {
        // Shared by the other user: the user's EXCL open fails, but records the mode.
        ASSERT_TRUE(them.rt.db().use("PEOPLE", OpenMode::Shared).ok());
        g.line("USE PEOPLE INDEX NAMES EXCL");
      } else {
        ASSERT_TRUE(them.rt.db().use("PEOPLE", OpenMode::Exclusive).ok());
      }
      g.line(c.command);
      g.term().on_idle([&] {
        EXPECT_FALSE(g.rt.db().current().used()) << c.command << ": the area stays empty";
        them.rt.db().close_all();
      });
    });
    EXPECT_EQ(g.model_row(24), c.row24) << c.command;
    EXPECT_EQ(g.text(ShellVar::Dbf), "PEOPLE");
    EXPECT_EQ(g.text(ShellVar::Exclusive), c.user_exclusive ? "Y" : "N");
  }
}

TEST_F(Maintain, ReindexWithoutAnIndexTouchesNothing) {
  h.line("USE PEOPLE").line("GO 3").line("REINDEX").run([&] {
    EXPECT_TRUE(area().used());
    EXPECT_FALSE(area().exclusive());
    EXPECT_EQ(area().recno(), 3u);
  });
  EXPECT_EQ(msg(), " File is not indexed");
}

TEST_F(Maintain, BeforeAnyUseTheProtocolFailsInTheRunTime) {
  struct Case {
    const char* command;
    const char* report;
  } cases[] = {
      {"PACK", "PACK step 2: cannot open \"*.DBF\": file not found"},
      {"REINDEX", "REINDEX step 1: unknown name \"XMNTXQZR\""},
      {"ZAP", "ZAP step 2: cannot open \"*.DBF\": file not found"},
  };
  for (const Case& c : cases) {
    ShellHarness g(dir);
    g.line(c.command).run();  // the input ends at the report
    EXPECT_EQ(rtrim(g.term().shown().row_text(0).substr(0, 60)), c.report);
  }
}

TEST_F(Maintain, WithoutAnIndexThePackedFileStandsOnItsFirstRecord) {
  h.line("USE PEOPLE EXCL").line("GO 4").line("PACK").run([&] {
    EXPECT_TRUE(area().exclusive());
    EXPECT_EQ(area().index_count(), 0);
    EXPECT_EQ(area().recno(), 1u);
    EXPECT_EQ(names(area()), (std::vector<std::string>{"CID", "ANN", "DAN"}));
  });
}

TEST_F(Maintain, TheProtocolInAnAreaThatIsNotTheShells) {
  // The shell's area is 2; CLOSE DATA closes everything and makes area 1 current. The work is done in
  // area 1, the file reopened in area 2, and nothing is left open in area 1.
  h.line("SELECT 2").line("USE PEOPLE INDEX NAMES").line("CLOSE DATA").line("PACK").run([&] {
    EXPECT_EQ(h.rt.db().current_number(), 2);
    EXPECT_FALSE(area().exclusive());
    ASSERT_EQ(area().index_count(), 1);
    EXPECT_EQ(area().recno(), 2u);  // ANN, the first in index order
    EXPECT_EQ(names(area()), (std::vector<std::string>{"ANN", "CID", "DAN"}));
    EXPECT_FALSE(h.rt.db().area(1).used());
    // Other users can use the file again.
    EXPECT_TRUE(other.rt.db().use("PEOPLE", OpenMode::Shared).ok());
  });
  EXPECT_EQ(msg(), "");
}

// A rebuilt file that could not keep who may use the old one says so on row 24 and names what it
// lost; the command is done, and the file open again as before. (PEOPLE.DBF and NAMES.NTX are
// shared with a group; the owner change that would give it to the new file fails.)
TEST_F(Maintain, ARebuiltFileThatCouldNotKeepItsGroupSaysSo) {
  if (const std::string why = test::access_unsupported(dir); !why.empty()) GTEST_SKIP() << why;
  struct Case {
    const char* command;
    uint32_t count;
    const char* row24;
  } cases[] = {
      {"PACK", 3, " File PEOPLE.DBF could not keep its group...Who may use it has changed"},
      {"ZAP", 0, " File PEOPLE.DBF could not keep its group...Who may use it has changed"},
      {"REINDEX", 4, " File NAMES.NTX could not keep its group...Who may use it has changed"},
      {"INDEX ON NAME TO NAMES", 4, " File NAMES.NTX could not keep its group...Who may use it has changed"},
  };
  for (const Case& c : cases) {
    SetUp();
    for (const char* f : {"/PEOPLE.DBF", "/NAMES.NTX"}) ASSERT_TRUE(test::share(dir + f)) << f;
    ShellHarness g(dir);
    set_io_fault_hook([](IoOp op, const std::string&) { return op == IoOp::Owner ? EPERM : 0; });
    g.line("USE PEOPLE INDEX NAMES").line(c.command).run([&] {
      WorkArea& a = g.rt.db().current();
      ASSERT_TRUE(a.used()) << c.command;
      EXPECT_EQ(a.lastrec(), c.count) << c.command;
      EXPECT_EQ(g.model_row(24), c.row24) << c.command;
    });
    set_io_fault_hook(nullptr);
    EXPECT_EQ(test::getfacl(dir + "/NAMES.NTX").find("# group: " + std::to_string(test::shared_group())),
              std::string::npos) << c.command;
  }
}

TEST_F(Maintain, IndexOnCutsTheKeyAndTheFileName) {
  struct Case {
    const char* line;
    std::string key;
    const char* file;
  } cases[] = {
      {"INDEX ON NAME TO BYNAME", "NAME", "BYNAME"},
      {"INDEX ON UPPER(NAME)+STR(AGE) TO SUB\\BYBOTH.NTX   ", "UPPER(NAME)+STR(AGE)", "SUB\\BYBOTH.NTX"},
      {"INDEX ON NAME  TO  X", "NAME ", " X"},
      {"INDEX ON NAME TO A TO B", "NAME", "A TO B"},    // the first " TO " from column 10
      {"INDEX ON TO X", "TO X" + std::string(63, ' '), ""},  // none from column 10: up to the line's end
  };
  for (const Case& c : cases) {
    std::string line = c.line;
    line.resize(ShellState::kLineWidth, ' ');
    Command cmd{h.rt, h.state, line};
    cut_index_on(cmd);
    EXPECT_EQ(h.text(ShellVar::Cmd), c.key) << c.line;
    EXPECT_EQ(h.text(ShellVar::IndexWord), c.file) << c.line;
  }
}

TEST_F(Maintain, IndexOnBuildsTheOnlyIndexAndKeepsTheFileLock) {
  h.line("USE PEOPLE INDEX NAMES").line("INDEX ON STR(AGE, 3) TO BYAGE").run([&] {
    ASSERT_EQ(area().index_count(), 1);
    EXPECT_NE(area().index_path(1).find("BYAGE.NTX"), std::string::npos);
    EXPECT_EQ(area().recno(), 1u);  // the first in the new order (age 20)
    EXPECT_TRUE(area().file_locked());
    ASSERT_TRUE(other.rt.db().use("PEOPLE", OpenMode::Shared).ok());
    EXPECT_FALSE(other.rt.db().current().rlock().ok());
    EXPECT_FALSE(other.rt.db().current().flock().ok());
    h.line("UNLOCK");
    h.term().on_idle([&] { EXPECT_TRUE(other.rt.db().current().rlock().ok()); });
  });
  EXPECT_EQ(h.text(ShellVar::Ntx), "NAMES");  // the shell's record of the index is unchanged
  EXPECT_EQ(h.text(ShellVar::Cmd), "STR(AGE, 3)");
  EXPECT_EQ(msg(), "");
  EXPECT_TRUE(retry_waits(h).empty());
}

TEST_F(Maintain, IndexOnWhileAnotherUserHoldsALock) {
  ASSERT_TRUE(other.rt.db().use("PEOPLE", OpenMode::Shared).ok());
  ASSERT_TRUE(other.rt.db().current().rlock().ok());
  h.line("USE PEOPLE").line("INDEX ON NAME TO BYNAME").run([&] { EXPECT_EQ(area().index_count(), 0); });
  EXPECT_EQ(retry_waits(h), paced(10, 500));  // eleven attempts over five seconds
  EXPECT_EQ(h.term().vclock().now_ms(), 5000);
  EXPECT_EQ(msg(), " Exclusive use of the file could not be obtained to index...Indexing not done");
  EXPECT_FALSE(std::filesystem::exists(dir + "/BYNAME.NTX"));
}

// An index written over the file it indexes would destroy the records.
TEST_F(Maintain, IndexOnNeverWritesOverAnOpenDataOrMemoFile) {
  h.make_table("NOTES", {{"NAME", 'C', 10, 0}, {"TEXT", 'M', 10, 0}},
               {{Value::text("ANN"), Value::memo("a memo")}, {Value::text("BOB"), Value::memo("another")}});
  struct Case {
    std::vector<const char*> lines;
    const char* report;
  } cases[] = {
      {{"USE NOTES", "INDEX ON NAME TO NOTES.DBF"}, "INDEX step 3: cannot open: \"NOTES.DBF\" is open in area 1"},
      {{"USE NOTES", "INDEX ON NAME TO notes.dbt"}, "INDEX step 3: cannot open: \"NOTES.DBT\" is open in area 1"},
      {{"SELECT 2", "USE PEOPLE", "SELECT 1", "USE NOTES", "INDEX ON NAME TO PEOPLE.DBF"},
       "INDEX step 3: cannot open: \"PEOPLE.DBF\" is open in area 2"},
  };
  for (const Case& c : cases) {
    ShellHarness g(dir);
    for (const char* l : c.lines) g.line(l);
    g.run();  // the input ends at the report
    EXPECT_EQ(rtrim(g.term().shown().row_text(0).substr(0, 60)), c.report);
  }
  ShellHarness g(dir);
  g.line("USE NOTES").line("GO BOTTOM").line("? TEXT").line("USE PEOPLE").run([&] {
    EXPECT_EQ(g.rt.db().current().lastrec(), 4u);
  });
  EXPECT_EQ(g.model_row(2), "another");
}

TEST_F(Maintain, IndexOnThenPackRebuildsTheIndexNamedAtUseNotTheNewOne) {
  const std::string byage = dir + "/BYAGE.NTX";
  std::string before;
  h.line("USE PEOPLE INDEX NAMES").line("INDEX ON STR(AGE, 3) TO BYAGE").run([&] {
    before = testing_db::read_file(byage);
    h.line("PACK");
    h.term().on_idle([&] {
      ASSERT_EQ(area().index_count(), 1);
      EXPECT_NE(area().index_path(1).find("NAMES.NTX"), std::string::npos);
      EXPECT_EQ(names(area()), (std::vector<std::string>{"ANN", "CID", "DAN"}));
      EXPECT_FALSE(area().file_locked());  // the reopen gave up the lock INDEX ON left
    });
  });
  EXPECT_EQ(testing_db::read_file(byage), before);  // closed, so left as it was: four keys
  EXPECT_EQ(msg(), "");
}

}  // namespace
}  // namespace qz
