// Table: one open data file with its memo file, as a work area holds it: the record pointer, the
// record cache, the locks and the changes. Private to runtime/db; the shell sees it through WorkArea.
//
// States:
//
//     closed --open shared--> SHARED --rlock--> SHARED + RECORD LOCK (one record)
//        \                     |  ^  \--flock--> SHARED + FILE LOCK
//         \                    |  |                 (rlock and flock give up the other lock first;
//          \--open exclusive--> EXCLUSIVE            unlock gives up both)
//
// Invariants (checked in debug builds by check_invariants()):
//   1. At most one of the record lock and the file lock is held; an exclusive table holds neither
//      (it needs none: rlock and flock answer true at once).
//   2. The table is stable (exclusive, or shared with the file lock) exactly when nobody else can
//      change its records or its count. Only a stable table keeps records in its window (a block of
//      consecutive records read at once) or defers writes (buffered mode).
//   3. A table that is not stable reads the record from the file at every move of the pointer, and
//      reads the count again on append, go bottom, lastrec and when a forward move reaches the known
//      end, so other users' work is seen.
//   4. After a lock is taken, the count and the current record are read again.
//   5. Deferred writes are written out before the table leaves the stable state, before a lock change,
//      on flush and on close; a buffered table writes its records, then the 0x1A, then the count.
//      A changed record waits in the window or, when the pointer jumps away from a window of a few
//      records (a walk in index order), among the scattered records; never in both.
//   6. A write that failed is kept as the table's error and every later change is refused with it
//      until the table is closed: a half-done change is never built upon.
//   7. Changes need exclusive use, the file lock or the lock of the record changed.
//   8. Nothing is written after a failed write (invariant 6), not even the count by close(): a count
//      never names records the file does not hold. An append whose write failed is cut off again, so
//      what the file holds past its count is never a record half written by us.
//   9. An append never overwrites a record: records found past the header's count (a count that fell
//      behind, or another program's append cut short) are taken into the count by the next append,
//      which goes after them.
//  10. A table this user may only read (its data file open read-only) takes its record and file locks
//      as read locks: they keep every writer off the record or the file as a writer's locks do, other
//      readers may hold them too, and the table changes nothing (writable() is false).
//  11. The count on the disk never names a record the disk may not hold whole: the records a count
//      takes in are synced before it is written (one sync per append outside a batch; in one, one
//      per block of appended records, each block twice the last, up to 4 MB). After a power cut the
//      records counted are whole, and past the count lie at most the records of the one write not
//      yet synced, cut short where the disk lost the rest (the file then ends inside a record, which
//      is no record).
//
// Reading again cheaply (invariant 3). A shared scan reads every record from the file as the pointer
// reaches it; a pread per record would be most of the scan's cost. The table reads through
// OsFile::read_current instead: while the reads run forward, a stretch of the file is mapped
// (MAP_SHARED, read-only) and each record is copied out of it. On a local file system the mapping
// is the page cache itself, so the copy gives the file's current bytes exactly as a pread at that
// moment would: a record another user wrote a moment ago is seen, whether it lies in the stretch
// already mapped or not. The stretch never reaches past the length fstat gave when it was mapped;
// when the count moves (the file grew, or another program changed it) the stretch is given up and the
// next one is mapped against the new length. A file cut shorter by another program under a mapped
// stretch is caught by the OS seam's SIGBUS guard and read again by pread, which reports the record
// cut short (only inside the page that holds the new end do the bytes past it read as the zeros the
// system puts there). Jumps, network file systems and a failed mapping read by pread as before.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/db/dbf.h"
#include "runtime/db/dbt.h"
#include "runtime/db/language_driver.h"
#include "runtime/db/record_test.h"
#include "runtime/db/rename_set.h"
#include "runtime/db/status.h"
#include "runtime/db/temporaries.h"
#include "runtime/os/io.h"
#include "runtime/progress.h"

