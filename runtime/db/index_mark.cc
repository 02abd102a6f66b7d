#include "runtime/db/index_mark.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "runtime/db/locks.h"
#include "runtime/db/marker_trust.h"
#include "runtime/db/rename_set.h"
#include "runtime/os/files.h"

namespace qz {

namespace {

constexpr char kMagic[8] = {'Q', 'Z', 'R', 'I', 'X', 'C', 'H', 'G'};
constexpr std::size_t kIdentityEnd = 24;
constexpr int kSlots = 1024;
constexpr std::size_t kMarkerSize = kIdentityEnd + kSlots;
constexpr int kAttempts = 200;  // while others make or remove the marker at the same moment

uint64_t slot_byte(int i) { return kLockBase + static_cast<uint64_t>(i); }

void put64(char* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
uint64_t get64(const char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

std::string empty_marker(const FileFacts& id) {
  std::string m(kMarkerSize, '\0');
  std::memcpy(m.data(), kMagic, sizeof kMagic);
  put64(m.data() + 8, id.dev);
  put64(m.data() + 16, id.ino);
  return m;
}

bool whole(const std::string& m) { return m.size() == kMarkerSize && std::memcmp(m.data(), kMagic, sizeof kMagic) == 0; }
bool for_file(const std::string& m, const FileFacts& id) {
  return get64(m.data() + 8) == id.dev && get64(m.data() + 16) == id.ino;
}

int read_all(const OsFile& f, std::string* out) {
  out->assign(kMarkerSize + 1, '\0');
  std::size_t got = 0;
  if (int e = f.read_at(0, out->data(), out->size(), &got)) return e;
  out->resize(got);
  return 0;
}

// Opens the marker only as the regular file under its name: a link there (a neighbour's, aimed at a
// file of ours) is never followed (ELOOP). A marker replaced between the look and the open (the last
// writer out removed it, the next made it anew) is looked at again.
int open_marker(const std::string& marker, bool write, OsFile* out) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    struct stat named;
    if (::lstat(marker.c_str(), &named) != 0) return errno;
    if (!S_ISREG(named.st_mode)) return ELOOP;
    if (int e = OsFile::open(marker, write, out)) return e;
    FileFacts opened;
    if (out->facts(&opened) == 0 && opened.id() == id_of(named)) return 0;
    out->close();
  }
  return ELOOP;
}

// How the marker under its name is to be taken, e being the outcome of opening it for writing into f
// (marker_trust.h): kCounts also when it could not be judged, e then saying what went wrong.
MarkerTrust judged(const std::string& marker, const std::string& index_path, int e, const OsFile& f) {
  if (e == ELOOP) return MarkerTrust::kNotRegular;
  if (e == 0) return judge_marker(f, index_path);
  OsFile read_only;
  if (write_denied(e) && open_marker(marker, false, &read_only) == 0) return judge_marker(read_only, index_path);
  return MarkerTrust::kCounts;
}

void pause_briefly() {
  struct timespec ts = {0, 1'000'000};
  nanosleep(&ts, nullptr);
}

// Makes a whole marker for id under its name, unless one is there already. It takes the index's
// group, mode and ACL: whoever may change the index may mark it. (What it cannot take is no reason
// to refuse the change; a user it then shuts out is told so by the marker's open.)
int publish(const std::string& marker, const std::string& index_path, const FileFacts& id) {
  OsFile tmp;
  if (int e = create_beside(marker, &tmp, index_path)) return e;
  const std::string bytes = empty_marker(id);
  int e = tmp.write_at(0, bytes.data(), bytes.size());
  AccessKept kept;
  if (!e) e = keep_access(index_path, beside(marker), kAccessShared, &kept);
  if (!e) e = os_link(beside(marker), marker);
  os_remove(beside(marker));
  return e == EEXIST ? 0 : e;
}

// Removes the marker f has open (for writing) when no writer holds a slot and, unless its marks have
// lapsed (made for another file, or not a marker at all), every slot reads 0.
void remove_if_idle(OsFile& f, bool lapsed) {
  if (f.lock(slot_byte(0), kSlots, true) != LockResult::Granted) return;
  bool idle = true;
  if (!lapsed) {
    std::string m;
    idle = read_all(f, &m) == 0 && whole(m);
    for (std::size_t i = kIdentityEnd; i < m.size() && idle; ++i) idle = m[i] == 0;
  }
  if (idle && f.same_as_path()) os_remove(f.path());
  f.unlock(slot_byte(0), kSlots);
}

}  // namespace

std::string mark_path(const std::string& index_path) { return index_path + ".chg~"; }

Status IndexMark::take(const std::string& index_path, const FileFacts& id, std::vector<Notice>* ignored) {
  if (held()) return Status();
  const std::string marker = mark_path(index_path);
  auto fault = [&](const char* what, int e) {
    file_.close();
    return Status::error(ErrorKind::FileIo, display_name(marker) + ": " + what + ": " + std::strerror(e));
  };
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    int e = open_marker(marker, true, &file_);
    if (e == ENOENT) {
      e = publish(marker, index_path, id);
      struct stat in_way;
      const bool writer_busy = e == EAGAIN || e == ENOENT ||
                               (e == EEXIST && ::lstat(beside(marker).c_str(), &in_way) == 0 && S_ISREG(in_way.st_mode));
      if (writer_busy) {
        pause_briefly();  // another writer is making it this moment: it is there soon
      } else if (e) {
        file_.close();
        return Status::error(ErrorKind::FileOpen, display_name(beside(marker)) + ": " + create_error_text(e));
      }
      continue;
    }
    // A marker that does not count is never written: the change goes on without a mark (its data
    // file's time still tells the next open of a change cut short).
    if (const MarkerTrust why = judged(marker, index_path, e, file_); why != MarkerTrust::kCounts) {
      file_.close();
      ignored->push_back(ignored_marker(marker, why));
      return Status();
    }
    if (e) return Status::error(ErrorKind::FileOpen, display_name(marker) + ": " + create_error_text(e));
    std::string m;
    if ((e = read_all(file_, &m))) return fault("read", e);
    if (!whole(m) || !for_file(m, id)) {
      // Not a marker, or one for an index file since replaced: made afresh when nobody uses it.
      if (file_.lock(slot_byte(0), kSlots, true) == LockResult::Granted) {
        const std::string fresh = empty_marker(id);
        e = file_.write_at(0, fresh.data(), fresh.size());
        file_.unlock(slot_byte(0), kSlots);
        if (e) return fault("write", e);
        m = fresh;
      } else if (!whole(m)) {
        return Status::in_use(display_name(marker) + " is in use by another user");
      }
    }
    // A free slot: its lock granted and no mark in it (a mark left by a writer that is gone stays).
    int slot = -1;
    for (int i = 0; i < kSlots && slot < 0; ++i) {
      if (file_.lock(slot_byte(i), 1, true) != LockResult::Granted) continue;
      if (m[kIdentityEnd + static_cast<std::size_t>(i)] == 0) {
        slot = i;
      } else {
        file_.unlock(slot_byte(i), 1);
      }
    }
    if (slot < 0) {
      // Every slot busy: the last writer out holds them all for a moment while it looks, or every
      // slot is in use.
      file_.close();
      pause_briefly();
      continue;
    }
    const char one = 1;
    if ((e = file_.write_at(kIdentityEnd + static_cast<uint64_t>(slot), &one, 1))) return fault("write", e);
    // The last writer out may have removed the marker before the slot was ours: mark the one in place.
    if (file_.same_as_path()) {
      slot_ = slot;
      // On the disk, under its name, before the change's first write: a power cut in the middle of
      // the change leaves the mark for the next open to find.
      if ((e = file_.sync()) || (e = os_sync_dir(marker)))
        return Status::error(ErrorKind::FileIo, display_name(marker) + ": sync: " + std::strerror(e));
      return Status();
    }
    file_.close();
  }
  return Status::in_use(display_name(index_path) + ": too many users changing it at once");
}

