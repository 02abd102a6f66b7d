// The command processor's names: DOS wildcards, the directory part of a typed name, directory
// listings, the in-use test and the command word's search along PATH.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "runtime/db/locks.h"
#include "runtime/command/command_internal.h"
#include "runtime/os/env.h"
#include "runtime/os/files.h"
#include "runtime/value/text.h"

namespace qz::command {

namespace {

// Matches, renames and lists file names and finds programs, with names compared ignoring case.
// Patterns and names are split at the last period, then the base and the extension are handled
// separately, both for matching and for building a renamed name. Listing reads a directory once,
// filters each entry by that matching or by plain equality, and sorts what is left. The program
// search goes through PATH directory by directory and reads a directory's entries only when the
// direct spellings fail there.
bool less_ci(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return ascii_lower(a[i]) < ascii_lower(b[i]);
  if (a.size() != b.size()) return a.size() < b.size();
  // Names differing only in case fall back to byte order (README before readme), so the sorted
  // result does not depend on the order readdir gave.
  return a < b;
}

// A name split at its last period; "." and ".." and a name without a period have no extension.
struct Parts {
  std::string_view base;
  std::string_view ext;
  bool dot = false;
};

// The parts are views into name, which must outlive them. "a.tar.gz" gives "a.tar" and "gz";
// ".profile" gives an empty base and "profile".
Parts split_parts(std::string_view name) {
  if (name == "." || name == "..") return {name, {}, false};
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {name, {}, false};
  return {name.substr(0, dot), name.substr(dot + 1), true};
}

// One part against its pattern: * any run, ? one character or none at the end.
bool part_match(std::string_view p, std::string_view s) {
  std::size_t pi = 0, si = 0, star = std::string_view::npos, mark = 0;
  while (si < s.size()) {
    // Tested before the character comparison, so a * in the name cannot use up the pattern's * as
    // an ordinary character.
    if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = si;
    } else if (pi < p.size() && (p[pi] == '?' || ascii_lower(p[pi]) == ascii_lower(s[si]))) {
      ++pi;
      ++si;
    } else if (star != std::string_view::npos) {
      // Mismatch: the last * takes one more character and the rest is tried again. "*ab" on "aab"
      // fails at the second a, restarts from there and matches. Earlier stars need no retry.
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && (p[pi] == '*' || p[pi] == '?')) ++pi;
  return pi == p.size();
}

std::string part_by_pattern(std::string_view pattern, std::string_view source) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '*') {
      // Whatever follows the * in this part is dropped. The test keeps substr from throwing when
      // the pattern is already past the end of the source.
      if (i < source.size()) out += source.substr(i);
      break;
    }
    if (pattern[i] == '?') {
      if (i < source.size()) out += source[i];
    } else {
      out += pattern[i];
    }
  }
  return out;
}

