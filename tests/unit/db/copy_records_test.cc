// Copying records into a data file, delimited text or CSV, and appending them back: what each form
// writes byte by byte, which records and fields go, code pages both ways with what cannot be held
// counted, the safe replacement of a file of the target's name, and a stop between records.
#include <gtest/gtest.h>

#include <filesystem>

#include "db_fixture.h"
#include "runtime/console/headless.h"
#include "runtime/db/language_driver.h"
#include "runtime/runtime.h"
#include "runtime/value/date.h"
#include "runtime/value/text.h"
#include "support/status.h"

namespace qz {
namespace {

using testing_db::read_file;
using testing_db::write_file;
using Form = Workspace::TransferForm;

class CopyRecords : public ::testing::Test {
 protected:
  CopyRecords() : dir(testing_db::scratch_dir()), rt(std::make_unique<HeadlessTerminal>()), ws(rt.db()) {
    rt.settings().default_dir = dir;
    rt.settings().exclusive = false;
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }

  // T: NAME C12, PAY N8.2, BORN D, OK L, NOTE M; four people, BOB marked deleted; left open,
  // exclusively, in area 1.
  void make_people() {
    ASSERT_TRUE(ws.create_table("T", {{"NAME", 'C', 12, 0}, {"PAY", 'N', 8, 2}, {"BORN", 'D', 8, 0},
                                      {"OK", 'L', 1, 0}, {"NOTE", 'M', 10, 0}})
                    .ok());
    ASSERT_TRUE(ws.use("T", OpenMode::Exclusive).ok());
    struct P {
      const char* name;
      double pay;
      int32_t born;
      bool ok;
      std::string note;
    } people[] = {{"SMITH, ANN", 1234.5, day_number(1990, 5, 17), true, "line one\r\nline \"two\""},
                  {"BOB", -7.25, 0, false, ""},
                  {"CY", 0, day_number(2024, 2, 29), false, std::string(700, 'x')},
                  {"DORA", 10, day_number(1961, 1, 2), true, "short"}};
    WorkArea& a = ws.current();
    for (const P& p : people) {
      ASSERT_TRUE(a.append_blank().ok());
      EXPECT_OK(a.replace("NAME", Value::text(p.name)));
      EXPECT_OK(a.replace("PAY", Value::number(p.pay, 8, 2)));
      if (p.born) EXPECT_OK(a.replace("BORN", Value::date(p.born)));
      EXPECT_OK(a.replace("OK", Value::logical(p.ok)));
      if (!p.note.empty()) EXPECT_OK(a.replace("NOTE", Value::memo(p.note)));
    }
    EXPECT_OK(a.go_to(2));
    EXPECT_OK(a.delete_record());
  }
  Status copy(const std::string& target, Workspace::Transfer how, Workspace::TransferCounts* counts = nullptr) {
    Workspace::TransferCounts none;
    return ws.copy_to(target, how, counts ? counts : &none);
  }
  // The names of a data file's records in record order, each with its deletion mark and its memo.
  std::vector<std::string> records_of(const std::string& name) {
    std::vector<std::string> out;
    const int was = ws.current_number();
    EXPECT_OK(ws.use_in(20, name));
    WorkArea& a = ws.current();
    const int note = a.field_index("NOTE");
    for (uint32_t r = 1; r <= a.lastrec(); ++r) {
      EXPECT_OK(a.go_to(r));
      std::string s = (a.deleted() ? "*" : "") + std::string(rtrim(a.value(a.field_index("NAME")).str()));
      if (note >= 0) s += "/" + std::to_string(a.value(note).str().size());
      out.push_back(s);
    }
    EXPECT_OK(ws.close_area());
    ws.select(was);
    return out;
  }

