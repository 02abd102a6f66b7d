// The bulk build's first half: entries collected in runs within a memory budget, each full run
// sorted and spilled to an unlinked file, the last run sorted in memory, and all of them cut into
// stretches that ntx_build.cc merges into the tree (ntx_build_internal.h).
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
// Spill file: runs back to back (Extent in ntx_build_internal.h).
#include "runtime/db/ntx_build_internal.h"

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

// A last run of fewer entries is sorted in one piece.
constexpr std::size_t kSplitAt = 1 << 16;

constexpr std::size_t kRadixMin = 256;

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

}  // namespace

NtxStatus spill_error(const std::string& dir, const char* what, int err) {
  return NtxStatus::io_error(spill_where(dir) + ": " + what + ": " + std::strerror(err));
}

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

// --- The sorted sources.

// Entry k of source s: its key into key (key-size bytes) and its record number.
NtxStatus read_entry(const SortedEntries& sorted, const Source& s, uint64_t k, uint8_t* key, uint32_t* recno) {
  if (s.order) {
    const uint32_t i = (*s.order)[k];
    std::memcpy(key, sorted.keys + static_cast<std::size_t>(i) * sorted.ks, sorted.ks);
    *recno = sorted.recnos[i];
    return {};
  }
  uint8_t e[kMaxKeySize + 4];
  const std::size_t entry = sorted.ks + 4;
  const off_t at = static_cast<off_t>(s.run->start + k * entry);
  for (std::size_t got = 0; got < entry;) {
    const ssize_t r = ::pread(sorted.fd, e + got, entry - got, at + static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return spill_error(sorted.dir, "read", r == 0 ? EIO : errno);
    got += static_cast<std::size_t>(r);
  }
  std::memcpy(key, e, sorted.ks);
  std::memcpy(recno, e + sorted.ks, 4);
  return {};
}

// Orders (key, recno) pairs; by key alone when !by_recno.
int compare_entries(const uint8_t* a, uint32_t ra, const uint8_t* b, uint32_t rb, std::size_t ks, bool by_recno) {
  if (const int c = std::memcmp(a, b, ks); c != 0) return c;
  if (!by_recno) return 0;
  return ra < rb ? -1 : ra > rb ? 1 : 0;
}

// The first place in s whose entry is not less than (key, recno) (by key alone when !by_recno).
NtxStatus lower_bound_in(const SortedEntries& sorted, const Source& s, const uint8_t* key, uint32_t recno, bool by_recno,
                         uint64_t* out) {
  uint64_t lo = 0, hi = s.size();
  uint8_t k[kMaxKeySize];
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    uint32_t r = 0;
    if (NtxStatus st = read_entry(sorted, s, mid, k, &r); !st.ok()) return st;
    if (compare_entries(k, r, key, recno, sorted.ks, by_recno) < 0)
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
NtxStatus cut_sources(const SortedEntries& sorted, std::size_t parts, bool unique, std::vector<std::vector<uint64_t>>* at) {
  const std::vector<Source>& sources = sorted.sources;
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
      Sample x{std::vector<uint8_t>(sorted.ks), 0, static_cast<double>(n) / static_cast<double>(q)};
      if (NtxStatus st = read_entry(sorted, s, k * n / q, x.key.data(), &x.recno); !st.ok()) return st;
      samples.push_back(std::move(x));
    }
  }
  std::sort(samples.begin(), samples.end(), [&](const Sample& x, const Sample& y) {
    return compare_entries(x.key.data(), x.recno, y.key.data(), y.recno, sorted.ks, true) < 0;
  });
  double seen = 0;
  std::size_t next = 0;
  for (std::size_t p = 1; p < parts; ++p) {
    const double want = static_cast<double>(total) * static_cast<double>(p) / static_cast<double>(parts);
    while (next + 1 < samples.size() && seen + samples[next].weight <= want) seen += samples[next++].weight;
    const Sample& cut = samples[next];
    for (std::size_t i = 0; i < sources.size(); ++i) {
      if (NtxStatus st = lower_bound_in(sorted, sources[i], cut.key.data(), cut.recno, !unique, &(*at)[p][i]); !st.ok())
        return st;
    }
  }
  return {};
}


}  // namespace

