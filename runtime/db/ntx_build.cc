// The bulk build: entries collected in runs within a memory budget, each full run sorted and spilled
// to an unlinked file, the last run sorted in memory and merged with the spilled ones, and the sorted
// entries written as a tree in one pass.
//
// Memory. A run holds up to run_cap entries: their keys and record numbers (key size + 4 bytes
// each), and while it is sorted 28 bytes more each (two arrays of sort items and the order found).
// When a run is full it is handed to a sorter thread, which sorts it and writes it to the spill file,
// while the next run is collected in a second buffer (when the sorter is still busy with the run
// before, this thread sorts and spills the full run itself rather than wait). At the end the last
// run is sorted, in two halves at once when it is large, while the sorter may still be at the run
// before. So two runs' entries and two runs' sort items are the most held at once, and run_cap is
// chosen to keep that within the budget. The merge reads each spilled run through a buffer sized
// from what the budget leaves.
//
// Spill file: runs back to back, each run's entries in sorted order, an entry being the key bytes and
// the record number (4 bytes, in memory order: the file lives only as long as the build).
#include "runtime/db/ntx_build.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace qz {

namespace ntx {
namespace {

// --- One run of entries in memory.

struct Run {
  std::unique_ptr<uint8_t[]> keys;    // n keys of key-size bytes, back to back
  std::unique_ptr<uint32_t[]> recnos;
  std::size_t n = 0;
  std::size_t cap = 0;

