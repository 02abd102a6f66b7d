#include "runtime/db/rename_set.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "runtime/db/locks.h"
#include "runtime/db/marker_trust.h"
#include "runtime/os/files.h"
#include "runtime/os/io.h"

namespace qz {

namespace {

constexpr char kMarkerSuffix[] = ".ren~";
constexpr char kMagic[] = "QZRIX rename set";
constexpr char kEnd[] = ".";

// Identities are taken of the file a path names itself, never of where a link leads (Links::Refuse): a
// link never matches a recorded identity, so no step moves one into place.
struct Step {
  bool remove = false;
  std::string from, to;
  FileId id;  // of the file moved (from) or removed (to)
};

std::string absolute(const std::string& path) {
  std::error_code ec;
  std::filesystem::path a = std::filesystem::absolute(path, ec);
  return ec ? path : a.lexically_normal().string();
}

std::string marker_path(const std::string& path) { return absolute(path) + kMarkerSuffix; }

std::string encode(const std::vector<Step>& steps) {
  std::ostringstream out;
  out << kMagic << '\n';
  for (const Step& s : steps) {
    out << (s.remove ? 'D' : 'R') << ' ' << s.id.dev << ' ' << s.id.ino << '\n';
    if (!s.remove) out << s.from << '\n';
    out << s.to << '\n';
  }
  out << kEnd << '\n';
  return out.str();
}

// False unless the text is a whole marker.
bool decode(const std::string& text, std::vector<Step>* steps) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kMagic) return false;
  while (std::getline(in, line)) {
    if (line == kEnd) return true;
    Step s;
    std::istringstream head(line);
    char kind = 0;
    if (!(head >> kind >> s.id.dev >> s.id.ino) || (kind != 'R' && kind != 'D')) return false;
    s.remove = kind == 'D';
    if (!s.remove && !std::getline(in, s.from)) return false;
    if (!std::getline(in, s.to)) return false;
    steps->push_back(std::move(s));
  }
  return false;
}

Status io_fault(const std::string& path, const std::string& what, int err) {
  return Status::error(ErrorKind::FileIo, display_name(path) + ": " + what + ": " + std::strerror(err));
}

// Makes the steps not made yet; *made counts the steps found made or made now.
Status complete(const std::vector<Step>& steps, const std::string& marker, int* made) {
  *made = 0;
  for (const Step& s : steps) {
    if (s.remove) {
      const int e = same_file(s.to, s.id, Links::Refuse) ? os_remove(s.to) : 0;
      if (e && e != ENOENT) return io_fault(s.to, "remove", e);
    } else if (same_file(s.from, s.id, Links::Refuse)) {
      if (int e = os_replace(s.from, s.to)) return Status::error(ErrorKind::FileIo, display_name(s.to) + ": rename: " + create_error_text(e));
    } else if (!same_file(s.to, s.id, Links::Refuse)) {
      return Status::error(ErrorKind::FileOpen, display_name(s.to) + ": a rebuild was cut short and " +
                                                    display_name(s.from) + " is gone; see " + display_name(marker));
    }
    ++*made;
  }
  return Status();
}

Status read_marker(const OsFile& m, const std::string& marker, std::string* text) {
  uint64_t size = 0;
  if (int e = m.size(&size)) return io_fault(marker, "size", e);
  text->assign(static_cast<std::size_t>(size), '\0');
  std::size_t got = 0;
  if (int e = m.read_at(0, text->data(), text->size(), &got)) return io_fault(marker, "read", e);
  text->resize(got);
  return Status();
}

// Another user's marker is finished only where that user could have made the steps: every name
// replaced or removed is in the marker's own directory and, when that directory is sticky, belongs to
// the marker's writer (or the directory's owner); every file moved belongs to the writer. Anything
// else is a neighbour's marker aimed at files that are not theirs.
Status check_foreign_marker(const std::vector<Step>& steps, uid_t writer, const std::string& marker) {
  const std::string dir = std::filesystem::path(marker).parent_path().string();
  struct stat d;
  if (::stat(dir.c_str(), &d) != 0) return io_fault(marker, "directory", errno);
  const bool sticky = (d.st_mode & S_ISVTX) != 0;
  auto owned = [&](const std::string& p, bool dir_owner_too) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) return errno == ENOENT;
    return st.st_uid == writer || (dir_owner_too && st.st_uid == d.st_uid);
  };
  for (const Step& s : steps) {
    const bool inside = std::filesystem::path(s.to).parent_path().string() == dir;
    if (!inside || (sticky && !owned(s.to, true)) || (!s.remove && !owned(s.from, false)))
      return Status::error(ErrorKind::FileOpen, display_name(marker) + ": another user's rename marker names " +
                                                    display_name(s.remove ? s.to : s.from) +
                                                    ", which it may not change: not followed");
  }
  return Status();
}

