// The code page of a data file: the language-driver byte, a .cpg file beside it, the setting for files
// that name none; files keep their bytes when opened and read, rebuilt files keep their mark, and
// text appended from a file of another code page is converted into the target's.
#include <gtest/gtest.h>

#include <filesystem>

#include "db_fixture.h"
#include "runtime/db/language_driver.h"
#include "support/status.h"

namespace qz {
namespace {

using testing_db::DbTest;
using testing_db::read_file;
using testing_db::write_file;

class CodePageFiles : public DbTest {
 protected:
  // NAME.DBF with NAME C20 and NOTE M holding each (name, note) in the given page's bytes, its
  // language-driver byte set to driver.
  void make(const std::string& name, uint8_t driver, CodePage page,
            const std::vector<std::pair<std::string, std::string>>& rows) {
    Workspace ws(settings);
    ASSERT_TRUE(ws.create_table(name, {{"NAME", 'C', 20, 0}, {"NOTE", 'M', 10, 0}}).ok());
    ASSERT_TRUE(ws.use(name, OpenMode::Exclusive).ok());
    for (const auto& [n, note] : rows) {
      ASSERT_TRUE(ws.current().append_blank().ok());
      ASSERT_TRUE(ws.current().replace("NAME", Value::text(of_utf8(page, n))).ok());
      ASSERT_TRUE(ws.current().replace("NOTE", Value::memo(of_utf8(page, note))).ok());
    }
    ASSERT_TRUE(ws.close_area().ok());
    set_driver(name, driver);
  }
  void set_driver(const std::string& name, uint8_t driver) {
    std::string bytes = read_file(path(name + ".DBF"));
    bytes[29] = static_cast<char>(driver);
    write_file(path(name + ".DBF"), bytes);
  }
  NamedCodePage opened(const std::string& name) {
    Workspace ws(settings);
    EXPECT_TRUE(ws.use(name).ok());
    return ws.current().codepage();
  }
};

TEST_F(CodePageFiles, TheFileNamesItsCodePage) {
  make("T", 0, CodePage::k437, {});
  struct Case {
    uint8_t driver;
    const char* cpg;  // nullptr: none beside the file
    CodePage page;
    const char* name;
  } cases[] = {
      {0x02, nullptr, CodePage::k850, "850"},        {0x57, nullptr, CodePage::k1252, "1252"},
      {0x03, nullptr, CodePage::k1252, "1252"},      {0x64, nullptr, CodePage::k852, "852"},
      {0x26, nullptr, CodePage::k866, "866"},        {0xC8, nullptr, CodePage::k1250, "1250"},
      {0xC9, nullptr, CodePage::k1251, "1251"},      {0x08, nullptr, CodePage::k865, "865"},
      {0x01, nullptr, CodePage::k437, "437"},        {0x7D, nullptr, CodePage::kForeign, "1255"},
      {0x00, "ANSI 1252\r\n", CodePage::k1252, "1252"}, {0x00, "OEM 850", CodePage::k850, "850"},
      {0x00, "UTF-8", CodePage::kUtf8, "UTF-8"},     {0x00, "", CodePage::k865, "865"},
      {0x42, "1250", CodePage::k1250, "1250"},       // a byte of no meaning names nothing
      {0x02, "1252", CodePage::k850, "850"},         // the byte inside the file wins
      {0x00, nullptr, CodePage::k865, "865"},        // neither: the setting
  };
  settings.codepage = named(CodePage::k865);
  for (const Case& c : cases) {
    set_driver("T", c.driver);
    std::filesystem::remove(path("t.cpg"));
    if (c.cpg) write_file(path("t.cpg"), c.cpg);  // found in any case, as the memo file is
    const NamedCodePage got = opened("T");
    EXPECT_EQ(got.page, c.page) << int(c.driver) << " " << (c.cpg ? c.cpg : "-");
    EXPECT_EQ(got.name, c.name) << int(c.driver) << " " << (c.cpg ? c.cpg : "-");
  }
  std::filesystem::remove(path("t.cpg"));
  Workspace ws(settings);
  EXPECT_EQ(ws.current().codepage().page, CodePage::k865);  // an empty area: the setting
  EXPECT_EQ(driver_of(CodePage::k850), 0x02);
  EXPECT_EQ(driver_of(CodePage::kLatin1), 0);
}

// Opening, reading every record and memo, and closing leaves every byte of both files as it was.
// A file that names no code page is read as what its bytes say: UTF-8 text (in a character field or
// a memo) with a character of more than one byte makes it UTF-8, with a notice; ASCII alone, text that
// is not UTF-8, a byte or a .cpg that names a page, or a code page set for such files leave it as it
// was.
TEST_F(CodePageFiles, AFileThatNamesNoneIsReadAsItsBytesSay) {
  struct Case {
    const char* label;
    uint8_t driver;
    const char* cpg;     // nullptr: none
    bool set;            // QZRIX_CODEPAGE given (as 437)
    std::vector<std::pair<std::string, std::string>> rows;  // bytes as stored
    CodePage page;
  } cases[] = {
      {"utf-8 names", 0, nullptr, false, {{"Plain", ""}, {"De OOo \xC3\xA0 LibreOffice", ""}}, CodePage::kUtf8},
      {"utf-8 memo", 0, nullptr, false, {{"Plain", "Gr\xC3\xBC\xC3\x9F" "e"}}, CodePage::kUtf8},
      {"ascii", 0, nullptr, false, {{"Plain", "text"}}, CodePage::k437},
      {"1252", 0, nullptr, false, {{"De OOo \xC3\xA0", ""}, {"Caf\xE9", ""}}, CodePage::k437},
      {"stray byte in a memo", 0, nullptr, false, {{"\xC3\xA0", "\xFF"}}, CodePage::k437},
      {"byte 437", 0x01, nullptr, false, {{"\xC3\xA0", ""}}, CodePage::k437},
      {"cpg 1252", 0, "1252", false, {{"\xC3\xA0", ""}}, CodePage::k1252},
      {"setting", 0, nullptr, true, {{"\xC3\xA0", ""}}, CodePage::k437},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(path("u.cpg"));
    make("U", c.driver, CodePage::kUtf8, c.rows);  // the bytes as they are
    if (c.cpg) write_file(path("u.cpg"), c.cpg);
    settings.codepage_set = c.set;
    Workspace ws(settings);
    EXPECT_OK(ws.use("U"));
    EXPECT_EQ(ws.current().codepage().page, c.page) << c.label;
    const bool noticed = !ws.current().notices().empty() &&
                         ws.current().notices().back().kind == Notice::Kind::kTextReadAsUtf8;
    EXPECT_EQ(noticed, c.page == CodePage::kUtf8) << c.label;
    EXPECT_OK(ws.close_area());
  }
  settings.codepage_set = false;
  std::filesystem::remove(path("u.cpg"));
}

TEST_F(CodePageFiles, OpeningAndReadingChangeNoByte) {
  make("P", 0x02, CodePage::k850, {{"Søren Ørsted", "Bjørn\r\nÅse"}});
  const std::string dbf = read_file(path("P.DBF")), dbt = read_file(path("P.DBT"));
  {
    Workspace ws(settings);
    ASSERT_TRUE(ws.use("P").ok());
    EXPECT_EQ(utf8_of(ws.current().codepage().page, ws.current().value(0).str()), "Søren Ørsted        ");
    EXPECT_EQ(ws.current().value(1).str(), of_utf8(CodePage::k850, "Bjørn\r\nÅse"));
    ASSERT_TRUE(ws.close_area().ok());
  }
  EXPECT_EQ(read_file(path("P.DBF")), dbf);
  EXPECT_EQ(read_file(path("P.DBT")), dbt);
}

TEST_F(CodePageFiles, RebuiltFilesKeepTheirMark) {
  make("P", 0x02, CodePage::k850, {{"Søren", ""}, {"Åse", ""}});
  Workspace ws(settings);
  ASSERT_TRUE(ws.use("P", OpenMode::Exclusive).ok());
  ASSERT_TRUE(ws.current().delete_record().ok());
  ASSERT_TRUE(ws.current().pack().ok());
  Workspace::RestructureCounts counts;
  ASSERT_TRUE(ws.restructure(1, "NEW", {{"NAME", 'C', 30, 0}}, {}, &counts).ok());
  ASSERT_TRUE(ws.close_area().ok());
  EXPECT_EQ(read_file(path("P.DBF"))[29], '\x02');
  EXPECT_EQ(read_file(path("NEW.DBF"))[29], '\x02');
  ASSERT_TRUE(ws.use("NEW").ok());
  EXPECT_EQ(ws.current().codepage().page, CodePage::k850);
  EXPECT_EQ(ws.current().value(0).str().substr(0, 3), of_utf8(CodePage::k850, "Åse"));
}

// Every file made from a file's text records that file's code page: its byte as the file spelled it,
// the byte of its page when it has none, its .cpg copied; SDF text names the page in a .cpg of its
// whole name. With no file open, the page set for files that name none, by its byte or, where no
// byte names it, by a .cpg. Each made file opens in its source's code page, and a .cpg left from a
// file of the name before goes.
TEST_F(CodePageFiles, MadeFilesRecordTheCodePageOfTheirText) {
  settings.codepage = named(CodePage::k865);
  struct Case {
    uint8_t driver;
    const char* cpg;  // nullptr: none beside the source
    uint8_t made;     // the made files' byte
    const char* sdf;  // what the SDF text's .cpg holds
  } cases[] = {
      {0x57, nullptr, 0x57, "1252"},                 // as GIS tools write 1252
      {0x57, "1252", 0x57, "1252"},                  // byte and .cpg both kept
      {0x00, "ANSI 1252\r\n", 0x03, "1252"},         // the .cpg's bytes copied, its page's byte added
      {0x00, nullptr, 0x08, "865"},                  // names none: the set page
      {0x42, nullptr, 0x08, "865"},                  // a byte of no meaning names none
      {0x7D, nullptr, 0x7D, "1255"},                 // a foreign page by its byte
      {0x00, "UTF-8", 0x00, "UTF-8"},                // a foreign page by its .cpg
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.driver) + " " + (c.cpg ? c.cpg : "-"));
    make("SRC", c.driver, CodePage::k437, {{"A", "B"}});
    std::filesystem::remove(path("SRC.CPG"));
    if (c.cpg) write_file(path("SRC.CPG"), c.cpg);
    std::filesystem::remove(path("REBUILT.CPG"));  // the name beside a file of the shell's own stays
    const NamedCodePage page = opened("SRC");
    Workspace ws(settings);
    ASSERT_TRUE(ws.use("SRC", OpenMode::Exclusive).ok());
    EXPECT_OK(ws.copy_structure_extended("STRU"));
    EXPECT_OK(ws.create_table("EMPTY", {{"X", 'C', 1, 0}}));
    EXPECT_OK(ws.copy_to_sdf("TEXT"));
    Workspace::RestructureCounts counts;
    EXPECT_OK(ws.restructure(1, "REBUILT", {{"NAME", 'C', 30, 0}}, {}, &counts));
    EXPECT_OK(ws.use_special("STRU"));
    EXPECT_OK(ws.create_from_structure("MADE"));
    ASSERT_TRUE(ws.close_area().ok());
    for (const char* made : {"STRU", "EMPTY", "REBUILT", "MADE"}) {
      SCOPED_TRACE(made);
      EXPECT_EQ(static_cast<uint8_t>(read_file(path(std::string(made) + ".DBF"))[29]), c.made);
      EXPECT_EQ(read_file(path(std::string(made) + ".CPG")), c.cpg ? c.cpg : "");
      EXPECT_EQ(opened(made), page);
    }
    EXPECT_EQ(read_file(path("TEXT.TXT.CPG")), c.sdf);
    EXPECT_FALSE(std::filesystem::exists(path("TEXT.CPG")));
  }

