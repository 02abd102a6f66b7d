// The browse table on the headless console: the screen after each key against the rows and columns
// of the browse's layout, paging, GoTo, the deletion marks, panning, blanking and editing cells.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "runtime/value/date.h"
#include "support/browse_rig.h"
#include "support/status.h"
#include "tools/browse/browser.h"

namespace qz {
namespace {

using test::BrowseRig;
using test::enhanced_runs;
using test::rows_are;
using test::CellRun;
using test::screen_is;
namespace k = key;
namespace fs = std::filesystem;

const uint8_t kStd = test::standard_attr("W/B,W/R,B");
const uint8_t kEnh = test::enhanced_attr("W/B,W/R,B");

constexpr const char* kLegend[] = {
    "╔══════════════════╦════════════════════╦══════════════════╦═══════════════════╗",
    "║ CURSOR   Lt  Rt  ║        UP   DOWN   ║      DELETE      ║      ACTION       ║",
    "║  Char:   ◄-  -►  ║ Rec:     ↑    ↓    ║ Char:     DEL    ║ GoTo Rec #:   G   ║",
    "║  Field:  ◄-  -►  ║ Page:  PgUp  PgDn  ║ Field:     ^Y    ║ Edit Field:   E   ║",
    "║  Pan:   ^◄- ^-►  ║ File: ^PgUp ^PgDn  ║ Record:    ^U    ║ Quit/Exit:   ESC  ║",
    "╚══════════════════╩════════════════════╩══════════════════╩═══════════════════╝",
};

// MIX: NAME C10, AGE N3, BORN D, OK L, NOTES M; 30 records. Record i is named N(31 - i), so the NAMES
// index orders the file backwards; its age is 20 + i, born on day i of 1980, OK on odd records, a
// note "note i"; records 5, 10 ... 30 are marked deleted.
struct BrowseScreens : ::testing::Test {
  std::string dir = testing_db::scratch_dir();
  BrowseRig b{dir};
  static constexpr int kRecords = 30;

  static std::string name_of(int i) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "N%02d", kRecords + 1 - i);
    return buf;
  }
  void SetUp() override {
    std::vector<std::vector<Value>> recs;
    for (int i = 1; i <= kRecords; ++i)
      recs.push_back({Value::text(name_of(i)), Value::number(20 + i, 3, 0), Value::date(day_number(1980, 1, i)),
                      Value::logical(i % 2 == 1), Value::memo("note " + std::to_string(i))});
    b.h.make_table("MIX", {{"NAME", 'C', 10, 0}, {"AGE", 'N', 3, 0}, {"BORN", 'D', 8, 0}, {"OK", 'L', 1, 0},
                           {"NOTES", 'M', 10, 0}},
                   recs);
    Workspace& ws = b.h.rt.db();
    ws.select(9);
    ASSERT_TRUE(ws.use("MIX", OpenMode::Exclusive).ok());
    for (int i = 5; i <= kRecords; i += 5) {
      ASSERT_TRUE(ws.current().go_to(i).ok());
      ASSERT_TRUE(ws.current().delete_record().ok());
    }
    ASSERT_TRUE(ws.current().create_index("NAMES", "NAME").ok());
    ASSERT_TRUE(ws.close_area().ok());
  }

  // The table row of record i as the browse draws it.
  static std::string table_row(int i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%c%-10s %3d 01/%02d/80 %c  memo", i % 5 == 0 ? '*' : ' ', name_of(i).c_str(),
                  20 + i, i, i % 2 ? 'T' : 'F');
    return buf;
  }
  // Rows 9.. show the records given, the rest of rows 9-20 are blank.
  testing::AssertionResult page_is(const std::vector<int>& records) {
    std::vector<std::string> rows;
    for (int r : records) rows.push_back(table_row(r));
    rows.resize(12);
    return rows_are(b.screen(), 9, rows);
  }
  static std::vector<int> seq(int from, int to) {
    std::vector<int> out;
    for (int i = from; from <= to ? i <= to : i >= to; i += from <= to ? 1 : -1) out.push_back(i);
    return out;
  }
  std::string title() { return test::trimmed_row(b.screen(), 0); }
  static std::string title_of(int recno, bool deleted) {
    std::string t = " Record No. " + std::to_string(recno);
    t.resize(30, ' ');
    t += "BROWSE";
    t.resize(50, ' ');
    t += deleted ? "*DEL*" : "     ";
    t.resize(62, ' ');
    return t + "MIX.DBF";
  }
};

TEST_F(BrowseScreens, TheStartScreen) {
  b.use("mix");
  b.browse({k::kEsc}, [&](std::size_t) {});
  // After Esc: the screen clear, the cursor standard, the name normalised.
  EXPECT_TRUE(screen_is(b.screen(), {}));
  EXPECT_EQ(b.screen().cursor_shape(), CursorShape::Underline);
  EXPECT_EQ(b.h.text(ShellVar::Dbf), "MIX.DBF");

  BrowseRig c{dir};
  c.use("mix ");
  c.browse({'x'}, [&](std::size_t) {
    const Screen& s = c.screen();
    std::map<int, std::string> want = {{0, title_of(1, false)},
                                       {7, " NAME------ AGE BORN---- OK NOTES"},
                                       {8, " ══════════ ═══ ════════ ══ ═════"}};
    for (int i = 0; i < 6; ++i) want[1 + i] = kLegend[i];
    for (int i = 1; i <= 12; ++i) want[8 + i] = table_row(i);
    EXPECT_TRUE(screen_is(s, want));
    // Colours: the legend in N/BG, the table in W/B, the highlight alone in W/R on the first cell.
    EXPECT_TRUE(test::cells_have(s, 1, 0, 80, test::standard_attr("N/BG")));
    EXPECT_TRUE(test::cells_have(s, 6, 0, 80, test::standard_attr("N/BG")));
    EXPECT_TRUE(test::cells_have(s, 0, 0, 80, kStd));
    EXPECT_TRUE(test::cells_have(s, 7, 0, 80, kStd));
    EXPECT_EQ(enhanced_runs(s, kEnh), (std::vector<CellRun>{{9, 1, 10}}));
    EXPECT_EQ(s.cursor_shape(), CursorShape::Hidden);
    EXPECT_FALSE(c.h.rt.settings().insert_indicator);
    EXPECT_TRUE(c.h.rt.settings().confirm);
  });
}

