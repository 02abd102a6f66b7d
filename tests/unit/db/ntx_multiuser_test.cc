// Several users of one index: two openings in one process (open-file-description locks make them two
// users), the index-update lock under contention, real processes changing one file at once, and a
// process killed while it replaces an index file.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/db/ntx.h"
#include "unit/db/ntx_test_files.h"

namespace qz {
namespace {

using namespace ntx_test;

constexpr int kKeySize = 8;

std::string key(const std::string& prefix, uint32_t n) {
  std::string k = prefix + std::to_string(n);
  k.resize(kKeySize, ' ');
  return k;
}

class NtxUsers : public testing::Test {
 protected:
  void SetUp() override {
    path_ = temp_path(testing::UnitTest::GetInstance()->current_test_info()->name());
    NtxStatus st;
    std::unique_ptr<NtxIndex> idx;
    NtxBuilder b(kKeySize);
    for (uint32_t r = 1; r <= 100; ++r) b.add(key("M", r), r);
    ASSERT_TRUE(NtxIndex::build(create_posix_file(path_, &st), {"NAME", kKeySize, 0, false}, b, {},
                                &idx)
                    .ok());
  }
  void TearDown() override { ::unlink(path_.c_str()); }

  std::unique_ptr<NtxIndex> open(NtxOptions o = {}) {
    NtxStatus st;
    std::unique_ptr<NtxIndex> idx;
    auto f = open_posix_file(path_, true, &st);
    EXPECT_TRUE(f) << st.message();
    st = NtxIndex::open(std::move(f), o, &idx);
    EXPECT_TRUE(st.ok()) << st.message();
    return idx;
  }

  static std::set<std::string> keys(NtxIndex& idx) {
    std::set<std::string> out;
    EXPECT_TRUE(idx.first().ok());
    while (!idx.eof()) {
      out.insert(std::string(idx.key()));
      EXPECT_TRUE(idx.next().ok());
    }
    return out;
  }

