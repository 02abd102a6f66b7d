// Every command that changes indexes (REPLACE of a key, REPLACE ALL of a key, APPEND BLANK, APPEND
// FROM, ZAP, PACK), with two indexes open, killed at each of its writes, syncs and renames in turn,
// and failed at each of its writes for lack of space: afterwards each index is walked against the
// data and is true to it, or the next open knows it may not be. None is ever silently wrong.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "index_commands.h"
#include "runtime/os/io.h"
#include "support/status.h"

namespace qz {
namespace {

using testing_db::Command;
using testing_db::IndexedFilesTest;
using testing_db::kCommands;
using testing_db::kIndexes;
using testing_db::kill_at_call;
using testing_db::kRecords;
using testing_db::make_runtime;
using testing_db::read_file;

class IndexCrash : public IndexedFilesTest {
 protected:
  // Each index true to the data, or known stale; *stale counts the latter.
  void expect_no_wrong_key(int* stale) {
    const auto verdicts = testing_db::check_indexes(dir, "CUST", {kIndexes[0], kIndexes[1]});
    for (std::size_t i = 0; i < verdicts.size(); ++i) {
      EXPECT_TRUE(verdicts[i].wrong.empty()) << kIndexes[i] << ": " << verdicts[i].wrong;
      if (verdicts[i].stale) ++*stale;
    }
    // What a killed command left beside the files is gone once they are opened.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const std::string n = entry.path().filename().string();
      EXPECT_EQ(n.find(".new~"), std::string::npos) << n;
      EXPECT_EQ(n.find(".ren~"), std::string::npos) << n;
    }
  }
};

TEST_F(IndexCrash, KilledAtEveryWriteSyncAndRenameNoIndexIsSilentlyWrong) {
  for (const Command& c : kCommands) {
    SCOPED_TRACE(c.name);
    int kills = 0, stale = 0;
    bool finished = false;
    for (int n = 1; !finished && n < 3000; ++n) {
      SCOPED_TRACE("killed at call " + std::to_string(n));
      restore();
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        auto rt = make_runtime(dir);
        if (!open_for(rt->db(), c).ok()) _exit(3);
        kill_at_call(n);
        const Status st = c.run(rt->db());
        set_io_fault_hook(nullptr);
        _exit(st.ok() ? 0 : 4);
      }
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      if (WIFEXITED(status)) {
        ASSERT_EQ(WEXITSTATUS(status), 0);
        finished = true;  // the command ran to its end before the kill point
      } else {
        ASSERT_TRUE(WIFSIGNALED(status));
        ++kills;
      }
      expect_no_wrong_key(&stale);
      if (finished) {
        // A command that ran to its end leaves its indexes true, and no mark beside them.
        for (const auto& v : testing_db::check_indexes(dir, "CUST", {kIndexes[0], kIndexes[1]})) EXPECT_FALSE(v.stale);
        for (const char* x : kIndexes) EXPECT_FALSE(std::filesystem::exists(path(std::string(x) + ".NTX.chg~"))) << x;
      }
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(kills, 0);
    std::printf("[ %-20s %4d kill points, %4d stale index opens ]\n", c.name, kills, stale);
  }
}

// The same commands meeting a write that fails for lack of space: once (the disk had room again
// after) and from then on (the disk stays full). The command reports it, and the indexes are true or
// known stale; the data file's count never names a record it does not hold. REPLACE ALL, which
// builds the index on NAME again at its end, leaves that file as it was before the command, or the
// new one in its place, whole and true to the data (stale, it may be, when a write after it failed).
TEST_F(IndexCrash, AWriteFailingForLackOfSpaceLeavesNoWrongKey) {
  for (const Command& c : kCommands) {
    for (bool stays_full : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (stays_full ? ", the disk stays full" : ", one write fails"));
      bool finished = false;
      int writes = 0;
      for (int n = 1; !finished && n < 3000; ++n) {
        SCOPED_TRACE("failing write " + std::to_string(n));
        restore();
        writes = 0;
        Status st;
        {
          auto rt = make_runtime(dir);
          ASSERT_TRUE(open_for(rt->db(), c).ok());
          set_io_fault_hook([&](IoOp op, const std::string&) {
            if (op != IoOp::Write) return 0;
            ++writes;
            return writes == n || (stays_full && writes > n) ? ENOSPC : 0;
          });
          st = c.run(rt->db());
          rt.reset();  // closes everything, with the hook still in place
          set_io_fault_hook(nullptr);
        }
        finished = writes < n;
        if (finished) {
          EXPECT_TRUE(st.ok()) << st.message();
        }
        int stale = 0;
        expect_no_wrong_key(&stale);
        if (!finished && &c == &kCommands[1]) {
          const bool as_before = read_file(path("CUSTN.NTX")) == baseline_["CUSTN.NTX"];
          EXPECT_TRUE(as_before || testing_db::check_index(dir, "CUST", "CUSTN", true).wrong.empty()) << st.message();
        }
        const std::string dbf = read_file(path("CUST.DBF"));
        const uint32_t count = static_cast<uint8_t>(dbf[4]) | static_cast<uint8_t>(dbf[5]) << 8;
        EXPECT_LE(32 + 3 * 32 + 1 + static_cast<uint64_t>(count) * 67, dbf.size());
      }
      EXPECT_TRUE(finished);
      if (!stays_full) std::printf("[ %-20s %4d failing writes ]\n", c.name, writes);
    }
  }
}

