// The network helpers against a second user: the exact sequence of attempts and waits on the virtual
// clock (a five-second retry costs no real time).
#include <gtest/gtest.h>

#include <vector>

#include "runtime/console/keys.h"
#include "shell/locks/locks.h"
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
  ASSERT_TRUE(other.rt.db().current().flock());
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
  ASSERT_TRUE(me.rt.db().use("PEOPLE").ok());
  ASSERT_TRUE(me.rt.db().current().go_to(99).ok());
  EXPECT_FALSE(REC_LOCK(me.rt, 5));
  EXPECT_TRUE(waits().empty());
  // With no limit the program ends after the message and one key.
  me.term().key('k');
  EXPECT_THROW(REC_LOCK(me.rt, 0), QuitProgram);
  EXPECT_EQ(me.model_row(24), "Unexpected EOF condition - Please reindex files");
  EXPECT_FALSE(me.rt.db().current().used());
  EXPECT_EQ(me.term().keys_left(), 0u);
}

TEST_F(LockHelpers, AKeyShortensOneIntervalAndIsConsumed) {
  ASSERT_TRUE(other.rt.db().use("PEOPLE").ok());
  ASSERT_TRUE(other.rt.db().current().flock());
  ASSERT_TRUE(me.rt.db().use("PEOPLE").ok());
  me.term().key_at(1200, 'x');
  EXPECT_FALSE(FIL_LOCK(me.rt, 5));
  const auto& w = me.term().waits();
  EXPECT_EQ(w[2].start_ms, 1000);
  EXPECT_EQ(w[2].key, 'x');
  EXPECT_EQ(w[3].start_ms, 1200);  // the next interval starts when the key came
  // Each interval still counts half a second off the limit, so the whole wait is shorter.
  EXPECT_EQ(now(), 4700);
  EXPECT_EQ(me.rt.console().inkey(), 0);  // the key is gone
}

}  // namespace
}  // namespace qz