  // Room for cap entries; the memory is only touched as entries are added.
  void allot(std::size_t entries, std::size_t ks) {
    if (cap >= entries) return;
    keys.reset(new uint8_t[entries * ks]);
    recnos.reset(new uint32_t[entries]);
    cap = entries;
    n = 0;
  }
  void release() {
    keys.reset();
    recnos.reset();
    n = cap = 0;
  }
};

// --- The sort of one run. Keys are compared eight bytes at a time as big-endian integers ("chunks"):
// a run of items is sorted by the chunk they carry, most significant byte first (a radix sort while
// the run is large, std::sort once it is small), and every group of items whose chunks are equal is
// sorted again by the next chunk of their keys, until the key is used up; a group of equal keys is
// then put in record order.
// Twelve bytes (the chunk in two halves keeps the alignment at four): the radix passes move less.
struct SortItem {
  uint32_t hi, lo;  // key bytes [depth, depth + 8) of the run it is in, big-endian, zeros past the end
  uint32_t index;   // the entry in the run
  uint64_t chunk() const { return static_cast<uint64_t>(hi) << 32 | lo; }
  void set_chunk(uint64_t c) {
    hi = static_cast<uint32_t>(c >> 32);
    lo = static_cast<uint32_t>(c);
  }
};

// Bytes a run costs per entry: two runs' entries, and the sort items of two (the last run is sorted
// while the sorter may still be at the one before).
std::size_t per_entry(std::size_t ks) { return 2 * (ks + 4) + 2 * (2 * sizeof(SortItem) + sizeof(uint32_t)); }

constexpr const char* kTooLarge = "index too large for one file (4 GB)";

// A last run of fewer entries is sorted in one piece.
constexpr std::size_t kSplitAt = 1 << 16;

constexpr std::size_t kChunk = 8;
constexpr std::size_t kRadixMin = 256;

uint64_t chunk_at(const uint8_t* key, std::size_t depth, std::size_t ks) {
  uint64_t v = 0;
  if (depth + kChunk <= ks) std::memcpy(&v, key + depth, kChunk);
  else if (depth < ks) std::memcpy(&v, key + depth, ks - depth);  // the last bytes; zeros after them
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

class KeySort {
 public:
  // The entries [begin, end) of the run (all of it by default).
  KeySort(const Run& r, std::size_t ks, bool unique, std::size_t begin = 0, std::size_t end = SIZE_MAX)
      : r_(r), ks_(ks), unique_(unique), items_(std::min(end, r.n) - begin) {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      const uint32_t at = static_cast<uint32_t>(begin + i);
      items_[i].set_chunk(chunk_at(key(at), 0, ks_));
      items_[i].index = at;
    }
    spare_.resize(items_.size());
  }

  std::vector<uint32_t> order() {
    std::vector<uint32_t> out;
    out.reserve(items_.size());
    sort_run(items_.data(), spare_.data(), items_.size(), 0, 0, out);
    return out;
  }

 private:
  const uint8_t* key(uint32_t i) const { return r_.keys.get() + static_cast<std::size_t>(i) * ks_; }

  // Sorts the run a[0, n), whose keys agree on their first depth bytes and whose chunks agree on their
  // first `byte` bytes, and appends its order. t is as long, free to be written: a radix step deals
  // the run out into t, and t's parts are then sorted further with a's as their spare room.
  void sort_run(SortItem* a, SortItem* t, std::size_t n, std::size_t depth, int byte, std::vector<uint32_t>& out) {
    if (n < kRadixMin) {
      std::sort(a, a + n, [](const SortItem& x, const SortItem& y) { return x.chunk() < y.chunk(); });
      for (std::size_t i = 0; i < n;) {
        std::size_t j = i + 1;
        while (j < n && a[j].chunk() == a[i].chunk()) ++j;
        group(a + i, t + i, j - i, depth, out);
        i = j;
      }
      return;
    }
    // The bytes every item shares are passed over at once: the first byte where any chunk differs
    // from the first one's is the one to deal by.
    if (byte >= static_cast<int>(kChunk)) return group(a, t, n, depth, out);
    uint64_t differ = 0;
    const uint64_t first = a[0].chunk();
    for (std::size_t i = 1; i < n; ++i) differ |= a[i].chunk() ^ first;
    if (byte > 0) differ &= ~uint64_t{0} >> (8 * byte);
    if (differ == 0) return group(a, t, n, depth, out);  // every chunk equal
    byte = std::countl_zero(differ) / 8;
    {
      const int shift = 8 * (static_cast<int>(kChunk) - 1 - byte);
      std::array<uint32_t, 257> at{};
      for (std::size_t i = 0; i < n; ++i) ++at[((a[i].chunk() >> shift) & 0xFF) + 1];
      for (std::size_t v = 1; v <= 256; ++v) at[v] += at[v - 1];
      // Dealt in order, so items with equal bytes keep theirs; at[v] moves on to the end of bucket v.
      for (std::size_t i = 0; i < n; ++i) t[at[(a[i].chunk() >> shift) & 0xFF]++] = a[i];
      for (std::size_t v = 0, begin = 0; v < 256; begin = at[v++])
        if (at[v] > begin) sort_run(t + begin, a + begin, at[v] - begin, depth, byte + 1, out);
    }
  }

  // The run a[0, n), whose keys agree on their first depth + 8 bytes.
  void group(SortItem* a, SortItem* t, std::size_t n, std::size_t depth, std::vector<uint32_t>& out) {
    if (n > 1 && depth + kChunk < ks_) {
      // The keys lie all over the run: ask for them a few items ahead.
      constexpr std::size_t kAhead = 32;
      for (std::size_t k = 0; k < n; ++k) {
        if (k + kAhead < n) __builtin_prefetch(key(a[k + kAhead].index) + depth + kChunk);
        a[k].set_chunk(chunk_at(key(a[k].index), depth + kChunk, ks_));
      }
      return sort_run(a, t, n, depth + kChunk, 0, out);
    }
    // Equal keys (or one): in record order, and in a unique index only the first.
    auto by_recno = [this](const SortItem& x, const SortItem& y) {
      return r_.recnos[x.index] < r_.recnos[y.index];
    };
    if (!std::is_sorted(a, a + n, by_recno)) std::sort(a, a + n, by_recno);
    for (std::size_t k = 0; k < (unique_ ? 1 : n); ++k) out.push_back(a[k].index);
  }

  const Run& r_;
  const std::size_t ks_;
  const bool unique_;
  std::vector<SortItem> items_;
  std::vector<SortItem> spare_;
};

// --- The spill file.

std::string spill_where(const std::string& dir) { return "spill file in " + (dir.empty() ? std::string(".") : dir); }

NtxStatus spill_error(const std::string& dir, const char* what, int err) {
  return NtxStatus::io_error(spill_where(dir) + ": " + what + ": " + std::strerror(err));
}

// An unlinked file in dir, read-write: O_TMPFILE where the file system has it, else a fresh name
// created exclusively (never through a link) and unlinked at once.
NtxStatus open_spill(const std::string& dir, int* fd) {
  const std::string d = dir.empty() ? std::string(".") : dir;
#ifdef O_TMPFILE
  *fd = ::open(d.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (*fd >= 0) return {};
#endif
  static std::atomic<uint32_t> serial{0};
  for (int attempt = 0; attempt < 64; ++attempt) {
    const std::string name = d + "/.qzsort" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    *fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (*fd >= 0) {
      ::unlink(name.c_str());
      return {};
    }
    if (errno != EEXIST) break;
  }
  return spill_error(dir, "cannot create", errno);
}

bool write_all(int fd, const uint8_t* p, std::size_t n, uint64_t off) {
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(off));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = ENOSPC;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
    off += static_cast<uint64_t>(w);
  }
  return true;
}

// Sorts the run and writes its entries in order at off.
NtxStatus sort_and_spill(const Run& r, std::size_t ks, int fd, uint64_t off, const std::string& dir) {
  const std::vector<uint32_t> order = KeySort(r, ks, false).order();
  const std::size_t entry = ks + 4;
  constexpr std::size_t kBuffer = 1 << 20;
  std::vector<uint8_t> buf(std::max(entry, kBuffer / entry * entry));
  std::size_t used = 0;
  constexpr std::size_t kAhead = 16;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k + kAhead < order.size()) __builtin_prefetch(r.keys.get() + static_cast<std::size_t>(order[k + kAhead]) * ks);
    const uint32_t i = order[k];
    std::memcpy(&buf[used], r.keys.get() + static_cast<std::size_t>(i) * ks, ks);
    std::memcpy(&buf[used + ks], &r.recnos[i], 4);
    used += entry;
    if (used == buf.size()) {
      if (!write_all(fd, buf.data(), used, off)) return spill_error(dir, "write", errno);
      off += used;
      used = 0;
    }
  }
  if (used && !write_all(fd, buf.data(), used, off)) return spill_error(dir, "write", errno);
  return {};
}

