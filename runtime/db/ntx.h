// NTX index files: what a work area sees of one index.
//
// An NTX file is a classic B-tree of fixed-size keys, each naming a record number of the data file; the
// byte layout is in ntx_format.h. This header gives
//   - BlockFile: the little the index needs of a file (positioned reads and writes, size, truncate,
//     sync, one lock range). The engine's OS seam implements it; open_posix_file() is a ready one.
//   - NtxBuilder: entries collected for a bulk build, sorted (in memory, or in runs merged from a
//     spill file) and written bottom-up.
//   - NtxIndex: an open index with one cursor (seek, first, last, next, prev) and the changes a work
//     area makes (insert, remove, rebuild).
//
// Keys are bytes compared unsigned over the full key size; equal keys are ordered by record number.
// index_key.h turns values into key bytes. Nothing here throws; every call that can fail returns an
// NtxStatus whose message names the file, the page and the fault ("CUST.NTX: page 12: key count 300 >
// 50"), ready for the error report.
//
// Sharing. Several users may have one index open. A change is made under the index-update lock (one
// byte at 1,000,000,000 of the NTX file): the writer takes it, re-reads the header, writes the pages,
// writes the header with the update counter + 1 and unlocks. A reader keeps a cache of pages and
// trusts it only until the next refresh(): the work area calls refresh() at least once per command and
// after it takes any lock; when the counter, the root or the free-list head moved, the cache is dropped.
// A refresh given the file's length (the work area learns it from the same look at the path that
// tells the file was not replaced) that finds it and the header's bytes as it last saw them costs
// that one read, and the cache stays: a run of seeks between other users' changes reads each page once.
// An index opened with shared = false (the data file is held exclusively) takes no lock and never
// re-reads the header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/progress.h"

namespace qz {

class [[nodiscard]] NtxStatus {
 public:
  enum class Code : uint8_t {
    kOk,
    kIoError,    // a read, write or lock call failed
    kCorrupt,    // the file's content cannot be made sense of
    kReadOnly,   // a change asked of an index that is open for reading only
    kBusy,       // another user kept the index-update lock past the retry policy
    kInvalid,    // the caller passed something the index cannot take (key size, expression)
  };

  NtxStatus() = default;  // success
  static NtxStatus io_error(std::string message) { return {Code::kIoError, std::move(message)}; }
  static NtxStatus corrupt(std::string message) { return {Code::kCorrupt, std::move(message)}; }
  static NtxStatus read_only(std::string message) { return {Code::kReadOnly, std::move(message)}; }
  static NtxStatus busy(std::string message) { return {Code::kBusy, std::move(message)}; }
  static NtxStatus invalid(std::string message) { return {Code::kInvalid, std::move(message)}; }

  bool ok() const { return code_ == Code::kOk; }
  Code code() const { return code_; }
  // "" on success.
  const std::string& message() const { return message_; }

 private:
  NtxStatus(Code code, std::string message) : code_(code), message_(std::move(message)) {}
  Code code_ = Code::kOk;
  std::string message_;
};

// A file as the index uses it. Offsets are bytes from the start of the file.
class BlockFile {
 public:
  enum class LockResult { kLocked, kBusy, kFailed };

