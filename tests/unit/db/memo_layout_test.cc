// The memo file's layouts (dbt.h): recognised from its header and first memo block, not from the
// data file's version byte; each read, replaced in place, moved when it grows and appended in its own
// layout; a layout not recognised makes the whole file read-only, its bytes untouched.
#include <gtest/gtest.h>

#include "db_fixture.h"
#include "runtime/db/dbt.h"
#include "support/status.h"

namespace qz {
namespace {

using testing_db::DbTest;
using testing_db::read_file;
using testing_db::write_file;

std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}
std::string be32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * (3 - i)));
  return s;
}

// Header bytes of each layout, as their writers make them.
std::string dbt3_header(uint32_t next) {
  std::string h(512, '\0');
  h.replace(0, 4, le32(next));
  h[16] = 0x03;
  return h;
}
std::string dbt4_header(uint32_t next, uint32_t bs) {
  std::string h(bs, '\0');
  h.replace(0, 4, le32(next));
  h.replace(8, 2, "M4");
  h[20] = static_cast<char>(bs & 0xFF);
  h[21] = static_cast<char>(bs >> 8);
  return h;
}
std::string fpt_header(uint32_t next, uint32_t bs) {
  std::string h(512, '\0');
  h.replace(0, 4, be32(next));
  h[6] = static_cast<char>(bs >> 8);
  h[7] = static_cast<char>(bs & 0xFF);
  return h;
}
std::string dbt4_memo(std::string_view text) {
  return std::string("\xFF\xFF\x08\x00", 4) + le32(static_cast<uint32_t>(text.size() + 8)) + std::string(text);
}
std::string fpt_memo(std::string_view text, uint32_t type = 1) {
  return be32(type) + be32(static_cast<uint32_t>(text.size())) + std::string(text);
}

TEST(MemoLayout, RecognisedFromTheHeaderAndTheFirstBlock) {
  const MemoFormat iii{}, unknown{MemoLayout::kUnknown, 512};
  struct Case {
    const char* what;
    std::string file;
    bool fpt;
    MemoFormat want;
  } cases[] = {
      {"level III, ours", dbt3_header(2) + "hello\x1A\x1A", false, iii},
      {"level III header alone", dbt3_header(1), false, iii},
      {"a header of zeros over text", std::string(512, '\0') + "text\x1A\x1A", false, iii},
      {"dBASE IV", dbt4_header(2, 512) + dbt4_memo("hi"), false, {MemoLayout::kDbt4, 512}},
      {"dBASE IV, 1024-byte blocks", dbt4_header(2, 1024) + dbt4_memo("hi"), false, {MemoLayout::kDbt4, 1024}},
      {"dBASE IV header alone", dbt4_header(1, 512), false, {MemoLayout::kDbt4, 512}},
      {"dBASE IV memos under a level-III header", dbt3_header(2) + dbt4_memo("hi"), false, {MemoLayout::kDbt4, 512}},
      {"a dBASE IV header over text", dbt4_header(2, 512) + "text\x1A\x1A", false, unknown},
      {"a block size no writer uses, over text", dbt4_header(2, 100).substr(0, 100) + std::string(412, '\0') +
                                                     "text\x1A\x1A", false, iii},
      {"FPT, 64-byte blocks", fpt_header(9, 64) + fpt_memo("hi"), true, {MemoLayout::kFpt, 64}},
      {"FPT, 512-byte blocks, a picture first", fpt_header(2, 512) + fpt_memo("\x89PNG", 0), true,
       {MemoLayout::kFpt, 512}},
      {"FPT header alone", fpt_header(8, 64), true, {MemoLayout::kFpt, 64}},
      {"FPT block size 0", fpt_header(1, 0) + fpt_memo("hi"), true, unknown},
      {"FPT memo of type 7", fpt_header(9, 64) + fpt_memo("hi", 7), true, unknown},
      {"FPT cut inside its header", fpt_header(9, 64).substr(0, 5), true, unknown},
  };
  for (const Case& c : cases) {
    const std::string header = c.file.substr(0, 512);
    const uint64_t at = memo_probe_offset(header, c.fpt);
    const std::string first = at < c.file.size() ? c.file.substr(at, 8) : "";
    const MemoFormat got = recognise_memo({header, first, c.file.size()}, c.fpt);
    EXPECT_EQ(static_cast<int>(got.layout), static_cast<int>(c.want.layout)) << c.what;
    EXPECT_EQ(got.block_size, c.want.block_size) << c.what;
  }
}

