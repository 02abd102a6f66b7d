// The record editor typed into the shell on the headless console: its pages, keys, menus, appends and
// ways out, asserted on the screen and the files.
#include <filesystem>

#include <gtest/gtest.h>

#include "runtime/console/keys.h"
#include "shell/common/helpers.h"
#include "support/record_editor.h"
#include "support/screen_rows.h"
#include "tools/record/qzedt.h"
#include "unit/os/planted.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using namespace key;
using namespace test::editor;
using test::keys;
using test::play;
using test::rows_are;
using test::ShellHarness;

TEST_F(Editor, TheFirstPageOfARecord) {
  play(h, {{edit_at("ADA"), [&] {
              EXPECT_TRUE(test::screen_is(shown(), {{1, kPageLegend},
                                                    {3, field_row("NAME", "ADA")},
                                                    {4, field_row("AGE", " 30")},
                                                    {5, field_row("PAY", "1234.50")},
                                                    {6, field_row("BORN", "05/17/90")},
                                                    {7, field_row("OK", "T")},
                                                    {8, field_row("NOTE", "Memo")},
                                                    {24, recno_row(2)}}));
              // Colours: the legend in N/BG over the whole line, names in W/B, fields white on red.
              EXPECT_TRUE(test::cells_have(shown(), 1, 1, 79, test::standard_attr("N/BG")));
              EXPECT_TRUE(test::cells_have(shown(), 3, 1, 4, test::standard_attr("W/B")));
              EXPECT_TRUE(test::cells_have(shown(), 3, 13, 10, test::enhanced_attr("W/B,W/R,B")));
              EXPECT_TRUE(test::cells_have(shown(), 8, 13, 4, test::enhanced_attr("W/B,W/R,B")));
              EXPECT_TRUE(structure_file_exists());
              EXPECT_EQ(h.rt.db().area(1).locked_record(), 2u);
            }}});
}

TEST_F(Editor, MonochromeSetsNoColour) {
  ShellHarness mono(dir, false);
  play(mono, {{keys({"USE STAFF\r", "EDIT\r"}), [&] {
                 EXPECT_TRUE(rows_are(mono.term().shown(), 1, {kPageLegend}));
                 EXPECT_TRUE(test::cells_have(mono.term().shown(), 1, 1, 79, 0x07));
                 EXPECT_TRUE(test::cells_have(mono.term().shown(), 3, 13, 10, 0x70));
               }},
              {keys({kEsc}), [&] { EXPECT_TRUE(test::cells_have(mono.term().shown(), 24, 1, 79, 0x07)); }}});
}

TEST_F(Editor, TheDispatchTablesInTheirOrder) {
  const std::vector<std::pair<int, int>> page = {{1, kEsc},       {2, kPgDn},     {2, kEnter},    {3, kPgUp},
                                                 {4, kCtrlPgUp}, {5, kCtrlPgDn}, {6, kCtrlHome}, {7, kCtrlEnd}};
  std::vector<std::pair<int, int>> got;
  for (const EditKey& k : page_keys()) got.emplace_back(k.row, k.key);
  EXPECT_EQ(got, page);
  const std::vector<std::pair<int, int>> menu = {{1, kEsc}, {2, kPgUp}, {3, kPgDn}, {4, kHome}, {5, kEnd}};
  got.clear();
  for (const EditKey& k : menu_keys()) got.emplace_back(k.row, k.key);
  EXPECT_EQ(got, menu);
}