TEST_F(BrowseScreens, MovingAndPagingInRecordOrder) {
  b.use("MIX", "", 3);  // a start in the middle of the file: record 3 on the top row
  struct Step {
    int key;
    int recno;             // the title's record number, the current record
    int row;               // the highlighted row
    std::vector<int> page; // the records on rows 9..
  } steps[] = {
      {'x', 3, 9, seq(3, 14)},            // a key of no meaning changes nothing
      {k::kUp, 2, 9, seq(2, 13)},         // Up on the top row: the page moves back by one record
      {k::kDown, 3, 10, seq(2, 13)},
      {k::kEnd, 13, 20, seq(2, 13)},
      {k::kDown, 14, 9, seq(14, 25)},     // Down past the last row: a new page from the next record
      {k::kHome, 14, 9, seq(14, 25)},
      {k::kPgDn, 26, 9, seq(26, 30)},     // from the record after the last one shown
      {k::kEnd, 30, 13, seq(26, 30)},     // End on a short page: the last row drawn
      {k::kDown, 30, 13, seq(26, 30)},    // Down on the last record: nothing changes
      {k::kPgDn, 30, 9, seq(30, 30)},     // the last page: the last record shown on the top row
      {k::kPgUp, 18, 9, seq(18, 29)},
      {k::kPgUp, 6, 9, seq(6, 17)},
      {k::kPgUp, 1, 9, seq(1, 12)},       // within the first twelve: from the first record
      {k::kUp, 1, 9, seq(1, 12)},         // Up on the first record: nothing changes
      {k::kCtrlPgDn, 30, 9, seq(30, 30)}, // the last record alone on row 9
      {k::kCtrlPgUp, 1, 9, seq(1, 12)},
      {k::kEsc, 1, 9, {}},
  };
  std::vector<int> keys;
  for (const Step& s : steps) keys.push_back(s.key);
  b.browse(keys, [&](std::size_t i) {
    const Step& s = steps[i];
    if (s.key == k::kEsc) return;
    SCOPED_TRACE("step " + std::to_string(i));
    EXPECT_EQ(title(), title_of(s.recno, s.recno % 5 == 0));
    EXPECT_TRUE(page_is(s.page));
    EXPECT_EQ(enhanced_runs(b.screen(), kEnh), (std::vector<CellRun>{{s.row, 1, 10}}));
    EXPECT_EQ(b.area().recno(), static_cast<uint32_t>(s.recno));
  });
}

TEST_F(BrowseScreens, IndexOrderAndGoTo) {
  b.use("MIX", "NAMES");  // N01 first: record 30
  struct Step {
    std::vector<int> keys;
    int recno, row;
    std::vector<int> page;
  } steps[] = {
      {{'x'}, 30, 9, seq(30, 19)},
      {{k::kDown}, 29, 10, seq(30, 19)},
      {{'G', '2', '9', k::kEnter}, 29, 10, seq(30, 19)},  // the current number: nothing redrawn
      // GoTo of a record the index orders elsewhere: that record on the top row, then its successors
      // in index order.
      {{'g', '2', '0', k::kEnter}, 20, 9, seq(20, 9)},
      {{'G', '0', k::kEnter, '9', '9', k::kEnter, '4', k::kEnter}, 4, 9, seq(4, 1)},  // out of range: asked again
      {{'G', '7', k::kEsc}, 4, 9, seq(4, 1)},  // Esc moves nothing
      {{k::kPgUp}, 16, 9, seq(16, 5)},
      {{k::kCtrlPgDn}, 1, 9, seq(1, 1)},
  };
  std::vector<int> keys;
  std::vector<int> step_of;
  for (std::size_t i = 0; i < std::size(steps); ++i)
    for (int key : steps[i].keys) {
      keys.push_back(key);
      step_of.push_back(static_cast<int>(i));
    }
  keys.push_back(k::kEsc);
  step_of.push_back(-1);
  b.browse(keys, [&](std::size_t i) {
    const int si = step_of[i];
    if (si < 0) return;
    if (i + 1 < step_of.size() && step_of[i + 1] == si) {
      // Inside the GoTo prompt.
      if (keys[i] == 'G' || keys[i] == 'g') {
        // The input offers the current record's number, in the enhanced colour.
        char input[16];
        std::snprintf(input, sizeof input, "%7u", b.area().recno());
        EXPECT_TRUE(rows_are(b.screen(), 23, {std::string("                  GoTo which record ? ") + input,
                                              "                           Range 1 to 30"}));
        EXPECT_EQ(enhanced_runs(b.screen(), kEnh, 23, 23), (std::vector<CellRun>{{23, 38, 7}}));
        EXPECT_EQ(b.screen().cursor_row(), 23);
        EXPECT_EQ(b.screen().cursor_col(), 38);
        EXPECT_NE(b.screen().cursor_shape(), CursorShape::Hidden);
      }
      return;
    }
    const Step& s = steps[si];
    SCOPED_TRACE("step " + std::to_string(si));
    EXPECT_EQ(title(), title_of(s.recno, s.recno % 5 == 0));
    EXPECT_TRUE(page_is(s.page));
    EXPECT_TRUE(rows_are(b.screen(), 23, {"", ""}));
    EXPECT_EQ(enhanced_runs(b.screen(), kEnh), (std::vector<CellRun>{{s.row, 1, 10}}));
    EXPECT_EQ(b.screen().cursor_shape(), CursorShape::Hidden);
  });
}