class MemoLayoutFile : public DbTest {
 protected:
  // NOTES.DBF (NAME C10, NOTE M10) of the given version byte, its record 1 pointing at block 1 or,
  // with block 0, at none; the memo file beside it holds bytes.
  void make(uint8_t version, uint32_t block, const std::string& ext, const std::string& memo) {
    Workspace ws(settings);
    ASSERT_TRUE(ws.create_table("NOTES", {{"NAME", 'C', 10, 0}, {"NOTE", 'M', 10, 0}}).ok());
    ASSERT_TRUE(ws.use("NOTES", OpenMode::Exclusive).ok());
    ASSERT_TRUE(ws.current().append_blank().ok());
    ASSERT_TRUE(ws.current().replace("NAME", Value::text("ANN")).ok());
    ws.close_all();
    std::string dbf = read_file(path("NOTES.DBF"));
    dbf[0] = static_cast<char>(version);
    if (block) dbf.replace(32 + 2 * 32 + 1 + 11, 10, std::string(9, ' ') + std::to_string(block));
    write_file(path("NOTES.DBF"), dbf);
    std::filesystem::remove(path("NOTES.DBT"));
    write_file(path("NOTES" + ext), memo);
  }
};

// One file per layout, as its writer left it: read, replaced by a shorter text (its own blocks), by
// a longer one (the end of the file), a record appended with a memo; read back after a reopen, and
// the new memos laid out as the layout lays them.
TEST_F(MemoLayoutFile, EachLayoutIsReadAndWrittenInItsOwnForm) {
  const std::string long_text(1500, 'L');  // past a block of any case
  struct Case {
    const char* what;
    uint8_t version;
    const char* ext;
    std::string memo;
    uint32_t block_size;
    std::function<std::string(std::string_view)> laid_out;  // a memo's bytes from its block's start
  } cases[] = {
      {"level III under 0x83", 0x83, ".DBT", dbt3_header(2) + "first memo\x1A\x1A", 512,
       [](std::string_view t) { return std::string(t) + "\x1A\x1A"; }},
      {"dBASE IV under 0x8B", 0x8B, ".DBT", dbt4_header(2, 512) + dbt4_memo("first memo"), 512,
       [](std::string_view t) { return dbt4_memo(t) + std::string(8, '\0'); }},
      {"dBASE IV under 0x84, 1024-byte blocks", 0x84, ".DBT", dbt4_header(2, 1024) + dbt4_memo("first memo"),
       1024, [](std::string_view t) { return dbt4_memo(t) + std::string(8, '\0'); }},
      {"dBASE IV under 0x83", 0x83, ".DBT", dbt3_header(2) + dbt4_memo("first memo"), 512,
       [](std::string_view t) { return dbt4_memo(t) + std::string(8, '\0'); }},
      {"FPT under 0xF5, 64-byte blocks", 0xF5, ".FPT", fpt_header(9, 64) + fpt_memo("first memo"), 64,
       [](std::string_view t) { return fpt_memo(t); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t first = c.ext == std::string(".FPT") ? 512 / c.block_size : 1;
    make(c.version, first, c.ext, c.memo);
    Workspace ws(settings);
    ASSERT_TRUE(ws.use("NOTES", OpenMode::Exclusive).ok());
    WorkArea& a = ws.current();
    EXPECT_TRUE(a.writable());
    EXPECT_TRUE(a.notices().empty());
    EXPECT_EQ(a.value(1).str(), "first memo");
    EXPECT_OK(a.replace("NOTE", Value::memo("short")));
    std::string memo = read_file(path(std::string("NOTES") + c.ext));
    const std::string in_place = c.laid_out("short");
    EXPECT_EQ(memo.substr(first * c.block_size, in_place.size()), in_place);
    EXPECT_OK(a.replace("NOTE", Value::memo(long_text)));
    EXPECT_OK(a.append_blank());
    EXPECT_OK(a.replace("NOTE", Value::memo("appended")));
    ws.close_all();

    ASSERT_TRUE(ws.use("NOTES", OpenMode::Exclusive).ok());
    EXPECT_EQ(ws.current().value(1).str(), long_text);
    EXPECT_OK(ws.current().go_to(2));
    EXPECT_EQ(ws.current().value(1).str(), "appended");
    ws.close_all();
    memo = read_file(path(std::string("NOTES") + c.ext));
    const std::string grown = c.laid_out(long_text), appended = c.laid_out("appended");
    // The long text went to the end of the file (past the first memo's blocks), the appended one
    // after it, each from the start of its block.
    const std::size_t at = memo.size() - appended.size();
    ASSERT_EQ(at % c.block_size, 0u);
    EXPECT_EQ(memo.substr(at), appended);
    const std::size_t grown_at = at - (grown.size() + c.block_size - 1) / c.block_size * c.block_size;
    EXPECT_EQ(memo.substr(grown_at, grown.size()), grown);
    EXPECT_GT(grown_at, first * c.block_size);
    // The header's next free block is the end of the file, in the layout's byte order.
    const uint32_t next = static_cast<uint32_t>((memo.size() + c.block_size - 1) / c.block_size);
    EXPECT_EQ(memo.substr(0, 4), c.ext == std::string(".FPT") ? be32(next) : le32(next));
    // The rest of the header stays as its writer made it (byte 16, the block size).
    EXPECT_EQ(memo.substr(16, 6), c.memo.substr(16, 6));
  }
}

// A chain of freed blocks in a dBASE IV file is another writer's: a new memo goes to the end and
// the header's word that heads the chain stays.
TEST_F(MemoLayoutFile, ADbase4FreeChainIsLeftAsItIs) {
  std::string memo = dbt4_header(1, 512) + dbt4_memo("first memo");
  memo.resize(3 * 512, '\0');  // block 2 freed: the header's word points at it
  memo.replace(0, 4, le32(2));
  make(0x8B, 1, ".DBT", memo + dbt4_memo("third"));
  Workspace ws(settings);
  ASSERT_TRUE(ws.use("NOTES", OpenMode::Exclusive).ok());
  EXPECT_OK(ws.current().append_blank());
  EXPECT_OK(ws.current().replace("NOTE", Value::memo("new")));
  ws.close_all();
  const std::string after = read_file(path("NOTES.DBT"));
  EXPECT_EQ(after.substr(0, 4), le32(2));
  EXPECT_EQ(after.substr(4 * 512, 11), dbt4_memo("new"));
}

// A memo file of a layout not recognised: memos read as none, the whole file read-only with a notice
// naming the memo file, every change refused as read-only here, and nothing written.
TEST_F(MemoLayoutFile, AnUnknownLayoutMakesTheFileReadOnly) {
  make(0x8B, 1, ".DBT", dbt4_header(2, 512) + "not a dBASE IV memo\x1A\x1A");
  const std::string dbf = read_file(path("NOTES.DBF")), dbt = read_file(path("NOTES.DBT"));
  Workspace ws(settings);
  for (OpenMode mode : {OpenMode::Shared, OpenMode::Exclusive}) {
    Status st = ws.use("NOTES", mode);
    ASSERT_TRUE(st.ok()) << st.message();
    WorkArea& a = ws.current();
    ASSERT_EQ(a.notices().size(), 1u);
    EXPECT_EQ(a.notices()[0].kind, Notice::Kind::kMemoUnknown);
    EXPECT_EQ(a.notices()[0].file, "NOTES.DBT");
    EXPECT_FALSE(a.writable());
    EXPECT_EQ(a.value(1).str(), "");
    EXPECT_EQ(a.value(0).str(), "ANN       ");
    EXPECT_OK(a.flock());
    for (Status change : {a.replace("NAME", Value::text("BOB")), a.replace("NOTE", Value::memo("x")), a.delete_record(),
                          a.recall(), a.append_blank(), a.pack(), a.zap()}) {
      ASSERT_TRUE(change.is_error());
      EXPECT_TRUE(change.refusal() == Notice::Kind::kMemoUnknown || change.kind() == ErrorKind::NotExclusive)
          << change.message();
    }
    ws.close_all();
    EXPECT_EQ(read_file(path("NOTES.DBF")), dbf);
    EXPECT_EQ(read_file(path("NOTES.DBT")), dbt);
  }
}

}  // namespace
}  // namespace qz
