// Mapped reads: read_current against pread as the oracle while another open of the file writes,
// extends and cuts it, and the SIGBUS guard's two sides (a cut file is no crash; a foreign fault is
// not swallowed). File identities: what counts as one file under several names. Probing a lock.
#include "runtime/os/io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "support/seed.h"
#include "unit/db/db_fixture.h"

namespace qz {
namespace {

TEST(FileIdentity, OneFileUnderTwoNamesOrThroughALinkButNeverTwoFiles) {
  namespace fs = std::filesystem;
  const std::string dir = testing_db::scratch_dir();
  testing_db::write_file(dir + "/A", "same bytes");
  testing_db::write_file(dir + "/COPY", "same bytes");
  fs::create_hard_link(dir + "/A", dir + "/HARD");
  fs::create_symlink(dir + "/A", dir + "/LINK");
  fs::create_symlink(dir + "/GONE", dir + "/DANGLING");
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"A", "A", true},          {"A", "HARD", true},       {"LINK", "A", true},  // a link leads to its file
      {"A", "COPY", false},      {"A", "MISSING", false},   {"MISSING", "MISSING", false},
      {"DANGLING", "GONE", false},
  };
  for (const Case& c : cases) EXPECT_EQ(same_file(dir + "/" + c.a, dir + "/" + c.b), c.same) << c.a << " " << c.b;

  FileId a, link;
  ASSERT_TRUE(file_id(dir + "/A", &a));
  ASSERT_TRUE(file_id(dir + "/LINK", &link));
  EXPECT_EQ(link, a);
  // Refused, a link is no file: never taken for the one it leads to.
  EXPECT_FALSE(file_id(dir + "/LINK", &link, Links::Refuse));
  EXPECT_FALSE(same_file(dir + "/LINK", a, Links::Refuse));
  EXPECT_TRUE(same_file(dir + "/HARD", a, Links::Refuse));
  // A name given to another file no longer names the identity recorded under it.
  fs::rename(dir + "/COPY", dir + "/A");
  EXPECT_FALSE(same_file(dir + "/A", a));
  EXPECT_TRUE(same_file(dir + "/HARD", a));

  OsFile f;
  ASSERT_EQ(OsFile::open(dir + "/HARD", false, &f), 0);
  FileFacts facts;
  ASSERT_EQ(f.facts(&facts), 0);
  EXPECT_EQ(facts.id(), a);
  EXPECT_TRUE(f.same_as_path());
  fs::rename(dir + "/A", dir + "/HARD");  // the open file's name now names another
  EXPECT_FALSE(f.same_as_path());
}

// A FIFO opened for reading waits for a writer; OsFile::open does not, and tells it from a file.
TEST(Opening, AFifoOpensAtOnceAndIsNoRegularFile) {
  const std::string dir = testing_db::scratch_dir();
  ASSERT_EQ(::mkfifo((dir + "/PIPE").c_str(), 0644), 0);
  testing_db::write_file(dir + "/FILE", "x");
  OsFile pipe, file;
  ASSERT_EQ(OsFile::open(dir + "/PIPE", false, &pipe), 0);
  EXPECT_FALSE(pipe.regular());
  ASSERT_EQ(OsFile::open(dir + "/FILE", false, &file), 0);
  EXPECT_TRUE(file.regular());
  EXPECT_EQ(OsFile::open(dir, false, &file), EISDIR);
}

// A probe tells what a lock would meet without taking it, for a write lock asked through a file
// opened read-only too; another open's read lock is in the way of a write lock only.
TEST(Locks, AProbeTakesNothingAndSeesEveryOtherOpensLock) {
  const std::string path = testing_db::scratch_dir() + "/FILE";
  testing_db::write_file(path, "x");
  OsFile holder, reader, writer;
  ASSERT_EQ(OsFile::open(path, true, &holder), 0);
  ASSERT_EQ(OsFile::open(path, false, &reader), 0);
  ASSERT_EQ(OsFile::open(path, true, &writer), 0);
  EXPECT_EQ(reader.probe_lock(10, 2, true), LockResult::Granted);
  ASSERT_EQ(holder.lock(11, 1, false), LockResult::Granted);
  EXPECT_EQ(reader.probe_lock(10, 2, true), LockResult::Busy);
  EXPECT_EQ(reader.probe_lock(10, 2, false), LockResult::Granted);
  EXPECT_EQ(reader.probe_lock(12, 1, true), LockResult::Granted);
  EXPECT_EQ(holder.probe_lock(10, 2, true), LockResult::Granted);  // its own lock is no other's
  EXPECT_EQ(writer.probe_lock(10, 2, true), LockResult::Busy);
  EXPECT_EQ(writer.lock(10, 2, true), LockResult::Busy);  // the probe took nothing: the holder's still stands
  holder.close();
  EXPECT_EQ(reader.probe_lock(10, 2, true), LockResult::Granted);
}

