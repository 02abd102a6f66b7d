// The NTX bytes we write, row by row of the header table and the page layout, and files in the layout
// another writer may leave: permuted offset tables, damaged free table entries, equal keys out of
// record order, few keys a page, an old signature, read-only signatures.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/db/index_key.h"
#include "runtime/db/ntx.h"
#include "unit/db/ntx_test_files.h"

namespace qz {
namespace {

using namespace ntx_test;

std::unique_ptr<NtxIndex> open_index(const std::string& path, NtxStatus* st, bool writable = true) {
  auto f = open_posix_file(path, writable, st);
  if (!f) return nullptr;
  std::unique_ptr<NtxIndex> idx;
  *st = NtxIndex::open(std::move(f), NtxOptions(), &idx);
  return idx;
}

std::vector<std::pair<std::string, uint32_t>> walk(NtxIndex& idx) {
  std::vector<std::pair<std::string, uint32_t>> out;
  EXPECT_TRUE(idx.first().ok());
  while (!idx.eof()) {
    out.emplace_back(std::string(idx.key()), idx.recno());
    EXPECT_TRUE(idx.next().ok());
  }
  return out;
}

TEST(NtxFormat, MaxKeysPerPageFollowsTheFormula) {
  struct Case {
    int key_size, m;
  } cases[] = {{1, 90}, {8, 54}, {10, 50}, {12, 44}, {30, 24}, {250, 2}};
  for (const Case& c : cases) {
    std::string path = temp_path("m");
    NtxStatus st;
    std::unique_ptr<NtxIndex> idx;
    ASSERT_TRUE(NtxIndex::create(create_posix_file(path, &st), {"K", c.key_size, 0, false}, {}, &idx)
                    .ok());
    idx.reset();
    std::string b = read_file(path);
    EXPECT_EQ(u16(b, 18), static_cast<unsigned>(c.m)) << "key size " << c.key_size;
    EXPECT_EQ(u16(b, 20), static_cast<unsigned>(c.m / 2));
    ::unlink(path.c_str());
  }
}

// Each row of the header table, for a file we create, then the counter after one change.
TEST(NtxFormat, HeaderRowsAsWritten) {
  std::string path = temp_path("header");
  NtxStatus st;
  NtxBuilder b(12);
  for (uint32_t r = 1; r <= 500; ++r) b.add(char_key("K" + std::to_string(r * 7919 % 1000), 12), r);
  std::unique_ptr<NtxIndex> idx;
  ASSERT_TRUE(NtxIndex::build(create_posix_file(path, &st), {"NAME+DTOS(JOINED)", 12, 0, true}, b,
                              {}, &idx)
                  .ok());
  std::string h = read_file(path);
  ASSERT_GE(h.size(), 2048u);
  EXPECT_EQ(h.size() % 1024, 0u);                      // whole pages
  EXPECT_EQ(u16(h, 0), 6u);                            // signature
  uint32_t root = u32(h, 4);                           // root page
  EXPECT_EQ(root % 1024, 0u);
  EXPECT_LT(root, h.size());
  EXPECT_EQ(u32(h, 8), 0u);                            // no free page
  EXPECT_EQ(u16(h, 12), 20u);                          // item size = key size + 8
  EXPECT_EQ(u16(h, 14), 12u);                          // key size
  EXPECT_EQ(u16(h, 16), 0u);                           // decimals
  EXPECT_EQ(u16(h, 18), 44u);                          // max keys
  EXPECT_EQ(u16(h, 20), 22u);                          // half page
  EXPECT_EQ(h.substr(22, 18), std::string("NAME+DTOS(JOINED)\0", 18));
  EXPECT_EQ(h[278], 1);                                // unique
  EXPECT_EQ(h.substr(279, 745), std::string(745, '\0'));
  unsigned counter = u16(h, 2);
  ASSERT_TRUE(idx->insert(char_key("NEW", 12), 501).ok());
  EXPECT_EQ(u16(read_file(path), 2), (counter + 1) & 0xFFFF);
  ::unlink(path.c_str());
}

// Walks the tree from the raw bytes: leaves have no children; the right-most slot of every page holds
// record 0 and a zero key, so that readers walking n + 1 items find no entry there; keys ascend.
TEST(NtxFormat, PagesAsWrittenAfterSplitsAndMerges) {
  std::string path = temp_path("pages");
  NtxStatus st;
  const int ks = 10, m = 50, item = ks + 8;
  NtxBuilder b(ks);
  for (uint32_t r = 1; r <= 4000; ++r) b.add(char_key(std::to_string(r * 7919 % 4001), ks), r);
  std::unique_ptr<NtxIndex> idx;
  ASSERT_TRUE(NtxIndex::build(create_posix_file(path, &st), {"ID", ks, 0, false}, b, {}, &idx).ok());
  for (uint32_t r = 4001; r <= 6000; ++r) ASSERT_TRUE(idx->insert(char_key(std::to_string(r), ks), r).ok());
  for (uint32_t r = 1; r <= 3000; r += 1)
    ASSERT_TRUE(idx->remove(char_key(std::to_string(r * 7919 % 4001), ks), r).ok());
  idx.reset();

  std::string f = read_file(path);
  ASSERT_EQ(f.size() % 1024, 0u);
  std::string last;
  std::size_t entries = 0;
  auto visit = [&](auto&& self, uint32_t off, int depth) -> void {
    ASSERT_LT(depth, 10);
    ASSERT_EQ(off % 1024, 0u);
    ASSERT_LE(off + 1024, f.size());
    std::string p = f.substr(off, 1024);
    unsigned n = u16(p, 0);
    ASSERT_LE(n, static_cast<unsigned>(m));
    auto slot = [&](unsigned i) { return u16(p, 2 + 2 * i); };
    bool leaf = u32(p, slot(0)) == 0;
    for (unsigned i = 0; i <= n; ++i) {
      ASSERT_LE(slot(i) + item, 1024u);
      uint32_t child = u32(p, slot(i));
      ASSERT_EQ(child == 0, leaf);
      if (!leaf) self(self, child, depth + 1);
      if (i == n) {
        EXPECT_EQ(u32(p, slot(i) + 4), 0u) << "page " << off / 1024;
        EXPECT_EQ(p.substr(slot(i) + 8, ks), std::string(ks, '\0'));
        break;
      }
      std::string k = p.substr(slot(i) + 8, ks);
      EXPECT_LE(last, k);
      last = k;
      ++entries;
    }
  };
  visit(visit, u32(f, 4), 0);
  EXPECT_EQ(entries, 3000u);
  ::unlink(path.c_str());
}

// A file as another writer might leave it (signature 3, four-byte keys, ten keys a page):
//   root  @4096: (L1, "BBBA"/7) ("L2", "CCCC"/4) right L3
//   L1    @3072: "AAAA"/1 "AAAB"/2
//   L2    @1024: "BBBB"/9 "BBBB"/3     equal keys out of record order
//   L3    @2048: "DDDD"/5
// Slots lie in reverse order of the table, the free table entries are garbage, the right-most slots
// carry a stray record number and key, and the header names a free page.
std::string foreign_file(unsigned signature) {
  const int ks = 4, m = 10, item = ks + 8;
  using Item = std::tuple<uint32_t, uint32_t, std::string>;
  auto page = [&](std::vector<Item> items, uint32_t right) {
    std::string p(1024, '\0');
    put16(p, 0, static_cast<unsigned>(items.size()));
    items.emplace_back(right, 777, "ZZZZ");
    for (int j = 0; j <= m; ++j) {
      unsigned place = 2 + 2 * (m + 1) + (m - j) * item;
      bool used = j < static_cast<int>(items.size());
      put16(p, 2 + 2 * j, used ? place : 0xFFF0);
      if (!used) continue;
      put32(p, place, std::get<0>(items[j]));
      put32(p, place + 4, std::get<1>(items[j]));
      p.replace(place + 8, ks, std::get<2>(items[j]));
    }
    return p;
  };
  std::string h(1024, '\0');
  put16(h, 0, signature);
  put16(h, 2, 17);
  put32(h, 4, 4096);
  put32(h, 8, 3072);  // a free list: we leave it alone, a rebuild drops it
  put16(h, 12, item);
  put16(h, 14, ks);
  put16(h, 18, m);
  put16(h, 20, m / 2);
  h.replace(22, 5, std::string("CODE\0", 5));
  return h + page({{0, 9, "BBBB"}, {0, 3, "BBBB"}}, 0) + page({{0, 5, "DDDD"}}, 0) +
         page({{0, 1, "AAAA"}, {0, 2, "AAAB"}}, 0) +
         page({{3072, 7, "BBBA"}, {1024, 4, "CCCC"}}, 2048);
}

TEST(NtxFormat, ForeignLayoutOpensReadsAndChanges) {
  std::string path = temp_path("foreign");
  write_file(path, foreign_file(3));
  NtxStatus st;
  auto idx = open_index(path, &st);
  ASSERT_TRUE(idx) << st.message();
  EXPECT_FALSE(idx->read_only());
  EXPECT_EQ(idx->expression(), "CODE");
  EXPECT_EQ(idx->key_size(), 4);
  using E = std::pair<std::string, uint32_t>;
  std::vector<E> expect = {{"AAAA", 1}, {"AAAB", 2}, {"BBBA", 7}, {"BBBB", 9},
                           {"BBBB", 3}, {"CCCC", 4}, {"DDDD", 5}};
  EXPECT_EQ(walk(*idx), expect);
  ASSERT_TRUE(idx->last().ok());
  for (auto it = expect.rbegin(); it != expect.rend(); ++it) {
    EXPECT_EQ(idx->recno(), it->second);
    ASSERT_TRUE(idx->prev().ok());
  }
  EXPECT_TRUE(idx->bof());

  NtxCheck before;
  ASSERT_TRUE(idx->check(&before).ok());
  EXPECT_EQ(before.entries, 7u);
  EXPECT_EQ(before.out_of_order, 1u);
  EXPECT_EQ(before.thin_pages, 3u);

  bool found;
  ASSERT_TRUE(idx->seek("BBBB", &found).ok());
  EXPECT_TRUE(found);
  EXPECT_EQ(idx->recno(), 9u);
  ASSERT_TRUE(idx->seek("C", &found).ok());
  EXPECT_EQ(idx->key(), "CCCC");
  ASSERT_TRUE(idx->seek("E", &found).ok());
  EXPECT_FALSE(found);
  EXPECT_TRUE(idx->eof());
  ASSERT_TRUE(idx->seek_entry("BBBB", 3, &found).ok());  // found although out of record order
  EXPECT_TRUE(found);
  ASSERT_TRUE(idx->next().ok());
  EXPECT_EQ(idx->key(), "CCCC");

  ASSERT_TRUE(idx->insert("DDDE", 6).ok());  // in place, into a slot the damaged table lost
  bool removed;
  ASSERT_TRUE(idx->remove("BBBB", 3, &removed).ok());
  EXPECT_TRUE(removed);
  ASSERT_TRUE(idx->remove("AAAA", 1, &removed).ok());
  EXPECT_TRUE(removed);
  for (uint32_t r = 100; r < 400; ++r) {
    std::string k = std::to_string(r * 37 % 1000);
    k.resize(4, ' ');
    ASSERT_TRUE(idx->insert(k, r).ok());
  }
  NtxCheck c;
  st = idx->check(&c);
  ASSERT_TRUE(st.ok()) << st.message();
  EXPECT_EQ(c.entries, 306u);
  idx.reset();
  EXPECT_EQ(read_file(path).size() % 1024, 0u);
  idx = open_index(path, &st);
  ASSERT_TRUE(idx) << st.message();
  EXPECT_EQ(walk(*idx).size(), 306u);
  EXPECT_EQ(u32(read_file(path), 8), 3072u);

  NtxBuilder b(4);
  b.add("ONE ", 1);
  ASSERT_TRUE(idx->rebuild(b).ok());
  idx.reset();
  std::string rebuilt = read_file(path);
  EXPECT_EQ(rebuilt.size(), 2048u);
  EXPECT_EQ(u32(rebuilt, 8), 0u);
  idx = open_index(path, &st);
  ASSERT_TRUE(idx) << st.message();
  EXPECT_EQ(walk(*idx).size(), 1u);
  ::unlink(path.c_str());
}

TEST(NtxFormat, ConditionalAndTemporaryIndexesOpenReadOnly) {
  for (unsigned sig : {7u, 0x0Eu}) {
    std::string path = temp_path("ro");
    write_file(path, foreign_file(sig));
    std::string before = read_file(path);
    NtxStatus st;
    auto idx = open_index(path, &st);
    ASSERT_TRUE(idx) << st.message();
    EXPECT_TRUE(idx->read_only());
    EXPECT_EQ(walk(*idx).size(), 7u);
    EXPECT_EQ(idx->insert("EEEE", 8).code(), NtxStatus::Code::kReadOnly);
    EXPECT_EQ(idx->remove("AAAA", 1).code(), NtxStatus::Code::kReadOnly);
    NtxBuilder none(4);
    EXPECT_EQ(idx->rebuild(none).code(), NtxStatus::Code::kReadOnly);
    idx.reset();
    EXPECT_EQ(read_file(path), before);
    ::unlink(path.c_str());
  }
}

TEST(NtxFormat, CursorEdges) {
  std::string path = temp_path("edges");
  NtxStatus st;
  std::unique_ptr<NtxIndex> idx;
  ASSERT_TRUE(NtxIndex::create(create_posix_file(path, &st), {"K", 3, 0, false}, {}, &idx).ok());
  ASSERT_TRUE(idx->first().ok());
  EXPECT_TRUE(idx->eof() && idx->bof());
  ASSERT_TRUE(idx->last().ok());
  EXPECT_TRUE(idx->eof() && idx->bof());
  bool found = true;
  ASSERT_TRUE(idx->seek("A", &found).ok());
  EXPECT_FALSE(found);

  for (uint32_t r = 1; r <= 3; ++r) ASSERT_TRUE(idx->insert(std::string(3, 'A' + r), r).ok());
  ASSERT_TRUE(idx->first().ok());
  ASSERT_TRUE(idx->prev().ok());  // before the first: stays there, BOF
  EXPECT_TRUE(idx->bof());
  EXPECT_FALSE(idx->eof());
  EXPECT_EQ(idx->recno(), 1u);
  ASSERT_TRUE(idx->next().ok());
  EXPECT_FALSE(idx->bof());
  EXPECT_EQ(idx->recno(), 2u);

  // The current entry removed: the cursor goes on from the entry after it, without passing it over.
  ASSERT_TRUE(idx->remove("CCC", 2).ok());
  ASSERT_TRUE(idx->next().ok());
  EXPECT_EQ(idx->recno(), 3u);
  ASSERT_TRUE(idx->next().ok());
  EXPECT_TRUE(idx->eof());
  ASSERT_TRUE(idx->next().ok());  // at the end it stays there
  EXPECT_TRUE(idx->eof());
  ASSERT_TRUE(idx->prev().ok());  // back from the end: the last entry
  EXPECT_EQ(idx->recno(), 3u);

  EXPECT_EQ(idx->insert("TOO LONG", 9).code(), NtxStatus::Code::kInvalid);
  EXPECT_EQ(idx->seek_entry("X", 1, &found).code(), NtxStatus::Code::kInvalid);
  ::unlink(path.c_str());
}

TEST(NtxFormat, CreateRefusesWhatTheHeaderCannotHold) {
  struct Case {
    NtxKeyDesc desc;
  } cases[] = {{{"K", 0, 0, false}},   {{"K", 251, 0, false}},          {{"K", 5, 5, false}},
               {{"", 5, 0, false}},    {{std::string(256, 'E'), 5, 0, false}},
               {{std::string("A\0B", 3), 5, 0, false}}};
  for (const Case& c : cases) {
    std::string path = temp_path("refuse");
    NtxStatus st;
    std::unique_ptr<NtxIndex> idx;
    st = NtxIndex::create(create_posix_file(path, &st), c.desc, {}, &idx);
    EXPECT_EQ(st.code(), NtxStatus::Code::kInvalid) << c.desc.key_size;
    EXPECT_FALSE(idx);
    ::unlink(path.c_str());
  }
}

}  // namespace
}  // namespace qz
