// The NTX B-tree: page cache, cursor, insert with splits, remove with borrowing and merging, and the
// change protocol under the index-update lock.
//
// Invariants of a tree we write (check() verifies the first three on any file, and counts what breaks
// the record-number order of 1 and what breaks 4):
//   1. In-order, entries ascend by (key bytes unsigned, record number).
//   2. Every leaf is at the same depth; interior pages have all n + 1 children, leaves none.
//   3. No page is reached twice.
//   4. Every page but the root holds at least m / 2 keys (pages of other writers may hold fewer; the
//      code copes with any count, even 0).
//   5. The right-most slot of a page holds record number 0 and a zero key.
// A path is the root-to-page list of (page offset, index); every level but the last holds the index of
// the child it descended into, the last the index of a key in its page. An empty path is "no entry".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime/db/block_file.h"
#include "runtime/db/ntx.h"
#include "runtime/db/ntx_build.h"
#include "runtime/db/ntx_format.h"

namespace qz {

using namespace ntx;

namespace {

using Page = std::array<uint8_t, kPageSize>;

struct Level {
  uint32_t off;
  int idx;
};
using Path = std::vector<Level>;

// What a search looks for: entries not less than (key over len bytes, then recno when by_recno).
struct Target {
  const uint8_t* key;
  std::size_t len;
  uint32_t recno;
  bool by_recno;
};

int compare(const PageView& v, int i, const Target& t) {
  int r = std::memcmp(v.key(i), t.key, t.len);
  if (r != 0 || !t.by_recno) return r;
  uint32_t rn = v.recno(i);
  return rn < t.recno ? -1 : rn > t.recno ? 1 : 0;
}

int lower_bound_in(const PageView& v, const Target& t) {
  int lo = 0, hi = v.count();
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (compare(v, mid, t) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// A page taken apart for splitting, borrowing and merging: n items (child, recno, key) and the
// right-most child.
struct Node {
  std::size_t item_size;
  std::vector<uint8_t> items;
  uint32_t right = 0;

  int n() const { return static_cast<int>(items.size() / item_size); }
  uint8_t* item(int i) { return &items[static_cast<std::size_t>(i) * item_size]; }
  uint32_t child(int i) { return i == n() ? right : get32(item(i)); }
  void set_child(int i, uint32_t c) {
    if (i == n())
      right = c;
    else
      put32(item(i), c);
  }
  void insert(int i, uint32_t child, uint32_t recno, const uint8_t* key) {
    auto at = items.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(i) * item_size);
    at = items.insert(at, item_size, 0);
    put32(&*at, child);
    put32(&*at + 4, recno);
    std::memcpy(&*at + kItemOverhead, key, item_size - kItemOverhead);
  }
  void erase(int i) {
    auto at = items.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(i) * item_size);
    items.erase(at, at + static_cast<std::ptrdiff_t>(item_size));
  }
};

Node decompose(const PageView& v, const Geometry& g) {
  Node node{static_cast<std::size_t>(g.item_size), {}, v.child(v.count())};
  node.items.resize(static_cast<std::size_t>(v.count()) * node.item_size);
  for (int i = 0; i < v.count(); ++i) std::memcpy(node.item(i), v.item(i), node.item_size);
  return node;
}

// REQUIRES: node.n() <= g.max_keys.
void compose(Node& node, const Geometry& g, uint8_t* page) {
  PageView v(page, g);
  v.init();
  put16(page, static_cast<uint16_t>(node.n()));
  for (int i = 0; i < node.n(); ++i)
    std::memcpy(page + g.slot_place(i), node.item(i), node.item_size);
  v.set_child(node.n(), node.right);
}

// Items [from, to) of a node as a node of their own.
Node slice(Node& node, int from, int to, uint32_t right) {
  Node out{node.item_size, {}, right};
  out.items.assign(node.items.begin() + static_cast<std::ptrdiff_t>(from * node.item_size),
                   node.items.begin() + static_cast<std::ptrdiff_t>(to * node.item_size));
  return out;
}

bool default_lock_wait(int attempts) {
  // 1, 2, 4 ... 32 ms, then 50 ms: about ten seconds over 205 attempts.
  if (attempts > 205) return false;
  int ms = attempts <= 6 ? 1 << (attempts - 1) : 50;
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return true;
}

NtxStatus check_desc(const NtxKeyDesc& d, const std::string& name) {
  if (d.key_size < 1 || d.key_size > kMaxKeySize)
    return NtxStatus::invalid(name + ": key size " + std::to_string(d.key_size) + " outside 1.." +
                              std::to_string(kMaxKeySize));
  if (d.decimals < 0 || (d.decimals != 0 && d.decimals >= d.key_size))
    return NtxStatus::invalid(name + ": key decimals " + std::to_string(d.decimals) +
                              " do not fit key size " + std::to_string(d.key_size));
  if (d.expression.empty() || d.expression.size() >= kExpressionBytes)
    return NtxStatus::invalid(name + ": key expression must be 1.." +
                              std::to_string(kExpressionBytes - 1) + " characters");
  if (d.expression.find('\0') != std::string::npos)
    return NtxStatus::invalid(name + ": key expression holds a NUL byte");
  return {};
}

// The header, then the file's length: a writer writes its new pages before the header that names
// them, so the length read after the header covers every page the header can reach.
// *raw (optional) receives the header page's bytes.
NtxStatus read_header(BlockFile& file, Header* h, uint64_t* size, Page* raw = nullptr) {
  const std::string& name = file.name();
  Page local;
  Page& buf = raw ? *raw : local;
  int64_t r = file.read_at(0, buf.data(), kPageSize);
  if (r < 0) return NtxStatus::io_error(name + ": header: cannot read: " + file.last_error());
  int64_t sz = file.size();
  if (sz < 0) return NtxStatus::io_error(name + ": header: cannot read: " + file.last_error());
  if (r < static_cast<int64_t>(kPageSize))
    return NtxStatus::corrupt(name + ": header: cut short (" + std::to_string(sz) + " bytes)");
  *size = static_cast<uint64_t>(sz);
  return decode_header(buf.data(), *size, name, h);
}

uint64_t round_up(uint64_t v) { return (v + kPageSize - 1) / kPageSize * kPageSize; }

}  // namespace

struct NtxIndex::Impl {
  std::unique_ptr<BlockFile> file;
  NtxOptions options;
  NtxKeyDesc desc;
  Header header;
  Geometry geo{};
  std::size_t ks = 0;
  int min_keys = 0;
  bool read_only = false;
  uint64_t file_size = 0;
  uint64_t file_end = 0;  // where a change puts its next new page
  NtxStats stats;
  NtxStatus broken;       // the first failure in the middle of a change

