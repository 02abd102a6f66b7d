// The power-cut simulator (power_cut.h) on changes whose fates are known.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "db_fixture.h"
#include "power_cut.h"
#include "support/seed.h"

namespace qz {
namespace {

using namespace testing_db;

// The simulator itself, on a few changes whose fates are known: a file synced keeps its writes; a
// write after the sync is lost, kept, or torn after a whole sector; a name made after the last sync
// of the directory is there or not, and a second one only with the first; a file keeps its identity.
TEST(PowerCuts, KeepWhatWasSyncedAndMayLoseOrTearTheRest) {
  test::SeedScope seed;
  std::mt19937_64 rng(seed.seed());
  const std::string dir = scratch_dir();
  write_file(dir + "/A", std::string(1024, 'a'));
  FileId a_id;
  ASSERT_TRUE(file_id(dir + "/A", &a_id));
  PowerCuts cuts(dir);
  {
    OsFile a, b;
    ASSERT_EQ(OsFile::open(dir + "/A", true, &a), 0);
    ASSERT_EQ(a.write_at(0, std::string(1024, 'b').data(), 1024), 0);
    ASSERT_EQ(a.sync(), 0);
    ASSERT_EQ(a.write_at(0, std::string(1024, 'c').data(), 1024), 0);  // two sectors
    ASSERT_EQ(OsFile::create(dir + "/B", CreatePolicy::Private, &b), 0);
    ASSERT_EQ(b.write_at(0, "bee", 3), 0);
    ASSERT_EQ(os_link(dir + "/B", dir + "/C"), 0);
  }
  cuts.stop();
  EXPECT_EQ(cuts.unplaced(), 0);
  ASSERT_EQ(cuts.cut_points().size(), 2u);  // before the sync, and the end
  std::set<std::string> seen;
  for (int d = 0; d < 200; ++d) {
    const auto draw = d == 0 ? PowerCuts::Draw::kSyncedOnly : d == 1 ? PowerCuts::Draw::kEverything : PowerCuts::Draw::kAny;
    cuts.build(cuts.cut_points()[1], draw, rng);
    const std::string a = read_file(dir + "/A");
    ASSERT_EQ(a.size(), 1024u);
    const std::string sectors = a.substr(0, 1) + a.substr(512, 1);
    ASSERT_TRUE(a == std::string(512, sectors[0]) + std::string(512, sectors[1])) << "torn inside a sector";
    ASSERT_TRUE(sectors == "bb" || sectors == "cb" || sectors == "cc") << sectors;
    ASSERT_TRUE(same_file(dir + "/A", a_id));
    const bool b = std::filesystem::exists(dir + "/B"), c = std::filesystem::exists(dir + "/C");
    ASSERT_TRUE(b || !c) << "a later name kept without the earlier";
    if (c) ASSERT_TRUE(same_file(dir + "/B", dir + "/C"));
    if (d == 0) EXPECT_EQ(sectors + (b ? "B" : "") + (c ? "C" : ""), "bb");
    if (d == 1) EXPECT_EQ(sectors + (b ? "B" : "") + (c ? "C" : ""), "ccBC");
    seen.insert(sectors + (b ? "B" : "") + (c ? "C" : ""));
  }
  for (const char* s : {"bb", "cb", "cc", "bbB", "ccBC"}) EXPECT_TRUE(seen.count(s)) << s << " never drawn";
}

}  // namespace
}  // namespace qz
