// Crash safety: a pack killed at any of its writes, syncs or its rename leaves a file that opens with
// every live record, and as usable by the users who shared it (its group and ACL); a rebuilt file's
// install, a zap and COPY TO's data file killed likewise leave the old file or the new one whole; a
// failed write is kept as the table's error.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "db_fixture.h"
#include "runtime/console/headless.h"
#include "runtime/os/io.h"
#include "runtime/runtime.h"
#include "support/access.h"
#include "support/status.h"

namespace qz {
namespace {

using testing_db::DbTest;
using testing_db::kill_at_call;

class CrashTest : public DbTest {
 protected:
  // 8,000 records of 507 bytes (several rebuild chunks), every fourth deleted.
  void make_numbers() {
    Workspace ws(settings);
    ASSERT_TRUE(ws.create_table("NUMS", {{"N", 'N', 6, 0}, {"PAD", 'C', 500, 0}}).ok());
    ASSERT_TRUE(ws.use("NUMS", OpenMode::Exclusive).ok());
    WorkArea& a = ws.current();
    a.set_buffered(true);
    for (int i = 1; i <= kRecords; ++i) {
      ASSERT_TRUE(a.append_blank().ok());
      ASSERT_TRUE(a.replace("N", Value::number(i, 6, 0)).ok());
      if (i % 4 == 0) {
        ASSERT_TRUE(a.delete_record().ok());
      }
    }
    ASSERT_TRUE(ws.close_area().ok());
  }
  // Every live number present once, whatever file (old or packed) the name now holds.
  void expect_live_records() {
    Workspace ws(settings);
    ASSERT_TRUE(ws.use("NUMS", OpenMode::Shared).ok());
    WorkArea& a = ws.current();
    std::set<int> live;
    for (EXPECT_OK(a.go_top()); !a.eof(); EXPECT_OK(a.skip())) {
      if (!a.deleted()) {
        EXPECT_TRUE(live.insert(static_cast<int>(a.value(0).num())).second);
      }
    }
    EXPECT_EQ(live.size(), static_cast<std::size_t>(kRecords - kRecords / 4));
    EXPECT_EQ(*live.begin(), 1);
    EXPECT_EQ(*live.rbegin(), kRecords - 1);
  }
  // Shares the files (support/access.h) when this file system and user can; false otherwise.
  bool share(const std::vector<std::string>& files) {
    if (!test::access_unsupported(dir).empty()) return false;
    for (const std::string& f : files)
      if (std::filesystem::exists(path(f))) EXPECT_TRUE(test::share(path(f))) << f;
    return true;
  }
  // Whatever file each name holds now, old or new, shared as share() left it.
  void expect_shared(const std::vector<std::string>& files) {
    for (const std::string& f : files)
      if (std::filesystem::exists(path(f))) EXPECT_EQ(test::getfacl(path(f)), test::shared_facl()) << f;
  }
  static constexpr int kRecords = 8000;
};

TEST_F(CrashTest, PackKilledAtEachStepLosesNoLiveRecord) {
  make_numbers();
  const bool shared = share({"NUMS.DBF"});
  const std::string before = testing_db::read_file(path("NUMS.DBF"));
  bool finished = false;
  for (int kill_at = 1; !finished && kill_at < 40; ++kill_at) {
    SCOPED_TRACE("killed at call " + std::to_string(kill_at));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Workspace ws(settings);
      if (!ws.use("NUMS", OpenMode::Exclusive).ok()) _exit(3);
      kill_at_call(kill_at);
      _exit(ws.current().pack().ok() ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status)) {
      ASSERT_EQ(WEXITSTATUS(status), 0);
      finished = true;  // the pack ran to its end before the kill point
    } else {
      ASSERT_TRUE(WIFSIGNALED(status));
      // Until the rename the old file is untouched.
      if (std::filesystem::exists(path("NUMS.DBF.new~"))) {
        EXPECT_EQ(testing_db::read_file(path("NUMS.DBF")), before);
      }
    }
    expect_live_records();
    if (shared) expect_shared({"NUMS.DBF"});
  }
  EXPECT_TRUE(finished);
  EXPECT_EQ(std::filesystem::file_size(path("NUMS.DBF")), 32u + 64 + 1 + 6000u * 507 + 1);
}

TEST_F(CrashTest, ReindexKilledAtEachStepLeavesAWholeIndex) {
  make_numbers();
  {
    Runtime rt(std::make_unique<HeadlessTerminal>());
    rt.settings().default_dir = dir;
    ASSERT_TRUE(rt.db().use("NUMS", OpenMode::Exclusive).ok());
    Status st = rt.db().current().create_index("NUMS", "N");
    ASSERT_TRUE(st.ok()) << st.message();
  }
  bool finished = false;
  for (int kill_at = 1; !finished && kill_at < 200; kill_at += 1 + kill_at / 3) {
    SCOPED_TRACE("killed at call " + std::to_string(kill_at));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Runtime rt(std::make_unique<HeadlessTerminal>());
      rt.settings().default_dir = dir;
      if (!rt.db().use("NUMS", OpenMode::Exclusive).ok() || !rt.db().current().open_index("NUMS").ok()) _exit(3);
      kill_at_call(kill_at);
      _exit(rt.db().current().reindex().ok() ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status)) {
      ASSERT_EQ(WEXITSTATUS(status), 0);
      finished = true;
    }
    // Old or new, the index opens and holds every record once, in order.
    Runtime rt(std::make_unique<HeadlessTerminal>());
    rt.settings().default_dir = dir;
    ASSERT_TRUE(rt.db().use("NUMS", OpenMode::Shared).ok());
    WorkArea& a = rt.db().current();
    ASSERT_TRUE(a.open_index("NUMS").ok());
    int seen = 0;
    double last = 0;
    for (EXPECT_OK(a.go_top()); !a.eof(); EXPECT_OK(a.skip()), ++seen) {
      ASSERT_GT(a.value(0).num(), last);
      last = a.value(0).num();
    }
    EXPECT_EQ(seen, kRecords);
  }
  EXPECT_TRUE(finished);
}