  // The page cache: slots made as pages are first read, up to the capacity, on two lists from the
  // most recently used to the least: the leaves (and slots just claimed or emptied) and the pages
  // above them. Every descent passes the upper pages, so a new page replaces the least recently used
  // leaf while the leaves hold more than an eighth of the cache; a run of seeks over a large index
  // then keeps all of its upper levels. Slots are added at the end of a deque, so a page's image never
  // moves while cached, and memory is taken only for pages read.
  static constexpr uint32_t kNoSlot = UINT32_MAX;
  enum Tier : uint8_t { kLeaves = 0, kUpper = 1 };
  struct CacheSlot {
    uint32_t off = 0;  // 0: empty
    uint32_t newer = kNoSlot, older = kNoSlot;
    Tier tier = kLeaves;
    Page data;
  };
  struct Lru {
    uint32_t newest = kNoSlot, oldest = kNoSlot;
    std::size_t count = 0;
  };
  std::deque<CacheSlot> cache;
  std::size_t capacity = 0;
  Lru tiers[2];
  std::unordered_map<uint32_t, uint32_t> where;
  // The header page as last read, so that a refresh that finds it unchanged does nothing more.
  Page header_seen{};

  uint64_t version = 1;  // moves whenever the tree may have changed under the cursor
  int height = 0;        // levels root to leaf; 0 until a descent measures it

  Path path;             // the cursor; empty at eof
  bool eof = true;
  bool bof = true;
  std::string cur_key;
  uint32_t cur_recno = 0;
  uint64_t cur_version = 0;

  bool locked = false;
  bool modified = false;   // the change under way wrote something
  bool overwrote = false;  // ... to a page that was in use (not only pages past the old end)
  uint64_t begin_end = 0;  // the file's length when the change began
  // Pages an insert writes, held until the change is worked out: those past the old end go first.
  std::vector<std::pair<uint32_t, Page>> staged;

  Impl(std::unique_ptr<BlockFile> f, const NtxOptions& o, const Header& h, uint64_t size)
      : file(std::move(f)), options(o), header(h), file_size(size) {
    desc = {h.expression, h.key_size, h.decimals, h.unique};
    geo = {h.key_size, h.item_size(), h.max_keys};
    ks = static_cast<std::size_t>(h.key_size);
    min_keys = h.max_keys / 2;
    read_only = o.read_only || h.read_only();
    capacity = std::clamp<std::size_t>(o.cache_pages, 8, kNoSlot - 1);
  }

  const std::string& name() const { return file->name(); }

  NtxStatus check_key(std::string_view key) const {
    if (key.size() == ks) return {};
    return NtxStatus::invalid(name() + ": key of " + std::to_string(key.size()) +
                              " bytes for key size " + std::to_string(ks));
  }

  // --- Pages.

  void drop_cache() {
    cache.clear();
    tiers[kLeaves] = tiers[kUpper] = Lru{};
    where.clear();
    ++version;
    height = 0;
  }

  // REQUIRES: slot i is on its tier's list.
  void unlink_slot(uint32_t i) {
    CacheSlot& s = cache[i];
    Lru& l = tiers[s.tier];
    (s.newer == kNoSlot ? l.newest : cache[s.newer].older) = s.older;
    (s.older == kNoSlot ? l.oldest : cache[s.older].newer) = s.newer;
    s.newer = s.older = kNoSlot;
    --l.count;
  }

  // Puts slot i, on no list, at the head (most recent) or the tail of tier t's list.
  void link_slot(uint32_t i, Tier t, bool head) {
    CacheSlot& s = cache[i];
    Lru& l = tiers[t];
    s.tier = t;
    if (head) {
      s.older = l.newest;
      (l.newest == kNoSlot ? l.oldest : cache[l.newest].newer) = i;
      l.newest = i;
    } else {
      s.newer = l.oldest;
      (l.oldest == kNoSlot ? l.newest : cache[l.oldest].older) = i;
      l.oldest = i;
    }
    ++l.count;
  }

  // Slot i becomes the most recently used of tier t.
  void touch_slot(uint32_t i, Tier t) {
    if (cache[i].tier == t && tiers[t].newest == i) return;
    unlink_slot(i);
    link_slot(i, t, true);
  }

  // A slot for the page at off, the newest leaf until its page is known: a new one while the cache
  // has room, else the least recently used leaf (or an emptied slot, at the leaves' tail), or upper
  // page once the leaves are few.
  uint32_t claim_slot(uint32_t off) {
    uint32_t i;
    if (cache.size() < capacity) {
      i = static_cast<uint32_t>(cache.size());
      cache.emplace_back();
    } else {
      const bool from_leaves = tiers[kLeaves].count > capacity / 8 || tiers[kUpper].count == 0;
      i = tiers[from_leaves ? kLeaves : kUpper].oldest;
      if (cache[i].off != 0) where.erase(cache[i].off);
      unlink_slot(i);
    }
    link_slot(i, kLeaves, true);
    cache[i].off = off;
    where[off] = i;
    return i;
  }

  // Slot i, which holds its page's image, to the tier its first child says (read within the page
  // whatever the image: a page on the free list need not be laid out as a tree page).
  void place_slot(uint32_t i) {
    const uint8_t* d = cache[i].data.data();
    const uint16_t first = get16(d + 2);
    const bool upper = first + 4u <= kPageSize && get32(d + first) != 0;
    touch_slot(i, upper ? kUpper : kLeaves);
  }

