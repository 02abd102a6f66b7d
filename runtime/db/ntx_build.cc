#include "runtime/db/ntx_build.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

namespace qz {

NtxBuilder::NtxBuilder(int key_size) : key_size_(key_size) {}

void NtxBuilder::reserve(std::size_t entries) {
  keys_.reserve(entries * static_cast<std::size_t>(key_size_));
  recnos_.reserve(entries);
}

void NtxBuilder::add(std::string_view key, uint32_t recno) {
  const std::size_t ks = static_cast<std::size_t>(key_size_);
  const std::size_t n = std::min(key.size(), ks);
  const std::size_t at = keys_.size();
  keys_.resize(at + ks);
  std::memcpy(keys_.data() + at, key.data(), n);
  std::memset(keys_.data() + at + n, ' ', ks - n);
  recnos_.push_back(recno);
}

void NtxBuilder::clear() {
  keys_.clear();
  recnos_.clear();
}

namespace ntx {

namespace {

// The sort. Keys are compared eight bytes at a time as big-endian integers ("chunks"): a run of items
// is sorted by the chunk they carry, most significant byte first (a radix sort while the run is
// large, std::sort once it is small), and every group of items whose chunks are equal is sorted again
// by the next chunk of their keys, until the key is used up; a group of equal keys is then put in
// record order.
// Twelve bytes (the chunk in two halves keeps the alignment at four): the radix passes move less.
struct SortItem {
  uint32_t hi, lo;  // key bytes [depth, depth + 8) of the run it is in, big-endian, zeros past the end
  uint32_t index;   // the entry in the builder
  uint64_t chunk() const { return static_cast<uint64_t>(hi) << 32 | lo; }
  void set_chunk(uint64_t c) {
    hi = static_cast<uint32_t>(c >> 32);
    lo = static_cast<uint32_t>(c);
  }
};

constexpr std::size_t kChunk = 8;
constexpr std::size_t kRadixMin = 256;

uint64_t chunk_at(const uint8_t* key, std::size_t depth, std::size_t ks) {
  uint64_t v = 0;
  if (depth + kChunk <= ks) {
    std::memcpy(&v, key + depth, kChunk);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
  }
  for (std::size_t j = 0; j < kChunk; ++j) v = v << 8 | (depth + j < ks ? key[depth + j] : 0);
  return v;
}

class KeySort {
 public:
  KeySort(const NtxBuilder& b, bool unique)
      : b_(b), ks_(static_cast<std::size_t>(b.key_size())), unique_(unique), items_(b.size()) {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      items_[i].set_chunk(chunk_at(b.key(i), 0, ks_));
      items_[i].index = static_cast<uint32_t>(i);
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
    for (; byte < static_cast<int>(kChunk); ++byte) {
      const int shift = 8 * (static_cast<int>(kChunk) - 1 - byte);
      std::array<uint32_t, 257> at{};
      for (std::size_t i = 0; i < n; ++i) ++at[((a[i].chunk() >> shift) & 0xFF) + 1];
      if (at[((a[0].chunk() >> shift) & 0xFF) + 1] == n) continue;  // a byte every item shares
      for (std::size_t v = 1; v <= 256; ++v) at[v] += at[v - 1];
      // Dealt in order, so items with equal bytes keep theirs; at[v] moves on to the end of bucket v.
      for (std::size_t i = 0; i < n; ++i) t[at[(a[i].chunk() >> shift) & 0xFF]++] = a[i];
      for (std::size_t v = 0, begin = 0; v < 256; begin = at[v++])
        if (at[v] > begin) sort_run(t + begin, a + begin, at[v] - begin, depth, byte + 1, out);
      return;
    }
    group(a, t, n, depth, out);  // every chunk equal
  }

  // The run a[0, n), whose keys agree on their first depth + 8 bytes.
  void group(SortItem* a, SortItem* t, std::size_t n, std::size_t depth, std::vector<uint32_t>& out) {
    if (n > 1 && depth + kChunk < ks_) {
      // The keys lie all over the builder: ask for them a few items ahead.
      constexpr std::size_t kAhead = 8;
      for (std::size_t k = 0; k < n; ++k) {
        if (k + kAhead < n) __builtin_prefetch(b_.key(a[k + kAhead].index) + depth + kChunk);
        a[k].set_chunk(chunk_at(b_.key(a[k].index), depth + kChunk, ks_));
      }
      return sort_run(a, t, n, depth + kChunk, 0, out);
    }
    // Equal keys (or one): in record order, and in a unique index only the first.
    auto by_recno = [this](const SortItem& x, const SortItem& y) { return b_.recno(x.index) < b_.recno(y.index); };
    if (!std::is_sorted(a, a + n, by_recno)) std::sort(a, a + n, by_recno);
    for (std::size_t k = 0; k < (unique_ ? 1 : n); ++k) out.push_back(a[k].index);
  }