  std::filesystem::remove(path("SRC.CPG"));
  Workspace ws(settings);  // nothing open: the page set for files that name none
  EXPECT_OK(ws.create_table("NONE", {{"X", 'C', 1, 0}}));
  EXPECT_EQ(read_file(path("NONE.DBF"))[29], '\x08');
  EXPECT_FALSE(std::filesystem::exists(path("NONE.CPG")));
  settings.codepage = named(CodePage::kLatin1);
  Workspace latin(settings);
  EXPECT_OK(latin.create_structure_file("LATIN", latin.current().codepage_mark()));
  EXPECT_OK(latin.close_area());
  EXPECT_EQ(read_file(path("LATIN.DBF"))[29], '\0');  // no byte names Latin-1
  EXPECT_EQ(read_file(path("LATIN.CPG")), "ISO-8859-1");
  settings.codepage = named(CodePage::k437);
  EXPECT_EQ(opened("LATIN").page, CodePage::kLatin1);
}

// APPEND FROM a 1252 file into an 850 one: names and memos keep their characters (one 850 lacks
// becomes '?', and is counted), a memo's soft line break stays a soft line break; from a Foreign file
// the bytes go over as they are.
TEST_F(CodePageFiles, AppendFromAnotherCodePageConvertsText) {
  make("SRC", 0x57, CodePage::k1252, {{"Café Müller", "Preis: 5 €"}, {"Søren", "ein\x8D\nzwei"}});
  make("DST", 0x02, CodePage::k850, {});
  Workspace ws(settings);
  ASSERT_TRUE(ws.use("DST", OpenMode::Exclusive).ok());
  uint64_t unconverted = 9;
  ASSERT_TRUE(ws.append_from("SRC", false, &unconverted).ok());
  EXPECT_EQ(unconverted, 1u);
  WorkArea& a = ws.current();
  ASSERT_TRUE(a.go_top().ok());
  EXPECT_EQ(utf8_of(CodePage::k850, a.value(0).str()), "Café Müller         ");
  EXPECT_EQ(utf8_of(CodePage::k850, a.value(1).str()), "Preis: 5 ?");
  ASSERT_TRUE(a.skip(1).ok());
  EXPECT_EQ(utf8_of(CodePage::k850, a.value(0).str()), "Søren               ");
  EXPECT_EQ(a.value(1).str(), "ein\x8D\nzwei");
}