  void forget_slot(uint32_t off) {
    auto it = where.find(off);
    if (it == where.end()) return;
    const uint32_t i = it->second;
    where.erase(it);
    cache[i].off = 0;
    unlink_slot(i);
    link_slot(i, kLeaves, false);  // the first to be taken again
  }

  // The cached image of the page at off, read and checked when missing. The pointer lives until the
  // next page() or write_page(); callers must not change the image.
  NtxStatus page(uint32_t off, uint8_t** out) {
    if (auto it = where.find(off); it != where.end()) {
      touch_slot(it->second, cache[it->second].tier);
      *out = cache[it->second].data.data();
      return {};
    }
    if (off == 0 || off % kPageSize != 0 || off + kPageSize > file_size)
      return NtxStatus::corrupt(page_where(name(), off) + "offset " + std::to_string(off) +
                                " outside the file");
    const uint32_t i = claim_slot(off);
    CacheSlot& s = cache[i];
    int64_t r = file->read_at(off, s.data.data(), kPageSize);
    NtxStatus st;
    if (r < 0)
      st = NtxStatus::io_error(page_where(name(), off) + "cannot read: " + file->last_error());
    else if (r < static_cast<int64_t>(kPageSize))
      st = NtxStatus::corrupt(page_where(name(), off) + "cut short");
    else
      st = check_page(s.data.data(), off, geo, file_size, name());
    if (!st.ok()) {
      forget_slot(off);
      return st;
    }
    ++stats.page_reads;
    place_slot(i);
    *out = s.data.data();
    return {};
  }

  NtxStatus load_copy(uint32_t off, Page* out) {
    uint8_t* d;
    if (NtxStatus st = page(off, &d); !st.ok()) return st;
    std::memcpy(out->data(), d, kPageSize);
    return {};
  }

  NtxStatus write_page(uint32_t off, const Page& data) {
    modified = true;
    if (off < begin_end) overwrote = true;
    if (!file->write_at(off, data.data(), kPageSize)) {
      NtxStatus st =
          NtxStatus::io_error(page_where(name(), off) + "cannot write: " + file->last_error());
      drop_cache();
      return st;
    }
    ++stats.page_writes;
    file_size = std::max<uint64_t>(file_size, off + kPageSize);
    auto it = where.find(off);
    const uint32_t i = it != where.end() ? it->second : claim_slot(off);
    cache[i].data = data;
    place_slot(i);
    return {};
  }

  NtxStatus allocate(uint32_t* off) {
    if (file_end + kPageSize > kMaxFileSize)
      return NtxStatus::invalid(name() + ": index file full (4 GB)");
    *off = static_cast<uint32_t>(file_end);
    file_end += kPageSize;
    return {};
  }

  // --- Header and the change protocol.

  // Re-reads the header, then the file's length. A reader between commands that knows the length
  // already (known_size) stops at the header's bytes when they and the length are those it saw last:
  // every change rewrites the counter, so the tree and every page the cache holds are as they were.
  // Otherwise (a writer under the index lock, too) the header is judged against the length.
  NtxStatus reload_header(std::optional<uint64_t> known_size = std::nullopt) {
    Page raw;
    const int64_t got = file->read_at(0, raw.data(), kPageSize);
    if (known_size && *known_size == file_size && got == static_cast<int64_t>(kPageSize) && raw == header_seen)
      return {};
    Header h;
    uint64_t size = 0;
    if (NtxStatus st = read_header(*file, &h, &size, &raw); !st.ok()) return st;
    header_seen = raw;
    if (h.key_size != header.key_size || h.max_keys != header.max_keys)
      return NtxStatus::corrupt(name() + ": header: key size or page layout changed while open");
    bool changed =
        h.counter != header.counter || h.root != header.root || h.free_head != header.free_head;
    header = h;
    file_size = size;
    if (changed) {
      drop_cache();
      ++stats.cache_drops;
    }
    return {};
  }

  NtxStatus lock() {
    for (int attempts = 1;; ++attempts) {
      switch (file->try_lock(kLockOffset, 1)) {
        case BlockFile::LockResult::kLocked:
          locked = true;
          return {};
        case BlockFile::LockResult::kFailed:
          return NtxStatus::io_error(name() + ": cannot take the index lock: " + file->last_error());
        case BlockFile::LockResult::kBusy:
          break;
      }
      bool again = options.lock_busy ? options.lock_busy(attempts) : default_lock_wait(attempts);
      if (!again) return NtxStatus::busy(name() + ": index is being changed by another user");
    }
  }

  void unlock() {
    if (locked) file->unlock(kLockOffset, 1);
    locked = false;
  }

  NtxStatus begin_change() {
    if (read_only) return NtxStatus::read_only(name() + ": index is open for reading only");
    if (!broken.ok()) return broken;
    if (options.shared) {
      if (NtxStatus st = lock(); !st.ok()) return st;
      if (NtxStatus st = reload_header(); !st.ok()) {
        unlock();
        return st;
      }
    }
    file_end = round_up(file_size);
    begin_end = file_end;
    modified = false;
    overwrote = false;
    staged.clear();
    return {};
  }

  void stage(uint32_t off, const Page& data) { staged.emplace_back(off, data); }

  // Writes the staged pages: the new ones first, then those in use, each group in staging order.
  NtxStatus write_staged() {
    for (int pass = 0; pass < 2; ++pass)
      for (const auto& [off, data] : staged)
        if ((off >= begin_end) == (pass == 0)) {
          if (NtxStatus st = write_page(off, data); !st.ok()) return st;
        }
    staged.clear();
    return {};
  }

  // Ends the change begun by begin_change with its outcome st: when pages were written, the header
  // gets the counter + 1 and the root (even after a failure, so that readers drop their caches), and a
  // failure is kept as the index's first error.
  NtxStatus end_change(NtxStatus st) {
    staged.clear();
    if (modified && !st.ok() && !overwrote) {
      // Only pages past the old end were written: nothing refers to them, the tree is as it was.
      file->truncate(begin_end);
      file_size = begin_end;
      drop_cache();
      modified = false;
    }
    if (modified) {
      header.counter = static_cast<uint16_t>(header.counter + 1);
      uint8_t b[kHdrChangedEnd - kHdrChangedBegin];
      put16(b + (kHdrCounter - kHdrChangedBegin), header.counter);
      put32(b + (kHdrRoot - kHdrChangedBegin), header.root);
      if (!file->write_at(kHdrChangedBegin, b, sizeof b) && st.ok())
        st = NtxStatus::io_error(name() + ": header: cannot write: " + file->last_error());
      if (!st.ok() && broken.ok()) broken = st;
      ++version;
    }
    modified = false;
    unlock();
    return st;
  }