void IndexMark::give_back(bool clean) {
  if (!held()) return;
  const int slot = slot_;
  slot_ = -1;
  if (clean) {
    const char zero = 0;
    if (file_.write_at(kIdentityEnd + static_cast<uint64_t>(slot), &zero, 1) != 0) clean = false;
  }
  file_.unlock(slot_byte(slot), 1);
  if (clean) remove_if_idle(file_, false);
  file_.close();
}

MarkState read_marks(const std::string& index_path, const FileFacts& id, std::vector<Notice>* ignored) {
  const std::string marker = mark_path(index_path);
  remove_leftover(marker);  // a marker a killed writer was making
  OsFile f;
  bool writable = true;
  int e = open_marker(marker, true, &f);
  if (write_denied(e)) e = open_marker(marker, writable = false, &f);
  if (e && e != ELOOP) return MarkState::kNone;
  if (const MarkerTrust why = e ? MarkerTrust::kNotRegular : judge_marker(f, index_path); why != MarkerTrust::kCounts) {
    ignored->push_back(ignored_marker(marker, why));
    return MarkState::kNone;
  }
  std::string m;
  if (read_all(f, &m) != 0) return MarkState::kNone;
  if (!whole(m) || !for_file(m, id)) {
    if (writable) remove_if_idle(f, true);
    return MarkState::kNone;
  }
  MarkState state = MarkState::kNone;
  for (int i = 0; i < kSlots; ++i) {
    if (m[kIdentityEnd + static_cast<std::size_t>(i)] == 0) continue;
    // A read lock is granted exactly when no writer holds the slot.
    if (f.lock(slot_byte(i), 1, false) == LockResult::Granted) {
      f.unlock(slot_byte(i), 1);
      return MarkState::kLeft;
    }
    state = MarkState::kWriting;
  }
  return state;
}

void clear_marks(const std::string& index_path) {
  OsFile f;
  if (open_marker(mark_path(index_path), true, &f) != 0 || judge_marker(f, index_path) != MarkerTrust::kCounts) return;
  if (f.lock(slot_byte(0), kSlots, true) != LockResult::Granted) return;
  if (f.same_as_path()) os_remove(f.path());
}

}  // namespace qz