// From BOB (second in name order) each key of the page and of the additional-functions menu moves
// in the index's order and shows the first page of the record it reaches.
TEST_F(Editor, EveryKeyOfThePageAndTheMenuMovesInIndexOrder) {
  struct Case {
    const char* what;
    const char* from;
    std::vector<int> keys;
    int recno;
    const char* name;
  } cases[] = {
      {"Ctrl-PgDn", "BOB", {kCtrlPgDn}, 3, "CAL"},
      {"Ctrl-PgUp", "BOB", {kCtrlPgUp}, 2, "ADA"},
      {"Ctrl-PgUp on the first", "ADA", {kCtrlPgUp}, 2, "ADA"},
      {"Ctrl-Home", "CAL", {kCtrlHome}, 2, "ADA"},
      {"Ctrl-W", "BOB", {kCtrlEnd}, 1, "EVE"},
      {"PgDn on a one-page record", "BOB", {kPgDn}, 3, "CAL"},
      {"Enter through the fields", "BOB", {kEnter, kEnter, kEnter, kEnter, kEnter, kEnter, 'x'}, 4, "BOB"},
      {"PgUp shows the first page again", "BOB", {kPgUp}, 4, "BOB"},
      {"Esc PgUp", "BOB", {kEsc, kPgUp}, 2, "ADA"},
      {"Esc PgDn", "BOB", {kEsc, kPgDn}, 3, "CAL"},
      {"Esc Home", "CAL", {kEsc, kHome}, 2, "ADA"},
      {"Esc End", "BOB", {kEsc, kEnd}, 1, "EVE"},
      {"Esc and keys the menu discards", "BOB", {kEsc, 'x', kF1, kEnter, kPgUp}, 2, "ADA"},
  };
  for (const Case& c : cases) {
    ShellHarness one(dir);
    bool looked = false;
    play(one, {{edit_at(c.from), nullptr}, {c.keys, [&] {
                  looked = true;
                  EXPECT_TRUE(rows_are(one.term().shown(), 1, {kPageLegend})) << c.what;
                  EXPECT_TRUE(rows_are(one.term().shown(), 3, {field_row("NAME", c.name)})) << c.what;
                  EXPECT_TRUE(rows_are(one.term().shown(), 24, {recno_row(c.recno)})) << c.what;
                  EXPECT_EQ(one.rt.db().area(1).locked_record(), static_cast<uint32_t>(c.recno)) << c.what;
                }}});
    EXPECT_TRUE(looked) << c.what;
  }
}

// Under SET FILTER TO the editor's moves pass over the records the filter rejects (BOB, 7), as they
// pass over deleted ones under SET DELETED ON.
TEST_F(Editor, MovesPassOverTheFilter) {
  auto at = [&](int recno, const char* name) {
    return [this, recno, name] {
      EXPECT_TRUE(rows_are(shown(), 3, {field_row("NAME", name)}));
      EXPECT_TRUE(rows_are(shown(), 24, {recno_row(recno)}));
    };
  };
  play(h, {{keys({"USE STAFF INDEX NAMES\r", "SET FILTER TO AGE > 20\r", "GO TOP\r", "EDIT\r"}), at(2, "ADA")},
           {keys({kCtrlPgDn}), at(3, "CAL")},
           {keys({kCtrlPgDn}), at(1, "EVE")},
           {keys({kCtrlPgUp}), at(3, "CAL")},
           {keys({kEsc, kHome}), at(2, "ADA")}});
}

TEST_F(Editor, EscShowsTheNavigationLegendOverThePageAndEscAgainLeaves) {
  play(h, {{edit_at("CAL"), nullptr},
           {keys({kEsc}), [&] {
              EXPECT_TRUE(rows_are(shown(), 24, {kNavLegend}));
              EXPECT_TRUE(test::cells_have(shown(), 24, 1, 79, test::standard_attr("N/BG")));
              EXPECT_TRUE(rows_are(shown(), 3, {field_row("NAME", "CAL")}));  // the page stays
            }},
           {keys({kEsc}), [&] {
              // Back at the prompt: nothing of the editor is left.
              EXPECT_EQ(row(1), "");
              EXPECT_EQ(row(3), "");
              EXPECT_EQ(row(23), " .");
              EXPECT_FALSE(structure_file_exists());
              EXPECT_FALSE(h.rt.db().area(qz::kScratchArea).used());
              EXPECT_EQ(h.rt.db().current_number(), 1);
              EXPECT_EQ(h.rt.db().area(1).locked_record(), 0u);
              EXPECT_EQ(h.rt.db().area(1).recno(), 3u);  // the pointer where the user left it
            }}});
}

// A failure the editor does not foresee goes to the error report; Abort leaves the editor as Esc does:
// nothing of its screen is left and nothing it held is still held.
TEST_F(Editor, AbortAtTheErrorReportLeavesNothingBehind) {
  play(h, {{edit_at("ADA"), [&] { fs::resize_file(dir + "/NAMES.NTX", 1024); }},  // the index cut by someone
           {keys({kPgDn}), [&] { EXPECT_NE(row(0).find("QUIT? (Q/A/I)"), std::string::npos) << row(0); }},
           {keys({test::answer('A')}), [&] {
              EXPECT_TRUE(test::screen_is(shown(), {{23, " ."}}));
              EXPECT_FALSE(structure_file_exists());
              EXPECT_FALSE(h.rt.db().area(qz::kScratchArea).used());
              EXPECT_EQ(h.rt.db().current_number(), 1);
              EXPECT_EQ(h.rt.db().area(1).locked_record(), 0u);
            }}});
}