  virtual ~BlockFile() = default;
  // The name messages use (the file as the user would know it).
  virtual const std::string& name() const = 0;
  // Reads up to n bytes at off; returns the count read (less than n only at the end of the file), or
  // -1 on failure.
  virtual int64_t read_at(uint64_t off, void* buf, std::size_t n) = 0;
  // Writes all n bytes at off, extending the file when needed; false on failure. read_at, write_at,
  // write_behind and last_error may be called from several threads at once (a bulk build writes the
  // stretches of its tree so).
  virtual bool write_at(uint64_t off, const void* buf, std::size_t n) = 0;
  // The file's length, or -1 on failure.
  virtual int64_t size() = 0;
  // Sets the file's length (cuts or extends with zeros); false on failure.
  virtual bool truncate(uint64_t length) = 0;
  // Makes the written data durable; false on failure.
  virtual bool sync() = 0;
  // A hint that [off, off + len) is written and may go to the disk now, without waiting for it, so
  // that the sync() at the end of a long write finds little left to do. Nothing is reported.
  virtual void write_behind(uint64_t off, uint64_t len) {
    static_cast<void>(off);
    static_cast<void>(len);
  }
  // An exclusive lock of [off, off + len) against every other open of the file, in this process or
  // another; never waits. kBusy when another open holds a conflicting lock. A file open for reading
  // only may take a shared one instead: it holds every writer off as well, and it writes nothing.
  virtual LockResult try_lock(uint64_t off, uint64_t len) = 0;
  virtual void unlock(uint64_t off, uint64_t len) = 0;
  // What the last failed call met, for messages (e.g. "No space left on device").
  virtual std::string last_error() const = 0;
};

// BlockFile over a POSIX descriptor: pread/pwrite, and open-file-description locks (F_OFD_SETLK), so
// two opens of one file conflict like two users even inside one process, and closing one open never
// drops another's locks. name is used as given in messages. nullptr and *status set on failure.
std::unique_ptr<BlockFile> open_posix_file(const std::string& path, bool writable, NtxStatus* status);
// Creates path, or empties it when it exists, and opens it for reading and writing.
std::unique_ptr<BlockFile> create_posix_file(const std::string& path, NtxStatus* status);

// What an index is built on; stored in the header.
struct NtxKeyDesc {
  std::string expression;  // the key expression text, 1..255 bytes, no NUL
  int key_size = 0;        // 1..250
  int decimals = 0;        // decimals of a numeric key; 0 for others
  bool unique = false;     // only the first record of each key is kept
};

struct NtxOptions {
  // Other users may change the file: changes take the index-update lock, refresh() re-reads the header.
  bool shared = true;
  // Refuse every change; set it when the file was opened for reading only. Signatures 7 and 0x0E
  // force it.
  bool read_only = false;
  // Pages kept in memory (at least 8), the least recently used replaced. The default, 4 MB, holds
  // every page above the leaves of an index of two million keys; memory is taken only as pages are
  // read.
  std::size_t cache_pages = 4096;
  // Called when another user holds the index-update lock, with the number of attempts made so far;
  // return true to try again. The holder keeps the lock only while one change is written, so the
  // default waits 1 ms, doubling to 50 ms, for about ten seconds in all, then gives up (kBusy).
  std::function<bool(int attempts)> lock_busy;
};

namespace ntx {
struct BuilderAccess;
}

// Entries for a bulk build. Keys longer than the key size are cut, shorter ones padded with blanks.
//
// Memory stays within a budget whatever the number of entries: while they fit, they are kept and
// sorted in memory; beyond that they are collected in runs, each run sorted (on a second thread,
// while the next run is collected) and written to a spill file, and the build merges the runs. The
// spill file is made in the spill directory (set it to the index's own, so the runs lie on the same
// file system and nothing goes to a shared temporary directory) unlinked from the start (O_TMPFILE,
// or created exclusively with mode 0600 and unlinked at once), so no path leaves it behind.
class NtxBuilder {
 public:
  // What the builder uses for its entries unless told otherwise: with the rest of a build (the
  // merge's buffers, the pages on their way to the file) the whole stays under 64 MB.
  static constexpr std::size_t kDefaultBudget = 32u << 20;

  // REQUIRES: 1 <= key_size <= 250.
  explicit NtxBuilder(int key_size);
  ~NtxBuilder();
  NtxBuilder(const NtxBuilder&) = delete;
  NtxBuilder& operator=(const NtxBuilder&) = delete;

  // The number of entries to come, as a hint (nothing is set aside beyond the budget).
  void reserve(std::size_t entries);
  // The directory of the spill file ("" = the current directory).
  void set_spill_dir(std::string dir);
  // The budget in bytes (tests set a small one to make runs of a few entries).
  void set_memory_budget(std::size_t bytes);
  // The threads the build may use at once, this one included: runs are sorted on up to n - 1 others
  // (one at least, three at most) and the tree is written by up to n, each a stretch of the sorted
  // entries. 0 (the default): as many as the processors this process may run on, at most 8. Runs
  // are smaller with more sorters, the budget being the same. Before the first add().
  void set_threads(int n);
  // Where the build reports the entries it has written into the tree, as `what` (runtime/progress.h):
  // after the last entry is added, the sort, the merge and the writing are the rest of a build.
  void set_progress(ProgressSink* sink, std::string what);
  void add(std::string_view key, uint32_t recno);
  std::size_t size() const;
  int key_size() const;
  // The first failure met while spilling (the directory not writable, the disk full), which the
  // build then returns; ok otherwise. Entries added after it are dropped.
  const NtxStatus& status() const;
  // Empties the builder and gives up its spill file.
  void clear();

 private:
  friend struct ntx::BuilderAccess;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// What check() found.
struct NtxCheck {
  uint64_t entries = 0;
  uint64_t pages = 0;       // pages in the tree
  uint64_t thin_pages = 0;  // pages other than the root holding fewer than half the maximum keys
  uint64_t out_of_order = 0;  // equal keys not in record-number order (other writers leave them)
  int depth = 0;            // levels from the root to the leaves
};

// Counters for benchmarks and tests.
struct NtxStats {
  uint64_t page_reads = 0;   // pages read from the file
  uint64_t page_writes = 0;  // pages written to it
  uint64_t cache_drops = 0;  // times the cache was dropped because another user changed the file
};

// One open index. Not for use by several threads at once.
class NtxIndex {
 public:
  ~NtxIndex();
  NtxIndex(const NtxIndex&) = delete;
  NtxIndex& operator=(const NtxIndex&) = delete;

