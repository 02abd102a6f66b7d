// keep_access: a new file given who may use an old one (owner, group, mode, ACL, attributes), each
// part failed in turn through the fault hook, a user who may set only the group, and a link in the
// new file's place, which is never followed.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "runtime/os/io.h"
#include "support/access.h"
#include "unit/db/db_fixture.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

struct KeepAccess : ::testing::Test {
  std::string dir = testing_db::scratch_dir();
  std::string old_file = dir + "/OLD.DBF";
  std::string new_file = dir + "/OLD.DBF.new~";

  void SetUp() override {
    if (const std::string why = test::access_unsupported(dir); !why.empty()) GTEST_SKIP() << why;
    testing_db::write_file(old_file, "old");
    ASSERT_TRUE(test::share(old_file));
  }
  // A new file as the shell makes one: the writer's, private.
  void make_new() {
    fs::remove(new_file);
    testing_db::write_file(new_file, "new");
    ASSERT_EQ(::chmod(new_file.c_str(), 0600), 0);
  }
  static uid_t owner_of(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
  }
};

TEST_F(KeepAccess, EveryPartIsGivenAndEachThatFailsIsToldAlone) {
  make_new();
  AccessKept kept;
  ASSERT_EQ(keep_access(old_file, new_file, kAccessAll, &kept), 0);
  EXPECT_EQ(kept.lost, 0u);
  EXPECT_EQ(test::getfacl(new_file), test::shared_facl());
  EXPECT_EQ(test::attribute(new_file), test::kAttributeValue);
  FileId id;
  ASSERT_TRUE(file_id(new_file, &id));
  EXPECT_EQ(kept.id, id);

  const struct {
    IoOp op;
    unsigned lost;  // the writer owns both files: only the group is to give of the two
  } cases[] = {{IoOp::Owner, kAccessGroup}, {IoOp::Mode, kAccessMode}, {IoOp::Acl, kAccessAcl},
               {IoOp::Attributes, kAccessAttributes}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.op));
    make_new();
    set_io_fault_hook([&](IoOp op, const std::string& p) { return op == c.op && p == new_file ? EPERM : 0; });
    ASSERT_EQ(keep_access(old_file, new_file, kAccessAll, &kept), 0);
    set_io_fault_hook(nullptr);
    EXPECT_EQ(kept.lost, c.lost);
    const std::string facl = test::getfacl(new_file);
    EXPECT_EQ(facl.find("# group: " + std::to_string(test::shared_group())) != std::string::npos, c.op != IoOp::Owner) << facl;
    EXPECT_EQ(facl.find("user:65534:rw-") != std::string::npos, c.op != IoOp::Acl) << facl;
    EXPECT_EQ(test::attribute(new_file).empty(), c.op == IoOp::Attributes);
  }
}

TEST_F(KeepAccess, OnlyThePartsAskedForAndNothingWithoutAnOldFile) {
  make_new();
  AccessKept kept;
  ASSERT_EQ(keep_access(dir + "/MISSING.DBF", new_file, kAccessAll, &kept), 0);
  EXPECT_EQ(kept.lost, 0u);
  EXPECT_EQ(test::getfacl(new_file), "# owner: " + std::to_string(::geteuid()) + "\n# group: " +
                                         std::to_string(::getegid()) + "\nuser::rw-\ngroup::---\nother::---\n\n");
  // A file of the shell's own beside a shared one takes who may use it, never its owner.
  if (::geteuid() == 0) ASSERT_EQ(::chown(old_file.c_str(), test::kAclUser, static_cast<gid_t>(-1)), 0);
  ASSERT_EQ(keep_access(old_file, new_file, kAccessShared, &kept), 0);
  EXPECT_EQ(kept.lost, 0u);
  EXPECT_EQ(test::getfacl(new_file), test::shared_facl());
  EXPECT_TRUE(test::attribute(new_file).empty());
  if (::geteuid() != 0) return;
  ASSERT_EQ(keep_access(old_file, new_file, kAccessAll, &kept), 0);
  EXPECT_EQ(kept.lost, 0u);
  EXPECT_EQ(owner_of(new_file), test::kAclUser);
}

// Not root, the writer cannot give the file away; a group of its own it still may.
TEST_F(KeepAccess, AUserKeepsTheGroupWhereTheOwnerCannotBeGiven) {
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root to play";
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // From inside the directory: the directories above it need not let the other user through.
    const gid_t shared = test::shared_group();
    if (::chdir(dir.c_str()) != 0 || ::setgroups(1, &shared) != 0 || ::setgid(test::kAclUser) != 0 ||
        ::setuid(test::kAclUser) != 0)
      _exit(10);
    const std::string mine = "MINE.DBF.new~";
    testing_db::write_file(mine, "new");
    AccessKept kept;
    if (keep_access("OLD.DBF", mine, kAccessAll, &kept) != 0) _exit(11);
    struct stat st;
    if (::stat(mine.c_str(), &st) != 0 || st.st_uid != test::kAclUser || st.st_gid != shared) _exit(12);
    _exit(kept.lost == kAccessOwner ? 0 : 13);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(KeepAccess, ALinkInTheNewFilesPlaceIsNotFollowed) {
  const std::string victim = dir + "/VICTIM";
  testing_db::write_file(victim, "precious");
  ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
  const std::string before = test::getfacl(victim);
  fs::create_symlink(victim, new_file);
  AccessKept kept;
  EXPECT_EQ(keep_access(old_file, new_file, kAccessAll, &kept), ELOOP);
  EXPECT_EQ(test::getfacl(victim), before);
  EXPECT_TRUE(test::attribute(victim).empty());
}

// Who may write a file, read from its mode and its ACL as the kernel applies them: the shared file's
// group and named user, each limited by the mask; the mode alone once the list is gone.
TEST_F(KeepAccess, WhoMayWriteAFileIsReadFromItsModeAndItsAccessList) {
  const uint32_t group = test::shared_group();
  const struct {
    const char* change;  // setfacl's arguments
    bool group_writes, others_write;
    std::vector<uint32_t> users;
  } cases[] = {
      {"-m o::rw", true, true, {test::kAclUser}},
      {"-m m::r", false, true, {}},  // the mask takes write from the group class, never from others
      {"-b", false, true, {}},  // the list gone, the mode's group bits are what the mask was
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(test::run_quietly(std::string("setfacl ") + c.change + " " + test::quoted(old_file))) << c.change;
    OsFile f;
    ASSERT_EQ(OsFile::open(old_file, false, &f), 0);
    Writers w;
    ASSERT_EQ(writers_of(f, &w), 0);
    EXPECT_EQ(w.owner, ::geteuid()) << c.change;
    EXPECT_EQ(w.group, group) << c.change;
    EXPECT_EQ(w.group_writes, c.group_writes) << c.change;
    EXPECT_EQ(w.others_write, c.others_write) << c.change;
    EXPECT_EQ(w.users, c.users) << c.change;
    EXPECT_TRUE(w.groups.empty()) << c.change;
  }
}

}  // namespace
}  // namespace qz
