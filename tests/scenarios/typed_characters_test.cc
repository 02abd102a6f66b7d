// Every character a file's code page holds, typed as the terminal delivers it (a code page 437 byte,
// or a kUnicode key for a character 437 lacks), in each full-screen tool: text where the tool takes
// text, stored as the file's byte (or refused when the page cannot hold it); nothing at all where it
// waits for a command key. No character ends a screen or runs a command.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "runtime/console/key_decoder.h"
#include "runtime/console/keys.h"
#include "runtime/db/language_driver.h"
#include "support/scenes.h"
#include "support/screen_rows.h"

namespace qz {
namespace {

using test::keys;
using test::play;
using test::rows_are;
using test::Scene;
using test::ShellHarness;
using testing_db::read_file;
using testing_db::write_file;

// A code page as a file names it: by its language-driver byte, or (cpg given) by a .cpg file beside it.
struct PageCase {
  CodePage page;
  const char* cpg;
  const char* label;
};
const PageCase kPages[] = {
    {CodePage::k437, nullptr, "cp437"},   {CodePage::k850, nullptr, "cp850"},
    {CodePage::k852, nullptr, "cp852"},   {CodePage::k865, nullptr, "cp865"},
    {CodePage::k866, nullptr, "cp866"},   {CodePage::k1250, nullptr, "cp1250"},
    {CodePage::k1251, nullptr, "cp1251"}, {CodePage::k1252, nullptr, "cp1252"},
    {CodePage::kLatin1, "ISO-8859-1", "latin1"},
    {CodePage::kForeign, "1255", "foreign"},  // shown as 437, only ASCII typed into it
};
void PrintTo(const PageCase& p, std::ostream* os) { *os << p.label; }

constexpr int kTextWidth = 128;  // room for every character of a page, typed in one go

// One character of the page and its key, as the terminal's bytes for it decode.
struct Typed {
  char32_t ch;
  int key;
};

std::string hex(char32_t ch) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(ch));
  return buf;
}

// CP.DBF in the page under test: T C128 and N M, one blank record.
struct TypedCharacters : ::testing::TestWithParam<PageCase> {
  std::string dir = testing_db::scratch_dir();
  ShellHarness h{dir};
  std::vector<Typed> typed;
  std::string stored_bytes;  // what the typed characters store, in order (those the page cannot hold: none)

  void SetUp() override {
    h.rt.settings().exclusive = false;
    const PageCase& p = GetParam();
    h.make_table("CP", {{"T", 'C', kTextWidth, 0}, {"N", 'M', 10, 0}}, {{}});
    std::string bytes = read_file(dir + "/CP.DBF");
    bytes[29] = static_cast<char>(p.cpg ? 0 : driver_of(p.page));
    write_file(dir + "/CP.DBF", bytes);
    if (p.cpg) write_file(dir + "/CP.cpg", p.cpg);
    CodePage opened = CodePage::k437;
    ASSERT_EQ(stored(0, &opened).str(), std::string(kTextWidth, ' '));
    ASSERT_EQ(opened, p.page);

    // Bytes 128-255: the characters the page shows there (not the C1 controls, which no terminal
    // sends as a character, nor the bytes the page leaves undefined).
    for (int b = 0x80; b <= 0xFF; ++b) {
      const char32_t ch = to_unicode(p.page, static_cast<uint8_t>(b));
      if (ch < 0xA0 || ch == 0xFFFD) continue;
      std::string utf8;
      append_utf8(utf8, ch);
      const std::vector<int> k = decode_keys(utf8);
      ASSERT_EQ(k.size(), 1u) << hex(ch);
      typed.push_back({ch, k[0]});
      if (const std::optional<uint8_t> byte = typed_byte(p.page, ch)) stored_bytes += static_cast<char>(*byte);
    }
    ASSERT_LE(typed.size(), static_cast<std::size_t>(kTextWidth));
  }

  std::vector<int> all_keys() const {
    std::vector<int> out;
    for (const Typed& t : typed) out.push_back(t.key);
    return out;
  }
  // Field i of the record, as a fresh open of the file reads it (and the page it opens in).
  Value stored(int i, CodePage* page = nullptr) {
    Workspace& ws = h.rt.db();
    const int was = ws.current_number();
    ws.select(ShellHarness::kScratchArea);
    EXPECT_TRUE(ws.use("CP", OpenMode::Shared).ok());
    if (page) *page = ws.current().codepage().page;
    Value v = ws.current().value(i);
    EXPECT_TRUE(ws.close_area().ok());
    ws.select(was);
    return v;
  }
  std::string text_stored() const {
    std::string t = stored_bytes;
    t.resize(kTextWidth, ' ');
    return t;
  }
  const Screen& shown() { return h.term().shown(); }
};