TEST_F(Editor, EditsAreStoredInTheLockedRecord) {
  play(h, {{edit_at("CAL"), nullptr},
           {keys({"CY", kCtrlY, kEnter, "52", kEnter, "9.5", kEnter, "122499", kEnter, "t", kPgDn}),
            [&] { EXPECT_TRUE(rows_are(shown(), 3, {field_row("NAME", "EVE")})); }}});
  EXPECT_EQ(stored(3, "NAME").str(), "CY        ");
  EXPECT_EQ(stored(3, "AGE").num(), 52);
  EXPECT_EQ(stored(3, "PAY").num(), 9.5);
  EXPECT_EQ(stored(3, "BORN").day(), day_number(1999, 12, 24));
  EXPECT_TRUE(stored(3, "OK").log());
}

// SET CENTURY ON: the date field shows its year in four digits and takes four typed.
TEST_F(Editor, WithTheCenturyDatesHaveFourDigitYears) {
  play(h, {{keys({"SET CENTURY ON\r"}), nullptr},
           {edit_at("ADA"), [&] { EXPECT_TRUE(rows_are(shown(), 6, {field_row("BORN", "05/17/1990")})); }},
           {keys({kEnter, kEnter, kEnter, "01011900", kEnter, kPgDn}),
            [&] { EXPECT_TRUE(rows_are(shown(), 6, {field_row("BORN", "  /  /    ")})); }},
           {keys({kEnter, kEnter, kEnter, "12311945", kEnter, kPgDn}), nullptr}});
  EXPECT_EQ(stored(2, "BORN").day(), day_number(1900, 1, 1));
  EXPECT_EQ(stored(4, "BORN").day(), day_number(1945, 12, 31));
}

TEST_F(Editor, ANumberTooWideIsRefusedWithAMessageAndTheFieldOfferedAgain) {
  play(h, {{edit_at("CAL"), nullptr},
           {keys({kDown, kDown, "1234567", kEnter}), [&] {
              EXPECT_TRUE(rows_are(shown(), 24, {recno_row(3) + "  Number too large for the field..........Please re-enter"}));
              EXPECT_TRUE(rows_are(shown(), 5, {field_row("PAY", "1234567")}));
            }},
           {keys({ctrl('u'), "88.25", kUp}), [&] {
              EXPECT_TRUE(rows_are(shown(), 24, {recno_row(3)}));  // the message goes once a value is stored
              EXPECT_TRUE(rows_are(shown(), 5, {field_row("PAY", "  88.25")}));
            }},
           {keys({kEsc, kEsc}), nullptr}});
  EXPECT_EQ(stored(3, "PAY").num(), 88.25);
}

// A key read by the memo reader ends the page when the placeholder was its last field; a key the
// table does not name then shows the record's first page again.
TEST_F(Editor, AKeyAnsweredToTheMemoPromptOnTheLastFieldShowsTheFirstPageAgain) {
  play(h, {{edit_at("ADA"), nullptr},
           {keys({kEnter, kEnter, kEnter, kEnter, kEnter, kEnter}), [&] {
              EXPECT_TRUE(rows_are(shown(), 24, {"     ^PgDn to edit memo field...............Any other key to continue"}));
            }},
           {keys({'x'}), [&] {
              EXPECT_TRUE(rows_are(shown(), 3, {field_row("NAME", "ADA")}));
              EXPECT_TRUE(rows_are(shown(), 24, {recno_row(2)}));
              EXPECT_EQ(h.rt.console().last_key(), 'x');
            }},
           // Esc at the prompt is dispatched as Esc: the additional-functions menu.
           {keys({kEnter, kEnter, kEnter, kEnter, kEnter, kEnter, kEsc}),
            [&] { EXPECT_TRUE(rows_are(shown(), 24, {kNavLegend})); }}});
}

