#include "runtime/os/install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

namespace qz {

namespace fs = std::filesystem;

namespace {

bool regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Makes one directory level private to the user; an existing directory is taken as it is.
bool make_directory(const fs::path& p) {
  if (::mkdir(p.c_str(), 0700) == 0 || errno == EEXIST) {
    std::error_code ec;
    return fs::is_directory(p, ec);
  }
  return false;
}

}  // namespace

std::string program_directory() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  buf[n] = '\0';
  return fs::path(buf).parent_path().string();
}

std::optional<std::string> installed_file(std::string_view name) {
  const std::string dir = program_directory();
  if (dir.empty()) return std::nullopt;
  for (const fs::path& p : {fs::path(dir) / name, fs::path(dir) / ".." / "share" / "qzrix" / name})
    if (regular_file(p)) return fs::weakly_canonical(p).string();
  return std::nullopt;
}

std::optional<std::string> user_state_directory() {
  fs::path base;
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
    base = fs::path(home) / ".local" / "state";
  } else {
    return std::nullopt;
  }
  // Each level from the home down is made when missing; only the program's own is private.
  fs::path p;
  for (const auto& part : base) {
    p /= part;
    if (p == p.root_path()) continue;
    std::error_code ec;
    if (!fs::is_directory(p, ec) && ::mkdir(p.c_str(), 0755) != 0 && errno != EEXIST) return std::nullopt;
  }
  const fs::path mine = base / "qzrix";
  if (!make_directory(mine)) return std::nullopt;
  return mine.string();
}

}  // namespace qz
