#include "runtime/os/files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "runtime/value/text.h"

namespace qz {

namespace {

bool is_regular(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_dir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Leaves out an empty or "." directory and does not double a slash, so "/" and "a" give "/a".
std::string join(const std::string& dir, const std::string& rel) {
  if (dir.empty() || dir == ".") return rel;
  if (dir.back() == '/') return dir + rel;
  return dir + "/" + rel;
}

std::vector<std::string> split_components(const std::string& rel) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= rel.size()) {
    std::size_t slash = rel.find('/', start);
    if (slash == std::string::npos) slash = rel.size();
    // Empty pieces are dropped, so "a//b/" gives a and b.
    if (slash > start) out.push_back(rel.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

// An entry of dir whose name equals want ignoring case; the smallest such name when several do, so
// that the choice does not depend on directory order.
std::optional<std::string> find_entry_ci(const std::string& dir, const std::string& want) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return std::nullopt;
  std::optional<std::string> best;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (equal_ignoring_case(name, want) && (!best || name < *best)) best = std::string(name);
  }
  ::closedir(d);
  return best;
}

// Anything at all under the name (a link is followed): what find_entry looks for once no file is found.
bool is_entry(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// rel resolved under base: exact first, then component by component ignoring case. The last
// component is what wanted accepts (a regular file, unless told otherwise).
std::optional<std::string> match_under(const std::string& base, const std::string& rel,
                                       bool (*wanted)(const std::string&) = is_regular) {
  std::string exact = join(base, rel);
  if (wanted(exact)) return exact;
  std::vector<std::string> comps = split_components(rel);
  if (comps.empty()) return std::nullopt;
  std::string cur = base;
  for (std::size_t i = 0; i < comps.size(); ++i) {
    const bool last = i + 1 == comps.size();
    const std::string& c = comps[i];
    std::string cand = join(cur, c);
    if (c == "." || c == "..") {
      cur = cand;
      continue;
    }
    if (last ? wanted(cand) : is_dir(cand)) {
      cur = cand;
      continue;
    }
    auto entry = find_entry_ci(cur.empty() ? "." : cur, c);
    if (!entry) return std::nullopt;
    cur = join(cur, *entry);
    if (last ? !wanted(cur) : !is_dir(cur)) return std::nullopt;
  }
  return cur;
}

// The directories rel names under base, each matched case-insensitively where it does not exist as
// written; nullopt when one cannot be found.
std::optional<std::string> walk_dirs(const std::string& base, const std::string& rel) {
  std::string cur = base;
  for (const std::string& c : split_components(rel)) {
    std::string cand = join(cur, c);
    if (c == "." || c == ".." || is_dir(cand)) {
      cur = cand;
      continue;
    }
    auto entry = find_entry_ci(cur.empty() ? "." : cur, c);
    if (!entry) return std::nullopt;
    cur = join(cur, *entry);
  }
  return cur;
}

// A directory named in the settings, matched case-insensitively where it does not exist as written.
std::string resolve_dir(const std::string& dir) {
  if (dir.empty() || is_dir(dir)) return dir;
  const bool absolute = dir.front() == '/';
  // The walk starts from an empty base for a relative name, so the result stays relative. When
  // nothing matches, the name comes back as given and callers must expect a directory that does
  // not exist.
  return walk_dirs(absolute ? "/" : "", absolute ? dir.substr(1) : dir).value_or(dir);
}

// A relative directory made absolute against the current one, so that the paths of files opened
// through it stay right when CD changes the current directory afterwards.
std::string absolute_dir(std::string dir) {
  if (!dir.empty() && dir.front() == '/') return dir;
  char buf[4096];
  // If the current directory cannot be read, the name stays relative.
  if (!::getcwd(buf, sizeof buf)) return dir;
  std::string cwd = buf;
  if (dir.empty() || dir == ".") return cwd;
  return cwd == "/" ? "/" + dir : cwd + "/" + dir;
}

std::vector<std::string> path_dirs(const std::string& path) {
  std::vector<std::string> out;
  std::string cur;
  for (char ch : path) {
    // Blanks separate entries just as ; and , do, so an entry cannot contain one. Runs of
    // separators yield no empty entries: "data; lib\sub" gives two directories, both relative to
    // the current directory and not to the default one.
    if (ch == ' ' || ch == ';' || ch == ',') {
      if (!cur.empty()) out.push_back(absolute_dir(cur));
      cur.clear();
    } else {
      cur += ch == '\\' ? '/' : ch;
    }
  }
  if (!cur.empty()) out.push_back(absolute_dir(cur));
  return out;
}

std::string default_dir(const Settings& s) {
  std::string d(trim(s.default_dir));
  std::replace(d.begin(), d.end(), '\\', '/');
  return resolve_dir(absolute_dir(d));
}

std::optional<std::string> find_normal(const std::string& name, const Settings& settings,
                                       bool (*wanted)(const std::string&) = is_regular) {
  if (name.empty()) return std::nullopt;
  if (name.front() == '/') return match_under("/", name.substr(1), wanted);
  if (auto p = match_under(default_dir(settings), name, wanted)) return p;
  for (const std::string& dir : path_dirs(settings.path))
    if (auto p = match_under(resolve_dir(dir), name, wanted)) return p;
  return std::nullopt;
}

}  // namespace

std::string normal_file_name(std::string_view name, std::string_view ext) {
  std::string out(trim(name));
  std::replace(out.begin(), out.end(), '\\', '/');
  if (out.empty()) return out;
  std::size_t slash = out.rfind('/');
  std::string_view last = std::string_view(out).substr(slash == std::string::npos ? 0 : slash + 1);
  if (!ext.empty() && !last.empty() && last.find('.') == std::string_view::npos) out += ext;
  return out;
}

std::optional<std::string> find_file(std::string_view name, std::string_view ext, const Settings& settings) {
  return find_normal(normal_file_name(name, ext), settings);
}

std::optional<Entry> find_entry(std::string_view name, std::string_view ext, const Settings& settings) {
  const std::string normal = normal_file_name(name, ext);
  if (auto file = find_normal(normal, settings)) return Entry{*file, EntryKind::kFile};
  auto other = find_normal(normal, settings, is_entry);
  if (!other) return std::nullopt;
  return Entry{*other, is_dir(*other) ? EntryKind::kDirectory : EntryKind::kOther};
}

std::string new_file_path(std::string_view name, std::string_view ext, const Settings& settings) {
  std::string n = normal_file_name(name, ext);
  if (n.empty()) return n;
  const bool absolute = n.front() == '/';
  const std::string dir = absolute ? "/" : default_dir(settings);
  if (absolute) n.erase(0, 1);
  if (auto p = match_under(dir, n)) return *p;
  // The directory part may itself differ in case from what exists.
  std::size_t slash = n.rfind('/');
  if (slash != std::string::npos) {
    std::string parent = n.substr(0, slash);
    if (!is_dir(join(dir, parent)))
      if (auto d = walk_dirs(dir, parent)) return join(*d, n.substr(slash + 1));
  }
  return join(dir, n);
}

std::string default_directory(const Settings& settings) { return default_dir(settings); }

std::optional<std::string> find_directory(std::string_view name, const Settings& settings) {
  const std::string n = normal_file_name(name, "");
  std::optional<std::string> dir;
  if (n.empty()) dir = default_dir(settings);
  else if (n.front() == '/') dir = walk_dirs("/", n.substr(1));
  else dir = walk_dirs(default_dir(settings), n);
  // The check is needed because walk_dirs accepts any entry found ignoring case, even a regular
  // file, and the default directory may not exist.
  if (!dir || !is_dir(*dir)) return std::nullopt;
  return dir;
}

bool file_exists(std::string_view name, const Settings& settings) {
  return find_file(name, "", settings).has_value();
}

std::string companion_path(const std::string& path, std::string_view ext) {
  std::size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash);
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  std::size_t dot = last.rfind('.');
  std::string stem = dot == std::string::npos ? last : last.substr(0, dot);
  std::string old_ext = dot == std::string::npos ? "" : last.substr(dot);
  std::string want = stem + std::string(ext);
  std::string exact = dir.empty() ? want : dir + "/" + want;
  if (is_regular(exact)) return exact;
  if (auto entry = find_entry_ci(dir.empty() ? "." : dir, want)) {
    std::string p = dir.empty() ? *entry : dir + "/" + *entry;
    if (is_regular(p)) return p;
  }
  // Spell the new extension in the case of the old one (customer.dbf gets customer.dbt).
  const bool lower_case = !old_ext.empty() &&
                          std::all_of(old_ext.begin() + 1, old_ext.end(), [](char c) { return ascii_lower(c) == c; });
  std::string n = stem + (lower_case ? lower(ext) : std::string(ext));
  return dir.empty() ? n : dir + "/" + n;
}

std::string display_name(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string base_name_upper(const std::string& path) {
  std::string last = display_name(path);
  std::size_t dot = last.rfind('.');
  if (dot != std::string::npos && dot > 0) last.resize(dot);
  return upper(last);
}

}  // namespace qz
