// The command processor's built-in commands: DIR, ERASE/DEL, COPY, TYPE, CD/CHDIR, MD/MKDIR,
// RD/RMDIR, REN/RENAME, with the classic processor's messages.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <set>

#include "runtime/console/console.h"
#include "runtime/console/cp437.h"
#include "runtime/console/keys.h"
#include "runtime/command/command_internal.h"
#include "runtime/os/files.h"
#include "runtime/os/io.h"
#include "runtime/settings.h"
#include "runtime/value/text.h"

namespace qz::command {

namespace {

constexpr std::string_view kFileNotFound = "File not found";
constexpr std::string_view kParameterMissing = "Required parameter missing";
constexpr std::string_view kTooManyParameters = "Too many parameters";
constexpr std::string_view kInvalidParameter = "Invalid parameter";
constexpr std::string_view kAccessDenied = "Access denied";
constexpr std::string_view kInvalidDirectory = "Invalid directory";
constexpr std::string_view kCannotMakeDirectory = "Unable to create directory";
constexpr std::string_view kCannotRemoveDirectory = "Invalid path, not directory, or directory not empty";
constexpr std::string_view kRemovingCurrent = "Attempt to remove current directory";
constexpr std::string_view kDuplicateOrNotFound = "Duplicate file name or File not found";
constexpr std::string_view kOntoItself = "File cannot be copied onto itself";
constexpr std::string_view kCreationError = "File creation error";
constexpr std::string_view kDiskFull = "Insufficient disk space";
constexpr std::string_view kEraseAllWarning = "All files in directory will be deleted!";
constexpr std::string_view kAreYouSure = "Are you sure (Y/N)?";
constexpr std::string_view kVolume = " Volume in drive C has no label";
constexpr std::string_view kDirectoryOf = " Directory of  ";
// Stands in for the last part when DIR, ERASE or COPY is given only a directory. DIR and ERASE
// also compare their pattern with it to recognise a request for the whole directory.
constexpr std::string_view kAllFiles = "*.*";

// TYPE and COPY read in pieces of this size, so a large file is never held in memory whole.
constexpr std::size_t kChunk = 64 * 1024;
constexpr char kEndOfText = 0x1A;

// Returns the failure result of a built-in, so a command can end with return fail(...). The
// message goes to c.out, and so into the file when the output is redirected.
int fail(Call& c, std::string_view message) {
  c.out.line(message);
  return 1;
}

// Arguments beyond the ones a built-in takes.
bool too_many(Call& c, std::size_t most) {
  if (c.args.size() <= most) return false;
  fail(c, kTooManyParameters);
  return true;
}

// A path that cannot be resolved comes back unchanged, so callers can compare the results without
// a separate error case. realpath writes up to PATH_MAX bytes, which is 4096 on Linux, so the
// buffer must not be made smaller.
std::string real_path(const std::string& p) {
  char buf[4096];
  return ::realpath(p.c_str(), buf) ? std::string(buf) : p;
}

// lstat looks at the entry itself, so a symbolic link whose target is gone still counts as a name
// that is taken.
bool exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// The root already ends in a slash: "/" and "A" give "/A", not "//A".
std::string join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// The path a name gets in dir: an existing entry of that name matched ignoring case, else the name as
// typed.
std::string path_in(const std::string& dir, const std::string& name, const Settings& settings) {
  return new_file_path(join(dir, name), "", settings);
}

// --- DIR ---------------------------------------------------------------------------------------------

std::string upper_cp437(const std::string& utf8) { return upper(cp437_of_utf8(utf8)); }

// Cuts as well as pads: a string longer than width loses its end, so callers must make sure
// beforehand that the text fits.
std::string padded(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}

// Name and extension in the 8 + 1 + 3 columns. A name that does not fit (longer parts, more periods,
// blanks) is shortened to its first six characters and ~n, unique within the listing, its extension to
// three; *fits tells the caller to show the real name after the time.
std::string short_name(const std::string& name, std::set<std::string>& used, bool* fits) {
  *fits = true;
  // The dot entries contain periods and would otherwise be shortened to ~n names. They are
  // returned before anything is entered in used.
  if (name == "." || name == "..") return padded(name, 12);
  std::string base = name, ext;
  // The last period separates the extension, and one in first place does not count: .profile has
  // no extension, and its period then makes it a name that does not fit.
  if (std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
    base = name.substr(0, dot);
    ext = name.substr(dot + 1);
  }
  // Code page 437 has one byte for each character, so from here on the string sizes count screen
  // columns, which UTF-8 lengths would not.
  base = upper_cp437(base);
  ext = upper_cp437(ext);
  // The insertion into used stands last on purpose: only a name that passes all the other tests is
  // reserved. It fails for a second name that differs just in case, so with Readme and README in
  // one directory the later one is listed as README~1.
  if (base.size() <= 8 && ext.size() <= 3 && base.find_first_of(". ") == std::string::npos &&
      ext.find(' ') == std::string::npos && !base.empty() && used.insert(base + "." + ext).second)
    return padded(base, 9) + padded(ext, 3);
  *fits = false;
  // Builds the stem without periods and blanks: a.b.c has the base A.B and the extension C, and
  // becomes AB~1 with C. A base with nothing else in it gets an underscore.
  std::string stem;
  for (char ch : base)
    if (ch != '.' && ch != ' ') stem += ch;
  if (stem.empty()) stem = "_";
  stem.resize(std::min<std::size_t>(stem.size(), 6));
  std::string e;
  for (char ch : ext)
    if (ch != ' ' && e.size() < 3) e += ch;
  for (int n = 1;; ++n) {
    std::string tail = "~" + std::to_string(n);
    // The stem gives way as the number grows, so the result stays within 8 characters:
    // LONGFILENAME.TEXT becomes LONGFI~1 TEX, and the tenth of its kind LONGF~10 TEX. The loop
    // ends at the first pair not yet in used.
    std::string b = stem.substr(0, std::min(stem.size(), 8 - tail.size())) + tail;
    if (used.insert(b + "." + e).second) return padded(b, 9) + padded(e, 3);
  }
}

// The size right-aligned in 10 columns; one too large for them is shown in K, M or G.
std::string size_column(uint64_t size) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%10llu", static_cast<unsigned long long>(size));
  // Each round divides by 1024 and rounds down until the text fits in 10 columns. 9999999999 still
  // fits as bytes; 10000000000 has 11 digits and is shown as 9765625K.
  for (const char* unit = "KMGT"; std::string_view(buf).size() > 10 && *unit; ++unit) {
    size /= 1024;
    std::snprintf(buf, sizeof buf, "%9llu%c", static_cast<unsigned long long>(size), *unit);
  }
  return buf;
}

// One entry: name and extension in columns 1-12, size or <DIR> in 13-22, a blank, the date mm-dd-yy
// in 24-31, the time h:mm with a or p in 34-39 (two blanks before it), and the real name after it
// when the columns could not hold it.
std::string dir_line(const Entry& e, std::set<std::string>& used) {
  // used must be the same set for all lines of one listing, since it is what keeps the shortened
  // names apart.
  bool fits = true;
  std::string line = short_name(e.name, used, &fits);
  line += e.is_dir ? " <DIR>    " : size_column(e.size);
  std::tm t{};
  const std::time_t secs = static_cast<std::time_t>(e.mtime);
  localtime_r(&secs, &t);
  // Hour 0 is shown as 12 with a, hour 12 as 12 with p, and hour 13 as 1 with p.
  const int h12 = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, " %02d-%02d-%02d  %2d:%02d%c", t.tm_mon + 1, t.tm_mday, t.tm_year % 100, h12,
                t.tm_min, t.tm_hour < 12 ? 'a' : 'p');
  line += stamp;
  if (!fits) line += " " + cp437_of_utf8(e.name);
  return line;
}

