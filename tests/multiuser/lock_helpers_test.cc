// The network helpers against a second user: the exact sequence of attempts and waits on the virtual
// clock (a five-second retry costs no real time).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/console/keys.h"
#include "shell/common/locks.h"
#include "support/shell_harness.h"

namespace qz {
namespace {

using test::ShellHarness;

struct LockHelpers : ::testing::Test {
  std::string dir = testing_db::scratch_dir();
  ShellHarness me{dir}, other{dir};
  void SetUp() override {
    me.rt.settings().exclusive = false;
    other.rt.settings().exclusive = false;
    me.make_people({"ANN", "BOB", "CID"});
  }
  // When each wait began (virtual ms) and how long it allowed.
  std::vector<std::pair<int64_t, int64_t>> waits() {
    std::vector<std::pair<int64_t, int64_t>> out;
    for (const auto& w : me.term().waits()) out.emplace_back(w.start_ms, w.timeout_ms);
    return out;
  }
  static std::vector<std::pair<int64_t, int64_t>> paced(int count, int64_t interval) {
    std::vector<std::pair<int64_t, int64_t>> out;
    for (int i = 0; i < count; ++i) out.emplace_back(i * interval, interval);
    return out;
  }
  int64_t now() { return me.term().vclock().now_ms(); }
};

TEST_F(LockHelpers, NetUseGivesUpAfterFiveAttemptsOneSecondApart) {
  me.make_people({"DAN"}, "OTHERS");
  ASSERT_TRUE(me.rt.db().use("OTHERS").ok());  // the area's earlier file is closed by the attempt
  ASSERT_TRUE(other.rt.db().use("PEOPLE", OpenMode::Exclusive).ok());
  EXPECT_FALSE(NET_USE(me.rt, "PEOPLE", false, 5));
  EXPECT_EQ(waits(), paced(5, 1000));
  EXPECT_EQ(now(), 5000);
  EXPECT_FALSE(me.rt.db().current().used());
}

TEST_F(LockHelpers, NetUseSucceedsAtOnceWhenFreeAndAfterTheOtherLetsGo) {
  EXPECT_TRUE(NET_USE(me.rt, "PEOPLE", true, 5));
  EXPECT_TRUE(me.rt.db().current().exclusive());
  EXPECT_TRUE(waits().empty());
  me.rt.db().close_all();
  ASSERT_TRUE(other.rt.db().use("PEOPLE").ok());
  // Held shared by the other user: each one-attempt call fails until the other closes.
  int attempts = 0;
  while (!NET_USE(me.rt, "PEOPLE", true, 1)) {
    if (++attempts == 2) other.rt.db().close_all();
  }
  EXPECT_TRUE(me.rt.db().current().used());
}

TEST_F(LockHelpers, WaitCountsForEachHelper) {
  ASSERT_TRUE(other.rt.db().use("PEOPLE").ok());
  ASSERT_TRUE(other.rt.db().current().flock().ok());
  ASSERT_TRUE(me.rt.db().use("PEOPLE").ok());
  struct Case {
    const char* what;
    bool (*helper)(Runtime&, double);
    double wait;
    int waits;
    int64_t interval;
  } cases[] = {
      {"FIL_LOCK 5", FIL_LOCK, 5, 10, 500},   // eleven attempts at 0, 0.5 ... 5.0
      {"REC_LOCK 5", REC_LOCK, 5, 10, 500},   // eleven attempts, the first two back to back
      {"ADD_REC 5", ADD_REC, 5, 10, 500},
      {"FIL_LOCK 2.5", FIL_LOCK, 2.5, 5, 500},  // six attempts
      {"REC_LOCK -1", REC_LOCK, -1, 0, 500},    // the first attempts only
  };
  for (const Case& c : cases) {
    me.term().vclock().advance_to(0);
    const std::size_t before = me.term().waits().size();
    const int64_t start = now();
    const uint32_t count = me.rt.db().current().lastrec();
    EXPECT_FALSE(c.helper(me.rt, c.wait)) << c.what;
    const auto& w = me.term().waits();
    ASSERT_EQ(w.size() - before, static_cast<std::size_t>(c.waits)) << c.what;
    for (int i = 0; i < c.waits; ++i) {
      EXPECT_EQ(w[before + i].start_ms - start, i * c.interval) << c.what << " wait " << i;
      EXPECT_EQ(w[before + i].timeout_ms, c.interval) << c.what;
    }
    EXPECT_EQ(me.rt.db().current().lastrec(), count) << c.what << ": nothing appended";
  }
  EXPECT_EQ(record_lock(me.rt, -1), RecordLock::kRefused);  // the other user's lock, told as such
  // Three attempts for NET_USE with 2.5 (2.5, 1.5, 0.5 remaining); none with a negative wait.
  me.rt.db().close_all();
  ASSERT_TRUE(other.rt.db().use("PEOPLE", OpenMode::Exclusive).ok());
  std::size_t before = me.term().waits().size();
  EXPECT_FALSE(NET_USE(me.rt, "PEOPLE", false, 2.5));
  EXPECT_EQ(me.term().waits().size() - before, 3u);
  before = me.term().waits().size();
  EXPECT_FALSE(NET_USE(me.rt, "PEOPLE", false, -1));
  EXPECT_EQ(me.term().waits().size(), before);
}

TEST_F(LockHelpers, ExclusiveUseAndOwnLocksSatisfyAtOnce) {
  ASSERT_TRUE(me.rt.db().use("PEOPLE", OpenMode::Exclusive).ok());
  EXPECT_TRUE(FIL_LOCK(me.rt, 5));
  EXPECT_TRUE(REC_LOCK(me.rt, 5));
  EXPECT_TRUE(waits().empty());
  me.rt.db().close_all();
  ASSERT_TRUE(me.rt.db().use("PEOPLE").ok());
  EXPECT_TRUE(ADD_REC(me.rt, 5));
  EXPECT_EQ(me.rt.db().current().recno(), 4u);
  EXPECT_EQ(me.rt.db().current().locked_record(), 4u);  // a shared append comes locked
  // The other user sees the new record at once.
  ASSERT_TRUE(other.rt.db().use("PEOPLE").ok());
  EXPECT_EQ(other.rt.db().current().lastrec(), 4u);
}

TEST_F(LockHelpers, RecLockWithoutACurrentRecord) {
  EXPECT_FALSE(REC_LOCK(me.rt, 5));  // no file at all: false at once
  EXPECT_EQ(record_lock(me.rt, 5), RecordLock::kNoRecord);
  ASSERT_TRUE(me.rt.db().use("PEOPLE").ok());
  ASSERT_TRUE(me.rt.db().current().go_to(99).ok());
  EXPECT_FALSE(REC_LOCK(me.rt, 5));
  EXPECT_EQ(record_lock(me.rt, 5), RecordLock::kNoRecord);  // told apart from another user's lock
  EXPECT_TRUE(waits().empty());
  // With no limit the program ends after the message and one key.
  me.term().key('k');
  EXPECT_THROW(REC_LOCK(me.rt, 0), QuitProgram);
  EXPECT_EQ(me.model_row(24), "Unexpected EOF condition - Please reindex files");
  EXPECT_FALSE(me.rt.db().current().used());
  EXPECT_EQ(me.term().keys_left(), 0u);
}

TEST_F(LockHelpers, AKeyShortensOneIntervalAndGoesOn) {
  ASSERT_TRUE(other.rt.db().use("PEOPLE").ok());
  ASSERT_TRUE(other.rt.db().current().flock().ok());
  ASSERT_TRUE(me.rt.db().use("PEOPLE").ok());
  me.term().key_at(1200, 'x');
  EXPECT_FALSE(FIL_LOCK(me.rt, 5));
  const auto& w = me.term().waits();
  EXPECT_EQ(w[2].start_ms, 1000);
  EXPECT_EQ(w[2].key, 'x');
  EXPECT_EQ(w[3].start_ms, 1200);  // the next interval starts when the key came
  // Each interval still counts half a second off the limit, so the whole wait is shorter.
  EXPECT_EQ(now(), 4700);
  EXPECT_EQ(me.rt.console().inkey(), 'x');  // the key goes on to what reads keys next
  EXPECT_EQ(me.rt.console().inkey(), 0);
}

// A line typed while a helper waits reaches the prompt whole once the helper has given up: its first
// key ended a wait, and it is not lost (UNLOCK does not arrive as NLOCK).
TEST_F(LockHelpers, ALineTypedDuringTheWaitReachesThePromptWhole) {
  ASSERT_TRUE(other.rt.db().use("PEOPLE").ok());
  ASSERT_TRUE(other.rt.db().current().rlock().ok());
  me.line("USE PEOPLE").line("REPLACE NAME WITH 'X'");
  int64_t at = 1200;
  for (char c : std::string("Y = 1\r")) me.term().key_at(at += 100, c);
  me.run();
  ASSERT_NE(me.var("Y"), nullptr);
  EXPECT_EQ(me.var("Y")->num(), 1);
}

// While they wait for another user the helpers show it on row 24, counting their attempts, and give
// the row back before they return: the caller's message lands on the row as it was.
TEST_F(LockHelpers, WhileWaitingEachShowsItsAttemptsThenGivesTheRowBack) {
  struct Case {
    const char* what;
    bool (*run)(Runtime&);
    const char* at_1200;   // attempts at 0, 0, 500, 1000 (the lock helpers) or 0, 1000 (NET_USE)
  } cases[] = {
      {"NET_USE", [](Runtime& rt) { return NET_USE(rt, "PEOPLE", true, 5); },
       " Waiting for exclusive use of PEOPLE... 2 of 5"},
      {"FIL_LOCK", [](Runtime& rt) { return FIL_LOCK(rt, 5); }, " Waiting for the file lock... 3 of 11"},
      {"REC_LOCK", [](Runtime& rt) { return REC_LOCK(rt, 5); },
       " Waiting for the lock of record 1... 4 of 11"},
      {"ADD_REC", [](Runtime& rt) { return ADD_REC(rt, 5); }, " Waiting to add a record... 4 of 11"},
  };
  ASSERT_TRUE(other.rt.db().use("PEOPLE").ok());
  ASSERT_TRUE(other.rt.db().current().flock().ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    me.term().vclock().advance_to(0);
    const int64_t start = me.term().vclock().now_ms();
    ASSERT_TRUE(me.rt.db().use("PEOPLE").ok());
    me.rt.console().clear();
    me.rt.console().say(24, 1, "Earlier words on the row");
    const Screen before = me.rt.console().screen();
    std::string seen = "(never)", seen_late = "(never)";
    me.term().at_time(start + 1200, [&] { seen = me.row(24); });
    me.term().at_time(start + 4800, [&] { seen_late = me.row(24); });
    EXPECT_FALSE(c.run(me.rt));
    EXPECT_EQ(seen, c.at_1200);
    EXPECT_NE(seen_late.find("Waiting"), std::string::npos) << seen_late;
    for (int r = 0; r < kRows; ++r) EXPECT_EQ(me.rt.console().screen().row(r), before.row(r)) << "row " << r;
    me.rt.db().close_all();
  }
}

TEST_F(LockHelpers, TheWaitingSignGoesWhenTheOtherUserLetsGo) {
  ASSERT_TRUE(other.rt.db().use("PEOPLE").ok());
  ASSERT_TRUE(other.rt.db().current().rlock().ok());
  ASSERT_TRUE(me.rt.db().use("PEOPLE").ok());
  std::string seen;
  me.term().at_time(1200, [&] {
    seen = me.row(24);
    other.rt.db().current().unlock();
  });
  EXPECT_TRUE(REC_LOCK(me.rt, 5));
  EXPECT_EQ(seen, " Waiting for the lock of record 1... 4 of 11");
  EXPECT_EQ(me.model_row(24), "");
  EXPECT_EQ(me.rt.db().current().locked_record(), 1u);
}

// At the prompt: REPLACE waits for the record, PACK for exclusive use; afterwards row 24 holds
// exactly the command's message, and the retries are paced as without the sign.
TEST_F(LockHelpers, AtThePromptTheCommandsMessageFollowsTheWaitingSign) {
  ASSERT_TRUE(other.rt.db().use("PEOPLE").ok());
  ASSERT_TRUE(other.rt.db().current().rlock().ok());
  std::vector<std::string> seen;
  auto look = [&] { seen.push_back(me.row(24)); };
  me.line("USE PEOPLE").line("REPLACE NAME WITH 'X'");
  me.term().at_time(2200, look);
  me.run([&] {
    EXPECT_EQ(me.row(24), " Record already in use.....Replace not done");
    EXPECT_EQ(me.row(23), " .");
    me.line("PACK");
    me.term().at_time(me.term().vclock().now_ms() + 1500, look);
  });
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], " Waiting for the lock of record 1... 6 of 11");
  EXPECT_EQ(seen[1], " Waiting for exclusive use of PEOPLE... 2 of 5");
  EXPECT_EQ(me.row(24), " Exclusive use could not be obtained to pack file...Pack not done");
  int retries = 0;
  for (const auto& w : me.term().waits())
    if (w.timeout_ms == 500 || w.timeout_ms == 1000) ++retries;
  EXPECT_EQ(retries, 10 + 5);
}

// @ GET of a field takes the record's lock before the field is drawn: what the other user stored
// while the record stood under the pointer is what the field shows, and what is edited.
TEST_F(LockHelpers, AGetDrawsTheFieldAsTheLockReadItAgain) {
  ASSERT_TRUE(other.rt.db().use("PEOPLE").ok());
  std::string shown;
  me.line("USE PEOPLE");
  me.run([&] {
    WorkArea& theirs = other.rt.db().current();
    ASSERT_TRUE(theirs.rlock().ok());
    ASSERT_TRUE(theirs.replace("NAME", Value::text("ANNABEL")).ok());
    theirs.unlock();
    me.line("@ 5,10 GET NAME");
    me.term().on_idle([&] {
      shown = me.row(5);
      me.key(key::kEnd).line("LE");
    });
  });
  EXPECT_EQ(shown, std::string(10, ' ') + "ANNABEL");
  ASSERT_TRUE(other.rt.db().current().go_to(1).ok());
  EXPECT_EQ(other.rt.db().current().value(0).str(), "ANNABELLE ");
}

}  // namespace
}  // namespace qz
