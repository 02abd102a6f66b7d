// An index left behind by writes that did not keep it, damaged, or beside leftovers of a killed
// command: the open says so, SEEK refuses to answer from it, keys naming records that do not exist
// are reported, REINDEX rebuilds it from its key, and nothing of the killed command stays behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "db_fixture.h"
#include "index_check.h"
#include "ntx_test_files.h"
#include "runtime/db/index_mark.h"
#include "runtime/db/locks.h"
#include "runtime/os/io.h"
#include "support/status.h"
#include "unit/os/planted.h"

namespace qz {
namespace {

using testing_db::check_index;
using testing_db::DbTest;
using testing_db::make_runtime;
using testing_db::read_file;
using testing_db::write_file;
namespace fs = std::filesystem;

constexpr uint32_t kRecordLength = 1 + 10 + 3 + 8 + 1;
constexpr uint32_t kHeaderLength = 32 + 4 * 32 + 1;

class StaleIndex : public DbTest {
 protected:
  void SetUp() override {
    rt_ = make_runtime(dir);
    make_people(ws(), {"CID", "ANN", "BOB", "DOT", "EVE"});
    ASSERT_TRUE(ws().use("PEOPLE", OpenMode::Exclusive).ok());
    ASSERT_TRUE(area().create_index("NAMES", "NAME").ok());
    ws().close_all();
  }
  Workspace& ws() { return rt_->db(); }
  WorkArea& area() { return rt_->db().current(); }
  // Opens PEOPLE shared with NAMES; the index's notice kind, if any.
  const Notice* open_with_index() {
    ws().close_all();
    EXPECT_TRUE(ws().use("PEOPLE").ok());
    EXPECT_FALSE(area().open_index("NAMES").is_error());
    for (const Notice& n : area().notices())
      if (n.kind == Notice::Kind::kIndexStale || n.kind == Notice::Kind::kIndexDamaged) return &n;
    return nullptr;
  }
  // What another program does to the data file, its time moved past the index's.
  void write_behind(std::size_t off, const std::string& bytes) {
    std::string dbf = read_file(path("PEOPLE.DBF"));
    if (dbf.size() < off + bytes.size()) dbf.resize(off + bytes.size());
    dbf.replace(off, bytes.size(), bytes);
    write_file(path("PEOPLE.DBF"), dbf);
    earlier_than(path("NAMES.NTX"), path("PEOPLE.DBF"));
  }
  // Not in the same clock tick, and never in the future.
  static void earlier_than(const std::string& a, const std::string& b) {
    fs::last_write_time(a, fs::last_write_time(b) - std::chrono::seconds(2));
  }
  static std::string count_bytes(uint32_t n) {
    return {static_cast<char>(n & 0xFF), static_cast<char>(n >> 8 & 0xFF), 0, 0};
  }
  std::unique_ptr<Runtime> rt_;
};

TEST_F(StaleIndex, WritesThatDidNotKeepTheIndexAreToldAtTheOpen) {
  const std::string dbf = read_file(path("PEOPLE.DBF")), ntx = read_file(path("NAMES.NTX"));
  struct Case {
    const char* what;
    std::function<void()> behind;
  } cases[] = {
      // The row of the report: a record renamed behind the index.
      {"a key renamed by another program", [&] { write_behind(kHeaderLength + 1, "ZOE       "); }},
      {"a record appended by another program",
       [&] {
         write_behind(kHeaderLength + 5 * kRecordLength, " FAY        33        F\x1A");
         write_behind(4, count_bytes(6));
       }},
      {"a change made here without the index open",
       [&] {
         ASSERT_TRUE(ws().use("PEOPLE", OpenMode::Exclusive).ok());
         ASSERT_TRUE(area().replace("AGE", Value::number(9, 3, 0)).ok());
         ws().close_all();
         earlier_than(path("NAMES.NTX"), path("PEOPLE.DBF"));
       }},
      // Times that say nothing (the files copied): the counts still tell.
      {"records the index cannot hold",
       [&] {
         std::string more;
         for (int i = 0; i < 60; ++i) more += " X          20        F";
         write_behind(kHeaderLength + 5 * kRecordLength, more + "\x1A");
         write_behind(4, count_bytes(65));
         earlier_than(path("PEOPLE.DBF"), path("NAMES.NTX"));
       }},
      {"an index with keys beside an empty file",
       [&] {
         write_behind(4, count_bytes(0));
         earlier_than(path("PEOPLE.DBF"), path("NAMES.NTX"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ws().close_all();
    write_file(path("PEOPLE.DBF"), dbf);
    write_file(path("NAMES.NTX"), ntx);
    c.behind();
    const Notice* n = open_with_index();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->kind, Notice::Kind::kIndexStale);
    EXPECT_EQ(n->file, "NAMES.NTX");
    EXPECT_NE(n->detail.find("may be out of date"), std::string::npos) << n->detail;
    EXPECT_TRUE(area().index_stale(1));
    // SEEK refuses rather than stand on the wrong record; the pointer stays.
    ASSERT_TRUE(area().go_to(2).ok());
    const uint32_t at = area().recno();
    Status st = area().seek(Value::text("ANN"));
    EXPECT_EQ(st.kind(), ErrorKind::Operation);
    EXPECT_NE(st.message().find("NAMES.NTX may be out of date"), std::string::npos) << st.message();
    EXPECT_EQ(area().recno(), at);
    // Nothing is rebuilt on its own; REINDEX brings it up to date.
    ws().close_all();
    ASSERT_TRUE(ws().use("PEOPLE", OpenMode::Exclusive).ok());
    ASSERT_FALSE(area().open_index("NAMES").is_error());
    ASSERT_TRUE(area().reindex().ok());
    EXPECT_FALSE(area().index_stale(1));
    ws().close_all();
    const testing_db::IndexVerdict v = check_index(dir, "PEOPLE", "NAMES");
    EXPECT_FALSE(v.stale);
    EXPECT_TRUE(v.wrong.empty()) << v.wrong;
  }
}

// Changes made here with the index open never make it look stale: the index's time follows each
// change's last write to the data file, deletions and batches included.
TEST_F(StaleIndex, ChangesThatKeptTheIndexLeaveItTrusted) {
  ASSERT_EQ(open_with_index(), nullptr);
  ASSERT_TRUE(area().go_to(3).ok());
  ASSERT_TRUE(area().rlock().ok());
  ASSERT_TRUE(area().replace("AGE", Value::number(50, 3, 0)).ok());
  ASSERT_TRUE(area().delete_record().ok());
  ASSERT_TRUE(area().flock().ok());
  area().set_buffered(true);
  for (EXPECT_OK(area().go_top()); !area().eof(); EXPECT_OK(area().skip())) ASSERT_TRUE(area().replace("OK", Value::logical(true)).ok());
  ASSERT_TRUE(area().append_blank().ok());
  area().set_buffered(false);
  ws().close_all();
  EXPECT_GE(fs::last_write_time(path("NAMES.NTX")), fs::last_write_time(path("PEOPLE.DBF")));
  EXPECT_EQ(open_with_index(), nullptr);
  EXPECT_FALSE(fs::exists(path("NAMES.NTX.chg~")));
}

// The row of the report: keys naming record 0 or records past the end were passed over, so SEEK
// missed a record that exists. They are reported, and the index is stale from then on.
TEST_F(StaleIndex, KeysNamingRecordsThatDoNotExistAreReported) {
  using namespace ntx_test;
  const std::string ntx = read_file(path("NAMES.NTX"));
  const uint32_t root = u32(ntx, 4);
  for (uint32_t bad : {0u, 77u}) {
    SCOPED_TRACE("record " + std::to_string(bad));
    std::string b = ntx;
    const uint32_t item = root + u16(b, root + 2);  // the first key in order: ANN, record 2
    put32(b, item + 4, bad);
    write_file(path("NAMES.NTX"), b);
    ASSERT_EQ(open_with_index(), nullptr);  // nothing cheap tells
    Status st = area().go_top();
    EXPECT_EQ(st.kind(), ErrorKind::FileFormat);
    EXPECT_NE(st.message().find("NAMES.NTX: a key names record " + std::to_string(bad) + ", which the file does not hold"),
              std::string::npos)
        << st.message();
    EXPECT_TRUE(area().eof());
    EXPECT_TRUE(area().index_stale(1));
    EXPECT_EQ(area().seek(Value::text("BOB")).kind(), ErrorKind::Operation);
    // Fresh, a seek meets it too.
    ASSERT_EQ(open_with_index(), nullptr);
    EXPECT_EQ(area().seek(Value::text("ANN")).kind(), ErrorKind::FileFormat);
  }
}

// The row of the report: REINDEX of an index whose header is damaged failed, while INDEX ON to the
// same name worked. The key expression still reads: the open says the index is damaged, it gives no
// order, SEEK refuses, and REINDEX rebuilds it. When the key cannot be read either, the error says
// what to do.
TEST_F(StaleIndex, ReindexRebuildsAnIndexWhoseHeaderIsDamaged) {
  const std::string ntx = read_file(path("NAMES.NTX"));
  struct Case {
    std::size_t off;
    uint8_t value;
  } cases[] = {{0, 0x00}, {4, 0x07}, {12, 0x00}, {14, 0x00}, {18, 0xFF}, {6, 0x7F}};
  for (const Case& c : cases) {
    SCOPED_TRACE("header byte " + std::to_string(c.off));
    std::string b = ntx;
    b[c.off] = static_cast<char>(c.value);
    write_file(path("NAMES.NTX"), b);
    ws().close_all();
    ASSERT_TRUE(ws().use("PEOPLE", OpenMode::Exclusive).ok());
    Status st = area().open_index("NAMES");
    ASSERT_TRUE(st.ok()) << st.message();
    ASSERT_EQ(area().notices().size(), 1u);
    EXPECT_EQ(area().notices()[0].kind, Notice::Kind::kIndexDamaged);
    EXPECT_TRUE(area().index_damaged(1));
    EXPECT_EQ(area().index_expression(1), "NAME");
    ASSERT_TRUE(area().go_top().ok());
    EXPECT_EQ(area().recno(), 1u);  // record order
    EXPECT_EQ(area().seek(Value::text("ANN")).kind(), ErrorKind::Operation);
    ASSERT_TRUE(area().reindex().ok());
    EXPECT_FALSE(area().index_damaged(1));
    ASSERT_TRUE(area().seek(Value::text("BOB")).ok());
    EXPECT_EQ(area().recno(), 3u);
    ws().close_all();
    EXPECT_TRUE(check_index(dir, "PEOPLE", "NAMES").wrong.empty());
  }
  std::string b = ntx;
  b[0] = 0;
  b[22] = 0x01;  // the key expression unreadable too
  write_file(path("NAMES.NTX"), b);
  ASSERT_TRUE(ws().use("PEOPLE", OpenMode::Exclusive).ok());
  Status st = area().open_index("NAMES");
  EXPECT_EQ(st.kind(), ErrorKind::FileFormat);
  EXPECT_NE(st.message().find("build it again with INDEX ON key TO NAMES"), std::string::npos) << st.message();
}

// A change whose write failed leaves the index's mark: every later open says it may be out of date,
// until a rebuild; a rebuilt file takes no mark made for the old one.
TEST_F(StaleIndex, AFailedChangeLeavesTheIndexStaleUntilItIsRebuilt) {
  ASSERT_EQ(open_with_index(), nullptr);
  ASSERT_TRUE(area().flock().ok());
  ASSERT_TRUE(area().go_to(4).ok());
  set_io_fault_hook([&](IoOp op, const std::string& p) {
    return op == IoOp::Write && p == path("NAMES.NTX") ? ENOSPC : 0;
  });
  EXPECT_EQ(area().replace("NAME", Value::text("AAA")).kind(), ErrorKind::FileIo);
  set_io_fault_hook(nullptr);
  EXPECT_TRUE(area().index_stale(1));
  for (int i = 0; i < 2; ++i) {
    const Notice* n = open_with_index();
    ASSERT_NE(n, nullptr);
    EXPECT_NE(n->detail.find("a change to it did not finish"), std::string::npos) << n->detail;
  }
  ws().close_all();
  ASSERT_TRUE(ws().use("PEOPLE", OpenMode::Exclusive).ok());
  ASSERT_TRUE(area().create_index("NAMES", "NAME").ok());
  EXPECT_FALSE(fs::exists(path("NAMES.NTX.chg~")));
  EXPECT_EQ(open_with_index(), nullptr);
}

// The row of the report: files a killed command left beside the data (up to 74 MB) were never
// removed. A leftover is removed at the next open or rebuild; one whose writer is alive stays.
TEST_F(StaleIndex, LeftoversOfAKilledCommandAreRemovedAtTheNextOpenOrRebuild) {
  const std::vector<std::string> leftovers = {"PEOPLE.DBF.new~", "NAMES.NTX.new~", "NAMES.NTX.chg~.new~",
                                              fs::absolute(path("PEOPLE.DBF")).string() + ".ren~.new~"};
  for (const std::string& f : leftovers) write_file(f[0] == '/' ? f : path(f), std::string(3000, 'x'));
  // One still being written: its writer holds the lock.
  write_file(path("OTHER.NTX.new~"), "y");
  OsFile writer;
  ASSERT_EQ(OsFile::open(path("OTHER.NTX.new~"), true, &writer), 0);
  ASSERT_EQ(writer.lock(kOpenModeByte, 1, true), LockResult::Granted);
  fs::copy_file(path("NAMES.NTX"), path("OTHER.NTX"));
  ASSERT_EQ(open_with_index(), nullptr);
  ASSERT_TRUE(area().open_index("OTHER").ok());
  for (const std::string& f : leftovers) EXPECT_FALSE(fs::exists(f[0] == '/' ? f : path(f))) << f;
  EXPECT_TRUE(fs::exists(path("OTHER.NTX.new~")));
  writer.close();
  // A rebuild finds its own leftover and writes anew.
  write_file(path("AGES.NTX.new~"), "z");
  ws().close_all();
  ASSERT_TRUE(ws().use("PEOPLE", OpenMode::Exclusive).ok());
  ASSERT_TRUE(area().create_index("AGES", "AGE").ok());
  EXPECT_FALSE(fs::exists(path("AGES.NTX.new~")));
  ASSERT_TRUE(area().create_index("OTHER", "NAME").ok());
  EXPECT_FALSE(fs::exists(path("OTHER.NTX.new~")));
}

// An index that can only be read (its signature says so) cannot follow a change: the change is
// refused before the data file is written.
TEST_F(StaleIndex, AChangeIsRefusedWhileAnIndexCanOnlyBeRead) {
  std::string b = read_file(path("NAMES.NTX"));
  b[0] = 7;
  write_file(path("NAMES.NTX"), b);
  const std::string before = read_file(path("PEOPLE.DBF"));
  ASSERT_EQ(open_with_index(), nullptr);
  ASSERT_TRUE(area().flock().ok());
  for (Status st : {area().replace("NAME", Value::text("X")), area().append_blank()}) {
    EXPECT_EQ(st.kind(), ErrorKind::FileIo);
    EXPECT_NE(st.message().find("NAMES.NTX is open for reading only"), std::string::npos) << st.message();
  }
  ws().close_all();
  EXPECT_EQ(read_file(path("PEOPLE.DBF")), before);
}

// The mark beside an index is a file the shell makes for itself in a shared directory: a link
// planted under its name (or its temporary's) is never written through. At the mark's own name the
// link is no mark: the open says it is ignored, not that the index is stale, and the change goes on
// without a mark; at its temporary's the mark cannot be made, and the change is refused.
TEST_F(StaleIndex, ALinkPlantedAtTheMarksNameIsNeverFollowed) {
  const std::string victim = path("victim");
  for (const std::string& name : {"NAMES.NTX.chg~", "NAMES.NTX.chg~.new~"}) {
    SCOPED_TRACE(name);
    write_file(victim, "precious");
    testing_planted::plant_link(victim, path(name), ::geteuid() == 0 ? testing_planted::kOther : ::geteuid());
    const bool at_the_mark = name == std::string("NAMES.NTX.chg~");
    EXPECT_EQ(open_with_index(), nullptr);
    const auto ignored = std::count_if(area().notices().begin(), area().notices().end(),
                                       [](const Notice& n) { return n.kind == Notice::Kind::kMarkerIgnored; });
    EXPECT_EQ(ignored, at_the_mark ? 1 : 0);
    ASSERT_TRUE(area().rlock().ok());
    const Status changed = area().replace("NAME", Value::text("X"));
    if (at_the_mark) {
      EXPECT_OK(changed);
      Notice found;
      ASSERT_TRUE(ws().take_read_notice(&found));
      EXPECT_EQ(found.kind, Notice::Kind::kMarkerIgnored);
    } else {
      EXPECT_EQ(changed.kind(), ErrorKind::FileOpen);
    }
    ws().close_all();
    EXPECT_EQ(read_file(victim), "precious");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path(name))));
    fs::remove(path(name));
  }
}

// Another user's long command under way (its records written a block at a time, its keys following
// each block) is not taken for a stale index by an open meanwhile.
TEST_F(StaleIndex, AnotherUsersChangeUnderWayIsNotTakenForStaleness) {
  // Both files as of a while ago, so that the data file's first write is later than the index.
  const auto past = fs::last_write_time(path("NAMES.NTX")) - std::chrono::seconds(2);
  fs::last_write_time(path("PEOPLE.DBF"), past);
  fs::last_write_time(path("NAMES.NTX"), past);
  ASSERT_EQ(open_with_index(), nullptr);
  ASSERT_TRUE(area().flock().ok());
  area().set_buffered(true);
  for (EXPECT_OK(area().go_top()); !area().eof(); EXPECT_OK(area().skip())) ASSERT_TRUE(area().replace("AGE", Value::number(7, 3, 0)).ok());
  ASSERT_TRUE(area().flush().ok());  // a block written: the data file is newer than the index now
  ASSERT_GT(fs::last_write_time(path("PEOPLE.DBF")), fs::last_write_time(path("NAMES.NTX")));
  auto other = make_runtime(dir);
  ASSERT_TRUE(other->db().use("PEOPLE").ok());
  ASSERT_TRUE(other->db().current().open_index("NAMES").ok());
  EXPECT_TRUE(other->db().current().notices().empty());
  area().set_buffered(false);
  other->db().close_all();
  EXPECT_EQ(open_with_index(), nullptr);
  ws().close_all();
  EXPECT_TRUE(check_index(dir, "PEOPLE", "NAMES").wrong.empty());
}

// Several users change one index at once, each with a slot of the mark: while one is at work the
// others' opens are told nothing; a writer that is gone leaves its slot marked, and the last one out
// clearing its own does not clear that; a rebuilt index file takes no mark of the old one.
TEST_F(StaleIndex, TheMarksOfSeveralWritersAreKeptApart) {
  FileFacts id;
  {
    OsFile f;
    ASSERT_EQ(OsFile::open(path("NAMES.NTX"), false, &f), 0);
    ASSERT_EQ(f.facts(&id), 0);
  }
  const std::string ntx = path("NAMES.NTX");
  std::vector<Notice> ignored;  // none: every marker here is this user's
  EXPECT_EQ(read_marks(ntx, id, &ignored), MarkState::kNone);
  auto gone = std::make_unique<IndexMark>();
  IndexMark alive;
  ASSERT_TRUE(gone->take(ntx, id, &ignored).ok());
  ASSERT_TRUE(alive.take(ntx, id, &ignored).ok());
  EXPECT_EQ(read_marks(ntx, id, &ignored), MarkState::kWriting);
  gone.reset();  // its writer killed: the slot stays marked, its lock is gone
  EXPECT_EQ(read_marks(ntx, id, &ignored), MarkState::kLeft);
  alive.give_back(true);
  EXPECT_EQ(read_marks(ntx, id, &ignored), MarkState::kLeft);
  EXPECT_TRUE(fs::exists(mark_path(ntx)));
  // A writer that finishes cleanly after them all: the marker stays while the mark left is in it.
  IndexMark next;
  ASSERT_TRUE(next.take(ntx, id, &ignored).ok());
  next.give_back(true);
  EXPECT_EQ(read_marks(ntx, id, &ignored), MarkState::kLeft);
  // The marks are for that file only.
  FileFacts other = id;
  ++other.ino;
  EXPECT_EQ(read_marks(ntx, other, &ignored), MarkState::kNone);
  EXPECT_FALSE(fs::exists(mark_path(ntx)));  // lapsed, and nobody holds a slot: removed
  IndexMark once;
  ASSERT_TRUE(once.take(ntx, id, &ignored).ok());
  once.give_back(true);
  EXPECT_FALSE(fs::exists(mark_path(ntx)));  // the last one out, every slot clear
  EXPECT_TRUE(ignored.empty());
}

}  // namespace
}  // namespace qz
