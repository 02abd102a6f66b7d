// Creating files in a directory that others can write: what a neighbour may have put under a name
// first (a link to one of the user's own files, a file of theirs) against each creation policy.
// Another user is uid 65534; the cases that need one are skipped when the tests do not run as root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "runtime/os/io.h"
#include "unit/os/planted.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using testing_db::read_file;
using testing_db::write_file;
using testing_planted::kOther;
using testing_planted::plant_link;

struct Planted : ::testing::Test {
  std::string dir = testing_db::scratch_dir();
  std::string victim = dir + "/victim";  // the user's own mode-600 file that a planted link aims at
  void SetUp() override {
    write_file(victim, "precious");
    ::chmod(victim.c_str(), 0600);
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  static mode_t mode_of(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
  }
  static bool is_link(const std::string& p) { return fs::is_symlink(fs::symlink_status(p)); }
};

TEST_F(Planted, TheShellsOwnFilesAreMadeNewAndNeverThroughWhatIsInTheWay) {
  enum class Way { Nothing, OwnLeftover, OwnLink, OtherLink, OtherFile, Directory };
  struct Case {
    Way way;
    int result;  // of create, for both policies that make the shell's own files
    bool needs_root;
  } cases[] = {
      {Way::Nothing, 0, false},       {Way::OwnLeftover, 0, false}, {Way::OwnLink, EEXIST, false},
      {Way::OtherLink, EEXIST, true}, {Way::OtherFile, EEXIST, true}, {Way::Directory, EEXIST, false},
  };
  for (CreatePolicy policy : {CreatePolicy::Private, CreatePolicy::Replacement}) {
    for (const Case& c : cases) {
      if (c.needs_root && ::geteuid() != 0) continue;
      const std::string name = path("T.new~");
      fs::remove_all(name);
      switch (c.way) {
        case Way::Nothing: break;
        case Way::OwnLeftover: write_file(name, "left by a killed command"); break;
        case Way::OwnLink: plant_link(victim, name, ::geteuid()); break;
        case Way::OtherLink: plant_link(victim, name, kOther); break;
        case Way::OtherFile:
          write_file(name, "theirs");
          ASSERT_EQ(::chown(name.c_str(), kOther, kOther), 0);
          break;
        case Way::Directory: fs::create_directory(name); break;
      }
      const std::string label = std::string(policy == CreatePolicy::Private ? "private " : "replacement ") +
                                std::to_string(static_cast<int>(c.way));
      OsFile f;
      ASSERT_EQ(OsFile::create(name, policy, &f, victim), c.result) << label;
      EXPECT_EQ(read_file(victim), "precious") << label;
      EXPECT_EQ(mode_of(victim), 0600u) << label;
      if (c.result == 0) {
        ASSERT_EQ(f.write_at(0, "new", 3), 0);
        EXPECT_EQ(read_file(name), "new") << label;
        EXPECT_FALSE(is_link(name)) << label;
        // Private files are the user's alone; a replacement takes the replaced file's bits.
        EXPECT_EQ(mode_of(name), 0600u) << label;
      } else if (c.way == Way::OtherFile) {
        EXPECT_EQ(read_file(name), "theirs") << label;
      } else if (c.way != Way::Directory) {
        EXPECT_TRUE(is_link(name)) << label;  // refused, and left where it was
      }
    }
  }
  // A replacement takes the bits of the file it replaces, or the umask's when there is none.
  write_file(path("SHARED"), "");
  ::chmod(path("SHARED").c_str(), 0664);
  const mode_t mask = ::umask(022);
  OsFile f, g;
  ASSERT_EQ(OsFile::create(path("S.new~"), CreatePolicy::Replacement, &f, path("SHARED")), 0);
  ASSERT_EQ(OsFile::create(path("U.new~"), CreatePolicy::Replacement, &g, path("missing")), 0);
  ::umask(mask);
  EXPECT_EQ(mode_of(path("S.new~")), 0664u);
  EXPECT_EQ(mode_of(path("U.new~")), 0644u);
  EXPECT_EQ(create_error_text(EEXIST), "a link or another user's file is in the way");
}

TEST_F(Planted, FilesTheUserNamesFollowOnlyTrustedLinks) {
  if (::geteuid() != 0) GTEST_SKIP() << "a link of another user needs root to plant";
  // A directory of the other user's own: the links that user makes there are trusted, as the kernel
  // trusts a sticky directory's owner.
  const std::string theirs = path("theirs");
  fs::create_directory(theirs);
  ASSERT_EQ(::chown(theirs.c_str(), kOther, kOther), 0);
  struct Case {
    const char* name;
    uid_t link_owner;
    int result;
  } cases[] = {
      {"OWN.TXT", ::geteuid(), 0},          // the user's own link: followed
      {"OTHER.TXT", kOther, ELOOP},         // a neighbour's: refused
      {"theirs/DIROWNER.TXT", kOther, 0},   // the directory owner's: followed
  };
  for (const Case& c : cases) {
    for (bool append : {false, true}) {
      write_file(victim, "precious");
      const std::string name = path(c.name);
      fs::remove(name);
      plant_link(victim, name, c.link_owner);
      OsFile f;
      const int got = append ? OsFile::open_append(name, &f) : OsFile::create(name, CreatePolicy::UserNamed, &f);
      ASSERT_EQ(got, c.result) << c.name << (append ? " appended" : " created");
      if (got == 0) ASSERT_EQ(f.append("+", 1), 0);
      f.close();
      EXPECT_EQ(read_file(victim), c.result != 0 ? "precious" : append ? "precious+" : "+") << c.name;
      EXPECT_TRUE(is_link(name)) << c.name;
    }
  }
  // A chain is judged link by link: the user's own link to a neighbour's is refused.
  plant_link(victim, path("HOP"), kOther);
  plant_link(path("HOP"), path("CHAIN.TXT"), ::geteuid());
  std::string real;
  EXPECT_EQ(resolve_user_named(path("CHAIN.TXT"), &real), ELOOP);
  // The user's own dangling link makes the file where it leads; a plain name is itself.
  plant_link(path("LATER"), path("DANGLING.TXT"), ::geteuid());
  ASSERT_EQ(resolve_user_named(path("DANGLING.TXT"), &real), 0);
  EXPECT_EQ(real, path("LATER"));
  ASSERT_EQ(resolve_user_named(path("PLAIN.TXT"), &real), 0);
  EXPECT_EQ(real, path("PLAIN.TXT"));
}

TEST_F(Planted, AReplacementNeverPutsALinkInPlaceOfAFile) {
  write_file(path("DATA.DBF"), "data");
  plant_link(victim, path("DATA.DBF.new~"), ::geteuid());  // the temporary swapped for a link
  EXPECT_EQ(os_replace(path("DATA.DBF.new~"), path("DATA.DBF")), ELOOP);
  EXPECT_EQ(read_file(path("DATA.DBF")), "data");
  EXPECT_FALSE(is_link(path("DATA.DBF")));
  EXPECT_EQ(read_file(victim), "precious");
  fs::remove(path("DATA.DBF.new~"));
  write_file(path("DATA.DBF.new~"), "rebuilt");
  ASSERT_EQ(os_replace(path("DATA.DBF.new~"), path("DATA.DBF")), 0);
  EXPECT_EQ(read_file(path("DATA.DBF")), "rebuilt");
}

}  // namespace
}  // namespace qz
