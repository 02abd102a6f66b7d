// Permission bits count only for an ordinary user: root may read and write any file. While an
// OrdinaryUser lives, the process acts as one. As root (CI) its effective user and group become
// kOther (65534) with no supplementary groups, so that root's files are another user's to it; as an
// ordinary user it stays who it is. Files are made before (or, through as_root, while) it lives.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qz::test {

class OrdinaryUser {
 public:
  static constexpr uid_t kOther = 65534;

  OrdinaryUser() : root_(::geteuid() == 0) {
    if (!root_) return;
    groups_.resize(static_cast<std::size_t>(::getgroups(0, nullptr)));
    groups_.resize(static_cast<std::size_t>(::getgroups(static_cast<int>(groups_.size()), groups_.data())));
    EXPECT_EQ(::setgroups(0, nullptr), 0);
    EXPECT_EQ(::setegid(kOther), 0);
    EXPECT_EQ(::seteuid(kOther), 0);
  }
  ~OrdinaryUser() { become_root(); }
  OrdinaryUser(const OrdinaryUser&) = delete;
  OrdinaryUser& operator=(const OrdinaryUser&) = delete;

  // Whether the process was root: only root can give a file to another user.
  bool was_root() const { return root_; }
  // The user it acts as: the owner its own files have.
  uid_t uid() const { return root_ ? kOther : ::geteuid(); }

  // Runs make with root's rights again (a file of another user's, a fixture); as an ordinary user,
  // as that user.
  void as_root(const std::function<void()>& make) {
    become_root();
    make();
    if (root_) {
      EXPECT_EQ(::setgroups(0, nullptr), 0);
      EXPECT_EQ(::setegid(kOther), 0);
      EXPECT_EQ(::seteuid(kOther), 0);
    }
  }

 private:
  void become_root() {
    if (!root_ || ::geteuid() == 0) return;
    EXPECT_EQ(::seteuid(0), 0);
    EXPECT_EQ(::setegid(0), 0);
    EXPECT_EQ(::setgroups(groups_.size(), groups_.data()), 0);
  }

  bool root_;
  std::vector<gid_t> groups_;
};

// A scratch directory for a test that acts as an ordinary user: the build tree (where the other
// tests keep theirs) may lie where that user may not go, under /root. It is under the system's
// temporary directory, every level searchable by all, made anew; Reachable removes it again.
struct Reachable {
  Reachable() {
    namespace fs = std::filesystem;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path top = fs::temp_directory_path() / ("qz-ordinary-" + std::to_string(::getpid()));
    dir = (top / (std::string(info->test_suite_name()) + "." + info->name())).string();
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const fs::path& p : {top, fs::path(dir)}) fs::permissions(p, fs::perms(0755));
  }
  ~Reachable() {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(dir).parent_path(), ec);
  }
  Reachable(const Reachable&) = delete;
  Reachable& operator=(const Reachable&) = delete;
  std::string dir;
};

}  // namespace qz::test