namespace qz {

class Table {
 public:
  // Opens path (resolved already). A sharing conflict gives an in-use status; a missing memo file, a
  // short file, records past the count or memos of the length-prefixed layout (the whole file is then
  // read-only) open with a notice, in the status and in notices(). A rebuild cut short is finished
  // first, and leftover new files of a killed rebuild are removed (rename_set.h); a rename marker
  // beside it that does not count (marker_trust.h) is ignored, with a kMarkerIgnored notice. The
  // pointer is not positioned: call go_top().
  //
  // A file this user may read but not write (io.h: write_denied), or whose memo file it may only
  // read, opens read-only with a kReadOnly notice naming that file. Only for shared use: an
  // exclusive open of a data file only read is refused (kReadOnly), since its descriptor cannot hold
  // the open-mode lock of exclusive use. What cannot be opened at all for a cause the user can be told
  // is refused (status.h): a directory, a FIFO or device, a file this user may not read, a file that
  // is no data file (kNotDataFile) or a data file whose header cannot be read (kDamaged).
  static Status open(const std::string& path, bool exclusive, std::unique_ptr<Table>* out);
  // Writes a new empty data file (and its memo file when a field is M) under path, replacing an
  // existing one unless another user has it open (in use). Fields are checked and upper-cased.
  // The policy says whose file it is (runtime/os/io.h):
  //   - UserNamed (and Replacement): a file the user names. A trusted symbolic link is followed and
  //     an untrusted one refused; the new files are written beside the old ones and renamed over
  //     them, so a failure leaves the old files as they were.
  //   - Private: a file of the shell's own (the structure editor's XDBFQZR.DBF, TDBFQZR.DBF/.DBT,
  //     CREATE's name.TMP): made new under path, mode 0600, its memo file too, as a temporary
  //     (temporaries.h); a leftover of the user's own that nobody holds is replaced, anything else in
  //     the way (a link, another user's file) refused. With hold, the data file is held there too.
  // The file records the code page of the text it is to hold as mark says (language_driver.h): its
  // language-driver byte, and its .cpg written (or a stale one removed) under the same policy once
  // the data file is in place.
  static Status create(const std::string& path, std::vector<FieldDesc> fields, const CodePageMark& mark,
                       CreatePolicy policy = CreatePolicy::UserNamed, TemporaryHold* hold = nullptr);

  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // Writes what is deferred, releases the locks and closes the files.
  Status close();

  const std::string& path() const { return file_.path(); }
  // The file's name as messages give it.
  const std::string& name() const { return name_; }
  // The header as it was read at open (its update date included; the count is count()).
  const DbfHeader& header() const { return header_; }
  const std::vector<FieldDesc>& fields() const { return header_.fields; }
  bool exclusive() const { return exclusive_; }
  // Changes are possible: the file and its memo file are open for writing and its memos are in a
  // layout we write. Otherwise a notice (kReadOnly, kMemoReadOnly) says why.
  bool writable() const { return file_.writable() && !memos_read_only_ && !(memo_.is_open() && memo_.read_only()); }
  // Ok when writable(); else refused with the notice kind that says why (kReadOnly, kMemoReadOnly).
  Status check_writable() const;
  const std::vector<Notice>& notices() const { return notices_; }
  // A finding about the file made beside its open (the work area's look at its mount), kept with the
  // open's own.
  void add_notice(Notice n) { notices_.push_back(std::move(n)); }
  bool file_locked() const { return file_locked_; }
  uint32_t locked_record() const { return locked_record_; }
  bool stable() const { return exclusive_ || file_locked_; }
  bool has_memo_file() const { return memo_.is_open(); }
  const std::string& memo_path() const { return memo_path_; }

