// A change in every record under the file lock, as REPLACE ALL makes it (a batch: set_buffered), in
// whatever order the walk takes: the file ends as a model of the changes says, written a stretch at a
// time rather than a record per jump; an index whose keys move is left as it was until the batch
// ends and is then built again, true; other users read the old index meanwhile.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <numeric>
#include <random>

#include "db_fixture.h"
#include "index_check.h"
#include "runtime/db/ntx.h"
#include "runtime/os/io.h"
#include "support/status.h"

namespace qz {
namespace {

using testing_db::DbTest;
using testing_db::make_runtime;
using testing_db::read_file;

constexpr int kRecords = 3000;

std::string name_of(int i) { return "N" + std::to_string(i * 7919 % 10007); }

uint64_t inode_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

class Batch : public DbTest {
 protected:
  void SetUp() override {
    auto rt = make_runtime(dir);
    Workspace& ws = rt->db();
    ASSERT_TRUE(ws.create_table("P", {{"NAME", 'C', 10, 0}, {"AGE", 'N', 6, 0}}).ok());
    ASSERT_TRUE(ws.use("P", OpenMode::Exclusive).ok());
    WorkArea& a = ws.current();
    a.set_buffered(true);
    for (int i = 1; i <= kRecords; ++i) {
      ASSERT_TRUE(a.append_blank().ok());
      ASSERT_TRUE(a.replace("NAME", Value::text(name_of(i))).ok());
      ASSERT_TRUE(a.replace("AGE", Value::number(i, 6, 0)).ok());
    }
    a.set_buffered(false);
    ASSERT_TRUE(a.create_index("BYAGE", "AGE").ok());
    ASSERT_TRUE(a.create_index("BYNAME", "NAME").ok());
  }

