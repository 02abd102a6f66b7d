// Transfers: structure-extended files both ways, SDF text both ways, append from a data file by field
// names, create from structure, the special areas, and putting a rebuilt file in place.
#include <gtest/gtest.h>

#include "db_fixture.h"
#include "runtime/value/date.h"
#include "support/status.h"

namespace qz {
namespace {

using testing_db::DbTest;
using testing_db::read_file;
using testing_db::write_file;

// Exercises the Workspace operations that move structures and records between files, using real
// files in the fixture's directory. A test creates a table, opens it, fills it through the current
// WorkArea, runs the transfer, and reads the result back through an area or as raw bytes. The
// transfers act on the current area and use a special source or target area for the other file, so
// several checks make sure that area is free again afterwards. Files are closed between steps
// because one still open can make the next step refuse.
class TransferTest : public DbTest {};

// Takes one structure full circle: SRC to the structure file STRU, edits to the rows of STRU, then
// the new table COPY built from them. The edits plant wrong lengths and a lower-case type, so the
// result shows what is corrected on reading and not merely copied.
TEST_F(TransferTest, StructureExtendedRoundTripSplitsLongCharacterLengths) {
  Workspace ws(settings);
  ASSERT_TRUE(ws.create_table("SRC", {{"NAME", 'C', 30, 0}, {"BIG", 'C', 600, 0}, {"PAY", 'N', 12, 2},
                                      {"BORN", 'D', 8, 0}, {"OK", 'L', 1, 0}, {"NOTE", 'M', 10, 0}})
                  .ok());
  ws.select(2);
  ASSERT_TRUE(ws.use("SRC").ok());
  ASSERT_TRUE(ws.copy_structure_extended("STRU").ok());
  // The copy must leave the caller's area selected and the target area free, or the next transfer
  // would find it taken.
  EXPECT_EQ(ws.current_number(), 2);
  EXPECT_FALSE(ws.area(Workspace::kTargetArea).used());
  ASSERT_TRUE(ws.use_in(3, "STRU").ok());
  WorkArea& s = ws.current();
  ASSERT_EQ(s.field_count(), 4);
  EXPECT_EQ(s.field(2).name, "FIELD_LEN");
  EXPECT_EQ(s.field(3).len, 3);
  EXPECT_EQ(s.lastrec(), 6u);
  EXPECT_OK(s.go_to(2));
  EXPECT_EQ(s.value(0).str(), "BIG       ");
  // FIELD_LEN takes the remainder by 256 and FIELD_DEC the quotient: 600 gives 88 and 2, and 2 *
  // 256 + 88 is 600 again. For the numeric PAY in record 3 the same two columns hold the plain
  // width and decimals.
  EXPECT_EQ(s.value(2).num(), 600 % 256);
  EXPECT_EQ(s.value(3).num(), 600 / 256);
  EXPECT_OK(s.go_to(3));
  EXPECT_EQ(s.value(2).num(), 12);
  EXPECT_EQ(s.value(3).num(), 2);

  // Create from structure: lengths of D, L, M forced, the split length joined, type case ignored.
  ASSERT_TRUE(s.flock().ok());
  // Row 4 is BORN, given length 3 where a date has 8. Row 5 is OK, given length 7 where a logical
  // has 1.
  EXPECT_OK(s.go_to(4));
  ASSERT_TRUE(s.replace("FIELD_LEN", Value::number(3, 3, 0)).ok());
  EXPECT_OK(s.go_to(5));
  ASSERT_TRUE(s.replace("FIELD_TYPE", Value::text("l")).ok());
  ASSERT_TRUE(s.replace("FIELD_LEN", Value::number(7, 3, 0)).ok());
  // Area 3 stays selected but empty. STRU is then opened again in the source area, leaving the
  // current area for the table that is created.
  EXPECT_OK(ws.close_area());
  ASSERT_TRUE(ws.use_special("STRU").ok());
  EXPECT_EQ(ws.current_number(), 3);
  EXPECT_TRUE(ws.area(Workspace::kSourceArea).used());
  ASSERT_TRUE(ws.create_from_structure("COPY").ok());
  EXPECT_FALSE(ws.area(Workspace::kSourceArea).used());
  WorkArea& c = ws.current();
  EXPECT_TRUE(c.exclusive());
  ASSERT_EQ(c.field_count(), 6);
  const int lens[] = {30, 600, 12, 8, 1, 10};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(c.field(i).len, lens[i]) << i;
  EXPECT_EQ(c.field(4).type, 'L');
  EXPECT_EQ(c.field(2).dec, 2);
  // NOTE is a memo field, so creating the table must have given it a memo file as well.
  EXPECT_FALSE(c.memo_path().empty());
}

// ODD is used twice: first with rows that make a valid table, then with a nameless row added that
// must stop the creation.
TEST_F(TransferTest, CreateFromStructureRefusesBadRowsAndReadsOtherWidths) {
  Workspace ws(settings);
  // A structure file of another writer: wider columns, and a row marked deleted.
  ASSERT_TRUE(ws.create_table("ODD", {{"FIELD_NAME", 'C', 12, 0}, {"FIELD_TYPE", 'C', 2, 0},
                                      {"FIELD_LEN", 'N', 5, 0}, {"FIELD_DEC", 'N', 4, 0}})
                  .ok());
  ASSERT_TRUE(ws.use("ODD", OpenMode::Exclusive).ok());
  // Columns are filled by position, and no lock is taken because ODD is open exclusively. A failed
  // ASSERT in a lambda leaves only the lambda, so the test itself would go on.
  auto row = [&](const char* n, const char* t, int len, int dec) {
    ASSERT_TRUE(ws.current().append_blank().ok());
    EXPECT_OK(ws.current().replace(0, Value::text(n)));
    EXPECT_OK(ws.current().replace(1, Value::text(t)));
    EXPECT_OK(ws.current().replace(2, Value::number(len, 5, 0)));
    EXPECT_OK(ws.current().replace(3, Value::number(dec, 4, 0)));
  };
  row("ID", "N", 6, 0);
  row("GONE", "C", 5, 0);
  // append_blank leaves the new record current, so the mark falls on GONE.
  EXPECT_OK(ws.current().delete_record());
  row("WHEN", "d", 0, 0);
  EXPECT_OK(ws.close_area());
  ASSERT_TRUE(ws.use_special("ODD").ok());
  ASSERT_TRUE(ws.create_from_structure("NEW").ok());
  // Three rows give two fields, ID and WHEN: the deleted row is passed over, and type d with
  // length 0 becomes a date of length 8.
  ASSERT_EQ(ws.current().field_count(), 2);
  EXPECT_EQ(ws.current().field(1).type, 'D');
  EXPECT_EQ(ws.current().field(1).len, 8);
  ws.close_all();

  ASSERT_TRUE(ws.use("ODD", OpenMode::Exclusive).ok());
  // Good rows stand before the nameless one, so the refusal has to cover the whole table: no
  // NEW2.DBF may be left behind, and the source area must be given up on failure just as on
  // success.
  row("", "C", 5, 0);
  EXPECT_OK(ws.close_area());
  ASSERT_TRUE(ws.use_special("ODD").ok());
  Status st = ws.create_from_structure("NEW2");
  EXPECT_TRUE(st.is_error());
  EXPECT_NE(st.message().find("no name"), std::string::npos) << st.message();
  EXPECT_FALSE(std::filesystem::exists(path("NEW2.DBF")));
  EXPECT_FALSE(ws.area(Workspace::kSourceArea).used());
  // A file that is not a structure file.
  make_people(ws, {"A"});
  ASSERT_TRUE(ws.use_special("PEOPLE").ok());
  st = ws.create_from_structure("NEW3");
  EXPECT_NE(st.message().find("not a structure file"), std::string::npos);
}

TEST_F(TransferTest, SdfCopyAndAppendRoundTrip) {
  Workspace ws(settings);
  ASSERT_TRUE(ws.create_table("T", {{"NAME", 'C', 6, 0}, {"NOTE", 'M', 10, 0}, {"PAY", 'N', 7, 2},
                                    {"BORN", 'D', 8, 0}, {"OK", 'L', 1, 0}})
                  .ok());
  ASSERT_TRUE(ws.use("T", OpenMode::Exclusive).ok());
  WorkArea& a = ws.current();
  ASSERT_TRUE(a.append_blank().ok());
  EXPECT_OK(a.replace("NAME", Value::text("ANN")));
  EXPECT_OK(a.replace("NOTE", Value::memo("not in SDF")));
  EXPECT_OK(a.replace("PAY", Value::number(-12.5, 7, 2)));
  EXPECT_OK(a.replace("BORN", Value::date(day_number(2001, 2, 3))));
  EXPECT_OK(a.replace("OK", Value::logical(true)));
  ASSERT_TRUE(a.append_blank().ok());  // a blank record
  ASSERT_TRUE(a.append_blank().ok());
  EXPECT_OK(a.replace("NAME", Value::text("GONE")));
  EXPECT_OK(a.delete_record());
  // The workspace follows the fixture's settings as they change, so setting this after the file
  // was opened still hides GONE from the copy.
  settings.deleted = true;
  ASSERT_TRUE(ws.copy_to_sdf("OUT").ok());
  EXPECT_TRUE(a.eof());
  // The memo is left out, and the other fields stand side by side at full width: 6 + 7 + 8 + 1 =
  // 22 characters. The blank record gives 21 blanks and an F, since a blank logical is written as
  // false.
  EXPECT_EQ(read_file(path("OUT.TXT")), "ANN    -12.5020010203T\r\n" + std::string(21, ' ') + "F\r\n\x1A");

  // Append from SDF: LF-only ends, short lines padded, long lines cut, leading zeros, stop at 0x1A.
  write_file(path("IN.TXT"), "BOB   0001.5020240229y\nCY\r\nDAVIDX   3.00        Fextra\r\n\x1A" "NOT READ\r\n");
  // The table was open exclusively. It is opened again shared so that the lock rule for appending
  // comes into play.
  ws.close_all();
  ASSERT_TRUE(ws.use("T").ok());
  EXPECT_EQ(ws.append_from("IN", true).kind(), ErrorKind::NotLocked);  // shared: needs the file lock
  ASSERT_TRUE(ws.current().flock().ok());
  ASSERT_TRUE(ws.append_from("IN", true).ok());
  WorkArea& t = ws.current();
  // Three records were there and three lines are taken, so the call refused for want of a lock
  // added nothing.
  EXPECT_EQ(t.lastrec(), 6u);
  EXPECT_EQ(t.recno(), 6u);  // on the last record appended
  EXPECT_OK(t.go_to(4));
  EXPECT_EQ(t.value(0).str(), "BOB   ");
  EXPECT_DOUBLE_EQ(t.value(2).num(), 1.5);
  EXPECT_EQ(format_dtos(t.value(3).day()), "20240229");
  EXPECT_TRUE(t.value(4).log());
  EXPECT_OK(t.go_to(5));
  // The line holds only CY: the name is padded to its width, and the date column the line never
  // reaches reads as blank.
  EXPECT_EQ(t.value(0).str(), "CY    ");
  EXPECT_EQ(t.value(3).day(), kBlankDate);
  EXPECT_OK(t.go_to(6));
  EXPECT_EQ(t.value(0).str(), "DAVIDX");
  EXPECT_DOUBLE_EQ(t.value(2).num(), 3);
  EXPECT_FALSE(t.value(4).log());
  ws.close_all();
  std::string bytes = read_file(path("T.DBF"));
  // A record is 1 + 6 + 10 + 7 + 8 + 1 = 33 bytes, counting the deletion flag and the memo field,
  // and one end byte follows the last. PAY starts at 1 + 6 + 10 = 17.
  EXPECT_EQ(bytes.substr(bytes.size() - 33 - 1, 33).substr(0, 7), " DAVIDX");
  EXPECT_EQ(bytes.substr(bytes.size() - 33 - 1 + 17, 7), "   3.00");  // re-written to the field's form
  // A number that does not fit is refused through the status.
  write_file(path("BAD.TXT"), "X     99999.99\r\n");
  ASSERT_TRUE(ws.use("T", OpenMode::Exclusive).ok());
  // The seven columns of PAY take 99999.9, which with two decimals would need eight places.
  EXPECT_TRUE(ws.append_from("BAD", true).is_error());
  EXPECT_EQ(ws.append_from("NOSUCH", true).kind(), ErrorKind::FileOpen);
}

// Source and target list their fields in different orders and with different types, so matching by
// position would put values in the wrong fields.
TEST_F(TransferTest, AppendFromADataFileMatchesFieldsByName) {
  Workspace ws(settings);
  ASSERT_TRUE(ws.create_table("SRC", {{"AGE", 'N', 3, 0}, {"NAME", 'C', 12, 0}, {"ONLYHERE", 'C', 2, 0},
                                      {"MEMO", 'M', 10, 0}, {"CODE", 'N', 4, 0}})
                  .ok());
  ASSERT_TRUE(ws.use("SRC", OpenMode::Exclusive).ok());
  for (int i = 1; i <= 3; ++i) {
    EXPECT_OK(ws.current().append_blank());
    EXPECT_OK(ws.current().replace("AGE", Value::number(i * 10, 3, 0)));
    EXPECT_OK(ws.current().replace("NAME", Value::text("PERSON NUMBER" + std::to_string(i))));
    EXPECT_OK(ws.current().replace("MEMO", Value::memo("memo " + std::to_string(i))));
    EXPECT_OK(ws.current().replace("CODE", Value::number(i, 4, 0)));
  }
  EXPECT_OK(ws.current().go_to(2));
  EXPECT_OK(ws.current().delete_record());
  ws.close_all();
  // The target has NAME shorter, AGE wider with decimals, MEMO and CODE as text, and a field of its own.
  ASSERT_TRUE(ws.create_table("DST", {{"NAME", 'C', 6, 0}, {"AGE", 'N', 6, 1}, {"MINE", 'C', 3, 0},
                                      {"MEMO", 'M', 10, 0}, {"CODE", 'C', 4, 0}})
                  .ok());
  ASSERT_TRUE(ws.use("DST", OpenMode::Exclusive).ok());
  settings.deleted = true;
  ASSERT_TRUE(ws.append_from("SRC", false).ok());
  EXPECT_FALSE(ws.area(Workspace::kSourceArea).used());
  WorkArea& d = ws.current();
  EXPECT_EQ(d.lastrec(), 2u);  // the deleted record passed over
  EXPECT_EQ(d.recno(), 2u);
  EXPECT_OK(d.go_top());
  // NAME is cut to the target's six characters. Further down, MINE stays blank because the source
  // has no such field, and the number in CODE arrives as text set to the left.
  EXPECT_EQ(d.value(0).str(), "PERSON");
  EXPECT_DOUBLE_EQ(d.value(1).num(), 10);
  EXPECT_EQ(d.value(2).str(), "   ");
  EXPECT_EQ(d.value(3).str(), "memo 1");
  EXPECT_EQ(d.value(4).str(), "1   ");
  EXPECT_FALSE(d.deleted());
  EXPECT_OK(d.skip());
  // Source record 3 has become target record 2, and its memo text came with it.
  EXPECT_EQ(d.value(3).str(), "memo 3");
  EXPECT_EQ(ws.append_from("NOSUCH", false).kind(), ErrorKind::FileOpen);
}

// The two refusals come first and must leave both files as they were, since the last call installs
// the same TNEW.
TEST_F(TransferTest, InstallRebuiltReplacesDataAndMemoAndRefusesOpenFiles) {
  Workspace ws(settings);
  make_people(ws, {"OLD"});
  ASSERT_TRUE(ws.create_table("TNEW", {{"NAME", 'C', 10, 0}, {"M", 'M', 10, 0}}).ok());
  ASSERT_TRUE(ws.use("TNEW", OpenMode::Exclusive).ok());
  EXPECT_OK(ws.current().append_blank());
  EXPECT_OK(ws.current().replace("NAME", Value::text("NEW")));
  EXPECT_OK(ws.current().replace("M", Value::memo("kept")));
  EXPECT_EQ(ws.install_rebuilt("TNEW", "PEOPLE").kind(), ErrorKind::Operation);  // still open here
  ws.close_all();
  Workspace other(settings);
  ASSERT_TRUE(other.use("PEOPLE").ok());
  // The target is now held by another workspace, and the status says it is in use, unlike the
  // plain operation error for a file open in the caller's own.
  EXPECT_TRUE(ws.install_rebuilt("TNEW", "PEOPLE").in_use());
  other.close_all();
  ASSERT_TRUE(ws.install_rebuilt("TNEW", "PEOPLE").ok());
  EXPECT_FALSE(std::filesystem::exists(path("TNEW.DBF")));
  EXPECT_FALSE(std::filesystem::exists(path("TNEW.DBT")));
  ASSERT_TRUE(ws.use("PEOPLE").ok());
  EXPECT_EQ(ws.current().value(0).str(), "NEW       ");
  // PEOPLE had no memo field before, so this text can only be read if the memo file was moved to
  // the new name too.
  EXPECT_EQ(ws.current().value(1).str(), "kept");
}

}  // namespace
}  // namespace qz
