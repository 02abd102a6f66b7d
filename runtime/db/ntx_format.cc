/*
 * Converts NTX header pages to and from a Header, and checks and edits index page images in
 * memory. The key size and max keys that decode_header accepts make up the Geometry the page code
 * relies on for its bounds. An index page read from disk goes through check_page before a PageView
 * follows its slot table, since PageView does no bounds checks of its own. Inserting and erasing
 * shift only the two-byte table entries; the other items stay where they are, so the table keeps
 * naming the same max_keys + 1 slots in a new order.
 */
#include "runtime/db/ntx_format.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace qz::ntx {

namespace {

std::string header_where(const std::string& name) { return name + ": header: "; }

// Checks a page reference from the header (root, free-list head).
std::string check_page_ref(uint32_t off, uint64_t file_size, const char* what) {
  if (off % kPageSize != 0)
    return std::string(what) + " offset " + std::to_string(off) + " not page-aligned";
  // Zero passes the alignment test above, so it needs a test of its own.
  if (off == 0) return std::string(what) + " offset 0 is the header";
  if (off + kPageSize > file_size)
    return std::string(what) + " offset " + std::to_string(off) + " past the end of the file (" +
           std::to_string(file_size) + " bytes)";
  return {};
}

}  // namespace

std::string page_where(const std::string& name, uint32_t offset) {
  return name + ": page " + std::to_string(offset / kPageSize) + ": ";
}

void encode_header(const Header& h, uint8_t* page) {
  std::memset(page, 0, kPageSize);
  put16(page + kHdrSignature, h.signature);
  put16(page + kHdrCounter, h.counter);
  put32(page + kHdrRoot, h.root);
  put32(page + kHdrFree, h.free_head);
  put16(page + kHdrItemSize, static_cast<uint16_t>(h.item_size()));
  put16(page + kHdrKeySize, static_cast<uint16_t>(h.key_size));
  put16(page + kHdrDecimals, static_cast<uint16_t>(h.decimals));
  put16(page + kHdrMaxKeys, static_cast<uint16_t>(h.max_keys));
  put16(page + kHdrHalfPage, static_cast<uint16_t>(h.max_keys / 2));
  // At most 255 bytes are copied, so a longer expression is cut and the last byte of the field
  // stays zero from the memset, as the terminator decode_header insists on.
  std::size_t n = std::min(h.expression.size(), kExpressionBytes - 1);
  std::memcpy(page + kHdrExpression, h.expression.data(), n);
  page[kHdrUnique] = h.unique ? 1 : 0;
}

// Fields are gathered in a local Header and moved to *out only after the last check, so a failure
// leaves *out untouched.
NtxStatus decode_header(const uint8_t* page, uint64_t file_size, const std::string& name,
                        Header* out) {
  auto fault = [&](const std::string& what) { return NtxStatus::corrupt(header_where(name) + what); };
  Header h;
  h.signature = get16(page + kHdrSignature);
  // Conditional and temporary signatures are accepted here too; Header::read_only() is what tells
  // them apart afterwards.
  if (h.signature != kSignature && h.signature != kSignatureOld &&
      h.signature != kSignatureConditional && h.signature != kSignatureTemporary) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04X", h.signature);
    return fault(std::string("unknown signature ") + buf);
  }
  h.counter = get16(page + kHdrCounter);
  h.root = get32(page + kHdrRoot);
  h.free_head = get32(page + kHdrFree);
  h.key_size = get16(page + kHdrKeySize);
  h.decimals = get16(page + kHdrDecimals);
  h.max_keys = get16(page + kHdrMaxKeys);
  int item_size = get16(page + kHdrItemSize);
  if (h.key_size < 1 || h.key_size > kMaxKeySize)
    return fault("key size " + std::to_string(h.key_size) + " outside 1.." +
                 std::to_string(kMaxKeySize));
  if (item_size != h.item_size())
    return fault("item size " + std::to_string(item_size) + " is not key size " +
                 std::to_string(h.key_size) + " + 8");
  if (h.decimals != 0 && h.decimals >= h.key_size)
    return fault("key decimals " + std::to_string(h.decimals) + " >= key size " +
                 std::to_string(h.key_size));
  Geometry g{h.key_size, h.item_size(), h.max_keys};
  if (h.max_keys < 2) return fault("max keys per page " + std::to_string(h.max_keys) + " < 2");
  // The table and max_keys + 1 slots must fit, the extra slot being for the right-most child. With
  // key size 10 and 50 keys that is 104 + 51 * 18 = 1022 bytes, which fits; 51 keys would need 106
  // + 52 * 18 = 1042.
  if (g.table_end() + static_cast<std::size_t>(h.max_keys + 1) * g.item_size > kPageSize)
    return fault("max keys per page " + std::to_string(h.max_keys) +
                 " do not fit a page with key size " + std::to_string(h.key_size));
  if (std::string e = check_page_ref(h.root, file_size, "root page"); !e.empty()) return fault(e);
  // Zero means an empty free list here, while check_page_ref rejects it, so the check is skipped.
  if (h.free_head != 0) {
    if (std::string e = check_page_ref(h.free_head, file_size, "free page"); !e.empty())
      return fault(e);
  }
  const char* expr = reinterpret_cast<const char*>(page + kHdrExpression);
  std::size_t len = strnlen(expr, kExpressionBytes);
  if (len == kExpressionBytes) return fault("key expression not terminated");
  if (len == 0) return fault("empty key expression");
  h.expression.assign(expr, len);
  h.unique = page[kHdrUnique] != 0;
  *out = std::move(h);
  return {};
}