// A structure rebuild put in place (data and memo file) and a zap, each killed at every write, sync
// and rename: the file opens afterwards with either all its old records or all its new ones, and
// with the memo file that belongs to them (killed between the two renames of an install, the next
// open finishes them), each as usable by the users who shared the old ones.
TEST_F(CrashTest, RebuildAndZapKilledAtEachStepLeaveOldOrNew) {
  struct Case {
    const char* name;
    bool zap;
    bool old_memos;  // the file replaced has memo fields too
    bool copy = false;  // COPY TO's data file, from REBUILT, in place of PEOPLE
  } cases[] = {{"install", false, false},
               {"install over memos", false, true},
               {"zap", true, false},
               {"copy", false, false, true},
               {"copy over memos", false, true, true}};
  for (const Case& c : cases) {
    bool finished = false;
    for (int kill_at = 1; !finished && kill_at < 30; ++kill_at) {
      SCOPED_TRACE(std::string(c.name) + " killed at call " + std::to_string(kill_at));
      {
        Workspace ws(settings);
        auto fill = [&](const char* file, std::vector<std::string> names, const std::string& memo) {
          ASSERT_TRUE(ws.create_table(file, {{"NAME", 'C', 10, 0}, {"NOTE", 'M', 10, 0}}).ok());
          ASSERT_TRUE(ws.use(file, OpenMode::Exclusive).ok());
          for (const std::string& n : names) {
            EXPECT_OK(ws.current().append_blank());
            EXPECT_OK(ws.current().replace("NAME", Value::text(n)));
            EXPECT_OK(ws.current().replace("NOTE", Value::memo(memo + n)));
          }
          EXPECT_OK(ws.close_area());
        };
        if (c.old_memos) {
          fill("PEOPLE", {"OLD1", "OLD2", "OLD3"}, "old memo of ");
        } else {
          make_people(ws, {"OLD1", "OLD2", "OLD3"});
        }
        fill("REBUILT", {"NEW1", "NEW2"}, "memo of ");
      }
      const bool shared = share({"PEOPLE.DBF", "PEOPLE.DBT"});
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        Workspace ws(settings);
        kill_at_call(kill_at);
        Status st;
        if (c.zap) {
          st = ws.use("PEOPLE", OpenMode::Exclusive);
          if (st.ok()) st = ws.current().zap();
        } else if (c.copy) {
          st = ws.use("REBUILT");
          Workspace::TransferCounts counts;
          if (st.ok()) st = ws.copy_to("PEOPLE", Workspace::Transfer::in(Workspace::TransferForm::kData), &counts);
        } else {
          st = ws.install_rebuilt("REBUILT", "PEOPLE");
        }
        _exit(st.ok() ? 0 : 4);
      }
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      if (WIFEXITED(status)) {
        ASSERT_EQ(WEXITSTATUS(status), 0);
        finished = true;
      }
      Workspace ws(settings);
      ASSERT_TRUE(ws.use("PEOPLE").ok());
      WorkArea& a = ws.current();
      std::string names;
      for (EXPECT_OK(a.go_top()); !a.eof(); EXPECT_OK(a.skip())) names += a.value(0).str().substr(0, 4);
      if (c.zap) {
        EXPECT_TRUE(names == "OLD1OLD2OLD3" || names.empty()) << names;
      } else {
        EXPECT_TRUE(names == "OLD1OLD2OLD3" || names == "NEW1NEW2") << names;
        EXPECT_OK(a.go_top());
        if (names == "NEW1NEW2") {
          EXPECT_EQ(a.value(1).str(), "memo of NEW1");
        } else if (c.old_memos) {
          EXPECT_EQ(a.value(1).str(), "old memo of OLD1");
        }
      }
      EXPECT_FALSE(std::filesystem::exists(path("PEOPLE.DBF.ren~")));
      // A memo file new to the data file takes the data file's users.
      if (shared) expect_shared({"PEOPLE.DBF", "PEOPLE.DBT"});
    }
    EXPECT_TRUE(finished);
  }
}