// Gives the file step w renames who may use its `like` (io.h: keep_access); *id is the file given it,
// so that a file put under the name after this is not the one the step moves.
Status keep_access_for(const RenameStep& w, FileId* id, std::vector<Notice>* not_kept) {
  AccessKept kept;
  const std::string& like = w.like.empty() ? w.to : w.like;
  if (int e = keep_access(like, w.from, kAccessAll, &kept)) {
    // A link under the name is no rebuilt file: it is not there.
    if (e == ENOENT || e == ELOOP) return Status::error(ErrorKind::FileOpen, display_name(w.from) + ": file not found");
    return io_fault(w.from, "open", e);
  }
  *id = kept.id;
  if (kept.lost)
    not_kept->push_back({Notice::Kind::kAccessNotKept, display_name(w.to),
                         display_name(w.to) + ": the rebuilt file could not be given all of who may use " +
                             display_name(like),
                         kept.lost});
  return Status();
}

}  // namespace

std::string beside(const std::string& target) { return target + ".new~"; }

int create_beside(const std::string& target, OsFile* out, const std::string& mode_of) {
  const std::string tmp = beside(target);
  remove_leftover(target);
  if (int e = OsFile::create(tmp, CreatePolicy::Replacement, out, mode_of.empty() ? target : mode_of)) return e;
  if (out->lock(kOpenModeByte, 1, true) != LockResult::Granted) {
    out->close();
    os_remove(tmp);
    return EAGAIN;
  }
  return 0;
}

