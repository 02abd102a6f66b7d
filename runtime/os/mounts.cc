#include "runtime/os/mounts.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace qz {

namespace {

constexpr const char* kMountInfo = "/proc/self/mountinfo";
constexpr const char* kMounts = "/proc/self/mounts";

// FUSE file systems that reach other machines and implement no lock operation: the kernel then keeps
// byte-range locks on this machine alone. SFTP (sshfs, GNOME's bridge) and FTP have no locks to pass
// on; object stores (s3fs, gcsfuse, rclone's mounts) have none either and say that several clients
// are not coordinated.
constexpr std::string_view kFuseWithoutLocks[] = {"sshfs", "gvfsd-fuse", "curlftpfs", "s3fs", "gcsfuse", "rclone"};

// The options that break sharing on the network file systems (the table in mounts.h).
struct OptionRule {
  std::string_view types[2];
  std::string_view option;
  ShareFault fault;
};
constexpr OptionRule kOptionRules[] = {
    {{"nfs", "nfs4"}, "nolock", ShareFault::kLocalLocks},
    {{"nfs", "nfs4"}, "local_lock=posix", ShareFault::kLocalLocks},
    {{"nfs", "nfs4"}, "local_lock=all", ShareFault::kLocalLocks},
    {{"cifs", "smb3"}, "nobrl", ShareFault::kLocalLocks},
    {{"cifs", "smb3"}, "cache=loose", ShareFault::kLooseCache},
    {{"cifs", "smb3"}, "cache=singleclient", ShareFault::kLooseCache},
    {{"cifs", "smb3"}, "cache=ro", ShareFault::kLooseCache},
};

// The table escapes blanks, tabs, newlines and backslashes in names as \ and three octal digits.
std::string unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto is_octal = [&](std::size_t k) { return s[k] >= '0' && s[k] <= '7'; };
    const bool octal = s[i] == '\\' && i + 3 < s.size() && is_octal(i + 1) && is_octal(i + 2) && is_octal(i + 3);
    if (octal) {
      out += static_cast<char>(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) | (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  while (!s.empty()) {
    const std::size_t at = s.find(sep);
    if (at != 0) out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) break;
    s.remove_prefix(at + 1);
  }
  return out;
}

void add_options(std::string_view list, std::vector<std::string>* out) {
  for (std::string_view o : split(list, ',')) out->emplace_back(o);
}

// "0:52" as st_dev numbers it.
std::optional<uint64_t> device_number(std::string_view s) {
  auto number = [](std::string_view digits, unsigned* n) {
    *n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      *n = *n * 10 + static_cast<unsigned>(c - '0');
    }
    return !digits.empty();
  };
  const std::size_t colon = s.find(':');
  unsigned major = 0, minor = 0;
  if (colon == std::string_view::npos || !number(s.substr(0, colon), &major) || !number(s.substr(colon + 1), &minor))
    return std::nullopt;
  return static_cast<uint64_t>(makedev(major, minor));
}

// mountinfo: id parent major:minor root point options [optional fields...] - type source fs-options
bool parse_mountinfo_line(const std::vector<std::string_view>& f, Mount* m) {
  if (f.size() < 9) return false;
  const auto dash = std::find(f.begin() + 6, f.end(), std::string_view("-"));
  if (f.end() - dash < 3) return false;  // no type and source after the separator
  m->device = device_number(f[2]);
  if (!m->device) return false;
  m->point = unescape(f[4]);
  add_options(f[5], &m->options);
  m->type = unescape(dash[1]);
  m->source = unescape(dash[2]);
  if (f.end() - dash > 3) add_options(dash[3], &m->options);
  return true;
}

// mounts: source point type options freq pass
bool parse_mounts_line(const std::vector<std::string_view>& f, Mount* m) {
  if (f.size() < 4) return false;
  m->source = unescape(f[0]);
  m->point = unescape(f[1]);
  m->type = unescape(f[2]);
  add_options(f[3], &m->options);
  return true;
}

// The point is the path or a directory above it, in whole components.
bool lies_under(const std::string& path, const std::string& point) {
  if (point == "/") return !path.empty() && path[0] == '/';
  return path.compare(0, point.size(), point) == 0 && (path.size() == point.size() || path[point.size()] == '/');
}

bool read_table_file(const char* path, std::vector<Mount>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return false;
  *out = parse_mount_table(text);
  return true;
}

}  // namespace

std::vector<Mount> parse_mount_table(std::string_view text) {
  std::vector<Mount> out;
  for (std::string_view line : split(text, '\n')) {
    const std::vector<std::string_view> fields = split(line, ' ');
    Mount m;
    if (!parse_mountinfo_line(fields, &m)) {
      m = Mount{};
      if (!parse_mounts_line(fields, &m)) continue;
    }
    if (m.point.empty() || m.point[0] != '/') continue;  // no mount of ours
    out.push_back(std::move(m));
  }
  return out;
}

bool read_mount_table(const std::string& path, std::vector<Mount>* out) {
  if (!path.empty()) return read_table_file(path.c_str(), out);
  return read_table_file(kMountInfo, out) || read_table_file(kMounts, out);
}

const Mount* mount_of(const std::vector<Mount>& mounts, const std::string& real_path, std::optional<uint64_t> device) {
  const Mount* best = nullptr;
  auto rank = [&](const Mount& m) { return std::make_pair(device && m.device == device, m.point.size()); };
  for (const Mount& m : mounts) {
    if (!lies_under(real_path, m.point)) continue;
    if (!best || rank(m) >= rank(*best)) best = &m;  // on a tie the later mount hides the earlier
  }
  return best;
}

ShareJudgement judge_share(const Mount& m) {
  ShareJudgement j;
  auto found = [&j](ShareFault fault, std::string_view reason) {
    j.fault = fault;
    j.reason = reason;
    return j;
  };
  for (const OptionRule& r : kOptionRules)
    if ((m.type == r.types[0] || m.type == r.types[1]) &&
        std::find(m.options.begin(), m.options.end(), r.option) != m.options.end())
      return found(r.fault, r.option);
  constexpr std::string_view kFuse = "fuse.";
  if (m.type.compare(0, kFuse.size(), kFuse) == 0 &&
      std::find(std::begin(kFuseWithoutLocks), std::end(kFuseWithoutLocks), m.type.substr(kFuse.size())) !=
          std::end(kFuseWithoutLocks))
    return found(ShareFault::kLocalLocks, m.type);
  return j;
}

ShareJudgement judge_file_share(const std::string& path, const std::string& table_path) {
  std::vector<Mount> mounts;
  if (!read_mount_table(table_path, &mounts)) return {};
  char buf[PATH_MAX];
  const std::string real = ::realpath(path.c_str(), buf) ? std::string(buf) : path;
  struct stat st {};
  std::optional<uint64_t> device;
  if (::stat(real.c_str(), &st) == 0) device = static_cast<uint64_t>(st.st_dev);
  const Mount* m = mount_of(mounts, real, device);
  if (!m) return {};
  ShareJudgement j = judge_share(*m);
  if (j.fault != ShareFault::kNone) j.mount = m->type + " " + m->point;
  return j;
}

}  // namespace qz