struct Extent {
  uint64_t start;   // byte offset in the spill file
  uint64_t count;   // entries
};

}  // namespace
}  // namespace ntx

struct NtxBuilder::Impl {
  explicit Impl(int key_size) : ks(static_cast<std::size_t>(key_size)) { set_budget(kDefaultBudget); }
  ~Impl() { reset(); }

  void set_budget(std::size_t bytes) {
    budget = bytes;
    run_cap = std::max<std::size_t>(16, budget / ntx::per_entry(ks));
  }

  // More entries than this cannot make a file of 4 GB, whatever the fill: collecting stops there.
  uint64_t most_entries() const {
    return ntx::kMaxFileSize / ntx::kPageSize * static_cast<uint64_t>(ntx::max_keys_for(static_cast<int>(ks)) + 1);
  }

  // The sorter is done: its result is taken in.
  void join() {
    if (!sorter.joinable()) return;
    sorter.join();
    if (status.ok() && !sorter_status.ok()) status = sorter_status;
  }

  // A place in the spill file for a run of n entries.
  ntx::Extent place(std::size_t n) {
    const ntx::Extent e{spill_end, n};
    spill_end += n * (ks + 4);
    runs.push_back(e);
    return e;
  }

  // fill is full: it goes to the sorter, and the other buffer is filled next. When the sorter is
  // still at the run before (sorting is slower than collecting), this thread sorts and spills fill
  // itself rather than wait.
  void spill() {
    if (fd < 0) {
      status = ntx::open_spill(dir, &fd);
      if (!status.ok()) return;
    }
    if (sorter.joinable() && sorter_busy.load(std::memory_order_acquire)) {
      status = ntx::sort_and_spill(fill, ks, fd, place(fill.n).start, dir);
      fill.n = 0;
      return;
    }
    join();
    if (!status.ok()) return;
    std::swap(fill, sorting);
    fill.allot(run_cap, ks);
    fill.n = 0;
    const ntx::Extent e = place(sorting.n);
    sorter_busy.store(true, std::memory_order_relaxed);
    run_aside([this, e] {
      NtxStatus st = ntx::sort_and_spill(sorting, ks, fd, e.start, dir);
      sorter_busy.store(false, std::memory_order_release);
      return st;
    });
  }