// After LIST, or GO past the last record, the pointer stands at the end of the file: the browse starts
// on the last record of the order, and Ctrl-U there marks it under a lock really taken.
TEST_F(BrowseScreens, AStartAtTheEndOfTheFileIsOnTheLastRecord) {
  struct Case {
    const char* index;
    int last;
  } cases[] = {{"", 30}, {"NAMES", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last);
    BrowseRig r{dir};
    r.use("MIX", c.index);
    ASSERT_TRUE(r.area().go_to(99999).ok());
    ASSERT_TRUE(r.area().eof());
    const bool deleted = c.last % 5 == 0;
    r.browse({'x', k::ctrl('u'), k::kEsc}, [&](std::size_t i) {
      if (i == 0) {
        EXPECT_EQ(test::trimmed_row(r.screen(), 0), title_of(c.last, deleted));
        EXPECT_TRUE(rows_are(r.screen(), 9, {table_row(c.last), ""}));
      }
      if (i == 1) {
        EXPECT_EQ(test::trimmed_row(r.screen(), 24), "");
        EXPECT_EQ(test::trimmed_row(r.screen(), 0), title_of(c.last, !deleted));
        EXPECT_EQ(r.area().locked_record(), static_cast<uint32_t>(c.last));
      }
    });
  }
}

// A failure the browse does not foresee goes to the error report; Abort leaves the browse as Esc does:
// the screen clear, no input fields pending, the cursor standard.
TEST_F(BrowseScreens, AbortAtTheErrorReportLeavesTheScreenClear) {
  b.use("MIX", "NAMES");
  bool aborted = false;
  try {
    b.browse({'x', k::kPgDn, test::answer('A')}, [&](std::size_t i) {
      if (i == 0) std::filesystem::resize_file(dir + "/NAMES.NTX", 1024);  // the index cut by someone
      if (i == 1) EXPECT_NE(b.screen().row_text(0).find("QUIT? (Q/A/I)"), std::string::npos);
    });
  } catch (const AbortCommand&) {
    aborted = true;
  }
  EXPECT_TRUE(aborted);
  EXPECT_TRUE(screen_is(b.screen(), {}));
  EXPECT_FALSE(b.h.rt.console().has_gets());
  EXPECT_EQ(b.screen().cursor_shape(), CursorShape::Underline);
}

// BROW at the prompt: the browse, and the shell's colours and prompt afterwards.
// Keys that arrive together are each acted on: five Downs pasted at once move five rows, and the
// keys after them go on from there.
TEST_F(BrowseScreens, KeysThatArriveTogetherAreEachActedOn) {
  b.use("MIX");
  for (int i = 0; i < 5; ++i) b.h.term().paste_key(k::kDown);
  b.browse({k::kUp}, [&](std::size_t) {
    EXPECT_EQ(b.area().recno(), 5u);  // 1 + 5 - 1
    EXPECT_EQ(enhanced_runs(b.screen(), kEnh), (std::vector<CellRun>{{13, 1, 10}}));
  });
}

TEST_F(BrowseScreens, BrowAtThePrompt) {
  test::ShellHarness shell(dir);
  shell.line("BROW").run();
  EXPECT_EQ(shell.model_row(24), " No database is in use");
  test::ShellHarness user(dir);
  user.line("USE mix").line("BROW");
  user.term().on_idle([&] {
    EXPECT_EQ(test::trimmed_row(user.rt.console().screen(), 0), title_of(1, false));
    user.term().key(k::kEsc);
  });
  user.run();
  EXPECT_EQ(user.text(ShellVar::Dbf), "MIX.DBF");
  EXPECT_EQ(user.rt.console().colours(), parse_colours("W/B,W/B,B", ColourSet{}));
  EXPECT_EQ(user.model_row(23), " .");
}

TEST_F(BrowseScreens, MarkingAndUnmarkingForDeletion) {
  b.use("MIX", "", 4);
  b.browse({k::kDown, k::ctrl('u'), k::kDown, k::kUp, k::ctrl('u'), k::kEsc}, [&](std::size_t i) {
    const Screen& s = b.screen();
    switch (i) {
      case 0:  // on record 5, marked
        EXPECT_EQ(title(), title_of(5, true));
        break;
      case 1:  // unmarked: both marks blank, the highlight not drawn again
        EXPECT_EQ(title(), title_of(5, false));
        EXPECT_EQ(s.at(10, 0).ch, ' ');
        EXPECT_EQ(enhanced_runs(s, kEnh), (std::vector<CellRun>{{10, 1, 10}}));
        break;
      case 4:  // record 5 again (Down, Up): marked again
        EXPECT_EQ(title(), title_of(5, true));
        EXPECT_EQ(s.at(10, 0).ch, '*');
        EXPECT_EQ(s.at(10, 0).attr, kStd);
        break;
      default: break;
    }
  });
  Workspace& ws = b.h.rt.db();
  ASSERT_TRUE(ws.current().go_to(5).ok());
  EXPECT_TRUE(ws.current().deleted());
  EXPECT_EQ(ws.current().locked_record(), 5u);  // the lock stays
}

TEST_F(BrowseScreens, TheKeysInTheirOrder) {
  const int want[] = {k::kEsc,     'G',        k::kCtrlY, 'E',      21,          k::kRight,
                      k::kLeft,    k::kCtrlRight, k::kCtrlLeft, k::kPgUp, k::kPgDn, k::kCtrlPgUp,
                      k::kCtrlPgDn, k::kDown,  k::kUp,    k::kHome, k::kEnd, '/'};
  const auto keys = browse::browse_keys();
  ASSERT_EQ(keys.size(), std::size(want));
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(keys[i].order, static_cast<int>(i + 1));
    EXPECT_EQ(keys[i].key, want[i]) << "order " << i + 1;
  }
  // Del, Ins, Enter and the function keys do nothing; "e" and "g" are E and G.
  b.use("MIX");
  b.browse({k::kDel, k::kIns, k::kEnter, k::f(2), k::f(10), 'e', k::kEsc, 'g', k::kEsc, k::kEsc},
           [&](std::size_t i) {
             if (i < 5) EXPECT_EQ(enhanced_runs(b.screen(), kEnh), (std::vector<CellRun>{{9, 1, 10}}));
             if (i == 5) EXPECT_EQ(b.screen().cursor_shape(), CursorShape::Underline);  // editing the cell
             if (i == 7) EXPECT_TRUE(rows_are(b.screen(), 23, {"                  GoTo which record ?       1"}));
           });
}