int cmd_dir(Call& c) {
  if (too_many(c, 1)) return 1;
  auto place = place_of(c.args.empty() ? "" : c.args[0], c.settings);
  if (!place) return fail(c, kFileNotFound);
  // A name passed by the shell itself is matched as it stands: it gets no .* added, and * and ? in
  // it are ordinary characters. An empty last part means a directory was given, which is listed
  // whole.
  const bool literal = c.is_name(0) && !place->last.empty();
  std::string pattern = place->last.empty() ? std::string(kAllFiles) : place->last;
  if (!literal && pattern.find('.') == std::string::npos) pattern += ".*";  // DIR NAME lists NAME.*
  // Tested after the extension is added, so DIR * counts as a full listing too. The root is left
  // out.
  const bool with_dots = pattern == kAllFiles && place->dir != "/";
  const std::vector<Entry> entries = list_matches(place->dir, pattern, with_dots, literal);
  c.out.line("");
  c.out.line(kVolume);
  c.out.line(std::string(kDirectoryOf) + cp437_of_utf8(place->dir));
  c.out.line("");
  // The heading is already written here, so a listing that finds nothing still shows which
  // directory was searched.
  if (entries.empty()) return fail(c, kFileNotFound);
  std::set<std::string> used;
  for (const Entry& e : entries) c.out.line(dir_line(e, used));
  struct statvfs vfs {};
  unsigned long long free_bytes = 0;
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize. Both are widened
  // before the multiplication so that a large disk does not overflow. When statvfs fails the line
  // shows 0 bytes free.
  if (::statvfs(place->dir.c_str(), &vfs) == 0)
    free_bytes = static_cast<unsigned long long>(vfs.f_bavail) * static_cast<unsigned long long>(vfs.f_frsize);
  char summary[80];
  std::snprintf(summary, sizeof summary, "%9zu File(s) %10llu bytes free", entries.size(), free_bytes);
  c.out.line(summary);
  return 0;
}

