// Files shared with a group and with another user, for the tests of who may use a rebuilt file: the
// group set to one the writer is not in by default, mode 664, an ACL entry that lets another user
// (uid 65534) read and write, and a user attribute. The system's own tools say what a file has
// (getfacl, Debian's acl package), so what is checked does not go through the code under test.
#pragma once

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace qz::test {

constexpr uid_t kAclUser = 65534;
constexpr char kAttribute[] = "user.qz.note";
constexpr char kAttributeValue[] = "kept";

inline std::string quoted(const std::string& path) { return "'" + path + "'"; }

inline bool run_quietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A group the writer may give a file and is not its own: any for root, else one of its other groups;
// -1 when there is none.
inline gid_t shared_group() {
  if (::geteuid() == 0) return 100;
  std::vector<gid_t> groups(static_cast<std::size_t>(::getgroups(0, nullptr)));
  groups.resize(static_cast<std::size_t>(::getgroups(static_cast<int>(groups.size()), groups.data())));
  for (gid_t g : groups)
    if (g != ::getegid()) return g;
  return static_cast<gid_t>(-1);
}

// Why files in dir cannot be shared so ("" when they can): no other group, or a file system that
// keeps no ACLs or no user attributes (a tmpfs of an older kernel).
inline std::string access_unsupported(const std::string& dir) {
  if (shared_group() == static_cast<gid_t>(-1)) return "no group other than the user's own to give a file";
  const std::string probe = dir + "/access.probe";
  std::FILE* f = std::fopen(probe.c_str(), "w");
  if (!f) return "cannot write in " + dir;
  std::fclose(f);
  std::string why;
  if (!run_quietly("setfacl -m u:" + std::to_string(kAclUser) + ":rw " + quoted(probe)))
    why = "the file system of " + dir + " keeps no ACLs (or setfacl is missing: Debian's acl package)";
  else if (::setxattr(probe.c_str(), kAttribute, "x", 1, 0) != 0)
    why = "the file system of " + dir + " keeps no user attributes";
  std::remove(probe.c_str());
  return why;
}

// The file as getfacl tells it (owner, group, flags, every ACL entry), its name left out.
inline std::string getfacl(const std::string& path) {
  std::string out;
  std::FILE* p = ::popen(("getfacl -n --absolute-names " + quoted(path) + " 2>&1").c_str(), "r");
  if (!p) return "getfacl did not run";
  char buf[256];
  while (std::fgets(buf, sizeof buf, p))
    if (std::string(buf).rfind("# file:", 0) != 0) out += buf;
  ::pclose(p);
  return out;
}

// The user attribute of share(), "" when the file lacks it.
inline std::string attribute(const std::string& path) {
  char buf[64];
  const ssize_t n = ::getxattr(path.c_str(), kAttribute, buf, sizeof buf);
  return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
}

// Shares the file as the top of this file says; false when a step failed.
inline bool share(const std::string& path) {
  return ::chown(path.c_str(), static_cast<uid_t>(-1), shared_group()) == 0 && ::chmod(path.c_str(), 0664) == 0 &&
         run_quietly("setfacl -m u:" + std::to_string(kAclUser) + ":rw " + quoted(path)) &&
         ::setxattr(path.c_str(), kAttribute, kAttributeValue, sizeof kAttributeValue - 1, 0) == 0;
}

// What getfacl tells of a file that share() made so.
inline std::string shared_facl(const std::string& owner = std::to_string(::geteuid())) {
  return "# owner: " + owner + "\n# group: " + std::to_string(shared_group()) + "\nuser::rw-\nuser:" +
         std::to_string(kAclUser) + ":rw-\ngroup::rw-\nmask::rw-\nother::r--\n\n";
}

}  // namespace qz::test