// The search key: the text asked on row 23, then the next record in the browse's order whose current
// column holds it, whatever the case; an empty answer looks again for the last text, Esc leaves the
// question, and a text no later record holds is said on row 24 with the browse where it was.
struct BrowseSearch : BrowseScreens {
  struct Step {
    std::vector<int> keys;
    int recno;
    std::vector<int> page;
    const char* row24;
  };
  // Browses MIX (opened first, in the index's order when given; nullptr: as it is open) with the
  // steps' keys, checking the screen after each step's last key.
  void run(const char* index, const std::vector<Step>& steps) {
    if (index) b.use("MIX", index);
    std::vector<int> keys;
    std::vector<std::size_t> ends;  // the last key of each step
    for (const Step& s : steps) {
      keys.insert(keys.end(), s.keys.begin(), s.keys.end());
      ends.push_back(keys.size() - 1);
    }
    keys.push_back(k::kEsc);
    b.browse(keys, [&](std::size_t i) {
      for (std::size_t si = 0; si < steps.size(); ++si) {
        if (ends[si] != i) continue;
        SCOPED_TRACE("step " + std::to_string(si));
        EXPECT_EQ(title(), title_of(steps[si].recno, steps[si].recno % 5 == 0));
        EXPECT_TRUE(page_is(steps[si].page));
        EXPECT_TRUE(rows_are(b.screen(), 23, {"", steps[si].row24}));
      }
      if (keys[i] == '/') EXPECT_TRUE(rows_are(b.screen(), 23, {"                  Search for which text ?"}));
    });
  }
  // The search key, the text and Enter.
  static std::vector<int> search(const std::string& text, std::vector<int> before = {}) {
    for (int key : BrowseRig::typed("/" + text)) before.push_back(key);
    before.push_back(k::kEnter);
    return before;
  }
};

// The search key: the text asked on row 23, then the next record in the browse's order whose current
// column holds it, whatever the case; an empty answer looks again for the last text, Esc leaves the
// question, and a text no later record holds is said on row 24 with the browse where it was.
TEST_F(BrowseSearch, InRecordOrder) {
  std::vector<int> esc_at_question = BrowseRig::typed("/n0");
  esc_at_question.push_back(k::kEsc);
  run("", {{search("n07"), 24, seq(24, 30), ""},
           {search(""), 24, seq(24, 30), " Text not found"},  // the last text again: no later record
           {{k::kCtrlPgUp}, 1, seq(1, 12), ""},
           {esc_at_question, 1, seq(1, 12), ""},
           {search("2"), 2, seq(2, 13), ""},                 // N29
           {search("45", {k::kRight}), 25, seq(25, 30), ""}});  // a number's column as it is shown
}

TEST_F(BrowseSearch, InIndexOrder) {
  run("NAMES", {{search("N1"), 21, seq(21, 10), ""},  // from N01 (record 30) on in name order: N10
                {search(""), 20, seq(20, 9), ""}});
}

// Esc typed while a search runs through a long file ends it: the browse stays where it was and says
// nothing.
TEST_F(BrowseSearch, EscStopsALongSearch) {
  std::vector<std::vector<Value>> recs;
  for (int i = 1; i <= 20000; ++i) recs.push_back({Value::text(i == 20000 ? "LAST" : "R" + std::to_string(i))});
  b.h.make_table("LONG", {{"NAME", 'C', 10, 0}}, recs);
  b.use("LONG");
  b.h.term().paste("/LAST\r");
  b.h.term().paste_key(k::kEsc);
  b.browse({k::kEsc});
  EXPECT_EQ(b.area().recno(), 1u);
  EXPECT_EQ(test::trimmed_row(b.screen(), 24), "");
}

// A filter's records are passed over as the moves pass over them.
TEST_F(BrowseSearch, PassesOverTheFilter) {
  b.use("MIX");
  EXPECT_OK(b.area().set_filter("AGE > 40"));  // records 21 to 30
  EXPECT_OK(b.area().go_top());
  run(nullptr, {{search("N"), 22, seq(22, 30), ""}, {search("N0"), 23, seq(23, 30), ""}});
}

// Files of character fields F1, F2 ... of the widths given, one record whose fields hold their own
// number's digit repeated ("1111", "22" ...).
struct BrowseColumns : ::testing::Test {
  std::string dir = testing_db::scratch_dir();
  BrowseRig b{dir};
  void make(const std::vector<int>& widths, const std::string& name = "COLS") {
    std::vector<FieldDesc> fields;
    std::vector<Value> rec;
    for (std::size_t i = 0; i < widths.size(); ++i) {
      fields.push_back({"F" + std::to_string(i + 1), 'C', widths[i], 0});
      rec.push_back(Value::text(std::string(static_cast<std::size_t>(widths[i]), static_cast<char>('1' + i % 9))));
    }
    b.h.make_table(name, fields, {rec});
    b.use(name);
  }
  // The fields on the screen, read from the headings row: the numbers of the "Fn" headings.
  std::vector<int> columns() {
    std::vector<int> out;
    const std::string row = b.screen().row_text(7);
    for (std::size_t p = row.find('F'); p != std::string::npos; p = row.find('F', p + 1))
      out.push_back(std::atoi(row.c_str() + p + 1));
    return out;
  }
  // Where the highlight stands: its column and width on row 9.
  CellRun highlight() {
    auto runs = enhanced_runs(b.screen(), kEnh, 7, 20);
    return runs.size() == 1 ? runs[0] : CellRun{-1, -1, -1};
  }
};