// --- ERASE, DEL ----------------------------------------------------------------------------------------

bool confirm_all(Call& c) {
  // Goes to the console directly and not through c.out, so the question is seen even when the
  // command's output is redirected to a file or discarded.
  Output con = Output::to_console(c.console);
  con.line(kEraseAllWarning);
  con.bytes(kAreYouSure);
  const int answer = c.console.wait_key_echo();
  con.bytes("\r\n");
  return key::command(answer) == 'Y';
}

int cmd_erase(Call& c) {
  if (c.args.empty()) return fail(c, kParameterMissing);
  if (too_many(c, 1)) return 1;
  auto place = place_of(c.args[0], c.settings);
  if (!place) return fail(c, kFileNotFound);
  const bool literal = c.is_name(0) && !place->last.empty();
  const std::string pattern = place->last.empty() ? std::string(kAllFiles) : place->last;
  // Giving just a directory asks too, because its pattern has become *.* by now. A refusal returns
  // 0: the user's choice is not a failure.
  if (!literal && pattern == kAllFiles && !confirm_all(c)) return 0;
  std::vector<Entry> files = list_matches(place->dir, pattern, false, literal);
  // Directories are dropped before the test for an empty list, so a pattern that matches nothing
  // but directories reports that no file was found.
  std::erase_if(files, [](const Entry& e) { return e.is_dir; });
  if (files.empty()) return fail(c, kFileNotFound);
  int rc = 0;
  for (const Entry& e : files) {
    OsFile hold;  // keeps others out until the name is gone
    // The lock test comes first, and a file in use is not removed. A refusal does not stop the
    // loop: the remaining files are still erased, and the command returns 1 at the end.
    if (file_in_use(e.path, &hold) || os_remove(e.path) != 0) rc = fail(c, kAccessDenied);
  }
  return rc;
}

// --- TYPE ----------------------------------------------------------------------------------------------

