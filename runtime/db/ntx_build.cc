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
#include <sched.h>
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
#include <tuple>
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

// Bytes a run costs per entry with `sorters` sorter threads: the run being collected and each
// sorter's, and the sort items of as many (this thread sorts a run itself when every sorter is busy,
// and the last run while they may still be at theirs).
std::size_t per_entry(std::size_t ks, std::size_t sorters) {
  return (sorters + 1) * ((ks + 4) + 2 * sizeof(SortItem) + sizeof(uint32_t));
}

// The processors this process may run on.
unsigned available_cpus() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
}

// Threads a build uses at most when it is not told.
constexpr unsigned kMostThreads = 8;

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

// What sorting a run needs besides its entries, kept from run to run by whoever sorts them, so that
// a build of many runs allocates (and the system zeroes) these arrays once.
struct SortScratch {
  std::vector<SortItem> items, spare;
  std::vector<uint32_t> order;
};

class KeySort {
 public:
  // The entries [begin, end) of the run (all of it by default).
  KeySort(const Run& r, std::size_t ks, bool unique, SortScratch& s, std::size_t begin = 0, std::size_t end = SIZE_MAX)
      : r_(r), ks_(ks), unique_(unique), s_(s) {
    const std::size_t n = std::min(end, r.n) - begin;
    s.items.resize(n);
    s.spare.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const uint32_t at = static_cast<uint32_t>(begin + i);
      s.items[i].set_chunk(chunk_at(key(at), 0, ks_));
      s.items[i].index = at;
    }
  }

  // The entries in order, in the scratch's order.
  std::vector<uint32_t>& order() {
    std::vector<uint32_t>& out = s_.order;
    out.clear();
    out.reserve(s_.items.size());
    sort_run(s_.items.data(), s_.spare.data(), s_.items.size(), 0, 0, out);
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
  SortScratch& s_;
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
NtxStatus sort_and_spill(const Run& r, std::size_t ks, int fd, uint64_t off, const std::string& dir, SortScratch& scratch) {
  const std::vector<uint32_t>& order = KeySort(r, ks, false, scratch).order();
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
  explicit Impl(int key_size) : ks(static_cast<std::size_t>(key_size)) {
    set_threads(0);
    set_budget(kDefaultBudget);
  }
  ~Impl() { reset(); }

  void set_budget(std::size_t bytes) {
    budget = bytes;
    run_cap = std::max<std::size_t>(16, budget / ntx::per_entry(ks, sorters.size()));
  }
  // n threads at most, this one included: n - 1 sorters (one at least, three at most).
  void set_threads(unsigned n) {
    threads = n ? n : std::min(ntx::available_cpus(), ntx::kMostThreads);
    sorters.clear();
    const unsigned s = std::clamp(threads, 2u, 4u) - 1;
    for (unsigned i = 0; i < s; ++i) sorters.push_back(std::make_unique<Sorter>());
  }

  // More entries than this cannot make a file of 4 GB, whatever the fill: collecting stops there.
  uint64_t most_entries() const {
    return ntx::kMaxFileSize / ntx::kPageSize * static_cast<uint64_t>(ntx::max_keys_for(static_cast<int>(ks)) + 1);
  }

  // A sorter thread with the run it has (or last had).
  struct Sorter {
    ntx::Run run;
    ntx::SortScratch scratch;
    std::thread thread;
    std::atomic<bool> busy{false};
    NtxStatus status;  // written by the thread, read after the join
  };

  // The sorter is done: its result is taken in.
  void join(Sorter& s) {
    if (!s.thread.joinable()) return;
    s.thread.join();
    if (status.ok() && !s.status.ok()) status = s.status;
  }
  void join_all() {
    for (auto& s : sorters) join(*s);
  }

  // A place in the spill file for a run of n entries.
  ntx::Extent place(std::size_t n) {
    const ntx::Extent e{spill_end, n};
    spill_end += n * (ks + 4);
    runs.push_back(e);
    return e;
  }

  // fill is full: it goes to a free sorter, and that sorter's old buffer is filled next. When every
  // sorter is still at a run (sorting is slower than collecting), this thread sorts and spills fill
  // itself rather than wait.
  void spill() {
    if (fd < 0) {
      status = ntx::open_spill(dir, &fd);
      if (!status.ok()) return;
    }
    Sorter* free = nullptr;
    for (auto& s : sorters)
      if (!s->busy.load(std::memory_order_acquire)) {
        free = s.get();
        break;
      }
    if (!free) {
      status = ntx::sort_and_spill(fill, ks, fd, place(fill.n).start, dir, own);
      fill.n = 0;
      return;
    }
    join(*free);
    if (!status.ok()) return;
    std::swap(fill, free->run);
    fill.allot(run_cap, ks);
    fill.n = 0;
    const ntx::Extent e = place(free->run.n);
    free->busy.store(true, std::memory_order_relaxed);
    auto work = [this, free, e] {
      try {
        free->status = ntx::sort_and_spill(free->run, ks, fd, e.start, dir, free->scratch);
      } catch (const std::bad_alloc&) {
        free->status = NtxStatus::io_error(ntx::spill_where(dir) + ": out of memory");
      }
      free->busy.store(false, std::memory_order_release);
    };
    try {
      free->thread = std::thread(work);
    } catch (const std::system_error&) {  // no thread to be had: done here
      work();
      if (status.ok() && !free->status.ok()) status = free->status;
    }
  }

  void reset() {
    join_all();
    if (fd >= 0) ::close(fd);
    fd = -1;
    spill_end = 0;
    runs.clear();
    fill.release();
    for (auto& s : sorters) {
      s->run.release();
      s->scratch = {};
      s->status = NtxStatus();
    }
    own = {};
    total = 0;
    status = NtxStatus();
  }

  const std::size_t ks;
  std::size_t budget = 0;
  std::size_t run_cap = 0;    // entries per run
  std::size_t hint = 0;       // entries announced by reserve()
  unsigned threads = 1;       // at most, this one included
  std::string dir;
  std::size_t total = 0;      // entries added
  ntx::Run fill;              // the run being collected
  std::vector<std::unique_ptr<Sorter>> sorters;
  ntx::SortScratch own;       // for the runs this thread sorts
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
void NtxBuilder::set_threads(int n) {
  if (impl_->total != 0) return;
  impl_->set_threads(static_cast<unsigned>(std::max(0, n)));
  impl_->set_budget(impl_->budget);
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

// --- The tree's shape and where its pages lie. Level 0 holds the leaves. A level of E entries takes
// p = ceil((E + 1) / (m + 1)) pages, p - 1 of its entries going up as the separators between them
// (the level above has p - 1 entries), so every page gets at least floor((p-1)·m / p) keys; the
// first `extra` pages of a level take one key more than the others. Pages lie level by level: the
// leaves from page 1 on in key order, then each level above, the root last. Both follow from the
// number of entries alone, so the writer of any stretch of the sorted entries knows, from where the
// stretch starts, on which page and in which slot each of its entries goes and where every page lies.
struct Layout {
  struct Level {
    uint64_t pages = 0, base = 0, extra = 0;
    uint64_t first = 0;  // pages of the levels below
    uint64_t keys(uint64_t j) const { return base + (j < extra ? 1 : 0); }
    // The level's entries before page j's first key: each page before it takes its keys and the
    // separator after it. The children of page j of the level above are this level's pages
    // start(j) .. start(j) + keys(j) of that level.
    uint64_t start(uint64_t j) const {
      return j <= extra ? j * (base + 2) : extra * (base + 2) + (j - extra) * (base + 1);
    }
    // The page entry e of the level goes to and its place there; keys(*j) for the separator after it.
    void place(uint64_t e, uint64_t* j, uint64_t* pos) const {
      const uint64_t big = extra * (base + 2);
      if (e < big) {
        *j = e / (base + 2);
        *pos = e % (base + 2);
      } else {
        *j = extra + (e - big) / (base + 1);
        *pos = (e - big) % (base + 1);
      }
    }
  };

  Layout(uint64_t entries, int max_keys) {
    const uint64_t m = static_cast<uint64_t>(max_keys);
    for (uint64_t e = entries;;) {
      Level l;
      l.pages = (e + 1 + m) / (m + 1);
      const uint64_t keys = e - (l.pages - 1);
      l.base = keys / l.pages;
      l.extra = keys % l.pages;
      l.first = total;
      levels.push_back(l);
      total += l.pages;
      if (l.pages == 1) break;
      e = l.pages - 1;
    }
  }
  bool fits() const { return (total + 1) * kPageSize <= kMaxFileSize; }
  uint32_t offset(std::size_t level, uint64_t page) const {
    return static_cast<uint32_t>((1 + levels[level].first + page) * kPageSize);
  }
  uint32_t root() const { return offset(levels.size() - 1, 0); }

  std::vector<Level> levels;
  uint64_t total = 0;  // pages
};

// A page holding keys keys, nothing in it yet: the slot table in order, the count.
void blank_page(const Geometry& g, uint64_t keys, uint8_t* page) {
  std::memset(page, 0, kPageSize);
  for (int i = 0; i <= g.max_keys; ++i) put16(page + 2 + 2 * i, g.slot_place(i));
  put16(page, static_cast<uint16_t>(keys));
}

// Pages of one level written as they are completed, consecutive ones a batch at a time.
class LevelStream {
 public:
  LevelStream(BlockFile& file, std::size_t batch) : file_(file), cap_(batch) {}
  NtxStatus put(uint32_t off, const uint8_t* page) {
    if (n_ && off != start_ + n_ * kPageSize) {
      if (NtxStatus st = flush(); !st.ok()) return st;
    }
    if (buf_.empty()) buf_.resize(cap_ * kPageSize);
    if (n_ == 0) start_ = off;
    std::memcpy(&buf_[n_ * kPageSize], page, kPageSize);
    if (++n_ == cap_) return flush();
    return {};
  }
  NtxStatus flush() {
    if (n_ == 0) return {};
    if (!file_.write_at(start_, buf_.data(), n_ * kPageSize))
      return NtxStatus::io_error(page_where(file_.name(), start_) + "cannot write: " + file_.last_error());
    written_ += n_;
    // The disk starts on what is written while the rest is being made; the sync after the build then
    // waits for little more than the last stretch.
    behind_ += n_ * kPageSize;
    if (behind_ >= kBehind) {
      file_.write_behind(start_ + n_ * kPageSize - behind_, behind_);
      behind_ = 0;
    }
    n_ = 0;
    return {};
  }
  uint64_t written() const { return written_; }

 private:
  static constexpr uint64_t kBehind = 4u << 20;
  BlockFile& file_;
  const std::size_t cap_;
  std::vector<uint8_t> buf_;
  uint64_t start_ = 0;
  std::size_t n_ = 0;
  uint64_t written_ = 0;
  uint64_t behind_ = 0;  // written since the last hint (consecutive: a level's pages come in order)
};

// A page that a writer did not fill from its first slot to its last: the pages at either end of its
// stretch of entries, on each level, which it shares with the writers of the stretches beside it.
// Each writer puts in the keys of its own entries (and every page's children, known beforehand) and
// leaves the other slots zero, so the shares put together byte by byte (or) make the page.
struct Partial {
  std::size_t level;
  uint64_t page;
  std::array<uint8_t, kPageSize> bytes;
};

// Writes the pages for the sorted entries from rank `from` on, given in order: a page when its last
// key is placed, when this writer placed all of them; the partial pages when it finishes.
class TreeWriter {
 public:
  TreeWriter(BlockFile& file, const Geometry& g, const Layout& layout, uint64_t from)
      : file_(file), g_(g), layout_(layout) {
    levels_.reserve(layout.levels.size());
    uint64_t e = from;  // the entries of the level before this writer's first
    for (std::size_t lv = 0; lv < layout.levels.size(); ++lv) {
      Level& s = levels_.emplace_back(file, lv == 0 ? 64 : 8);
      layout.levels[lv].place(e, &s.page, &s.pos);
      e = s.page;  // the separators below page j: one after each page before it
    }
  }

  NtxStatus add(const uint8_t* key, uint32_t recno) {
    for (std::size_t lv = 0; lv < levels_.size(); ++lv) {
      Level& s = levels_[lv];
      const uint64_t keys = layout_.levels[lv].keys(s.page);
      if (s.pos == keys) {  // the separator after the page: it goes up
        ++s.page;
        s.pos = 0;
        continue;
      }
      if (!s.open || s.opened != s.page) {
        if (s.open) set_aside(lv);
        open(lv);
      }
      uint8_t* item = s.buf.data() + g_.slot_place(static_cast<int>(s.pos));
      put32(item + 4, recno);
      std::memcpy(item + kItemOverhead, key, static_cast<std::size_t>(g_.key_size));
      if (++s.pos == keys && s.whole) {
        s.open = false;
        return s.stream.put(layout_.offset(lv, s.opened), s.buf.data());
      }
      return {};
    }
    return NtxStatus::corrupt(file_.name() + ": building: more entries than counted");
  }

  // Writes what waits and hands over the partial pages.
  NtxStatus finish(std::vector<Partial>* out) {
    for (std::size_t lv = 0; lv < levels_.size(); ++lv) {
      if (levels_[lv].open) set_aside(lv);
      if (NtxStatus st = levels_[lv].stream.flush(); !st.ok()) return st;
    }
    *out = std::move(partials_);
    return {};
  }

  uint64_t written() const {
    uint64_t n = 0;
    for (const Level& s : levels_) n += s.stream.written();
    return n;
  }

 private:
  struct Level {
    Level(BlockFile& file, std::size_t batch) : stream(file, batch) {}
    uint64_t page = 0, pos = 0;  // where the level's next entry goes (pos = keys: the separator)
    bool open = false;           // buf holds page `opened`
    bool whole = false;          // ... from its first key on
    uint64_t opened = 0;
    std::array<uint8_t, kPageSize> buf{};
    LevelStream stream;
  };

  void open(std::size_t lv) {
    Level& s = levels_[lv];
    const Layout::Level& l = layout_.levels[lv];
    const uint64_t keys = l.keys(s.page);
    blank_page(g_, keys, s.buf.data());
    if (lv > 0) {
      const uint64_t first = l.start(s.page);
      for (uint64_t i = 0; i <= keys; ++i)
        put32(s.buf.data() + g_.slot_place(static_cast<int>(i)), layout_.offset(lv - 1, first + i));
    }
    s.open = true;
    s.opened = s.page;
    s.whole = s.pos == 0;
  }

  void set_aside(std::size_t lv) {
    Level& s = levels_[lv];
    partials_.push_back({lv, s.opened, s.buf});
    s.open = false;
  }

  BlockFile& file_;
  const Geometry g_;
  const Layout& layout_;
  std::vector<Level> levels_;
  std::vector<Partial> partials_;
};

// --- The sorted sources: the spilled runs and the parts of the last run (each sorted in memory,
// given by its order), each a sorted sequence of entries that can be read at any place.
struct Source {
  const Extent* run = nullptr;                // a spilled run, or
  const std::vector<uint32_t>* order = nullptr;  // a part of the last run
  uint64_t size() const { return run ? run->count : order->size(); }
};

// Entry k of source s: its key into key (key-size bytes) and its record number.
NtxStatus read_entry(const Builder& b, const Source& s, uint64_t k, uint8_t* key, uint32_t* recno) {
  if (s.order) {
    const uint32_t i = (*s.order)[k];
    std::memcpy(key, b.fill.keys.get() + static_cast<std::size_t>(i) * b.ks, b.ks);
    *recno = b.fill.recnos[i];
    return {};
  }
  uint8_t e[kMaxKeySize + 4];
  const std::size_t entry = b.ks + 4;
  const off_t at = static_cast<off_t>(s.run->start + k * entry);
  for (std::size_t got = 0; got < entry;) {
    const ssize_t r = ::pread(b.fd, e + got, entry - got, at + static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return spill_error(b.dir, "read", r == 0 ? EIO : errno);
    got += static_cast<std::size_t>(r);
  }
  std::memcpy(key, e, b.ks);
  std::memcpy(recno, e + b.ks, 4);
  return {};
}

// Orders (key, recno) pairs; by key alone when !by_recno.
int compare_entries(const uint8_t* a, uint32_t ra, const uint8_t* b, uint32_t rb, std::size_t ks, bool by_recno) {
  if (const int c = std::memcmp(a, b, ks); c != 0) return c;
  if (!by_recno) return 0;
  return ra < rb ? -1 : ra > rb ? 1 : 0;
}

// The first place in s whose entry is not less than (key, recno) (by key alone when !by_recno).
NtxStatus lower_bound_in(const Builder& b, const Source& s, const uint8_t* key, uint32_t recno, bool by_recno, uint64_t* out) {
  uint64_t lo = 0, hi = s.size();
  uint8_t k[kMaxKeySize];
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    uint32_t r = 0;
    if (NtxStatus st = read_entry(b, s, mid, k, &r); !st.ok()) return st;
    if (compare_entries(k, r, key, recno, b.ks, by_recno) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  *out = lo;
  return {};
}

// Where the sources are cut into `parts` stretches of about equal size: at[p][i] is the first place
// of source i in stretch p (at[parts][i] its size). The cuts are entries found among samples taken
// evenly from every source, each sample standing for the entries up to the next; in a unique index
// they fall between keys, so that the entries of one key are in one stretch.
NtxStatus cut_sources(const Builder& b, const std::vector<Source>& sources, std::size_t parts, bool unique,
                      std::vector<std::vector<uint64_t>>* at) {
  at->assign(parts + 1, std::vector<uint64_t>(sources.size(), 0));
  uint64_t total = 0;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    (*at)[parts][i] = sources[i].size();
    total += sources[i].size();
  }
  if (parts == 1) return {};
  struct Sample {
    std::vector<uint8_t> key;
    uint32_t recno;
    double weight;
  };
  constexpr uint64_t kSamples = 64;  // a source
  std::vector<Sample> samples;
  for (const Source& s : sources) {
    const uint64_t n = s.size(), q = std::min(n, kSamples);
    for (uint64_t k = 0; k < q; ++k) {
      Sample x{std::vector<uint8_t>(b.ks), 0, static_cast<double>(n) / static_cast<double>(q)};
      if (NtxStatus st = read_entry(b, s, k * n / q, x.key.data(), &x.recno); !st.ok()) return st;
      samples.push_back(std::move(x));
    }
  }
  std::sort(samples.begin(), samples.end(), [&](const Sample& x, const Sample& y) {
    return compare_entries(x.key.data(), x.recno, y.key.data(), y.recno, b.ks, true) < 0;
  });
  double seen = 0;
  std::size_t next = 0;
  for (std::size_t p = 1; p < parts; ++p) {
    const double want = static_cast<double>(total) * static_cast<double>(p) / static_cast<double>(parts);
    while (next + 1 < samples.size() && seen + samples[next].weight <= want) seen += samples[next++].weight;
    const Sample& cut = samples[next];
    for (std::size_t i = 0; i < sources.size(); ++i) {
      if (NtxStatus st = lower_bound_in(b, sources[i], cut.key.data(), cut.recno, !unique, &(*at)[p][i]); !st.ok())
        return st;
    }
  }
  return {};
}

// One stretch of the sources (source i from first[i] to end[i]) merged in (key, record number)
// order by a tournament: each inner node of the tree holds the source whose entry comes first among
// those below it, so moving past the first entry replays one path from a leaf to the root. Each
// source's head keeps the first sixteen key bytes as two numbers, so most comparisons are integer
// comparisons. A spilled run is read through a buffer of `buffer` bytes.
class Merge {
 public:
  Merge(const Builder& b, const std::vector<Source>& sources, const std::vector<uint64_t>& first,
        const std::vector<uint64_t>& end, std::size_t buffer)
      : b_(b) {
    const std::size_t entry = b.ks + 4;
    for (std::size_t i = 0; i < sources.size(); ++i) {
      Head h;
      if (sources[i].run) {
        h.next_off = sources[i].run->start + first[i] * entry;
        h.left = end[i] - first[i];
        h.buf.resize(std::max<std::size_t>(entry, buffer / entry * entry));
      } else {
        h.order = sources[i].order;
        h.next = first[i];
        h.end = end[i];
      }
      heads_.push_back(std::move(h));
    }
    leaves_ = 1;
    while (leaves_ < heads_.size()) leaves_ *= 2;
    tree_.assign(2 * leaves_, kNone);
    for (std::size_t i = 0; i < heads_.size(); ++i)
      if (advance(heads_[i])) tree_[leaves_ + i] = static_cast<int>(i);
    for (std::size_t j = leaves_ - 1; j >= 1; --j) tree_[j] = first_of(tree_[2 * j], tree_[2 * j + 1]);
    if (leaves_ == 1) tree_[1] = tree_[leaves_];
  }

  // The smallest entry left, or false at the end (or on a failure: see status()).
  bool top(const uint8_t** key, uint32_t* recno) const {
    const int t = tree_[1];
    if (t == kNone) return false;
    *key = heads_[static_cast<std::size_t>(t)].key;
    *recno = heads_[static_cast<std::size_t>(t)].recno;
    return true;
  }
  // Moves past the entry top() gave.
  void pop() {
    const std::size_t i = static_cast<std::size_t>(tree_[1]);
    std::size_t j = leaves_ + i;
    if (!advance(heads_[i])) tree_[j] = kNone;
    if (leaves_ == 1) {
      tree_[1] = tree_[j];
      return;
    }
    for (j /= 2; j >= 1; j /= 2) tree_[j] = first_of(tree_[2 * j], tree_[2 * j + 1]);
  }
  const NtxStatus& status() const { return status_; }

 private:
  static constexpr int kNone = -1;

  struct Head {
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
    std::size_t next = 0, end = 0;
  };

  bool advance(Head& s) {
    const std::size_t ks = b_.ks, entry = ks + 4;
    if (s.order) {
      const std::vector<uint32_t>& order = *s.order;
      if (s.next == s.end) return false;
      // The entries lie all over the run: ask for them well ahead, as nothing else overlaps the wait.
      constexpr std::size_t kAhead = 16;
      if (s.next + kAhead < s.end) {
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

  void set_head(Head& s) const {
    s.head[0] = chunk_at(s.key, 0, b_.ks);
    s.head[1] = b_.ks > kChunk ? chunk_at(s.key, kChunk, b_.ks) : 0;
  }

  // Of two sources (kNone: none), the one whose entry comes first.
  int first_of(int x, int y) const {
    if (x == kNone) return y;
    if (y == kNone) return x;
    const Head& a = heads_[static_cast<std::size_t>(x)];
    const Head& b = heads_[static_cast<std::size_t>(y)];
    if (a.head[0] != b.head[0]) return a.head[0] < b.head[0] ? x : y;
    if (a.head[1] != b.head[1]) return a.head[1] < b.head[1] ? x : y;
    for (std::size_t d = 2 * kChunk; d < b_.ks; d += kChunk) {
      const uint64_t u = chunk_at(a.key, d, b_.ks), v = chunk_at(b.key, d, b_.ks);
      if (u != v) return u < v ? x : y;
    }
    return a.recno < b.recno ? x : y;
  }

  const Builder& b_;
  std::vector<Head> heads_;
  std::size_t leaves_ = 1;
  std::vector<int> tree_;  // [1, leaves): inner nodes; [leaves, 2 leaves): the sources
  NtxStatus status_;
};

// Feeds the merged entries of a stretch to emit (a unique index keeps the first of each key); gives
// up, *stopped and no failure of its own, once stop is set (another stretch failed). A failure of
// emit comes back as it is; one of the merge's own reads, named as the sort's.
template <typename Emit>
NtxStatus merge_into(Merge& m, const Builder& b, bool unique, const std::string& name, const std::atomic<bool>& stop,
                     bool* stopped, Emit&& emit) {
  *stopped = false;
  std::vector<uint8_t> prev(b.ks);
  bool have_prev = false;
  const uint8_t* key;
  uint32_t recno;
  for (uint64_t n = 0; m.top(&key, &recno); ++n) {
    if (!unique || !have_prev || std::memcmp(prev.data(), key, b.ks) != 0) {
      if (unique) {
        std::memcpy(prev.data(), key, b.ks);
        have_prev = true;
      }
      if (NtxStatus st = emit(key, recno); !st.ok()) return st;
    }
    m.pop();
    if ((n & 4095) == 4095 && stop.load(std::memory_order_relaxed)) {
      *stopped = true;
      return {};
    }
  }
  if (!m.status().ok()) return NtxStatus::io_error(name + ": sorting the keys: " + m.status().message());
  return {};
}

// Runs work(p) for p in [0, n): p = 0 on this thread, the others on threads of their own (here, in
// turn, when no thread can be had), while this one, its own share done, waits for them.
template <typename Work>
void run_parts(std::size_t n, Work&& work) {
  std::vector<std::thread> threads;
  std::vector<std::size_t> here;
  for (std::size_t p = 1; p < n; ++p) {
    try {
      threads.emplace_back([&work, p] { work(p); });
    } catch (const std::system_error&) {
      here.push_back(p);
    }
  }
  work(0);
  for (std::size_t p : here) work(p);
  for (std::thread& t : threads) t.join();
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
  // The last run is sorted in two halves, one on a thread of its own (the sorters may still be at
  // the runs before), unless it is small or the index unique: then in one, here. A unique index
  // whose entries all fit in one run is thus sorted without a merge, its keys counted as they come
  // out of the sort.
  std::vector<SortScratch> scratch(unique || b.fill.n < kSplitAt ? 1 : 2);
  std::vector<std::vector<uint32_t>> parts(scratch.size());
  const std::size_t n = b.fill.n;
  if (parts.size() == 1) {
    parts[0] = std::move(KeySort(b.fill, b.ks, unique && b.runs.empty(), scratch[0]).order());
  } else {
    run_parts(2, [&](std::size_t p) {
      parts[p] = std::move(KeySort(b.fill, b.ks, false, scratch[p], p * (n / 2), p == 0 ? n / 2 : n).order());
    });
  }
  scratch.clear();
  b.join_all();
  if (!b.status.ok()) return failed();
  for (auto& s : b.sorters) s->run.release();  // their entries are in the spill file now
  b.own = {};

  std::vector<Source> sources;
  for (const Extent& e : b.runs) sources.push_back({&e, nullptr});
  for (const auto& p : parts) sources.push_back({nullptr, &p});
  // The entries are the index's, unless a unique index's runs may hold a key more than once.
  const bool counted = !unique || (b.runs.empty() && parts.size() == 1);
  uint64_t total = 0;
  for (const Source& src : sources) total += src.size();
  const std::size_t stretches = std::clamp<std::size_t>(b.total / (1 << 15), 1, b.threads);
  std::vector<std::vector<uint64_t>> at;
  if (NtxStatus st = cut_sources(b, sources, stretches, unique, &at); !st.ok())
    return NtxStatus::io_error(file.name() + ": sorting the keys: " + st.message());

  // What the merges may read through at once: the budget that the last run's entries and orders leave.
  std::size_t held = b.fill.n * (b.ks + 4);
  for (const auto& p : parts) held += p.size() * sizeof(uint32_t);
  const std::size_t room = b.budget > held ? b.budget - held : b.budget / 4;
  const std::size_t buffer =
      b.runs.empty() ? 0 : std::clamp<std::size_t>(room / (b.runs.size() * stretches), 16 * (b.ks + 4), std::size_t{1} << 20);

  std::atomic<bool> stop{false};
  std::vector<NtxStatus> status(stretches);
  // A unique index keeps the first entry of each key: its stretches are counted first, as where each
  // begins in the tree depends on the entries before it.
  std::vector<uint64_t> from(stretches + 1, 0);
  if (counted) {
    for (std::size_t p = 1; p <= stretches; ++p) {
      from[p] = 0;
      for (uint64_t v : at[p]) from[p] += v;
    }
    from[stretches] = total;
  } else {
    std::vector<uint64_t> counts(stretches, 0);
    run_parts(stretches, [&](std::size_t p) {
      Merge m(b, sources, at[p], at[p + 1], buffer);
      bool stopped = false;
      status[p] = merge_into(m, b, true, file.name(), stop, &stopped, [&](const uint8_t*, uint32_t) {
        ++counts[p];
        return NtxStatus();
      });
      if (!status[p].ok()) stop = true;
    });
    for (const NtxStatus& st : status)
      if (!st.ok()) return st;
    for (std::size_t p = 0; p < stretches; ++p) from[p + 1] = from[p] + counts[p];
  }
  const uint64_t count = from[stretches];

  const Layout layout(count, g.max_keys);
  if (!layout.fits()) return NtxStatus::invalid(file.name() + ": " + kTooLarge);
  ProgressMeter meter(b.progress, b.progress_what, count);
  std::vector<std::atomic<uint64_t>> done(stretches);
  std::vector<std::vector<Partial>> partials(stretches);
  std::vector<uint64_t> written(stretches, 0);
  run_parts(stretches, [&](std::size_t p) {
    TreeWriter w(file, g, layout, from[p]);
    Merge m(b, sources, at[p], at[p + 1], buffer);
    uint64_t added = 0;
    bool stopped = false;
    NtxStatus st = merge_into(m, b, unique && !counted, file.name(), stop, &stopped, [&](const uint8_t* key, uint32_t recno) {
      if ((++added & 1023) == 0) {
        done[p].store(added, std::memory_order_relaxed);
        if (p == 0) {  // this thread tells how far all have come
          uint64_t all = 0;
          for (const auto& d : done) all += d.load(std::memory_order_relaxed);
          meter.tick(all);
        }
      }
      return w.add(key, recno);
    });
    if (stopped) return;
    if (st.ok()) st = w.finish(&partials[p]);
    written[p] = w.written();
    if (!st.ok()) stop = true;
    status[p] = st;
  });
  for (const NtxStatus& st : status)
    if (!st.ok()) return st;

  // The pages the stretches share, put together; with no entries at all, the root is one empty leaf.
  std::vector<Partial> shared;
  for (auto& ps : partials)
    for (Partial& x : ps) shared.push_back(std::move(x));
  std::sort(shared.begin(), shared.end(),
            [](const Partial& x, const Partial& y) { return std::tie(x.level, x.page) < std::tie(y.level, y.page); });
  uint64_t pages = 0;
  for (uint64_t w : written) pages += w;
  std::array<uint8_t, kPageSize> page;
  for (std::size_t i = 0; i < shared.size();) {
    page = shared[i].bytes;
    std::size_t j = i + 1;
    for (; j < shared.size() && shared[j].level == shared[i].level && shared[j].page == shared[i].page; ++j)
      for (std::size_t k = 0; k < kPageSize; ++k) page[k] |= shared[j].bytes[k];
    const uint32_t off = layout.offset(shared[i].level, shared[i].page);
    if (!file.write_at(off, page.data(), kPageSize))
      return NtxStatus::io_error(page_where(file.name(), off) + "cannot write: " + file.last_error());
    ++pages;
    i = j;
  }
  if (count == 0) {
    blank_page(g, 0, page.data());
    if (!file.write_at(layout.root(), page.data(), kPageSize))
      return NtxStatus::io_error(page_where(file.name(), layout.root()) + "cannot write: " + file.last_error());
    ++pages;
  }
  meter.tick(count);
  out->root = layout.root();
  out->length = (layout.total + 1) * kPageSize;
  out->pages = pages;
  return {};
}

}  // namespace ntx
}  // namespace qz