// Between a UTF-8 file and a single-byte one the text is converted both ways, fields and memos, a
// memo's soft line break kept; a field the longer UTF-8 text overfills is cut after a whole character.
TEST_F(CodePageFiles, AppendFromConvertsBetweenUtf8AndAPage) {
  make("U8", 0, CodePage::kUtf8, {{"Søren ж 中", "ein\x8D\nzwei ж"}});
  write_file(path("U8.cpg"), "UTF-8");
  make("WEST", 0x57, CodePage::k1252, {{std::string(20, 'e'), ""}, {"Preis: 5 €", "Grüße"}});
  {
    std::string bytes = read_file(path("WEST.DBF"));
    const std::size_t name = bytes.find(std::string(20, 'e'));
    bytes.replace(name, 20, std::string(20, '\xE9'));  // twenty é: forty bytes in UTF-8
    write_file(path("WEST.DBF"), bytes);
  }
  make("DOS", 0x02, CodePage::k850, {});
  make("U8B", 0, CodePage::kUtf8, {});
  write_file(path("U8B.cpg"), "UTF-8");
  Workspace ws(settings);
  Workspace::TransferCounts counts;

  ASSERT_TRUE(ws.use("DOS", OpenMode::Exclusive).ok());
  ASSERT_TRUE(ws.append_from("U8", Workspace::Transfer::in(Workspace::TransferForm::kData), &counts).ok());
  EXPECT_EQ(counts.unconverted, 3u);  // ж, 中, ж
  EXPECT_EQ(counts.unfit, 0u);
  WorkArea& a = ws.current();
  ASSERT_TRUE(a.go_top().ok());
  EXPECT_EQ(utf8_of(CodePage::k850, a.value(0).str()), "Søren ? ?           ");
  EXPECT_EQ(a.value(1).str(), "ein\x8D\nzwei ?");

  ASSERT_TRUE(ws.use("U8B", OpenMode::Exclusive).ok());
  ASSERT_EQ(ws.current().codepage().page, CodePage::kUtf8);
  ASSERT_TRUE(ws.append_from("WEST", Workspace::Transfer::in(Workspace::TransferForm::kData), &counts).ok());
  EXPECT_EQ(counts.unconverted, 0u);
  EXPECT_EQ(counts.unfit, 1u);
  WorkArea& b = ws.current();
  ASSERT_TRUE(b.go_top().ok());
  std::string ten;
  for (int i = 0; i < 10; ++i) ten += "é";
  EXPECT_EQ(b.value(0).str(), ten);
  ASSERT_TRUE(b.skip(1).ok());
  EXPECT_EQ(b.value(0).str(), "Preis: 5 \xE2\x82\xAC        ");
  EXPECT_EQ(b.value(1).str(), "Gr\xC3\xBC\xC3\x9F" "e");
}

