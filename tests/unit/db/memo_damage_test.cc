// The memo file's header and blocks when they lie: a next-free block that points into used blocks (or
// nowhere), memo numbers past the file, a file cut short. Reads stay inside the file and writes never
// land on another memo.
#include <gtest/gtest.h>

#include "db_fixture.h"
#include "support/status.h"

namespace qz {
namespace {

using testing_db::DbTest;
using testing_db::read_file;
using testing_db::write_file;

class MemoDamage : public DbTest {
 protected:
  void make() {
    Workspace ws(settings);
    ASSERT_TRUE(ws.create_table("M", {{"ID", 'N', 2, 0}, {"T", 'M', 10, 0}}).ok());
    ASSERT_TRUE(ws.use("M", OpenMode::Exclusive).ok());
    for (int i = 1; i <= 3; ++i) {
      EXPECT_OK(ws.current().append_blank());
      EXPECT_OK(ws.current().replace("T", Value::memo(std::string(300 * i, static_cast<char>('a' + i)))));
    }
  }
  std::vector<std::string> memos(Workspace& ws) {
    std::vector<std::string> out;
    for (EXPECT_OK(ws.current().go_top()); !ws.current().eof(); EXPECT_OK(ws.current().skip())) out.push_back(ws.current().value(1).str());
    return out;
  }
};

TEST_F(MemoDamage, ALyingNextFreeBlockNeverOverwritesAMemo) {
  make();
  const std::string good = read_file(path("M.DBT"));
  for (uint32_t next : {0u, 1u, 2u, 0xFFFFFFF0u}) {
    SCOPED_TRACE("next free " + std::to_string(next));
    std::string bad = good;
    for (int i = 0; i < 4; ++i) bad[i] = static_cast<char>((next >> (8 * i)) & 0xFF);
    bad[16] = 0;  // the version byte is not required
    write_file(path("M.DBT"), bad);
    Workspace ws(settings);
    ASSERT_TRUE(ws.use("M", OpenMode::Exclusive).ok());
    EXPECT_OK(ws.current().go_bottom());
    Status st = ws.current().replace("T", Value::memo(std::string(2000, 'z')));
    ASSERT_TRUE(st.ok()) << st.message();
    auto m = memos(ws);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0], std::string(300, 'b'));
    EXPECT_EQ(m[1], std::string(600, 'c'));
    EXPECT_EQ(m[2], std::string(2000, 'z'));
    EXPECT_LT(std::filesystem::file_size(path("M.DBT")), good.size() + 2600);  // appended at the end
  }
}

