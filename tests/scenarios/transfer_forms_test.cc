// COPY TO a data file, delimited text or CSV, and APPEND FROM delimited text or CSV, typed at the
// prompt: the words taken, the records chosen, what row 24 says afterwards, Esc between records, the
// file lock an append takes.
#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/console/keys.h"
#include "runtime/value/codepage.h"
#include "scenarios/people_fixture.h"
#include "support/status.h"

namespace qz {
namespace {

using test::ShellHarness;

struct TransferForms : test::PeopleFixture {
  std::string file(const std::string& name) { return testing_db::read_file(dir + "/" + name); }
  // Whether a row of the screen (as the shell left it) reads text.
  bool said(ShellHarness& g, const std::string& text) {
    for (int r = 0; r < 25; ++r)
      if (g.model_row(r) == text) return true;
    return false;
  }
  void write(const std::string& name, const std::string& bytes) { testing_db::write_file(dir + "/" + name, bytes); }
};

TEST_F(TransferForms, CopyToTakesFieldsAConditionAndTheFormInAnyOrder) {
  h.line("USE PEOPLE INDEX NAMES")
      .line("COPY TO ALL")
      .line("COPY TO SOME FOR AGE >= 21 .AND. NAME <> 'ZED' FIELDS AGE, NAME CSV")
      .line("COPY TO BARS DELIMITED WITH | FOR 'B' $ NAME")
      .line("SET DELETED ON")
      .line("COPY TO LIVE CSV")
      .run([&] {
        EXPECT_TRUE(area().eof());
        EXPECT_EQ(h.model_row(24), "");
      });
  // The data file: every record in the index's order, ANN with her deletion mark.
  ShellHarness reader(dir);
  ASSERT_TRUE(reader.rt.db().use("ALL").ok());
  WorkArea& all = reader.rt.db().current();
  EXPECT_EQ(all.lastrec(), 3u);
  EXPECT_EQ(all.value(0).str(), "ANN       ");
  EXPECT_TRUE(all.deleted());
  EXPECT_EQ(file("SOME.CSV"), "AGE,NAME\r\n21,ANN\r\n22,BOB\r\n");
  EXPECT_EQ(file("BARS.TXT"), "|BOB|,22\r\n\x1A");
  EXPECT_EQ(file("LIVE.CSV"), "NAME,AGE\r\nBOB,22\r\nCID,20\r\n");
}

TEST_F(TransferForms, ACopyThatCannotBeMadeGoesToTheErrorReport) {
  struct Case {
    const char* line;
    const char* report;
  } cases[] = {
      {"COPY TO OUT FIELDS NAME, NOSUCH", "unknown name \"NOSUCH\""},
      {"COPY TO OUT FOR NAME", "wrong type"},
      {"COPY TO OUT FOR AGE > 'A'", "COPYTO step 2: "},  // the condition's own fault, as it is tested
      {"COPY TO PEOPLE", "is open"},                     // the file itself
  };
  for (const Case& c : cases) {
    ShellHarness g(dir);
    g.line("USE PEOPLE").line(c.line).run();
    const std::string report = g.term().shown().row_text(0);
    EXPECT_EQ(report.substr(0, 15), "COPYTO step 2: ") << c.line << ": " << report;
    EXPECT_NE(report.find(c.report), std::string::npos) << c.line << ": " << report;
    EXPECT_NE(report.find("QUIT?"), std::string::npos) << c.line << ": " << report;
    EXPECT_FALSE(std::filesystem::exists(dir + "/OUT.DBF")) << c.line;
  }
}

TEST_F(TransferForms, EscTypedDuringACopyOrAnAppendStopsItBetweenRecords) {
  h.line("USE PEOPLE");
  h.term().paste("COPY TO PART CSV\r");
  h.term().paste_key(key::kEsc);
  h.run([&] {
    EXPECT_EQ(h.model_row(24), " Copy stopped by Esc...0 records copied");
    EXPECT_EQ(area().recno(), 1u);  // where it stopped
    EXPECT_EQ(h.term().keys_left(), 0u);  // the Esc was the copy's
  });
  EXPECT_EQ(file("PART.CSV"), "NAME,AGE\r\n");

  ShellHarness g(dir);
  write("IN.CSV", "NAME\r\nDAN\r\nEVE\r\n");
  g.line("USE PEOPLE");
  g.term().paste("APPEND FROM IN CSV\r");
  g.term().paste_key(key::kEsc);
  g.run([&] { EXPECT_EQ(g.rt.db().current().lastrec(), 3u); });
  EXPECT_EQ(g.model_row(24), " Append stopped by Esc...0 records appended");
}

TEST_F(TransferForms, AppendFromCsvSaysWhatItSkippedCutAndCouldNotHold) {
  write("IN.CSV",
        "\xEF\xBB\xBF" "name,age,city,zip\r\n"
        "\"Dan \xE2\x82\xAC\",40,ROME,1\r\n"
        "\"A NAME TOO LONG\",1000,PARIS,2\r\n");
  h.line("USE PEOPLE INDEX NAMES").line("APPEND FROM IN CSV").run([&] {
    WorkArea& a = area();
    EXPECT_EQ(a.lastrec(), 5u);
    EXPECT_TRUE(a.file_locked());  // the lock stays, as for the other appends
    EXPECT_OK(a.seek(Value::text("Dan ?")));
    EXPECT_TRUE(a.found());  // the index took the new records
    EXPECT_EQ(a.value(1).num(), 40);
    EXPECT_OK(a.seek(Value::text("A NAME TOO")));
    EXPECT_TRUE(a.found());
    EXPECT_EQ(a.value(1).num(), 0);
  });
  // What matters most on row 24, the rest above the prompt.
  EXPECT_EQ(h.model_row(24), " Columns city, zip match no field...Skipped");
  EXPECT_TRUE(said(h, "2 values did not fit their fields...Stored cut or blank"));
  EXPECT_TRUE(said(h, "1 character had no equivalent in code page 437...Stored as ?"));
}

TEST_F(TransferForms, ManyUnknownColumnsAreCountedWhereTheRowEnds) {
  std::string header = "NAME";
  for (int i = 1; i <= 12; ++i) header += ",COLUMN_NUMBER_" + std::to_string(i);
  write("IN.CSV", header + "\r\nDAN\r\n");
  h.line("USE PEOPLE").line("APPEND FROM IN CSV").run();
  const std::string said = h.model_row(24);
  EXPECT_EQ(said.substr(0, 41), " Columns COLUMN_NUMBER_1, COLUMN_NUMBER_2");
  EXPECT_NE(said.find(" more match no field...Skipped"), std::string::npos) << said;
  EXPECT_LE(said.size(), 80u);
}

TEST_F(TransferForms, AppendFromDelimitedTextWithAnotherQuote) {
  write("IN.TXT", "'DAN, JR',40\r\n'EVE',\r\n\x1A");
  h.line("USE PEOPLE").line("APPEND FROM IN DELIMITED WITH '").run([&] {
    WorkArea& a = area();
    EXPECT_EQ(a.lastrec(), 5u);
    EXPECT_OK(a.go_to(4));
    EXPECT_EQ(a.value(0).str(), "DAN, JR   ");
    EXPECT_EQ(a.value(1).num(), 40);
    EXPECT_OK(a.go_to(5));
    EXPECT_EQ(a.value(0).str(), "EVE       ");
  });
  EXPECT_EQ(h.model_row(24), "");
}

TEST_F(TransferForms, AppendWaitsForTheFileLockAsTheOtherAppendsDo) {
  write("IN.CSV", "NAME\r\nDAN\r\n");
  ShellHarness other(dir);
  ASSERT_TRUE(other.rt.db().use("PEOPLE").ok());
  ASSERT_TRUE(other.rt.db().current().flock().ok());
  h.line("USE PEOPLE").line("APPEND FROM IN CSV").run();
  EXPECT_EQ(h.model_row(24), " Exclusive use of the file could not be obtained...Append not done");
  EXPECT_GE(h.term().vclock().now_ms(), 5000);
  other.rt.db().close_all();
  ShellHarness reader(dir);
  ASSERT_TRUE(reader.rt.db().use("PEOPLE").ok());
  EXPECT_EQ(reader.rt.db().current().lastrec(), 3u);
}

TEST_F(TransferForms, CopyToCsvSaysWhatUtf8CouldNotHold) {
  // A file of code page 1252, in which 0x81 is no character.
  h.rt.settings().codepage = named(CodePage::k1252);
  h.make_table("ODD", {{"NAME", 'C', 4, 0}}, {{Value::text("A\x81")}});
  h.line("USE ODD").line("COPY TO OUT CSV").run();
  EXPECT_EQ(file("OUT.CSV"), "NAME\r\nA?\r\n");
  EXPECT_EQ(h.model_row(24), " 1 character had no equivalent in UTF-8...Written as ?");
}

}  // namespace
}  // namespace qz