TEST_F(Editor, NoDatabaseAndAnEmptyAreaAreRefused) {
  for (const char* line : {"EDIT", "SELECT 2"}) {
    ShellHarness one(dir);
    std::vector<int> ks = line == std::string("EDIT") ? keys({"EDIT\r"}) : keys({"USE STAFF\r", "SELECT 2\r", "EDIT\r"});
    play(one, {{ks, [&] {
                  EXPECT_EQ(one.row(24), " No database is in use") << line;
                  EXPECT_FALSE(fs::exists(fs::path(dir) / "XDBFQZR.DBF")) << line;
                }}});
  }
}

// After SELECT by alias XSELQZR is 0 and QZRSEL selects nothing: the editor still works on the file
// it was called on, never on its own structure file in area 7.
TEST_F(Editor, AfterASelectionByAliasTheEditedFileIsStillTheShellsFile) {
  play(h, {{keys({"SELECT 3\r", "USE STAFF\r", "SELECT STAFF\r", "EDIT\r"}), [&] {
              EXPECT_TRUE(rows_are(shown(), 3, {field_row("NAME", "EVE")}));
              EXPECT_EQ(h.rt.db().area(3).locked_record(), 1u);
            }},
           {keys({kCtrlPgDn, "ANN", kPgUp}), [&] {
              EXPECT_TRUE(rows_are(shown(), 3, {field_row("NAME", "ANN")}));
              EXPECT_EQ(h.rt.db().area(3).locked_record(), 2u);
              EXPECT_EQ(h.rt.db().current_number(), 3);
            }},
           {keys({kEsc, kEsc}), [&] {
              EXPECT_EQ(h.rt.db().current_number(), 3);
              EXPECT_EQ(h.rt.db().area(3).locked_record(), 0u);
              EXPECT_FALSE(structure_file_exists());
            }}});
}

TEST_F(Editor, TheEndOfInputInsideTheEditorStillLeavesNothingBehind) {
  play(h, {{edit_at("ADA"), [&] { EXPECT_TRUE(structure_file_exists()); }}});
  EXPECT_FALSE(structure_file_exists());
}

// A neighbour's link under the structure file's name: nothing is written through it. The error report
// says why; after Ignore the editor ends as when the file is in use.
TEST_F(Editor, AStructureFileNamePlantedByAnotherUserIsNotWrittenThrough) {
  if (::geteuid() != 0) GTEST_SKIP() << "a link of another user needs root to plant";
  const std::string victim = dir + "/victim.txt";
  testing_db::write_file(victim, "precious");
  testing_planted::plant_link(victim, dir + "/XDBFQZR.DBF", testing_planted::kOther);
  h.line("USE STAFF").line("EDIT");
  h.term().answer('I');
  h.run([&] {
    EXPECT_EQ(row(23), " .");  // the answer went to the report, not to the prompt
    EXPECT_EQ(row(24), " File is already in use");
    EXPECT_EQ(h.rt.db().current_number(), 1);
    EXPECT_FALSE(h.rt.db().area(qz::kScratchArea).used());
  });
  EXPECT_EQ(testing_db::read_file(victim), "precious");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir + "/XDBFQZR.DBF")));
}