// While an install makes its renames, an open of the target is refused as in use (its memo file
// may not be in place yet) rather than finishing them under the installer's feet.
TEST_F(CrashTest, AnOpenDuringAnInstallIsInUse) {
  Workspace ws(settings);
  make_people(ws, {"OLD"});
  ASSERT_TRUE(ws.create_table("REBUILT", {{"NAME", 'C', 10, 0}, {"NOTE", 'M', 10, 0}}).ok());
  std::vector<Status> seen;
  bool inside = false;
  set_io_fault_hook([&](IoOp op, const std::string& p) {
    const bool target = p == path("PEOPLE.DBF") || p == path("PEOPLE.DBT");
    if (op == IoOp::Rename && !inside && target) {
      inside = true;
      Workspace other(settings);
      seen.push_back(other.use("PEOPLE"));
      inside = false;
    }
    return 0;
  });
  Status st = ws.install_rebuilt("REBUILT", "PEOPLE");
  set_io_fault_hook(nullptr);
  ASSERT_TRUE(st.ok()) << st.message();
  ASSERT_EQ(seen.size(), 2u);  // before the memo file's rename and before the data file's
  for (const Status& s : seen) EXPECT_TRUE(s.in_use()) << s.message();
  ASSERT_TRUE(ws.use("PEOPLE").ok());
  EXPECT_EQ(ws.current().field_count(), 2);
}

// Killed between the renames, the next open finishes them; when the file still to be renamed has
// gone meanwhile, the open refuses the half-made pair and names the marker.
TEST_F(CrashTest, AnInstallKilledBetweenItsRenamesIsFinishedByTheNextOpen) {
  for (bool lose_rebuilt : {false, true}) {
    SCOPED_TRACE(lose_rebuilt ? "rebuilt file lost" : "rebuilt file there");
    {
      Workspace ws(settings);
      make_people(ws, {"OLD"});
      ASSERT_TRUE(ws.create_table("REBUILT", {{"NAME", 'C', 10, 0}, {"NOTE", 'M', 10, 0}}).ok());
    }
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Workspace ws(settings);
      const std::string data = path("PEOPLE.DBF");
      set_io_fault_hook([data](IoOp op, const std::string& p) {
        if (op == IoOp::Rename && p == data) raise(SIGKILL);  // the memo file is in place already
        return 0;
      });
      EXPECT_OK(ws.install_rebuilt("REBUILT", "PEOPLE"));
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(std::filesystem::exists(path("PEOPLE.DBF.ren~")));
    if (lose_rebuilt) std::filesystem::remove(path("REBUILT.DBF"));
    Workspace ws(settings);
    Status st = ws.use("PEOPLE");
    if (lose_rebuilt) {
      EXPECT_EQ(st.kind(), ErrorKind::FileOpen);
      EXPECT_NE(st.message().find("PEOPLE.DBF.ren~"), std::string::npos) << st.message();
      EXPECT_FALSE(ws.current().used());
      std::filesystem::remove(path("PEOPLE.DBF.ren~"));
    } else {
      ASSERT_TRUE(st.ok()) << st.message();
      EXPECT_EQ(ws.current().field_count(), 2);
      EXPECT_FALSE(std::filesystem::exists(path("PEOPLE.DBF.ren~")));
      EXPECT_FALSE(std::filesystem::exists(path("REBUILT.DBF")));
    }
  }
}

TEST_F(CrashTest, AFailedWriteIsKeptUntilTheTableIsClosed) {
  Workspace ws(settings);
  make_people(ws, {"A", "B"});
  ASSERT_TRUE(ws.use("PEOPLE", OpenMode::Exclusive).ok());
  WorkArea& a = ws.current();
  set_io_fault_hook([](IoOp op, const std::string&) { return op == IoOp::Write ? ENOSPC : 0; });
  Status st = a.replace("NAME", Value::text("X"));
  set_io_fault_hook(nullptr);
  EXPECT_EQ(st.kind(), ErrorKind::FileIo);
  EXPECT_NE(st.message().find("PEOPLE.DBF"), std::string::npos);
  EXPECT_EQ(a.replace("NAME", Value::text("Y")).message(), st.message());
  EXPECT_EQ(a.append_blank().message(), st.message());
  EXPECT_EQ(a.pack().message(), st.message());
  ws.close_all();
  ASSERT_TRUE(ws.use("PEOPLE", OpenMode::Exclusive).ok());
  EXPECT_TRUE(ws.current().replace("NAME", Value::text("Z")).ok());
  // A pack whose write fails leaves the file whole and nothing beside it.
  set_io_fault_hook([](IoOp op, const std::string& p) {
    return op == IoOp::Write && p.find(".new~") != std::string::npos ? EIO : 0;
  });
  EXPECT_EQ(ws.current().pack().kind(), ErrorKind::FileIo);
  set_io_fault_hook(nullptr);
  EXPECT_FALSE(std::filesystem::exists(path("PEOPLE.DBF.new~")));
  ws.close_all();
  ASSERT_TRUE(ws.use("PEOPLE").ok());
  EXPECT_EQ(ws.current().lastrec(), 2u);
  EXPECT_EQ(ws.current().value(0).str(), "Z         ");
}

}  // namespace
}  // namespace qz
