#include "runtime/db/table.h"

#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include "runtime/db/locks.h"
#include "runtime/db/rename_set.h"
#include "runtime/db/workspace.h"
#include "runtime/os/files.h"
#include "runtime/value/date.h"

namespace qz {

namespace {

// A scan is cut into parts only when each part has this many records at least (a few megabytes):
// below that, a thread costs more than it saves.
constexpr uint64_t kScanPartRecords = 50000;
// What each part reads at a time: within the second-level cache, where its tests then read it.
constexpr std::size_t kScanReadBytes = 256 * 1024;

// The first of the n records at base (rl bytes apart) that pass lets through (every one when it is
// unset) and that is not deleted when skip_deleted; n when none.
uint32_t first_wanted(const RecordTest& pass, bool skip_deleted, const char* base, uint32_t n, std::size_t rl) {
  for (uint32_t k = 0;; ++k) {
    if (pass) k += pass.first(base + k * rl, n - k, rl);
    if (k >= n) return n;
    if (!(skip_deleted && base[k * rl] == kRecordDeleted)) return k;
  }
}

// The processors this program may run on (its affinity), at least 1.
std::size_t usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
}

// part(0) .. part(parts - 1), the first here and each other on a thread of its own (or here, when no
// thread can be had); returns when all have run.
template <typename Part>
void run_parts(std::size_t parts, const Part& part) {
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < parts; ++i) {
    try {
      threads.emplace_back(part, i);
    } catch (const std::system_error&) {
      part(i);  // no thread to be had: read here
    }
  }
  part(0);
  for (std::thread& t : threads) t.join();
}

constexpr std::size_t kWindowBytes = 256 * 1024;
// A dirty window of at most this many records is set apart when the pointer jumps away from it.
constexpr uint32_t kScatterMost = 16;
// Memory the scattered records may hold before they are written: their bytes (with the places of
// those taken back) and what the map costs for each, about kScatteredEach.
constexpr std::size_t kScatteredBytes = 16u << 20;
constexpr std::size_t kScatteredEach = 48;
// Records that lie closer than this are written as one stretch, the bytes between read from the file.
constexpr std::size_t kScatterGap = 4096;
constexpr std::size_t kScatterStretch = 1u << 20;
constexpr std::size_t kRebuildChunk = 1 << 20;
// The longest block of records a batch appends before they are written out (the window grows to it).
constexpr std::size_t kAppendBlockBytes = 4u << 20;
// How often a shared append starts again because the count moved between reading it and getting
// the lock; after that the caller is told the file is in use.
constexpr int kAppendRounds = 64;
// Rounds count from 0 and the loop ends at this number, so the path is opened at most five times.
constexpr int kReopenRounds = 4;

// Lowest byte first, whatever the machine's own order: 300 is stored as 44, 1, 0, 0, since 300 = 1
// * 256 + 44.
void put32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
// The bytes are read as unsigned: through a signed char, a byte of 0x80 or more would be extended
// with ones and spoil the higher bytes of the sum.
uint32_t get32(const char* s) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

std::string join_notes(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + "; " + b;
}

// Records past the count are looked for this many bytes at a time.
constexpr std::size_t kPastChunk = 64 * 1024;

// A file that could not be made: a neighbour's link or file in the way is said in words.
Status create_failure(const std::string& path, int err) {
  // The path is shortened to its display name, so messages name files the same way throughout.
  return Status::error(ErrorKind::FileOpen, display_name(path) + ": " + create_error_text(err));
}

// An open that failed with err: the causes the user can be told in a word are refusals.
Status open_failure(const std::string& name, int err) {
  const std::string what = name + ": " + std::strerror(err);
  if (err == EISDIR) return Status::refused(Notice::Kind::kDirectory, ErrorKind::FileOpen, what);
  if (err == EACCES || err == EPERM) return Status::refused(Notice::Kind::kNoAccess, ErrorKind::FileOpen, what);
  return Status::error(ErrorKind::FileOpen, what);
}

}  // namespace

// err is an errno value as the OsFile calls return it. This only builds the status; a failed write
// must also go through fail_write to be remembered.
Status Table::io_error(const std::string& what, int err) const {
  return Status::error(ErrorKind::FileIo, name_ + ": " + what + ": " + std::strerror(err));
}

Status Table::open(const std::string& path, bool exclusive, std::unique_ptr<Table>* out, bool structural_index_risk) {
  // A rebuild put in place as one (rename_set.h) and cut short is finished before the file is read.
  std::vector<Notice> ignored;  // a marker beside it that does not count
  QZ_RETURN_IF_FAILED(finish_interrupted_renames(path, &ignored));
  std::unique_ptr<Table> t(new Table());
  t->name_ = display_name(path);
  t->exclusive_ = exclusive;
  // A rebuild by another user may rename a new file over the path between our open and our lock:
  // the lock then guards a file nobody will use again, so open again.
  int denied = 0;  // why the file could not be opened for writing
  for (int round = 0;; ++round) {
    int e = OsFile::open(path, true, &t->file_);
    if (write_denied(e)) {
      denied = e;
      e = OsFile::open(path, false, &t->file_);
    }
    if (e) return open_failure(t->name_, e);
    if (!t->file_.regular()) return refuse_entry({path, EntryKind::kOther});
    // A read-only descriptor takes only a shared open's lock: it cannot keep the others out.
    if (exclusive && !t->file_.writable())
      return Status::refused(Notice::Kind::kReadOnly, ErrorKind::FileOpen,
                             t->name_ + ": " + std::strerror(denied) + " for writing: not for exclusive use");
    LockResult lr = t->file_.lock(kOpenModeByte, 1, exclusive);
    if (lr == LockResult::Busy) return Status::in_use(t->name_ + " is in use by another user");
    if (lr == LockResult::Failed) return Status::error(ErrorKind::FileOpen, t->name_ + ": cannot be locked");
    if (t->file_.same_as_path() || round >= kReopenRounds) break;
    t->file_.close();
  }

  uint64_t size = 0;
  if (int e = t->file_.size(&size)) return t->io_error("size", e);
  std::string head(kDbfHeaderSize, '\0');
  std::size_t got = 0;
  if (int e = t->file_.read_at(0, head.data(), head.size(), &got)) return t->io_error("read header", e);
  head.resize(got);
  if (got == kDbfHeaderSize) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(head.data());
    const uint32_t hl = static_cast<uint32_t>(b[8] | (b[9] << 8));
    if (hl > kDbfHeaderSize && hl <= size) {
      head.resize(hl);
      if (int e = t->file_.read_at(0, head.data(), hl, &got)) return t->io_error("read header", e);
      head.resize(got);
    }
  }
  Status parsed = parse_dbf_header(t->name_, reinterpret_cast<const uint8_t*>(head.data()), head.size(), size,
                                   &t->header_);
  if (parsed.is_error()) {
    const bool data_file = !head.empty() && is_data_file_version(static_cast<uint8_t>(head[0]));
    return Status::refused(data_file ? Notice::Kind::kDamaged : Notice::Kind::kNotDataFile, parsed.kind(),
                           parsed.message());
  }
  // No rebuild is under way (it would hold the file exclusively): a new file beside it is a leftover.
  remove_leftover(path);
  std::string notes = parsed.message();
  if (!notes.empty()) t->notices_.push_back({Notice::Kind::kShortFile, t->name_, notes});
  for (Notice& n : ignored) {
    notes = join_notes(notes, n.detail);
    t->notices_.push_back(std::move(n));
  }
  auto read_only = [&](const std::string& file, const std::string& why) {
    const std::string what = file + ": " + why + ": opened read-only";
    t->notices_.push_back({Notice::Kind::kReadOnly, file, what});
    notes = join_notes(notes, what);
  };
  if (!t->file_.writable()) read_only(t->name_, std::strerror(denied));
  auto read_only_here = [&](Notice::Kind kind, const std::string& file, const std::string& what) {
    if (t->read_only_here_ == Notice::Kind::kReadOnly) t->read_only_here_ = kind;
    t->notices_.push_back({kind, file, what});
    notes = join_notes(notes, what);
  };
  if (!t->header_.unkept.empty())
    read_only_here(Notice::Kind::kNotKept, t->name_,
                   t->name_ + ": " + t->header_.unkept + " cannot be kept exactly here: the file is read-only");
  if ((t->header_.table_flags & kTableStructuralIndex) && !structural_index_risk) {
    const std::string index = display_name(companion_path(path, structural_index_extension(t->header_.version)));
    read_only_here(Notice::Kind::kStructuralIndex, index,
                   t->name_ + ": its structural index " + index + " is kept by another program: the file is read-only");
  }
  t->header_bytes_ = head.substr(0, t->header_.header_length);
  t->count_ = t->disk_count_ = t->synced_count_ = t->header_.count;
  t->win_capacity_ = t->append_block_ =
      static_cast<uint32_t>(std::max<std::size_t>(1, kWindowBytes / t->header_.record_length));
  t->rec_ = t->header_.blank_record();
  if (t->header_.count == t->header_.header_count) {
    uint32_t past = 0;
    QZ_RETURN_IF_FAILED(t->records_past(t->count_, &past));
    // Not while another user appends: the record is written before the count.
    if (past && t->file_.lock(record_lock_byte(t->count_ + 1), 1, false) == LockResult::Granted) {
      t->file_.unlock(record_lock_byte(t->count_ + 1), 1);
      const std::string what = t->name_ + ": the header counts " + std::to_string(t->count_) +
                               " records, the file holds " + std::to_string(t->count_ + past) +
                               ": the next append goes after them";
      t->notices_.push_back({Notice::Kind::kPastCount, t->name_, what});
      notes = join_notes(notes, what);
    }
  }

  if (t->header_.has_memo_fields()) {
    const uint8_t version = t->header_.version;
    t->memo_path_ = companion_path(path, memo_extension(version));
    remove_leftover(t->memo_path_);
    Status m = MemoFile::open(t->memo_path_, t->file_.writable(), fox_version(version), &t->memo_);
    const std::string memo_name = display_name(t->memo_path_);
    if (!m.ok()) {
      const std::string what = "memo file " + memo_name + " could not be opened (" + m.message() +
                               "): memo fields read as empty and cannot be written";
      t->notices_.push_back({Notice::Kind::kMemoMissing, memo_name, what});
      notes = join_notes(notes, what);
    } else if (t->memo_.format().layout == MemoLayout::kUnknown) {
      // Memos we cannot place are read as none and never written; half a file that changes (records
      // and flags but not memos) would be worse than none: the whole file is read-only.
      t->memos_read_only_ = true;
      const std::string what = memo_name + ": a memo file of a layout not known here: the file is read-only";
      t->notices_.push_back({Notice::Kind::kMemoUnknown, memo_name, what});
      notes = join_notes(notes, what);
    } else if (t->file_.writable() && t->memo_.read_only()) {
      // The data file may be written, its memos not: half a file that changes is worse than none.
      read_only(memo_name, "this user may not write it");
    }
  }
  *out = std::move(t);
  return notes.empty() ? Status() : Status::note(notes);
}