  // Runs work on the sorter thread (here when no thread can be had); join() takes its result in.
  template <typename Work>
  void run_aside(Work work) {
    auto guarded = [this, work] {
      try {
        sorter_status = work();
      } catch (const std::bad_alloc&) {
        sorter_status = NtxStatus::io_error(ntx::spill_where(dir) + ": out of memory");
      }
    };
    try {
      sorter = std::thread(guarded);
    } catch (const std::system_error&) {
      guarded();
      if (status.ok() && !sorter_status.ok()) status = sorter_status;
    }
  }

  void reset() {
    if (sorter.joinable()) sorter.join();
    if (fd >= 0) ::close(fd);
    fd = -1;
    spill_end = 0;
    runs.clear();
    fill.release();
    sorting.release();
    total = 0;
    status = NtxStatus();
    sorter_status = NtxStatus();
  }

  const std::size_t ks;
  std::size_t budget = 0;
  std::size_t run_cap = 0;    // entries per run
  std::size_t hint = 0;       // entries announced by reserve()
  std::string dir;
  std::size_t total = 0;      // entries added
  ntx::Run fill;              // the run being collected
  ntx::Run sorting;           // the run the sorter has (or last had)
  std::thread sorter;
  std::atomic<bool> sorter_busy{false};
  NtxStatus sorter_status;    // written by the sorter, read after the join
  NtxStatus status;           // the first failure
  int fd = -1;                // the spill file
  uint64_t spill_end = 0;
  std::vector<ntx::Extent> runs;  // spilled, in the order made
  ProgressSink* progress = nullptr;
  std::string progress_what;
};

NtxBuilder::NtxBuilder(int key_size) : impl_(std::make_unique<Impl>(key_size)) {}
NtxBuilder::~NtxBuilder() = default;

void NtxBuilder::reserve(std::size_t entries) { impl_->hint = entries; }
void NtxBuilder::set_spill_dir(std::string dir) { impl_->dir = std::move(dir); }
void NtxBuilder::set_progress(ProgressSink* sink, std::string what) {
  impl_->progress = sink;
  impl_->progress_what = std::move(what);
}
void NtxBuilder::set_memory_budget(std::size_t bytes) {
  if (impl_->total == 0) impl_->set_budget(bytes);
}
std::size_t NtxBuilder::size() const { return impl_->total; }
int NtxBuilder::key_size() const { return static_cast<int>(impl_->ks); }
const NtxStatus& NtxBuilder::status() const { return impl_->status; }
void NtxBuilder::clear() { impl_->reset(); }

void NtxBuilder::add(std::string_view key, uint32_t recno) {
  Impl& b = *impl_;
  if (!b.status.ok()) return;
  if (b.total >= b.most_entries()) {
    b.status = NtxStatus::invalid(ntx::kTooLarge);
    return;
  }
  if (b.fill.n == b.fill.cap) {
    if (b.fill.cap < b.run_cap && b.fill.n == 0) {
      b.fill.allot(b.hint ? std::clamp<std::size_t>(b.hint, 1, b.run_cap) : b.run_cap, b.ks);
    } else if (b.fill.cap < b.run_cap) {
      // More than announced: room for a whole run (only what is used is ever touched).
      ntx::Run bigger;
      bigger.allot(b.run_cap, b.ks);
      std::memcpy(bigger.keys.get(), b.fill.keys.get(), b.fill.n * b.ks);
      std::memcpy(bigger.recnos.get(), b.fill.recnos.get(), b.fill.n * 4);
      bigger.n = b.fill.n;
      b.fill = std::move(bigger);
    } else {
      b.spill();
      if (!b.status.ok()) return;
    }
  }
  const std::size_t n = std::min(key.size(), b.ks);
  uint8_t* at = b.fill.keys.get() + b.fill.n * b.ks;
  std::memcpy(at, key.data(), n);
  std::memset(at + n, ' ', b.ks - n);
  b.fill.recnos[b.fill.n++] = recno;
  ++b.total;
}