TEST_F(BrowseColumns, ColumnsThatFitTogether) {
  browse::BrowseState s;
  struct Case {
    std::vector<int> widths;
    int from;
    int right;  // B_R_PAN from field `from`
    int left;   // B_L_PAN ending with field `from`
  } cases[] = {
      {{38, 39}, 1, 2, 1},         // (38 + 1) + (39 + 1) = 79: together
      {{38, 40}, 1, 1, 1},         // 80: not
      {{38, 40}, 2, 2, 2},
      {{78, 5}, 1, 1, 1},          // 79 + 1 = 79 + 1 > 79: alone
      {{79, 5}, 1, 1, 1},          // a column of 79 stands alone
      {{120, 5}, 1, 1, 1},
      {{5, 120, 5}, 1, 1, 1},
      {{5, 120, 5}, 3, 3, 3},
      {{8, 8, 8, 8, 8, 8, 8, 30, 70}, 1, 7, 1},
      {{8, 8, 8, 8, 8, 8, 8, 30, 70}, 7, 8, 1},
      {{8, 8, 8, 8, 8, 8, 8, 30, 70}, 8, 8, 3},
      {{8, 8, 8, 8, 8, 8, 8, 30, 70}, 9, 9, 9},
  };
  for (const Case& c : cases) {
    s.field_leng = c.widths;
    s.last_fld = static_cast<int>(c.widths.size());
    s.cur_field = c.from;
    EXPECT_EQ(browse::B_R_PAN(s), c.right) << c.widths.size() << " fields from " << c.from;
    EXPECT_EQ(browse::B_L_PAN(s), c.left) << c.widths.size() << " fields to " << c.from;
  }
}

TEST_F(BrowseColumns, SeventyNineColumnsShareTheScreenEightyDoNot) {
  make({38, 39});
  b.browse({k::kRight, k::kEsc}, [&](std::size_t i) {
    if (i == 0) EXPECT_EQ(columns(), (std::vector<int>{1, 2}));
    if (i == 0) EXPECT_EQ(highlight(), (CellRun{9, 40, 39}));
  });
  make({38, 40}, "COLS80");
  b.browse({k::kRight, k::kEsc}, [&](std::size_t i) {
    if (i == 0) EXPECT_EQ(columns(), (std::vector<int>{2}));  // Right at the rightmost: F2 starts the screen
    if (i == 0) EXPECT_EQ(highlight(), (CellRun{9, 1, 40}));
  });
}

TEST_F(BrowseColumns, PanningAcrossNineFields) {
  make({8, 8, 8, 8, 8, 8, 8, 30, 70});
  struct Step {
    int key;
    std::vector<int> columns;
    int field;  // the highlighted field
    CellRun at;
  } steps[] = {
      {'x', {1, 2, 3, 4, 5, 6, 7}, 1, {9, 1, 8}},
      {k::kLeft, {1, 2, 3, 4, 5, 6, 7}, 1, {9, 1, 8}},      // on the first field: ignored
      {k::kCtrlLeft, {1, 2, 3, 4, 5, 6, 7}, 1, {9, 1, 8}},  // the first field on screen: ignored
      {k::kRight, {1, 2, 3, 4, 5, 6, 7}, 2, {9, 10, 8}},
      {k::kCtrlRight, {7, 8}, 7, {9, 1, 8}},                // F7 and F8 fit: F7 becomes the leftmost
      {k::kRight, {7, 8}, 8, {9, 10, 30}},
      {k::kRight, {9}, 9, {9, 1, 70}},                      // F9 does not fit beside F8: it starts the screen
      {k::kRight, {9}, 9, {9, 1, 70}},                      // on the last field: ignored
      {k::kCtrlRight, {9}, 9, {9, 1, 70}},                  // the last field on screen: ignored
      {k::kLeft, {3, 4, 5, 6, 7, 8}, 3, {9, 1, 8}},         // ends with F8, from as far left as fits
      {k::kLeft, {1, 2, 3, 4, 5, 6, 7}, 1, {9, 1, 8}},      // back to field 1, filled rightwards
      {k::kCtrlRight, {7, 8}, 7, {9, 1, 8}},
      {k::kLeft, {1, 2, 3, 4, 5, 6, 7}, 1, {9, 1, 8}},      // from F7, F1 to F7 fit: the highlight jumps to F1
      {k::kCtrlRight, {7, 8}, 7, {9, 1, 8}},
      {k::kCtrlLeft, {1, 2, 3, 4, 5, 6, 7}, 1, {9, 1, 8}},
  };
  std::vector<int> keys;
  for (const Step& s : steps) keys.push_back(s.key);
  keys.push_back(k::kEsc);
  b.browse(keys, [&](std::size_t i) {
    if (i >= std::size(steps)) return;
    const Step& s = steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    EXPECT_EQ(columns(), s.columns);
    EXPECT_EQ(highlight(), s.at);
    // The heading above the highlight names its field, and the cell holds that field's digits.
    const std::string name = "F" + std::to_string(s.field);
    EXPECT_EQ(b.screen().row_text(7).substr(static_cast<std::size_t>(s.at.col), name.size()), name);
    EXPECT_EQ(b.screen().at(9, s.at.col).ch, '0' + s.field);
  });
}