Status Table::create(const std::string& path, std::vector<FieldDesc> fields, const CodePageMark& mark,
                     CreatePolicy policy, TemporaryHold* hold, const FileDialect* dialect) {
  const std::string name = display_name(path);
  QZ_RETURN_IF_FAILED(check_structure(name, fields));
  const bool memo = std::any_of(fields.begin(), fields.end(), is_memo);
  const FileDialect kind = dialect ? *dialect : dialect_for_new(level3(), memo);
  fit_fields_to_dialect(fields, kind);
  std::string bytes = build_dbf_header(fields, 0, today_update_bytes(), mark.driver, kind);
  bytes.push_back(static_cast<char>(kDbfFileEnd));
  const bool own = policy == CreatePolicy::Private;
  std::string target = path;
  if (!own) {
    if (int e = resolve_user_named(path, &target)) return create_failure(path, e);
  }
  // Refuse to replace a file another user has open, or a temporary someone is writing.
  OsFile old;
  if (OsFile::open(target, true, &old) == 0) {
    if (old.lock(kOpenModeByte, 1, true) == LockResult::Busy || temporary_held(old))
      return Status::in_use(name + " is in use by another user");
  }
  std::string mtarget;
  if (memo) {
    const std::string companion = companion_path(target, memo_extension(kind.version));
    mtarget = companion;
    if (!own) {
      if (int e = resolve_user_named(companion, &mtarget)) return create_failure(companion, e);
    }
  }
  // The shell's own files are nobody else's: made under their names at once.
  if (own) {
    OsFile f;
    if (int e = create_temporary(target, CreatePolicy::Private, &f)) return create_failure(target, e);
    int e = f.write_at(0, bytes.data(), bytes.size());
    if (!e) e = f.sync();
    if (!e && hold) e = hold->add(target);
    if (e) {
      f.close();
      os_remove(target);
      return Status::error(ErrorKind::FileIo, name + ": " + std::strerror(e));
    }
    if (memo) {
      if (Status m = MemoFile::create(mtarget, kind.memo, CreatePolicy::Private); !m.ok()) {
        os_remove(target);
        return m;
      }
    }
    Status cpg = record_cpg(cpg_path(target), target, mark, policy);
    if (!cpg.ok()) {
      os_remove(target);
      if (memo) os_remove(mtarget);
    }
    return cpg;
  }
  // A file the user names is written beside and renamed into place.
  const std::string tmp = beside(target);
  const std::string mtmp = memo ? beside(mtarget) : std::string();
  OsFile f, mf;
  if (int e = create_beside(target, &f)) return create_failure(tmp, e);
  int e = f.write_at(0, bytes.data(), bytes.size());
  if (!e) e = f.sync();
  if (e) {
    f.close();
    os_remove(tmp);
    return Status::error(ErrorKind::FileIo, name + ": " + std::strerror(e));
  }
  if (memo) {
    if (Status m = MemoFile::write_empty(mtarget, kind.memo, &mf); !m.ok()) {
      f.close();
      os_remove(tmp);
      return m;
    }
  }
  // The data file first: a new, empty data file beside an old memo file refers to none of its memos,
  // while an old data file beside a new, empty memo file would lose them all.
  if (int e2 = os_replace(tmp, target)) {
    os_remove(tmp);
    if (memo) os_remove(mtmp);
    return Status::error(ErrorKind::FileIo, name + ": " + create_error_text(e2));
  }
  if (memo) {
    if (int e2 = os_replace(mtmp, mtarget)) {
      os_remove(mtmp);
      return Status::error(ErrorKind::FileIo, display_name(mtarget) + ": " + create_error_text(e2));
    }
  }
  return record_cpg(cpg_path(target), target, mark, policy);
}

Table::~Table() { (void)close(); }  // a failed write is kept nowhere now: callers that care close first

// May be called more than once, and the destructor calls it too; a table without an open file
// returns ok. Call it directly to learn whether the last changes were written, as the destructor
// drops the status.
Status Table::close() {
  if (!file_.is_open()) return Status();
  // Taken before unlock, which flushes as well but ignores the result.
  Status st = flush();
  unlock();
  file_.close();
  memo_.close();
  return st;
}

void Table::check_invariants() const {
#ifndef NDEBUG
  // One kind of lock at a time: rlock gives up the file lock first, and flock the record lock.
  assert(!(file_locked_ && locked_record_));
  // Exclusive use makes both locks needless, so rlock and flock answer true there without taking
  // one.
  assert(!(exclusive_ && (file_locked_ || locked_record_)));
  // Without stability other users may change records at any moment, so nothing may be kept in
  // memory, neither records read nor changes waiting to be written.
  assert(stable() || (win_.n == 0 && win_.dirty_lo == 0));
  assert(stable() || scattered_.at.empty());
  assert(rec_.size() == header_.record_length);
#endif
}

// Gives the count in the file as it is now, cut down to the whole records present. With a header
// of 353 bytes, records of 100 and a size of 1254, there is room for 901 / 100 = 9 records, so a
// header count of 10 is returned as 9.
Status Table::read_header_count(uint32_t* count) {
  char b[4];
  std::size_t got = 0;
  if (int e = file_.read_at(4, b, 4, &got)) return io_error("read header", e);
  if (got < 4) return Status::error(ErrorKind::FileFormat, name_ + ": header cut short");
  // The size is asked for after the count. An append writes the record before the count, so a
  // record the count includes is already in this size.
  uint64_t size = 0;
  if (int e = file_.size(&size)) return io_error("size", e);
  uint32_t c = get32(b);
  const uint64_t room = size > header_.header_length ? size - header_.header_length : 0;
  const uint64_t present = room / header_.record_length;
  if (c > present) c = static_cast<uint32_t>(present);
  *count = c;
  return Status();
}