  // --- Descents. Each checks the depth bound and that leaves sit at one depth.

  NtxStatus at_leaf(std::size_t depth, uint32_t off) {
    int d = static_cast<int>(depth);
    if (height == 0) height = d;
    if (d != height)
      return NtxStatus::corrupt(page_where(name(), off) + "leaf at depth " + std::to_string(d) +
                                ", others at " + std::to_string(height));
    return {};
  }

  NtxStatus too_deep(uint32_t off) {
    return NtxStatus::corrupt(page_where(name(), off) + "tree deeper than " +
                              std::to_string(kMaxDepth) + " levels (a cycle?)");
  }

  // From the root to a leaf, each level standing on the first entry not less than t.
  NtxStatus descend(Path& p, const Target& t) {
    p.clear();
    for (uint32_t off = header.root;;) {
      if (p.size() >= static_cast<std::size_t>(kMaxDepth)) return too_deep(off);
      uint8_t* d;
      if (NtxStatus st = page(off, &d); !st.ok()) return st;
      PageView v(d, geo);
      int i = lower_bound_in(v, t);
      p.push_back({off, i});
      if (v.leaf()) return at_leaf(p.size(), off);
      off = v.child(i);
    }
  }

  // From the page at off down its left (or right) edge to a leaf, appending the levels to p; the leaf
  // level stands on its first (last) key, -1 or n when it has none.
  NtxStatus descend_edge(Path& p, uint32_t off, bool right) {
    for (;;) {
      if (p.size() >= static_cast<std::size_t>(kMaxDepth)) return too_deep(off);
      uint8_t* d;
      if (NtxStatus st = page(off, &d); !st.ok()) return st;
      PageView v(d, geo);
      int n = v.count();
      if (v.leaf()) {
        p.push_back({off, right ? n - 1 : 0});
        return at_leaf(p.size(), off);
      }
      p.push_back({off, right ? n : 0});
      off = v.child(right ? n : 0);
    }
  }

  // Climbs from a last level standing past its page's keys to the next entry in order; p ends empty
  // when there is none.
  NtxStatus settle_forward(Path& p) {
    while (!p.empty()) {
      uint8_t* d;
      if (NtxStatus st = page(p.back().off, &d); !st.ok()) return st;
      if (p.back().idx < get16(d)) return {};
      p.pop_back();
    }
    return {};
  }

  // Climbs from a last level standing before its page's first key to the previous entry.
  void settle_backward(Path& p) {
    while (!p.empty() && p.back().idx < 0) {
      p.pop_back();
      if (!p.empty()) p.back().idx -= 1;
    }
  }

  NtxStatus step_forward(Path& p) {
    uint8_t* d;
    if (NtxStatus st = page(p.back().off, &d); !st.ok()) return st;
    PageView v(d, geo);
    int i = p.back().idx;
    p.back().idx = i + 1;
    if (!v.leaf()) {
      if (NtxStatus st = descend_edge(p, v.child(i + 1), false); !st.ok()) return st;
    }
    return settle_forward(p);
  }

  NtxStatus step_backward(Path& p) {
    uint8_t* d;
    if (NtxStatus st = page(p.back().off, &d); !st.ok()) return st;
    PageView v(d, geo);
    int i = p.back().idx;
    if (v.leaf()) {
      p.back().idx = i - 1;
    } else if (NtxStatus st = descend_edge(p, v.child(i), true); !st.ok()) {
      return st;
    }
    settle_backward(p);
    return {};
  }

  NtxStatus entry(const Path& p, const uint8_t** key, uint32_t* recno) {
    uint8_t* d;
    if (NtxStatus st = page(p.back().off, &d); !st.ok()) return st;
    PageView v(d, geo);
    *key = v.key(p.back().idx);
    *recno = v.recno(p.back().idx);
    return {};
  }

  NtxStatus lower_bound(Path& p, const Target& t) {
    if (NtxStatus st = descend(p, t); !st.ok()) return st;
    return settle_forward(p);
  }

  // p on the entry (key, recno), or, when there is none, on the first entry after it.
  NtxStatus find_entry(Path& p, const uint8_t* key, uint32_t recno, bool* found) {
    *found = false;
    if (NtxStatus st = lower_bound(p, {key, ks, recno, true}); !st.ok()) return st;
    const uint8_t* k;
    uint32_t r;
    if (!p.empty()) {
      if (NtxStatus st = entry(p, &k, &r); !st.ok()) return st;
      if (r == recno && std::memcmp(k, key, ks) == 0) return *found = true, NtxStatus();
    }
    // Other writers may leave equal keys out of record-number order: look through the whole run.
    Path q;
    if (NtxStatus st = lower_bound(q, {key, ks, 0, false}); !st.ok()) return st;
    while (!q.empty()) {
      if (NtxStatus st = entry(q, &k, &r); !st.ok()) return st;
      if (std::memcmp(k, key, ks) != 0) break;
      if (r == recno) {
        p = std::move(q);
        *found = true;
        return {};
      }
      if (NtxStatus st = step_forward(q); !st.ok()) return st;
    }
    return {};
  }

  // --- Changes (inside begin_change / end_change).

  NtxStatus do_insert(const uint8_t* key, uint32_t recno, bool* added) {
    if (desc.unique) {
      Path q;
      if (NtxStatus st = lower_bound(q, {key, ks, 0, false}); !st.ok()) return st;
      if (!q.empty()) {
        const uint8_t* k;
        uint32_t r;
        if (NtxStatus st = entry(q, &k, &r); !st.ok()) return st;
        if (std::memcmp(k, key, ks) == 0) return {};
      }
    }
    Target t{key, ks, recno, true};
    Path p;
    if (NtxStatus st = descend(p, t); !st.ok()) return st;
    // The entry itself, if present, is where one of the levels stands.
    for (const Level& l : p) {
      uint8_t* d;
      if (NtxStatus st = page(l.off, &d); !st.ok()) return st;
      PageView v(d, geo);
      if (l.idx < v.count() && compare(v, l.idx, t) == 0) return {};
    }
    *added = true;
    std::vector<uint8_t> k(key, key + ks);
    return insert_up(p, 0, recno, std::move(k), 0);
  }

