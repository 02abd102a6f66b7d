// The bulk build within a memory budget: entries that outgrow it are sorted in runs, spilled and
// merged, and the file written is the one an all-in-memory build writes, byte for byte, however many
// threads sort the runs and write the tree.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/db/index_key.h"
#include "runtime/db/ntx.h"
#include "support/seed.h"
#include "unit/db/ntx_test_files.h"

namespace qz {
namespace {

using namespace ntx_test;
using Entry = std::pair<std::string, uint32_t>;

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
    ::closedir(d);
  }
  return out;
}

std::string fresh_dir(const std::string& name) {
  const std::string d = temp_path(name);
  std::system(("rm -rf '" + d + "'").c_str());
  ::mkdir(d.c_str(), 0700);
  return d;
}

// Entries with shared stems, many equal keys and record numbers out of order.
std::vector<Entry> entries_for(int size, uint32_t count, std::mt19937& rng) {
  static const char* kStems[] = {"JOHN SMITH ", "JOHN SMYTHE ", "J", ""};
  std::vector<uint32_t> recnos(count);
  for (uint32_t i = 0; i < count; ++i) recnos[i] = i + 1;
  std::shuffle(recnos.begin(), recnos.end(), rng);
  std::vector<Entry> out;
  for (uint32_t r : recnos)
    out.push_back({char_key(std::string(kStems[rng() % 4]) + std::to_string(rng() % (count / 3 + 1)), size), r});
  return out;
}

// Builds path from the entries, in runs of run entries (0: all in memory), with threads threads. With
// two (one sorter) a run costs twice its entries (key and record number) and twice their sort items
// (12 bytes twice, and 4 for the order).
NtxStatus build(const std::string& path, const std::vector<Entry>& in, int size, bool unique, std::size_t run,
                const std::string& spill_dir, std::unique_ptr<NtxIndex>* idx, int threads = 2) {
  NtxBuilder b(size);
  b.set_threads(threads);
  if (run) b.set_memory_budget(run * (2 * (static_cast<std::size_t>(size) + 4) + 2 * 28));
  b.set_spill_dir(spill_dir);
  for (const Entry& e : in) b.add(e.first, e.second);
  NtxStatus st;
  return NtxIndex::build(create_posix_file(path, &st), {"K", size, 0, unique}, b, {}, idx);
}

TEST(NtxBuild, SpilledRunsMergeIntoTheFileAnInMemoryBuildWrites) {
  // The fewest entries a run holds is 16. A last run of 65,536 entries or more is sorted in two
  // halves at once, and merged.
  struct Case {
    const char* name;
    int size;
    bool unique;
    uint32_t entries;
    std::size_t run;
    int threads = 2;  // one sorter; more sort runs at once, and a stretch of 32,768 entries or more
                      // of the tree is written by a thread of its own, the pages at its ends shared
  } cases[] = {
      {"empty", 10, false, 0, 16},
      {"one run exactly", 10, false, 16, 16},
      {"one past a run", 10, false, 17, 16},
      {"C10 many runs", 10, false, 3000, 16},
      {"C10 unique", 10, true, 3000, 16},
      {"C250 deep", 250, false, 700, 16},
      {"C1 unique", 1, true, 400, 16},
      {"C10 last run in halves", 10, false, 66000, 40000},
      {"C10 in memory, 3 stretches", 10, false, 100000, 0, 3},
      {"C10 spilled, 3 stretches", 10, false, 100000, 8000, 3},
      {"C30 unique spilled, 3 stretches", 30, true, 100000, 8000, 3},
      {"C4 few keys spilled, 8 stretches", 4, false, 262144, 30000, 8},
  };
  const std::string dir = fresh_dir("spill");
  const test::SeedScope seeded;
  std::mt19937 rng(seeded.seed());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Entry> in = entries_for(c.size, c.entries, rng);
    const std::string whole = temp_path("whole"), merged = temp_path("merged");
    std::unique_ptr<NtxIndex> idx;
    NtxStatus st = build(whole, in, c.size, c.unique, 0, dir, &idx, 1);
    ASSERT_TRUE(st.ok()) << st.message();
    st = build(merged, in, c.size, c.unique, c.run, dir, &idx, c.threads);
    ASSERT_TRUE(st.ok()) << st.message();
    EXPECT_EQ(read_file(merged), read_file(whole));

    const std::vector<Entry> model = index_order(in, c.unique);
    NtxCheck check;
    ASSERT_TRUE(idx->check(&check).ok());
    EXPECT_EQ(check.entries, model.size());
    EXPECT_EQ(check.thin_pages, 0u);
    expect_walk(*idx, model);
    idx.reset();
    ::unlink(whole.c_str());
    ::unlink(merged.c_str());
  }
  EXPECT_TRUE(names_in(dir).empty()) << "a spill file was left behind";
}

// A spill that cannot be made fails the build; build_file then leaves the old index as it was.
TEST(NtxBuild, SpillFailureFailsTheBuildAndKeepsTheOldFile) {
  const std::string path = temp_path("kept.ntx");
  write_file(path, "the old index");
  std::mt19937 rng(7);
  NtxBuilder b(10);
  b.set_memory_budget(0);  // runs of 16
  b.set_spill_dir(temp_path("no such directory"));
  for (const Entry& e : entries_for(10, 100, rng)) b.add(e.first, e.second);
  EXPECT_FALSE(b.status().ok());
  const NtxStatus st = NtxIndex::build_file(path, {"K", 10, 0, false}, b, {}, nullptr);
  EXPECT_EQ(st.code(), NtxStatus::Code::kIoError);
  EXPECT_NE(st.message().find("sorting the keys: spill file in "), std::string::npos) << st.message();
  EXPECT_EQ(read_file(path), "the old index");
  ::unlink(path.c_str());
}

}  // namespace
}  // namespace qz