// A 437 file appended into an 850 one counts each character 850 lacks, in fields and memos alike;
// between files of one code page every byte goes over as it is.
TEST_F(CodePageFiles, AppendFromCountsWhatTheTargetCannotHold) {
  make("OEM", 0x01, CodePage::k437, {{"Straße ½ α≤5", "π r² ≈ 3"}, {"Ünal", ""}});
  make("WEST", 0x02, CodePage::k850, {});
  Workspace ws(settings);
  ASSERT_TRUE(ws.use("WEST", OpenMode::Exclusive).ok());
  uint64_t unconverted = 0;
  ASSERT_TRUE(ws.append_from("OEM", false, &unconverted).ok());
  EXPECT_EQ(unconverted, 4u);  // α ≤ π ≈
  WorkArea& a = ws.current();
  ASSERT_TRUE(a.go_top().ok());
  EXPECT_EQ(utf8_of(CodePage::k850, a.value(0).str()), "Straße ½ ??5        ");
  EXPECT_EQ(utf8_of(CodePage::k850, a.value(1).str()), "? r² ? 3");

  make("SAME", 0x02, CodePage::k850, {{"Ødegård ×¤þ", "®"}});
  ASSERT_TRUE(ws.append_from("SAME", false, &unconverted).ok());
  EXPECT_EQ(unconverted, 0u);
  ASSERT_TRUE(a.go_bottom().ok());
  EXPECT_EQ(a.value(0).str(), of_utf8(CodePage::k850, "Ødegård ×¤þ") + std::string(9, ' '));
  EXPECT_EQ(a.value(1).str(), of_utf8(CodePage::k850, "®"));
}