  // Puts (left, recno, key) at the last level of p, with right as the child after it (0 in a leaf),
  // splitting full pages upward.
  NtxStatus insert_up(Path& p, uint32_t left, uint32_t recno, std::vector<uint8_t> key,
                      uint32_t right) {
    for (std::size_t lv = p.size(); lv-- > 0;) {
      const uint32_t off = p[lv].off;
      const int i = p[lv].idx;
      Page pg;
      if (NtxStatus st = load_copy(off, &pg); !st.ok()) return st;
      PageView v(pg.data(), geo);
      if (v.count() < geo.max_keys) {
        v.insert(i, left, recno, key.data());
        if (right != 0) v.set_child(i + 1, right);
        stage(off, pg);
        return write_staged();
      }
      // Full: m + 1 items, the middle one goes up; the left half stays at off.
      Node node = decompose(v, geo);
      node.insert(i, left, recno, key.data());
      if (right != 0) node.set_child(i + 1, right);
      const int h = node.n() / 2;
      Node lo = slice(node, 0, h, node.child(h));
      Node hi = slice(node, h + 1, node.n(), node.right);
      recno = get32(node.item(h) + 4);
      key.assign(node.item(h) + kItemOverhead, node.item(h) + kItemOverhead + ks);
      uint32_t hi_off = 0;
      if (NtxStatus st = allocate(&hi_off); !st.ok()) return st;
      Page out;
      compose(hi, geo, out.data());
      stage(hi_off, out);
      compose(lo, geo, out.data());
      stage(off, out);
      left = off;
      right = hi_off;
    }
    // The root split: a new root above it.
    uint32_t root = 0;
    if (NtxStatus st = allocate(&root); !st.ok()) return st;
    Node top{static_cast<std::size_t>(geo.item_size), {}, right};
    top.insert(0, left, recno, key.data());
    Page out;
    compose(top, geo, out.data());
    stage(root, out);
    if (NtxStatus st = write_staged(); !st.ok()) return st;
    header.root = root;
    height = 0;
    return {};
  }

  // Removes the entry p stands on. An interior key is replaced by its predecessor (the last entry of
  // the subtree before it), so the key count drops in a leaf; then pages below half are mended.
  NtxStatus erase_at(Path& p) {
    const std::size_t at = p.size() - 1;
    const uint32_t off = p[at].off;
    const int idx = p[at].idx;
    Page pg;
    if (NtxStatus st = load_copy(off, &pg); !st.ok()) return st;
    PageView v(pg.data(), geo);
    if (v.leaf()) {
      v.erase(idx);
      if (NtxStatus st = write_page(off, pg); !st.ok()) return st;
    } else {
      if (NtxStatus st = descend_edge(p, v.child(idx), true); !st.ok()) return st;
      const Level leaf = p.back();
      if (leaf.idx < 0)
        return NtxStatus::corrupt(page_where(name(), leaf.off) + "empty leaf under an interior key");
      Page lp;
      if (NtxStatus st = load_copy(leaf.off, &lp); !st.ok()) return st;
      PageView lv(lp.data(), geo);
      std::array<uint8_t, kMaxKeySize> k;
      std::memcpy(k.data(), lv.key(leaf.idx), ks);
      uint32_t r = lv.recno(leaf.idx);
      lv.erase(leaf.idx);
      if (NtxStatus st = write_page(leaf.off, lp); !st.ok()) return st;
      v.set_entry(idx, r, k.data());
      if (NtxStatus st = write_page(off, pg); !st.ok()) return st;
    }
    return rebalance(p);
  }

  NtxStatus rebalance(Path& p) {
    for (std::size_t lv = p.size() - 1; lv > 0; --lv) {
      const uint32_t xoff = p[lv].off;
      Page xp;
      if (NtxStatus st = load_copy(xoff, &xp); !st.ok()) return st;
      PageView xv(xp.data(), geo);
      if (xv.count() >= min_keys) return {};
      const uint32_t qoff = p[lv - 1].off;
      const int ci = p[lv - 1].idx;
      Page qp;
      if (NtxStatus st = load_copy(qoff, &qp); !st.ok()) return st;
      PageView qv(qp.data(), geo);
      Node x = decompose(xv, geo);

      Page lp, rp;  // the siblings, when there are
      const uint32_t loff = ci > 0 ? qv.child(ci - 1) : 0;
      const uint32_t roff = ci < qv.count() ? qv.child(ci + 1) : 0;
      if (loff != 0) {
        if (NtxStatus st = load_copy(loff, &lp); !st.ok()) return st;
        PageView sv(lp.data(), geo);
        if (sv.count() > min_keys) {
          // Borrow through the parent: the separator comes down to the front, the left sibling's
          // last key goes up.
          Node s = decompose(sv, geo);
          x.insert(0, s.right, qv.recno(ci - 1), qv.key(ci - 1));
          const int last = s.n() - 1;
          s.right = s.child(last);
          qv.set_entry(ci - 1, get32(s.item(last) + 4), s.item(last) + kItemOverhead);
          s.erase(last);
          return write_three(loff, s, xoff, x, qoff, qp);
        }
      }
      if (roff != 0) {
        if (NtxStatus st = load_copy(roff, &rp); !st.ok()) return st;
        PageView sv(rp.data(), geo);
        if (sv.count() > min_keys) {
          Node s = decompose(sv, geo);
          x.insert(x.n(), x.right, qv.recno(ci), qv.key(ci));
          x.right = s.child(0);
          qv.set_entry(ci, get32(s.item(0) + 4), s.item(0) + kItemOverhead);
          s.erase(0);
          return write_three(roff, s, xoff, x, qoff, qp);
        }
      }
      // A parent without keys (other writers leave them) has no sibling to offer: mend it instead.
      if (loff == 0 && roff == 0) continue;
      // Merge with a sibling through the separator; the right page of the pair is left unused.
      const bool with_left = loff != 0;
      Node l = with_left ? decompose(PageView(lp.data(), geo), geo) : x;
      Node r = with_left ? x : decompose(PageView(rp.data(), geo), geo);
      const int sep = with_left ? ci - 1 : ci;
      const uint32_t keep = with_left ? loff : xoff;
      l.insert(l.n(), l.right, qv.recno(sep), qv.key(sep));
      l.items.insert(l.items.end(), r.items.begin(), r.items.end());
      l.right = r.right;
      if (l.n() > geo.max_keys)
        return NtxStatus::corrupt(page_where(name(), keep) + "sibling pages too full to merge");
      Page out;
      compose(l, geo, out.data());
      if (NtxStatus st = write_page(keep, out); !st.ok()) return st;
      qv.erase(sep);
      qv.set_child(sep, keep);
      if (NtxStatus st = write_page(qoff, qp); !st.ok()) return st;
    }
    // A root left without keys over one child gives way to that child.
    for (int depth = 0; depth < kMaxDepth; ++depth) {
      uint8_t* d;
      if (NtxStatus st = page(header.root, &d); !st.ok()) return st;
      PageView rv(d, geo);
      if (rv.count() > 0 || rv.leaf()) break;
      header.root = rv.child(0);
      height = 0;
    }
    return {};
  }

