// The mount table and the judgement of shares: fixture tables of machines whose /srv/data lies on each
// kind of mount, the mount a path lies on, and a real file judged where it really lies.
#include "runtime/os/mounts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>

#include "unit/db/db_fixture.h"

namespace qz {
namespace {

std::string fixture(const std::string& name) { return std::string(QZ_TEST_FIXTURES) + "/mounts/" + name; }

TEST(Mounts, EachKindOfShareIsJudgedFromItsTable) {
  using F = ShareFault;
  struct Case {
    const char* table;
    const char* type;
    ShareFault fault;
    const char* reason;
  } cases[] = {
      {"local.mountinfo", "ext4", F::kNone, ""},  // /srv itself
      {"nfs3_nolock.mountinfo", "nfs", F::kLocalLocks, "nolock"},
      {"nfs3_local_flock.mountinfo", "nfs", F::kNone, ""},  // only flock() locks stay local
      {"nfs4_local_posix.mountinfo", "nfs4", F::kLocalLocks, "local_lock=posix"},
      {"nfs4_default.mountinfo", "nfs4", F::kNone, ""},
      {"cifs_nobrl.mountinfo", "cifs", F::kLocalLocks, "nobrl"},
      {"cifs_nobrl.mounts", "cifs", F::kLocalLocks, "nobrl"},  // the older layout
      {"smb3_loose.mountinfo", "smb3", F::kLooseCache, "cache=loose"},
      {"cifs_strict.mountinfo", "cifs", F::kNone, ""},
      {"sshfs.mountinfo", "fuse.sshfs", F::kLocalLocks, "fuse.sshfs"},
      {"glusterfs.mountinfo", "fuse.glusterfs", F::kNone, ""},  // may pass locks on
  };
  for (const Case& c : cases) {
    std::vector<Mount> mounts;
    ASSERT_TRUE(read_mount_table(fixture(c.table), &mounts)) << c.table;
    const Mount* m = mount_of(mounts, "/srv/data/PEOPLE.DBF");
    ASSERT_NE(m, nullptr) << c.table;
    EXPECT_EQ(m->type, c.type) << c.table;
    const ShareJudgement j = judge_share(*m);
    EXPECT_EQ(j.fault, c.fault) << c.table;
    EXPECT_EQ(j.reason, c.reason) << c.table;
  }
}

TEST(Mounts, BothLayoutsReadAlikeAndOtherLinesArePassedOver) {
  std::vector<Mount> info, old;
  ASSERT_TRUE(read_mount_table(fixture("cifs_nobrl.mountinfo"), &info));
  ASSERT_TRUE(read_mount_table(fixture("cifs_nobrl.mounts"), &old));
  ASSERT_EQ(info.size(), 6u);
  ASSERT_EQ(old.size(), info.size());
  for (std::size_t i = 0; i < info.size(); ++i) {
    EXPECT_EQ(old[i].point, info[i].point);
    EXPECT_EQ(old[i].type, info[i].type);
    EXPECT_EQ(old[i].source, info[i].source);
    EXPECT_FALSE(old[i].device.has_value());
  }
  EXPECT_EQ(info[5].device, makedev(0, 48));
  // The mount's own options, then the file system's.
  ASSERT_GE(info[5].options.size(), 3u);
  EXPECT_EQ(info[5].options[0], "rw");
  EXPECT_EQ(info[5].options[1], "relatime");
  EXPECT_EQ(info[5].options[2], "rw");

  const std::vector<Mount> odd = parse_mount_table(
      "\n"
      "40 22 0:45 / /mnt/office\\040share\\134x rw,relatime shared:3 master:1 - nfs4 fs1:/a\\040b rw,nolock\n"
      "not a table line\n"
      "41 22 x:y / /mnt/bad rw - ext4 /dev/sdb rw\n"  // no device numbers: not mountinfo, no point
      "none relative tmpfs rw 0 0\n");
  ASSERT_EQ(odd.size(), 1u);
  EXPECT_EQ(odd[0].point, "/mnt/office share\\x");
  EXPECT_EQ(odd[0].source, "fs1:/a b");
  EXPECT_EQ(odd[0].type, "nfs4");
  EXPECT_EQ(judge_share(odd[0]).reason, "nolock");

  std::vector<Mount> none;
  EXPECT_FALSE(read_mount_table(fixture("no-such-table"), &none));
  ASSERT_TRUE(read_mount_table("", &none));  // the system's own
  EXPECT_NE(mount_of(none, "/"), nullptr);
}

TEST(Mounts, APathLiesOnTheDeepestMountAboveIt) {
  const std::vector<Mount> mounts = parse_mount_table(
      "22 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
      "30 22 0:45 / /mnt/data rw - nfs fs1:/data rw,nolock\n"
      "31 22 8:5 / /mnt/database rw - ext4 /dev/sda5 rw\n"
      "33 22 0:47 / /srv/share rw - nfs4 fs1:/a rw,local_lock=all\n"
      "34 22 0:48 / /srv/share rw - nfs4 fs1:/b rw,local_lock=none\n");
  struct Case {
    const char* path;
    std::optional<uint64_t> device;
    const char* source;
  } cases[] = {
      {"/mnt/data/A.DBF", std::nullopt, "fs1:/data"},
      {"/mnt/data", std::nullopt, "fs1:/data"},                // the point itself
      {"/mnt/database/A.DBF", std::nullopt, "/dev/sda5"},      // whole components only
      {"/mnt/datastore/A.DBF", std::nullopt, "/dev/sda2"},
      {"/srv/share/A.DBF", std::nullopt, "fs1:/b"},            // the later mount hides the earlier
      {"/srv/share/A.DBF", makedev(0, 47), "fs1:/a"},          // unless the file's device is the earlier's
      {"/mnt/data/A.DBF", makedev(8, 2), "/dev/sda2"},         // a device that matches beats a longer point
      {"/mnt/data/A.DBF", makedev(9, 9), "fs1:/data"},         // one that matches nothing is passed over
  };
  for (const Case& c : cases) {
    const Mount* m = mount_of(mounts, c.path, c.device);
    ASSERT_NE(m, nullptr) << c.path;
    EXPECT_EQ(m->source, c.source) << c.path;
  }
  EXPECT_EQ(mount_of(mounts, "A.DBF"), nullptr);
}

// Through a link, a file lies where the link leads; its device is read from the file itself.
TEST(Mounts, AFileIsJudgedWhereItReallyLies) {
  namespace fs = std::filesystem;
  const std::string dir = fs::canonical(testing_db::scratch_dir()).string();
  fs::create_directories(dir + "/share");
  testing_db::write_file(dir + "/share/PEOPLE.DBF", "x");
  testing_db::write_file(dir + "/PLAIN.DBF", "x");
  fs::create_directory_symlink(dir + "/share", dir + "/link");
  struct stat st {};
  ASSERT_EQ(::stat((dir + "/share").c_str(), &st), 0);
  const std::string table = dir + "/mountinfo";
  testing_db::write_file(table, "22 1 8:2 / / rw - ext4 /dev/sda2 rw\n30 22 " + std::to_string(major(st.st_dev)) +
                                    ":" + std::to_string(minor(st.st_dev)) + " / " + dir +
                                    "/share rw - nfs4 fs1:/data rw,vers=4.2,local_lock=all\n");
  const ShareJudgement j = judge_file_share(dir + "/link/PEOPLE.DBF", table);
  EXPECT_EQ(j.fault, ShareFault::kLocalLocks);
  EXPECT_EQ(j.reason, "local_lock=all");
  EXPECT_EQ(j.mount, "nfs4 " + dir + "/share");
  EXPECT_EQ(judge_file_share(dir + "/PLAIN.DBF", table).fault, ShareFault::kNone);
  EXPECT_EQ(judge_file_share(dir + "/share/PEOPLE.DBF", fixture("no-such-table")).fault, ShareFault::kNone);
  const ShareJudgement root = judge_file_share(dir + "/PLAIN.DBF", fixture("nfs_root.mountinfo"));
  EXPECT_EQ(root.reason, "nolock");
  EXPECT_EQ(root.mount, "nfs /");
}

}  // namespace
}  // namespace qz