namespace ntx {

struct BuilderAccess {
  using Impl = NtxBuilder::Impl;
  static Impl& of(NtxBuilder& b) { return *b.impl_; }
};

namespace {

using Builder = BuilderAccess::Impl;

// Writes pages to consecutive offsets, a batch at a time.
class PageStream {
 public:
  PageStream(BlockFile& file, uint64_t start) : file_(file), next_(start), behind_(start) {
    buf_.resize(kBatch * kPageSize);
  }
  // Queues the page; *off is where it goes.
  NtxStatus put(const uint8_t* page, uint32_t* off) {
    *off = static_cast<uint32_t>(next_ + used_ * kPageSize);
    std::memcpy(&buf_[used_ * kPageSize], page, kPageSize);
    if (++used_ == kBatch) return flush();
    return {};
  }
  NtxStatus flush() {
    if (used_ == 0) return {};
    if (!file_.write_at(next_, buf_.data(), used_ * kPageSize))
      return NtxStatus::io_error(page_where(file_.name(), static_cast<uint32_t>(next_)) +
                                 "cannot write: " + file_.last_error());
    next_ += used_ * kPageSize;
    written_ += used_;
    used_ = 0;
    // The disk starts on what is written while the rest is being made; the sync after the build
    // then waits for little more than the last stretch.
    if (next_ - behind_ >= kBehind) {
      file_.write_behind(behind_, next_ - behind_);
      behind_ = next_;
    }
    return {};
  }
  uint64_t written() const { return written_; }

 private:
  static constexpr std::size_t kBatch = 64;
  static constexpr uint64_t kBehind = 4u << 20;
  BlockFile& file_;
  uint64_t next_;
  uint64_t behind_;  // written up to here and handed to the disk
  std::vector<uint8_t> buf_;
  std::size_t used_ = 0;
  uint64_t written_ = 0;
};

// The tree of a known number of entries, given in order. Level 0 holds the leaves. A level of E
// entries takes p = ceil((E + 1) / (m + 1)) pages, p - 1 of its entries going up as the separators
// between them, so every page gets at least floor((p-1)·m / p) keys; the first `extra` pages of a
// level take one key more than the others. A leaf is written when its last key is placed; a page
// above when its right-most child is; the entry after a full page goes up a level, and the page
// written goes up as the child before (or after) it.
class TreeWriter {
 public:
  TreeWriter(BlockFile& file, const Geometry& g, uint64_t entries, const Builder& b)
      : g_(g), stream_(file, kPageSize), meter_(b.progress, b.progress_what, entries) {
    const uint64_t m = static_cast<uint64_t>(g.max_keys);
    for (uint64_t e = entries;;) {
      Level l;
      l.pages = (e + 1 + m) / (m + 1);
      const uint64_t keys = e - (l.pages - 1);
      l.base = keys / l.pages;
      l.extra = keys % l.pages;
      levels_.push_back(l);
      total_pages_ += l.pages;
      if (l.pages == 1) break;
      e = l.pages - 1;
    }
    for (Level& l : levels_) open_page(l);
  }

  bool fits() const { return (total_pages_ + 1) * kPageSize <= kMaxFileSize; }

  NtxStatus add(const uint8_t* key, uint32_t recno) {
    meter_.tick(++added_);
    return key_at(0, key, recno);
  }

  NtxStatus finish(TreeWritten* out) {
    Level& leaf = levels_[0];
    if (leaf.page == 0 && leaf.target == 0) {  // no entries: one empty leaf, the root
      if (NtxStatus st = close_page(0); !st.ok()) return st;
    }
    if (NtxStatus st = stream_.flush(); !st.ok()) return st;
    out->root = root_;
    out->length = (total_pages_ + 1) * kPageSize;
    out->pages = stream_.written();
    return {};
  }