// The append question at the start (an empty file) and at the end: only the upper-case letters end it.
TEST_F(Editor, TheAppendQuestionTakesOnlyUpperCase) {
  h.make_table("EMPTY", {{"NAME", 'C', 10, 0}, {"AGE", 'N', 3, 0}}, {});
  play(h, {{keys({"USE EMPTY\r", "EDIT\r"}), [&] {
              EXPECT_TRUE(test::screen_is(shown(), {{24, kAddMore + " N"}}));
              EXPECT_TRUE(test::cells_have(shown(), 24, 1, 25, test::standard_attr("N/BG")));
              EXPECT_TRUE(test::cells_have(shown(), 24, 26, 1, test::enhanced_attr("N/BG,W/R,B")));
            }},
           {keys({"y\r"}), [&] { EXPECT_TRUE(rows_are(shown(), 24, {kAddMore + " y"})); }},
           {keys({"n\r"}), [&] { EXPECT_TRUE(rows_are(shown(), 24, {kAddMore + " n"})); }},
           {keys({"N\r"}), [&] {
              EXPECT_EQ(row(24), "");
              EXPECT_EQ(h.rt.db().current().lastrec(), 0u);
              EXPECT_FALSE(structure_file_exists());
            }},
           {keys({"EDIT\r", "Y\r"}), [&] {
              EXPECT_TRUE(rows_are(shown(), 3, {field_row("NAME", ""), field_row("AGE", "  0")}));
              EXPECT_TRUE(rows_are(shown(), 24, {recno_row(1)}));
            }},
           {keys({"ZED", kEnter, "9", kCtrlPgDn}), [&] { EXPECT_TRUE(rows_are(shown(), 24, {kAddMore + " N"})); }},
           {keys({"Y\r", "YVES", kEsc}), [&] {
              EXPECT_TRUE(rows_are(shown(), 24, {kNavLegend}));
              EXPECT_EQ(h.rt.db().area(1).locked_record(), 2u);
            }},
           {keys({kEsc}), [&] { EXPECT_EQ(h.rt.db().area(1).locked_record(), 0u); }}});
  Workspace& ws = h.rt.db();
  ASSERT_TRUE(ws.use("EMPTY", OpenMode::Shared).ok());
  ASSERT_EQ(ws.current().lastrec(), 2u);
  EXPECT_EQ(ws.current().value(0).str(), "ZED       ");
  EXPECT_EQ(ws.current().value(1).num(), 9);
  ASSERT_TRUE(ws.current().go_to(2).ok());
  EXPECT_EQ(ws.current().value(0).str(), "          ");  // Esc gave the typed name up
}

// The shell at the end of the file (a GO past the last record, a LIST): the editor begins on the last
// record of the order, locked, with no question asked.
TEST_F(Editor, AStartAtTheEndOfTheFileIsOnTheLastRecord) {
  struct Case {
    const char* use;
    const char* to_the_end;
    uint32_t last;
    const char* name;
  } cases[] = {{"USE STAFF\r", "GO 99\r", 4, "BOB"}, {"USE STAFF INDEX NAMES\r", "LIST\r", 1, "EVE"}};
  for (const Case& c : cases) {
    ShellHarness one(dir);
    play(one, {{keys({c.use, c.to_the_end}), [&] { EXPECT_TRUE(one.rt.db().current().eof()) << c.to_the_end; }},
               {keys({"EDIT\r"}), [&] {
                  EXPECT_TRUE(rows_are(one.term().shown(), 1, {kPageLegend})) << c.to_the_end;
                  EXPECT_TRUE(rows_are(one.term().shown(), 3, {field_row("NAME", c.name)})) << c.to_the_end;
                  EXPECT_TRUE(rows_are(one.term().shown(), 24, {recno_row(static_cast<int>(c.last))})) << c.to_the_end;
                  EXPECT_EQ(one.rt.db().area(1).locked_record(), c.last) << c.to_the_end;
                }},
               {keys({kEsc, kEsc}), nullptr}});
  }
}

TEST_F(Editor, AppendingAtTheEndInIndexOrderAndN) {
  play(h, {{edit_at("EVE"), nullptr},
           {keys({kPgDn}), [&] { EXPECT_TRUE(rows_are(shown(), 24, {kAddMore + " N"})); }},
           {keys({"Y\r", "FAY", kEnter, "44", kPgDn}), [&] { EXPECT_TRUE(rows_are(shown(), 24, {kAddMore + " N"})); }},
           {keys({"N\r"}), [&] {
              EXPECT_EQ(row(23), " .");
              EXPECT_EQ(h.rt.db().area(1).locked_record(), 0u);
              EXPECT_FALSE(structure_file_exists());
            }}});
  EXPECT_EQ(stored(5, "NAME").str(), "FAY       ");
  EXPECT_EQ(stored(5, "AGE").num(), 44);
}