  // AGE of each record as the file holds it.
  std::vector<int> ages() {
    auto rt = make_runtime(dir);
    Workspace& ws = rt->db();
    EXPECT_TRUE(ws.use("P", OpenMode::Shared).ok());
    std::vector<int> out;
    for (uint32_t r = 1; r <= ws.current().lastrec(); ++r) {
      EXPECT_OK(ws.current().go_to(r));
      out.push_back(static_cast<int>(ws.current().value(1).num()));
    }
    return out;
  }
};

TEST_F(Batch, ChangesInAnyOrderReachTheFileAStretchAtATime) {
  std::mt19937 rng(11);
  std::vector<uint32_t> forward(kRecords);
  std::iota(forward.begin(), forward.end(), 1u);
  std::vector<uint32_t> shuffled = forward;
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  std::vector<uint32_t> strided;  // far jumps, then the records in between
  for (uint32_t s = 0; s < 7; ++s)
    for (uint32_t r = 1 + s; r <= kRecords; r += 7) strided.push_back(r);
  struct Case {
    const char* name;
    std::vector<uint32_t> order;
    bool by_name;    // the walk in NAME order, as REPLACE ALL under that index takes it
    std::size_t again;  // the first records of the walk visited again at its end
  } cases[] = {{"physical", forward, false, 0},
               {"reverse", {forward.rbegin(), forward.rend()}, false, 0},
               {"strided", strided, false, 0},
               {"shuffled, some twice", shuffled, false, 500},
               {"in NAME order", {}, true, 0}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> model = ages();
    uint64_t writes = 0;
    {
      auto rt = make_runtime(dir);
      Workspace& ws = rt->db();
      ASSERT_TRUE(ws.use("P", OpenMode::Shared).ok());
      WorkArea& a = ws.current();
      ASSERT_TRUE(a.open_index("BYNAME").ok());
      ASSERT_TRUE(a.open_index("BYAGE").ok());
      ASSERT_TRUE(a.flock().ok());
      if (c.by_name) ASSERT_TRUE(a.records_in_order(&c.order).ok());
      ASSERT_EQ(c.order.size(), static_cast<std::size_t>(kRecords));
      c.order.insert(c.order.end(), c.order.begin(), c.order.begin() + static_cast<std::ptrdiff_t>(c.again));
      set_io_fault_hook([&](IoOp op, const std::string&) {
        writes += op == IoOp::Write;
        return 0;
      });
      a.set_buffered(true);
      for (std::size_t i = 0; i < c.order.size(); ++i) {
        const uint32_t r = c.order[i];
        ASSERT_TRUE(a.go_to(r).ok());
        // A record changed before reads as changed.
        ASSERT_EQ(a.value(1).num(), model[r - 1]) << "record " << r;
        model[r - 1] = (model[r - 1] * 3 + static_cast<int>(i)) % 100000;
        ASSERT_TRUE(a.replace("AGE", Value::number(model[r - 1], 6, 0)).ok());
        if (i % 1000 == 999) {  // a record far from the walk, read and left
          ASSERT_TRUE(a.go_to(1 + (r * 31) % kRecords).ok());
          ASSERT_EQ(a.value(1).num(), model[(r * 31) % kRecords]);
        }
      }
      ASSERT_TRUE(a.commit().ok());
      a.set_buffered(false);
      set_io_fault_hook(nullptr);
    }
    EXPECT_EQ(ages(), model);
    // 3,000 records of 17 bytes: a few stretches, not a write per jump (the index on AGE, whose keys
    // moved, is rebuilt in a handful of page writes).
    EXPECT_LT(writes, 100u) << writes << " writes";
    const auto v = testing_db::check_indexes(dir, "P", {"BYAGE", "BYNAME"});
    for (const auto& x : v) {
      EXPECT_FALSE(x.stale);
      EXPECT_TRUE(x.wrong.empty()) << x.wrong;
    }
  }
}

// REPLACE ALL NAME under the index on NAME: every key moves. The index file stays as it was while the
// batch runs (another user seeks and walks the old keys without a fault), and the batch's end puts a
// rebuilt, true index in its place, which the other user then reads. The index on AGE, whose keys did
// not move, is the same file as before.
TEST_F(Batch, AnIndexWhoseKeysMoveIsBuiltAgainAtTheEnd) {
  const std::string before = read_file(path("BYNAME.NTX"));
  const uint64_t age_inode = inode_of(path("BYAGE.NTX"));
  auto rt = make_runtime(dir), other = make_runtime(dir);
  Workspace& ws = rt->db();
  ASSERT_TRUE(ws.use("P", OpenMode::Shared).ok());
  WorkArea& a = ws.current();
  ASSERT_TRUE(a.open_index("BYNAME").ok());
  ASSERT_TRUE(a.open_index("BYAGE").ok());
  ASSERT_TRUE(other->db().use("P", OpenMode::Shared).ok());
  WorkArea& o = other->db().current();
  ASSERT_TRUE(o.open_index("BYNAME").ok());
  ASSERT_TRUE(a.flock().ok());
  std::vector<uint32_t> order;
  ASSERT_TRUE(a.records_in_order(&order).ok());
  a.set_buffered(true);
  for (std::size_t i = 0; i < order.size(); ++i) {
    ASSERT_TRUE(a.go_to(order[i]).ok());
    ASSERT_TRUE(a.replace("NAME", Value::text("X" + name_of(static_cast<int>(order[i])))).ok());
    if (i == order.size() / 2) {
      EXPECT_EQ(read_file(path("BYNAME.NTX")), before);
      ASSERT_TRUE(o.seek(Value::text(name_of(5))).ok());
      EXPECT_TRUE(o.found());
      int seen = 0;
      for (EXPECT_OK(o.go_top()); !o.eof(); EXPECT_OK(o.skip())) ++seen;
      EXPECT_EQ(seen, kRecords);
    }
  }
  EXPECT_EQ(read_file(path("BYNAME.NTX")), before);
  ASSERT_TRUE(a.commit().ok());
  a.set_buffered(false);
  EXPECT_EQ(inode_of(path("BYAGE.NTX")), age_inode);
  EXPECT_FALSE(std::filesystem::exists(path("BYNAME.NTX.chg~")));
  // The first user's own index moves in the new order at once.
  ASSERT_TRUE(a.seek(Value::text("X" + name_of(5))).ok());
  EXPECT_TRUE(a.found());
  EXPECT_EQ(a.recno(), 5u);
  a.unlock();
  ASSERT_TRUE(o.seek(Value::text("X" + name_of(7))).ok());
  EXPECT_TRUE(o.found());
  EXPECT_EQ(o.recno(), 7u);
  for (const auto& v : testing_db::check_indexes(dir, "P", {"BYNAME", "BYAGE"})) {
    EXPECT_FALSE(v.stale);
    EXPECT_TRUE(v.wrong.empty()) << v.wrong;
  }
}

// Appends in a batch under the file lock, as APPEND FROM makes them: a few keep the index one key at a
// time (the same file); many more than a rebuild costs stop its upkeep, the file staying as it was
// while the batch runs (another user seeks the old keys), and the batch's end builds it again with
// every record, old and new, in it.
TEST_F(Batch, ManyAppendsBuildTheIndexAgainAtTheEndAFewKeepIt) {
  struct Case {
    int appends;
    bool rebuilt;
  } cases[] = {{100, false}, {2500, true}};
  int total = kRecords;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.appends) + " appends");
    const std::string before = read_file(path("BYNAME.NTX"));
    const uint64_t inode = inode_of(path("BYNAME.NTX"));
    auto rt = make_runtime(dir), other = make_runtime(dir);
    ASSERT_TRUE(rt->db().use("P", OpenMode::Shared).ok());
    WorkArea& a = rt->db().current();
    ASSERT_TRUE(a.open_index("BYNAME").ok());
    ASSERT_TRUE(a.open_index("BYAGE").ok());
    ASSERT_TRUE(other->db().use("P", OpenMode::Shared).ok());
    WorkArea& o = other->db().current();
    ASSERT_TRUE(o.open_index("BYNAME").ok());
    {
      std::ofstream sdf(path("MORE.TXT"));
      for (int i = 1; i <= c.appends; ++i) {
        std::string name = "A" + std::to_string(total + i);
        name.resize(10, ' ');
        sdf << name << "     0\r\n";
      }
    }
    ASSERT_TRUE(a.flock().ok());
    int data_writes = 0;
    if (c.rebuilt) {  // the other user reads the old file while the batch runs
      set_io_fault_hook([&](IoOp op, const std::string& p) {
        if (op != IoOp::Write || p.size() < 5 || p.substr(p.size() - 5) != "P.DBF") return 0;
        ++data_writes;
        EXPECT_EQ(read_file(path("BYNAME.NTX")), before);
        EXPECT_TRUE(o.seek(Value::text(name_of(5))).ok());
        EXPECT_TRUE(o.found());
        return 0;
      });
    }
    const Status st = rt->db().append_from("MORE", true);
    set_io_fault_hook(nullptr);
    ASSERT_TRUE(st.ok()) << st.message();
    EXPECT_EQ(data_writes > 0, c.rebuilt);
    a.unlock();
    total += c.appends;
    EXPECT_EQ(inode_of(path("BYNAME.NTX")) != inode, c.rebuilt);
    ASSERT_TRUE(a.seek(Value::text("A" + std::to_string(total))).ok());
    EXPECT_TRUE(a.found());
    EXPECT_EQ(a.recno(), static_cast<uint32_t>(total));
    ASSERT_TRUE(o.seek(Value::text("A" + std::to_string(total - 1))).ok());
    EXPECT_TRUE(o.found());
    EXPECT_EQ(o.recno(), static_cast<uint32_t>(total - 1));
    for (const auto& v : testing_db::check_indexes(dir, "P", {"BYNAME", "BYAGE"})) {
      EXPECT_FALSE(v.stale);
      EXPECT_TRUE(v.wrong.empty()) << v.wrong;
    }
  }
}

