// Damaged index files: one byte changed at each row of the header table, files cut short, pages whose
// counts, slots or children lie, cycles; and writes or reads that fail half-way. Every case either opens
// and reads safely or is refused with a message that names the file, the page and the fault.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "runtime/db/index_key.h"
#include "runtime/db/ntx.h"
#include "unit/db/ntx_test_files.h"

namespace qz {
namespace {

using namespace ntx_test;

constexpr int kKeySize = 10;  // 50 keys a page

// A three-level index of 3000 keys "0000000001".. in record order; the path of its pristine bytes.
class NtxDamage : public testing::Test {
 protected:
  void SetUp() override {
    path_ = temp_path(testing::UnitTest::GetInstance()->current_test_info()->name());
    NtxBuilder b(kKeySize);
    for (uint32_t r = 1; r <= 3000; ++r) b.add(key(r), r);
    NtxStatus st;
    std::unique_ptr<NtxIndex> idx;
    ASSERT_TRUE(NtxIndex::build(create_posix_file(path_, &st), {"ID", kKeySize, 0, false}, b, {}, &idx)
                    .ok());
    NtxCheck c;
    ASSERT_TRUE(idx->check(&c).ok());
    ASSERT_EQ(c.depth, 3);
    idx.reset();
    pristine_ = read_file(path_);
  }
  void TearDown() override { ::unlink(path_.c_str()); }

  static std::string key(uint32_t r) {
    std::string k = std::to_string(r);
    return std::string(kKeySize - k.size(), '0') + k;
  }

  NtxStatus open(std::unique_ptr<NtxIndex>* idx) {
    NtxStatus st;
    auto f = open_posix_file(path_, true, &st);
    if (!f) return st;
    return NtxIndex::open(std::move(f), NtxOptions(), idx);
  }

  // Everything a work area might do on an index it opened; only statuses come back.
  void exercise(NtxIndex& idx) {
    int steps = 0;
    NtxStatus st = idx.first();
    while (st.ok() && !idx.eof() && ++steps < 5000) st = idx.next();
    st = idx.last();
    while (st.ok() && !idx.bof() && ++steps < 10000) st = idx.prev();
    bool found;
    (void)idx.seek("00000015", &found);
    (void)idx.seek_entry(key(2999), 2999, &found);
    (void)idx.insert(key(1500), 4000);
    (void)idx.remove(key(10), 10);
    (void)idx.check();
  }

  // The first page of the tree's leaves, and the root, as offsets in the pristine file.
  uint32_t root() const { return u32(pristine_, 4); }
  uint32_t first_leaf() const {
    uint32_t off = root();
    for (;;) {
      uint32_t child = u32(pristine_, off + u16(pristine_, off + 2));
      if (child == 0) return off;
      off = child;
    }
  }

