// The NTX module's file interface over the engine's OS seam, so that index reads, writes and locks go
// through the same fault hook as everything else (runtime/os/io.h).
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "runtime/db/ntx.h"
#include "runtime/os/io.h"

namespace qz {

class OsBlockFile final : public BlockFile {
 public:
  // name: what messages call the file.
  OsBlockFile(OsFile file, std::string name) : file_(std::move(file)), name_(std::move(name)) {}

  const std::string& name() const override { return name_; }
  int64_t read_at(uint64_t off, void* buf, std::size_t n) override;
  bool write_at(uint64_t off, const void* buf, std::size_t n) override;
  int64_t size() override;
  bool truncate(uint64_t length) override;
  bool sync() override;
  void write_behind(uint64_t off, uint64_t len) override { file_.write_behind(off, len); }
  LockResult try_lock(uint64_t off, uint64_t len) override;
  void unlock(uint64_t off, uint64_t len) override;
  std::string last_error() const override;

  // True when the path no longer names this file (another user renamed a rebuilt index over it): one
  // look at the path, the open file's own identity taken once. When it is still this file, *size
  // (optional) is its length, from the same look.
  bool replaced(uint64_t* size = nullptr) const;
  const std::string& path() const { return file_.path(); }
  void renamed(std::string path) { file_.renamed(std::move(path)); }
  int facts(FileFacts* out) const { return file_.facts(out); }
  // The modification time to now (the index is in step with its data file as of now).
  int touch() { return note(file_.touch()); }
  // True when something was written since the last sync: a power cut may yet lose it.
  bool unsynced() const { return unsynced_.load(); }

 private:
  // Keeps a failure for last_error(); a success leaves the last one as it was.
  int note(int err) {
    if (err) err_.store(err);
    return err;
  }
  OsFile file_;
  std::string name_;
  mutable FileId id_{};  // the open file's, once id_known_
  mutable bool id_known_ = false;
  std::atomic<int> err_{0};  // the tree of a bulk build is written by several threads
  std::atomic<bool> unsynced_{false};
};

}  // namespace qz