Status Table::refresh_count() {
  // While stable, count_ may include appended records that are not in the file yet; reading the
  // header would lose them.
  if (stable()) return Status();
  uint32_t c = 0;
  QZ_RETURN_IF_FAILED(read_header_count(&c));
  // The file's length moved with the count (or another program changed it): the mapped stretch is
  // given up, and the next one is mapped against the length as it is now.
  if (c != count_) file_.drop_view();
  count_ = disk_count_ = c;
  return Status();
}

// Forgets the window without writing it, so changes must have been flushed before, unless they are
// meant to be lost. Records are numbered from 1, which is why 0 can stand for an empty window and
// for nothing dirty.
void Table::drop_window() {
  win_.first = win_.n = 0;
  win_.dirty_lo = win_.dirty_hi = 0;
}

// Replaces the window with up to n records from start on. The old window's changes are first set
// apart if they are few, otherwise written, and only then is the buffer reused.
Status Table::load_window(uint32_t start, uint32_t n) {
  QZ_RETURN_IF_FAILED(scatter_window());
  QZ_RETURN_IF_FAILED(write_window());
  drop_window();
  const std::size_t rl = header_.record_length;
  const std::size_t bytes = static_cast<std::size_t>(n) * rl;
  win_.buf.resize(bytes);
  std::size_t got = 0;
  if (int e = file_.read_at(record_offset(start), win_.buf.data(), bytes, &got)) return io_error("read", e);
  ++file_reads_;
  win_.first = start;
  // Only whole records count, so a short read gives a smaller window, possibly an empty one.
  // Callers check holds() afterwards instead of relying on n.
  win_.n = static_cast<uint32_t>(got / rl);
  // Scattered records inside the window move into it, changed (one home for each record).
  auto take = [&](uint32_t r, std::size_t at) {
    // The scattered copy is newer than what was just read and replaces it. Unchanged records
    // between dirty_lo and dirty_hi will be written again too, with the bytes they already have.
    std::memcpy(win_.buf.data() + static_cast<std::size_t>(r - start) * rl, scattered_.bytes.data() + at, rl);
    if (!win_.dirty_lo || r < win_.dirty_lo) win_.dirty_lo = r;
    if (r > win_.dirty_hi) win_.dirty_hi = r;
  };
  if (scattered_.at.empty() || win_.n == 0) return Status();
  // The shorter side is walked: for a window of one record and 300 scattered ones this is one
  // lookup instead of 300 steps. Both ways must take a record out of the map and clear its mark
  // together, as has() and at are used side by side.
  if (win_.n <= scattered_.at.size()) {
    for (uint32_t r = start; r < start + win_.n; ++r)
      if (scattered_.has(r)) {
        auto it = scattered_.at.find(r);
        take(r, it->second);
        scattered_.at.erase(it);
        scattered_.mark(r, false);
      }
  } else {
    for (auto it = scattered_.at.begin(); it != scattered_.at.end();) {
      if (win_.holds(it->first)) {
        take(it->first, it->second);
        scattered_.mark(it->first, false);
        it = scattered_.at.erase(it);
      } else {
        ++it;
      }
    }
  }
  return Status();
}

Status Table::scatter_window() {
  // Appended records stay in the window, because write_window must write them with the end byte
  // and the new count. The span is what is measured, not the number changed: 5 to 20 differ by 15
  // and are set apart, 5 to 21 differ by 16 and are left to write_window.
  if (!buffered() || !win_.dirty_lo || win_.dirty_hi > disk_count_ || win_.dirty_hi - win_.dirty_lo >= kScatterMost)
    return Status();
  const std::size_t rl = header_.record_length;
  for (uint32_t r = win_.dirty_lo; r <= win_.dirty_hi; ++r) {
    const char* rec = win_.buf.data() + static_cast<std::size_t>(r - win_.first) * rl;
    // The place offered is the present end of bytes, so it is right only if the record is appended
    // straight afterwards; a record that has a place already keeps it and is overwritten there.
    auto [it, fresh] = scattered_.at.try_emplace(r, scattered_.bytes.size());
    if (fresh) scattered_.bytes.append(rec, rl);
    else std::memcpy(scattered_.bytes.data() + it->second, rec, rl);
    scattered_.mark(r, true);
  }
  win_.dirty_lo = win_.dirty_hi = 0;
  // With records of 100 bytes each costs 148, so the limit of 16777216 is reached at 113360
  // records.
  if (scattered_.bytes.size() + scattered_.at.size() * kScatteredEach >= kScatteredBytes) return write_scattered();
  return Status();
}

Status Table::write_scattered() {
  if (scattered_.at.empty()) return Status();
  if (!failure_.ok()) return failure_;  // invariant 8
  mark_written();
  const std::size_t rl = header_.record_length;
  std::vector<std::pair<uint32_t, std::size_t>> recs(scattered_.at.begin(), scattered_.at.end());
  std::sort(recs.begin(), recs.end());
  const std::size_t gap = std::max<std::size_t>(1, kScatterGap / rl);      // records
  const std::size_t most = std::max<std::size_t>(1, kScatterStretch / rl);  // records a stretch
  std::string buf;
  for (std::size_t i = 0; i < recs.size();) {
    // A stretch of records from recs[i], each within the gap of the one before.
    std::size_t j = i + 1;
    while (j < recs.size() && recs[j].first - recs[j - 1].first <= gap && recs[j].first - recs[i].first < most) ++j;
    const uint32_t first = recs[i].first, last = recs[j - 1].first;
    const std::size_t n = last - first + 1;
    buf.resize(n * rl);
    if (n > j - i) {  // records between them: as the file holds them
      std::size_t got = 0;
      if (int e = file_.read_at(record_offset(first), buf.data(), buf.size(), &got)) return fail_write(io_error("read", e));
      if (got < buf.size())
        return fail_write(Status::error(ErrorKind::FileIo, name_ + ": record " + std::to_string(first + got / rl) + " cut short"));
    }
    for (std::size_t k = i; k < j; ++k)
      std::memcpy(buf.data() + static_cast<std::size_t>(recs[k].first - first) * rl, scattered_.bytes.data() + recs[k].second, rl);
    if (int e = file_.write_at(record_offset(first), buf.data(), buf.size())) return fail_write(io_error("write", e));
    i = j;
  }
  scattered_.clear();
  return Status();
}

// Copies record r into dst, through the window when stable (invariants 2, 3).
Status Table::fill(uint32_t r, char* dst) {
  const std::size_t rl = header_.record_length;
  // Another user may have changed the record since it was last read, so each call goes to the file
  // and nothing is kept.
  if (!stable()) {
    std::size_t got = 0;
    if (int e = file_.read_current(record_offset(r), dst, rl, &got)) return io_error("read", e);
    ++file_reads_;
    if (got < rl) return Status::error(ErrorKind::FileIo, name_ + ": record " + std::to_string(r) + " cut short");
    return Status();
  }
  if (!win_.holds(r)) {
    // The scattered copy is newer than the file's. Answering from it also leaves the window where
    // it is.
    if (scattered_.has(r)) {
      std::memcpy(dst, scattered_.bytes.data() + scattered_.at.find(r)->second, rl);
      return Status();
    }
    // A jump loads one record; a step just past either end of the window shows a walk and loads a
    // full window in that direction. With a capacity of 2621, stepping back to record 5000 loads
    // 2380 to 5000, stepping back to 499 loads 1 to 499.
    uint32_t start = r, n = 1;
    // Not less than r, so that the subtraction below cannot wrap when r lies past the count.
    const uint32_t last = std::max(count_, r);
    if (win_.n && r == win_.first + win_.n) {
      n = std::min(win_capacity_, last - r + 1);
    } else if (win_.n && r + 1 == win_.first) {
      n = std::min(win_capacity_, r);
      start = r - n + 1;
    }
    QZ_RETURN_IF_FAILED(load_window(start, n));
    if (!win_.holds(r))
      return Status::error(ErrorKind::FileIo, name_ + ": record " + std::to_string(r) + " cut short");
  }
  std::memcpy(dst, win_.buf.data() + static_cast<std::size_t>(r - win_.first) * rl, rl);
  return Status();
}