void PageView::init() {
  std::memset(d_, 0, kPageSize);
  for (int j = 0; j <= g_.max_keys; ++j) put16(d_ + 2 + 2 * j, g_.slot_place(j));
}

// With n keys, table entries 0..n are in use and n + 1 is the first free one. For n = 3 and i = 1,
// entries 1..3 move to 2..4 and entry 1 takes the slot that entry 4 named. The old item i keeps
// its child and now follows the new key.
void PageView::insert(int i, uint32_t child, uint32_t recno, const uint8_t* key) {
  int n = count();
  // Read before the memmove, which overwrites this entry.
  uint16_t free_slot = slot(n + 1);
  std::memmove(d_ + 2 + 2 * (i + 1), d_ + 2 + 2 * i, static_cast<std::size_t>(n + 1 - i) * 2);
  put16(d_ + 2 + 2 * i, free_slot);
  put16(d_, static_cast<uint16_t>(n + 1));
  set_child(i, child);
  set_entry(i, recno, key);
}

// For n = 3 and i = 1, entries 2 and 3 move down to 1 and 2, and the freed slot goes to entry 3,
// the first free one, so the next insert reuses it. The item's child offset is wiped with it, so a
// caller that still needs it must read it first.
void PageView::erase(int i) {
  int n = count();
  uint16_t freed = slot(i);
  std::memmove(d_ + 2 + 2 * i, d_ + 2 + 2 * (i + 1), static_cast<std::size_t>(n - i) * 2);
  put16(d_ + 2 + 2 * n, freed);
  std::memset(d_ + freed, 0, static_cast<std::size_t>(g_.item_size));
  put16(d_, static_cast<uint16_t>(n - 1));
}

NtxStatus check_page(uint8_t* page, uint32_t offset, const Geometry& g, uint64_t file_size,
                     const std::string& name) {
  auto fault = [&](const std::string& what) {
    return NtxStatus::corrupt(page_where(name, offset) + what);
  };
  int n = get16(page);
  // Bounding the count first keeps the table reads below within the max_keys + 1 entries.
  if (n > g.max_keys)
    return fault("key count " + std::to_string(n) + " > " + std::to_string(g.max_keys));
  const std::size_t lo = g.table_end();
  const std::size_t hi = kPageSize - static_cast<std::size_t>(g.item_size);
  auto place = [&](int j) -> std::size_t { return get16(page + 2 + 2 * j); };
  auto inside = [&](std::size_t p) { return p >= lo && p <= hi; };

  // Slots overlap when two of them, in place order, lie closer than an item.
  auto overlapping = [&](int upto) {
    std::array<uint16_t, kPageSize / 2> places;
    for (int j = 0; j < upto; ++j) places[static_cast<std::size_t>(j)] = static_cast<uint16_t>(place(j));
    // Once sorted, only neighbours need comparing.
    std::sort(places.begin(), places.begin() + upto);
    for (int j = 1; j < upto; ++j)
      if (places[static_cast<std::size_t>(j)] - places[static_cast<std::size_t>(j - 1)] < g.item_size)
        return true;
    return false;
  };
  for (int j = 0; j <= n; ++j) {
    if (!inside(place(j)))
      return fault("slot " + std::to_string(j) + " offset " + std::to_string(place(j)) +
                   " outside the page's item area");
  }
  // Overlapping used slots share bytes, so their items cannot be recovered; damage confined to
  // free entries is repaired below.
  if (overlapping(n + 1)) return fault("item slots overlap");
  bool free_sound = true;
  for (int j = n + 1; j <= g.max_keys && free_sound; ++j) free_sound = inside(place(j));
  // The used slots are included again because insert would write over a used item if a free slot
  // overlapped it.
  if (free_sound) free_sound = !overlapping(g.max_keys + 1);
  if (!free_sound) {
    // Lay the page out afresh: the used items, in order, in canonical slots.
    std::vector<uint8_t> items(static_cast<std::size_t>(n + 1) * g.item_size);
    // The items are copied aside because init() clears the whole page, count included.
    for (int j = 0; j <= n; ++j)
      std::memcpy(&items[static_cast<std::size_t>(j) * g.item_size], page + place(j),
                  static_cast<std::size_t>(g.item_size));
    PageView fresh(page, g);
    fresh.init();
    put16(page, static_cast<uint16_t>(n));
    for (int j = 0; j <= n; ++j)
      std::memcpy(page + g.slot_place(j), &items[static_cast<std::size_t>(j) * g.item_size],
                  static_cast<std::size_t>(g.item_size));
  }

  PageView v(page, g);
  // The first child decides the kind of page, and the others, right-most included, must agree. A
  // page with no keys still has this one item.
  bool leaf = v.child(0) == 0;
  for (int j = 0; j <= n; ++j) {
    uint32_t c = v.child(j);
    if (leaf) {
      if (c != 0) return fault("child " + std::to_string(j) + " set in a leaf page");
      continue;
    }
    if (c == 0) return fault("child " + std::to_string(j) + " missing in an interior page");
    if (c % kPageSize != 0)
      return fault("child " + std::to_string(j) + " offset " + std::to_string(c) +
                   " not page-aligned");
    // In a file of 5120 bytes a child at 4096 passes, as its page ends exactly at the end, and one
    // at 5120 fails.
    if (c + kPageSize > file_size)
      return fault("child " + std::to_string(j) + " offset " + std::to_string(c) +
                   " past the end of the file");
  }
  return {};
}

}  // namespace qz::ntx