// TYPES: one record of each kind of field, the first named longer than its width.
struct BrowseCells : ::testing::Test {
  std::string dir = testing_db::scratch_dir();
  BrowseRig b{dir};
  const int32_t kDay = day_number(2026, 1, 2);
  void SetUp() override {
    b.h.make_table("TYPES",
                   {{"LONGERNAME", 'C', 3, 0}, {"AMOUNT", 'N', 6, 2}, {"WHEN", 'D', 8, 0}, {"FLAG", 'L', 1, 0},
                    {"NOTES", 'M', 10, 0}},
                   {{Value::text("abc"), Value::number(12.5, 6, 2), Value::date(kDay), Value::logical(true),
                     Value::memo("hello")}});
    b.use("TYPES");
  }
  // The record as another reader finds it on the file.
  std::vector<Value> on_file() {
    test::ShellHarness reader(dir);
    reader.rt.settings().exclusive = false;
    EXPECT_TRUE(reader.rt.db().use("TYPES").ok());
    std::vector<Value> out;
    for (int i = 0; i < 5; ++i) out.push_back(reader.rt.db().current().value(i));
    return out;
  }
  std::string message_row() { return test::trimmed_row(b.screen(), 24); }
};

TEST_F(BrowseCells, CellTextsAndHighlightByType) {
  b.browse({'x', k::kRight, k::kRight, k::kRight, k::kRight, k::kEsc}, [&](std::size_t i) {
    if (i == 0) {
      EXPECT_TRUE(rows_are(b.screen(), 7, {" LONGERNAME AMOUNT WHEN---- FLAG NOTES",
                                           " ══════════ ══════ ════════ ════ ═════",
                                           " abc         12.50 01/02/26 T    memo"}));
    }
    const CellRun at[] = {{9, 1, 3}, {9, 12, 6}, {9, 19, 8}, {9, 28, 1}, {9, 33, 4}};
    if (i < 5) EXPECT_EQ(enhanced_runs(b.screen(), kEnh), (std::vector<CellRun>{at[i]}));
  });
}

// SET CENTURY ON: the date column is two wider, its cell shows and takes the four-digit year, and the
// columns after it move along.
TEST_F(BrowseCells, WithTheCenturyTheDateColumnIsTwoWider) {
  b.h.rt.settings().dates.century = true;
  std::vector<int> keys = {k::kRight, k::kRight, 'E'};
  for (int c : BrowseRig::typed("01011900")) keys.push_back(c);
  keys.insert(keys.end(), {k::kEnter, k::kEsc});
  b.browse(keys, [&](std::size_t i) {
    if (i == 1) {
      EXPECT_TRUE(rows_are(b.screen(), 7, {" LONGERNAME AMOUNT WHEN------ FLAG NOTES",
                                           " ══════════ ══════ ══════════ ════ ═════",
                                           " abc         12.50 01/02/2026 T    memo"}));
      EXPECT_EQ(enhanced_runs(b.screen(), kEnh), (std::vector<CellRun>{{9, 19, 10}}));
    }
    if (i == keys.size() - 2) EXPECT_EQ(b.screen().row_text(9).substr(19, 12), "01/01/1900 T");
  });
  EXPECT_EQ(on_file()[2].day(), day_number(1900, 1, 1));
}

TEST_F(BrowseCells, CtrlYBlanksByTypeUnderTheLock) {
  b.browse({k::kCtrlY, k::kRight, k::kCtrlY, k::kRight, k::kCtrlY, k::kRight, k::kCtrlY, k::kRight, k::kCtrlY,
            k::kEsc},
           [&](std::size_t i) {
             // The highlight shows the new value.
             if (i == 0) EXPECT_EQ(b.screen().row_text(9).substr(1, 3), "   ");
             if (i == 2) EXPECT_EQ(b.screen().row_text(9).substr(12, 6), "  0.00");
             if (i == 4) EXPECT_EQ(b.screen().row_text(9).substr(19, 8), "  /  /  ");
             if (i == 6) EXPECT_EQ(b.screen().row_text(9).substr(28, 1), "F");
             if (i == 8) {  // the memo: the lock taken, the highlight drawn, nothing changed
               EXPECT_EQ(enhanced_runs(b.screen(), kEnh), (std::vector<CellRun>{{9, 33, 4}}));
               EXPECT_EQ(b.area().locked_record(), 1u);
             }
           });
  const std::vector<Value> rec = on_file();
  EXPECT_EQ(rec[0].str(), "   ");  // the field's own width, though its column is ten wide
  EXPECT_EQ(rec[1].num(), 0);
  EXPECT_EQ(rec[2].day(), kBlankDate);
  EXPECT_FALSE(rec[3].log());
  EXPECT_EQ(rec[4].str(), "hello");
}

TEST_F(BrowseCells, EditingInPlace) {
  std::vector<int> keys = {'E'};
  for (int c : BrowseRig::typed("xy")) keys.push_back(c);
  keys.insert(keys.end(), {k::kEnter, k::kRight, 'e'});
  for (int c : BrowseRig::typed("12345")) keys.push_back(c);
  keys.push_back(k::kEnter);                            // 12345.00 does not fit N(6,2): refused
  keys.push_back(k::ctrl('u'));                         // the entry's undo
  for (int c : BrowseRig::typed("-9.5")) keys.push_back(c);
  keys.insert(keys.end(), {k::kEnter, k::kRight, 'E'});
  for (int c : BrowseRig::typed("134526")) keys.push_back(c);  // 13/45/26
  keys.insert(keys.end(), {k::kEnter, k::kEsc, k::kRight, 'E', 'n', k::kEnter, k::kEsc});
  std::size_t refused_at = 0;
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == '5' && keys[i + 1] == k::kEnter) refused_at = i + 1;
  b.browse(keys, [&](std::size_t i) {
    if (i == 0) {  // the entry over the cell, the cursor shown at its start
      EXPECT_EQ(b.screen().cursor_row(), 9);
      EXPECT_EQ(b.screen().cursor_col(), 1);
      EXPECT_EQ(b.screen().cursor_shape(), CursorShape::Underline);
    }
    if (i == 3) {  // stored, the cursor hidden again
      EXPECT_EQ(b.screen().row_text(9).substr(1, 3), "xyc");
      EXPECT_EQ(b.screen().cursor_shape(), CursorShape::Hidden);
    }
    if (i == refused_at) EXPECT_EQ(message_row(), " Number too large for the field..........Please re-enter");
    if (keys[i] == k::kEnter && i > refused_at && keys[i - 1] == '6')
      EXPECT_EQ(message_row(), " Invalid date..........Please re-enter");
  });
  const std::vector<Value> rec = on_file();
  EXPECT_EQ(rec[0].str(), "xyc");
  EXPECT_EQ(rec[1].num(), -9.5);  // never asterisks, never cut
  EXPECT_EQ(rec[2].day(), kDay);  // the impossible date abandoned with Esc: the old value
  EXPECT_FALSE(rec[3].log());
}