// Reads straight from the file into rec_, passing by the window and the scattered records, and
// leaves recno_, eof_ and bof_ to the caller. After false rec_ may be partly overwritten, so it
// must be filled again before use.
bool Table::read_onward(uint32_t r) {
  std::size_t got = 0;
  ++file_reads_;
  return file_.read_current(record_offset(r), rec_.data(), rec_.size(), &got) == 0 && got == rec_.size();
}

// A number outside 1 to count_ is not an error: the table stands at the end of file. count_ is
// taken as last read, so a caller that wants records just added by others refreshes it first.
Status Table::go_record(uint32_t r) {
  if (r < 1 || r > count_) {
    set_eof();
    return Status();
  }
  Status st = fill(r, rec_.data());
  if (!st.ok()) {
    // rec_ may be half filled by the failed read; standing at the end blanks it.
    set_eof();
    return st;
  }
  recno_ = r;
  eof_ = false;
  bof_ = false;
  return Status();
}

// Makes a record whose bytes are already known the current one without reading it. rec must be
// exactly one record long, which check_invariants asserts in debug builds.
void Table::stand_on(std::string rec, uint32_t r) {
  rec_ = std::move(rec);
  recno_ = r;
  eof_ = bof_ = false;
  check_invariants();
}

void Table::set_eof() {
  recno_ = count_ + 1;
  eof_ = true;
  rec_ = header_.blank_record();
}

// Records r .. r + *n - 1 (at most want, fewer where the file or the window ends) as bytes to look
// at in place, for a scan that runs forward: the window's (stable), the mapped stretch's (*in_place:
// they are the file's only if view_intact() still holds after they were looked at) or a copy read
// now. *n is 0 at the end of the file (the count read again first when not stable); *base is nullptr
// with *n > 0 where record r cannot be read so (cut short): go_record(r) reports what is wrong.
Status Table::chunk_at(uint32_t r, uint32_t want, const char** base, uint32_t* n, bool* in_place) {
  *base = nullptr;
  *n = 0;
  *in_place = false;
  if (r > count_ && !stable()) QZ_RETURN_IF_FAILED(refresh_count());
  if (r > count_) return Status();
  const std::size_t rl = header_.record_length;
  *n = std::min(want, count_ - r + 1);
  if (stable()) {
    if (!win_.holds(r)) QZ_RETURN_IF_FAILED(load_window(r, std::min(win_capacity_, count_ - r + 1)));
    if (!win_.holds(r)) return Status();
    *n = std::min(*n, win_.first + win_.n - r);
    *base = win_.buf.data() + static_cast<std::size_t>(r - win_.first) * rl;
  } else if ((*base = file_.view_current(record_offset(r), static_cast<std::size_t>(*n) * rl))) {
    ++file_reads_;
    *in_place = true;
  } else {
    scan_buf_.resize(static_cast<std::size_t>(*n) * rl);
    std::size_t got = 0;
    ++file_reads_;
    if (file_.read_current(record_offset(r), scan_buf_.data(), scan_buf_.size(), &got) != 0 || got < rl) return Status();
    *n = static_cast<uint32_t>(got / rl);
    *base = scan_buf_.data();
  }
  return Status();
}

Status Table::find_forward(const RecordTest& pass, bool skip_deleted, ProgressSink* progress) {
  if (eof_) return Status();
  if (!(skip_deleted && rec_[0] == kRecordDeleted) && (!pass || pass(rec_.data()))) return Status();
  const std::size_t rl = header_.record_length;
  // Records looked at a chunk: fewer at first, as the next may be near.
  const uint32_t most = static_cast<uint32_t>(std::clamp<std::size_t>(kScanReadBytes / rl, 1, 4096));
  uint32_t r = recno_ + 1;
  std::optional<ProgressMeter> meter;  // set up once the scan has gone on for a while
  for (uint32_t chunk = std::min(8u, most), round = 1;; chunk = std::min(2 * chunk, most), ++round) {
    if (round == 12) {
      meter.emplace(progress, "Searching " + name_, count_);
      // Far from where it began and nothing found: the rest of a large file is read as a scan reads
      // it (a copy a stretch at a time costs less than mapping it), in parts at once where there are
      // processors for them, the first record found in order taken (a serial test on this thread).
      if (!pass.serial() && !stable() && count_ >= r && count_ - r + 1 >= 2 * kScanPartRecords) {
        uint32_t hit = 0, bad = 0;
        find_parts(r, count_, pass, skip_deleted, &hit, &bad);
        if (bad && (!hit || bad < hit)) return go_record(bad);  // cut short: reported there
        if (hit) return go_record(hit);
        r = count_ + 1;  // on from the count read again: what others appended meanwhile
      }
    }
    if (meter) meter->tick(r);
    const char* base = nullptr;
    uint32_t n = 0;
    bool in_place = false;
    QZ_RETURN_IF_FAILED(chunk_at(r, chunk, &base, &n, &in_place));
    if (n == 0) {
      set_eof();
      return Status();
    }
    if (!base) return go_record(r);  // cut short: reported there
    const uint32_t k = first_wanted(pass, skip_deleted, base, n, rl);
    // Bytes seen in place while the file was cut shorter are not the file's: from r on, record by record.
    if (in_place && !file_.view_intact()) return go_record(r);
    if (k < n) return go_record(r + k);
    r += n;
  }
}

// The parts of records first .. last that a scan reads at once: a thread each, as many as the
// processors this program may run on allow, none with fewer than kScanPartRecords.
std::size_t Table::scan_part_count(uint32_t first, uint32_t last, std::size_t most) {
  const uint64_t total = static_cast<uint64_t>(last) - first + 1;
  return std::min<std::size_t>({most, kScanThreads, usable_processors(), static_cast<std::size_t>(total / kScanPartRecords + 1)});
}

void Table::read_parts(uint32_t first, uint32_t last, std::size_t parts, const PartChunk& chunk_read,
                       std::vector<uint32_t>* cut) {
  const std::size_t rl = header_.record_length;
  const uint64_t total = static_cast<uint64_t>(last) - first + 1;
  cut->assign(parts, 0);
  auto part = [&](std::size_t i) {
    const uint32_t b = first + static_cast<uint32_t>(total * i / parts);
    const uint32_t e = first + static_cast<uint32_t>(total * (i + 1) / parts) - 1;
    const uint32_t chunk = static_cast<uint32_t>(std::max<std::size_t>(1, kScanReadBytes / rl));
    std::vector<char> buf(static_cast<std::size_t>(chunk) * rl);
    for (uint32_t r = b; r <= e;) {
      const uint32_t n = std::min(chunk, e - r + 1);
      std::size_t got = 0;
      const int failed = file_.read_at(record_offset(r), buf.data(), static_cast<std::size_t>(n) * rl, &got);
      if (failed || got < static_cast<std::size_t>(n) * rl) {
        (*cut)[i] = r + static_cast<uint32_t>(failed ? 0 : got / rl);
        return;
      }
      if (!chunk_read(i, b, r, buf.data(), n)) return;
      r += n;
    }
  };
  run_parts(parts, part);
  file_reads_ += parts;
}

void Table::find_parts(uint32_t first, uint32_t last, const RecordTest& pass, bool skip_deleted, uint32_t* hit,
                       uint32_t* bad) {
  const std::size_t rl = header_.record_length;
  const std::size_t parts = scan_part_count(first, last, kScanThreads);
  std::vector<uint32_t> found(parts, 0), cut;
  // The first record of the earliest part known to hold a hit: a part after it has nothing to add.
  std::atomic<uint32_t> earliest{UINT32_MAX};
  read_parts(first, last, parts, [&](std::size_t i, uint32_t b, uint32_t r, const char* recs, uint32_t n) {
    if (earliest.load(std::memory_order_relaxed) <= b) return false;
    const uint32_t k = first_wanted(pass, skip_deleted, recs, n, rl);
    if (k == n) return true;
    found[i] = r + k;
    for (uint32_t seen = earliest.load(); b < seen && !earliest.compare_exchange_weak(seen, b);) {
    }
    return false;
  }, &cut);
  // Parts are in record order, each stopped at its first hit or cut: the first part that stopped
  // early names the record a search in order stops on.
  *hit = *bad = 0;
  for (std::size_t i = 0; i < parts; ++i)
    if (found[i] || cut[i]) {
      *hit = found[i];
      *bad = cut[i];
      return;
    }
}