  NtxStatus write_three(uint32_t soff, Node& s, uint32_t xoff, Node& x, uint32_t qoff,
                        const Page& qp) {
    Page out;
    compose(s, geo, out.data());
    if (NtxStatus st = write_page(soff, out); !st.ok()) return st;
    compose(x, geo, out.data());
    if (NtxStatus st = write_page(xoff, out); !st.ok()) return st;
    return write_page(qoff, qp);
  }

  NtxStatus do_rebuild(NtxBuilder& entries) {
    TreeWritten w;
    modified = true;
    overwrote = true;
    NtxStatus st = write_tree(*file, geo, desc.unique, entries, &w);
    stats.page_writes += w.pages;
    entries.clear();
    drop_cache();
    if (!st.ok()) return st;
    // A fresh header too: pages another writer had put on the free list are gone with the old tree.
    header.root = w.root;
    header.free_head = 0;
    Page hp;
    encode_header(header, hp.data());
    if (!file->write_at(0, hp.data(), kPageSize))
      return NtxStatus::io_error(name() + ": header: cannot write: " + file->last_error());
    if (!file->truncate(w.length))
      return NtxStatus::io_error(name() + ": cannot cut to " + std::to_string(w.length) +
                                 " bytes: " + file->last_error());
    file_size = w.length;
    return {};
  }

  // --- The cursor.

  // Sets the cursor from its path (eof when empty).
  NtxStatus finish() {
    cur_version = version;
    if (path.empty()) {
      eof = true;
      cur_key.clear();
      cur_recno = 0;
      return {};
    }
    const uint8_t* k;
    if (NtxStatus st = entry(path, &k, &cur_recno); !st.ok()) return st;
    cur_key.assign(reinterpret_cast<const char*>(k), ks);
    eof = false;
    return {};
  }

  // Finds the cursor's entry again when the tree moved under it. *exact is false when the entry is
  // gone and the path stands on its successor.
  NtxStatus resync(bool* exact) {
    *exact = true;
    if (cur_version == version) return {};
    return find_entry(path, reinterpret_cast<const uint8_t*>(cur_key.data()), cur_recno, exact);
  }

  NtxStatus do_first() {
    bof = false;
    path.clear();
    if (NtxStatus st = descend_edge(path, header.root, false); !st.ok()) return st;
    if (NtxStatus st = settle_forward(path); !st.ok()) return st;
    if (path.empty()) bof = true;
    return finish();
  }

  NtxStatus do_last() {
    bof = false;
    path.clear();
    if (NtxStatus st = descend_edge(path, header.root, true); !st.ok()) return st;
    settle_backward(path);
    if (path.empty()) bof = true;
    return finish();
  }

  NtxStatus do_next() {
    if (eof) return {};
    bool exact;
    if (NtxStatus st = resync(&exact); !st.ok()) return st;
    if (exact && !path.empty()) {
      if (NtxStatus st = step_forward(path); !st.ok()) return st;
    }
    bof = false;
    return finish();
  }

  NtxStatus do_prev() {
    if (eof) return do_last();
    bool exact;
    if (NtxStatus st = resync(&exact); !st.ok()) return st;
    if (path.empty()) return do_last();
    if (NtxStatus st = step_backward(path); !st.ok()) return st;
    if (path.empty()) {
      NtxStatus st = do_first();
      bof = true;
      return st;
    }
    bof = false;
    return finish();
  }

  NtxStatus do_seek(std::string_view key, bool* found) {
    *found = false;
    bof = false;
    Target t{reinterpret_cast<const uint8_t*>(key.data()), std::min(key.size(), ks), 0, false};
    if (NtxStatus st = lower_bound(path, t); !st.ok()) return st;
    if (!path.empty()) {
      const uint8_t* k;
      uint32_t r;
      if (NtxStatus st = entry(path, &k, &r); !st.ok()) return st;
      *found = std::memcmp(k, t.key, t.len) == 0;
    }
    if (!*found) path.clear();
    return finish();
  }

  NtxStatus do_seek_entry(std::string_view key, uint32_t recno, bool* found) {
    bof = false;
    if (NtxStatus st = find_entry(path, reinterpret_cast<const uint8_t*>(key.data()), recno, found);
        !st.ok())
      return st;
    return finish();
  }

  // Runs a read of the tree. In a shared index a fault may be another user's change seen half-way:
  // look again with fresh pages, the second time holding the index lock so that nothing moves.
  template <class Op>
  NtxStatus read(Op op) {
    NtxStatus st = op();
    for (int attempt = 0; st.code() == NtxStatus::Code::kCorrupt && options.shared && !locked &&
                          attempt < 2;
         ++attempt) {
      bool hold = attempt == 1;
      if (hold && !lock().ok()) break;
      NtxStatus r = reload_header();
      if (r.ok()) {
        drop_cache();
        r = op();
      }
      if (hold) unlock();
      st = r;
    }
    if (!st.ok()) {
      path.clear();
      eof = true;
    }
    return st;
  }

