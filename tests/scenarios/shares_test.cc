// USE on a share that breaks sharing across machines: the row-24 notice, said once a session per
// file. The mount table is a fixture that puts the whole machine (the test directory too) on an NFS
// root mounted with nolock, as diskless machines often are.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "support/scenes.h"
#include "support/shell_harness.h"

namespace qz {
namespace {

using test::keys;
using test::Scene;
using test::ShellHarness;

std::string fixture(const std::string& name) { return std::string(QZ_TEST_FIXTURES) + "/mounts/" + name; }

const std::string kPeopleOnShare = " File PEOPLE.DBF is on a share without shared locks...Changes may be lost";

struct Shares : ::testing::Test {
  std::string dir = testing_db::scratch_dir();
  void SetUp() override {
    ShellHarness maker(dir);
    maker.make_people({"CID", "ANN", "BOB"});
    maker.make_people({"DOT"}, "OTHERS");
    maker.rt.db().select(ShellHarness::kScratchArea);
    ASSERT_TRUE(maker.rt.db().use("PEOPLE", OpenMode::Exclusive).ok());
    ASSERT_TRUE(maker.rt.db().current().create_index("NAMES", "NAME").ok());
    maker.rt.db().close_all();
  }

  // A session on the machine the table describes.
  std::unique_ptr<ShellHarness> session(const std::string& table) {
    auto h = std::make_unique<ShellHarness>(dir);
    h->rt.settings().mount_table = fixture(table);
    return h;
  }

  // Each line typed in turn, row 24 as it reads once the line has run.
  struct Step {
    const char* line;
    std::string row24;
  };
  static void play(ShellHarness& h, const std::vector<Step>& steps) {
    std::vector<Scene> scenes;
    for (const Step& s : steps)
      scenes.push_back({keys({s.line, "\r"}), [&h, s] { EXPECT_EQ(h.row(24), s.row24) << s.line; }});
    test::play(h, std::move(scenes));
  }
};

// The first USE of a file says it, whatever else that open had to tell; later USEs of it in the
// session, and an index set on it, do not; another file says it for itself; a new session says it
// again.
TEST_F(Shares, AFileOnAShareWithoutSharedLocksIsNamedOnceASession) {
  // A notice of its own at every USE: a .cpg naming a code page the shell lacks, with no code page in
  // the header to win.
  std::string dbf = testing_db::read_file(dir + "/PEOPLE.DBF");
  dbf[29] = 0;
  testing_db::write_file(dir + "/PEOPLE.DBF", dbf);
  std::filesystem::last_write_time(dir + "/PEOPLE.DBF", std::filesystem::last_write_time(dir + "/NAMES.NTX") -
                                                            std::chrono::seconds(2));  // the index stays in step
  testing_db::write_file(dir + "/PEOPLE.cpg", "1255\n");
  const std::string code_page = " Code page 1255 is not supported...Text shown as 437, ASCII typed only";
  auto h = session("nfs_root.mountinfo");
  play(*h, {
               {"USE PEOPLE INDEX NAMES", kPeopleOnShare},
               {"USE PEOPLE", code_page},
               {"SET INDEX TO NAMES", ""},
               {"USE OTHERS", " File OTHERS.DBF is on a share without shared locks...Changes may be lost"},
               {"USE PEOPLE INDEX NAMES", code_page},
           });
  play(*session("nfs_root.mountinfo"), {{"USE PEOPLE", kPeopleOnShare}});
}

// On a local file system, and where the table cannot be read, USE says nothing.
TEST_F(Shares, LocalFilesAndUnreadableTablesSayNothing) {
  for (const char* table : {"local.mountinfo", "no-such-table"}) {
    auto h = session(table);
    play(*h, {{"USE PEOPLE INDEX NAMES", ""}});
  }
}

}  // namespace
}  // namespace qz