void Table::scan_parts(uint32_t first, uint32_t last, const RecordTest& pass, bool skip_deleted,
                       std::span<const std::function<void(const char*)>> visitors, std::size_t* used, uint32_t* bad) {
  const std::size_t rl = header_.record_length;
  const std::size_t parts = scan_part_count(first, last, visitors.size());
  std::vector<uint32_t> cut;  // per part: the first record it could not read whole
  read_parts(first, last, parts, [&](std::size_t i, uint32_t, uint32_t, const char* recs, uint32_t n) {
    for (uint32_t k = 0; (k += first_wanted(pass, skip_deleted, recs + k * rl, n - k, rl)) < n; ++k)
      visitors[i](recs + static_cast<std::size_t>(k) * rl);
    return true;
  }, &cut);
  *used = parts;
  *bad = 0;
  for (uint32_t c : cut)
    if (c) {
      *bad = c;
      break;
    }
}

Status Table::scan_forward(const RecordTest& pass, bool skip_deleted,
                           std::span<const std::function<void(const char*)>> visitors, ProgressSink* progress) {
  if (eof_) return Status();
  const std::size_t rl = header_.record_length;
  uint32_t r = recno_;
  std::size_t last_part = 0;
  if (!stable() && visitors.size() > 1) {
    QZ_RETURN_IF_FAILED(refresh_count());
    if (count_ >= r && count_ - r + 1 >= kScanPartRecords) {
      uint32_t bad = 0;
      std::size_t used = 1;
      scan_parts(r, count_, pass, skip_deleted, visitors, &used, &bad);
      if (bad) return go_record(bad);  // cut short: reported there
      last_part = used - 1;
      r = count_ + 1;
    }
  }
  const std::function<void(const char*)>& visit = visitors[last_part];
  constexpr uint32_t kChunk = 256;
  std::array<uint16_t, kChunk> hits;
  ProgressMeter meter(progress, "Reading " + name_, count_);
  for (;;) {
    meter.tick(r);
    const char* base = nullptr;
    uint32_t n = 0;
    bool in_place = false;
    QZ_RETURN_IF_FAILED(chunk_at(r, kChunk, &base, &n, &in_place));
    if (n == 0) break;
    if (!base) return go_record(r);  // cut short: reported there
    std::size_t found = 0;
    for (uint32_t k = 0; (k += first_wanted(pass, skip_deleted, base + k * rl, n - k, rl)) < n; ++k)
      hits[found++] = static_cast<uint16_t>(k);
    // Bytes seen in place while the file was cut shorter are not the file's: the records there are
    // read one by one, which reports the record cut short.
    if (in_place && !file_.view_intact()) return go_record(r);
    for (std::size_t i = 0; i < found; ++i) visit(base + static_cast<std::size_t>(hits[i]) * rl);
    r += n;
  }
  set_eof();
  return Status();
}

// Gives the record after r in file order, or 0 if there is none. Like find_forward it asks the
// file for a new count only at the known end, so a walk does not cost a header read for each step.
Status Table::next_physical(uint32_t r, uint32_t* out) {
  *out = 0;
  if (r < count_) {
    *out = r + 1;
    return Status();
  }
  if (!stable()) {
    QZ_RETURN_IF_FAILED(refresh_count());
    if (r < count_) *out = r + 1;
  }
  return Status();
}

// Copies any record without moving: rec_, recno_ and the flags stay. While the table is stable the
// window may move, though, and its changes be set apart or written.
Status Table::peek(uint32_t r, std::string* buf) {
  buf->resize(header_.record_length);
  return fill(r, buf->data());
}

Value Table::value(int i) {
  const FieldDesc& f = header_.fields[static_cast<std::size_t>(i)];
  if (!eof_ && header_.is_null(rec_.data(), static_cast<std::size_t>(i)))
    return Value::null_of(is_memo(f) ? Value::memo("") : blank_value(f));
  if (is_memo(f)) {
    std::string text;
    (void)memo_text(i, &text);  // a damaged memo reads as what could be read (WorkArea::value says so)
    return Value::memo(std::move(text));
  }
  return decode_field(f, rec_.data() + header_.offsets[static_cast<std::size_t>(i)]);
}

Status Table::memo_text(int i, std::string* out) {
  MemoKind kind = MemoKind::kText;
  Status st = memo_raw(i, out, &kind);
  if (kind != MemoKind::kText || field_type(header_.fields[static_cast<std::size_t>(i)]).binary)
    *out = binary_memo_text(out->size());
  return st;
}

Status Table::memo_raw(int i, std::string* out, MemoKind* kind) {
  out->clear();
  *kind = MemoKind::kText;
  if (eof_ || !memo_.is_open()) return Status();
  const std::size_t k = static_cast<std::size_t>(i);
  const char* field = rec_.data() + header_.offsets[k];
  const std::string where = name_ + ": record " + std::to_string(recno_) + ", " + header_.fields[k].name + ": ";
  uint32_t block = 0;
  if (!read_memo_pointer(header_.fields[k], field, &block)) {
    std::string shown(field, kMemoFieldWidth);
    for (char& c : shown)
      if (static_cast<unsigned char>(c) < 0x20) c = '?';
    return Status::error(ErrorKind::FileFormat, where + "memo pointer '" + shown + "' is not a block number");
  }
  Status st = memo_.read(block, out, kind);
  if (st.is_error() && st.kind() == ErrorKind::FileFormat) return Status::error(ErrorKind::FileFormat, where + st.message());
  return st;
}

// Reads n records in one go into out, which must have room for n times the record length. The
// flush comes first because the read goes to the file and would miss changes held in memory.
Status Table::read_records(uint32_t first, uint32_t n, char* out) {
  QZ_RETURN_IF_FAILED(flush());
  const std::size_t bytes = static_cast<std::size_t>(n) * header_.record_length;
  std::size_t got = 0;
  if (int e = file_.read_at(record_offset(first), out, bytes, &got)) return io_error("read", e);
  ++file_reads_;
  // The message names the first record that is not whole: from 101 on, 250 bytes of 100-byte
  // records give 101 + 2 = 103.
  if (got < bytes)
    return Status::error(ErrorKind::FileIo, name_ + ": record " + std::to_string(first + got / header_.record_length) +
                                                " cut short");
  return Status();
}

Status Table::memo_at(uint32_t block, std::string* text, MemoKind* kind) {
  text->clear();
  if (kind) *kind = MemoKind::kText;
  if (!memo_.is_open()) return Status();
  return memo_.read(block, text, kind);
}

FileDialect Table::dialect() const {
  FileDialect d;
  d.version = header_.version;
  d.table_flags = header_.table_flags;
  d.memo = memo_.is_open() ? memo_.format() : new_memo_format(d.version);
  if (visual_version(d.version)) {
    const std::size_t descriptors = header_.fields.size() + (header_.null_offset >= 0 ? 1 : 0);
    const std::size_t end = kDbfHeaderSize + kDbfDescriptorSize * descriptors + 1;
    if (header_bytes_.size() >= end + kBacklinkSize) d.backlink = header_bytes_.substr(end, kBacklinkSize);
  }
  return d;
}

Status Table::check_writable() const {
  if (writable()) return Status();
  const Notice::Kind why = memos_read_only_ ? Notice::Kind::kMemoUnknown : read_only_here_;
  return Status::refused(why, ErrorKind::FileIo, name_ + ": the file is read-only");
}

Status Table::can_change() const {
  if (!failure_.ok()) return failure_;
  QZ_RETURN_IF_FAILED(check_writable());
  if (exclusive_ || file_locked_) return Status();
  if (!eof_ && locked_record_ == recno_) return Status();
  return Status::error(ErrorKind::NotLocked, name_ + ": record " + std::to_string(recno_) + " is not locked");
}

// Remembers the first error and passes every status through, so it can wrap a return. Once
// failure_ is set, changes, appends and flushes of pending data give that error back, since memory
// and file may no longer agree.
Status Table::fail_write(Status st) {
  if (failure_.ok() && st.is_error()) failure_ = st;
  return st;
}

