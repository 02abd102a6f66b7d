// What the two halves of a bulk build share. ntx_sort.cc collects an NtxBuilder's entries in runs,
// sorts them, spills the full ones and, at the build, makes of them SortedEntries: sorted sources
// cut into stretches of about equal size. ntx_build.cc merges each stretch, on a thread of its own,
// into the tree's pages (write_tree, ntx_build.h). Private to those two files.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "runtime/db/ntx.h"
#include "runtime/db/ntx_format.h"

namespace qz::ntx {

constexpr const char* kTooLarge = "index too large for one file (4 GB)";

// Keys are compared eight bytes at a time as big-endian integers ("chunks").
constexpr std::size_t kChunk = 8;

// Key bytes [depth, depth + 8) as a chunk, zeros past the end of the key.
inline uint64_t chunk_at(const uint8_t* key, std::size_t depth, std::size_t ks) {
  uint64_t v = 0;
  if (depth + kChunk <= ks) std::memcpy(&v, key + depth, kChunk);
  else if (depth < ks) std::memcpy(&v, key + depth, ks - depth);  // the last bytes; zeros after them
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// "spill file in <dir>: <what>: <the system's reason>".
NtxStatus spill_error(const std::string& dir, const char* what, int err);

// A run in the spill file: its entries back to back in sorted order, an entry being the key bytes and
// the record number (4 bytes, in memory order: the file lives only as long as the build).
struct Extent {
  uint64_t start;   // byte offset in the spill file
  uint64_t count;   // entries
};

// A sorted sequence of entries that can be read at any place: a spilled run, or a part of the last
// run (sorted in memory, given by its order).
struct Source {
  const Extent* run = nullptr;                   // a spilled run, or
  const std::vector<uint32_t>* order = nullptr;  // a part of the last run
  uint64_t size() const { return run ? run->count : order->size(); }
};

// A builder's entries in order, ready to be merged a stretch at a time. The pointers are into the
// builder, which holds its last run and its spill file until it is emptied.
struct SortedEntries {
  std::size_t ks = 0;
  const uint8_t* keys = nullptr;     // the last run: its keys, ks bytes each, back to back
  const uint32_t* recnos = nullptr;  // ... and their record numbers
  int fd = -1;                       // the spill file (-1: nothing was spilled)
  std::string dir;                   // its directory, for messages
  std::vector<std::vector<uint32_t>> parts;  // the orders of the last run's parts
  std::vector<Source> sources;               // the spilled runs, then the parts
  std::vector<std::vector<uint64_t>> at;     // at[p][i]: source i's first place in stretch p; at[stretches] the sizes
  std::size_t buffer = 0;                    // the bytes a merge reads each spilled run through
  // A unique index sorted in more than one piece may hold a key in several: a merge keeps only the
  // first of each key.
  bool dedupe = false;
  std::vector<uint64_t> from;        // the index's entries before stretch p; from[stretches] all of them
  ProgressSink* progress = nullptr;  // where the builder was told to report the writing, and as what
  std::string progress_what;

  std::size_t stretches() const { return at.size() - 1; }
  uint64_t count() const { return from.back(); }
};

// Sorts what the builder still holds in memory (in two halves at once when it is large), waits for
// the runs being spilled and cuts the whole into stretches (one for each 32768 entries, as many as the
// builder's threads at most), counting the index's entries in each (a unique index's by a merge that
// keeps the first of each key). The builder's own failure comes back here, and the sort's, named as
// the index `name`'s. REQUIRES: out is fresh; the builder is not changed while out is in use.
NtxStatus sort_entries(NtxBuilder& entries, bool unique, const std::string& name, SortedEntries* out);

// One stretch of the sources merged in (key, record number) order by a tournament: each inner node of
// the tree holds the source whose entry comes first among those below it, so moving past the first
// entry replays one path from a leaf to the root. Each source's head keeps the first sixteen key bytes
// as two numbers, so most comparisons are integer comparisons. A spilled run is read through a buffer
// of s.buffer bytes.
class Merge {
 public:
  Merge(const SortedEntries& s, std::size_t stretch);

  // The smallest entry left, or false at the end (or on a failure: see status()).
  bool top(const uint8_t** key, uint32_t* recno) const {
    const int t = tree_[1];
    if (t == kNone) return false;
    *key = heads_[static_cast<std::size_t>(t)].key;
    *recno = heads_[static_cast<std::size_t>(t)].recno;
    return true;
  }
  // Moves past the entry top() gave. Inlined into each merge loop, where a call per entry would cost
  // a tenth of a build (the compiler does not inline it of its own accord there).
  [[gnu::always_inline]] void pop() {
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
    const std::size_t ks = s_.ks, entry = ks + 4;
    if (s.order) {
      const std::vector<uint32_t>& order = *s.order;
      if (s.next == s.end) return false;
      // The entries lie all over the run: ask for them well ahead, as nothing else overlaps the wait.
      constexpr std::size_t kAhead = 16;
      if (s.next + kAhead < s.end) {
        const uint32_t ahead = order[s.next + kAhead];
        __builtin_prefetch(s_.keys + static_cast<std::size_t>(ahead) * ks);
        __builtin_prefetch(&s_.recnos[ahead]);
      }
      const uint32_t i = order[s.next++];
      s.key = s_.keys + static_cast<std::size_t>(i) * ks;
      s.recno = s_.recnos[i];
      set_head(s);
      return true;
    }
    if (s.pos == s.len && !refill(s)) return false;
    s.key = s.buf.data() + s.pos;
    std::memcpy(&s.recno, s.key + ks, 4);
    set_head(s);
    s.pos += entry;
    return true;
  }

  // The run's buffer read again from the spill file; false at its end or on a failure.
  bool refill(Head& s);

  void set_head(Head& s) const {
    s.head[0] = chunk_at(s.key, 0, s_.ks);
    s.head[1] = s_.ks > kChunk ? chunk_at(s.key, kChunk, s_.ks) : 0;
  }

  // Of two sources (kNone: none), the one whose entry comes first.
  int first_of(int x, int y) const {
    if (x == kNone) return y;
    if (y == kNone) return x;
    const Head& a = heads_[static_cast<std::size_t>(x)];
    const Head& b = heads_[static_cast<std::size_t>(y)];
    if (a.head[0] != b.head[0]) return a.head[0] < b.head[0] ? x : y;
    if (a.head[1] != b.head[1]) return a.head[1] < b.head[1] ? x : y;
    for (std::size_t d = 2 * kChunk; d < s_.ks; d += kChunk) {
      const uint64_t u = chunk_at(a.key, d, s_.ks), v = chunk_at(b.key, d, s_.ks);
      if (u != v) return u < v ? x : y;
    }
    return a.recno < b.recno ? x : y;
  }

  const SortedEntries& s_;
  std::vector<Head> heads_;
  std::size_t leaves_ = 1;
  std::vector<int> tree_;  // [1, leaves): inner nodes; [leaves, 2 leaves): the sources
  NtxStatus status_;
};

// Feeds the merged entries of stretch p to emit (keeping the first of each key when s.dedupe); gives
// up, *stopped and no failure of its own, once stop is set (another stretch failed). A failure of
// emit comes back as it is; one of the merge's own reads, named as the sort's of the index `name`.
template <typename Emit>
NtxStatus merge_stretch(const SortedEntries& s, std::size_t p, const std::string& name, const std::atomic<bool>& stop,
                        bool* stopped, Emit&& emit) {
  Merge m(s, p);
  *stopped = false;
  std::vector<uint8_t> prev(s.ks);
  bool have_prev = false;
  const uint8_t* key;
  uint32_t recno;
  for (uint64_t n = 0; m.top(&key, &recno); ++n) {
    if (!s.dedupe || !have_prev || std::memcmp(prev.data(), key, s.ks) != 0) {
      if (s.dedupe) {
        std::memcpy(prev.data(), key, s.ks);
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

}  // namespace qz::ntx