int cmd_type(Call& c) {
  if (c.args.empty()) return fail(c, kParameterMissing);
  if (too_many(c, 1)) return 1;
  auto place = place_of(c.args[0], c.settings);
  if (!place || place->last.empty()) return fail(c, kFileNotFound);
  std::vector<Entry> files = list_matches(place->dir, place->last, false, c.is_name(0));
  std::erase_if(files, [](const Entry& e) { return e.is_dir; });
  if (files.empty()) return fail(c, kFileNotFound);
  int rc = 0;
  std::string buf(kChunk, '\0');
  for (const Entry& e : files) {
    OsFile f;
    if (OsFile::open(e.path, false, &f) != 0) {
      rc = fail(c, kAccessDenied);
      continue;
    }
    // The text ends at the first end-of-text mark, as the classic TYPE reads it.
    for (uint64_t at = 0;;) {
      std::size_t got = 0;
      if (f.read_at(at, buf.data(), buf.size(), &got) != 0 || got == 0) break;
      std::string_view chunk(buf.data(), got);
      const std::size_t eot = chunk.find(kEndOfText);
      // When there is no mark, eot is npos and substr passes on the whole chunk. Otherwise the
      // bytes before the mark are written and this file ends, while the next matching file is
      // still shown.
      c.out.bytes(chunk.substr(0, eot));
      if (eot != std::string_view::npos) break;
      at += got;
    }
  }
  return rc;
}

// --- COPY ----------------------------------------------------------------------------------------------

// Writes the sources, one after the other, into target: into a new file beside it that is synced and
// renamed over it, so the target is whole or as it was. A single source's date and time are kept.
// The target is a file the user names: a trusted link is followed, another refused.
int copy_into(Call& c, const std::vector<const Entry*>& sources, const std::string& named) {
  std::string target;
  if (resolve_user_named(named, &target) != 0) return fail(c, kAccessDenied);
  const std::size_t slash = target.rfind('/');
  // For /data/a.dbf this is /data/.a.dbf.copy. Being in the same directory keeps both names on one
  // file system, which a rename needs. Without a slash, npos + 1 wraps to 0, so the directory part
  // is empty and the whole name is used.
  const std::string temp = target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".copy";
  OsFile out;
  if (OsFile::create(temp, CreatePolicy::Replacement, &out) != 0) return fail(c, kCreationError);
  int err = 0;
  // Runs on across all the sources, while from starts again at 0 for each: after a first source of
  // 100 bytes the second is written from offset 100.
  uint64_t at = 0;
  std::string buf(kChunk, '\0');
  for (const Entry* e : sources) {
    OsFile in;
    if ((err = OsFile::open(e->path, false, &in)) != 0) break;
    for (uint64_t from = 0;;) {
      std::size_t got = 0;
      if ((err = in.read_at(from, buf.data(), buf.size(), &got)) != 0 || got == 0) break;
      if ((err = out.write_at(at, buf.data(), got)) != 0) break;
      from += got;
      at += got;
    }
    if (err) break;
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the target's
  // name on a file whose contents were never written.
  if (!err) err = out.sync();
  out.close();
  struct stat st;
  // The new file takes the permissions of the target it replaces, or those of the first source
  // when there is no target yet.
  if (!err && (::stat(target.c_str(), &st) == 0 || ::stat(sources.front()->path.c_str(), &st) == 0))
    ::chmod(temp.c_str(), st.st_mode & 07777);
  // Done after the last write and the close, since writing would set the modification time again.
  // Joined sources have no single date to keep, so their copy is dated when it was written.
  if (!err && sources.size() == 1) {
    struct stat src;
    if (::stat(sources.front()->path.c_str(), &src) == 0) {
      const struct timespec times[2] = {src.st_atim, src.st_mtim};
      ::utimensat(AT_FDCWD, temp.c_str(), times, 0);
    }
  }
  if (!err) err = os_replace(temp, target);
  // Any error up to and including the rename arrives here with the target not yet replaced, so
  // removing the temporary file is all the cleanup needed.
  if (err) {
    os_remove(temp);
    return fail(c, err == ENOSPC ? kDiskFull : kCreationError);
  }
  return 0;
}

void copied(Call& c, int n) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%9d File(s) copied", n);
  c.out.line(buf);
}