// Forty-five one-row fields: pages of twenty with one field of overlap; PgUp goes back 39 fields.
TEST_F(Editor, FortyFiveFieldsPage) {
  std::vector<FieldDesc> fields;
  std::vector<Value> rec;
  for (int i = 1; i <= 45; ++i) {
    char name[4];
    std::snprintf(name, sizeof name, "F%02d", i);
    fields.push_back({name, 'C', 3, 0});
    rec.push_back(Value::text(std::to_string(i)));
  }
  h.make_table("WIDE", fields, {rec, rec});
  auto page = [&](int first, int last) {
    std::vector<std::string> want;
    for (int i = first; i <= last; ++i) {
      char name[4];
      std::snprintf(name, sizeof name, "F%02d", i);
      want.push_back(field_row(name, std::to_string(i)));
    }
    const int rows = last - first + 1;
    return [this, want, rows] {
      EXPECT_TRUE(rows_are(shown(), 3, want));
      for (int r = 3 + rows; r <= 22; ++r) EXPECT_EQ(row(r), "") << r;
      EXPECT_TRUE(rows_are(shown(), 24, {recno_row(1)}));
    };
  };
  play(h, {{keys({"USE WIDE\r", "EDIT\r"}), page(1, 20)},
           {keys({kPgDn}), page(20, 39)},
           {keys({kPgUp}), page(1, 20)},
           {keys({kPgDn}), page(20, 39)},
           {keys({kPgDn}), page(39, 45)},
           {keys({kPgUp}), page(7, 26)},
           {keys({kPgDn}), page(26, 45)},
           {keys({kPgDn}), [&] { EXPECT_TRUE(rows_are(shown(), 24, {recno_row(2)})); }}});
}

// Rows a field takes: its length over 67, rounded up; a character field longer than 255 by its whole
// length; one longer than a page stands alone on its page, scrolling inside it, and PgDn goes on past
// it.
TEST_F(Editor, LongFieldsTakeRowsOfSixtySevenColumns) {
  h.make_table("LONG",
               {{"A255", 'C', 255, 0},
                {"B67", 'C', 67, 0},
                {"C68", 'C', 68, 0},
                {"D300", 'C', 300, 0},
                {"E1", 'C', 1, 0},
                {"HUGE", 'C', 2000, 0},
                {"Z1", 'C', 1, 0}},
               {{Value::text(std::string(254, 'a') + "!"), Value::text(std::string(67, 'b')),
                 Value::text(std::string(67, 'c') + "C"), Value::text(std::string(299, 'd') + "D"), Value::text("e"),
                 Value::text(std::string(2000, 'h')), Value::text("z")}});
  const std::string a67(67, 'a');
  play(h, {{keys({"USE LONG\r", "EDIT\r"}), [&] {
              EXPECT_TRUE(rows_are(shown(), 3,
                                   {field_row("A255", a67), std::string(13, ' ') + a67, std::string(13, ' ') + a67,
                                    std::string(13, ' ') + std::string(53, 'a') + "!",
                                    field_row("B67", std::string(67, 'b')),
                                    field_row("C68", std::string(67, 'c')), std::string(13, ' ') + "C",
                                    field_row("D300", std::string(67, 'd'))}));
              EXPECT_TRUE(rows_are(shown(), 14, {std::string(13, ' ') + std::string(31, 'd') + "D",
                                                 field_row("E1", "e")}));
              EXPECT_EQ(row(16), "");  // HUGE needs 30 rows: not on this page
            }},
           {keys({kPgDn}), [&] {
              // E1 overlaps, then HUGE does not fit: the page holds E1 only.
              EXPECT_TRUE(rows_are(shown(), 3, {field_row("E1", "e")}));
              EXPECT_EQ(row(4), "");
            }},
           {keys({kPgDn}), [&] {
              EXPECT_TRUE(rows_are(shown(), 3, {field_row("HUGE", std::string(67, 'h'))}));
              EXPECT_TRUE(rows_are(shown(), 22, {std::string(13, ' ') + std::string(67, 'h')}));
              EXPECT_TRUE(rows_are(shown(), 24, {recno_row(1)}));
            }},
           {keys({"X", kEnd, "Y"}), [&] {
              // The field scrolls inside the page's rows: its last row is on row 22 now.
              EXPECT_TRUE(rows_are(shown(), 22, {std::string(13, ' ') + std::string(56, 'h') + "Y"}));
            }},
           {keys({kPgDn}), [&] { EXPECT_TRUE(rows_are(shown(), 3, {field_row("Z1", "z")})); }},
           {keys({kEsc, kEsc}), nullptr}});
  Workspace& ws = h.rt.db();
  ASSERT_TRUE(ws.use("LONG", OpenMode::Shared).ok());
  EXPECT_EQ(ws.current().value(5).str(), "X" + std::string(1998, 'h') + "Y");
  EXPECT_EQ(ws.current().value(3).str(), std::string(299, 'd') + "D");
}

}  // namespace
}  // namespace qz
