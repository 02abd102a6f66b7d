// Work areas: opening, navigation with the deleted setting, changes and the lock rules, memo fields,
// pack and zap.
#include <gtest/gtest.h>

#include "db_fixture.h"
#include "runtime/db/dbf.h"
#include "runtime/os/files.h"
#include "runtime/value/date.h"
#include "support/status.h"

namespace qz {
namespace {

using testing_db::DbTest;
using testing_db::read_file;
using testing_db::write_file;

// Drives work areas through a Workspace and compares what a user of the area sees with the bytes
// in the files. A typical test creates a table, opens it shared or exclusively, moves about and
// changes records, then closes it and reads the file back, so what closing leaves on disk is
// checked too. In shared mode a change needs a lock first, while exclusive use needs none. The
// areas follow the fixture's settings as they change, which lets a test switch the deleted setting
// on an open file.
class WorkAreaTest : public DbTest {
 protected:
  // Walks the area from the top and joins the first letter of the first field of each record it
  // stops on, so the result shows at once which records are visible and in what order. The area is
  // left at end of file.
  std::string names(WorkArea& a) {
    std::string out;
    for (EXPECT_OK(a.go_top()); !a.eof(); EXPECT_OK(a.skip())) out += a.value(0).str().substr(0, 1);
    return out;
  }
};

TEST_F(WorkAreaTest, OpenStandsOnTheFirstRecordAndResolvesNamesAsTyped) {
  Workspace ws(settings);
  make_people(ws, {"ANN", "BOB"}, "people");
  ASSERT_TRUE(ws.use(" PEOPLE ").ok());  // case-insensitive match, blanks ignored
  WorkArea& a = ws.current();
  EXPECT_TRUE(a.used());
  EXPECT_EQ(a.alias(), "PEOPLE");
  EXPECT_EQ(a.recno(), 1u);
  EXPECT_FALSE(a.eof());
  // Field names match in any case. A longer name that merely begins like a field's is not found
  // and gives -1.
  EXPECT_EQ(a.value(a.field_index("name")).str(), "ANN       ");
  EXPECT_EQ(a.field_index("NAMEXXXXXXXXX"), -1);
  EXPECT_EQ(ws.find_alias("people"), &a);
  EXPECT_FALSE(a.exclusive());

  // The open fails after the area has given up its old file, so a caller cannot count on still
  // having it. neterr stays false because a missing file is not a sharing conflict.
  Status missing = ws.use("NOSUCH");
  EXPECT_TRUE(missing.is_error());
  EXPECT_EQ(missing.kind(), ErrorKind::FileOpen);
  EXPECT_NE(missing.message().find("NOSUCH.DBF"), std::string::npos);
  EXPECT_FALSE(a.used());  // the previous file was closed
  EXPECT_FALSE(ws.neterr());

  // Along the path, with '\' as a separator.
  std::filesystem::create_directories(path("sub"));
  // The new name mixes upper and lower case in the extension too, and the requests below use other
  // cases for both directory and file, so an exact comparison would fail.
  std::filesystem::rename(path("people.DBF"), path("sub/People.Dbf"));
  Settings other = settings;
  other.default_dir = path("sub") + "/..";
  Workspace ws2(other);
  EXPECT_TRUE(ws2.use("SUB\\PEOPLE").ok());
  // ws2 sees this change to other although it was made earlier. With the default directory
  // useless, the file can only be found through the second entry of the path list.
  other.default_dir = "/nonexistent";
  other.path = "/also-not;" + path("SUB");
  EXPECT_TRUE(ws2.use("people", OpenMode::Default, "P").ok());
  EXPECT_EQ(ws2.current().alias(), "P");
}

// Records 1, 3 and 5 are deleted, leaving B and D visible. The ends of the file are deleted ones,
// so top, bottom and steps past them must all pass over hidden records.
TEST_F(WorkAreaTest, NavigationFollowsTheDeletedSetting) {
  Workspace ws(settings);
  make_people(ws, {"A", "B", "C", "D", "E"});
  ASSERT_TRUE(ws.use("PEOPLE", OpenMode::Exclusive).ok());
  WorkArea& a = ws.current();
  for (int r : {1, 3, 5}) {
    EXPECT_OK(a.go_to(r));
    ASSERT_TRUE(a.delete_record().ok());
  }
  EXPECT_EQ(names(a), "ABCDE");
  settings.deleted = true;
  EXPECT_EQ(names(a), "BD");
  EXPECT_OK(a.go_top());
  EXPECT_EQ(a.recno(), 2u);
  EXPECT_OK(a.skip(-1));  // before the first visible record: stays there, BOF
  EXPECT_TRUE(a.bof());
  EXPECT_EQ(a.recno(), 2u);
  EXPECT_OK(a.go_bottom());
  EXPECT_EQ(a.recno(), 4u);
  EXPECT_OK(a.skip());
  EXPECT_TRUE(a.eof());
  EXPECT_EQ(a.recno(), 6u);  // lastrec + 1
  EXPECT_OK(a.skip(-1));                 // from the end the first step lands on the last record
  // Record 5 is the last in the file but hidden, so the step back from position 6 ends on 4.
  EXPECT_EQ(a.recno(), 4u);
  EXPECT_OK(a.go_to(3));                 // GOTO stands on a deleted record all the same
  EXPECT_EQ(a.recno(), 3u);
  EXPECT_TRUE(a.deleted());
  // A number beyond the last record is no error: the area goes to end of file, where fields read
  // as blanks of their own type.
  EXPECT_OK(a.go_to(99));
  EXPECT_TRUE(a.eof());
  EXPECT_EQ(a.value(0).str(), std::string(10, ' '));  // blank at end of file
  EXPECT_EQ(a.value(1).num(), 0);
  EXPECT_OK(a.go_top());
  // Only records 2 and 4 are visible, so five steps forward run out at end of file and three steps
  // back from the top run into its beginning.
  EXPECT_OK(a.skip(5));
  EXPECT_TRUE(a.eof());
  EXPECT_OK(a.go_top());
  EXPECT_OK(a.skip(-3));
  EXPECT_TRUE(a.bof());
  // Every record deleted: top and bottom are at the end of file with BOF too.
  for (int r : {2, 4}) {
    EXPECT_OK(a.go_to(r));
    ASSERT_TRUE(a.delete_record().ok());
  }
  EXPECT_OK(a.go_top());
  EXPECT_TRUE(a.eof());
  EXPECT_TRUE(a.bof());
  // The setting is turned off before record 2 is recalled, and the recall takes off the mark set
  // on it just above.
  settings.deleted = false;
  EXPECT_OK(a.go_to(2));
  ASSERT_TRUE(a.recall().ok());
  EXPECT_FALSE(a.deleted());
}

// Goes through the lock states in turn: none, record lock, file lock, none again, then exclusive
// use. Refused changes are mixed in, and the values read back at the end show that only the
// permitted ones reached the file.
TEST_F(WorkAreaTest, ChangesNeedExclusiveUseTheFileLockOrTheRecordLock) {
  Workspace ws(settings);
  make_people(ws, {"A", "B"});
  ASSERT_TRUE(ws.use("PEOPLE", OpenMode::Shared).ok());
  WorkArea& a = ws.current();
  Status st = a.replace("NAME", Value::text("X"));
  EXPECT_EQ(st.kind(), ErrorKind::NotLocked);
  EXPECT_EQ(a.delete_record().kind(), ErrorKind::NotLocked);
  // The name is looked up before the lock is checked, so an unknown field is reported as such even
  // with nothing locked.
  EXPECT_EQ(a.replace("NOFIELD", Value::text("X")).kind(), ErrorKind::UndefinedName);
  ASSERT_TRUE(a.rlock().ok());
  EXPECT_EQ(a.locked_record(), 1u);
  EXPECT_TRUE(a.replace("NAME", Value::text("X")).ok());
  // Moving does not carry the lock along: it stays on record 1 while the area stands on record 2.
  EXPECT_OK(a.skip());  // record 2 is not locked
  EXPECT_EQ(a.replace("NAME", Value::text("Y")).kind(), ErrorKind::NotLocked);
  ASSERT_TRUE(a.rlock().ok());  // gives up record 1
  EXPECT_EQ(a.locked_record(), 2u);
  EXPECT_TRUE(a.flock().ok());  // gives up the record lock
  // Zero means that no record is locked, as record numbers begin at 1.
  EXPECT_EQ(a.locked_record(), 0u);
  EXPECT_TRUE(a.file_locked());
  EXPECT_OK(a.go_top());
  EXPECT_TRUE(a.replace("AGE", Value::number(7, 3, 0)).ok());
  // AGE is three digits wide, so 1234 is refused and not cut short. The next line shows that text
  // is not converted to a number either.
  EXPECT_EQ(a.replace("AGE", Value::number(1234, 4, 0)).kind(), ErrorKind::Operation);  // does not fit
  EXPECT_EQ(a.replace("AGE", Value::text("7")).kind(), ErrorKind::TypeMismatch);
  a.unlock();
  EXPECT_FALSE(a.file_locked());
  EXPECT_EQ(a.replace("AGE", Value::number(8, 3, 0)).kind(), ErrorKind::NotLocked);
  EXPECT_OK(a.go_bottom());
  EXPECT_OK(a.skip());
  // There is no record to lock at end of file, so the request fails even though nobody else holds
  // one.
  EXPECT_FALSE(a.rlock().ok());  // at end of file
  // An empty area: locks fail, changes are refused.
  ws.select(3);
  // Area 3 has never had a file. It must answer with a status or as if at end of file, since
  // callers may ask any area.
  EXPECT_FALSE(ws.current().rlock().ok());
  EXPECT_FALSE(ws.current().flock().ok());
  EXPECT_EQ(ws.current().append_blank().kind(), ErrorKind::NoDatabase);
  EXPECT_TRUE(ws.current().eof());
  ws.close_all();
  ASSERT_TRUE(ws.use("PEOPLE").ok());
  EXPECT_EQ(ws.current().value(0).str(), "X         ");
  EXPECT_EQ(ws.current().value(1).num(), 7);
  ws.close_all();
  // An exclusive file answers both locks at once and needs neither.
  ASSERT_TRUE(ws.use("PEOPLE", OpenMode::Exclusive).ok());
  EXPECT_TRUE(ws.current().rlock().ok());
  EXPECT_TRUE(ws.current().flock().ok());
  // The locks were granted without being recorded, because exclusive use already keeps others out.
  EXPECT_EQ(ws.current().locked_record(), 0u);
  EXPECT_TRUE(ws.current().replace("NAME", Value::text("Z")).ok());
}

// Checks the header and the end of the file after two appends in shared mode, starting from an
// empty table.
TEST_F(WorkAreaTest, AppendKeepsCountDateAndEndByteRight) {
  Workspace ws(settings);
  make_people(ws, {});
  std::string b = read_file(path("PEOPLE.DBF"));
  // Pretend the file was last changed long ago.
  b[1] = 90;
  write_file(path("PEOPLE.DBF"), b);
  ASSERT_TRUE(ws.use("PEOPLE").ok());
  WorkArea& a = ws.current();
  EXPECT_TRUE(a.eof());
  EXPECT_TRUE(a.bof());
  // Opening the file only reads the date; the old year is still there until a change is made.
  EXPECT_EQ(a.update_bytes()[0], 90);
  ASSERT_TRUE(a.append_blank().ok());  // shared: locks the new record
  EXPECT_EQ(a.locked_record(), 1u);
  EXPECT_EQ(a.recno(), 1u);
  // No rlock is needed here, since the append has left the area holding the lock on the new
  // record.
  ASSERT_TRUE(a.replace("BORN", Value::date(day_number(1999, 12, 31))).ok());
  ASSERT_TRUE(a.replace("OK", Value::logical(true)).ok());
  ASSERT_TRUE(a.append_blank().ok());
  EXPECT_EQ(a.locked_record(), 2u);  // one record lock per area
  EXPECT_EQ(a.lastrec(), 2u);
  ws.close_all();
  b = read_file(path("PEOPLE.DBF"));
  auto today = today_update_bytes();
  EXPECT_EQ(static_cast<uint8_t>(b[1]), today[0]);
  EXPECT_EQ(b[4], 2);
  // The header is 32 + 4 * 32 + 1 = 161 bytes for four fields, a record is 1 + 10 + 3 + 8 + 1 =
  // 23, and a single end byte follows. For two records that makes 208.
  EXPECT_EQ(b.size(), 161u + 2 * 23 + 1);
  // Skipping the deletion flag, NAME and AGE, 1 + 10 + 3 = 14 bytes, leads to BORN, with the one
  // character of OK right after it.
  EXPECT_EQ(b.substr(161 + 14, 9), "19991231T");
  EXPECT_EQ(b.back(), '\x1A');
}

// Makes many changes under one file lock with buffering on, then checks from a second workspace
// that turning buffering off is enough to bring them to the file.
TEST_F(WorkAreaTest, BufferedChangesReachTheFileWhenTheModeEnds) {
  Workspace ws(settings);
  make_people(ws, {"A", "B", "C"});
  ASSERT_TRUE(ws.use("PEOPLE").ok());
  WorkArea& a = ws.current();
  ASSERT_TRUE(a.flock().ok());
  a.set_buffered(true);
  for (EXPECT_OK(a.go_top()); !a.eof(); EXPECT_OK(a.skip())) ASSERT_TRUE(a.replace("AGE", Value::number(a.recno() * 10, 3, 0)).ok());
  for (int i = 0; i < 3000; ++i) ASSERT_TRUE(a.append_blank().ok());
  // A second user reads the file meanwhile; what it sees is what the file holds.
  Workspace other(settings);
  // The file lock held by the first user does not keep others from opening the file shared and
  // reading it.
  ASSERT_TRUE(other.use("PEOPLE").ok());
  a.set_buffered(false);
  // The second user opened the file before buffering ended, yet sees 3 + 3000 records without
  // opening it again. The writer is still open and locked, so this is not the work of closing.
  EXPECT_EQ(other.current().lastrec(), 3003u);
  EXPECT_OK(other.current().go_to(3));
  EXPECT_EQ(other.current().value(1).num(), 30);
  a.unlock();
  ws.close_all();
  EXPECT_EQ(read_file(path("PEOPLE.DBF")).size(), 161u + 3003 * 23 + 1);
}

// Follows two memos through writing, replacing and reading back, then takes the memo file away to
// see what is left of the table.
TEST_F(WorkAreaTest, MemoFieldsReadWriteReplaceAndTheMissingMemoFile) {
  Workspace ws(settings);
  ASSERT_TRUE(ws.create_table("NOTES", {{"ID", 'N', 4, 0}, {"TEXT", 'M', 10, 0}}).ok());
  ASSERT_TRUE(ws.use("NOTES", OpenMode::Exclusive).ok());
  WorkArea& a = ws.current();
  EXPECT_EQ(display_name(a.memo_path()), "NOTES.DBT");
  const std::string long_text(5000, 'x');
  ASSERT_TRUE(a.append_blank().ok());
  ASSERT_TRUE(a.replace("TEXT", Value::memo("short")).ok());
  ASSERT_TRUE(a.append_blank().ok());
  // Plain text is accepted for a memo field as well as a memo value, and this one is long enough
  // to run over many blocks of 512 bytes.
  ASSERT_TRUE(a.replace("TEXT", Value::text(long_text)).ok());
  EXPECT_OK(a.go_top());
  EXPECT_EQ(a.value(1).type(), Type::M);
  EXPECT_EQ(a.value(1).str(), "short");
  // Replacing with a text that fits reuses the block; a longer one goes to the end.
  ASSERT_TRUE(a.replace("TEXT", Value::memo("tiny")).ok());
  const uint64_t size_before = std::filesystem::file_size(path("NOTES.DBT"));
  // Block 1 cannot hold 600 characters, and the blocks after it belong to record 2, so growing in
  // place would overwrite that record's text. It is read again below to show that it is whole.
  ASSERT_TRUE(a.replace("TEXT", Value::memo(std::string(600, 'y'))).ok());
  EXPECT_GT(std::filesystem::file_size(path("NOTES.DBT")), size_before);
  // The byte 1A ends a memo in the file, so a text holding it would be cut short when read. The
  // literal is split because b is a hexadecimal digit and would otherwise be taken into the
  // escape.
  EXPECT_EQ(a.replace("TEXT", Value::memo(std::string("a\x1A" "b"))).kind(), ErrorKind::Operation);
  EXPECT_EQ(a.replace("TEXT", Value::number(1, 1, 0)).kind(), ErrorKind::TypeMismatch);
  EXPECT_OK(a.skip());
  EXPECT_EQ(a.value(1).str(), long_text);
  ws.close_all();
  std::string dbt = read_file(path("NOTES.DBT"));
  EXPECT_EQ(dbt[16], 0x03);
  // The record now points to the longer text elsewhere, but block 1 still holds what was last
  // written there.
  EXPECT_EQ(dbt.substr(512, 6), std::string("tiny\x1A\x1A"));  // block 1 reused, ended by 1A 1A
  ASSERT_TRUE(ws.use("NOTES").ok());
  EXPECT_EQ(ws.current().value(1).str(), std::string(600, 'y'));

  // Without its memo file the table opens with a notice; memos read empty and cannot be written.
  ws.close_all();
  std::filesystem::remove(path("NOTES.DBT"));
  Status st = ws.use("NOTES", OpenMode::Exclusive);
  ASSERT_TRUE(st.ok());
  // The status is ok and still carries a message, so a caller that looks only at ok() would miss
  // the notice. The area keeps the same text in open_notice().
  EXPECT_NE(st.message().find("memo file NOTES.DBT"), std::string::npos) << st.message();
  EXPECT_EQ(ws.current().open_notice(), st.message());
  EXPECT_EQ(ws.current().value(1).str(), "");
  EXPECT_TRUE(ws.current().replace("TEXT", Value::memo("new")).is_error());
  EXPECT_TRUE(ws.current().replace("ID", Value::number(5, 4, 0)).ok());  // the rest still works
}

// Follows a length over 255 from the header on disk back to the opened field.
TEST_F(WorkAreaTest, LongCharacterFieldsUseTheHighLengthByte) {
  Workspace ws(settings);
  ASSERT_TRUE(ws.create_table("WIDE", {{"BIG", 'C', 1000, 0}, {"N", 'N', 2, 0}}).ok());
  std::string b = read_file(path("WIDE.DBF"));
  // Field descriptors are 32 bytes each and begin at offset 32. The length 1000 is 3 * 256 + 232,
  // so byte 16 holds 232 and byte 17 holds 3.
  EXPECT_EQ(static_cast<uint8_t>(b[32 + 16]), 1000 % 256);
  EXPECT_EQ(static_cast<uint8_t>(b[32 + 17]), 1000 / 256);
  EXPECT_EQ(static_cast<uint8_t>(b[64 + 17]), 0);  // written only where a field exceeds 255
  ASSERT_TRUE(ws.use("WIDE", OpenMode::Exclusive).ok());
  EXPECT_EQ(ws.current().field(0).len, 1000);
  // One byte for the deletion flag, then 1000 and 2 for the fields.
  EXPECT_EQ(ws.current().record_length(), 1003);
  ASSERT_TRUE(ws.current().append_blank().ok());
  ASSERT_TRUE(ws.current().replace("BIG", Value::text(std::string(999, 'q') + "z")).ok());
  EXPECT_OK(ws.current().go_top());
  // The last character comes back only if the full length is used for both writing and reading; a
  // length cut to its low byte would stop at 232.
  EXPECT_EQ(ws.current().value(0).str().back(), 'z');
}

TEST_F(WorkAreaTest, CreateRefusesBadStructuresWithTheFieldNamed) {
  Workspace ws(settings);
  // The expected text is only a part of the message. The second row shows that names are compared
  // without regard to case and that the message gives the name in capitals.
  struct Case {
    std::vector<FieldDesc> fields;
    const char* expect;
  } cases[] = {
      {{{"", 'C', 1, 0}}, "field 1: no name"},
      {{{"A", 'C', 1, 0}, {"a", 'N', 3, 0}}, "field 2 (A): name used twice"},
      {{{"TOOLONGNAME1", 'C', 1, 0}}, "name longer than 10"},
      {{{"1X", 'C', 1, 0}}, "begin with a letter"},
      {{{"X", 'W', 1, 0}}, "unknown type 'W'"},
      {{{"X", 'V', 10, 0}}, "varchar fields are only read here"},
      {{{"X", 'N', 0, 0}}, "numeric width 0"},
      {{{"X", 'N', 4, 4}}, "numeric decimals 4"},
      {{{"X", 'D', 6, 0}}, "date length 6"},
      {{{"X", 'C', 70000, 0}}, "character length 70000"},
  };
  for (const Case& c : cases) {
    Status st = ws.create_table("BAD", c.fields);
    EXPECT_TRUE(st.is_error());
    EXPECT_NE(st.message().find(c.expect), std::string::npos) << st.message();
  }
  // The refused structures share one file name, so a file left by a single one of them would show
  // here.
  EXPECT_FALSE(std::filesystem::exists(path("BAD.DBF")));
  // No fields at all makes a valid empty file.
  ASSERT_TRUE(ws.create_table("EMPTY", {}).ok());
  ASSERT_TRUE(ws.use("EMPTY").ok());
  EXPECT_EQ(ws.current().field_count(), 0);
  // The deletion flag alone makes up the record.
  EXPECT_EQ(ws.current().record_length(), 1);
}

// Uses enough records, some deleted and some with memos, to check that pack keeps order and
// contents, then empties the table with zap.
TEST_F(WorkAreaTest, PackAndZapNeedExclusiveUseAndKeepTheHeader) {
  Workspace ws(settings);
  ASSERT_TRUE(ws.create_table("P", {{"N", 'N', 5, 0}, {"M", 'M', 10, 0}}).ok());
  ASSERT_TRUE(ws.use("P", OpenMode::Exclusive).ok());
  WorkArea& a = ws.current();
  for (int i = 1; i <= 2500; ++i) {
    ASSERT_TRUE(a.append_blank().ok());
    ASSERT_TRUE(a.replace("N", Value::number(i, 5, 0)).ok());
    // This falls on 1000 and 2000. Neither is divisible by 3, so both memos belong to records that
    // pack must keep.
    if (i % 1000 == 0) {
      ASSERT_TRUE(a.replace("M", Value::memo("memo " + std::to_string(i))).ok());
    }
    if (i % 3 == 0) {
      ASSERT_TRUE(a.delete_record().ok());
    }
  }
  ws.close_all();
  // A code-page byte other programs wrote must survive the rebuild.
  std::string b = read_file(path("P.DBF"));
  b[29] = 0x01;
  write_file(path("P.DBF"), b);

  // Both calls are refused in shared mode and leave the records alone, as the counts after the
  // real pack show.
  ASSERT_TRUE(ws.use("P", OpenMode::Shared).ok());
  EXPECT_EQ(ws.current().pack().kind(), ErrorKind::NotExclusive);
  EXPECT_EQ(ws.current().zap().kind(), ErrorKind::NotExclusive);
  ASSERT_TRUE(ws.use("P", OpenMode::Exclusive).ok());
  WorkArea& p = ws.current();
  ASSERT_TRUE(p.pack().ok());
  // There are 833 multiples of 3 up to 2500, which leaves 1667 records.
  EXPECT_EQ(p.lastrec(), 2500u - 833);
  EXPECT_EQ(p.recno(), 1u);
  int expect = 1, seen = 0;
  for (; !p.eof(); EXPECT_OK(p.skip()), ++seen) {
    // The next value expected steps over multiples of 3: after 2 comes 4. One step is enough
    // because two of them are never neighbours.
    if (expect % 3 == 0) ++expect;
    ASSERT_EQ(p.value(0).num(), expect) << seen;
    if (expect % 1000 == 0) {
      EXPECT_EQ(p.value(1).str(), "memo " + std::to_string(expect));
    }
    EXPECT_FALSE(p.deleted());
    ++expect;
  }
  EXPECT_EQ(seen, 1667);
  EXPECT_TRUE(p.append_blank().ok());  // the area works on the new file
  EXPECT_FALSE(std::filesystem::exists(path("P.DBF.new~")));
  ws.close_all();
  b = read_file(path("P.DBF"));
  EXPECT_EQ(b[29], 0x01);
  // The header is 32 + 2 * 32 + 1 = 97 bytes and a record 1 + 5 + 10 = 16. The 1668 records are
  // the 1667 kept and the one appended after the pack.
  EXPECT_EQ(b.size(), 32u + 64 + 1 + 1668u * 16 + 1);

  ASSERT_TRUE(ws.use("P", OpenMode::Exclusive).ok());
  ASSERT_TRUE(ws.current().zap().ok());
  EXPECT_EQ(ws.current().lastrec(), 0u);
  EXPECT_TRUE(ws.current().eof());
  ws.close_all();
  // Only the 97 bytes of header and the end byte remain, and the memo file is back to its first
  // block of 512 bytes.
  EXPECT_EQ(std::filesystem::file_size(path("P.DBF")), 32u + 64 + 1 + 1);
  EXPECT_EQ(std::filesystem::file_size(path("P.DBT")), 512u);
}

// A file on a share that breaks sharing has the notice among its own at every open, an index's close
// included; the detail names the file's path and what was found.
TEST_F(WorkAreaTest, AFileOnAShareWithoutLocksHasItsNoticeAtEveryOpen) {
  // The table of mounts is read from a prepared file, so the test needs no real network share: the
  // directory it works in counts as lying on the nfs mount at the root.
  settings.mount_table = std::string(QZ_TEST_FIXTURES) + "/mounts/nfs_root.mountinfo";
  Workspace ws(settings);
  make_people(ws, {"ANN", "BOB"});
  for (OpenMode mode : {OpenMode::Shared, OpenMode::Exclusive}) {
    EXPECT_OK(ws.use("PEOPLE", mode));
    // Closing the indexes must leave the notice about the data file in place. The count of exactly
    // one also shows that the second open does not add to the notices of the first.
    ws.current().close_indexes();
    const std::vector<Notice>& notices = ws.current().notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, Notice::Kind::kShareWithoutLocks);
    EXPECT_EQ(notices[0].file, "PEOPLE.DBF");
    EXPECT_EQ(notices[0].detail, path("PEOPLE.DBF") + ": on nfs / (nolock): other machines do not see its locks");
  }
}

}  // namespace
}  // namespace qz
