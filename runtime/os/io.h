// The one OS seam for file I/O and locks. Every byte the engine reads or writes and every lock it takes
// goes through OsFile or the free functions below, so that a test can make the Nth call fail (or stop
// the process there) through the fault hook and check what survives.
//
// Results are errno values: 0 is success. Locks are open-file-description locks (F_OFD_SETLK): two
// OsFiles on one file conflict like two users even inside one process, and closing one OsFile drops only
// its own locks.
//
// Mapped reads (read_current). A reader that must see other programs' changes reads the file again at
// every step; a system call per step is most of the cost of a scan. read_current reads through a
// read-only MAP_SHARED mapping of a stretch of the file instead. On a local file system a mapping shows
// the page cache itself, so each copy out of it gives the file's current bytes, exactly as pread would.
// The rules that keep it safe:
//   - A stretch is mapped only while reads run forward one after the other (a scan), only on a local
//     file system, and never past the length fstat reports at that moment. Everything else (a jump,
//     a network file system, a failed mmap, more mappings than the guard keeps) is read_at.
//   - A file that another program cuts shorter leaves mapped pages past its end: touching one raises
//     SIGBUS. A process-wide SIGBUS guard, installed with the first mapping, knows every live stretch;
//     a fault inside one swaps the stretch for zero pages (so the copy finishes) and marks it; the
//     read then gives the stretch up and reads again by pread, which sees the file as it now is. A
//     fault anywhere else goes to the handler that was there before (by default, the end; in the
//     program, the terminal's crash handler, which is installed before any file is read). Only the
//     page that holds the new end does not fault: past the end it shows the zeros the system fills
//     it with, where pread would read short.
//   - drop_view() gives the stretch up; the owner calls it when the file's length may have moved, so
//     the next stretch is mapped against a fresh length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace qz {

enum class IoOp { Open, Create, Read, Write, Sync, Truncate, Rename, Remove, Lock };

// Called before every operation with the operation and the file's path. A nonzero result makes the
// operation fail with that errno (a hook may also end the process, which is how kill tests stop a
// rebuild at its Nth write). An empty hook (the default) lets everything through.
using IoFaultHook = std::function<int(IoOp op, const std::string& path)>;
void set_io_fault_hook(IoFaultHook hook);

enum class LockResult { Granted, Busy, Failed };

class OsFile {
 public:
  OsFile();
  ~OsFile();
  OsFile(OsFile&& o) noexcept;
  OsFile& operator=(OsFile&& o) noexcept;
  OsFile(const OsFile&) = delete;
  OsFile& operator=(const OsFile&) = delete;

  // Opens an existing file, read-write when write is true (else read-only).
  static int open(const std::string& path, bool write, OsFile* out);
  // Creates the file, or truncates an existing one, read-write.
  static int create(const std::string& path, OsFile* out);

  bool is_open() const { return fd_ >= 0; }
  bool writable() const { return writable_; }
  const std::string& path() const { return path_; }
  // After this file was renamed: the name it now goes by.
  void renamed(std::string path) { path_ = std::move(path); }
  void close();

  // Reads up to n bytes at off; *got is what was read (less than n only at the end of the file).
  int read_at(uint64_t off, void* buf, std::size_t n, std::size_t* got) const;
  // The same, through the mapped stretch when the reads run forward (see the top of this file). It
  // gives what read_at would give at this moment (a file cut shorter aside, as said there); only the
  // cost differs.
  int read_current(uint64_t off, void* buf, std::size_t n, std::size_t* got);
  // Gives the mapped stretch up, if any.
  void drop_view();
  // True while a stretch is mapped (for tests: mapping is not used on every file system).
  bool view_mapped() const;
  // Writes all n bytes at off.
  int write_at(uint64_t off, const void* buf, std::size_t n);
  int size(uint64_t* out) const;
  int truncate(uint64_t length);
  int sync();
  // Starts writing [off, off + len) to the disk without waiting (a long write calls it behind itself,
  // so that the sync at its end has little left to do). A hint: nothing is reported, no fault hook.
  void write_behind(uint64_t off, uint64_t len);
  // True when the path still names the file this OsFile has open (it was not replaced by a rename).
  bool same_as_path() const;

  // One attempt, never waits. write: an exclusive (write) lock, else a shared (read) lock.
  LockResult lock(uint64_t start, uint64_t length, bool write);
  void unlock(uint64_t start, uint64_t length);

 private:
  struct View;
  bool map_stretch(uint64_t off, std::size_t n);

  int fd_ = -1;
  bool writable_ = false;
  std::string path_;
  std::unique_ptr<View> view_;  // the mapped stretch and what read_current knows; made on first use
};

// Renames from over to, then syncs the directory so that the rename itself survives a crash.
int os_rename(const std::string& from, const std::string& to);
int os_remove(const std::string& path);

}  // namespace qz