int cmd_copy(Call& c) {
  if (c.args.empty()) return fail(c, kParameterMissing);
  if (too_many(c, 2)) return 1;
  auto place = place_of(c.args[0], c.settings);
  std::vector<Entry> files;
  if (place)
    files = list_matches(place->dir, place->last.empty() ? std::string(kAllFiles) : place->last, false,
                         c.is_name(0) && !place->last.empty());
  std::erase_if(files, [](const Entry& e) { return e.is_dir; });
  if (files.empty()) {
    fail(c, kFileNotFound);
    copied(c, 0);
    return 1;
  }
  // The names are listed when the source is a pattern or a directory, even if just one file
  // matches; a single file named outright is copied without showing its name.
  const bool many = (!c.is_name(0) && has_wildcards(c.args[0])) || place->last.empty();
  // Where the copies go: a directory (the same names), a pattern (names made from each source's), or
  // one file (several sources are joined into it).
  std::string to_dir = default_directory(c.settings);
  // Stays empty when there is no second argument or it is a directory; each copy then keeps its
  // source's name.
  std::string to_name;
  if (c.args.size() == 2) {
    auto target = place_of(c.args[1], c.settings);
    if (!target) {
      fail(c, kInvalidDirectory);
      copied(c, 0);
      return 1;
    }
    to_dir = target->dir;
    to_name = target->last;
  }
  // All sources are compared with the target before anything is written, so joining files into one
  // of themselves is refused with that file intact. hold lives until copy_into returns, which
  // keeps the old target reserved while it is replaced.
  auto copy_one = [&](const std::vector<const Entry*>& sources, const std::string& target) {
    for (const Entry* e : sources)
      if (same_file(e->path, target)) return fail(c, kOntoItself);
    OsFile hold;
    if (exists(target) && file_in_use(target, &hold)) return fail(c, kAccessDenied);
    return copy_into(c, sources, target);
  };
  int n = 0, rc = 0;
  if (!to_name.empty() && (c.is_name(1) || !has_wildcards(to_name))) {
    // These pointers refer to elements of files, which must not be changed until copy_one has
    // returned.
    std::vector<const Entry*> sources;
    for (const Entry& e : files) {
      if (many) c.out.line(cp437_of_utf8(e.name));
      sources.push_back(&e);
    }
    rc = copy_one(sources, path_in(to_dir, to_name, c.settings));
    // Counts the files made, not the sources read: joining three files into one reports 1 File(s)
    // copied.
    if (rc == 0) n = 1;
  } else {
    for (const Entry& e : files) {
      if (many) c.out.line(cp437_of_utf8(e.name));
      const std::string name = to_name.empty() ? e.name : rename_by_pattern(to_name, e.name);
      // One refused file does not stop the others: of three sources with one refused, the count is
      // 2 and the result is 1.
      if (copy_one({&e}, path_in(to_dir, name, c.settings)) == 0) ++n;
      else rc = 1;
    }
  }
  copied(c, n);
  return rc;
}

// --- CD, MD, RD ------------------------------------------------------------------------------------------

int cmd_cd(Call& c) {
  if (too_many(c, 1)) return 1;
  if (c.args.empty()) {
    c.out.line(cp437_of_utf8(default_directory(c.settings)));
    return 0;
  }
  auto dir = find_directory(c.args[0], c.settings);
  if (!dir || ::chdir(dir->c_str()) != 0) return fail(c, kInvalidDirectory);
  char buf[4096];
  // Asks for the directory again after the change, because getcwd gives an absolute path whatever
  // relative form was typed.
  const std::string now = ::getcwd(buf, sizeof buf) ? std::string(buf) : *dir;
  // An empty setting stays empty, so that the process's own current directory goes on being the
  // one used.
  if (!c.settings.default_dir.empty()) c.settings.default_dir = now;
  return 0;
}

int cmd_md(Call& c) {
  if (c.args.empty()) return fail(c, kParameterMissing);
  if (too_many(c, 1)) return 1;
  auto place = place_of(c.args[0], c.settings);
  if (!place || place->last.empty()) return fail(c, kCannotMakeDirectory);
  // An entry of that name in any letter case is the same name to the user.
  const std::string path = path_in(place->dir, place->last, c.settings);
  if (exists(path) || ::mkdir(path.c_str(), 0777) != 0) return fail(c, kCannotMakeDirectory);
  return 0;
}