  std::string path_;
  std::string pristine_;
};

TEST_F(NtxDamage, OneHeaderByteAtEveryRow) {
  // (offset, value, what the open says; "" when it must open)
  struct Case {
    std::size_t off;
    int value;
    const char* fault;
  } cases[] = {
      {0, 0x09, "header: unknown signature 0x0009"},
      {1, 0x01, "header: unknown signature 0x0106"},
      {0, 0x03, ""},  // the older signature
      {2, 0xFF, ""},  // the counter is anyone's
      {3, 0x80, ""},
      {4, 0x01, "not page-aligned"},
      {5, 0x81, "header: root page offset 33024 not page-aligned"},
      {6, 0xFF, "past the end of the file"},
      {7, 0x40, "past the end of the file"},
      {8, 0x10, "header: free page offset 16 not page-aligned"},
      {10, 0x7F, "header: free page offset"},
      {12, 0x13, "header: item size 19 is not key size 10 + 8"},
      {13, 0x01, "header: item size"},
      {14, 0x00, "header: key size 0 outside 1..250"},
      {15, 0x01, "header: key size 266 outside 1..250"},
      {16, 0x0A, "header: key decimals 10 >= key size 10"},
      {17, 0x01, "header: key decimals"},
      {18, 0x01, "header: max keys per page 1 < 2"},
      {18, 0x34, "header: max keys per page 52 do not fit a page with key size 10"},
      {19, 0x01, "header: max keys per page"},
      {18, 0x10, ""},  // fewer keys a page than the pages hold: pages then fail their own check
      {20, 0x63, ""},  // the half page is derived
      {22, 0x00, "header: empty key expression"},
      {23, 0xFF, ""},
      {277, 0x41, ""},
      {278, 0x01, ""},
      {300, 0x55, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("offset " + std::to_string(c.off) + " = " + std::to_string(c.value));
    std::string b = pristine_;
    b[c.off] = static_cast<char>(c.value);
    write_file(path_, b);
    std::unique_ptr<NtxIndex> idx;
    NtxStatus st = open(&idx);
    if (*c.fault == '\0') {
      if (c.off == 18) {
        // Opens, but the pages' counts exceed what the header allows: the first read says so.
        ASSERT_TRUE(st.code() == NtxStatus::Code::kCorrupt || idx) << st.message();
        if (idx) exercise(*idx);
        continue;
      }
      ASSERT_TRUE(st.ok()) << st.message();
      exercise(*idx);
    } else {
      EXPECT_EQ(st.code(), NtxStatus::Code::kCorrupt);
      EXPECT_NE(st.message().find(path_ + ": "), std::string::npos) << st.message();
      EXPECT_NE(st.message().find(c.fault), std::string::npos) << st.message();
      EXPECT_FALSE(idx);
    }
  }
  // The whole key expression without its terminator.
  std::string b = pristine_;
  for (std::size_t i = 22; i < 278; ++i) b[i] = 'X';
  write_file(path_, b);
  std::unique_ptr<NtxIndex> idx;
  EXPECT_NE(open(&idx).message().find("header: key expression not terminated"), std::string::npos);
}

TEST_F(NtxDamage, FileCutShort) {
  for (std::size_t len : {std::size_t{0}, std::size_t{100}, std::size_t{1023}, std::size_t{1024},
                          std::size_t{1500}, pristine_.size() / 2, pristine_.size() - 1}) {
    SCOPED_TRACE("cut to " + std::to_string(len));
    write_file(path_, pristine_.substr(0, len));
    std::unique_ptr<NtxIndex> idx;
    NtxStatus st = open(&idx);
    EXPECT_FALSE(idx);
    EXPECT_EQ(st.code(), NtxStatus::Code::kCorrupt);
    if (len < 1024) {  // no whole header
      EXPECT_NE(st.message().find("header: cut short (" + std::to_string(len) + " bytes)"),
                std::string::npos)
          << st.message();
    } else {  // the root, written last, is gone
      EXPECT_NE(st.message().find("header: root page offset " + std::to_string(root()) +
                                  " past the end of the file"),
                std::string::npos)
          << st.message();
    }
  }
  // Grown by splits, the file ends in leaves: cut, it opens and the walk meets the missing page.
  {
    write_file(path_, pristine_);
    std::unique_ptr<NtxIndex> idx;
    ASSERT_TRUE(open(&idx).ok());
    for (uint32_t r = 1; r <= 60; ++r) ASSERT_TRUE(idx->insert(key(r * 40), 4000 + r).ok());
  }
  const std::string grown = read_file(path_);
  for (std::size_t cut : {std::size_t{1}, std::size_t{1024}}) {
    write_file(path_, grown.substr(0, grown.size() - cut));
    std::unique_ptr<NtxIndex> idx;
    ASSERT_TRUE(open(&idx).ok());
    NtxStatus st = idx->check();
    EXPECT_EQ(st.code(), NtxStatus::Code::kCorrupt);
    EXPECT_NE(st.message().find("past the end of the file"), std::string::npos) << st.message();
    exercise(*idx);
  }
}

TEST_F(NtxDamage, PagesThatLie) {
  const uint32_t rt = root(), leaf = first_leaf();
  const std::string leaf_page = std::to_string(leaf / 1024), root_page = std::to_string(rt / 1024);
  const unsigned child0 = rt + u16(pristine_, rt + 2);  // where the root's first child offset lies
  struct Case {
    const char* what;
    std::size_t off;
    uint32_t value;
    int width;
    std::string fault;
  } cases[] = {
      {"key count", leaf, 300, 2, "page " + leaf_page + ": key count 300 > 50"},
      {"slot outside", leaf + 2, 1020, 2, "page " + leaf_page + ": slot 0 offset 1020 outside"},
      {"slots overlap", leaf + 4, u16(pristine_, leaf + 2) + 4u, 2,
       "page " + leaf_page + ": item slots overlap"},
      {"child in a leaf", leaf + u16(pristine_, leaf + 4), 1024, 4,
       "page " + leaf_page + ": child 1 set in a leaf page"},
      {"child misaligned", child0, 1025, 4,
       "page " + root_page + ": child 0 offset 1025 not page-aligned"},
      {"child past the end", child0, 0x7FFFFC00, 4, "page " + root_page + ": child 0 offset"},
      {"cycle", child0, rt, 4, "deeper than 32 levels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string b = pristine_;
    if (c.width == 2)
      put16(b, c.off, c.value);
    else
      put32(b, c.off, c.value);
    write_file(path_, b);
    std::unique_ptr<NtxIndex> idx;
    NtxStatus st = open(&idx);
    if (!idx) {  // the root itself is damaged
      EXPECT_NE(st.message().find(c.fault), std::string::npos) << st.message();
      continue;
    }
    st = idx->first();
    if (st.ok()) st = idx->check();
    EXPECT_EQ(st.code(), NtxStatus::Code::kCorrupt);
    EXPECT_NE(st.message().find(path_ + ": " + (c.fault.rfind("page", 0) == 0 ? "" : "page")),
              std::string::npos)
        << st.message();
    EXPECT_NE(st.message().find(c.fault), std::string::npos) << st.message();
    EXPECT_TRUE(idx->eof());
    exercise(*idx);
  }
}

// A file whose writes or reads fail after a number of calls.
class FailingFile : public BlockFile {
 public:
  FailingFile(std::unique_ptr<BlockFile> f, int writes_ok, int reads_ok)
      : f_(std::move(f)), writes_(writes_ok), reads_(reads_ok) {}
  const std::string& name() const override { return f_->name(); }
  int64_t read_at(uint64_t off, void* buf, std::size_t n) override {
    return reads_-- > 0 ? f_->read_at(off, buf, n) : -1;
  }
  bool write_at(uint64_t off, const void* buf, std::size_t n) override {
    return writes_-- > 0 && f_->write_at(off, buf, n);
  }
  int64_t size() override { return f_->size(); }
  bool truncate(uint64_t length) override { return f_->truncate(length); }
  bool sync() override { return f_->sync(); }
  LockResult try_lock(uint64_t off, uint64_t len) override { return f_->try_lock(off, len); }
  void unlock(uint64_t off, uint64_t len) override { f_->unlock(off, len); }
  std::string last_error() const override { return "Input/output error"; }

 private:
  std::unique_ptr<BlockFile> f_;
  int writes_, reads_;
};

// A write that fails while pages in use are being changed is kept: every later change gives it back.
// One that fails on a page added past the end leaves the tree as it was (the keys inserted before it
// all there, the file cut back), and the index goes on.
TEST_F(NtxDamage, AFailedWriteIsKeptUnlessTheTreeIsAsItWas) {
  const uint64_t length = pristine_.size();
  bool seen_kept = false, seen_whole = false;
  for (int writes_ok : {0, 1, 2, 3, 5, 8}) {
    SCOPED_TRACE("writes before the failure: " + std::to_string(writes_ok));
    write_file(path_, pristine_);
    NtxStatus st;
    auto f = std::make_unique<FailingFile>(open_posix_file(path_, true, &st), writes_ok, 1 << 30);
    std::unique_ptr<NtxIndex> idx;
    ASSERT_TRUE(NtxIndex::open(std::move(f), {}, &idx).ok());
    NtxStatus first;
    uint32_t inserted = 0;
    for (uint32_t r = 1; r <= 200 && first.ok(); ++r)
      if ((first = idx->insert(key(r * 13), 5000 + r)).ok()) inserted = r;
    ASSERT_EQ(first.code(), NtxStatus::Code::kIoError);
    EXPECT_NE(first.message().find("cannot write: Input/output error"), std::string::npos)
        << first.message();
    const bool kept = idx->failed();
    NtxStatus again = idx->remove(key(1), 1);
    if (kept) {
      seen_kept = true;
      EXPECT_EQ(again.code(), first.code());
      EXPECT_EQ(again.message(), first.message());  // the first error, kept
    } else {
      seen_whole = true;
      NtxCheck c;
      ASSERT_TRUE(idx->check(&c).ok());
      EXPECT_EQ(c.entries, 3000u + inserted);
      if (inserted == 0) {
        EXPECT_EQ(read_file(path_).size(), length);
      }
      for (uint32_t r = 1; r <= inserted; ++r) {
        bool found = false;
        ASSERT_TRUE(idx->seek_entry(key(r * 13), 5000 + r, &found).ok());
        EXPECT_TRUE(found) << r;
      }
    }
    exercise(*idx);
    idx.reset();
    std::unique_ptr<NtxIndex> reopened;
    ASSERT_TRUE(open(&reopened).ok());
    exercise(*reopened);
  }
  EXPECT_TRUE(seen_kept);
  EXPECT_TRUE(seen_whole);
}

TEST_F(NtxDamage, AFailedReadLeavesTheCursorAtTheEnd) {
  NtxStatus st;
  auto f = std::make_unique<FailingFile>(open_posix_file(path_, true, &st), 1 << 30, 3);
  std::unique_ptr<NtxIndex> idx;
  ASSERT_TRUE(NtxIndex::open(std::move(f), {}, &idx).ok());  // header and root
  st = idx->first();
  while (st.ok() && !idx->eof()) st = idx->next();
  EXPECT_EQ(st.code(), NtxStatus::Code::kIoError);
  EXPECT_NE(st.message().find("cannot read: Input/output error"), std::string::npos) << st.message();
  EXPECT_TRUE(idx->eof());
}

}  // namespace
}  // namespace qz