TEST(MappedReads, AgreeWithPreadWhileAnotherOpenWritesGrowsAndCutsTheFile) {
  const std::string path = testing_db::scratch_dir() + "/data";
  constexpr std::size_t kRec = 100;
  testing_db::write_file(path, std::string(3 << 20, 'a'));  // three stretches and more
  OsFile reader, writer;
  ASSERT_EQ(OsFile::open(path, false, &reader), 0);
  ASSERT_EQ(OsFile::open(path, true, &writer), 0);
  const test::SeedScope seeded;
  std::mt19937 rng(seeded.seed());
  auto below = [&](uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng); };
  uint64_t size = 3 << 20, off = 0;
  bool mapped = false;
  for (int step = 0; step < 20000; ++step) {
    const uint64_t pick = below(100);
    if (pick < 3) {  // another user's change somewhere, the end moved out now and then
      std::string bytes(1 + below(3 * kRec), static_cast<char>('b' + below(20)));
      const uint64_t at = below(size + kRec);
      ASSERT_EQ(writer.write_at(at, bytes.data(), bytes.size()), 0);
      size = std::max<uint64_t>(size, at + bytes.size());
    } else if (pick < 4) {  // another program cuts the file, or lets it grow with zeros
      size = below(4 << 20);
      ASSERT_EQ(writer.truncate(size), 0);
    } else if (pick < 6) {
      off = below(size + kRec);  // a jump
    }
    char got_mapped[kRec], got_pread[kRec];
    std::size_t n_mapped = 0, n_pread = 0;
    ASSERT_EQ(reader.read_current(off, got_mapped, kRec, &n_mapped), 0);
    mapped = mapped || reader.view_mapped();
    ASSERT_EQ(reader.read_at(off, got_pread, kRec, &n_pread), 0);
    if (off + kRec > size && n_mapped == kRec) {
      // Inside the page that holds a new, shorter end the mapping shows the kernel's zero fill.
      ASSERT_EQ(std::string(got_mapped, n_pread), std::string(got_pread, n_pread)) << "at " << off;
      ASSERT_EQ(std::string(got_mapped + n_pread, kRec - n_pread), std::string(kRec - n_pread, '\0'));
    } else {
      ASSERT_EQ(n_mapped, n_pread) << "at " << off << " of " << size;
      ASSERT_EQ(std::string(got_mapped, n_mapped), std::string(got_pread, n_pread)) << "at " << off;
    }
    off += kRec;
    if (off > size + kRec) off = 0;
  }
  if (!mapped) GTEST_SKIP() << "files are not mapped on this file system";
}

TEST(MappedReads, ACutUnderTheStretchIsReadAgainByPread) {
  const std::string path = testing_db::scratch_dir() + "/data";
  testing_db::write_file(path, std::string(1 << 20, 'x'));
  OsFile reader, writer;
  ASSERT_EQ(OsFile::open(path, false, &reader), 0);
  ASSERT_EQ(OsFile::open(path, true, &writer), 0);
  char buf[64];
  std::size_t got = 0;
  ASSERT_EQ(reader.read_current(0, buf, 64, &got), 0);
  ASSERT_EQ(reader.read_current(64, buf, 64, &got), 0);  // onward: the stretch is mapped now
  if (!reader.view_mapped()) GTEST_SKIP() << "files are not mapped on this file system";
  ASSERT_EQ(writer.truncate(4096), 0);
  // Pages past the new end are gone: the copy faults, the guard catches it, pread answers.
  EXPECT_EQ(reader.read_current(200000, buf, 64, &got), 0);
  EXPECT_EQ(got, 0u);
  // Written again past the cut: seen by pread, then through a new stretch.
  ASSERT_EQ(writer.write_at(200000, "freshagain", 10), 0);
  EXPECT_EQ(reader.read_current(200000, buf, 5, &got), 0);
  EXPECT_EQ(std::string(buf, got), "fresh");
  EXPECT_EQ(reader.read_current(200005, buf, 5, &got), 0);
  EXPECT_EQ(std::string(buf, got), "again");
}

TEST(MappedReads, AFaultOutsideTheStretchesStillEndsTheProcess) {
  const std::string path = testing_db::scratch_dir() + "/data";
  testing_db::write_file(path, std::string(1 << 16, 'x'));
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(10);  // a guard that swallowed the fault would loop on it for ever
    dup2(open("/dev/null", O_WRONLY), 2);  // the sanitizers' report of the fault is expected
    OsFile f;
    char buf[16];
    std::size_t got = 0;
    if (OsFile::open(path, true, &f) || f.read_current(0, buf, 16, &got) || f.read_current(16, buf, 16, &got)) _exit(3);
    if (!f.view_mapped()) _exit(5);  // no guard to test here
    // A mapping of the program's own, past the end of its file.
    void* p = mmap(nullptr, 1 << 16, PROT_READ, MAP_SHARED, open(path.c_str(), O_RDONLY), 0);
    if (p == MAP_FAILED || f.truncate(0)) _exit(4);
    volatile char c = static_cast<volatile char*>(p)[8192];
    (void)c;
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 5) GTEST_SKIP() << "files are not mapped on this file system";
  // Ended by the fault (or, under the sanitizers, by their report of it), not by the alarm.
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM);
}

}  // namespace
}  // namespace qz