// The row of the report: memo pointers past the end, negative or text read as an empty memo with no
// message. Each reads as empty and is noted (the shell says why on row 24); a good one beside it
// reads whole.
TEST_F(MemoDamage, BadMemoPointersReadAsEmptyAndSayWhy) {
  make();
  const std::string dbf = read_file(path("M.DBF"));
  const std::size_t rec1 = 32 + 64 + 1;
  struct Case {
    const char* pointer;
    const char* why;
  } cases[] = {
      {"     99999", "M.DBT: block 99999: past the end of the memo file"},
      {"        -5", "memo pointer '        -5' is not a block number"},
      {"  12xx    ", "memo pointer '  12xx    ' is not a block number"},
      {"memo text!", "memo pointer 'memo text!' is not a block number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointer);
    std::string bad = dbf;
    bad.replace(rec1 + 3, 10, c.pointer);
    write_file(path("M.DBF"), bad);
    Workspace ws(settings);
    ASSERT_TRUE(ws.use("M").ok());
    Notice n;
    EXPECT_EQ(ws.current().value(1).str(), "");
    ASSERT_TRUE(ws.take_read_notice(&n));
    EXPECT_EQ(n.kind, Notice::Kind::kMemoDamaged);
    EXPECT_EQ(n.file, "M.DBT");
    EXPECT_NE(n.detail.find("M.DBF: record 1, T: "), std::string::npos) << n.detail;
    EXPECT_NE(n.detail.find(c.why), std::string::npos) << n.detail;
    EXPECT_FALSE(ws.take_read_notice(&n));  // taken
    EXPECT_OK(ws.current().skip());
    EXPECT_EQ(ws.current().value(1).str(), std::string(600, 'c'));
    EXPECT_FALSE(ws.take_read_notice(&n));
    // A new text for the damaged field goes to a place of its own.
    ASSERT_TRUE(ws.current().go_to(1).ok());
    ASSERT_TRUE(ws.current().rlock().ok());
    ASSERT_TRUE(ws.current().replace("T", Value::memo("mended")).ok());
    EXPECT_EQ(ws.current().value(1).str(), "mended");
    EXPECT_OK(ws.current().skip());
    EXPECT_EQ(ws.current().value(1).str(), std::string(600, 'c'));
  }
}

// A memo without its end stops at the blocks given out (the header's next free block) and at the end
// of the file, and is noted; it never runs into blocks that belong to no memo.
TEST_F(MemoDamage, AMemoWithoutItsEndStopsAtTheFormatsLimits) {
  make();
  std::string dbt = read_file(path("M.DBT"));
  // The last memo (900 bytes of 'd' from block 4): its terminator overwritten, junk past the blocks
  // given out as another program might leave it.
  const std::size_t end = 4 * 512 + 900;
  ASSERT_EQ(dbt.substr(end, 2), "\x1A\x1A");
  dbt.replace(end, 2, "dd");
  const std::size_t given_out = dbt.size();
  dbt.resize((given_out + 511) / 512 * 512, '\0');  // the last block padded, as some writers do
  dbt += std::string(2000, 'J');
  write_file(path("M.DBT"), dbt);
  {
    Workspace ws(settings);
    ASSERT_TRUE(ws.use("M").ok());
    EXPECT_OK(ws.current().go_to(3));
    const std::string m = ws.current().value(1).str();
    EXPECT_EQ(m.size(), given_out - 4 * 512);
    EXPECT_EQ(m.find('J'), std::string::npos);
    Notice n;
    ASSERT_TRUE(ws.take_read_notice(&n));
    EXPECT_NE(n.detail.find("memo without its end: cut after"), std::string::npos) << n.detail;
  }
  // Cut inside the memo, header word past the end: up to the end of the file.
  write_file(path("M.DBT"), dbt.substr(0, 4 * 512 + 500));
  Workspace ws(settings);
  ASSERT_TRUE(ws.use("M").ok());
  EXPECT_OK(ws.current().go_to(3));
  EXPECT_EQ(ws.current().value(1).str(), std::string(500, 'd'));
  Notice n;
  EXPECT_TRUE(ws.take_read_notice(&n));
  EXPECT_OK(ws.current().go_to(1));
  EXPECT_EQ(ws.current().value(1).str(), std::string(300, 'b'));
  // An empty memo file (no header block) opens too.
  ws.close_all();
  write_file(path("M.DBT"), "");
  ASSERT_TRUE(ws.use("M").ok());
  EXPECT_EQ(ws.current().value(1).str(), "");
}

// Offsets past 2 GB: a sparse file of 40,000 records of 60,000 bytes.
TEST_F(MemoDamage, RecordsPastTwoGigabytesReadAndWrite) {
  Workspace ws(settings);
  ASSERT_TRUE(ws.create_table("BIG", {{"A", 'C', 30000, 0}, {"B", 'C', 29999, 0}}).ok());
  std::string head = read_file(path("BIG.DBF"));
  head.pop_back();  // the end byte
  const uint32_t count = 40000;
  for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
  write_file(path("BIG.DBF"), head);
  const uint64_t size = 97 + static_cast<uint64_t>(count) * 60000 + 1;
  std::filesystem::resize_file(path("BIG.DBF"), size);  // holes read as zero bytes
  ASSERT_GT(size, 1ull << 31);
  ASSERT_TRUE(ws.use("BIG", OpenMode::Exclusive).ok());
  WorkArea& a = ws.current();
  EXPECT_EQ(a.lastrec(), count);
  ASSERT_TRUE(a.go_bottom().ok());
  EXPECT_EQ(a.recno(), count);
  ASSERT_TRUE(a.replace("B", Value::text("far away")).ok());
  ASSERT_TRUE(a.append_blank().ok());
  ASSERT_TRUE(a.replace("A", Value::text("after")).ok());
  ws.close_all();
  ASSERT_TRUE(ws.use("BIG").ok());
  EXPECT_OK(ws.current().go_to(count));
  EXPECT_EQ(ws.current().value(1).str().substr(0, 8), "far away");
  EXPECT_OK(ws.current().skip());
  EXPECT_EQ(ws.current().value(0).str().substr(0, 5), "after");
  EXPECT_EQ(ws.current().lastrec(), count + 1);
  ws.close_all();
  std::filesystem::remove(path("BIG.DBF"));
}

}  // namespace
}  // namespace qz