  std::string path_;
};

TEST_F(NtxUsers, AReaderDropsItsCacheWhenTheCounterMoves) {
  auto a = open(), b = open();
  ASSERT_TRUE(b->first().ok());
  EXPECT_EQ(b->key(), key("M", 1));
  ASSERT_TRUE(b->refresh().ok());
  EXPECT_EQ(b->stats().cache_drops, 0u);  // nothing changed: the cache stays

  ASSERT_TRUE(a->insert(key("A", 1), 101).ok());
  ASSERT_TRUE(b->refresh().ok());
  EXPECT_EQ(b->stats().cache_drops, 1u);
  ASSERT_TRUE(b->first().ok());
  EXPECT_EQ(b->key(), key("A", 1));
  EXPECT_EQ(b->recno(), 101u);

  // b stands on an entry another user removes: after the refresh it goes on from the next one.
  bool found;
  ASSERT_TRUE(b->seek(key("M", 50), &found).ok());
  ASSERT_TRUE(found);
  uint32_t after = 0;
  ASSERT_TRUE(b->next().ok());
  after = b->recno();
  ASSERT_TRUE(b->seek(key("M", 50), &found).ok());
  ASSERT_TRUE(a->remove(key("M", 50), 50).ok());
  ASSERT_TRUE(b->refresh().ok());
  ASSERT_TRUE(b->next().ok());
  EXPECT_EQ(b->recno(), after);
}

// A reader's seeks between commands are served from its cache while nobody changes the file, and
// never from a page of before another process's change: every seek is checked against a model while a
// child process inserts and removes keys between the reader's rounds. The cache is kept small, so
// pages are replaced all the time; the pages above the leaves stay, so a warm seek reads its leaf at
// most.
TEST_F(NtxUsers, SeeksFromTheCacheNeverSeeAStalePage) {
  {
    NtxStatus st;
    std::unique_ptr<NtxIndex> idx;
    NtxBuilder b(kKeySize);
    for (uint32_t r = 1; r <= 5000; ++r) b.add(key("K", r), r);
    ASSERT_TRUE(NtxIndex::build(create_posix_file(path_, &st), {"NAME", kKeySize, 0, false}, b, {}, &idx).ok());
  }
  NtxOptions small;
  small.cache_pages = 16;
  auto reader = open(small);
  std::set<std::pair<std::string, uint32_t>> model;  // (key, record number), in the index's order
  for (uint32_t r = 1; r <= 5000; ++r) model.insert({key("K", r), r});
  auto check_seeks = [&](uint32_t from, uint32_t step) {
    for (uint32_t r = from; r <= 5200; r += step) {
      const std::string k = key("K", r);
      bool found = false;
      ASSERT_TRUE(reader->seek(k, &found).ok());
      const auto it = model.lower_bound({k, 0});
      ASSERT_EQ(found, it != model.end() && it->first == k) << k;
      if (found) EXPECT_EQ(reader->recno(), it->second) << k;
    }
  };
  // Refreshed as the work area does between commands: with the length one look at the path gave.
  auto refresh = [&] { return reader->refresh(std::filesystem::file_size(path_)).ok(); };
  check_seeks(1, 1);  // warm: every page read once at least
  ASSERT_TRUE(refresh());
  const uint64_t warm = reader->stats().page_reads;
  check_seeks(7, 97);
  EXPECT_LE(reader->stats().page_reads - warm, (5200 - 7) / 97 + 1u) << "more than the leaf read per seek";
  check_seeks(11, 1000);
  ASSERT_TRUE(refresh());
  const uint64_t again = reader->stats().page_reads;
  check_seeks(11, 1000);  // the same few seeks after a refresh: their leaves are cached too
  EXPECT_EQ(reader->stats().page_reads, again);
  EXPECT_EQ(reader->stats().cache_drops, 0u);

  for (uint32_t round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The other process: new keys (splitting pages), keys removed, others given a new record number.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto w = open();
      bool ok = w != nullptr;
      for (uint32_t i = 0; ok && i < 300; ++i) {
        const uint32_t r = 1 + (round * 1699 + i * 17) % 5200;
        NtxStatus st = w->remove(key("K", r), r);
        if (st.ok()) st = w->insert(key("K", r), r + 10000 * (round + 1));
        if (st.ok() && i % 3 == 0) st = w->remove(key("K", r), r + 10000 * (round + 1));
        ok = st.ok();
      }
      ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (uint32_t i = 0; i < 300; ++i) {
      const uint32_t r = 1 + (round * 1699 + i * 17) % 5200;
      model.erase({key("K", r), r});
      model.insert({key("K", r), r + 10000 * (round + 1)});
      if (i % 3 == 0) model.erase({key("K", r), r + 10000 * (round + 1)});
    }
    ASSERT_TRUE(refresh());
    EXPECT_EQ(reader->stats().cache_drops, round + 1u);
    check_seeks(1, 1);
  }
}

// Each writer re-reads the header under the lock: alternating writers that split pages lose nothing.
TEST_F(NtxUsers, AlternatingWritersLoseNothing) {
  auto a = open(), b = open();
  std::set<std::string> expect = keys(*a);
  for (uint32_t i = 0; i < 600; ++i) {
    NtxIndex& w = i % 2 ? *a : *b;
    std::string k = key(i % 3 ? "B" : "Z", i);
    ASSERT_TRUE(w.insert(k, 200 + i).ok());
    expect.insert(k);
    if (i % 7 == 0) {
      std::string gone = key("M", 1 + i / 7);
      ASSERT_TRUE((i % 2 ? *b : *a).remove(gone, 1 + i / 7).ok());
      expect.erase(gone);
    }
  }
  for (NtxIndex* idx : {a.get(), b.get()}) {
    ASSERT_TRUE(idx->refresh().ok());
    NtxCheck c;
    ASSERT_TRUE(idx->check(&c).ok());
    EXPECT_EQ(c.entries, expect.size());
    EXPECT_EQ(keys(*idx), expect);
  }
}

TEST_F(NtxUsers, TheUpdateLockIsRetriedAsThePolicySays) {
  NtxStatus st;
  auto holder = open_posix_file(path_, true, &st);
  ASSERT_EQ(holder->try_lock(1'000'000'000, 1), BlockFile::LockResult::kLocked);
  std::vector<int> attempts;
  NtxOptions o;
  o.lock_busy = [&](int n) {
    attempts.push_back(n);
    return n < 3;
  };
  auto a = open(o);
  const std::string before = read_file(path_);
  st = a->insert(key("X", 1), 500);
  EXPECT_EQ(st.code(), NtxStatus::Code::kBusy);
  EXPECT_NE(st.message().find("being changed by another user"), std::string::npos);
  EXPECT_EQ(attempts, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(read_file(path_), before);

  // The holder lets go while the writer waits: the second attempt gets it.
  attempts.clear();
  auto b = open([&] {
    NtxOptions p;
    p.lock_busy = [&](int n) {
      attempts.push_back(n);
      holder->unlock(1'000'000'000, 1);
      return true;
    };
    return p;
  }());
  bool added;
  ASSERT_TRUE(b->insert(key("X", 1), 500, &added).ok());
  EXPECT_TRUE(added);
  EXPECT_EQ(attempts, (std::vector<int>{1}));
}

// Opened for a data file held exclusively, the index neither locks nor re-reads its header.
TEST_F(NtxUsers, AnUnsharedOpeningTakesNoLock) {
  NtxStatus st;
  auto holder = open_posix_file(path_, true, &st);
  ASSERT_EQ(holder->try_lock(1'000'000'000, 1), BlockFile::LockResult::kLocked);
  NtxOptions o;
  o.shared = false;
  o.lock_busy = [](int) -> bool { ADD_FAILURE() << "an unshared index asked for the lock"; return false; };
  auto a = open(o);
  for (uint32_t r = 0; r < 50; ++r) ASSERT_TRUE(a->insert(key("U", r), 300 + r).ok());
  ASSERT_TRUE(a->first().ok());
  const uint64_t reads = a->stats().page_reads;
  ASSERT_TRUE(a->refresh().ok());
  ASSERT_TRUE(a->first().ok());
  EXPECT_EQ(a->stats().cache_drops, 0u);
  EXPECT_EQ(a->stats().page_reads, reads);  // its cache is trusted
  holder->unlock(1'000'000'000, 1);
  auto b = open();
  EXPECT_EQ(keys(*b).size(), 150u);
}

// Processes change one file at the same moment; every change is accounted for afterwards.
TEST_F(NtxUsers, ProcessesChangingOneFileAtOnce) {
  constexpr int kProcs = 4, kEach = 150;
  std::vector<pid_t> kids;
  for (int p = 0; p < kProcs; ++p) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      NtxStatus st;
      std::unique_ptr<NtxIndex> idx;
      auto f = open_posix_file(path_, true, &st);
      bool ok = f && (st = NtxIndex::open(std::move(f), {}, &idx)).ok();
      std::string prefix(1, static_cast<char>('P' + p));
      for (uint32_t i = 0; ok && i < kEach; ++i) {
        st = idx->insert(key(prefix, i), 1000 * (p + 1) + i);
        if (st.ok() && i % 5 == 4) st = idx->remove(key(prefix, i - 2), 1000 * (p + 1) + i - 2);
        if (st.ok() && i % 10 == 0) st = idx->refresh();
        if (st.ok() && i % 10 == 0) st = idx->first();
        ok = st.ok();
      }
      if (!ok) std::fprintf(stderr, "process %d: %s\n", p, st.message().c_str());
      ::_exit(ok ? 0 : 1);
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto idx = open();
  std::set<std::string> expect;
  for (uint32_t r = 1; r <= 100; ++r) expect.insert(key("M", r));
  for (int p = 0; p < kProcs; ++p)
    for (uint32_t i = 0; i < kEach; ++i)
      if (!(i % 5 == 2 && i + 2 < kEach)) expect.insert(key(std::string(1, static_cast<char>('P' + p)), i));
  NtxCheck c;
  ASSERT_TRUE(idx->check(&c).ok());
  EXPECT_EQ(c.entries, expect.size());
  EXPECT_EQ(keys(*idx), expect);
}

// A process killed while build_file replaces the index leaves the old file or the new one, whole.
TEST_F(NtxUsers, KilledWhileReplacingTheFile) {
  constexpr uint32_t kEntries = 20000;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(pipefd[0]);
      for (uint32_t gen = 0;; ++gen) {
        NtxBuilder b(kKeySize);
        for (uint32_t r = 1; r <= kEntries; ++r) b.add(key(gen % 2 ? "E" : "O", r), r);
        char c = 'S';
        if (::write(pipefd[1], &c, 1) != 1) ::_exit(1);
        if (!NtxIndex::build_file(path_, {"NAME", kKeySize, 0, false}, b, {}, nullptr).ok()) ::_exit(2);
      }
    }
    ::close(pipefd[1]);
    // Two starts seen: the first build is complete. Then a varying amount of work before the kill.
    char c;
    for (int n = 0; n < 2; ++n) ASSERT_EQ(::read(pipefd[0], &c, 1), 1);
    volatile uint64_t spin = 0;
    for (uint64_t i = 0; i < static_cast<uint64_t>(round) * 3'000'000; ++i) spin = spin + i;
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(pipefd[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << status;

    auto idx = open();
    ASSERT_TRUE(idx);
    NtxCheck check;
    NtxStatus st = idx->check(&check);
    ASSERT_TRUE(st.ok()) << st.message();
    EXPECT_EQ(check.entries, kEntries);
    ASSERT_TRUE(idx->first().ok());
    char gen = idx->key()[0];
    EXPECT_TRUE(gen == 'E' || gen == 'O');
    ASSERT_TRUE(idx->last().ok());
    EXPECT_EQ(idx->key()[0], gen);  // one generation, not a mix
  }
  std::string cleanup = "rm -f '" + path_ + "'.tmp*";
  EXPECT_EQ(std::system(cleanup.c_str()), 0);
}

}  // namespace
}  // namespace qz