Merge::Merge(const SortedEntries& s, std::size_t stretch) : s_(s) {
  const std::vector<uint64_t>& first = s.at[stretch];
  const std::vector<uint64_t>& end = s.at[stretch + 1];
  const std::size_t entry = s.ks + 4;
  for (std::size_t i = 0; i < s.sources.size(); ++i) {
    Head h;
    if (s.sources[i].run) {
      h.next_off = s.sources[i].run->start + first[i] * entry;
      h.left = end[i] - first[i];
      h.buf.resize(std::max<std::size_t>(entry, s.buffer / entry * entry));
    } else {
      h.order = s.sources[i].order;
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

bool Merge::refill(Head& s) {
  if (s.left == 0) return false;
  const std::size_t entry = s_.ks + 4;
  const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(s.left, s.buf.size() / entry)) * entry;
  std::size_t got = 0;
  while (got < want) {
    const ssize_t r = ::pread(s_.fd, s.buf.data() + got, want - got, static_cast<off_t>(s.next_off + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      if (status_.ok()) status_ = spill_error(s_.dir, "read", r == 0 ? EIO : errno);
      return false;
    }
    got += static_cast<std::size_t>(r);
  }
  s.next_off += want;
  s.left -= want / entry;
  s.pos = 0;
  s.len = want;
  return true;
}

NtxStatus sort_entries(NtxBuilder& entries, bool unique, const std::string& name, SortedEntries* out) {
  Builder& b = BuilderAccess::of(entries);
  auto failed = [&] {
    return b.status.code() == NtxStatus::Code::kIoError
               ? NtxStatus::io_error(name + ": sorting the keys: " + b.status.message())
               : NtxStatus(b.status.code() == NtxStatus::Code::kInvalid ? NtxStatus::invalid(name + ": " + b.status.message())
                                                                        : b.status);
  };
  if (!b.status.ok()) return failed();
  // The last run is sorted in two halves, one on a thread of its own (the sorters may still be at
  // the runs before), unless it is small or the index unique: then in one, here. A unique index
  // whose entries all fit in one run is thus sorted without a merge, its keys counted as they come
  // out of the sort.
  std::vector<SortScratch> scratch(unique || b.fill.n < kSplitAt ? 1 : 2);
  std::vector<std::vector<uint32_t>>& parts = out->parts;
  parts.resize(scratch.size());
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

  out->ks = b.ks;
  out->keys = b.fill.keys.get();
  out->recnos = b.fill.recnos.get();
  out->fd = b.fd;
  out->dir = b.dir;
  out->progress = b.progress;
  out->progress_what = b.progress_what;
  std::vector<Source>& sources = out->sources;
  for (const Extent& e : b.runs) sources.push_back({&e, nullptr});
  for (const auto& p : parts) sources.push_back({nullptr, &p});
  // The entries are the index's, unless a unique index's runs may hold a key more than once.
  const bool counted = !unique || (b.runs.empty() && parts.size() == 1);
  out->dedupe = !counted;
  uint64_t total = 0;
  for (const Source& src : sources) total += src.size();
  const std::size_t stretches = std::clamp<std::size_t>(b.total / (1 << 15), 1, b.threads);
  std::vector<std::vector<uint64_t>>& at = out->at;
  if (NtxStatus st = cut_sources(*out, stretches, unique, &at); !st.ok())
    return NtxStatus::io_error(name + ": sorting the keys: " + st.message());

  // What the merges may read through at once: the budget that the last run's entries and orders leave.
  std::size_t held = b.fill.n * (b.ks + 4);
  for (const auto& p : parts) held += p.size() * sizeof(uint32_t);
  const std::size_t room = b.budget > held ? b.budget - held : b.budget / 4;
  out->buffer =
      b.runs.empty() ? 0 : std::clamp<std::size_t>(room / (b.runs.size() * stretches), 16 * (b.ks + 4), std::size_t{1} << 20);

  // Where each stretch begins in the tree depends on the entries before it: those of a unique index
  // that keeps the first of each key are counted by a merge first.
  std::vector<uint64_t>& from = out->from;
  from.assign(stretches + 1, 0);
  if (counted) {
    for (std::size_t p = 1; p <= stretches; ++p) {
      from[p] = 0;
      for (uint64_t v : at[p]) from[p] += v;
    }
    from[stretches] = total;
    return {};
  }
  std::atomic<bool> stop{false};
  std::vector<NtxStatus> status(stretches);
  std::vector<uint64_t> counts(stretches, 0);
  run_parts(stretches, [&](std::size_t p) {
    bool stopped = false;
    status[p] = merge_stretch(*out, p, name, stop, &stopped, [&](const uint8_t*, uint32_t) {
      ++counts[p];
      return NtxStatus();
    });
    if (!status[p].ok()) stop = true;
  });
  for (const NtxStatus& st : status)
    if (!st.ok()) return st;
  for (std::size_t p = 0; p < stretches; ++p) from[p + 1] = from[p] + counts[p];
  return {};
}

}  // namespace ntx
}  // namespace qz