// The write of the changed records fails (the disk full for a moment): the command says so, and the
// index on NAME is the file it was before, known stale, not one built from records the file lacks.
TEST_F(Batch, AFailedWriteLeavesTheIndexAsItWas) {
  const std::string before = read_file(path("BYNAME.NTX"));
  {
    auto rt = make_runtime(dir);
    Workspace& ws = rt->db();
    ASSERT_TRUE(ws.use("P", OpenMode::Shared).ok());
    WorkArea& a = ws.current();
    ASSERT_TRUE(a.open_index("BYNAME").ok());
    ASSERT_TRUE(a.flock().ok());
    a.set_buffered(true);
    bool failed = false;
    set_io_fault_hook([&](IoOp op, const std::string& p) {
      if (op != IoOp::Write || failed || p.size() < 5 || p.substr(p.size() - 5) != "P.DBF") return 0;
      failed = true;
      return ENOSPC;
    });
    Status st;
    for (uint32_t r = 1; r <= kRecords && st.ok(); ++r) {
      st = a.go_to(r);
      if (st.ok()) st = a.replace("NAME", Value::text("X" + name_of(static_cast<int>(r))));
    }
    if (st.ok()) st = a.commit();
    EXPECT_EQ(st.kind(), ErrorKind::FileIo);
    a.set_buffered(false);
    set_io_fault_hook(nullptr);
    EXPECT_TRUE(failed);
  }
  EXPECT_EQ(read_file(path("BYNAME.NTX")), before);
  EXPECT_TRUE(testing_db::check_index(dir, "P", "BYNAME").stale);
}