 private:
  struct Level {
    uint64_t pages = 0;
    uint64_t base = 0, extra = 0;
    uint64_t page = 0;        // the page being filled
    int target = 0;           // keys it takes
    int keys = 0;             // keys placed on it
    int children = 0;         // children placed on it (above the leaves)
    bool separator = false;   // the next entry goes up, between the page written and the next
    std::array<uint8_t, kPageSize> buf{};
  };

  void open_page(Level& l) {
    l.buf.fill(0);
    l.target = static_cast<int>(l.base + (l.page < l.extra ? 1 : 0));
    l.keys = l.children = 0;
    for (int i = 0; i <= g_.max_keys; ++i) put16(l.buf.data() + 2 + 2 * i, g_.slot_place(i));
  }

  NtxStatus key_at(std::size_t lv, const uint8_t* key, uint32_t recno) {
    Level& l = levels_[lv];
    if (l.separator) {
      l.separator = false;
      return key_at(lv + 1, key, recno);
    }
    uint8_t* item = l.buf.data() + g_.slot_place(l.keys++);
    put32(item + 4, recno);
    std::memcpy(item + kItemOverhead, key, static_cast<std::size_t>(g_.key_size));
    if (lv == 0 && l.keys == l.target) return close_page(0);
    return {};
  }

  NtxStatus child_at(std::size_t lv, uint32_t off) {
    Level& l = levels_[lv];
    put32(l.buf.data() + g_.slot_place(l.children++), off);
    if (l.children == l.target + 1) return close_page(lv);
    return {};
  }

  NtxStatus close_page(std::size_t lv) {
    Level& l = levels_[lv];
    put16(l.buf.data(), static_cast<uint16_t>(l.target));
    uint32_t off = 0;
    if (NtxStatus st = stream_.put(l.buf.data(), &off); !st.ok()) return st;
    ++l.page;
    l.separator = l.page < l.pages;
    open_page(l);
    if (lv + 1 == levels_.size()) {
      root_ = off;
      return {};
    }
    return child_at(lv + 1, off);
  }

  const Geometry g_;
  PageStream stream_;
  std::vector<Level> levels_;
  uint64_t total_pages_ = 0;
  uint32_t root_ = 0;
  ProgressMeter meter_;
  uint64_t added_ = 0;
};

// The spilled runs and the parts of the last run (each sorted in memory, given by its order), merged
// in (key, record number) order by a tournament: each inner node of the tree holds the source whose
// entry comes first among those below it, so moving past the first entry replays one path from a leaf
// to the root. Each source's head keeps the first sixteen key bytes as two numbers, so most
// comparisons are integer comparisons.
class Merge {
 public:
  Merge(Builder& b, const std::vector<std::vector<uint32_t>>& parts) : b_(b) {
    const std::size_t entry = b.ks + 4;
    std::size_t held = b.fill.n * entry;
    for (const auto& p : parts) held += p.size() * sizeof(uint32_t);
    const std::size_t room = b.budget > held ? b.budget - held : b.budget / 4;
    const std::size_t each =
        b.runs.empty() ? 0 : std::clamp<std::size_t>(room / b.runs.size(), 16 * entry, std::size_t{1} << 20);
    for (const Extent& e : b.runs) {
      Source s;
      s.next_off = e.start;
      s.left = e.count;
      s.buf.resize(each / entry * entry);
      sources_.push_back(std::move(s));
    }
    for (const auto& p : parts) {
      Source s;
      s.order = &p;
      sources_.push_back(std::move(s));
    }
    leaves_ = 1;
    while (leaves_ < sources_.size()) leaves_ *= 2;
    tree_.assign(2 * leaves_, kNone);
    for (std::size_t i = 0; i < sources_.size(); ++i)
      if (advance(sources_[i])) tree_[leaves_ + i] = static_cast<int>(i);
    for (std::size_t j = leaves_ - 1; j >= 1; --j) tree_[j] = first_of(tree_[2 * j], tree_[2 * j + 1]);
    if (leaves_ == 1) tree_[1] = tree_[leaves_];
  }