  // Writes an empty index over whatever file holds (signature 6) and opens it. On failure *out is
  // left empty.
  static NtxStatus create(std::unique_ptr<BlockFile> file, const NtxKeyDesc& desc,
                          const NtxOptions& options, std::unique_ptr<NtxIndex>* out);
  // As create, holding the builder's entries: sorted here (key, then record number), pages filled and
  // written bottom-up. In a unique index only the lowest record number of each key is kept. The
  // builder is left empty. REQUIRES: entries.key_size() == desc.key_size.
  static NtxStatus build(std::unique_ptr<BlockFile> file, const NtxKeyDesc& desc, NtxBuilder& entries,
                         const NtxOptions& options, std::unique_ptr<NtxIndex>* out);
  // Opens an existing index, checking its header: signature 6 or 3 (7 and 0x0E open read-only), key
  // size 1..250, item size = key size + 8, the maximum key count fits a page, root and free-list head
  // page-aligned and inside the file, a terminated key expression. Pages are checked as they are
  // read: a fault found later comes back from the call that met it.
  static NtxStatus open(std::unique_ptr<BlockFile> file, const NtxOptions& options,
                        std::unique_ptr<NtxIndex>* out);

  // Builds a complete index in a new file beside path and renames it over path, so that a process
  // killed at any moment leaves either the old file or the new one, whole. The new index is opened
  // on *out (which may be null to just close it). An open NtxIndex on the old file keeps reading the
  // old file: reopen path.
  static NtxStatus build_file(const std::string& path, const NtxKeyDesc& desc, NtxBuilder& entries,
                              const NtxOptions& options, std::unique_ptr<NtxIndex>* out);

  const std::string& name() const;
  const std::string& expression() const;
  int key_size() const;
  int decimals() const;
  bool unique() const;
  bool read_only() const;
  const NtxStats& stats() const;

  // Re-reads the header; drops the page cache when another user changed the file. The cursor keeps
  // its entry (see the cursor below). A no-op when the index is not shared. known_size: the file's
  // length as the caller has just seen it, when it has; then a header as last read and a length as
  // known end the refresh after one read.
  NtxStatus refresh(std::optional<uint64_t> known_size = std::nullopt);

  // --- Changes. Keys passed here must be exactly key_size() bytes (kInvalid otherwise). A failed
  // write leaves the file in an unknown state: the index keeps that first error and returns it from
  // every later change until it is reopened or rebuilt.

  // Adds (key, recno). In a unique index nothing is added when the key is present already; an entry
  // that is present already is never added twice. *added (optional) tells which. The pages it adds
  // at the end of the file are written before any page in use changes: when one of those cannot be
  // written (the disk full), the tree is left as it was, the file cut back, and the index is not
  // failed() (the error comes back, and the next change may be tried).
  NtxStatus insert(std::string_view key, uint32_t recno, bool* added = nullptr);
  // Removes (key, recno); *removed (optional) is false when there was no such entry.
  NtxStatus remove(std::string_view key, uint32_t recno, bool* removed = nullptr);
  // Replaces the whole content by the builder's entries (an empty builder empties the index), in this
  // file: a process killed meanwhile leaves a file to rebuild, so callers that must survive that use
  // build_file. The file is cut to the new tree's length. REQUIRES: entries.key_size() == key_size().
  NtxStatus rebuild(NtxBuilder& entries);
  NtxStatus sync();
  // True once a change failed half-way (the file is in an unknown state; see Changes above).
  bool failed() const;
  // Cheap facts for telling an index that cannot belong to a data file: *most, the keys the file's
  // pages could hold at most; *empty, whether the tree holds no key at all.
  NtxStatus bounds(uint64_t* most, bool* empty);
  // The key expression and unique flag of an index file whose header may be damaged otherwise: ok
  // when the expression bytes hold a terminated, printable text.
  static NtxStatus read_key(BlockFile& file, std::string* expression, bool* unique);

  // --- The cursor. It stands on one entry, or at the end (eof()). Moving past the last entry gives
  // eof(); moving before the first sets bof() and leaves the cursor on the first entry (the way SKIP -1
  // from the top behaves); an empty index is at eof() and bof() after first() and last(). After a
  // change or a refresh the cursor finds its entry again by (key, record number); when that entry is
  // gone it stands on the entry that followed it, and next() does not pass over that one. A failed
  // call leaves the cursor at eof().

  NtxStatus first();
  NtxStatus last();
  NtxStatus next();
  NtxStatus prev();
  // Stands on the first entry whose key begins with key (compared over key.size() bytes, at most
  // key_size()): a character key shorter than the key size finds the first key that begins with it,
  // pass the value padded with blanks to demand the whole key. *found tells whether there was one;
  // when not, the cursor is at eof().
  NtxStatus seek(std::string_view key, bool* found);
  // Stands on the entry (key, recno), e.g. after GO to a record; when there is none (*found false),
  // on the first entry after where it would be. REQUIRES: key.size() == key_size().
  NtxStatus seek_entry(std::string_view key, uint32_t recno, bool* found);

  bool eof() const;
  bool bof() const;
  // The current entry. REQUIRES: !eof(). The view lives until the next call on the index.
  std::string_view key() const;
  uint32_t recno() const;

  // Walks the whole tree and checks it: every page's layout and child offsets, keys ascending, leaves
  // at one depth, no page reached twice. For tests and for telling a damaged index from a sound one.
  NtxStatus check(NtxCheck* out = nullptr);

 private:
  struct Impl;
  explicit NtxIndex(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qz