Status Table::touch_date() {
  if (date_written_) return Status();
  auto today = today_update_bytes();
  date_written_ = true;
  for (int i = 0; i < 3; ++i) header_bytes_[1 + i] = static_cast<char>(today[i]);
  if (buffered()) {
    header_dirty_ = true;
    return Status();
  }
  mark_written();
  if (int e = file_.write_at(1, header_bytes_.data() + 1, 3)) return fail_write(io_error("write header", e));
  return Status();
}

Status Table::write_header_count_date() {
  // The records the count takes in reach the disk before it: a power cut never leaves a count that
  // names a record lost or written in part (a hole a later write made, read as zeros).
  if (count_ > synced_count_) {
    if (int e = file_.sync()) return fail_write(io_error("sync", e));
    synced_count_ = count_;
  }
  auto today = today_update_bytes();
  date_written_ = true;
  for (int i = 0; i < 3; ++i) header_bytes_[1 + i] = static_cast<char>(today[i]);
  put32(header_bytes_.data() + 4, count_);
  mark_written();
  if (int e = file_.write_at(1, header_bytes_.data() + 1, 7)) return fail_write(io_error("write header", e));
  disk_count_ = count_;
  header_dirty_ = false;
  return Status();
}

Status Table::write_record_bytes(uint32_t r, uint32_t off, const char* p, std::size_t len) {
  if (win_.holds(r)) {
    char* dst = win_.buf.data() + static_cast<std::size_t>(r - win_.first) * header_.record_length + off;
    std::memcpy(dst, p, len);
    if (buffered()) {
      if (!win_.dirty_lo || r < win_.dirty_lo) win_.dirty_lo = r;
      if (r > win_.dirty_hi) win_.dirty_hi = r;
      return Status();
    }
  } else if (scattered_.has(r)) {
    std::memcpy(scattered_.bytes.data() + scattered_.at.find(r)->second + off, p, len);
    return Status();
  }
  mark_written();
  if (int e = file_.write_at(record_offset(r) + off, p, len)) return fail_write(io_error("write", e));
  return Status();
}

Status Table::replace(int i, const Value& v) {
  QZ_RETURN_IF_FAILED(can_change());
  if (eof_ || v.unset()) return Status();
  const FieldDesc& f = header_.fields[static_cast<std::size_t>(i)];
  const uint32_t off = header_.offsets[static_cast<std::size_t>(i)];
  std::string bytes(static_cast<std::size_t>(f.len), ' ');
  if (is_memo(f)) {
    if (!v.is_text())
      return Status::error(ErrorKind::TypeMismatch, f.name + ": a " + std::string(1, type_letter(v.type())) +
                                                        " value for a memo field");
    const uint32_t old = parse_memo_block(f, rec_.data() + off);
    // A memo of data is shown as its size and never written over (nor is a picture field's).
    MemoKind kind = MemoKind::kText;
    std::string was;
    if (old && memo_.is_open() && memo_.format().layout == MemoLayout::kFpt) (void)memo_.read(old, &was, &kind);
    if (field_type(f).binary || kind != MemoKind::kText)
      return Status::refused(Notice::Kind::kBinaryMemo, ErrorKind::Operation,
                             f.name + ": a memo of binary data is left as it is");
    uint32_t block = 0;
    memo_unsynced_ = true;
    Status st = memo_.write(old, v.str(), &block);
    if (st.is_error() && st.kind() == ErrorKind::FileIo && memo_.is_open()) return fail_write(st);
    QZ_RETURN_IF_FAILED(st);
    put_memo_pointer(f, block, bytes.data());
  } else {
    QZ_RETURN_IF_FAILED(encode_field(f, v, bytes.data()));
  }
  return replace_raw(i, bytes.data());
}

Status Table::replace_raw(int i, const char* bytes) {
  QZ_RETURN_IF_FAILED(can_change());
  if (eof_) return Status();
  const FieldDesc& f = header_.fields[static_cast<std::size_t>(i)];
  const uint32_t off = header_.offsets[static_cast<std::size_t>(i)];
  std::memcpy(rec_.data() + off, bytes, static_cast<std::size_t>(f.len));
  QZ_RETURN_IF_FAILED(touch_date());
  QZ_RETURN_IF_FAILED(write_record_bytes(recno_, off, bytes, static_cast<std::size_t>(f.len)));
  if (!header_.is_null(rec_.data(), static_cast<std::size_t>(i))) return Status();
  // A value stored is no longer null: its flag is cleared.
  const uint32_t at = static_cast<uint32_t>(header_.null_offset + f.null_bit / 8);
  rec_[at] = static_cast<char>(static_cast<uint8_t>(rec_[at]) & ~(1u << (f.null_bit % 8)));
  return write_record_bytes(recno_, at, rec_.data() + at, 1);
}

// Marks the record or takes the mark back by rewriting its first byte; the record itself stays
// until pack.
Status Table::set_deleted(bool deleted) {
  QZ_RETURN_IF_FAILED(can_change());
  if (eof_) return Status();
  rec_[0] = deleted ? kRecordDeleted : kRecordLive;
  QZ_RETURN_IF_FAILED(touch_date());
  return write_record_bytes(recno_, 0, rec_.data(), 1);
}

Status Table::append_blank() { return append_record(header_.blank_record()); }

// Counts the whole records after record number count, stopping at the first that does not begin
// with a live or deleted flag, such as the file's end byte. If two records were written but the
// count stayed at 10, the answer for 10 is 2.
Status Table::records_past(uint32_t count, uint32_t* n) {
  *n = 0;
  uint64_t size = 0;
  if (int e = file_.size(&size)) return io_error("size", e);
  const std::size_t rl = header_.record_length;
  std::vector<char> buf;
  for (uint64_t off = record_offset(count + 1); off + rl <= size && count + *n < 0xFFFFFFFFu;) {
    // One record more than fits the chunk, so that even a record longer than the chunk is read
    // whole.
    const std::size_t whole = static_cast<std::size_t>(std::min<uint64_t>((size - off) / rl, kPastChunk / rl + 1));
    buf.resize(whole * rl);
    std::size_t got = 0;
    if (int e = file_.read_at(off, buf.data(), buf.size(), &got)) return io_error("read", e);
    for (std::size_t k = 0; k + rl <= got; k += rl, off += rl) {
      if (buf[k] != kRecordLive && buf[k] != kRecordDeleted) return Status();
      ++*n;
    }
    if (got < buf.size()) break;
  }
  return Status();
}

// Invariant 9, once while the table is stable: records past the count become part of the file.
Status Table::take_in_records_past() {
  if (past_checked_) return Status();
  past_checked_ = true;
  // Anything appended in memory must be in the file first, or its place would be counted or
  // overwritten wrongly.
  QZ_RETURN_IF_FAILED(flush());
  uint32_t past = 0;
  QZ_RETURN_IF_FAILED(records_past(disk_count_, &past));
  if (past) {
    drop_window();
    // count_ now differs from disk_count_, which makes the next write_window put the new count
    // into the header.
    count_ = disk_count_ + past;
    header_dirty_ = true;
  }
  return Status();
}

// After an append's write failed: the file goes back to the records it held (invariant 8).
void Table::cut_back(uint32_t count) { file_.truncate(record_offset(count + 1)); }