  // Position.
  uint32_t recno() const { return recno_; }
  bool eof() const { return eof_; }
  bool bof() const { return bof_; }
  void set_bof(bool b) { bof_ = b; }
  bool deleted() const { return !eof_ && rec_[0] == kRecordDeleted; }
  // The known count; refresh_count() reads it from the file (a stable table knows it already).
  uint32_t count() const { return count_; }
  Status refresh_count();
  // The count the file's header holds as we last wrote or read it (below count() while appended
  // records wait in the window).
  uint32_t disk_count() const { return disk_count_; }
  int facts(FileFacts* out) const { return file_.facts(out); }
  // True when this table wrote its data file since the last call.
  bool take_written() {
    const bool w = written_;
    written_ = false;
    return w;
  }
  // Physical moves: record r (1..count) becomes current, read per invariant 3; any other r puts the
  // pointer at the end of file (recno count + 1, blank record).
  Status go_record(uint32_t r);
  // The next physical record when it comes cheaply: from the window (a stable table walking forward)
  // or, not stable, read again through the file's mapped stretch (invariant 3 holds either way). The
  // common step of a scan, without the general path. False when the general path is needed (the
  // current record's bytes may then be stale: that path reads them again).
  bool step_forward() {
    const uint32_t r = recno_ + 1;
    if (eof_ || r > count_) return false;
    if (win_.holds(r)) {
      std::memcpy(rec_.data(), win_.buf.data() + static_cast<std::size_t>(r - win_.first) * rec_.size(), rec_.size());
    } else if (stable() || !read_onward(r)) {
      return false;
    }
    recno_ = r;
    bof_ = false;
    return true;
  }
  void set_eof();
  // From the current record on, itself included, the first record for which pass(its bytes) is true,
  // in physical order, deleted records passed over when skip_deleted: made current as go_record
  // makes it, or the end of file. The records it passes over are read as step_forward reads them, a
  // few at a time, and the count again at the known end when the table is not stable.
  Status find_forward(const RecordTest& pass, bool skip_deleted, ProgressSink* progress = nullptr);
  // From the current record on, itself included, to the end of the file in physical order: a visitor
  // gets the bytes of every record for which pass (none: every record) is true, deleted records
  // passed over when skip_deleted; then the pointer is at the end of file. A visitor must not move
  // the pointer or change the table, and the bytes it gets are valid only during the call.
  //
  // visitors (at least one) are the parts the records may be cut into. A table that is not stable,
  // with many records to read, reads them in as many parts at once as it has visitors (at most
  // kScanThreads, a thread each, through OsFile::read_at: the fault hook sees those reads from the
  // scan's threads), so the reading of a large file is not one core's; part i is a stretch of the
  // file that follows part i - 1's and goes to visitors[i], each visitor called from one thread only,
  // and pass from all of them at once (a record test is made so: it reads only the bytes and its own
  // constants). Records another user appended meanwhile go to the last part's visitor. Otherwise, and
  // for a stable table (whose deferred writes are in its window), the records are read as
  // find_forward reads them, a stretch at a time, in place where they can be, and go to visitors[0].
  static constexpr std::size_t kScanThreads = 8;
  Status scan_forward(const RecordTest& pass, bool skip_deleted,
                      std::span<const std::function<void(const char*)>> visitors, ProgressSink* progress = nullptr);
  // The record after / before r in physical order, 0 when none (next reads the count again at the
  // known end when the table is not stable).
  Status next_physical(uint32_t r, uint32_t* out);
  // Reads record r into buf without moving the pointer (used to test deletion while walking).
  Status peek(uint32_t r, std::string* buf);
  // The current record's bytes (blank at end of file), record_length bytes.
  const std::string& record() const { return rec_; }
  // Records first .. first + n - 1 as the file holds them (deferred writes written first), raw into out
  // (n * record_length bytes, each flag byte first); the pointer does not move. For a rebuild that
  // reads the whole file a stretch at a time. REQUIRES: first >= 1 and first + n - 1 <= count().
  Status read_records(uint32_t first, uint32_t n, char* out);
  // The memo stored at block (0: none) of the memo file; "" without a memo file.
  Status memo_at(uint32_t block, std::string* text);

  // Values.
  Value value(int i);
  // Field i (not M) of the current record as a view of the record buffer's bytes, the ones value(i)
  // decodes. Valid until the record buffer changes (a move, a read again, a change, close).
  // REQUIRES: *out is a fresh view (field_codec.h: view_field).
  void view(int i, ValueView* out) const {
    const std::size_t k = static_cast<std::size_t>(i);
    view_field(header_.fields[k], rec_.data() + header_.offsets[k], out);
  }
  // Memo text of field i of the current record ("" at end of file or without a memo file). A memo
  // pointer that is not a block number, or one past the memo file, reads as "" with a FileFormat
  // error naming the record and the field; a memo without its end is cut at the memo file's limits,
  // with the same kind of error.
  Status memo_text(int i, std::string* out);

