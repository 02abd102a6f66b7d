// The bulk build's second half: the sorted entries (ntx_sort.cc) written as a tree, each stretch of
// them by a writer of its own, all in one pass over the entries.
#include "runtime/db/ntx_build.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "runtime/db/ntx_build_internal.h"

namespace qz::ntx {

namespace {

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


}  // namespace

NtxStatus write_tree(BlockFile& file, const Geometry& g, bool unique, NtxBuilder& entries, TreeWritten* out) {
  SortedEntries sorted;
  if (NtxStatus st = sort_entries(entries, unique, file.name(), &sorted); !st.ok()) return st;
  const std::size_t stretches = sorted.stretches();
  const uint64_t count = sorted.count();

  const Layout layout(count, g.max_keys);
  if (!layout.fits()) return NtxStatus::invalid(file.name() + ": " + kTooLarge);
  ProgressMeter meter(sorted.progress, sorted.progress_what, count);
  std::atomic<bool> stop{false};
  std::vector<NtxStatus> status(stretches);
  std::vector<std::atomic<uint64_t>> done(stretches);
  std::vector<std::vector<Partial>> partials(stretches);
  std::vector<uint64_t> written(stretches, 0);
  run_parts(stretches, [&](std::size_t p) {
    TreeWriter w(file, g, layout, sorted.from[p]);
    uint64_t added = 0;
    bool stopped = false;
    NtxStatus st = merge_stretch(sorted, p, file.name(), stop, &stopped, [&](const uint8_t* key, uint32_t recno) {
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

}  // namespace qz::ntx