int cmd_rd(Call& c) {
  if (c.args.empty()) return fail(c, kParameterMissing);
  if (too_many(c, 1)) return 1;
  auto dir = find_directory(c.args[0], c.settings);
  if (!dir) return fail(c, kCannotRemoveDirectory);
  const std::string target = real_path(*dir);
  // Resolved paths are compared, so a detour through .. or a symbolic link does not hide a current
  // directory. Both the default directory and the process's own are checked, as the two can
  // differ.
  if (target == real_path(default_directory(c.settings)) || target == real_path(".")) return fail(c, kRemovingCurrent);
  if (::rmdir(dir->c_str()) != 0) return fail(c, kCannotRemoveDirectory);
  return 0;
}

// --- REN -------------------------------------------------------------------------------------------------

int cmd_ren(Call& c) {
  if (c.args.size() < 2) return fail(c, kParameterMissing);
  if (too_many(c, 2)) return 1;
  const std::string& to = c.args[1];
  // The new name may not contain a path: a renamed file stays in its directory, where the code
  // below joins the name to place->dir.
  if (to.find_first_of("/\\") != std::string::npos) return fail(c, kInvalidParameter);
  auto place = place_of(c.args[0], c.settings);
  std::vector<Entry> files;
  if (place && !place->last.empty()) files = list_matches(place->dir, place->last, false, c.is_name(0));
  std::erase_if(files, [](const Entry& e) { return e.is_dir; });
  if (files.empty()) return fail(c, kDuplicateOrNotFound);
  int rc = 0;
  // Each round looks at the directory as the earlier ones left it. Renaming two files to the same
  // plain name succeeds for the first and reports a duplicate for the second.
  for (const Entry& e : files) {
    const std::string name = has_wildcards(to) && !c.is_name(1) ? rename_by_pattern(to, e.name) : to;
    // Used just for the duplicate test. The rename below joins the name as typed instead, so
    // readme.txt can become README.TXT, where this path would lead back to the old spelling.
    const std::string existing = path_in(place->dir, name, c.settings);
    // Another file of that name in any case is a duplicate; the file itself (a change of case) is not.
    if (name.empty() || (exists(existing) && !same_file(existing, e.path))) {
      rc = fail(c, kDuplicateOrNotFound);
      continue;
    }
    OsFile hold;
    // rename replaces an existing target silently, so the duplicate test above has to come first.
    if (file_in_use(e.path, &hold) || os_rename(e.path, join(place->dir, name)) != 0) rc = fail(c, kAccessDenied);
  }
  return rc;
}

struct Named {
  std::string_view name;
  Builtin fn;
};

// The names must be in upper case, because prefix_ci raises just the typed word before comparing.
constexpr Named kBuiltins[] = {
    {"DIR", cmd_dir},   {"ERASE", cmd_erase}, {"DEL", cmd_erase}, {"COPY", cmd_copy},   {"TYPE", cmd_type},
    {"CD", cmd_cd},     {"CHDIR", cmd_cd},    {"MD", cmd_md},     {"MKDIR", cmd_md},    {"RD", cmd_rd},
    {"RMDIR", cmd_rd},  {"REN", cmd_ren},     {"RENAME", cmd_ren},
};

bool prefix_ci(std::string_view word, std::string_view name) {
  if (word.size() < name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (ascii_upper(word[i]) != name[i]) return false;
  return true;
}

}  // namespace

// Sets *name_len only when it finds a command. run_command takes the text after that length as
// arguments, and run_own_command accepts only a match that covers the whole word.
Builtin find_builtin(std::string_view word, std::size_t* name_len) {
  for (const Named& b : kBuiltins)
    if (word.size() == b.name.size() && prefix_ci(word, b.name)) {
      *name_len = b.name.size();
      return b.fn;
    }
  // Second pass, for an argument attached without a blank: CD\DATA gives CD with length 2 and
  // leaves \DATA as the argument, and CD.. leaves the two periods. DELETE does not match DEL,
  // since E is no separator.
  for (const Named& b : kBuiltins)
    if (word.size() > b.name.size() && prefix_ci(word, b.name) &&
        std::string_view("\\/.").find(word[b.name.size()]) != std::string_view::npos) {
      *name_len = b.name.size();
      return b.fn;
    }
  return nullptr;
}

}  // namespace qz::command