  const NtxBuilder& b_;
  const std::size_t ks_;
  const bool unique_;
  std::vector<SortItem> items_;
  std::vector<SortItem> spare_;
};

std::vector<uint32_t> sorted_order(const NtxBuilder& b, bool unique) { return KeySort(b, unique).order(); }

// Writes pages in order to consecutive offsets, a batch at a time.
class PageStream {
 public:
  PageStream(BlockFile& file, uint64_t start) : file_(file), next_(start) {
    buf_.resize(kBatch * kPageSize);
  }
  uint8_t* page() {
    uint8_t* p = &buf_[used_ * kPageSize];
    std::memset(p, 0, kPageSize);
    return p;
  }
  NtxStatus commit() {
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
    return {};
  }
  uint64_t written() const { return written_; }

 private:
  static constexpr std::size_t kBatch = 64;
  BlockFile& file_;
  uint64_t next_;
  std::vector<uint8_t> buf_;
  std::size_t used_ = 0;
  uint64_t written_ = 0;
};

}  // namespace

NtxStatus write_tree(BlockFile& file, const Geometry& g, bool unique, const NtxBuilder& entries,
                     TreeWritten* out) {
  std::vector<uint32_t> order = sorted_order(entries, unique);
  const uint64_t m = static_cast<uint64_t>(g.max_keys);
  const std::size_t ks = static_cast<std::size_t>(g.key_size);

  // Pages per level: E entries on a level take p = ceil((E + 1) / (m + 1)) pages, p - 1 of them
  // going up as the separators between pages; so every page gets at least floor((p-1)·m / p) keys.
  std::vector<uint64_t> pages_at;
  for (uint64_t e = order.size();;) {
    uint64_t p = (e + 1 + m) / (m + 1);
    pages_at.push_back(p);
    if (p == 1) break;
    e = p - 1;
  }
  uint64_t total = 0;
  for (uint64_t p : pages_at) total += p;
  if ((total + 1) * kPageSize > kMaxFileSize)
    return NtxStatus::invalid(file.name() + ": index too large for one file (4 GB)");

  PageStream stream(file, kPageSize);
  std::vector<uint32_t> level = std::move(order);  // the entries of the level being written
  uint64_t level_start = kPageSize;     // offset of its first page
  uint64_t below_start = 0;             // offset of the first page of the level below
  for (std::size_t lv = 0; lv < pages_at.size(); ++lv) {
    const uint64_t p = pages_at[lv];
    const uint64_t keys = level.size() - (p - 1);
    const uint64_t base = keys / p, extra = keys % p;
    std::vector<uint32_t> up;
    up.reserve(p > 0 ? p - 1 : 0);
    std::size_t e = 0;     // next entry of this level
    uint64_t child = 0;    // next page of the level below
    auto child_off = [&] { return static_cast<uint32_t>(below_start + kPageSize * child++); };
    for (uint64_t j = 0; j < p; ++j) {
      const int s = static_cast<int>(base + (j < extra ? 1 : 0));
      uint8_t* page = stream.page();
      put16(page, static_cast<uint16_t>(s));
      for (int i = 0; i <= g.max_keys; ++i) put16(page + 2 + 2 * i, g.slot_place(i));
      for (int i = 0; i < s; ++i, ++e) {
        uint8_t* item = page + g.slot_place(i);
        if (lv > 0) put32(item, child_off());
        put32(item + 4, entries.recno(level[e]));
        std::memcpy(item + kItemOverhead, entries.key(level[e]), ks);
      }
      if (lv > 0) put32(page + g.slot_place(s), child_off());
      if (NtxStatus st = stream.commit(); !st.ok()) return st;
      if (j + 1 < p) up.push_back(level[e++]);
    }
    below_start = level_start;
    level_start += p * kPageSize;
    level = std::move(up);
  }
  if (NtxStatus st = stream.flush(); !st.ok()) return st;
  out->root = static_cast<uint32_t>(level_start - kPageSize);
  out->length = level_start;
  out->pages = stream.written();
  return {};
}

}  // namespace ntx
}  // namespace qz
