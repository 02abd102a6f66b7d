// NTX on-disk layout. Private to ntx*.cc.
//
// The file is a row of 1024-byte pages; page 0 is the header; every page reference is a byte offset
// from the start of the file. Integers are little-endian and unsigned.
//
// Header page:
//   off  size  meaning
//     0     2  signature: 6 (what we write), 3 older; 7 conditional, 0x0E temporary (read-only here)
//     2     2  update counter, + 1 (wrapping) on every change
//     4     4  offset of the root page
//     8     4  offset of the first free page, 0 none (we never free pages; we keep what we find)
//    12     2  item size = key size + 8
//    14     2  key size, 1..250
//    16     2  key decimals (numeric keys)
//    18     2  max keys per page m; read it, never compute it (files from other writers differ)
//    20     2  half page = m / 2 (written; on reading we use m / 2 ourselves)
//    22   256  key expression, NUL-terminated
//   278     1  unique flag (non-zero: unique)
//   279   745  zeros
//
// Index page:
//   off            size               meaning
//     0               2               n, keys on the page
//     2          2(m+1)               offsets (from the page start) of the item slots in key order;
//                                     entry n names the slot that holds only the right-most child,
//                                     entries n+1..m the free slots
//   2+2(m+1)   (m+1)·item size       item slots: 4 child offset (keys before this key; 0 in leaves),
//                                     4 record number, key bytes
// A page's in-order walk is C0 K0 C1 K1 ... Kn-1 Cn. Our writer keeps the right-most slot's record
// number and key zero, because readers that walk n + 1 items of interior pages take a non-zero record
// number there for an entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/db/ntx.h"

namespace qz::ntx {

constexpr std::size_t kPageSize = 1024;
constexpr uint64_t kLockOffset = 1'000'000'000;  // the index-update lock, one byte
constexpr uint64_t kMaxFileSize = 0xFFFFFC00;     // offsets are 32 bits; the last whole page

constexpr std::size_t kHdrSignature = 0;
constexpr std::size_t kHdrCounter = 2;
constexpr std::size_t kHdrRoot = 4;
constexpr std::size_t kHdrFree = 8;
constexpr std::size_t kHdrItemSize = 12;
constexpr std::size_t kHdrKeySize = 14;
constexpr std::size_t kHdrDecimals = 16;
constexpr std::size_t kHdrMaxKeys = 18;
constexpr std::size_t kHdrHalfPage = 20;
constexpr std::size_t kHdrExpression = 22;
constexpr std::size_t kExpressionBytes = 256;
constexpr std::size_t kHdrUnique = 278;
// The part of the header a change rewrites: counter and root.
constexpr std::size_t kHdrChangedBegin = kHdrCounter;
constexpr std::size_t kHdrChangedEnd = kHdrFree;

constexpr uint16_t kSignature = 6;
constexpr uint16_t kSignatureOld = 3;
constexpr uint16_t kSignatureConditional = 7;
constexpr uint16_t kSignatureTemporary = 0x0E;

constexpr int kMaxKeySize = 250;
constexpr int kItemOverhead = 8;  // child offset and record number before the key
// Deeper than this is a cycle: even two keys a page reach 2^32 bytes of pages in fewer levels.
constexpr int kMaxDepth = 32;

inline uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// m for a new file: floor(1022 / (key size + 10)) - 1, rounded down to even.
inline int max_keys_for(int key_size) {
  int m = 1022 / (key_size + kItemOverhead + 2) - 1;
  return m & ~1;
}

struct Header {
  uint16_t signature = kSignature;
  uint16_t counter = 0;
  uint32_t root = 0;
  uint32_t free_head = 0;
  int key_size = 0;
  int decimals = 0;
  int max_keys = 0;
  std::string expression;
  bool unique = false;

  int item_size() const { return key_size + kItemOverhead; }
  bool read_only() const {
    return signature == kSignatureConditional || signature == kSignatureTemporary;
  }
};

// A whole header page for h (half page and item size derived).
void encode_header(const Header& h, uint8_t* page);
// Reads and checks a header page against the file's length. Messages start with "<name>: header: ".
NtxStatus decode_header(const uint8_t* page, uint64_t file_size, const std::string& name, Header* out);

// The page geometry every page of one file shares.
struct Geometry {
  int key_size;
  int item_size;
  int max_keys;
  std::size_t table_end() const { return 2 + 2 * static_cast<std::size_t>(max_keys + 1); }
  // The canonical place of slot j, as a fresh page lays them out.
  uint16_t slot_place(int j) const {
    return static_cast<uint16_t>(table_end() + static_cast<std::size_t>(j) * item_size);
  }
};

// Access to one page image through its offset table. The image must have passed check_page (or have
// been built by this code), so that every slot lies inside the page.
class PageView {
 public:
  PageView(uint8_t* data, const Geometry& g) : d_(data), g_(g) {}
  int count() const { return get16(d_); }
  uint16_t slot(int i) const { return get16(d_ + 2 + 2 * i); }
  uint8_t* item(int i) const { return d_ + slot(i); }
  uint32_t child(int i) const { return get32(item(i)); }
  uint32_t recno(int i) const { return get32(item(i) + 4); }
  const uint8_t* key(int i) const { return item(i) + kItemOverhead; }
  bool leaf() const { return child(0) == 0; }

  void set_child(int i, uint32_t off) { put32(item(i), off); }
  void set_entry(int i, uint32_t recno, const uint8_t* key) {
    put32(item(i) + 4, recno);
    std::memcpy(item(i) + kItemOverhead, key, static_cast<std::size_t>(g_.key_size));
  }
  // Empty page: n = 0, slots in canonical order, all zero.
  void init();
  // Makes room at logical position i (0..n) by moving the first free slot there; the new item holds
  // child, recno and key. REQUIRES: count() < max_keys.
  void insert(int i, uint32_t child, uint32_t recno, const uint8_t* key);
  // Takes key i (0..n-1) out; its slot becomes free and zeroed. The child pointers are the caller's.
  void erase(int i);

 private:
  uint8_t* d_;
  Geometry g_;
};

// Checks a page image read from a file of file_size bytes: count <= m, every slot of the table inside
// the page and after the table, the used slots not overlapping, children all zero (leaf) or all
// page-aligned offsets of whole pages inside the file. A page whose free table entries are damaged but
// whose used entries are sound is laid out afresh in place (same keys, same children). Messages start
// with "<name>: page <n>: ".
NtxStatus check_page(uint8_t* page, uint32_t offset, const Geometry& g, uint64_t file_size,
                     const std::string& name);

// "<name>: page <offset / 1024>: " for messages.
std::string page_where(const std::string& name, uint32_t offset);

}  // namespace qz::ntx