  NtxStatus check_tree(NtxCheck* out) {
    NtxCheck c;
    std::unordered_set<uint32_t> seen;
    std::string prev;
    uint32_t prev_recno = 0;
    int leaf_depth = 0;
    auto walk = [&](auto&& self, uint32_t off, int depth) -> NtxStatus {
      if (depth > kMaxDepth) return too_deep(off);
      if (!seen.insert(off).second)
        return NtxStatus::corrupt(page_where(name(), off) + "reached twice");
      Page pg;
      if (NtxStatus st = load_copy(off, &pg); !st.ok()) return st;
      PageView v(pg.data(), geo);
      ++c.pages;
      if (off != header.root && v.count() < min_keys) ++c.thin_pages;
      const bool leaf = v.leaf();
      if (leaf) {
        if (leaf_depth == 0) leaf_depth = depth;
        if (depth != leaf_depth)
          return NtxStatus::corrupt(page_where(name(), off) + "leaf at depth " +
                                    std::to_string(depth) + ", others at " +
                                    std::to_string(leaf_depth));
      }
      for (int i = 0; i <= v.count(); ++i) {
        if (!leaf) {
          if (NtxStatus st = self(self, v.child(i), depth + 1); !st.ok()) return st;
        }
        if (i == v.count()) break;
        std::string k(reinterpret_cast<const char*>(v.key(i)), ks);
        if (c.entries > 0) {
          int r = std::memcmp(prev.data(), k.data(), ks);
          if (r > 0)
            return NtxStatus::corrupt(page_where(name(), off) + "key " + std::to_string(i) +
                                      " out of order");
          if (r == 0 && prev_recno >= v.recno(i)) ++c.out_of_order;
        }
        prev = std::move(k);
        prev_recno = v.recno(i);
        ++c.entries;
      }
      return {};
    };
    NtxStatus st = walk(walk, header.root, 1);
    c.depth = leaf_depth;
    if (out) *out = c;
    return st;
  }
};

NtxIndex::NtxIndex(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
NtxIndex::~NtxIndex() = default;

NtxStatus NtxIndex::create(std::unique_ptr<BlockFile> file, const NtxKeyDesc& desc,
                           const NtxOptions& options, std::unique_ptr<NtxIndex>* out) {
  NtxBuilder none(std::clamp(desc.key_size, 1, kMaxKeySize));  // an invalid size is refused by build
  return build(std::move(file), desc, none, options, out);
}

NtxStatus NtxIndex::build(std::unique_ptr<BlockFile> file, const NtxKeyDesc& desc,
                          NtxBuilder& entries, const NtxOptions& options,
                          std::unique_ptr<NtxIndex>* out) {
  out->reset();
  if (!file) return NtxStatus::invalid("index: no file to build on");
  if (NtxStatus st = check_desc(desc, file->name()); !st.ok()) return st;
  if (entries.key_size() != desc.key_size)
    return NtxStatus::invalid(file->name() + ": entries of key size " +
                              std::to_string(entries.key_size()) + " for key size " +
                              std::to_string(desc.key_size));
  if (options.read_only) return NtxStatus::read_only(file->name() + ": cannot build read-only");
  Header h;
  h.key_size = desc.key_size;
  h.decimals = desc.decimals;
  h.max_keys = max_keys_for(desc.key_size);
  h.expression = desc.expression;
  h.unique = desc.unique;
  Geometry g{h.key_size, h.item_size(), h.max_keys};
  TreeWritten w;
  if (NtxStatus st = write_tree(*file, g, desc.unique, entries, &w); !st.ok()) return st;
  entries.clear();
  h.root = w.root;
  Page hp;
  encode_header(h, hp.data());
  if (!file->write_at(0, hp.data(), kPageSize) || !file->truncate(w.length))
    return NtxStatus::io_error(file->name() + ": header: cannot write: " + file->last_error());
  auto impl = std::make_unique<Impl>(std::move(file), options, h, w.length);
  impl->stats.page_writes = w.pages + 1;
  out->reset(new NtxIndex(std::move(impl)));
  return {};
}

NtxStatus NtxIndex::open(std::unique_ptr<BlockFile> file, const NtxOptions& options,
                         std::unique_ptr<NtxIndex>* out) {
  out->reset();
  if (!file) return NtxStatus::invalid("index: no file to open");
  Header h;
  uint64_t size = 0;
  if (NtxStatus st = read_header(*file, &h, &size); !st.ok()) return st;
  auto opened = std::make_unique<Impl>(std::move(file), options, h, size);
  // The root is read at once so that a damaged one is refused here; in a shared index a fault may be
  // another user's change seen half-way, so look once more holding the index lock.
  uint8_t* root = nullptr;
  NtxStatus st = opened->page(h.root, &root);
  if (st.code() == NtxStatus::Code::kCorrupt && options.shared && opened->lock().ok()) {
    st = read_header(*opened->file, &h, &size);
    if (st.ok()) {
      opened->header = h;
      opened->file_size = size;
      st = opened->page(h.root, &root);
    }
    opened->unlock();
  }
  if (!st.ok()) return st;
  out->reset(new NtxIndex(std::move(opened)));
  return {};
}

NtxStatus NtxIndex::build_file(const std::string& path, const NtxKeyDesc& desc,
                               NtxBuilder& entries, const NtxOptions& options,
                               std::unique_ptr<NtxIndex>* out) {
  if (out) out->reset();
  const std::string tmp = path + ".tmp" + std::to_string(::getpid());
  // Made new (never through a name someone else put there), with the old file's permission bits.
  OsFile made;
  if (int e = OsFile::create(tmp, CreatePolicy::Replacement, &made, path))
    return NtxStatus::io_error(tmp + ": cannot create: " + create_error_text(e));
  std::unique_ptr<BlockFile> f = std::make_unique<OsBlockFile>(std::move(made), path);
  NtxStatus st;
  {
    std::unique_ptr<NtxIndex> fresh;
    st = build(std::move(f), desc, entries, options, &fresh);
    if (st.ok()) st = fresh->sync();
  }
  if (st.ok()) {
    if (int e = os_replace(tmp, path)) st = NtxStatus::io_error(path + ": cannot replace: " + create_error_text(e));
  }
  if (!st.ok()) {
    os_remove(tmp);
    return st;
  }
  if (!out) return {};
  std::unique_ptr<BlockFile> reopened = open_posix_file(path, !options.read_only, &st);
  if (!reopened) return st;
  return open(std::move(reopened), options, out);
}

const std::string& NtxIndex::name() const { return impl_->name(); }
const std::string& NtxIndex::expression() const { return impl_->desc.expression; }
int NtxIndex::key_size() const { return impl_->desc.key_size; }
int NtxIndex::decimals() const { return impl_->desc.decimals; }
bool NtxIndex::unique() const { return impl_->desc.unique; }
bool NtxIndex::read_only() const { return impl_->read_only; }
const NtxStats& NtxIndex::stats() const { return impl_->stats; }

NtxStatus NtxIndex::refresh(std::optional<uint64_t> known_size) {
  if (!impl_->options.shared) return {};
  return impl_->reload_header(known_size);
}

NtxStatus NtxIndex::insert(std::string_view key, uint32_t recno, bool* added) {
  bool dummy;
  bool* a = added ? added : &dummy;
  *a = false;
  if (NtxStatus st = impl_->check_key(key); !st.ok()) return st;
  if (NtxStatus st = impl_->begin_change(); !st.ok()) return st;
  return impl_->end_change(
      impl_->do_insert(reinterpret_cast<const uint8_t*>(key.data()), recno, a));
}

NtxStatus NtxIndex::remove(std::string_view key, uint32_t recno, bool* removed) {
  bool dummy;
  bool* r = removed ? removed : &dummy;
  *r = false;
  if (NtxStatus st = impl_->check_key(key); !st.ok()) return st;
  if (NtxStatus st = impl_->begin_change(); !st.ok()) return st;
  Path p;
  NtxStatus st = impl_->find_entry(p, reinterpret_cast<const uint8_t*>(key.data()), recno, r);
  if (st.ok() && *r) st = impl_->erase_at(p);
  return impl_->end_change(st);
}

NtxStatus NtxIndex::rebuild(NtxBuilder& entries) {
  if (entries.key_size() != key_size())
    return NtxStatus::invalid(name() + ": entries of key size " +
                              std::to_string(entries.key_size()) + " for key size " +
                              std::to_string(key_size()));
  if (impl_->read_only) return NtxStatus::read_only(name() + ": index is open for reading only");
  // A rebuild starts afresh, so it also clears a failure kept from an earlier change.
  impl_->broken = NtxStatus();
  if (NtxStatus st = impl_->begin_change(); !st.ok()) return st;
  return impl_->end_change(impl_->do_rebuild(entries));
}

NtxStatus NtxIndex::sync() {
  if (!impl_->file->sync())
    return NtxStatus::io_error(name() + ": cannot sync: " + impl_->file->last_error());
  return {};
}

NtxStatus NtxIndex::first() {
  return impl_->read([this] { return impl_->do_first(); });
}
NtxStatus NtxIndex::last() {
  return impl_->read([this] { return impl_->do_last(); });
}
NtxStatus NtxIndex::next() {
  return impl_->read([this] { return impl_->do_next(); });
}
NtxStatus NtxIndex::prev() {
  return impl_->read([this] { return impl_->do_prev(); });
}
NtxStatus NtxIndex::seek(std::string_view key, bool* found) {
  return impl_->read([&] { return impl_->do_seek(key, found); });
}
NtxStatus NtxIndex::seek_entry(std::string_view key, uint32_t recno, bool* found) {
  *found = false;
  if (NtxStatus st = impl_->check_key(key); !st.ok()) return st;
  return impl_->read([&] { return impl_->do_seek_entry(key, recno, found); });
}

bool NtxIndex::eof() const { return impl_->eof; }
bool NtxIndex::bof() const { return impl_->bof; }
std::string_view NtxIndex::key() const { return impl_->cur_key; }
uint32_t NtxIndex::recno() const { return impl_->cur_recno; }

NtxStatus NtxIndex::check(NtxCheck* out) { return impl_->check_tree(out); }

bool NtxIndex::failed() const { return !impl_->broken.ok(); }

NtxStatus NtxIndex::bounds(uint64_t* most, bool* empty) {
  const uint64_t pages = impl_->file_size / kPageSize;
  *most = (pages > 0 ? pages - 1 : 0) * static_cast<uint64_t>(impl_->geo.max_keys);
  *empty = false;
  return impl_->read([&] {
    uint8_t* d;
    if (NtxStatus st = impl_->page(impl_->header.root, &d); !st.ok()) return st;
    PageView v(d, impl_->geo);
    *empty = v.leaf() && v.count() == 0;
    return NtxStatus();
  });
}

NtxStatus NtxIndex::read_key(BlockFile& file, std::string* expression, bool* unique) {
  Page buf{};
  const int64_t r = file.read_at(0, buf.data(), kPageSize);
  if (r < 0) return NtxStatus::io_error(file.name() + ": header: cannot read: " + file.last_error());
  if (r < static_cast<int64_t>(kHdrUnique + 1)) return NtxStatus::corrupt(file.name() + ": header: cut short");
  const uint8_t* e = buf.data() + kHdrExpression;
  std::size_t n = 0;
  while (n < kExpressionBytes && e[n] != 0) {
    if (e[n] < 0x20 || e[n] > 0x7E) return NtxStatus::corrupt(file.name() + ": header: key expression unreadable");
    ++n;
  }
  if (n == 0 || n == kExpressionBytes) return NtxStatus::corrupt(file.name() + ": header: key expression unreadable");
  expression->assign(reinterpret_cast<const char*>(e), n);
  *unique = buf[kHdrUnique] == 1;
  return {};
}

}  // namespace qz
