// Three users who share a directory, for the tests of what one user's files may do to another's: ann
// and bob share a group, cid is outside it. As root the test makes them (groupadd, useradd, each with
// a group of their own as well), and a sticky directory all may write (mode 1777, as /tmp is) under the
// system's temporary directory, every level above it searchable; the users and the directory go again
// at the end. Not as root there is no one to make: skip_reason() says so.
//
// Each user acts in a forked child that gives up root for good (setgroups, setresgid, setresuid) and
// sends back a text (what it saw); the test checks that text, since a failure inside the child would
// be seen by nobody.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace qz::test {

class ThreeUsers {
 public:
  enum Who { kAnn, kBob, kCid };

  ThreeUsers() {
    if (::geteuid() != 0) {
      why_ = "only root can make users";
      return;
    }
    const std::string tag = "qz" + std::to_string(::getpid() % 100000);
    group_name_ = tag + "g";
    // What a test killed before its end left under these names.
    for (char c : std::string("abc")) quietly("userdel " + tag + c);
    quietly("groupdel " + group_name_);
    if (!run_retried("groupadd " + group_name_)) {
      why_ = "groupadd failed (or is missing)";
      return;
    }
    made_group_ = true;
    for (int i = 0; i < 3; ++i) {
      const std::string name = tag + static_cast<char>('a' + i);
      const std::string in_group = i == kCid ? "" : " -G " + group_name_;
      if (!run_retried("useradd -M -U -s /usr/sbin/nologin" + in_group + " " + name)) {
        why_ = "useradd failed (or is missing)";
        return;
      }
      names_.push_back(name);
      const struct passwd* pw = ::getpwnam(name.c_str());
      if (!pw) {
        why_ = "a user made is not found";
        return;
      }
      uids_[i] = pw->pw_uid;
      gids_[i] = pw->pw_gid;
    }
    const struct group* gr = ::getgrnam(group_name_.c_str());
    if (!gr) {
      why_ = "the group made is not found";
      return;
    }
    group_ = gr->gr_gid;
    namespace fs = std::filesystem;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    top_ = (fs::temp_directory_path() / ("qz-users-" + std::to_string(::getpid()))).string();
    const fs::path test = fs::path(top_) / (std::string(info->test_suite_name()) + "." + info->name());
    dir_ = (test / "share").string();
    fs::remove_all(test);
    fs::create_directories(dir_);
    for (const fs::path& p : {fs::path(top_), test}) fs::permissions(p, fs::perms(0755));
    fs::permissions(dir_, fs::perms(01777));
  }
  ~ThreeUsers() {
    std::error_code ec;
    if (!top_.empty()) std::filesystem::remove_all(top_, ec);
    for (const std::string& name : names_) run_retried("userdel " + name);
    if (made_group_) run_retried("groupdel " + group_name_);
  }
  ThreeUsers(const ThreeUsers&) = delete;
  ThreeUsers& operator=(const ThreeUsers&) = delete;

  // "" when the users are there; otherwise why not (the test skips).
  const std::string& skip_reason() const { return why_; }
  // The sticky directory.
  const std::string& dir() const { return dir_; }
  uid_t uid(Who who) const { return uids_[who]; }
  // The group ann and bob share.
  gid_t group() const { return group_; }

  // Gives path to who, in the shared group, with mode (as root, before the users act).
  void give(const std::string& path, Who who, mode_t mode) const {
    EXPECT_EQ(::chown(path.c_str(), uids_[who], group_), 0) << path;
    EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
  }

  // Runs act as who, in the directory, in a child; the text it gives back, or why it gave none.
  std::string as(Who who, const std::function<std::string()>& act) const {
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
      ::close(fds[0]);
      std::vector<gid_t> groups = {gids_[who]};
      if (who != kCid) groups.push_back(group_);
      std::string out;
      if (::setgroups(groups.size(), groups.data()) != 0 || ::setresgid(gids_[who], gids_[who], gids_[who]) != 0 ||
          ::setresuid(uids_[who], uids_[who], uids_[who]) != 0 || ::chdir(dir_.c_str()) != 0) {
        out = "could not become the user";
      } else {
        try {
          out = act();
        } catch (const std::exception& e) {
          out = std::string("exception: ") + e.what();
        }
      }
      for (std::size_t at = 0; at < out.size();) {
        const ssize_t n = ::write(fds[1], out.data() + at, out.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) return "the child ended by signal " + std::to_string(WTERMSIG(status)) + " after: " + out;
    return out;
  }

 private:
  // The tools lock the user and group files: another test binary making its users at the same
  // moment makes them fail for a while.
  static bool quietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
  static bool run_retried(const std::string& command) {
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (quietly(command)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  std::string why_;
  std::string group_name_;
  bool made_group_ = false;
  std::vector<std::string> names_;
  uid_t uids_[3] = {};
  gid_t gids_[3] = {};
  gid_t group_ = 0;
  std::string top_, dir_;
};

}  // namespace qz::test