Status Table::append_record(std::string blank) {
  if (!failure_.ok()) return failure_;
  QZ_RETURN_IF_FAILED(check_writable());
  const std::size_t rl = header_.record_length;
  blank.resize(rl, ' ');
  if (stable()) {
    QZ_RETURN_IF_FAILED(take_in_records_past());
    if (count_ == 0xFFFFFFFFu) return Status::error(ErrorKind::FileIo, name_ + ": the file is full");
    const uint32_t r = count_ + 1;
    if (buffered()) {
      const bool onward = win_.n && win_.first + win_.n == r;  // the window ends the file
      if (!(onward && win_.n < append_block_)) {
        // Each block of appended records costs a sync before its count (invariant 11): a batch that
        // goes on appending writes each block twice as long as the one before, up to a limit.
        const uint32_t most = static_cast<uint32_t>(std::max<std::size_t>(1, kAppendBlockBytes / rl));
        append_block_ = onward ? std::min(most, std::max(append_block_, win_capacity_) * 2) : win_capacity_;
        QZ_RETURN_IF_FAILED(flush());
        drop_window();
        win_.first = r;
      }
      win_.buf.resize(static_cast<std::size_t>(win_.n + 1) * rl);
      std::memcpy(win_.buf.data() + static_cast<std::size_t>(win_.n) * rl, blank.data(), rl);
      ++win_.n;
      if (!win_.dirty_lo) win_.dirty_lo = r;
      win_.dirty_hi = r;
      count_ = r;
      header_dirty_ = true;
    } else {
      blank.push_back(static_cast<char>(kDbfFileEnd));
      mark_written();
      if (int e = file_.write_at(record_offset(r), blank.data(), blank.size())) {
        cut_back(r - 1);
        return fail_write(io_error("append", e));
      }
      blank.pop_back();
      count_ = r;
      if (Status st = write_header_count_date(); !st.ok()) {
        cut_back(r - 1);
        return st;
      }
      if (win_.n && win_.first + win_.n == r && win_.n < win_capacity_) {
        win_.buf.resize(static_cast<std::size_t>(win_.n + 1) * rl);
        std::memcpy(win_.buf.data() + static_cast<std::size_t>(win_.n) * rl, blank.data(), rl);
        ++win_.n;
      }
    }
    stand_on(std::move(blank), r);
    return Status();
  }

  // Shared: the append lock on count + 1, taken and then checked against the count read again.
  for (int round = 0; round < kAppendRounds; ++round) {
    uint32_t c = 0;
    QZ_RETURN_IF_FAILED(read_header_count(&c));
    if (c == 0xFFFFFFFFu) return Status::error(ErrorKind::FileIo, name_ + ": the file is full");
    const uint32_t lock = c + 1;
    LockResult lr = file_.lock(record_lock_byte(lock), 1, true);
    if (lr == LockResult::Busy) return Status::in_use(name_ + ": another user is appending");
    if (lr == LockResult::Failed) return Status::error(ErrorKind::FileIo, name_ + ": the append lock failed");
    uint32_t again = 0;
    Status st = read_header_count(&again);
    if (!st.ok() || again != c) {
      file_.unlock(record_lock_byte(lock), 1);
      QZ_RETURN_IF_FAILED(st);
      continue;
    }
    // Invariant 9: the new record goes after any records past the count; its own lock is taken too.
    uint32_t past = 0;
    st = records_past(c, &past);
    if (st.ok() && c + past == 0xFFFFFFFFu) st = Status::error(ErrorKind::FileIo, name_ + ": the file is full");
    const uint32_t r = c + past + 1;
    if (st.ok() && r != lock && file_.lock(record_lock_byte(r), 1, true) != LockResult::Granted)
      st = Status::in_use(name_ + ": another user is appending");
    auto release = [&] {
      if (r != lock) file_.unlock(record_lock_byte(lock), 1);
    };
    if (!st.ok()) {
      file_.unlock(record_lock_byte(lock), 1);
      return st;
    }
    blank.push_back(static_cast<char>(kDbfFileEnd));
    mark_written();
    if (int e = file_.write_at(record_offset(r), blank.data(), blank.size())) {
      cut_back(r - 1);
      release();
      file_.unlock(record_lock_byte(r), 1);
      return fail_write(io_error("append", e));
    }
    blank.pop_back();
    count_ = r;
    st = write_header_count_date();
    if (!st.ok()) cut_back(r - 1);
    release();
    if (locked_record_ && locked_record_ != r) file_.unlock(record_lock_byte(locked_record_), 1);
    locked_record_ = r;
    QZ_RETURN_IF_FAILED(st);
    stand_on(std::move(blank), r);
    return Status();
  }
  return Status::in_use(name_ + ": the count kept moving while appending");
}

// Takes back the last record, and only while the table is stable, stands on that record and has no
// appended records waiting to be written.
Status Table::undo_append() {
  if (!failure_.ok()) return failure_;
  if (!stable() || eof_ || recno_ != count_ || count_ != disk_count_)
    return Status::error(ErrorKind::Operation, name_ + ": the last append cannot be taken back");
  const uint32_t r = recno_;
  count_ = r - 1;
  // Shortens the window if the record is its last: a window from 5 with 5 records ends at 9, and 5
  // + 5 = 9 + 1.
  if (win_.holds(r) && win_.first + win_.n == r + 1) --win_.n;
  if (win_.dirty_hi >= r) win_.dirty_lo = win_.dirty_hi = 0;
  // The count goes down before the file is cut. Stopped in between, the file holds one record past
  // its count, which open can report, and not a count larger than its records.
  Status st = write_header_count_date();
  if (st.ok()) {
    if (int e = file_.truncate(record_offset(r))) st = fail_write(io_error("truncate", e));
  }
  if (locked_record_ == r) {
    file_.unlock(record_lock_byte(r), 1);
    locked_record_ = 0;
  }
  set_eof();
  return st;
}

Status Table::rlock() {
  if (!file_.is_open()) return Status::in_use(name_ + ": not open");
  if (exclusive_) return Status();
  if (eof_) return Status::in_use(name_ + ": no record to lock at the end of the file");
  if (file_locked_) {
    QZ_RETURN_IF_FAILED(flush());
    file_.unlock(kLockBase, kFileLockLength);
    file_locked_ = false;
    drop_window();
  }
  if (locked_record_ == recno_) return go_record(recno_);
  if (locked_record_) {
    file_.unlock(record_lock_byte(locked_record_), 1);
    locked_record_ = 0;
  }
  if (file_.lock(record_lock_byte(recno_), 1, file_.writable()) != LockResult::Granted)
    return Status::in_use(name_ + ": record " + std::to_string(recno_) + " is locked by another user");
  locked_record_ = recno_;
  // Invariant 4: the record as the last holder of the lock left it. A record that cannot be read
  // again is not held: what it holds now is not known.
  Status st = refresh_count();
  const uint32_t r = recno_;
  if (st.ok()) st = go_record(r);
  if (st.ok() && recno_ != r)
    st = Status::error(ErrorKind::FileIo, name_ + ": record " + std::to_string(r) + " is no longer in the file");
  if (!st.ok()) {
    file_.unlock(record_lock_byte(r), 1);
    locked_record_ = 0;
  }
  check_invariants();
  return st;
}

Status Table::flock() {
  if (!file_.is_open()) return Status::in_use(name_ + ": not open");
  if (exclusive_ || file_locked_) return Status();
  if (locked_record_) {
    file_.unlock(record_lock_byte(locked_record_), 1);
    locked_record_ = 0;
  }
  if (file_.lock(kLockBase, kFileLockLength, file_.writable()) != LockResult::Granted)
    return Status::in_use(name_ + ": locked by another user");
  // Read the count while not yet stable, then become stable (invariant 4).
  Status st = refresh_count();
  if (st.ok()) {
    file_locked_ = true;
    past_checked_ = false;
    drop_window();
    if (!eof_) st = go_record(recno_);
    else set_eof();
  }
  if (!st.ok()) {  // as rlock: a lock whose reading again failed is not held
    file_.unlock(kLockBase, kFileLockLength);
    file_locked_ = false;
  }
  check_invariants();
  return st;
}

void Table::unlock() {
  (void)flush();  // a failed write stays the table's error (invariant 6)
  if (file_locked_) {
    file_.unlock(kLockBase, kFileLockLength);
    file_locked_ = false;
  }
  if (locked_record_) {
    file_.unlock(record_lock_byte(locked_record_), 1);
    locked_record_ = 0;
  }
  if (!exclusive_) {
    drop_window();
    scattered_.clear();  // written by the flush above, or lost with the write that failed (invariant 6)
    past_checked_ = false;
  }
  check_invariants();
}

void Table::set_buffered(bool on) {
  if (!on) (void)flush();  // a failed write stays the table's error (invariant 6)
  buffered_ = on;
}

// Scattered records lie within the records already on disk, while the window may hold new ones
// that move the end; that part and the header come last.
Status Table::flush() {
  QZ_RETURN_IF_FAILED(write_scattered());
  return write_window();
}