// A full disk as the kernel makes it: no file may grow past the index's length, so the first insert
// that needs a new index page fails (the data file still has room). One APPEND BLANK or one REPLACE
// of a key that fails so leaves data and indexes as they were before it: both indexes true, neither
// stale, and the record count or the key field unchanged.
TEST_F(IndexCrash, ACommandThatFindsTheDiskFullLeavesDataAndIndexesAsTheyWere) {
  for (bool append : {true, false}) {
    SCOPED_TRACE(append ? "APPEND BLANK" : "REPLACE of a key");
    restore();
    const uint64_t limit = std::filesystem::file_size(path("CUSTN.NTX"));  // one page of 18 keys
    ASSERT_LT(std::filesystem::file_size(path("CUST.DBF")) + 5 * 67, limit);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
      auto rt = make_runtime(dir);
      Workspace& ws = rt->db();
      if (!open_for(ws, kCommands[0]).ok() || !ws.current().flock().ok()) _exit(3);
      // The key page full (18 keys), so that the replace's new entry needs a new page.
      for (int i = kRecords; i < 18 && !append; ++i)
        if (!ws.current().append_blank().ok()) _exit(4);
      const uint32_t before = ws.current().lastrec();
      struct rlimit lim = {limit, limit};
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(3);
      WorkArea& a = ws.current();
      // Until a command fails: appends of blank records, or names that all go to the front.
      for (int i = 1; i <= 40; ++i) {
        Status st = append ? a.append_blank() : a.go_to(1 + (i - 1) % kRecords);
        std::string was;
        if (!append && st.ok()) {
          was = a.value(0).str();
          st = a.replace("NAME", Value::text("A" + std::to_string(100 + i)));
        }
        if (st.is_error()) {
          if (st.kind() != ErrorKind::FileIo) _exit(5);
          // Taken back: the count or the field as before the command.
          if (append && a.lastrec() != before + static_cast<uint32_t>(i - 1)) _exit(6);
          if (!append && (EXPECT_OK(a.go_to(1 + (i - 1) % kRecords)), a.value(0).str() != was)) _exit(7);
          _exit(0);
        }
      }
      _exit(8);  // the disk never filled
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    for (const auto& v : testing_db::check_indexes(dir, "CUST", {kIndexes[0], kIndexes[1]})) {
      EXPECT_TRUE(v.wrong.empty()) << v.wrong;
      EXPECT_FALSE(v.stale);
    }
  }
}

}  // namespace
}  // namespace qz