TEST_F(BrowseCells, TheMemoWindow) {
  std::vector<int> keys = {k::kRight, k::kRight, k::kRight, k::kRight, 'E', k::kEnd};
  for (int c : BrowseRig::typed(" there")) keys.push_back(c);
  keys.push_back(k::kCtrlEnd);  // Ctrl-W: saved
  keys.insert(keys.end(), {'E', 'x', k::kEsc, 'Y', k::kEsc});  // typed, then abandoned
  Screen table;
  b.browse(keys, [&](std::size_t i) {
    const Screen& s = b.screen();
    if (i == 3) table = s;
    if (i == 4) {
      EXPECT_TRUE(rows_are(s, 0, {" ╔══════════════════╦══════════════════╦══════════════╦═════════════════════╗",
                                  " ║ CURSOR:  Lt  Rt  ║        UP  DOWN  ║    DELETE    ║ Insert:      Ins    ║",
                                  " ║  Char:   ◄-  -►  ║ Line:    ↑  ↓    ║ Char:    Del ║ Save:        ^W     ║",
                                  " ║  Word:  ^◄- ^-►  ║ Page: PgUp  PgDn ║ Word:    ^T  ║ Abort:       Esc    ║",
                                  " ║  Line: Home End  ║ Top:    ^Home    ║ Line:    ^Y  ║ Reformat:    ^B     ║",
                                  " ║                  ║ Bottom: ^End     ║              ║                     ║",
                                  " ╚══════════════════╩══════════════════╩══════════════╩═════════════════════╝"}));
      EXPECT_TRUE(test::cells_have(s, 3, 1, 76, test::standard_attr("N/BG")));
      EXPECT_TRUE(test::cells_have(s, 3, 77, 3, kStd));  // the rest of the cleared rows
      EXPECT_EQ(test::utf8_row(s.row_text(9).substr(9, 62)), "╔" + [] {
        std::string r;
        for (int c = 0; c < 60; ++c) r += "═";
        return r;
      }() + "╗");
      EXPECT_EQ(test::utf8_row(s.row_text(12).substr(9, 1)), "║");
      EXPECT_EQ(test::utf8_row(s.row_text(18).substr(70, 1)), "╝");
      EXPECT_EQ(s.row_text(10).substr(10, 5), "hello");
      EXPECT_TRUE(test::cells_have(s, 10, 10, 60, test::standard_attr("GR+/N")));
      EXPECT_NE(s.cursor_shape(), CursorShape::Hidden);
    }
    if (i == 12 || i == 16) {  // the table as it was, the cursor hidden again
      std::string diff;
      for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c)
          if (!(s.at(r, c) == table.at(r, c))) diff += "(" + std::to_string(r) + "," + std::to_string(c) + ")";
      EXPECT_EQ(diff, "") << "after key " << i;
      EXPECT_EQ(s.cursor_shape(), CursorShape::Hidden);
    }
  });
  EXPECT_EQ(on_file()[4].str(), "hello there");
}

TEST_F(BrowseCells, WithoutColoursTheShellsApply) {
  BrowseRig mono{dir, false};
  mono.use("TYPES");
  mono.h.rt.console().set_colour("");
  mono.browse({'x', k::kEsc}, [&](std::size_t i) {
    if (i != 0) return;
    EXPECT_TRUE(test::cells_have(mono.screen(), 1, 0, 80, 0x07));  // the legend as well
    EXPECT_TRUE(test::cells_have(mono.screen(), 9, 4, 70, 0x07));
    EXPECT_TRUE(test::cells_have(mono.screen(), 9, 1, 3, 0x70));  // the highlight in the enhanced default
  });
}

TEST_F(BrowseCells, NoDatabaseInUse) {
  struct Case {
    const char* name;
    bool open;
  } cases[] = {{"*", true}, {"*", false}, {"TYPES", false}};
  for (const Case& c : cases) {
    BrowseRig r{dir};
    if (c.open) r.use("TYPES");
    r.h.state.set_text(ShellVar::Dbf, c.name);
    r.h.rt.console().clear();
    r.browse({});
    EXPECT_TRUE(screen_is(r.screen(), {{24, " No database is in use"}})) << c.name << " " << c.open;
    EXPECT_EQ(r.h.text(ShellVar::Dbf), c.name);  // not normalised: the browse did not start
  }
}

TEST_F(BrowseCells, ALongFileNameKeepsItsEnd) {
  b.h.state.set_text(ShellVar::Dbf, "subdirectory_for_the_office/types");
  b.browse({'x', k::kEsc}, [&](std::size_t i) {
    if (i == 0) EXPECT_EQ(b.screen().row_text(0).substr(62), "...FFICE/TYPES.DBF");
  });
  EXPECT_EQ(b.h.text(ShellVar::Dbf), "SUBDIRECTORY_FOR_THE_OFFICE/TYPES.DBF");
}

// Nothing to browse: the browse says why and does not start.
TEST_F(BrowseCells, AFileWithoutRecordsOrFields) {
  b.h.make_table("EMPTY", {{"NAME", 'C', 10, 0}}, {});
  testing_db::write_fieldless(dir + "/BARE.DBF", 3);
  struct Case {
    const char* file;
    const char* message;
  } cases[] = {{"EMPTY", " The file has no records"}, {"BARE", " The file has no fields"}};
  for (const Case& c : cases) {
    BrowseRig r{dir};
    r.use(c.file);
    r.h.rt.console().clear();
    r.browse({'x'});
    EXPECT_TRUE(screen_is(r.screen(), {{24, c.message}})) << c.file;
    EXPECT_EQ(r.h.term().keys_left(), 0u) << c.file;  // no key was waited for
  }
}