// A move through the index in the middle of the batch finds it in step: it is built then, and the
// changes after it are kept in a second build at the end. A unique index keeps the first record of
// each key, whatever order the keys moved in.
TEST_F(Batch, AMoveThroughTheIndexInTheMiddleBuildsItThenAndAUniqueIndexKeepsTheFirstRecord) {
  auto rt = make_runtime(dir);
  Workspace& ws = rt->db();
  ASSERT_TRUE(ws.use("P", OpenMode::Exclusive).ok());
  WorkArea& a = ws.current();
  ASSERT_TRUE(a.create_index("UNAME", "NAME", true).ok());
  ASSERT_TRUE(a.open_index("BYNAME").ok());
  a.set_buffered(true);
  for (uint32_t r = kRecords; r >= 1; --r) {
    ASSERT_TRUE(a.go_to(r).ok());
    ASSERT_TRUE(a.replace("NAME", Value::text(r % 2 ? "ODD" : "EVEN" + std::to_string(r % 10))).ok());
    if (r == kRecords / 2) {
      ASSERT_TRUE(a.go_top().ok());  // UNAME: EVEN0 first, its lowest record among those changed so far
      EXPECT_EQ(a.value(0).str(), "EVEN0     ");
      EXPECT_EQ(a.recno(), 1500u);
      ASSERT_TRUE(a.go_to(r).ok());
    }
  }
  a.set_buffered(false);
  std::string walk;
  for (EXPECT_OK(a.go_top()); !a.eof(); EXPECT_OK(a.skip())) walk += std::to_string(a.recno()) + " ";
  EXPECT_EQ(walk, "10 2 4 6 8 1 ");  // EVEN0 .. EVEN8, ODD: the first record of each
  ws.close_all();
  for (const char* x : {"UNAME", "BYNAME"}) {
    const auto v = testing_db::check_index(dir, "P", x);
    EXPECT_FALSE(v.stale) << x;
    if (std::string(x) == "BYNAME") EXPECT_TRUE(v.wrong.empty()) << v.wrong;
  }
}

// The records a walk in the area's order stands on, read from the index alone when the deleted
// setting lets every record stand, and from the records when it does not.
TEST_F(Batch, RecordsInOrderAreTheWalksRecords) {
  auto rt = make_runtime(dir);
  Workspace& ws = rt->db();
  ASSERT_TRUE(ws.use("P", OpenMode::Shared).ok());
  WorkArea& a = ws.current();
  ASSERT_TRUE(a.flock().ok());
  for (uint32_t r = 3; r <= kRecords; r += 5) {
    ASSERT_TRUE(a.go_to(r).ok());
    ASSERT_TRUE(a.delete_record().ok());
  }
  for (bool indexed : {false, true})
    for (bool deleted : {false, true}) {
      SCOPED_TRACE(std::string(indexed ? "NAME order" : "record order") + (deleted ? ", deleted on" : ""));
      a.close_indexes();
      if (indexed) ASSERT_TRUE(a.open_index("BYNAME").ok());
      rt->settings().deleted = deleted;
      std::vector<uint32_t> walk, got;
      for (EXPECT_OK(a.go_top()); !a.eof(); EXPECT_OK(a.skip())) walk.push_back(a.recno());
      ASSERT_TRUE(a.records_in_order(&got).ok());
      EXPECT_EQ(got, walk);
      EXPECT_TRUE(a.eof());
      EXPECT_EQ(walk.size(), deleted ? kRecords - kRecords / 5 : kRecords);
    }
}

}  // namespace
}  // namespace qz