  // The smallest entry left, or false at the end (or on a failure: see status()).
  bool top(const uint8_t** key, uint32_t* recno) const {
    const int t = tree_[1];
    if (t == kNone) return false;
    *key = sources_[static_cast<std::size_t>(t)].key;
    *recno = sources_[static_cast<std::size_t>(t)].recno;
    return true;
  }
  // Moves past the entry top() gave.
  void pop() {
    const std::size_t i = static_cast<std::size_t>(tree_[1]);
    std::size_t j = leaves_ + i;
    if (!advance(sources_[i])) tree_[j] = kNone;
    if (leaves_ == 1) {
      tree_[1] = tree_[j];
      return;
    }
    for (j /= 2; j >= 1; j /= 2) tree_[j] = first_of(tree_[2 * j], tree_[2 * j + 1]);
  }
  const NtxStatus& status() const { return status_; }

 private:
  static constexpr int kNone = -1;

  struct Source {
    const uint8_t* key = nullptr;   // the current entry's key
    uint32_t recno = 0;
    uint64_t head[2] = {0, 0};      // its first sixteen bytes, big-endian
    // A spilled run: its buffer and what is still in the file.
    std::vector<uint8_t> buf;
    std::size_t pos = 0, len = 0;
    uint64_t next_off = 0;
    uint64_t left = 0;              // entries not yet read into the buffer
    // A part of the run in memory: its order and the next place in it.
    const std::vector<uint32_t>* order = nullptr;
    std::size_t next = 0;
  };

  bool advance(Source& s) {
    const std::size_t ks = b_.ks, entry = ks + 4;
    if (s.order) {
      const std::vector<uint32_t>& order = *s.order;
      if (s.next == order.size()) return false;
      // The entries lie all over the run: ask for them well ahead, as nothing else overlaps the wait.
      constexpr std::size_t kAhead = 16;
      if (s.next + kAhead < order.size()) {
        const uint32_t ahead = order[s.next + kAhead];
        __builtin_prefetch(b_.fill.keys.get() + static_cast<std::size_t>(ahead) * ks);
        __builtin_prefetch(&b_.fill.recnos[ahead]);
      }
      const uint32_t i = order[s.next++];
      s.key = b_.fill.keys.get() + static_cast<std::size_t>(i) * ks;
      s.recno = b_.fill.recnos[i];
      set_head(s);
      return true;
    }
    if (s.pos == s.len) {
      if (s.left == 0) return false;
      const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(s.left, s.buf.size() / entry)) * entry;
      std::size_t got = 0;
      while (got < want) {
        const ssize_t r = ::pread(b_.fd, s.buf.data() + got, want - got, static_cast<off_t>(s.next_off + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
          if (status_.ok()) status_ = spill_error(b_.dir, "read", r == 0 ? EIO : errno);
          return false;
        }
        got += static_cast<std::size_t>(r);
      }
      s.next_off += want;
      s.left -= want / entry;
      s.pos = 0;
      s.len = want;
    }
    s.key = s.buf.data() + s.pos;
    std::memcpy(&s.recno, s.key + ks, 4);
    set_head(s);
    s.pos += entry;
    return true;
  }

  void set_head(Source& s) const {
    s.head[0] = chunk_at(s.key, 0, b_.ks);
    s.head[1] = b_.ks > kChunk ? chunk_at(s.key, kChunk, b_.ks) : 0;
  }

  // Of two sources (kNone: none), the one whose entry comes first.
  int first_of(int x, int y) const {
    if (x == kNone) return y;
    if (y == kNone) return x;
    const Source& a = sources_[static_cast<std::size_t>(x)];
    const Source& b = sources_[static_cast<std::size_t>(y)];
    if (a.head[0] != b.head[0]) return a.head[0] < b.head[0] ? x : y;
    if (a.head[1] != b.head[1]) return a.head[1] < b.head[1] ? x : y;
    for (std::size_t d = 2 * kChunk; d < b_.ks; d += kChunk) {
      const uint64_t u = chunk_at(a.key, d, b_.ks), v = chunk_at(b.key, d, b_.ks);
      if (u != v) return u < v ? x : y;
    }
    return a.recno < b.recno ? x : y;
  }