  // Changes (invariant 7; "not locked" otherwise; refused as check_writable() says on a file that is
  // not writable). At end of file they change nothing.
  Status can_change() const;
  Status replace(int i, const Value& v);
  // Stores raw field bytes (already encoded for field i).
  Status replace_raw(int i, const char* bytes);
  Status set_deleted(bool deleted);
  // Appends a blank record and makes it current. Shared without the file lock: takes the append lock
  // on the new record number and keeps it as the area's record lock; when that lock is held by another
  // user nothing is added and the status is in use.
  Status append_blank();
  // The same with the record's bytes given (record_length bytes, flag byte first).
  Status append_record(std::string bytes);
  // Takes back the record just appended (the last, still current, written by this table a moment
  // ago), as when what had to follow it failed: the count and the file's length go back. Only while
  // the table is stable (nobody else can have appended since); an error otherwise, or when that
  // cannot be written.
  Status undo_append();

  // Locks: one attempt each (invariants 1 and 4). Ok when held, with the count and the current
  // record read again; in use when another user holds it (or nothing is open, or rlock stands at the
  // end of the file); an error, with the lock not held, when the reading again failed.
  Status rlock();
  Status flock();
  void unlock();

  // Buffered mode (stable tables only): replaces and appends are collected in the window and written
  // a block at a time. Leaving the mode writes them.
  void set_buffered(bool on);
  bool buffered() const { return buffered_ && stable(); }
  Status flush();
  // Flushes, then makes the data file and the memo file durable (one sync each, of a file written
  // since its last).
  Status sync();

  // Removes the records marked deleted / every record: the new file is written beside the old one
  // and synced; then it is renamed over the old one together with the files `also` writes for it
  // (the indexes rebuilt for the new records; a zap adds the emptied memo file), as one
  // (rename_set.h): a crash leaves the old set or the new, never a mix. `also` runs while the old
  // file is still this table's, so that it can read the old records (for a pack, the live ones in
  // order become records 1, 2, ...); it adds its renames to the steps. REQUIRES exclusive use.
  // Each new file takes who may use the one it replaces (rename_set.h); what it could not take is
  // added to *not_kept (when given), and the command is done all the same.
  using AlsoRebuilt = std::function<Status(std::vector<RenameStep>* steps)>;
  // A pack reports the records it has read to progress (runtime/progress.h).
  Status pack(const AlsoRebuilt& also = {}, ProgressSink* progress = nullptr,
              std::vector<Notice>* not_kept = nullptr);
  Status zap(const AlsoRebuilt& also = {}, std::vector<Notice>* not_kept = nullptr);

  // The sticky error of invariant 6 (ok when none).
  const Status& failure() const { return failure_; }

  // Test hook: how many record reads went to the file (not the window).
  uint64_t file_reads() const { return file_reads_; }

