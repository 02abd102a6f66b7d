#include "runtime/db/temporaries.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <optional>

#include "runtime/db/language_driver.h"
#include "runtime/db/locks.h"
#include "runtime/db/rename_set.h"

namespace qz {

namespace {

constexpr int kAttempts = 200;  // while a sweep looks at the file this moment

void pause_briefly() {
  struct timespec ts = {0, 1'000'000};
  nanosleep(&ts, nullptr);
}

// The temporary's byte and its open-mode byte, as one range.
constexpr uint64_t kHeldFrom = kTemporaryByte;
constexpr uint64_t kHeldLength = 2;

// Removes the file at path when it is a leftover (see the top of temporaries.h). pending: the
// sources of unfinished rename sets in its directory, read when first needed.
void remove_if_left(const std::string& path, const std::string& dir, std::optional<std::vector<FileId>>* pending) {
  struct stat named;
  if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return;
  // One who may write it holds its range while it removes it, so that a writer making it anew that
  // moment waits and sees it gone; one who may only read it can but look.
  OsFile f;
  int e = OsFile::open(path, true, &f);
  if (write_denied(e)) e = OsFile::open(path, false, &f);
  FileFacts opened;
  if (e || f.facts(&opened) != 0 || opened.id() != id_of(named)) return;
  const bool free = f.writable() ? f.lock(kHeldFrom, kHeldLength, true) == LockResult::Granted : !temporary_held(f);
  if (!free) return;
  if (!*pending) *pending = unfinished_sources(dir);
  if (std::find((*pending)->begin(), (*pending)->end(), opened.id()) != (*pending)->end()) return;
  // Not removed when this user may not (another's file in a sticky directory, a directory closed to
  // them): left for one who may.
  if (f.same_as_path()) os_remove(path);
}

}  // namespace

int create_temporary(const std::string& path, CreatePolicy policy, OsFile* out, const std::string& mode_of) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (int e = OsFile::create(path, policy, out, mode_of)) return e;
    LockResult held = LockResult::Busy;
    for (int k = 0; k < kAttempts && (held = out->lock(kTemporaryByte, 1, false)) == LockResult::Busy; ++k) pause_briefly();
    const bool ours = out->same_as_path();
    if (held == LockResult::Granted && ours) return 0;
    // Made but not held, nobody could tell it is being written: it goes again.
    if (held != LockResult::Granted && ours) os_remove(path);
    out->close();
    if (held != LockResult::Granted) return held == LockResult::Busy ? EAGAIN : ENOLCK;
    // A sweep removed it the moment before the hold: made again.
  }
  return EAGAIN;
}

bool temporary_held(const OsFile& f) { return f.probe_lock(kHeldFrom, kHeldLength, true) != LockResult::Granted; }

int TemporaryHold::add(const std::string& path) {
  OsFile f;
  if (int e = OsFile::open(path, false, &f)) return e;
  if (f.lock(kTemporaryByte, 1, false) != LockResult::Granted) return ENOLCK;
  files_.push_back(std::move(f));
  return 0;
}

void remove_left_temporaries(const std::string& dir, const std::vector<std::string>& names) {
  std::optional<std::vector<FileId>> pending;
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name;
    remove_if_left(path, dir, &pending);
    remove_if_left(beside(path), dir, &pending);
    if (!name.ends_with(".DBF")) continue;
    // A data file's .cpg is made after it and goes with it: once the data file is gone, it is left.
    const std::string cpg = cpg_path(path);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 && ::lstat(cpg.c_str(), &st) == 0 && S_ISREG(st.st_mode)) os_remove(cpg);
    remove_if_left(beside(cpg), dir, &pending);
  }
}

}  // namespace qz
