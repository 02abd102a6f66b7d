// A search through a large shared file, which reads the rest of the file in parts at once once it has
// gone a while without a hit: it stops on the same record as a search record by record (the first in
// order, deleted records passed over under SET DELETED), takes in records another program appended,
// and reports a file cut short under it.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "db_fixture.h"
#include "runtime/console/headless.h"
#include "runtime/runtime.h"
#include "support/status.h"

namespace qz {
namespace {

constexpr uint32_t kRecords = 300000;  // several parts of the search's
constexpr std::size_t kLength = 10;    // flag, NAME C(6), N N(3)

std::string record(bool deleted, const char* name) {
  std::string r = std::string(deleted ? "*" : " ") + name;
  r.resize(kLength - 3, ' ');
  return r + "  1";
}

class LargeSearch : public ::testing::Test {
 protected:
  LargeSearch() : dir(testing_db::scratch_dir()), rt(std::make_unique<HeadlessTerminal>()) {
    rt.settings().default_dir = dir;
    EXPECT_OK(rt.db().create_table("BIG", {{"NAME", 'C', 6, 0}, {"N", 'N', 3, 0}}));
    EXPECT_OK(rt.db().close_area());
  }
  // The file of kRecords records, HIT at the records named (1-based), those in deleted marked so.
  void make(const std::set<uint32_t>& hits, const std::set<uint32_t>& deleted = {}) {
    std::vector<std::string> rs;
    rs.reserve(kRecords);
    for (uint32_t r = 1; r <= kRecords; ++r) rs.push_back(record(deleted.count(r) > 0, hits.count(r) ? "HIT" : "NOBODY"));
    testing_db::append_records(path(), rs);
  }
  std::string path() const { return dir + "/BIG.DBF"; }
  // LOCATE FOR NAME = 'HIT' as the shell runs it: the record it stops on, 0 at the end of file.
  uint32_t locate(WorkArea& a) {
    EXPECT_OK(a.set_locate_text("NAME = 'HIT'"));
    EXPECT_OK(a.go_top());
    bool met = false;
    EXPECT_OK(a.skip_to_candidate(&met));
    if (a.eof()) return 0;
    EXPECT_TRUE(met);
    return a.recno();
  }
  std::string dir;
  Runtime rt;
};

TEST_F(LargeSearch, StopsOnTheFirstRecordInOrderThatPasses) {
  struct Case {
    std::set<uint32_t> hits, deleted;
    bool set_deleted;
    uint32_t expected;
  } cases[] = {
      {{}, {}, false, 0},
      {{250000, 120000, 290000, 120001}, {}, false, 120000},  // in several parts: the earliest
      {{2000, 200000}, {}, false, 2000},                        // before the search goes to parts
      {{kRecords}, {}, false, kRecords},
      {{150000, 260000}, {150000}, true, 260000},  // a deleted hit passed over under SET DELETED
      {{150000, 260000}, {150000}, false, 150000},
      {{299999}, {299999}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("expected " + std::to_string(c.expected));
    std::filesystem::remove(path());
    EXPECT_OK(rt.db().create_table("BIG", {{"NAME", 'C', 6, 0}, {"N", 'N', 3, 0}}));
    EXPECT_OK(rt.db().close_area());
    make(c.hits, c.deleted);
    rt.settings().deleted = c.set_deleted;
    ASSERT_TRUE((rt.db().use("BIG", OpenMode::Shared)).ok());
    WorkArea& a = rt.db().current();
    EXPECT_EQ(locate(a), c.expected);
    // The filtered move and COUNT stand on the same records.
    ASSERT_TRUE((a.set_filter("NAME = 'HIT'")).ok());
    EXPECT_OK(a.go_top());
    EXPECT_EQ(a.eof() ? 0 : a.recno(), c.expected);
    ASSERT_TRUE((a.set_filter("")).ok());
    std::vector<uint64_t> counts(8, 0);
    std::vector<WorkArea::Visitor> visitors;
    for (std::size_t i = 0; i < counts.size(); ++i) visitors.emplace_back([&counts, i](const char*) { ++counts[i]; });
    auto compiled = rt.expr().host().compile("NAME = 'HIT'");
    EXPECT_OK(a.go_top());
    bool done = false;
    EXPECT_OK(a.scan(rt.expr().host().record_test(compiled.get(), a), visitors, &done));
    EXPECT_TRUE(done);
    uint64_t counted = 0;
    for (uint64_t n : counts) counted += n;
    uint64_t live = 0;
    for (uint32_t h : c.hits) live += !(c.set_deleted && c.deleted.count(h));
    EXPECT_EQ(counted, live);
    EXPECT_OK(rt.db().close_area());
  }
}

// A test that keeps state of its own or asks the console (the browse's search) is run by the calling
// thread alone, however far the search goes, and stops on the same record.
TEST_F(LargeSearch, ASerialTestRunsOnTheCallingThreadOnly) {
  make({250000});
  ASSERT_TRUE((rt.db().use("BIG", OpenMode::Shared)).ok());
  WorkArea& a = rt.db().current();
  const std::thread::id caller = std::this_thread::get_id();
  uint64_t tested = 0, elsewhere = 0;  // plain counters: a second thread would race on them
  EXPECT_OK(a.go_top());
  EXPECT_OK(a.skip_to_passing(RecordTest::serial([&](const char* rec) {
    ++tested;
    if (std::this_thread::get_id() != caller) ++elsewhere;
    return std::string_view(rec + 1, 3) == "HIT";
  })));
  EXPECT_EQ(a.eof() ? 0 : a.recno(), 250000u);
  EXPECT_EQ(elsewhere, 0u);
  EXPECT_EQ(tested, 250000u);
  EXPECT_OK(rt.db().close_area());
}

TEST_F(LargeSearch, TakesInRecordsAppendedMeanwhileAndReportsAFileCutShort) {
  make({});
  ASSERT_TRUE((rt.db().use("BIG", OpenMode::Shared)).ok());
  WorkArea& a = rt.db().current();
  EXPECT_EQ(locate(a), 0u);
  testing_db::append_records(path(), {record(false, "HIT")});  // another program's append
  EXPECT_EQ(locate(a), kRecords + 1);

  // Cut shorter than the count by another program: the record cut short is reported, not passed over.
  EXPECT_OK(a.go_top());
  std::filesystem::resize_file(path(), 1 + 32 * 3 + 200000 * kLength + 5);
  EXPECT_OK(a.set_locate_text("NAME = 'HIT'"));
  const Status st = a.skip_to_candidate();
  EXPECT_FALSE(st.ok());
  EXPECT_NE(st.message().find("cut short"), std::string::npos) << st.message();
}

}  // namespace
}  // namespace qz