void remove_leftover(const std::string& target) {
  const std::string tmp = beside(target);
  // Only a regular file of the user's own: a link or a neighbour's file under the name is left for
  // the creation to refuse.
  struct stat named;
  if (::lstat(tmp.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || named.st_uid != ::geteuid()) return;
  OsFile f;
  if (OsFile::open(tmp, true, &f) != 0) return;
  FileFacts opened;
  if (f.facts(&opened) != 0 || opened.id() != id_of(named)) return;
  if (f.lock(kOpenModeByte, 1, true) == LockResult::Granted && f.same_as_path()) os_remove(tmp);
}

Status rename_together(const std::string& marker_of, const std::vector<RenameStep>& wanted,
                       std::vector<Notice>* not_kept) {
  std::vector<Notice> ignored;  // said by the open of marker_of
  QZ_RETURN_IF_FAILED(finish_interrupted_renames(marker_of, &ignored));
  std::vector<Step> steps;
  std::vector<Notice> notes;
  for (const RenameStep& w : wanted) {
    Step s;
    s.remove = w.from.empty();
    s.from = s.remove ? std::string() : absolute(w.from);
    s.to = absolute(w.to);
    if (s.from.find('\n') != std::string::npos || s.to.find('\n') != std::string::npos)
      return Status::error(ErrorKind::FileOpen, display_name(w.to) + ": a line break in the file name");
    if (!s.remove) {
      QZ_RETURN_IF_FAILED(keep_access_for(w, &s.id, &notes));
    } else if (!file_id(s.to, &s.id, Links::Refuse)) {
      continue;  // nothing to remove
    }
    steps.push_back(std::move(s));
  }
  // The marker is written under a temporary name and renamed into place (the rename syncs the
  // directory), so a marker found under its name is always whole.
  const std::string marker = marker_path(marker_of);
  const std::string tmp = beside(marker);
  OsFile m;
  if (int e = create_beside(marker, &m, marker_of))
    return Status::error(ErrorKind::FileOpen, display_name(tmp) + ": " + create_error_text(e));
  auto drop = [&](Status st) {
    m.close();
    os_remove(tmp);
    return st;
  };
  if (m.lock(0, 1, true) != LockResult::Granted)
    return drop(Status::error(ErrorKind::FileIo, display_name(marker) + ": cannot be locked"));
  const std::string text = encode(steps);
  if (int e = m.write_at(0, text.data(), text.size())) return drop(io_fault(tmp, "write", e));
  if (int e = m.sync()) return drop(io_fault(tmp, "sync", e));
  // Whoever may change the target may finish the set after a crash. A marker that could not be
  // given all of it is still the writer's to finish.
  AccessKept marker_kept;
  (void)keep_access(marker_of, tmp, kAccessShared, &marker_kept);
  if (int e = os_replace(tmp, marker)) return drop(Status::error(ErrorKind::FileIo, display_name(marker) + ": rename: " + create_error_text(e)));
  m.renamed(marker);
  int made = 0;
  Status st = complete(steps, marker, &made);
  // Cut short after a step was made, the marker stays, so the next open makes the rest.
  if (st.ok() || made == 0) os_remove(marker);
  if (st.ok()) {
    const std::string main = display_name(marker_of);
    std::stable_partition(notes.begin(), notes.end(), [&](const Notice& n) { return n.file == main; });
    not_kept->insert(not_kept->end(), notes.begin(), notes.end());
  }
  return st;
}

Status replace_one(const std::string& from, const std::string& to, std::vector<Notice>* not_kept) {
  FileId id;
  std::vector<Notice> notes;
  QZ_RETURN_IF_FAILED(keep_access_for({from, to}, &id, &notes));
  if (int e = os_replace(from, to)) return Status::error(ErrorKind::FileIo, display_name(to) + ": rename: " + create_error_text(e));
  not_kept->insert(not_kept->end(), notes.begin(), notes.end());
  return Status();
}

Status finish_interrupted_renames(const std::string& path, std::vector<Notice>* ignored) {
  const std::string marker = marker_path(path);
  remove_leftover(marker);
  struct stat named;
  if (::lstat(marker.c_str(), &named) != 0) return errno == ENOENT ? Status() : io_fault(marker, "open", errno);
  if (!S_ISREG(named.st_mode)) {
    ignored->push_back(ignored_marker(marker, MarkerTrust::kNotRegular));
    return Status();
  }
  OsFile m;
  bool write = true;
  int e = OsFile::open(marker, true, &m);
  if (write_denied(e)) e = OsFile::open(marker, write = false, &m);
  if (e == ENOENT) return Status();
  if (e) return io_fault(marker, "open", e);
  if (!same_file(marker, id_of(named), Links::Refuse) || !m.same_as_path())
    return Status::in_use(display_name(path) + " is in use by another user");  // replaced meanwhile: look again later
  if (const MarkerTrust why = judge_marker(m, path); why != MarkerTrust::kCounts) {
    ignored->push_back(ignored_marker(marker, why));
    return Status();
  }
  // Its writer holds the write lock until the steps are made.
  switch (m.lock(0, 1, write)) {
    case LockResult::Granted: break;
    case LockResult::Busy: return Status::in_use(display_name(path) + " is in use by another user");
    case LockResult::Failed: return Status::error(ErrorKind::FileIo, display_name(marker) + ": cannot be locked");
  }
  std::string text;
  if (Status read = read_marker(m, marker, &text); !read.ok()) return read;
  std::vector<Step> steps;
  if (!decode(text, &steps))
    return Status::error(ErrorKind::FileFormat, display_name(marker) + ": not a whole rename marker");
  if (named.st_uid != ::geteuid()) QZ_RETURN_IF_FAILED(check_foreign_marker(steps, named.st_uid, marker));
  int made = 0;
  QZ_RETURN_IF_FAILED(complete(steps, marker, &made));
  // Another finisher may have removed this marker and a new one taken its name: remove only ours.
  if (m.same_as_path()) os_remove(marker);
  return Status();
}

std::vector<FileId> unfinished_sources(const std::string& dir) {
  std::vector<FileId> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string marker = entry.path().string();
    if (!marker.ends_with(kMarkerSuffix)) continue;
    struct stat named;
    OsFile m;
    std::string text;
    std::vector<Step> steps;
    if (::lstat(marker.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || OsFile::open(marker, false, &m) != 0 ||
        !same_file(marker, id_of(named), Links::Refuse) ||
        judge_marker(m, marker.substr(0, marker.size() - std::strlen(kMarkerSuffix))) != MarkerTrust::kCounts ||
        !read_marker(m, marker, &text).ok() || !decode(text, &steps))
      continue;
    for (const Step& s : steps)
      if (!s.remove) out.push_back(s.id);
  }
  return out;
}

}  // namespace qz
