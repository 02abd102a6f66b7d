// Restructure: records copied into a file of another structure, with their deletion marks and memo
// texts, values converted across types and widths and the losses counted; refusals leave nothing.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "db_fixture.h"
#include "runtime/os/io.h"
#include "runtime/value/date.h"
#include "runtime/value/format.h"

namespace qz {
namespace {

using testing_db::DbTest;
using Counts = Workspace::RestructureCounts;

// Turns a table OLD into a table NEW through Workspace::restructure and checks the new file's
// bytes, marks, memo texts and loss counts. The helpers run in order: make_one writes a one-record
// OLD, rebuild opens it and restructures it, and new_bytes opens NEW and reads the result back.
// Each helper has a workspace of its own, so only the files in the test directory and the
// fixture's settings carry over from one to the next. The refusal tests also compare OLD with its
// earlier bytes or look for files that should not be there.
class Restructure : public DbTest {
 protected:
  // OLD.DBF with one field and one record holding v.
  void make_one(const FieldDesc& f, const Value& v) {
    Workspace ws(settings);
    ASSERT_TRUE(ws.create_table("OLD", {f}).ok());
    ASSERT_TRUE(ws.use("OLD", OpenMode::Exclusive).ok());
    ASSERT_TRUE(ws.current().append_blank().ok());
    ASSERT_TRUE(ws.current().replace(0, v).ok());
    ASSERT_TRUE(ws.close_area().ok());
  }
  // OLD restructured into NEW with these fields (opened exclusively, as the rebuild holds it).
  Status rebuild(std::vector<FieldDesc> fields, Counts* counts) {
    Workspace ws(settings);
    Status st = ws.use("OLD", OpenMode::Exclusive);
    // A failed open comes back like a refusal of the restructure itself, so a caller that cares
    // which one it was must check the kind or the message.
    if (!st.ok()) return st;
    return ws.restructure(1, "NEW", std::move(fields), {}, counts);
  }
  // Field i of record 1 of NEW as its bytes, and the memo text when it is M.
  std::string new_bytes(int i, std::string* memo = nullptr) {
    Workspace ws(settings);
    EXPECT_TRUE(ws.use("NEW").ok());
    WorkArea& a = ws.current();
    if (memo) *memo = a.value(i).str();
    // Raw bytes show the padding and tell a blank numeric field from a zero. The record is the one
    // the open stands on, as nothing here moves the pointer.
    return std::string(a.record_bytes() + a.field_offset(i), static_cast<std::size_t>(a.field(i).len));
  }
  bool exists(const std::string& name) { return std::filesystem::exists(path(name)); }
};

TEST_F(Restructure, ConvertsAcrossTypesAndWidthsAndCountsWhatIsLost) {
  enum Fit { Whole, Cut, Lost };
  struct Case {
    FieldDesc from;
    Value value;
    FieldDesc to;
    std::string bytes;  // the new field's bytes (for M: the memo text)
    Fit fit;
  } cases[] = {
      {{"X", 'C', 10, 0}, Value::text("12.5"), {"X", 'N', 6, 2}, " 12.50", Whole},
      {{"X", 'C', 10, 0}, Value::text("  -3"), {"X", 'N', 4, 0}, "  -3", Whole},
      {{"X", 'C', 10, 0}, Value::text("12.125"), {"X", 'N', 6, 2}, " 12.13", Cut},
      {{"X", 'C', 10, 0}, Value::text("12.500"), {"X", 'N', 6, 1}, "  12.5", Whole},
      {{"X", 'C', 10, 0}, Value::text("12 apples"), {"X", 'N', 5, 0}, "     ", Lost},
      {{"X", 'C', 10, 0}, Value::text("123456"), {"X", 'N', 4, 0}, "    ", Lost},
      {{"X", 'C', 10, 0}, Value::text(""), {"X", 'N', 4, 0}, "    ", Whole},
      {{"X", 'C', 10, 0}, Value::text("+0012.50"), {"X", 'N', 6, 2}, " 12.50", Whole},
      // More digits than a double holds: the number keeps them (numbers keep their digits).
      {{"X", 'C', 25, 0}, Value::text("1234567890123456789012345"), {"X", 'N', 30, 0},
       std::string(5, ' ') + "1234567890123456789012345", Whole},
      // More digits than the field can show: cut.
      {{"X", 'C', 25, 0}, Value::text("12345678901234567.891"), {"X", 'N', 20, 1},
       " 12345678901234567.9", Cut},
      {{"X", 'N', 8, 2}, Value::number(12.5, 8, 2), {"X", 'C', 10, 0}, "12.50     ", Whole},
      {{"X", 'N', 8, 2}, Value::number(1234.5, 8, 2), {"X", 'C', 3, 0}, "123", Cut},
      {{"X", 'N', 8, 2}, Value::number(12.5, 8, 2), {"X", 'N', 5, 0}, "   13", Cut},
      {{"X", 'N', 8, 2}, Value::number(-12, 8, 2), {"X", 'N', 5, 0}, "  -12", Whole},
      {{"X", 'N', 8, 2}, Value::number(12345.5, 8, 2), {"X", 'N', 5, 2}, "     ", Lost},
      {{"X", 'N', 5, 0}, Value::number(7, 5, 0), {"X", 'L', 1, 0}, " ", Lost},
      {{"X", 'D', 8, 0}, Value::date(day_number(2024, 1, 15)), {"X", 'C', 10, 0}, "01/15/2024", Whole},
      {{"X", 'D', 8, 0}, Value::date(day_number(2024, 1, 15)), {"X", 'C', 8, 0}, "01/15/24", Whole},
      {{"X", 'D', 8, 0}, Value::date(day_number(1930, 1, 15)), {"X", 'C', 8, 0}, "01/15/30", Cut},
      // MM/DD/YY reads back in 1950-2049: a year outside loses its century.
      {{"X", 'D', 8, 0}, Value::date(day_number(1900, 1, 1)), {"X", 'C', 8, 0}, "01/01/00", Cut},
      {{"X", 'D', 8, 0}, Value::date(day_number(1950, 1, 1)), {"X", 'C', 8, 0}, "01/01/50", Whole},
      {{"X", 'D', 8, 0}, Value::date(day_number(2049, 12, 31)), {"X", 'C', 9, 0}, "12/31/49 ", Whole},
      {{"X", 'D', 8, 0}, Value::date(day_number(2050, 1, 1)), {"X", 'C', 8, 0}, "01/01/50", Cut},
      {{"X", 'D', 8, 0}, Value::date(day_number(1900, 1, 1)), {"X", 'C', 12, 0}, "01/01/1900  ", Whole},
      {{"X", 'D', 8, 0}, Value::date(day_number(2024, 1, 15)), {"X", 'C', 5, 0}, "01/15", Cut},
      {{"X", 'D', 8, 0}, Value::date(0), {"X", 'C', 8, 0}, "        ", Whole},
      {{"X", 'C', 10, 0}, Value::text("01/15/2024"), {"X", 'D', 8, 0}, "20240115", Whole},
      {{"X", 'C', 10, 0}, Value::text("20240115"), {"X", 'D', 8, 0}, "20240115", Whole},
      {{"X", 'C', 10, 0}, Value::text("1/5/24"), {"X", 'D', 8, 0}, "20240105", Whole},
      {{"X", 'C', 10, 0}, Value::text("02/30/2024"), {"X", 'D', 8, 0}, "        ", Lost},
      {{"X", 'L', 1, 0}, Value::logical(true), {"X", 'C', 3, 0}, "T  ", Whole},
      {{"X", 'L', 1, 0}, Value::logical(false), {"X", 'C', 1, 0}, "F", Whole},
      {{"X", 'C', 3, 0}, Value::text("yes"), {"X", 'L', 1, 0}, "T", Whole},
      {{"X", 'C', 3, 0}, Value::text(" No"), {"X", 'L', 1, 0}, "F", Whole},
      {{"X", 'C', 3, 0}, Value::text("x"), {"X", 'L', 1, 0}, " ", Lost},
      {{"X", 'C', 7, 0}, Value::text("ABCDEFG"), {"X", 'C', 5, 0}, "ABCDE", Cut},
      {{"X", 'C', 7, 0}, Value::text("ABC"), {"X", 'C', 5, 0}, "ABC  ", Whole},
      {{"X", 'C', 3, 0}, Value::text("ABC"), {"X", 'C', 5, 0}, "ABC  ", Whole},
      {{"X", 'C', 10, 0}, Value::text("some text"), {"X", 'M', 10, 0}, "some text", Whole},
      {{"X", 'N', 6, 1}, Value::number(-2.5, 6, 1), {"X", 'M', 10, 0}, "-2.5", Whole},
      // A hard line end within the text is lost; a soft one is the memo editor's wrapping.
      {{"X", 'M', 10, 0}, Value::memo("line one\r\nline two\x8D\nend"), {"X", 'C', 24, 0}, "line one line two end   ", Cut},
      {{"X", 'M', 10, 0}, Value::memo("line two\x8D\nend\r\n"), {"X", 'C', 14, 0}, "line two end  ", Whole},
      {{"X", 'M', 10, 0}, Value::memo("a long memo text"), {"X", 'C', 6, 0}, "a long", Cut},
      {{"X", 'M', 10, 0}, Value::memo(" 42 "), {"X", 'N', 3, 0}, " 42", Whole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.from.type) + std::to_string(c.from.len) + " -> " + std::string(1, c.to.type) +
                 std::to_string(c.to.len) + ": " + c.bytes);
    make_one(c.from, c.value);
    Counts counts;
    Status st = rebuild({c.to}, &counts);
    ASSERT_TRUE(st.ok()) << st.message();
    EXPECT_EQ(counts.records, 1u);
    EXPECT_EQ(counts.cut, c.fit == Cut ? 1u : 0u);
    EXPECT_EQ(counts.unconvertible, c.fit == Lost ? 1u : 0u);
    std::string memo;
    const std::string bytes = new_bytes(0, &memo);
    EXPECT_EQ(c.to.type == 'M' ? memo : bytes, c.bytes);
  }
}

// Every record comes over in its place with its deletion mark, whatever the deleted setting; kept
// fields keep their values (memo texts too), new fields are blank, dropped ones are gone.
TEST_F(Restructure, CarriesEveryRecordWithItsMarkAndItsMemo) {
  // Set before the rebuild opens its workspace: a copy that passed over deleted records would
  // bring 3 of the 5.
  settings.deleted = true;
  {
    Workspace ws(settings);
    ASSERT_TRUE(ws.create_table("OLD", {{"NAME", 'C', 10, 0}, {"AGE", 'N', 3, 0}, {"NOTE", 'M', 10, 0},
                                        {"BORN", 'D', 8, 0}})
                    .ok());
    ASSERT_TRUE(ws.use("OLD", OpenMode::Exclusive).ok());
    WorkArea& a = ws.current();
    for (int i = 1; i <= 5; ++i) {
      ASSERT_TRUE(a.append_blank().ok());
      ASSERT_TRUE(a.replace("NAME", Value::text("P" + std::to_string(i))).ok());
      ASSERT_TRUE(a.replace("AGE", Value::number(20 + i, 3, 0)).ok());
      // Length and letter differ by record, so a text attached to the wrong record shows; record 3
      // has none, to check that an empty memo stays empty.
      if (i != 3) ASSERT_TRUE(a.replace("NOTE", Value::memo(std::string(600 * i, 'a' + i))).ok());
      if (i % 2 == 0) ASSERT_TRUE(a.delete_record().ok());
    }
    ASSERT_TRUE(ws.close_area().ok());
  }
  Counts counts;
  // Fields are matched by name, not place: AGE moves from second to first and NAME from first to
  // third, both wider. BORN is left out.
  Status st = rebuild({{"AGE", 'N', 5, 1}, {"NEW", 'C', 4, 0}, {"NAME", 'C', 15, 0}, {"NOTE", 'M', 10, 0}}, &counts);
  ASSERT_TRUE(st.ok()) << st.message();
  EXPECT_EQ(counts.records, 5u);
  EXPECT_EQ(counts.cut + counts.unconvertible, 0u);

  // Turned off again so that the marked records 2 and 4 are not hidden from the checks below.
  settings.deleted = false;
  Workspace ws(settings);
  ASSERT_TRUE(ws.use("NEW").ok());
  WorkArea& a = ws.current();
  ASSERT_EQ(a.field_count(), 4);
  EXPECT_EQ(a.lastrec(), 5u);
  for (int i = 1; i <= 5; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(a.go_to(i).ok());
    EXPECT_EQ(a.deleted(), i % 2 == 0);
    EXPECT_EQ(a.value(0).num(), 20 + i);
    EXPECT_EQ(a.value(1).str(), "    ");
    // The two characters of the name and 13 blanks fill the new width of 15.
    EXPECT_EQ(a.value(2).str(), "P" + std::to_string(i) + std::string(13, ' '));
    EXPECT_EQ(a.value(3).str(), i == 3 ? std::string() : std::string(600 * i, 'a' + i));
  }
}

// Names as another writer stored them (lower case, and a byte past the NUL) are kept byte for byte by
// the fields that keep them, whether taken by name or through from; a renamed or new field is written
// as check_structure writes names.
TEST_F(Restructure, KeepsEachNameAsStoredUnlessItChanged) {
  {
    Workspace ws(settings);
    ASSERT_TRUE(ws.create_table("OLD", {{"ID", 'N', 4, 0}, {"NAME", 'C', 8, 0}, {"CITY", 'C', 8, 0}}).ok());
  }
  std::string old = testing_db::read_file(path("OLD.DBF"));
  const std::string stored[] = {std::string("id\0\0\0\0\0\0\0\0\0", 11), std::string("name\0\0\0\0\0x\0", 11),
                                std::string("City\0\0\0\0\0\0\0", 11)};
  for (int i = 0; i < 3; ++i) old.replace(32 + 32 * i, 11, stored[i]);
  testing_db::write_file(path("OLD.DBF"), old);
  auto names = [this](const std::string& file) {
    const std::string b = testing_db::read_file(path(file));
    std::vector<std::string> out;
    for (std::size_t at = 32; at + 11 < b.size() && b[at] != '\x0D'; at += 32) out.push_back(b.substr(at, 11));
    return out;
  };
  Workspace ws(settings);
  ASSERT_TRUE(ws.use("OLD", OpenMode::Exclusive).ok());
  EXPECT_EQ(ws.current().field(1).name, "NAME");  // read upper case
  Counts counts;
  ASSERT_TRUE(ws.restructure(1, "BYNAME", {{"NAME", 'C', 12, 0}, {"ID", 'N', 6, 0}, {"X", 'C', 1, 0}}, {}, &counts).ok());
  EXPECT_EQ(names("BYNAME.DBF"), (std::vector<std::string>{stored[1], stored[0], std::string("X\0\0\0\0\0\0\0\0\0\0", 11)}));
  ASSERT_TRUE(ws.restructure(1, "MAPPED", {{"ID", 'N', 4, 0}, {"TOWN", 'C', 8, 0}}, {0, 2}, &counts).ok());
  EXPECT_EQ(names("MAPPED.DBF"), (std::vector<std::string>{stored[0], std::string("TOWN\0\0\0\0\0\0\0", 11)}));
}

TEST_F(Restructure, RefusesAndLeavesNothingBehind) {
  make_one({"NAME", 'C', 10, 0}, Value::text("ANN"));
  // Taken once OLD is complete and compared after the last refusal, so it covers them all.
  const std::string before = testing_db::read_file(path("OLD.DBF"));
  Counts counts;
  // Two fields of one name.
  EXPECT_TRUE(rebuild({{"NAME", 'C', 10, 0}, {"NAME", 'N', 3, 0}}, &counts).is_error());
  // A shared open.
  {
    // Opened here directly because rebuild always asks for exclusive use.
    Workspace ws(settings);
    ASSERT_TRUE(ws.use("OLD", OpenMode::Shared).ok());
    EXPECT_EQ(ws.restructure(1, "NEW", {{"NAME", 'C', 5, 0}}, {}, &counts).kind(), ErrorKind::NotExclusive);
  }
  // The disk full while the new file is written.
  set_io_fault_hook([this](IoOp op, const std::string& p) {
    // Only writes to the new memo file fail; returning 0 lets other operations through.
    return op == IoOp::Write && p == path("NEW.DBT") ? ENOSPC : 0;
  });
  // The NOTE field is what gives NEW a memo file, and so a write for the hook to fail.
  Status st = rebuild({{"NAME", 'C', 10, 0}, {"NOTE", 'M', 10, 0}}, &counts);
  // The hook is set outside the fixture and captures this test, so it must go before other work
  // follows.
  set_io_fault_hook(nullptr);
  EXPECT_EQ(st.kind(), ErrorKind::FileIo);
  EXPECT_NE(st.message().find("NEW.DBT"), std::string::npos) << st.message();
  // A target another user holds open.
  {
    Workspace other(settings);
    ASSERT_TRUE(other.create_table("NEW", {{"A", 'C', 1, 0}}).ok());
    ASSERT_TRUE(other.use("NEW", OpenMode::Shared).ok());
    EXPECT_TRUE(rebuild({{"NAME", 'C', 10, 0}}, &counts).in_use());
    // The other user's table still has its single field, so it was not replaced.
    EXPECT_EQ(other.current().field_count(), 1);
  }
  std::filesystem::remove(path("NEW.DBF"));
  EXPECT_FALSE(exists("NEW.DBF"));
  // The other user's NEW has no memo field, so a memo file here would be left from the failed
  // copy.
  EXPECT_FALSE(exists("NEW.DBT"));
  EXPECT_EQ(testing_db::read_file(path("OLD.DBF")), before);
}

// The old file's memo texts would be lost without its memo file: nothing is written.
TEST_F(Restructure, RefusesWhenTheOldMemoFileIsMissing) {
  make_one({"NOTE", 'M', 10, 0}, Value::memo("kept"));
  std::filesystem::remove(path("OLD.DBT"));
  Counts counts;
  // The error comes from the restructure, not from opening OLD: the last rebuild below opens the
  // same table, still without its memo file, and succeeds.
  EXPECT_EQ(rebuild({{"NOTE", 'M', 10, 0}}, &counts).kind(), ErrorKind::FileOpen);
  EXPECT_FALSE(exists("NEW.DBF"));
  // Without the memo field the copy goes on.
  EXPECT_TRUE(rebuild({{"OTHER", 'C', 3, 0}}, &counts).ok());
}

}  // namespace
}  // namespace qz