// The screen as before: the first row that differs, as the user sees it.
testing::AssertionResult same_screen(const Screen& before, const Screen& now) {
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c)
      if (!(before.at(r, c) == now.at(r, c)))
        return testing::AssertionFailure() << "row " << r << " col " << c << "\n  was |" << before.row_utf8(r)
                                           << "|\n  now |" << now.row_utf8(r) << "|";
  return testing::AssertionSuccess();
}

// One scene per character on a screen that waits for a command key: after each the screen is as it
// was, so nothing ran and nothing ended.
void each_changes_nothing(std::vector<Scene>& scenes, const std::vector<Typed>& typed, const Screen& before,
                          ShellHarness& h) {
  for (const Typed& t : typed)
    scenes.push_back({{t.key}, [&before, &h, ch = t.ch] {
                        EXPECT_TRUE(same_screen(before, h.term().shown())) << "after " << hex(ch);
                      }});
}

// BROW: on the table every character does nothing; typed into a cell (E, a long field's window) each
// is stored as the file's byte.
TEST_P(TypedCharacters, InTheBrowse) {
  Screen table;
  std::vector<Scene> scenes = {{keys({"USE CP\r", "BROW\r"}), [&] { table = shown(); }}};
  each_changes_nothing(scenes, typed, table, h);
  scenes.push_back({keys({'E'}), nullptr});
  scenes.push_back({all_keys(), [&] {  // still in the long field's window, over the table
                      EXPECT_EQ(shown().row_text(0).substr(30, 6), "BROWSE");
                      EXPECT_EQ(shown().row_text(11), std::string(kCols, '\xCD'));
                    }});
  scenes.push_back({keys({key::kEnter}), [&] {
                      EXPECT_EQ(shown().row_text(9).substr(1, 79), text_stored().substr(0, 79));
                    }});
  scenes.push_back({keys({key::kEsc}), [&] { EXPECT_TRUE(rows_are(shown(), 23, {" ."})); }});
  play(h, scenes);
  EXPECT_EQ(stored(0).str(), text_stored());
}

// EDIT: typed into a character field and, through the memo reader, into the memo editor.
TEST_P(TypedCharacters, InTheRecordEditorAndTheMemoEditor) {
  const std::string legend = "        (PgUp)-PAGE UP    (PgDn)-PAGE DOWN    (Esc)-ADDITIONAL FUNCTIONS";
  play(h, {{keys({"USE CP\r", "EDIT\r"}), nullptr},
           {all_keys(), [&] { EXPECT_TRUE(rows_are(shown(), 1, {legend})); }},
           {keys({key::kDown, key::kDown, key::kCtrlPgDn}), nullptr},
           {all_keys(), [&] {  // still in the memo window: the legend above, the frame's corners
              EXPECT_TRUE(rows_are(shown(), 0, {" ╔══════════════════╦══════════════════╦══════════════╦═════════════════════╗"}));
              EXPECT_EQ(shown().at(9, 9).ch, 0xC9);
              EXPECT_EQ(shown().at(18, 70).ch, 0xBC);
            }},
           {keys({key::ctrl('w'), key::kCtrlEnd, key::kEsc, key::kEsc}),
            [&] { EXPECT_TRUE(rows_are(shown(), 23, {" ."})); }}});
  EXPECT_EQ(stored(0).str(), text_stored());
  EXPECT_EQ(stored(1).str(), stored_bytes);
}

// MODI STRU: on the line menu every character does nothing; typed into a new field's name each is
// taken or refused as the entry's rules say, and the entry goes on.
TEST_P(TypedCharacters, InTheStructureEditor) {
  Screen lines;
  std::vector<Scene> scenes = {{keys({"USE CP\r", "MODI STRU\r"}), [&] { lines = shown(); }}};
  each_changes_nothing(scenes, typed, lines, h);
  scenes.push_back({keys({key::kDown, key::kDown}), nullptr});  // past the last field: a new one
  scenes.push_back({all_keys(), [&] {
                      for (int r = 1; r <= 9; ++r) EXPECT_EQ(shown().row_utf8(r), lines.row_utf8(r)) << "row " << r;
                      EXPECT_EQ(shown().at(10, 16).attr, test::enhanced_attr("W/B,W/R,B"));  // in the entry
                    }});
  scenes.push_back({keys({key::kEsc, key::kEsc}), [&] { EXPECT_TRUE(rows_are(shown(), 23, {" ."})); }});
  play(h, scenes);
  EXPECT_FALSE(std::filesystem::exists(dir + "/XDBFQZR.DBF"));
  EXPECT_EQ(stored(0).str(), std::string(kTextWidth, ' '));  // the file as it was
}

INSTANTIATE_TEST_SUITE_P(Pages, TypedCharacters, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<PageCase>& i) { return std::string(i.param.label); });

}  // namespace
}  // namespace qz