  std::string dir;
  Runtime rt;
  Workspace& ws;
};

TEST_F(CopyRecords, ADataFileKeepsTheStructureMemosAndMarksInTheAreasOrder) {
  make_people();
  ASSERT_TRUE(ws.current().create_index("BYNAME", "NAME").ok());
  Workspace::TransferCounts counts;
  ASSERT_TRUE(copy("OUT", {}, &counts).ok());
  EXPECT_EQ(counts.records, 4u);
  EXPECT_TRUE(ws.current().eof());
  EXPECT_EQ(records_of("OUT"), (std::vector<std::string>{"*BOB/0", "CY/700", "DORA/5", "SMITH, ANN/20"}));
  ASSERT_TRUE(ws.use_in(2, "OUT").ok());
  WorkArea& out = ws.current();
  ASSERT_EQ(out.field_count(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(out.field(i).name, ws.area(1).field(i).name);
    EXPECT_EQ(out.field(i).len, ws.area(1).field(i).len);
  }
  EXPECT_EQ(out.codepage_mark(), ws.area(1).codepage_mark());
  EXPECT_OK(ws.close_area());
  ws.select(1);

  // The deleted setting and a condition choose the records; the fields named, in their order.
  rt.settings().deleted = true;
  const auto ok = rt.expr().host().compile("OK .OR. PAY < 0");
  ASSERT_TRUE(ok);
  ASSERT_TRUE(copy("SOME", {.fields = {"NOTE", "NAME"}, .condition = ok}, &counts).ok());
  EXPECT_EQ(counts.records, 2u);
  EXPECT_EQ(records_of("SOME"), (std::vector<std::string>{"DORA/5", "SMITH, ANN/20"}));
  ASSERT_TRUE(ws.use_in(2, "SOME").ok());
  EXPECT_EQ(ws.current().field(0).name, "NOTE");
  EXPECT_EQ(ws.current().field(1).name, "NAME");
  EXPECT_EQ(ws.current().field_count(), 2);
  EXPECT_OK(ws.close_area());
  ws.select(1);

  // Without memo fields the copy has no memo file, and an old one of that name goes.
  ASSERT_TRUE(copy("SOME", {.fields = {"NAME"}}).ok());
  EXPECT_FALSE(std::filesystem::exists(path("SOME.DBT")));
  EXPECT_EQ(records_of("SOME"), (std::vector<std::string>{"CY", "DORA", "SMITH, ANN"}));
  for (const auto& e : std::filesystem::directory_iterator(dir))
    EXPECT_EQ(e.path().string().find("~"), std::string::npos) << e.path();  // nothing left beside
}

TEST_F(CopyRecords, ACopyThatCannotBeMadeLeavesEverythingAsItWas) {
  make_people();
  ASSERT_TRUE(copy("OLD", {}).ok());
  const std::string old_bytes = read_file(path("OLD.DBF"));
  EXPECT_EQ(copy("T", {}).kind(), ErrorKind::FileOpen);  // the file itself
  EXPECT_EQ(copy("NEW", {.fields = {"NAME", "NOSUCH"}}).kind(), ErrorKind::UndefinedName);
  EXPECT_FALSE(std::filesystem::exists(path("NEW.DBF")));
  {
    Workspace other(rt.settings());
    ASSERT_TRUE(other.use("OLD").ok());
    EXPECT_TRUE(copy("OLD", {.fields = {"NAME"}}).in_use());
  }
  EXPECT_EQ(read_file(path("OLD.DBF")), old_bytes);
  // Delimited text whose quote would part its fields.
  Workspace::Transfer comma = Workspace::Transfer::in(Form::kDelimited);
  comma.quote = ',';
  EXPECT_EQ(copy("NEW", comma).kind(), ErrorKind::Operation);
  EXPECT_FALSE(std::filesystem::exists(path("NEW.TXT")));
  // A condition that gives no logical value is refused at the first record it is tested on.
  const auto name = rt.expr().host().compile("NAME");
  EXPECT_EQ(copy("NEW", {.condition = name}).kind(), ErrorKind::TypeMismatch);
  EXPECT_FALSE(std::filesystem::exists(path("NEW.DBF")));
  for (const auto& e : std::filesystem::directory_iterator(dir))
    EXPECT_EQ(e.path().string().find("~"), std::string::npos) << e.path();
}

TEST_F(CopyRecords, DelimitedTextBothWays) {
  make_people();
  ASSERT_TRUE(copy("OUT", {.form = Form::kDelimited}).ok());
  EXPECT_EQ(read_file(path("OUT.TXT")),
            "\"SMITH, ANN\",1234.50,19900517,T\r\n"
            "\"BOB\",-7.25,,F\r\n"
            "\"CY\",0.00,20240229,F\r\n"
            "\"DORA\",10.00,19610102,T\r\n\x1A");
  EXPECT_EQ(read_file(path("OUT.TXT.CPG")), "437");
  ASSERT_TRUE(copy("BAR", {.form = Form::kDelimited, .quote = '|', .fields = {"PAY", "NAME"}}).ok());
  EXPECT_EQ(read_file(path("BAR.TXT")).substr(0, 22), "1234.50,|SMITH, ANN|\r\n");

  // Read back into a file of the same fields: the same values, memos left blank.
  ASSERT_TRUE(ws.create_table("BACK", {{"NAME", 'C', 12, 0}, {"PAY", 'N', 8, 2}, {"BORN", 'D', 8, 0},
                                       {"OK", 'L', 1, 0}, {"NOTE", 'M', 10, 0}})
                  .ok());
  ASSERT_TRUE(ws.use_in(2, "BACK", OpenMode::Exclusive).ok());
  Workspace::TransferCounts counts;
  ASSERT_TRUE(ws.append_from("OUT", {.form = Form::kDelimited}, &counts).ok());
  EXPECT_EQ(counts.records, 4u);
  EXPECT_EQ(counts.unfit, 0u);
  WorkArea& back = ws.current();
  for (uint32_t r = 1; r <= 4; ++r) {
    EXPECT_OK(back.go_to(r));
    EXPECT_OK(ws.area(1).go_to(r));
    // Every field but the memo, byte for byte; no deletion mark in text.
    EXPECT_EQ(std::string(back.record_bytes(), back.field_offset(4)),
              " " + std::string(ws.area(1).record_bytes() + 1, back.field_offset(4) - 1)) << r;
    EXPECT_EQ(back.value(4).str(), "");
  }
}

TEST_F(CopyRecords, CsvInUtf8FromAndToTheFilesCodePage) {
  rt.settings().codepage = named(CodePage::k1252);  // the page the new file records
  make_people();
  WorkArea& a = ws.current();
  EXPECT_OK(a.go_to(4));
  // é in 1252, and 0x81, which 1252 leaves undefined.
  EXPECT_OK(a.replace("NAME", Value::text("DORA CAF\xE9\x81")));
  Workspace::TransferCounts counts;
  ASSERT_TRUE(copy("OUT", {.form = Form::kCsv}, &counts).ok());
  EXPECT_EQ(counts.unconverted, 1u);
  const std::string want = "NAME,PAY,BORN,OK,NOTE\r\n"
                           "\"SMITH, ANN\",1234.50,1990-05-17,T,\"line one\r\nline \"\"two\"\"\"\r\n"
                           "BOB,-7.25,,F,\r\n"
                           "CY,0.00,2024-02-29,F," + std::string(700, 'x') + "\r\n"
                           "DORA CAF\xC3\xA9?,10.00,1961-01-02,T,short\r\n";
  EXPECT_EQ(read_file(path("OUT.CSV")), want);
  EXPECT_EQ(read_file(path("OUT.CSV.CPG")), "UTF-8");

  // A spreadsheet's file: a mark, columns in another order and case, one of no field, values that do
  // not fit, a character 850 lacks, a line break in a memo.
  write_file(path("IN.CSV"),
             "\xEF\xBB\xBFnote,Name,WHO,pay,born,ok\r\n"
             "\"two\nlines\",\"K\xC3\xB6nig \xE2\x82\xAC\",x,12.5,2001-02-03,true\r\n"
             ",TOO MUCH PAY,y,123456789,13/45/2001,maybe\r\n");
  rt.settings().codepage = named(CodePage::k850);
  ws.select(2);  // an empty area: the new file takes the page set
  ASSERT_TRUE(ws.create_table("DST", {{"NAME", 'C', 8, 0}, {"PAY", 'N', 8, 2}, {"BORN", 'D', 8, 0},
                                      {"OK", 'L', 1, 0}, {"NOTE", 'M', 10, 0}})
                  .ok());
  ASSERT_TRUE(ws.use("DST", OpenMode::Exclusive).ok());
  ASSERT_EQ(ws.current().codepage().page, CodePage::k850);
  ASSERT_TRUE(ws.current().create_index("BYNAME", "NAME").ok());
  ASSERT_TRUE(ws.append_from("IN", {.form = Form::kCsv}, &counts).ok());
  EXPECT_EQ(counts.records, 2u);
  EXPECT_EQ(counts.unknown_columns, (std::vector<std::string>{"WHO"}));
  EXPECT_EQ(counts.unconverted, 1u);  // the euro sign
  EXPECT_EQ(counts.unfit, 4u);       // the name cut; the pay, the date and the logical blank
  WorkArea& d = ws.current();
  EXPECT_OK(d.go_top());  // in the index's order: the index took both
  EXPECT_EQ(d.value(0).str(), "K\x94nig ? ");
  EXPECT_DOUBLE_EQ(d.value(1).num(), 12.5);
  EXPECT_EQ(format_dtos(d.value(2).day()), "20010203");
  EXPECT_TRUE(d.value(3).log());
  EXPECT_EQ(d.value(4).str(), "two\nlines");
  EXPECT_OK(d.skip());
  EXPECT_EQ(d.value(0).str(), "TOO MUCH");
  EXPECT_EQ(d.value(1).num(), 0);
  EXPECT_EQ(d.value(2).day(), 0);
  EXPECT_EQ(d.value(4).str(), "");
  EXPECT_OK(d.skip());
  EXPECT_TRUE(d.eof());
}

// CSV is UTF-8: a UTF-8 file's text goes out and comes back as its bytes, a stray byte included; into
// a UTF-8 field a value is cut after its last whole character; into 1252 it is converted, what 1252
// lacks counted; 1252 text named by its .cpg is converted into a UTF-8 file.
TEST_F(CopyRecords, CsvOfAUtf8FileIsItsOwnBytes) {
  rt.settings().codepage = named(CodePage::kUtf8);
  const std::vector<FieldDesc> fields = {{"NAME", 'C', 10, 0}, {"NOTE", 'M', 10, 0}};
  ASSERT_TRUE(ws.create_table("U", fields).ok());
  ASSERT_TRUE(ws.use("U", OpenMode::Exclusive).ok());
  ASSERT_EQ(ws.current().codepage().page, CodePage::kUtf8);
  const std::string soren = "S\xC3\xB8ren \xE4\xB8\xAD";  // "Søren 中": ten bytes
  const std::string note = "Gr\xC3\xBC\xC3\x9F" "e \xD0\x96";  // "Grüße Ж"
  for (const std::string& name : {soren, std::string("\xFF" "bad")}) {
    ASSERT_TRUE(ws.current().append_blank().ok());
    EXPECT_OK(ws.current().replace("NAME", Value::text(name)));
  }
  EXPECT_OK(ws.current().replace("NOTE", Value::memo(note)));
  Workspace::TransferCounts counts;
  ASSERT_TRUE(copy("OUT", {.form = Form::kCsv}, &counts).ok());
  EXPECT_EQ(counts.unconverted, 0u);
  EXPECT_EQ(read_file(path("OUT.CSV")), "NAME,NOTE\r\n" + soren + ",\r\n\xFF" "bad," + note + "\r\n");
  EXPECT_EQ(read_file(path("OUT.CSV.CPG")), "UTF-8");

  struct Case {
    const char* name;
    CodePage page;
    int width;
    std::vector<std::string> names;  // NAME of each record appended, as stored
    std::string memo;                // the second record's NOTE
    uint64_t unconverted, unfit;
  } cases[] = {
      {"SAME", CodePage::kUtf8, 10, {soren, "\xFF" "bad      "}, note, 0, 0},
      // 中 would end at byte 10 of 8: the name stops before it.
      {"NARROW", CodePage::kUtf8, 8, {"S\xC3\xB8ren  ", "\xFF" "bad    "}, note, 0, 1},
      {"WEST", CodePage::k1252, 10, {"S\xF8ren ?   ", "?bad      "}, "Gr\xFC\xDF" "e ?", 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rt.settings().codepage = named(c.page);
    ws.select(3);
    ASSERT_TRUE(ws.create_table(c.name, {{"NAME", 'C', c.width, 0}, {"NOTE", 'M', 10, 0}}).ok());
    ASSERT_TRUE(ws.use(c.name, OpenMode::Exclusive).ok());
    counts = {};
    ASSERT_TRUE(ws.append_from("OUT", {.form = Form::kCsv}, &counts).ok());
    EXPECT_EQ(counts.records, 2u);
    EXPECT_EQ(counts.unconverted, c.unconverted);
    EXPECT_EQ(counts.unfit, c.unfit);
    WorkArea& d = ws.current();
    for (uint32_t r = 1; r <= 2; ++r) {
      EXPECT_OK(d.go_to(r));
      EXPECT_EQ(d.value(0).str(), c.names[r - 1]) << r;
    }
    EXPECT_EQ(d.value(1).str(), c.memo);
    EXPECT_OK(ws.close_area());
  }

  // Delimited text the 1252 file wrote, its .cpg naming 1252, read into a UTF-8 file.
  ASSERT_TRUE(ws.use("WEST", OpenMode::Exclusive).ok());
  ASSERT_TRUE(copy("WEST", {.form = Form::kDelimited}).ok());
  EXPECT_EQ(read_file(path("WEST.TXT.CPG")), "1252");
  EXPECT_OK(ws.close_area());
  ASSERT_TRUE(ws.use("SAME", OpenMode::Exclusive).ok());
  counts = {};
  ASSERT_TRUE(ws.append_from("WEST", {.form = Form::kDelimited}, &counts).ok());
  EXPECT_EQ(counts.unconverted, 0u);
  EXPECT_OK(ws.current().go_to(3));
  EXPECT_EQ(ws.current().value(0).str(), "S\xC3\xB8ren ?  ");
}

// A field's name beyond ASCII (STRAßE in 1252, as another program may write it) heads its CSV column
// in UTF-8, and names its field again when the CSV is appended.
TEST_F(CopyRecords, CsvNamesTheFieldsInUtf8) {
  rt.settings().codepage = named(CodePage::k1252);
  ASSERT_TRUE(ws.create_table("W", {{"STRASSE", 'C', 10, 0}}).ok());
  std::string bytes = read_file(path("W.DBF"));
  bytes.replace(32, 7, "STRA\xDF" "E\0", 7);
  write_file(path("W.DBF"), bytes);
  ASSERT_TRUE(ws.use("W", OpenMode::Exclusive).ok());
  ASSERT_TRUE(ws.current().append_blank().ok());
  EXPECT_OK(ws.current().replace(0, Value::text("Weg")));
  ASSERT_TRUE(copy("OUT", {.form = Form::kCsv}).ok());
  EXPECT_EQ(read_file(path("OUT.CSV")), "STRA\xC3\x9F" "E\r\nWeg\r\n");
  Workspace::TransferCounts counts;
  ASSERT_TRUE(ws.append_from("OUT", {.form = Form::kCsv}, &counts).ok());
  EXPECT_TRUE(counts.unknown_columns.empty());
  EXPECT_OK(ws.current().go_to(2));
  EXPECT_EQ(ws.current().value(0).str(), "Weg       ");
}

TEST_F(CopyRecords, AStopBetweenRecordsKeepsWhatWasDone) {
  make_people();
  for (Form form : {Form::kData, Form::kSdf, Form::kDelimited, Form::kCsv}) {
    int asked = 0;
    Workspace::TransferCounts counts;
    ASSERT_TRUE(copy("PART", {.form = form, .stop = [&] { return ++asked > 2; }}, &counts).ok());
    EXPECT_TRUE(counts.stopped);
    EXPECT_EQ(counts.records, 2u);
    EXPECT_EQ(ws.current().recno(), 3u);  // where it stopped
  }
  EXPECT_EQ(records_of("PART"), (std::vector<std::string>{"SMITH, ANN/20", "*BOB/0"}));
  const std::string csv = read_file(path("PART.CSV"));
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4);  // the header, two records, one a memo's line

  ASSERT_TRUE(ws.create_table("DST", {{"NAME", 'C', 12, 0}, {"NOTE", 'M', 10, 0}}).ok());
  ASSERT_TRUE(ws.use_in(2, "DST", OpenMode::Exclusive).ok());
  for (Form form : {Form::kData, Form::kSdf, Form::kDelimited, Form::kCsv}) {
    int asked = 0;
    Workspace::TransferCounts counts;
    ASSERT_TRUE(ws.append_from("PART", {.form = form, .stop = [&] { return ++asked > 1; }}, &counts).ok());
    EXPECT_TRUE(counts.stopped);
    EXPECT_EQ(counts.records, 1u);
  }
  EXPECT_EQ(ws.current().lastrec(), 4u);
}

}  // namespace
}  // namespace qz