 private:
  Table() = default;
  struct Window {
    uint32_t first = 0;  // record number of the first record held; 0: empty
    uint32_t n = 0;
    std::vector<char> buf;
    uint32_t dirty_lo = 0, dirty_hi = 0;  // inclusive record range waiting to be written; 0: none
    bool holds(uint32_t r) const { return n && r >= first && r < first + n; }
  };
  // Changed records of a buffered table that wait apart from the window: a walk that jumps from record
  // to record (a replace in every record in index order) would otherwise write one record per jump.
  // Only records the file's count holds (appended ones wait in the window, which ends the file).
  struct Scattered {
    std::unordered_map<uint32_t, std::size_t> at;  // record number -> offset of its bytes in bytes
    std::string bytes;                             // records, and the places of those taken back
    std::vector<uint64_t> marked;                  // bit r: at holds record r (most lookups find none)
    bool has(uint32_t r) const { return r / 64 < marked.size() && (marked[r / 64] >> (r % 64) & 1); }
    void mark(uint32_t r, bool on) {
      if (r / 64 >= marked.size()) marked.resize(std::max<std::size_t>(r / 64 + 1, 2 * marked.size()));
      marked[r / 64] = on ? marked[r / 64] | uint64_t{1} << (r % 64) : marked[r / 64] & ~(uint64_t{1} << (r % 64));
    }
    void clear() {
      at.clear();
      bytes.clear();
      marked.clear();
    }
  };
  uint64_t record_offset(uint32_t r) const {
    return header_.header_length + static_cast<uint64_t>(r - 1) * header_.record_length;
  }
  Status read_header_count(uint32_t* count);
  Status load_window(uint32_t start, uint32_t n);
  Status write_window();
  // The changed records of a window of a few records go to the scattered ones.
  Status scatter_window();
  // Writes the scattered records in record order, a stretch at a time.
  Status write_scattered();
  Status fill(uint32_t r, char* dst);
  Status chunk_at(uint32_t r, uint32_t want, const char** base, uint32_t* n, bool* in_place);
  // scan_forward's parts over records first .. last; *used the parts made, *bad the first record a
  // part could not read whole (0: none).
  void scan_parts(uint32_t first, uint32_t last, const RecordTest& pass, bool skip_deleted,
                  std::span<const std::function<void(const char*)>> visitors, std::size_t* used, uint32_t* bad);
  // find_forward's parts over records first .. last, searched at once: *hit the first record in order
  // that passes, *bad the first a part could not read whole where that comes before it (0: none).
  void find_parts(uint32_t first, uint32_t last, const RecordTest& pass, bool skip_deleted, uint32_t* hit, uint32_t* bad);
  static std::size_t scan_part_count(uint32_t first, uint32_t last, std::size_t most);
  // Records first .. last cut into parts stretches in order, each read a chunk at a time on a thread
  // of its own (part 0 here), chunk_read(part, its first record, the chunk's first record, the
  // records, their number) told of every chunk until it answers false; (*cut)[part] the first record
  // a part could not read whole (0: none).
  using PartChunk = std::function<bool(std::size_t part, uint32_t part_first, uint32_t r, const char* records, uint32_t n)>;
  void read_parts(uint32_t first, uint32_t last, std::size_t parts, const PartChunk& chunk_read, std::vector<uint32_t>* cut);
  bool read_onward(uint32_t r);
  Status write_record_bytes(uint32_t r, uint32_t off, const char* p, std::size_t len);
  Status write_header_count_date();
  // A write to the data or the memo file is under way: the file is written and not yet synced.
  void mark_written() { written_ = unsynced_ = true; }
  Status touch_date();
  Status fail_write(Status st);
  Status io_error(const std::string& what, int err) const;
  Status records_past(uint32_t count, uint32_t* n);
  Status take_in_records_past();
  void cut_back(uint32_t count);
  Status install(OsFile* fresh, uint32_t count, const AlsoRebuilt& also, std::vector<RenameStep> steps,
                 std::vector<Notice>* not_kept);
  void drop_window();
  // The pointer on record r whose bytes are rec (a record just appended).
  void stand_on(std::string rec, uint32_t r);
  void check_invariants() const;

  OsFile file_;
  std::string name_;
  std::string header_bytes_;  // the header as read, kept whole when a rebuild writes it again
  DbfHeader header_;
  MemoFile memo_;
  std::string memo_path_;
  bool exclusive_ = false;
  bool file_locked_ = false;
  uint32_t locked_record_ = 0;
  bool buffered_ = false;
  bool memos_read_only_ = false;
  bool written_ = false;
  bool unsynced_ = false;       // the data file written since its last sync
  bool memo_unsynced_ = false;  // the memo file written since its last sync
  uint32_t synced_count_ = 0;   // records on the disk as of the last sync (or the open)
  bool past_checked_ = false;  // stable: records past the count were looked for since it became so
  std::vector<Notice> notices_;
  bool date_written_ = false;
  bool header_dirty_ = false;
  uint32_t count_ = 0;
  uint32_t disk_count_ = 0;
  uint32_t recno_ = 0;
  bool eof_ = true;
  bool bof_ = true;
  std::string rec_;
  Window win_;
  uint32_t win_capacity_ = 1;
  uint32_t append_block_ = 1;  // records the window may hold while a batch appends (from win_capacity_ on)
  Scattered scattered_;
  std::string scan_buf_;  // records find_forward reads from a file that is not stable
  Status failure_;
  uint64_t file_reads_ = 0;
};

}  // namespace qz
