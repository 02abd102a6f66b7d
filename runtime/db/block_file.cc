#include "runtime/db/block_file.h"

#include <cstring>

namespace qz {

int64_t OsBlockFile::read_at(uint64_t off, void* buf, std::size_t n) {
  std::size_t got = 0;
  if (note(file_.read_at(off, buf, n, &got))) return -1;
  return static_cast<int64_t>(got);
}

bool OsBlockFile::write_at(uint64_t off, const void* buf, std::size_t n) {
  unsynced_.store(true);
  return note(file_.write_at(off, buf, n)) == 0;
}

bool OsBlockFile::replaced(uint64_t* size) const {
  if (!id_known_) {
    FileFacts f;
    if (file_.facts(&f) != 0) return true;
    id_ = f.id();
    id_known_ = true;
  }
  FileFacts at_path;
  if (!path_facts(file_.path(), &at_path) || at_path.id() != id_) return true;
  if (size) *size = at_path.size;
  return false;
}

int64_t OsBlockFile::size() {
  uint64_t s = 0;
  if (note(file_.size(&s))) return -1;
  return static_cast<int64_t>(s);
}

bool OsBlockFile::truncate(uint64_t length) {
  unsynced_.store(true);
  return note(file_.truncate(length)) == 0;
}

bool OsBlockFile::sync() {
  // Lowered before the sync: a write made while it runs raises it again.
  const bool was = unsynced_.exchange(false);
  if (note(file_.sync()) == 0) return true;
  if (was) unsynced_.store(true);
  return false;
}

BlockFile::LockResult OsBlockFile::try_lock(uint64_t off, uint64_t len) {
  // An index this user may only read holds writers off by a read lock (it never writes itself).
  switch (file_.lock(off, len, file_.writable())) {
    case qz::LockResult::Granted: return LockResult::kLocked;
    case qz::LockResult::Busy: return LockResult::kBusy;
    default: return LockResult::kFailed;
  }
}

void OsBlockFile::unlock(uint64_t off, uint64_t len) { file_.unlock(off, len); }

std::string OsBlockFile::last_error() const {
  // Loaded once, so the test and the message use the same code even if another thread stores a new
  // one.
  const int e = err_.load();
  return e ? std::strerror(e) : "no error";
}

}  // namespace qz