// Without its memo file the memo window shows the memo as read (empty) under the open's message,
// takes no typing, and Ctrl-W writes nothing: no error report, the table as it was.
TEST_F(BrowseCells, TheMemoWindowWithoutTheMemoFileIsViewOnly) {
  fs::remove(dir + "/TYPES.DBT");
  const std::string before = testing_db::read_file(dir + "/TYPES.DBF");
  BrowseRig r{dir};
  r.use("TYPES");
  std::vector<int> keys = {k::kRight, k::kRight, k::kRight, k::kRight, 'x', 'E'};
  for (int c : BrowseRig::typed("typed")) keys.push_back(c);
  keys.insert(keys.end(), {k::kCtrlEnd, k::kEsc});
  Screen table;
  r.browse(keys, [&](std::size_t i) {
    const Screen& s = r.screen();
    if (i == 4) table = s;
    if (i == 10) {  // typed into the window
      EXPECT_EQ(test::trimmed_row(s, 24), " Memo file TYPES.DBT cannot be opened...Memos read as empty");
      EXPECT_EQ(s.row_text(10).substr(10, 60), std::string(60, ' '));
    }
    if (i == 11) {  // Ctrl-W
      EXPECT_EQ(s.row_text(0).find("QUIT?"), std::string::npos) << s.row_text(0);
      for (int row = 0; row < kRows; ++row) EXPECT_EQ(s.row_text(row), table.row_text(row)) << row;
    }
  });
  EXPECT_EQ(testing_db::read_file(dir + "/TYPES.DBF"), before);
  EXPECT_FALSE(fs::exists(dir + "/TYPES.DBT"));
}

// BIG: F1 C(100), F2 C(1000), F3 C(79); one record, each field full of its own digit.
struct BrowseLongFields : BrowseColumns {
  void SetUp() override { make({100, 1000, 79}, "BIG"); }
  std::string field(int i) {
    test::ShellHarness reader(dir);
    reader.rt.settings().exclusive = false;
    EXPECT_TRUE(reader.rt.db().use("BIG").ok());
    return reader.rt.db().current().value(i).str();
  }
};

TEST_F(BrowseLongFields, WideColumnsStandAloneCutTo79) {
  b.browse({'x', k::kRight, k::kRight, k::kEsc}, [&](std::size_t i) {
    if (i > 2) return;
    const int w = i == 0 ? 100 : i == 1 ? 1000 : 79;
    const std::string name = "F" + std::to_string(i + 1);
    EXPECT_TRUE(rows_are(b.screen(), 7, {" " + name + std::string(77, '-')})) << w;
    EXPECT_TRUE(rows_are(b.screen(), 9, {" " + std::string(79, static_cast<char>('1' + i))})) << w;
    EXPECT_EQ(test::trimmed_row(b.screen(), 8), " " + std::string(79, '\xCD'));
    EXPECT_EQ(enhanced_runs(b.screen(), kEnh), (std::vector<CellRun>{{9, 1, 79}}));
  });
}

TEST_F(BrowseLongFields, TheLongFieldWindow) {
  const uint8_t kWindow = test::standard_attr("GR+/N");
  const std::string rule(80, '\xCD');
  std::vector<int> keys = {'E', k::kEnd, 'Q', k::kEnter};  // F1: its last position
  keys.insert(keys.end(), {k::kRight, 'E', k::kEnd, 'Z', k::kEnter, k::kEsc});
  b.browse(keys, [&](std::size_t i) {
    const Screen& s = b.screen();
    if (i == 0) {
      // Rows 11 to 14: the rules on 11 and on 13 + 100 / 79, the field on rows 12 and 13.
      EXPECT_EQ(s.row_text(11), rule);
      EXPECT_EQ(s.row_text(14), rule);
      EXPECT_EQ(s.row_text(12), " " + std::string(79, '1'));
      EXPECT_EQ(s.row_text(13), " " + std::string(21, '1') + std::string(58, ' '));
      EXPECT_TRUE(test::cells_have(s, 11, 0, 80, kWindow));
      EXPECT_TRUE(test::cells_have(s, 12, 1, 79, test::enhanced_attr("GR+/N,GR+/N")));
      EXPECT_EQ(s.row_text(15).substr(0, 1), " ");  // the table below stays
      EXPECT_NE(s.cursor_shape(), CursorShape::Hidden);
    }
    if (i == 3) {  // the table again, the highlight with the new value's first 79
      EXPECT_EQ(s.row_text(11), std::string(80, ' '));
      EXPECT_EQ(enhanced_runs(s, kEnh), (std::vector<CellRun>{{9, 1, 79}}));
      EXPECT_TRUE(rows_are(s, 1, {"╔══════════════════╦════════════════════╦══════════════════╦═══════════════════╗"}));
      EXPECT_EQ(s.cursor_shape(), CursorShape::Hidden);
    }
    if (i == 7) {
      // 1000 columns: the lower rule on row 24, the field inside rows 12 to 23, scrolled to its end.
      EXPECT_EQ(s.row_text(11), rule);
      EXPECT_EQ(s.row_text(24), rule);
      EXPECT_EQ(s.cursor_row(), 23);
      EXPECT_EQ(s.cursor_col(), 1 + 999 % 79);
      EXPECT_EQ(s.row_text(23), " " + std::string(999 % 79, '2') + "Z" + std::string(79 - 1000 % 79, ' '));
    }
  });
  EXPECT_EQ(field(0), std::string(99, '1') + "Q");
  EXPECT_EQ(field(1), std::string(999, '2') + "Z");
}

}  // namespace
}  // namespace qz
