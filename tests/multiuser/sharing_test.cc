// Two users in one process (two Workspaces: their open-file-description locks conflict as two
// programs' would) and several real processes appending and replacing at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>

#include "lib/library.h"
#include "runtime/console/headless.h"
#include "runtime/os/io.h"
#include "runtime/runtime.h"
#include "support/status.h"
#include "unit/db/db_fixture.h"

namespace qz {
namespace {

using testing_db::DbTest;

class Sharing : public DbTest {
 protected:
  // PEOPLE.DBF with n records written straight into the file (quicker than appending them one by
  // one): record r is named N<r>.
  void make_many(Workspace& ws, uint32_t n) {
    make_people(ws, {});
    std::string bytes = testing_db::read_file(path("PEOPLE.DBF"));
    bytes.pop_back();  // the end byte
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    for (uint32_t r = 1; r <= n; ++r) {
      char rec[24];
      std::snprintf(rec, sizeof rec, " %-10s 20%8s ", ("N" + std::to_string(r)).c_str(), "");
      bytes.append(rec, kRecordLength);
    }
    bytes.push_back('\x1A');
    testing_db::write_file(path("PEOPLE.DBF"), bytes);
  }
  static constexpr std::size_t kRecordLength = 23;
  static constexpr std::size_t kHeaderLength = 161;
};

TEST_F(Sharing, OpenModesConflictAsInUseAndLeaveTheAreaEmpty) {
  Workspace a(settings), b(settings);
  make_people(a, {"A", "B"});
  ASSERT_TRUE(a.use("PEOPLE", OpenMode::Shared).ok());
  ASSERT_TRUE(b.use("PEOPLE", OpenMode::Shared).ok());
  Status st = b.use("PEOPLE", OpenMode::Exclusive);
  EXPECT_TRUE(st.in_use());
  EXPECT_TRUE(b.neterr());
  EXPECT_FALSE(b.current().used());
  a.close_all();
  ASSERT_TRUE(b.use("PEOPLE", OpenMode::Exclusive).ok());
  EXPECT_FALSE(b.neterr());
  EXPECT_TRUE(a.use("PEOPLE").in_use());
  EXPECT_TRUE(a.neterr());
  settings.exclusive = true;  // the default mode follows the setting
  b.close_all();
  ASSERT_TRUE(b.use("PEOPLE").ok());
  EXPECT_TRUE(b.current().exclusive());
  settings.exclusive = false;
  EXPECT_TRUE(a.use("PEOPLE").in_use());
  // A structure rebuild cannot replace a file another user holds.
  EXPECT_TRUE(a.create_table("PEOPLE", {{"X", 'C', 1, 0}}).in_use());
}

TEST_F(Sharing, RecordAndFileLocksExcludeEachOther) {
  Workspace a(settings), b(settings);
  make_people(a, {"A", "B", "C"});
  ASSERT_TRUE(a.use("PEOPLE").ok());
  ASSERT_TRUE(b.use("PEOPLE").ok());
  WorkArea& x = a.current();
  WorkArea& y = b.current();
  ASSERT_TRUE(x.rlock().ok());
  EXPECT_FALSE(y.rlock().ok());  // record 1 is x's
  EXPECT_FALSE(y.flock().ok());  // the file lock covers every record lock
  EXPECT_OK(y.skip());
  EXPECT_TRUE(y.rlock().ok());
  EXPECT_FALSE(x.flock().ok());  // and y's record stops x's file lock; x gave up its record lock trying
  EXPECT_EQ(x.locked_record(), 0u);
  y.unlock();
  ASSERT_TRUE(x.flock().ok());
  EXPECT_OK(y.go_top());
  EXPECT_FALSE(y.rlock().ok());
  // A shared blank append meets the file lock: nothing added, NETERR set.
  Status st = y.append_blank();
  EXPECT_TRUE(st.in_use());
  EXPECT_TRUE(b.neterr());
  EXPECT_EQ(y.lastrec(), 3u);
  x.unlock();
  ASSERT_TRUE(y.append_blank().ok());
  EXPECT_FALSE(b.neterr());
  EXPECT_EQ(y.locked_record(), 4u);
  // x cannot lock the record y appended, but appends its own after it.
  EXPECT_OK(x.go_to(4));
  EXPECT_FALSE(x.rlock().ok());
  ASSERT_TRUE(x.append_blank().ok());
  EXPECT_EQ(x.recno(), 5u);
  b.unlock_all();
  a.unlock_all();
  EXPECT_TRUE(y.flock().ok());
}

TEST_F(Sharing, OtherUsersWorkIsSeenWhenThePointerMoves) {
  Workspace a(settings), b(settings);
  make_people(a, {"A", "B"});
  ASSERT_TRUE(a.use("PEOPLE").ok());
  ASSERT_TRUE(b.use("PEOPLE").ok());
  WorkArea& x = a.current();
  WorkArea& y = b.current();
  EXPECT_OK(x.go_to(2));
  ASSERT_TRUE(x.rlock().ok());
  ASSERT_TRUE(x.replace("NAME", Value::text("CHANGED")).ok());
  EXPECT_OK(y.skip());  // y moves to record 2 and reads it
  EXPECT_EQ(y.value(0).str(), "CHANGED   ");
  ASSERT_TRUE(x.replace("NAME", Value::text("AGAIN")).ok());
  EXPECT_OK(y.skip(0));
  EXPECT_EQ(y.value(0).str(), "AGAIN     ");
  // Appends by x: y's skip past the known end, lastrec and go bottom read the count again.
  ASSERT_TRUE(x.append_blank().ok());
  ASSERT_TRUE(x.replace("NAME", Value::text("THIRD")).ok());
  EXPECT_OK(y.skip());
  EXPECT_FALSE(y.eof());
  EXPECT_EQ(y.value(0).str(), "THIRD     ");
  ASSERT_TRUE(x.append_blank().ok());
  EXPECT_EQ(y.lastrec(), 4u);
  ASSERT_TRUE(x.append_blank().ok());
  EXPECT_OK(y.go_bottom());
  EXPECT_EQ(y.recno(), 5u);
  // Under y's file lock the records come from its window, and the lock first reads them again.
  x.unlock();
  EXPECT_OK(x.go_to(1));
  ASSERT_TRUE(x.rlock().ok());
  ASSERT_TRUE(x.replace("AGE", Value::number(99, 3, 0)).ok());
  x.unlock();
  EXPECT_OK(y.go_top());
  ASSERT_TRUE(y.flock().ok());
  EXPECT_EQ(y.value(1).num(), 99);
}

// A lock reads the record again: the change another user made while this one stood on the record is
// what the lock holder sees and changes. A record that cannot be read again is not held.
TEST_F(Sharing, ALockReadsTheRecordAgainOrIsNotHeld) {
  Workspace a(settings), b(settings);
  make_people(a, {"A", "B"});
  ASSERT_TRUE(a.use("PEOPLE").ok());
  ASSERT_TRUE(b.use("PEOPLE").ok());
  WorkArea& x = a.current();
  WorkArea& y = b.current();
  ASSERT_TRUE(y.go_to(2).ok());
  ASSERT_EQ(y.value(0).str(), "B         ");
  ASSERT_TRUE(x.go_to(2).ok());
  ASSERT_TRUE(x.rlock().ok());
  ASSERT_TRUE(x.replace("NAME", Value::text("CHANGED")).ok());
  x.unlock();
  ASSERT_TRUE(y.rlock().ok());
  EXPECT_EQ(y.value(0).str(), "CHANGED   ");
  y.unlock();

  for (bool file_lock : {false, true}) {
    SCOPED_TRACE(file_lock ? "flock" : "rlock");
    set_io_fault_hook([](IoOp op, const std::string& p) { return op == IoOp::Read && p.find("PEOPLE") != std::string::npos ? EIO : 0; });
    Status st = file_lock ? y.flock() : y.rlock();
    set_io_fault_hook(nullptr);
    EXPECT_TRUE(st.is_error()) << st.message();
    EXPECT_EQ(y.locked_record(), 0u);
    EXPECT_FALSE(y.file_locked());
    EXPECT_TRUE(x.flock().ok());  // nothing of y's is left held
    x.unlock();
    ASSERT_TRUE(y.go_to(2).ok());
  }
}

// A scan of a shared file sees what another user changes while it runs: records ahead of it (in the
// stretch being read and far beyond), a record appended at the end, and one behind it once it goes
// back there.
TEST_F(Sharing, AScanOfASharedFileSeesChangesMadeWhileItRuns) {
  constexpr uint32_t kRecords = 100000;  // several mapped stretches
  Workspace a(settings), b(settings);
  make_many(a, kRecords);
  ASSERT_TRUE(a.use("PEOPLE").ok());
  ASSERT_TRUE(b.use("PEOPLE").ok());
  WorkArea& writer = a.current();
  WorkArea& reader = b.current();
  auto change = [&](uint32_t r, const char* name) {
    ASSERT_TRUE(writer.go_to(r).ok());
    ASSERT_TRUE(writer.rlock().ok());
    ASSERT_TRUE(writer.replace("NAME", Value::text(name)).ok());
  };
  std::map<uint32_t, std::string> changed = {{1001, "NEXT"}, {1400, "ALSONEXT"}, {90000, "FAR"}};
  uint32_t seen = 0;
  for (EXPECT_OK(reader.go_top()); !reader.eof(); EXPECT_OK(reader.skip())) {
    const uint32_t r = reader.recno();
    ASSERT_EQ(r, ++seen);
    std::string name = reader.value(0).str();
    name.erase(name.find_last_not_of(' ') + 1);
    if (r == 1000) {
      for (const auto& [at, text] : changed) change(at, text.c_str());
      change(10, "BEHIND");
      ASSERT_TRUE(writer.append_blank().ok());
      ASSERT_TRUE(writer.replace("NAME", Value::text("APPENDED")).ok());
      writer.unlock();
    }
    if (auto it = changed.find(r); it != changed.end()) {
      EXPECT_EQ(name, it->second) << "record " << r;
    } else if (r == kRecords + 1) {
      EXPECT_EQ(name, "APPENDED");
    } else {
      ASSERT_EQ(name, "N" + std::to_string(r));
    }
  }
  EXPECT_EQ(seen, kRecords + 1);
  ASSERT_TRUE(reader.go_to(10).ok());
  EXPECT_EQ(reader.value(0).str(), "BEHIND    ");
}

// Another program cuts the data file short under a shared scan (it should not, but the file is not
// ours alone), inside the stretch being read: the scan ends with an I/O error at the cut, never a
// crash.
TEST_F(Sharing, AFileCutUnderASharedScanGivesAnErrorNotACrash) {
  constexpr uint32_t kRecords = 100000, kCut = 20000;
  Workspace b(settings);
  make_many(b, kRecords);
  ASSERT_TRUE(b.use("PEOPLE").ok());
  WorkArea& reader = b.current();
  Status st;
  for (st = reader.go_top(); st.ok() && !reader.eof(); st = reader.skip()) {
    if (reader.recno() == 1000)
      std::filesystem::resize_file(path("PEOPLE.DBF"), kHeaderLength + kRecordLength * kCut);
    if (reader.recno() > kCut) break;
    ASSERT_EQ(reader.value(0).str().substr(0, 6), ("N" + std::to_string(reader.recno()) + "     ").substr(0, 6));
  }
  // Within the page that holds the new end the records read as the zeros the system puts there; past
  // it every read is short.
  while (st.ok() && !reader.eof()) st = reader.skip();
  EXPECT_EQ(st.kind(), ErrorKind::FileIo) << st.message();
  EXPECT_NE(st.message().find("cut short"), std::string::npos) << st.message();
}

// The same under a search that passes over the records its record test rejects, reading them in place
// in the mapped stretch: the search ends with the same error at the cut, never a crash.
TEST_F(Sharing, AFileCutUnderASearchGivesAnErrorNotACrash) {
  constexpr uint32_t kRecords = 100000, kCut = 20000;
  Workspace b(settings);
  make_many(b, kRecords);
  ASSERT_TRUE(b.use("PEOPLE").ok());
  WorkArea& reader = b.current();
  // Rejects every record.
  static const RecordTest kNobody = [](const char* rec) { return rec[1] == 'N' && rec[2] == '0'; };
  reader.set_locate_test([](bool* truth) { return *truth = false, Type::L; },
                         [](const WorkArea&, bool* whole) -> const RecordTest& { return *whole = false, kNobody; });
  Status st = reader.go_top();
  ASSERT_TRUE(st.ok());
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(reader.skip().ok());  // the stretch is mapped
  std::filesystem::resize_file(path("PEOPLE.DBF"), kHeaderLength + kRecordLength * kCut);
  uint32_t stops = 0;
  while (st.ok() && !reader.eof()) {
    if ((st = reader.skip_to_candidate()).ok() && !reader.eof()) {
      ++stops;
      st = reader.skip();
    }
  }
  EXPECT_EQ(st.kind(), ErrorKind::FileIo) << st.message();
  EXPECT_NE(st.message().find("cut short"), std::string::npos) << st.message();
  EXPECT_LT(stops, 100u);
}

// Real processes: each appends its own records (retrying while another appends) through an open
// index on NAME, and then replaces them under record locks; afterwards every record is accounted for
// exactly once, in the data file and in the index.
TEST_F(Sharing, ConcurrentProcessesAppendAndReplaceWithoutLosingRecords) {
  auto runtime = [&] {
    auto rt = std::make_unique<Runtime>(std::make_unique<HeadlessTerminal>());
    register_library(rt->functions());
    rt->settings().default_dir = dir;
    rt->settings().exclusive = false;
    return rt;
  };
  {
    auto rt = runtime();
    make_people(rt->db(), {});
    ASSERT_TRUE(rt->db().use("PEOPLE", OpenMode::Exclusive).ok());
    ASSERT_TRUE(rt->db().current().create_index("NAMES", "NAME").ok());
  }
  constexpr int kProcs = 4, kEach = 120;
  std::vector<pid_t> kids;
  for (int p = 0; p < kProcs; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int code = 0;
      {
        auto rt = runtime();
        Workspace& ws = rt->db();
        if (!ws.use("PEOPLE").ok() || !ws.current().open_index("NAMES").ok()) _exit(10);
        WorkArea& a = ws.current();
        std::vector<uint32_t> mine;
        for (int i = 0; i < kEach; ++i) {
          Status st;
          int tries = 0;
          while ((st = a.append_blank()).in_use()) {
            if (++tries > 100000) _exit(11);
            usleep(50);
          }
          if (!st.ok()) _exit(12);
          mine.push_back(a.recno());
          char name[16];
          std::snprintf(name, sizeof name, "P%d-%03d", p, i);
          if (!a.replace("NAME", Value::text(name)).ok()) _exit(13);
        }
        for (uint32_t r : mine) {
          EXPECT_OK(a.go_to(r));
          int tries = 0;
          while (!a.rlock().ok()) {
            if (++tries > 100000) _exit(14);
            usleep(50);
          }
          if (!a.replace("AGE", Value::number(p + 1, 3, 0)).ok()) _exit(15);
        }
        a.unlock();
      }
      _exit(code);
    }
    kids.push_back(pid);
  }
  for (pid_t k : kids) {
    int status = 0;
    ASSERT_EQ(waitpid(k, &status, 0), k);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  auto rt = runtime();
  Workspace& ws = rt->db();
  ASSERT_TRUE(ws.use("PEOPLE").ok());
  WorkArea& a = ws.current();
  EXPECT_EQ(a.lastrec(), static_cast<uint32_t>(kProcs * kEach));
  std::set<std::string> names;
  for (EXPECT_OK(a.go_top()); !a.eof(); EXPECT_OK(a.skip())) {
    std::string n = a.value(0).str();
    n.erase(n.find_last_not_of(' ') + 1);
    EXPECT_TRUE(names.insert(n).second) << n;
    EXPECT_EQ(a.value(1).num(), n[1] - '0' + 1) << n;
  }
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kProcs * kEach));
  EXPECT_EQ(testing_db::read_file(path("PEOPLE.DBF")).size(), 161u + kProcs * kEach * 23 + 1);
  // The index holds one entry per record, in name order, each naming the record that holds the name.
  ASSERT_TRUE(a.open_index("NAMES").ok());
  std::string last;
  std::size_t entries = 0;
  for (EXPECT_OK(a.go_top()); !a.eof(); EXPECT_OK(a.skip()), ++entries) {
    std::string n = a.value(0).str();
    EXPECT_LT(last, n);
    last = n;
  }
  EXPECT_EQ(entries, names.size());
  for (const std::string& n : names) {
    ASSERT_TRUE(a.seek(Value::text(n)).ok());
    ASSERT_TRUE(a.found()) << n;
    EXPECT_EQ(a.value(0).str().substr(0, n.size()), n);
  }
}

}  // namespace
}  // namespace qz