bool executable_file(const std::string& path) {
  struct stat st;
  // The regular-file test is needed because X_OK also succeeds on a directory that may be
  // searched.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

bool has_wildcards(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

bool wildcard_match(std::string_view pattern, std::string_view name) {
  const Parts p = split_parts(pattern), n = split_parts(name);
  // The dot flag is not consulted: "*.*" matches README, its second * taking the empty extension,
  // and "*." matches just the names with an empty extension.
  return part_match(p.base, n.base) && part_match(p.ext, n.ext);
}

std::string rename_by_pattern(std::string_view pattern, std::string_view name) {
  const Parts p = split_parts(pattern), n = split_parts(name);
  std::string out = part_by_pattern(p.base, n.base);
  if (p.dot) {
    std::string ext = part_by_pattern(p.ext, n.ext);
    // No period is left dangling: "*.*" keeps README as it is, and "*." turns a.txt into a.
    if (!ext.empty()) out += "." + ext;
  }
  return out;
}

std::optional<Place> place_of(std::string_view name, const Settings& settings) {
  const std::string n = normal_file_name(name, "");
  if (n.empty()) return Place{default_directory(settings), ""};
  if (auto dir = find_directory(n, settings)) return Place{*dir, ""};
  const std::size_t slash = n.rfind('/');
  if (slash == std::string::npos) return Place{default_directory(settings), n};
  // For "/notes.txt" the text before the slash is empty, so the root is named explicitly.
  auto dir = find_directory(slash == 0 ? "/" : n.substr(0, slash), settings);
  if (!dir) return std::nullopt;
  return Place{*dir, n.substr(slash + 1)};
}

std::vector<Entry> list_matches(const std::string& dir, std::string_view pattern, bool with_dots, bool literal) {
  std::vector<Entry> out;
  DIR* d = ::opendir(dir.c_str());
  // A directory that cannot be opened gives the same empty list as one without matches.
  if (!d) return out;
  const bool hidden_too = !pattern.empty() && pattern.front() == '.';
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    const bool dots = name == "." || name == "..";
    if (dots ? !with_dots : (name.front() == '.' && !hidden_too)) continue;
    if (!dots && !(literal ? equal_ignoring_case(pattern, name) : wildcard_match(pattern, name))) continue;
    Entry en;
    en.name = name;
    en.path = dir == "/" ? "/" + name : dir + "/" + name;
    struct stat st;
    // stat follows links; a dangling link is still listed, through lstat. An entry gone since
    // readdir fails both and is skipped.
    if (::stat(en.path.c_str(), &st) != 0 && ::lstat(en.path.c_str(), &st) != 0) continue;
    en.is_dir = S_ISDIR(st.st_mode);
    en.size = en.is_dir ? 0 : static_cast<uint64_t>(st.st_size);
    en.mtime = static_cast<int64_t>(st.st_mtime);
    out.push_back(std::move(en));
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
    // The rank keeps "." and ".." on top, since a name such as "!a" would otherwise sort before
    // them.
    const int ra = a.name == "." ? 0 : a.name == ".." ? 1 : 2;
    const int rb = b.name == "." ? 0 : b.name == ".." ? 1 : 2;
    if (ra != rb) return ra < rb;
    return less_ci(a.name, b.name);
  });
  return out;
}

bool file_in_use(const std::string& path, OsFile* hold) {
  OsFile f;
  if (OsFile::open(path, true, &f) != 0) return true;
  // *hold is assigned only on the false return, after the lock is granted, so the caller gets the
  // very open that was tested.
  if (f.lock(kOpenModeByte, 1, true) != LockResult::Granted) return true;
  *hold = std::move(f);
  return false;
}

std::optional<std::string> find_program(std::string_view word, const Settings& settings) {
  if (word.find_first_of("/\\") != std::string_view::npos) {
    const std::string p = new_file_path(word, "", settings);
    if (executable_file(p)) return p;
    return std::nullopt;
  }
  const std::string path = environment_entry("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  const std::string lowered = lower(word);
  std::size_t start = 0;
  // <= lets a trailing empty entry count: "/bin:" yields "/bin", then "" with start at 5, the
  // size.
  while (start <= path.size()) {
    std::size_t colon = path.find(':', start);
    if (colon == std::string::npos) colon = path.size();
    std::string dir = path.substr(start, colon - start);
    start = colon + 1;
    if (dir.empty()) dir = ".";
    // All spellings are tried in one directory before the next, so an odd-case match early in PATH
    // wins over an exact one later.
    for (const std::string& cand : {std::string(word), lowered})
      if (executable_file(dir + "/" + cand)) return dir + "/" + cand;
    // Any other spelling: the smallest matching name, so that the choice does not depend on the
    // directory's order.
    std::optional<std::string> best;
    if (DIR* d = ::opendir(dir.c_str())) {
      while (dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        // The executable test comes last because it costs system calls. For "foo", FOO is chosen
        // over Foo.
        if (equal_ignoring_case(n, word) && (!best || n < *best) && executable_file(dir + "/" + std::string(n)))
          best = std::string(n);
      }
      ::closedir(d);
    }
    if (best) return dir + "/" + *best;
  }
  return std::nullopt;
}

}  // namespace qz::command
