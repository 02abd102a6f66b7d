// The memo reader: the prompt on row 24, the window opened only by Ctrl-PgDn with its help panel and
// frame, the memo written back, the screen restored; colours by the display, not the shell's mode.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "runtime/console/keys.h"
#include "support/record_editor.h"
#include "support/screen_rows.h"
#include "tools/record/mread.h"

namespace qz {
namespace {

using namespace key;
using namespace test::editor;
using test::cells_have;
using test::keys;
using test::play;
using test::rows_are;
using test::ShellHarness;

const std::string kPrompt = "     ^PgDn to edit memo field...............Any other key to continue";
const std::vector<std::string> kPanel = {
    " ╔══════════════════╦══════════════════╦══════════════╦═════════════════════╗",
    " ║ CURSOR:  Lt  Rt  ║        UP  DOWN  ║    DELETE    ║ Insert:      Ins    ║",
    " ║  Char:   ◄-  -►  ║ Line:    ↑  ↓    ║ Char:    Del ║ Save:        ^W     ║",
    " ║  Word:  ^◄- ^-►  ║ Page: PgUp  PgDn ║ Word:    ^T  ║ Abort:       Esc    ║",
    " ║  Line: Home End  ║ Top:    ^Home    ║ Line:    ^Y  ║ Reformat:    ^B     ║",
    " ║                  ║ Bottom: ^End     ║              ║                     ║",
    " ╚══════════════════╩══════════════════╩══════════════╩═════════════════════╝",
};
std::string box_row(const std::string& inside) {
  std::string r = "║" + inside;
  return std::string(9, ' ') + r + std::string(60 - inside.size(), ' ') + "║";
}

// EVE's page (record 1, no index) with the cursor on the NOTE placeholder, the page's last field.
std::vector<int> on_eves_note() { return keys({"USE STAFF\r", "EDIT\r", kDown, kDown, kDown, kDown, kDown}); }

TEST_F(Editor, AnyKeyButCtrlPgDnLeavesTheMemoAlone) {
  play(h, {{on_eves_note(), nullptr},
           {keys({kDown}), [&] {  // leaving the placeholder runs the reader
              EXPECT_TRUE(rows_are(shown(), 24, {kPrompt}));
              EXPECT_TRUE(cells_have(shown(), 24, 0, 80, test::standard_attr("N/BG")));
            }},
           {keys({'x'}), [&] {
              // Down on the last field stays in the read; row 24 is blank, "Record No." gone.
              EXPECT_EQ(row(24), "");
              EXPECT_TRUE(cells_have(shown(), 24, 0, 80, test::standard_attr("W/B")));
              EXPECT_TRUE(rows_are(shown(), 8, {field_row("NOTE", "Memo")}));
              EXPECT_EQ(h.rt.console().last_key(), 'x');
            }},
           {keys({kEsc, kEsc}), nullptr}});
  EXPECT_EQ(stored(1, "NOTE").str(), "Eve's note");
}

TEST_F(Editor, CtrlPgDnOpensTheWindowAndCtrlWStoresTheText) {
  std::vector<std::string> page;
  play(h, {{on_eves_note(), [&] {
              for (int r = 0; r < 24; ++r) page.push_back(test::utf8_row(test::trimmed_row(shown(), r)));
            }},
           {keys({kDown, kCtrlPgDn}), [&] {
              EXPECT_TRUE(rows_are(shown(), 0, kPanel));
              EXPECT_EQ(row(7), "");
              EXPECT_TRUE(rows_are(shown(), 8, {field_row("NOTE", "Memo")}));  // rows 8 and 19 on are the page's
              EXPECT_TRUE(rows_are(shown(), 9,
                                   {std::string(9, ' ') + "╔" + [] {
                                      std::string s;
                                      for (int i = 0; i < 60; ++i) s += "═";
                                      return s;
                                    }() + "╗",
                                    box_row("Eve's note"), box_row("")}));
              EXPECT_TRUE(rows_are(shown(), 18, {std::string(9, ' ') + "╚" + [] {
                                                   std::string s;
                                                   for (int i = 0; i < 60; ++i) s += "═";
                                                   return s;
                                                 }() + "╝"}));
              EXPECT_TRUE(cells_have(shown(), 0, 0, 80, test::standard_attr("N/BG")));
              EXPECT_TRUE(cells_have(shown(), 9, 9, 62, test::standard_attr("GR+/N")));
              EXPECT_TRUE(cells_have(shown(), 10, 10, 60, test::standard_attr("GR+/N")));
            }},
           {keys({kEnd, "!", kEnter, "Line two", kCtrlEnd}), [&] {
              // The page as it was, row 24 blank.
              EXPECT_TRUE(rows_are(shown(), 0, page));
              EXPECT_EQ(row(24), "");
              EXPECT_TRUE(cells_have(shown(), 3, 1, 4, test::standard_attr("W/B")));
            }},
           {keys({kEsc, kEsc}), nullptr}});
  EXPECT_EQ(stored(1, "NOTE").str(), "Eve's note!\r\nLine two");
}

TEST_F(Editor, EscAndYInTheWindowLeavesTheMemoAsItWas) {
  play(h, {{on_eves_note(), nullptr},
           {keys({kDown, kCtrlPgDn, "typed", kEsc}),
            [&] { EXPECT_EQ(test::trimmed_row(shown(), 0).substr(60, 17), "Abort Edit? (Y/N)"); }},
           {keys({"Y"}), [&] { EXPECT_TRUE(rows_are(shown(), 8, {field_row("NOTE", "Memo")})); }},
           {keys({kEsc, kEsc}), nullptr}});
  EXPECT_EQ(stored(1, "NOTE").str(), "Eve's note");
}

// Each placeholder opens its own memo field.
TEST_F(Editor, TwoMemoFieldsOnOnePage) {
  h.make_table("TWO", {{"NAME", 'C', 10, 0}, {"A", 'M', 10, 0}, {"B", 'M', 10, 0}},
               {{Value::text("X"), Value::memo("first"), Value::memo("second")}});
  play(h, {{keys({"USE TWO\r", "EDIT\r", kDown, kDown, kCtrlPgDn}),
            [&] { EXPECT_TRUE(rows_are(shown(), 10, {box_row("first")})); }},
           {keys({kEnd, "!", kCtrlEnd, kDown, kCtrlPgDn}), [&] {
              EXPECT_TRUE(rows_are(shown(), 10, {box_row("second")}));
            }},
           {keys({kEnd, "?", kCtrlEnd}), [&] { EXPECT_TRUE(rows_are(shown(), 5, {field_row("B", "Memo")})); }},
           {keys({kEsc, kEsc}), nullptr}});
  EXPECT_EQ(stored(1, "A", "TWO").str(), "first!");
  EXPECT_EQ(stored(1, "B", "TWO").str(), "second?");
}

// Without its memo file: USE says so; the window shows the memo as read (empty) under that message,
// takes no typing, and Ctrl-W writes nothing (no error report, the page as it was).
TEST_F(Editor, WithoutTheMemoFileTheWindowIsViewOnly) {
  std::filesystem::remove(dir + "/STAFF.DBT");
  const std::string before = testing_db::read_file(dir + "/STAFF.DBF");
  const std::string missing = " Memo file STAFF.DBT cannot be opened...Memos read as empty";
  std::vector<std::string> page;
  play(h, {{keys({"USE STAFF\r"}), [&] { EXPECT_EQ(row(24), missing); }},
           {keys({"EDIT\r", kDown, kDown, kDown, kDown, kDown}), [&] {
              for (int r = 0; r < 24; ++r) page.push_back(test::utf8_row(test::trimmed_row(shown(), r)));
            }},
           {keys({kDown, kCtrlPgDn, "typed"}), [&] {
              EXPECT_TRUE(rows_are(shown(), 0, kPanel));
              EXPECT_TRUE(rows_are(shown(), 10, {box_row("")}));
              EXPECT_EQ(row(24), missing);
            }},
           {keys({kCtrlEnd}), [&] {
              EXPECT_TRUE(rows_are(shown(), 0, page));
              EXPECT_EQ(row(24), "");
            }},
           {keys({kEsc, kEsc}), [&] { EXPECT_EQ(row(23), " ."); }}});
  EXPECT_EQ(testing_db::read_file(dir + "/STAFF.DBF"), before);
  EXPECT_FALSE(std::filesystem::exists(dir + "/STAFF.DBT"));
}

// Without a current record Ctrl-PgDn shows the panel and the empty frame, edits nothing and gives the
// screen back at once.
TEST_F(Editor, WithoutACurrentRecordTheWindowEditsNothing) {
  h.state.create_startup_variables();
  ASSERT_TRUE(h.rt.db().use("STAFF", OpenMode::Shared).ok());
  ASSERT_TRUE(h.rt.db().current().go_to(99).ok());
  Console& con = h.rt.console();
  con.say(12, 20, "the page");
  const SavedScreen before = con.save();
  h.term().key(kCtrlPgDn);
  h.term().key('z');
  EXPECT_TRUE(MREAD(h.rt, "NOTE"));
  EXPECT_EQ(h.term().keys_left(), 1u);  // nothing waited for a key after Ctrl-PgDn
  for (int r = 0; r < 24; ++r) EXPECT_EQ(test::trimmed_row(con.screen(), r), test::trimmed_row(before.screen, r)) << r;
}

// The colours follow the display: coloured on a colour display even when COLOR.NON keeps the shell
// in monochrome, none on a monochrome display.
TEST_F(Editor, ColoursFollowTheDisplayNotTheShellsMode) {
  std::ofstream(dir + "/COLOR.NON") << "";
  ShellHarness colour_display(dir, true), mono_display(dir, false);
  struct Case {
    ShellHarness& shell;
    uint8_t prompt, field;
  } cases[] = {{colour_display, test::standard_attr("N/BG"), 0x70}, {mono_display, 0x07, 0x70}};
  for (const Case& c : cases) {
    play(c.shell, {{on_eves_note(), [&] { EXPECT_EQ(c.shell.text(ShellVar::Colour), "N"); }},
                   {keys({kDown}), [&] {
                      EXPECT_TRUE(cells_have(c.shell.term().shown(), 24, 0, 80, c.prompt));
                      EXPECT_TRUE(cells_have(c.shell.term().shown(), 3, 13, 10, c.field));  // the editor set none
                    }},
                   {keys({kEsc, kEsc, kEsc}), nullptr}});
  }
}

}  // namespace
}  // namespace qz