  Builder& b_;
  std::vector<Source> sources_;
  std::size_t leaves_ = 1;
  std::vector<int> tree_;  // [1, leaves): inner nodes; [leaves, 2 leaves): the sources
  NtxStatus status_;
};

// Feeds the merged entries to emit (a unique index keeps the first of each key). A failure of emit
// comes back as it is; one of the merge's own reads, named as the sort's.
template <typename Emit>
NtxStatus merge_into(Builder& b, const std::vector<std::vector<uint32_t>>& parts, bool unique,
                     const std::string& name, Emit&& emit) {
  Merge m(b, parts);
  std::vector<uint8_t> prev(b.ks);
  bool have_prev = false;
  const uint8_t* key;
  uint32_t recno;
  while (m.top(&key, &recno)) {
    if (!unique || !have_prev || std::memcmp(prev.data(), key, b.ks) != 0) {
      if (unique) {
        std::memcpy(prev.data(), key, b.ks);
        have_prev = true;
      }
      if (NtxStatus st = emit(key, recno); !st.ok()) return st;
    }
    m.pop();
  }
  if (!m.status().ok()) return NtxStatus::io_error(name + ": sorting the keys: " + m.status().message());
  return {};
}

}  // namespace

NtxStatus write_tree(BlockFile& file, const Geometry& g, bool unique, NtxBuilder& entries, TreeWritten* out) {
  Builder& b = BuilderAccess::of(entries);
  auto failed = [&] {
    return b.status.code() == NtxStatus::Code::kIoError
               ? NtxStatus::io_error(file.name() + ": sorting the keys: " + b.status.message())
               : NtxStatus(b.status.code() == NtxStatus::Code::kInvalid ? NtxStatus::invalid(file.name() + ": " + b.status.message())
                                                                        : b.status);
  };
  if (!b.status.ok()) return failed();
  // The last run is sorted in two halves, one on the sorter thread (which may still be at the run
  // before), unless it is small or the index unique: then in one, here. A unique index whose entries
  // all fit in one run is thus sorted without a merge, its keys counted as they come out of the sort.
  std::vector<std::vector<uint32_t>> parts(1);
  const std::size_t n = b.fill.n;
  if (unique || n < kSplitAt) {
    parts[0] = KeySort(b.fill, b.ks, unique && b.runs.empty()).order();
  } else {
    parts.resize(2);
    Run& fill = b.fill;
    std::thread half;
    try {
      half = std::thread([&] { parts[1] = KeySort(fill, b.ks, false, n / 2, n).order(); });
    } catch (const std::system_error&) {
      parts[1] = KeySort(fill, b.ks, false, n / 2, n).order();
    }
    parts[0] = KeySort(fill, b.ks, false, 0, n / 2).order();
    if (half.joinable()) half.join();
  }
  b.join();
  if (!b.status.ok()) return failed();
  auto too_large = [&] { return NtxStatus::invalid(file.name() + ": " + kTooLarge); };

  if (parts.size() == 1 && b.runs.empty()) {
    TreeWriter w(file, g, parts[0].size(), b);
    if (!w.fits()) return too_large();
    for (uint32_t i : parts[0])
      if (NtxStatus st = w.add(b.fill.keys.get() + static_cast<std::size_t>(i) * b.ks, b.fill.recnos[i]); !st.ok())
        return st;
    return w.finish(out);
  }

  b.sorting.release();  // its entries are in the spill file now
  uint64_t count = b.total;
  if (unique) {  // the keys left once each are counted first: the tree's shape depends on it
    count = 0;
    NtxStatus st = merge_into(b, parts, true, file.name(), [&](const uint8_t*, uint32_t) {
      ++count;
      return NtxStatus();
    });
    if (!st.ok()) return st;
  }
  TreeWriter w(file, g, count, b);
  if (!w.fits()) return too_large();
  NtxStatus st = merge_into(b, parts, unique, file.name(), [&](const uint8_t* key, uint32_t recno) { return w.add(key, recno); });
  if (!st.ok()) return st;
  return w.finish(out);
}

}  // namespace ntx
}  // namespace qz