Status Table::write_window() {
  if (!win_.dirty_lo && !header_dirty_) return Status();
  if (!failure_.ok()) return failure_;  // invariant 8
  const std::size_t rl = header_.record_length;
  mark_written();
  if (win_.dirty_lo) {
    const uint32_t lo = win_.dirty_lo, hi = win_.dirty_hi;
    win_.dirty_lo = win_.dirty_hi = 0;
    const char* p = win_.buf.data() + static_cast<std::size_t>(lo - win_.first) * rl;
    const std::size_t n = static_cast<std::size_t>(hi - lo + 1) * rl;
    if (hi > disk_count_ && hi == count_) {
      // Appended records end the file: write them with the end byte in one go.
      std::string bytes(p, n);
      bytes.push_back(static_cast<char>(kDbfFileEnd));
      if (int e = file_.write_at(record_offset(lo), bytes.data(), bytes.size())) {
        cut_back(disk_count_);
        return fail_write(io_error("write", e));
      }
    } else if (int e = file_.write_at(record_offset(lo), p, n)) {
      return fail_write(io_error("write", e));
    }
    // A bulk command writes many blocks and syncs at its end: the disk starts on each as it is written
    // (not on a few records, whose pages the next change may well write again).
    if (n >= kWindowBytes / 4) file_.write_behind(record_offset(lo), n);
  }
  if (count_ != disk_count_) {
    Status st = write_header_count_date();
    if (!st.ok()) cut_back(disk_count_);
    return st;
  }
  if (header_dirty_) {
    header_dirty_ = false;
    if (int e = file_.write_at(1, header_bytes_.data() + 1, 3)) return fail_write(io_error("write header", e));
  }
  return Status();
}

Status Table::sync() {
  QZ_RETURN_IF_FAILED(flush());
  if (!file_.writable()) return Status();
  if (unsynced_) {
    if (int e = file_.sync()) return fail_write(io_error("sync", e));
    unsynced_ = false;
    synced_count_ = count_;
  }
  if (memo_unsynced_) {
    QZ_RETURN_IF_FAILED(memo_.sync());
    memo_unsynced_ = false;
  }
  return Status();
}

// Puts fresh (written beside this table's file) in place with what `also` adds, as one, and makes it
// this table's file holding count records.
Status Table::install(OsFile* fresh, uint32_t count, const AlsoRebuilt& also, std::vector<RenameStep> steps,
                      std::vector<Notice>* not_kept) {
  if (int e = fresh->sync()) return io_error("sync " + display_name(fresh->path()), e);
  const std::string target = file_.path();
  steps.insert(steps.begin(), RenameStep{fresh->path(), target});
  if (also) QZ_RETURN_IF_FAILED(also(&steps));
  // A failure here may have made some of the renames (the next open makes the rest): the old file
  // this table holds is no longer the file's, so nothing more is written through it.
  std::vector<Notice> notes;
  QZ_RETURN_IF_FAILED(fail_write(rename_together(target, steps, &notes)));
  if (not_kept) not_kept->insert(not_kept->end(), notes.begin(), notes.end());
  fresh->renamed(target);  // the next rebuild writes beside the real name, not beside the old temporary
  OsFile old = std::move(file_);
  file_ = std::move(*fresh);
  old.close();
  drop_window();  // `also` read the old records through it
  put32(header_bytes_.data() + 4, count);
  auto today = today_update_bytes();
  for (int i = 0; i < 3; ++i) header_bytes_[1 + i] = static_cast<char>(today[i]);
  header_.count = header_.header_count = count;
  count_ = disk_count_ = synced_count_ = count;
  date_written_ = true;
  written_ = true;  // the new file, synced before it took the name
  unsynced_ = false;
  set_eof();
  return Status();
}

Status Table::pack(const AlsoRebuilt& also, ProgressSink* progress, std::vector<Notice>* not_kept) {
  QZ_RETURN_IF_FAILED(check_writable());
  if (!exclusive_) return Status::error(ErrorKind::NotExclusive, name_ + ": pack needs exclusive use");
  if (!failure_.ok()) return failure_;
  QZ_RETURN_IF_FAILED(take_in_records_past());  // invariant 9: they are packed, not lost
  QZ_RETURN_IF_FAILED(flush());
  drop_window();
  const std::string tmp = beside(file_.path());
  OsFile out;
  if (int e = create_beside(file_.path(), &out)) return create_failure(tmp, e);
  const std::size_t rl = header_.record_length;
  const uint32_t per_chunk = static_cast<uint32_t>(std::max<std::size_t>(1, kRebuildChunk / rl));
  std::vector<char> in(static_cast<std::size_t>(per_chunk) * rl);
  std::vector<char> keep;
  keep.reserve(in.size() + 1);
  uint64_t out_off = header_.header_length;
  uint32_t live = 0;
  auto fail = [&](Status st) {
    out.close();
    os_remove(tmp);
    return st;
  };
  ProgressMeter meter(progress, "Packing " + name_, count_);
  for (uint32_t r = 1; r <= count_; meter.tick(r - 1ull + per_chunk), r += per_chunk) {
    const uint32_t n = std::min(per_chunk, count_ - r + 1);
    std::size_t got = 0;
    if (int e = file_.read_at(record_offset(r), in.data(), static_cast<std::size_t>(n) * rl, &got))
      return fail(io_error("read", e));
    if (got < static_cast<std::size_t>(n) * rl) return fail(Status::error(ErrorKind::FileIo, name_ + ": cut short while packing"));
    keep.clear();
    for (uint32_t k = 0; k < n; ++k) {
      const char* rec = in.data() + static_cast<std::size_t>(k) * rl;
      if (rec[0] == kRecordDeleted) continue;
      keep.insert(keep.end(), rec, rec + rl);
      ++live;
    }
    if (!keep.empty()) {
      if (int e = out.write_at(out_off, keep.data(), keep.size())) return fail(io_error("write " + display_name(tmp), e));
      out_off += keep.size();
    }
  }
  std::string head = header_bytes_;
  auto today = today_update_bytes();
  for (int i = 0; i < 3; ++i) head[1 + i] = static_cast<char>(today[i]);
  put32(head.data() + 4, live);
  const char end = static_cast<char>(kDbfFileEnd);
  if (int e = out.write_at(out_off, &end, 1)) return fail(io_error("write " + display_name(tmp), e));
  if (int e = out.write_at(0, head.data(), head.size())) return fail(io_error("write " + display_name(tmp), e));
  Status st = install(&out, live, also, {}, not_kept);
  if (!st.ok() && out.is_open()) return fail(st);
  return st;
}

Status Table::zap(const AlsoRebuilt& also, std::vector<Notice>* not_kept) {
  QZ_RETURN_IF_FAILED(check_writable());
  if (!exclusive_) return Status::error(ErrorKind::NotExclusive, name_ + ": zap needs exclusive use");
  if (!failure_.ok()) return failure_;
  drop_window();
  win_.dirty_lo = win_.dirty_hi = 0;
  scattered_.clear();
  header_dirty_ = false;
  const std::string tmp = beside(file_.path());
  OsFile out;
  if (int e = create_beside(file_.path(), &out)) return create_failure(tmp, e);
  std::string head = header_bytes_;
  put32(head.data() + 4, 0);
  head.push_back(static_cast<char>(kDbfFileEnd));
  if (int e = out.write_at(0, head.data(), head.size())) {
    out.close();
    os_remove(tmp);
    return io_error("write " + display_name(tmp), e);
  }
  // The memo file empties with it, in the same set of renames.
  std::vector<RenameStep> steps;
  OsFile memo_out;
  if (memo_.is_open()) {
    Status m = MemoFile::write_empty(memo_path_, memo_.format(), &memo_out);
    if (!m.ok()) {
      out.close();
      os_remove(tmp);
      return m;
    }
    steps.push_back({memo_out.path(), memo_path_});
  }
  Status st = install(&out, 0, also, std::move(steps), not_kept);
  if (!st.ok()) {
    if (out.is_open()) {
      out.close();
      os_remove(tmp);
      if (memo_out.is_open()) os_remove(memo_out.path());
    }
    return st;
  }
  if (memo_out.is_open()) {
    memo_out.close();
    memo_.close();
    return MemoFile::open(memo_path_, true, fox_version(header_.version), &memo_);
  }
  return Status();
}

}  // namespace qz
