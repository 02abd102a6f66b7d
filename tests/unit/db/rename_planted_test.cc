// The rename marker in a directory others can write: a neighbour's link at its name or at its
// temporary name, and a neighbour's marker that names files outside what its writer could change.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "runtime/db/rename_set.h"
#include "support/access.h"
#include "support/status.h"
#include "unit/os/planted.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using testing_db::read_file;
using testing_db::write_file;
using testing_planted::kOther;
using testing_planted::plant_link;

struct PlantedMarker : ::testing::Test {
  std::string dir = testing_db::scratch_dir();
  std::string victim = dir + "/home/victim";
  std::string target = dir + "/shared/T.DBF";
  std::string marker = target + ".ren~";
  void SetUp() override {
    fs::create_directories(dir + "/home");
    fs::create_directories(dir + "/shared");
    write_file(victim, "precious");
    write_file(target, "data");
  }
  // A marker of the other user's with one step.
  void foreign_marker(const std::string& step) {
    write_file(marker, "QZRIX rename set\n" + step + ".\n");
    ASSERT_EQ(::chown(marker.c_str(), kOther, kOther), 0);
  }
  static std::string id(const std::string& p) {
    struct stat st;
    ::lstat(p.c_str(), &st);
    return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino);
  }
};

TEST_F(PlantedMarker, ALinkAtTheMarkersNamesIsNeverFollowed) {
  plant_link(victim, marker, ::geteuid());
  std::vector<Notice> ignored;
  EXPECT_OK(finish_interrupted_renames(target, &ignored));
  ASSERT_EQ(ignored.size(), 1u);
  EXPECT_EQ(ignored[0].detail, fs::absolute(marker).string() + ": a link or another kind of file, no marker: ignored");
  EXPECT_TRUE(fs::is_symlink(marker));
  fs::remove(marker);
  plant_link(victim, marker + ".new~", ::geteuid());
  write_file(dir + "/shared/T.DBF.new~", "rebuilt");
  std::vector<Notice> not_kept;
  EXPECT_EQ(rename_together(target, {{dir + "/shared/T.DBF.new~", target}}, &not_kept).message(),
            "T.DBF.ren~.new~: a link or another user's file is in the way");
  EXPECT_EQ(read_file(victim), "precious");
  EXPECT_EQ(read_file(target), "data");
}

// The rebuilt file is given who may use the target before the marker is written: a link in its place
// gives nothing to the file it leads to, and the set is refused.
TEST_F(PlantedMarker, ALinkInTheRebuiltFilesPlaceIsGivenNothing) {
  ASSERT_EQ(::chmod(target.c_str(), 0664), 0);
  ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
  const std::string before = test::getfacl(victim);
  plant_link(victim, target + ".new~", ::geteuid());
  std::vector<Notice> not_kept;
  EXPECT_EQ(rename_together(target, {{target + ".new~", target}}, &not_kept).message(), "T.DBF.new~: file not found");
  EXPECT_EQ(test::getfacl(victim), before);
  EXPECT_EQ(read_file(victim), "precious");
  EXPECT_EQ(read_file(target), "data");
  EXPECT_FALSE(fs::exists(marker));
}

// A colleague's marker (the target shared with the group of its writer) counts, but is finished only
// where its writer could have made the steps.
TEST_F(PlantedMarker, ANeighboursMarkerIsFinishedOnlyWhereItsWriterCouldHaveMadeTheSteps) {
  if (::geteuid() != 0) GTEST_SKIP() << "a file of another user needs root to plant";
  ASSERT_EQ(::chown(target.c_str(), 0, kOther), 0);
  ASSERT_EQ(::chmod(target.c_str(), 0664), 0);
  std::vector<Notice> ignored;
  // A removal of the user's file elsewhere, a file of the user's own moved into place: refused.
  for (const std::string& step : {"D " + id(victim) + "\n" + victim + "\n",
                                  "R " + id(victim) + "\n" + victim + "\n" + target + "\n"}) {
    foreign_marker(step);
    EXPECT_NE(finish_interrupted_renames(target, &ignored).message().find("may not change: not followed"), std::string::npos);
    EXPECT_EQ(read_file(victim), "precious");
    EXPECT_EQ(read_file(target), "data");
  }
  // The neighbour's own rebuilt file going in place of the target beside the marker: finished.
  const std::string rebuilt = dir + "/shared/X.new";
  write_file(rebuilt, "rebuilt");
  ASSERT_EQ(::chown(rebuilt.c_str(), kOther, kOther), 0);
  foreign_marker("R " + id(rebuilt) + "\n" + rebuilt + "\n" + target + "\n");
  EXPECT_TRUE(finish_interrupted_renames(target, &ignored).ok());
  EXPECT_EQ(read_file(target), "rebuilt");
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_TRUE(ignored.empty());
}

}  // namespace
}  // namespace qz
