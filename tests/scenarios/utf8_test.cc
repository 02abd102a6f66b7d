// A UTF-8 data file at the prompt and in the tools: a file without a code-page mark whose text reads
// as UTF-8 opens so with a notice; ?, LIST, DISP STRU, BROW, EDIT and the memo window show its
// characters, every field keeping its width in bytes; what is typed is stored as UTF-8 and a
// character that would not fit whole is refused on row 24.
#include <gtest/gtest.h>

#include <string>

#include "runtime/console/key_decoder.h"
#include "runtime/console/keys.h"
#include "support/scenes.h"

namespace qz {
namespace {

using test::keys;
using test::play;
using test::ShellHarness;
using testing_db::read_file;
using testing_db::write_file;

// BIBLIO.DBF as a program that writes no code-page mark leaves it: CODE C10, TITLE C30, NOTE M and a
// field whose name is UTF-8 too, SÏGN C4; record 4 holds the text of the report.
struct Utf8Files : ::testing::Test {
  std::string dir = testing_db::scratch_dir();
  ShellHarness h{dir};

  void SetUp() override {
    h.rt.settings().exclusive = false;
    h.make_table("BIBLIO", {{"CODE", 'C', 10, 0}, {"TITLE", 'C', 30, 0}, {"NOTE", 'M', 10, 0}, {"SIGN", 'C', 4, 0}},
                 {{Value::text("a1"), Value::text("Writer"), Value::memo("")},
                  {Value::text("a2"), Value::text("Calc"), Value::memo("")},
                  {Value::text("a3"), Value::text("Impress"), Value::memo("")},
                  {Value::text("\xC3\x86r\xC3\xB8"), Value::text("De OOo \xC3\xA0 LibreOffice 3.5"),
                   Value::memo("Gr\xC3\xBC\xC3\x9F" "e aus \xE6\x9D\xB1\xE4\xBA\xAC")}});
    std::string bytes = read_file(dir + "/BIBLIO.DBF");
    bytes[29] = 0;                                   // no code-page mark
    bytes.replace(32 * 4, 5, "S\xC3\x8FGN", 5);      // the fourth field's name: "SÏGN"
    write_file(dir + "/BIBLIO.DBF", bytes);
  }
  // True when some row shows text.
  bool on_screen(const std::string& text) {
    for (int r = 0; r < kRows; ++r)
      if (shown(r).find(text) != std::string::npos) return true;
    return false;
  }
  std::string shown(int row) {
    std::string s = h.rt.console().screen().row_utf8(row);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  Value field(const char* name) {
    Workspace& ws = h.rt.db();
    const int was = ws.current_number();
    ws.select(ShellHarness::kScratchArea);
    EXPECT_TRUE(ws.use("BIBLIO", OpenMode::Shared).ok());
    EXPECT_TRUE(ws.current().go_to(4).ok());
    Value v = ws.current().value(ws.current().field_index(name));
    EXPECT_TRUE(ws.close_area().ok());
    ws.select(was);
    return v;
  }
};

// Characters as a terminal sends them (UTF-8), as the tty back end decodes them into keys.
[[maybe_unused]] std::vector<int> typed(const std::string& utf8) { return decode_keys(utf8); }

TEST_F(Utf8Files, ShownAtThePromptWithANotice) {
  play(h, {{keys({"USE BIBLIO\r"}),
            [&] { EXPECT_EQ(shown(24), " File BIBLIO.DBF has no code-page mark; its text reads as UTF-8...Shown as UTF-8"); }},
           {keys({"GO 4\r", "? TITLE\r"}), [&] { EXPECT_EQ(shown(2), "De OOo à LibreOffice 3.5"); }},
           {keys({"? STR(LEN(CODE),3)+STR(LEN(TRIM(CODE)),3)+SUBSTR(CODE,3,3)+SUBSTR(CODE,2,1)\r"}),
            [&] { EXPECT_EQ(shown(2), " 10  5rø\uFFFD"); }},  // bytes, as the run time counts
           {keys({"LIST CODE + TITLE\r"}), [&] {
              EXPECT_EQ(shown(5), "      4  Ærø     De OOo à LibreOffice 3.5");  // padded in bytes
            }},
           {keys({"GO 4\r", "? NOTE\r"}), [&] { EXPECT_TRUE(on_screen("Grüße aus 東京")); }},
           {keys({"DISP STRU\r"}), [&] { EXPECT_TRUE(on_screen(" SÏGN             C          4       0")); }},
           {keys({"\x1b"}), nullptr}});
}

// EDIT: typed into CODE C10 by characters, up to its ten bytes; one more is refused on row 24; the memo
// window shows the memo's characters, the wide ones in two cells, and stores what is typed as UTF-8.
TEST_F(Utf8Files, EditedInTheRecordEditorAndTheMemoWindow) {
  std::vector<int> into_code = keys({key::kEnd});
  for (int k : typed("中ü")) into_code.push_back(k);
  into_code.push_back(key::kHome);
  into_code.push_back(key::kIns);
  for (int k : typed("é")) into_code.push_back(k);
  std::vector<int> into_memo = typed("¡");
  play(h, {{keys({"USE BIBLIO\r", "GO 4\r", "EDIT\r"}), [&] { EXPECT_EQ(shown(3), " CODE        Ærø"); }},
           {into_code, [&] {
              EXPECT_EQ(shown(3), " CODE        Ærø中ü");
              EXPECT_EQ(shown(24), " Not typed: that character takes 2 bytes, the field has room for 0");
            }},
           {keys({key::kDown, key::kDown, key::kCtrlPgDn, key::kCtrlPgDn}), nullptr},  // insert mode stays on
           {into_memo, [&] { EXPECT_TRUE(on_screen("║¡Grüße aus 東京")); }},
           {keys({key::ctrl('w'), key::kCtrlEnd, key::kEsc, key::kEsc}), nullptr}});
  EXPECT_EQ(field("CODE").str(), "\xC3\x86r\xC3\xB8\xE4\xB8\xAD\xC3\xBC");
  EXPECT_EQ(field("NOTE").str(), "\xC2\xA1Gr\xC3\xBC\xC3\x9F" "e aus \xE6\x9D\xB1\xE4\xBA\xAC");
}

// BROW: cells show their characters, padded to the field's width so the next column stands where it
// does for any file; E edits a cell by characters.
TEST_F(Utf8Files, ShownAndEditedInTheBrowse) {
  std::vector<int> edit = keys({'E', key::kEnd});
  for (int k : typed("ñ\r")) edit.push_back(k);
  play(h, {{keys({"USE BIBLIO\r", "GO 4\r", "BROW\r"}), [&] {
              EXPECT_EQ(shown(7), " CODE------ TITLE------------------------- NOTE SÏGN-");  // columns of bytes
              EXPECT_EQ(shown(9), " Ærø        De OOo à LibreOffice 3.5       memo");
            }},
           {edit, [&] { EXPECT_EQ(shown(9), " Ærøñ       De OOo à LibreOffice 3.5       memo"); }},
           {keys({key::kEsc}), nullptr}});
  EXPECT_EQ(field("CODE").str(), "\xC3\x86r\xC3\xB8\xC3\xB1   ");
}

// The browse's search folds UTF-8 letters as characters: "À LIBRE" finds "à Libre".
TEST_F(Utf8Files, TheBrowseSearchFoldsItsLetters) {
  std::vector<int> find = keys({key::kRight, '/'});
  for (int k : typed("À LIBRE\r")) find.push_back(k);
  play(h, {{keys({"USE BIBLIO\r", "BROW\r"}), [&] { EXPECT_EQ(shown(0).substr(0, 13), " Record No. 1"); }},
           {find, [&] {
              EXPECT_EQ(shown(0).substr(0, 13), " Record No. 4");
              EXPECT_EQ(shown(24), "");
            }},
           {keys({key::kEsc}), nullptr}});
}

}  // namespace
}  // namespace qz
