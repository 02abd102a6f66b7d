#include "runtime/db/ntx_build.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace qz {

NtxBuilder::NtxBuilder(int key_size) : key_size_(key_size) {}

void NtxBuilder::reserve(std::size_t entries) {
  keys_.reserve(entries * static_cast<std::size_t>(key_size_));
  recnos_.reserve(entries);
}

void NtxBuilder::add(std::string_view key, uint32_t recno) {
  std::size_t n = std::min(key.size(), static_cast<std::size_t>(key_size_));
  keys_.insert(keys_.end(), key.begin(), key.begin() + static_cast<std::ptrdiff_t>(n));
  keys_.resize(keys_.size() + (static_cast<std::size_t>(key_size_) - n), ' ');
  recnos_.push_back(recno);
}

void NtxBuilder::clear() {
  keys_.clear();
  recnos_.clear();
}

namespace ntx {

namespace {

// Sort record: the first eight key bytes big-endian, so most comparisons are one integer compare.
struct SortItem {
  uint64_t prefix;
  uint32_t index;
};

std::vector<uint32_t> sorted_order(const NtxBuilder& b, bool unique) {
  const std::size_t n = b.size();
  const std::size_t ks = static_cast<std::size_t>(b.key_size());
  const std::size_t head = std::min<std::size_t>(ks, 8);
  std::vector<SortItem> items(n);
  for (std::size_t i = 0; i < n; ++i) {
    const uint8_t* k = b.key(i);
    uint64_t p = 0;
    for (std::size_t j = 0; j < 8; ++j) p = p << 8 | (j < head ? k[j] : 0);
    items[i] = {p, static_cast<uint32_t>(i)};
  }
  std::sort(items.begin(), items.end(), [&](const SortItem& a, const SortItem& c) {
    if (a.prefix != c.prefix) return a.prefix < c.prefix;
    if (ks > 8) {
      int r = std::memcmp(b.key(a.index) + 8, b.key(c.index) + 8, ks - 8);
      if (r != 0) return r < 0;
    }
    return b.recno(a.index) < b.recno(c.index);
  });
  std::vector<uint32_t> order;
  order.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    uint32_t idx = items[i].index;
    if (unique && !order.empty() && std::memcmp(b.key(order.back()), b.key(idx), ks) == 0) continue;
    order.push_back(idx);
  }
  return order;
}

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
  const std::vector<uint32_t> order = sorted_order(entries, unique);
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
  std::vector<uint32_t> level = order;  // the entries of the level being written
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