// SDF text names its code page in its .cpg: a copy to text and back into a file of another page
// converts as a data file would; text without a .cpg goes over as its bytes.
TEST_F(CodePageFiles, SdfTextCarriesItsCodePage) {
  make("SRC", 0x57, CodePage::k1252, {{"Bjørn €", ""}});
  make("DST", 0x02, CodePage::k850, {});
  Workspace ws(settings);
  ASSERT_TRUE(ws.use("SRC").ok());
  EXPECT_OK(ws.copy_to_sdf("OUT"));
  ASSERT_TRUE(ws.use("DST", OpenMode::Exclusive).ok());
  uint64_t unconverted = 0;
  ASSERT_TRUE(ws.append_from("OUT", true, &unconverted).ok());
  EXPECT_EQ(unconverted, 1u);
  WorkArea& a = ws.current();
  EXPECT_EQ(utf8_of(CodePage::k850, a.value(0).str()), "Bjørn ?             ");
  std::filesystem::remove(path("OUT.TXT.CPG"));
  ASSERT_TRUE(ws.append_from("OUT", true, &unconverted).ok());
  EXPECT_EQ(unconverted, 0u);
  EXPECT_EQ(a.value(0).str(), of_utf8(CodePage::k1252, "Bjørn €") + std::string(13, ' '));
}

}  // namespace
}  // namespace qz
