// The structure tool at the prompt: DISP STRU and LIST ... STRU ... PRIN (the listing), MODI STRU (the
// editing screen and the rebuild), on the headless console. A play is a list of stages: the keys of a
// stage are typed, and when the shell next waits for a key the stage's check looks at the screen.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "runtime/console/keys.h"
#include "runtime/os/io.h"
#include "runtime/value/date.h"
#include "runtime/value/format.h"
#include "runtime/value/text.h"
#include "shell/common/helpers.h"
#include "support/access.h"
#include "support/keys.h"
#include "support/screen_rows.h"
#include "support/shell_harness.h"
#include "support/status.h"

namespace qz {
namespace {

using test::rows_are;
using test::screen_is;
using test::ShellHarness;
namespace fs = std::filesystem;

// Keys for a text; '\r' is Enter.
std::vector<int> keys(std::string_view text) { return std::vector<int>(text.begin(), text.end()); }
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
std::vector<int> repeat(int key, int n) { return std::vector<int>(static_cast<std::size_t>(n), key); }

struct Stage {
  std::vector<int> keys;
  std::function<void(const Screen&)> check;
};

// Types each stage's keys and runs its check when the shell waits again; after the last stage the
// input ends (the shell ends as QUIT would). Every check must have run.
void play(ShellHarness& g, const std::vector<Stage>& stages) {
  std::size_t i = 1, seen = 0;
  std::function<void()> next = [&] {
    ++seen;
    if (stages[i - 1].check) stages[i - 1].check(g.term().shown());
    if (i == stages.size()) return;
    for (int k : stages[i].keys) test::script_key(g.term(), k);
    ++i;
    g.term().on_idle(next);
  };
  for (int k : stages[0].keys) test::script_key(g.term(), k);
  g.term().on_idle(next);
  QZRIX(g.rt);
  // A last stage without a check may end the program (Q at the error report).
  EXPECT_GE(seen + (stages.back().check ? 0 : 1), stages.size()) << "the shell stopped waiting after stage " << seen;
}

struct Structure : ::testing::Test {
  std::string dir = testing_db::scratch_dir();
  ShellHarness h{dir};

  void SetUp() override { h.rt.settings().exclusive = false; }

  // F01 .. Fnn, C10 each, one record.
  void make_wide(int n, const std::string& file = "WIDE") {
    std::vector<FieldDesc> f;
    std::vector<Value> rec;
    for (int i = 1; i <= n; ++i) {
      char name[8];
      std::snprintf(name, sizeof name, "F%02d", i);
      f.push_back({name, 'C', 10, 0});
      rec.push_back(Value::text(name));
    }
    h.make_table(file, f, {rec});
  }
  // PEOPLE: NAME C10, AGE N3, BORN D, OK L; four records, the second deleted.
  void make_people() {
    h.make_table("PEOPLE", {{"NAME", 'C', 10, 0}, {"AGE", 'N', 3, 0}, {"BORN", 'D', 8, 0}, {"OK", 'L', 1, 0}},
                 {{Value::text("CID"), Value::number(20, 3, 0), Value::date(day_number(1990, 5, 17)), Value::logical(true)},
                  {Value::text("ANN"), Value::number(21, 3, 0), Value::date(0), Value::logical(false)},
                  {Value::text("BOB"), Value::number(22, 3, 0), Value::date(0), Value::logical(true)},
                  {Value::text("DAN"), Value::number(23, 3, 0), Value::date(0), Value::logical(false)}});
    Workspace& ws = h.rt.db();
    ws.select(ShellHarness::kScratchArea);
    ASSERT_TRUE(ws.use("PEOPLE", OpenMode::Exclusive).ok());
    ASSERT_TRUE(ws.current().go_to(2).ok());
    ASSERT_TRUE(ws.current().delete_record().ok());
    ws.close_all();
  }
  // The fields of a data file as "NAME C 10 0".
  std::vector<std::string> fields_of(const std::string& name) {
    ShellHarness reader(dir);
    reader.rt.settings().exclusive = false;
    EXPECT_TRUE(reader.rt.db().use(name).ok()) << name;
    WorkArea& a = reader.rt.db().current();
    std::vector<std::string> out;
    for (int i = 0; i < a.field_count(); ++i)
      out.push_back(a.field(i).name + " " + a.field(i).type + " " + std::to_string(a.field(i).len) + " " +
                    std::to_string(a.field(i).dec));
    return out;
  }
  std::vector<std::string> files() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string bytes(const std::string& name) { return testing_db::read_file(dir + "/" + name); }
};

// --- The listing ----------------------------------------------------------------------------------------

TEST_F(Structure, ListingShowsTheFieldsTheTotalAndAPause) {
  h.make_table("THREE", {{"NAME", 'C', 10, 0}, {"BORN", 'D', 8, 0}, {"OK", 'L', 1, 0}}, {});
  play(h, {{keys("USE THREE\rDISP STRU\r"),
            [](const Screen& s) {
              EXPECT_TRUE(screen_is(s, {{1, " FIELDNAME      TYPE     LENGTH     DEC"},
                                        {3, " NAME             C         10       0"},
                                        {4, " BORN             D          8       0"},
                                        {5, " OK               L          1       0"},
                                        {7, " Total length -             19"},
                                        {8, "Press any key to continue..."}}));
            }},
           {keys("x"), [](const Screen& s) { EXPECT_TRUE(rows_are(s, 1, {"", "", ""})); }}});
  EXPECT_EQ(h.number(ShellVar::TotalLength), 19);
  EXPECT_FALSE(fs::exists(dir + "/XDBFQZR.DBF"));
  EXPECT_EQ(h.rt.db().current_number(), 1);
  EXPECT_FALSE(h.rt.db().area(qz::kScratchArea).used());
}

TEST_F(Structure, ListingPagesAtRow22AndEscEndsItWithoutTheTotal) {
  make_wide(21);
  play(h, {{keys("USE WIDE\rDISP STRU\r"),
            [](const Screen& s) {
              EXPECT_TRUE(rows_are(s, 3, {" F01              C         10       0"}));
              EXPECT_TRUE(rows_are(s, 22, {" F20              C         10       0", "", "Press any key to continue..."}));
            }},
           {keys(" "),
            [](const Screen& s) {
              EXPECT_TRUE(rows_are(s, 1, {" FIELDNAME      TYPE     LENGTH     DEC", "",
                                          " F21              C         10       0", "",
                                          " Total length -            210", "Press any key to continue..."}));
            }},
           {keys(" ") + keys("DISP STRU\r"), nullptr},
           {{key::kEsc}, [](const Screen& s) {
              EXPECT_TRUE(screen_is(s, {{23, " ."}}));  // back at the prompt, no total shown
            }}});
  EXPECT_EQ(h.number(ShellVar::TotalLength), 200);  // counted up to the pause
}

// A DISP STRU line naming PRIN lists on the screen but leaves at once after the total; LIST ... STRU
// ... PRIN prints every field, the total and a page eject, and waits for nothing.
TEST_F(Structure, PrinLinesSkipTheFinalPauseOrPrint) {
  make_wide(21);
  const std::string spool = dir + "/PRN.TXT";
  ::setenv("QZRIX_PRINTER", spool.c_str(), 1);
  play(h, {{keys("USE WIDE\rDISP STRU TO PRINT\r"),
            [](const Screen& s) { EXPECT_TRUE(rows_are(s, 24, {"Press any key to continue..."})); }},
           {keys(" "), [](const Screen& s) { EXPECT_TRUE(screen_is(s, {{23, " ."}})); }},
           {keys("LIST STRU TO PRINT\r"), [&](const Screen& s) {
              EXPECT_TRUE(screen_is(s, {{23, " ."}, {24, (" Printed to " + spool).substr(0, 80)}}));  // where it went
            }}});
  ::unsetenv("QZRIX_PRINTER");
  std::string want = "\r\n FIELDNAME      TYPE     LENGTH     DEC\r\n\r\n";
  for (int i = 1; i <= 21; ++i) {
    char row[64];
    std::snprintf(row, sizeof row, " F%02d              C         10       0\r\n", i);
    want += row;
  }
  want += "\r\n Total length -            210\f";
  EXPECT_EQ(bytes("PRN.TXT"), want);
}

TEST_F(Structure, LongCharacterFieldsListWithTheirWholeLength) {
  h.make_table("LONG", {{"ID", 'N', 5, 0}, {"TEXT", 'C', 300, 0}}, {});
  play(h, {{keys("USE LONG\rDISP STRU\r"), [](const Screen& s) {
              EXPECT_TRUE(rows_are(s, 3, {" ID               N          5       0", " TEXT             C        300       0", "",
                                          " Total length -            305"}));
            }}});
}

TEST_F(Structure, NoFileOrAStructureFileInUseIsSaidOnRow24) {
  play(h, {{keys("DISP STRU\r"), [](const Screen& s) { EXPECT_TRUE(rows_are(s, 24, {" No database is in use"})); }}});
  make_people();
  ShellHarness other(dir);
  other.rt.settings().exclusive = false;
  ASSERT_TRUE(other.rt.db().use("XDBFQZR.DBF", OpenMode::Exclusive).is_error());  // not there yet
  other.make_table("XDBFQZR", {{"A", 'C', 1, 0}}, {});
  ASSERT_TRUE(other.rt.db().use("XDBFQZR", OpenMode::Exclusive).ok());
  ShellHarness g(dir);
  g.rt.settings().exclusive = false;
  play(g, {{keys("USE PEOPLE\rMODI STRU\r"),
            [](const Screen& s) { EXPECT_TRUE(screen_is(s, {{23, " ."}, {24, " File is already in use"}})); }}});
  EXPECT_TRUE(fs::exists(dir + "/XDBFQZR.DBF"));  // the other shell's file stays
}


// --- The editing screen ---------------------------------------------------------------------------------

// A field line as the editing screen shows it: "*" at column 14, then name, type, length, decimals at
// columns 16, 33, 42, 50.
std::string line(const std::string& name, const std::string& type, int len, int dec, bool mark = false) {
  std::string r(53, ' ');
  if (mark) r[14] = '*';
  r.replace(16, name.size(), name);
  r.replace(33, type.size(), type);
  char n[16];
  std::snprintf(n, sizeof n, "%3d", len);
  r.replace(42, 3, n);
  std::snprintf(n, sizeof n, "%3d", dec);
  r.replace(50, 3, n);
  return r;
}
const std::vector<std::string> kPanel = {
    "         ╔════════════════════╦══════════════════╦═══════════════════╗",
    "         ║        UP   DOWN   ║      DELETE      ║      ACTION       ║",
    "         ║ Rec:     ↑    ↓    ║ Char:     DEL    ║ Edit Field:   E   ║",
    "         ║ Page:  PgUp  PgDn  ║ Field:     ^Y    ║ Quit/Save:  ^End  ║",
    "         ║ File: ^PgUp ^PgDn  ║                  ║ Quit/Exit:   ESC  ║",
    "         ╚════════════════════╩══════════════════╩═══════════════════╝",
};
const std::string kHeading = "                FIELDNAME      TYPE     LENGTH     DEC";

// The names on the page's rows 8-22 ("" for an empty row) and the row the bar stands on (0: none).
std::vector<std::string> page(const Screen& s) {
  std::vector<std::string> out;
  for (int r = 8; r <= 22; ++r) out.emplace_back(rtrim(s.row_text(r).substr(16, 10)));
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}
int bar_row(const Screen& s) {
  for (int r = 8; r <= 22; ++r)
    if (s.at(r, 16).attr == test::enhanced_attr("W/B,W/R,B")) return r;
  return 0;
}
std::vector<std::string> names(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) {
    char n[8];
    std::snprintf(n, sizeof n, "F%02d", i);
    out.push_back(n);
  }
  return out;
}

TEST_F(Structure, EditingScreenShowsThePanelTheFieldsAndTheBar) {
  make_people();
  play(h, {{keys("USE PEOPLE\rMODI STRU\r"), [](const Screen& s) {
              std::map<int, std::string> want;
              for (int i = 0; i < 6; ++i) want[1 + i] = kPanel[static_cast<std::size_t>(i)];
              want[7] = kHeading;
              want[8] = line("NAME", "C", 10, 0);
              want[9] = line("AGE", "N", 3, 0);
              want[10] = line("BORN", "D", 8, 0);
              want[11] = line("OK", "L", 1, 0);
              EXPECT_TRUE(screen_is(s, want));
              EXPECT_TRUE(test::cells_have(s, 1, 9, 61, test::standard_attr("N/BG")));
              EXPECT_TRUE(test::cells_have(s, 7, 16, 38, test::standard_attr("W/B")));
              EXPECT_TRUE(test::cells_have(s, 8, 16, 10, test::enhanced_attr("W/B,W/R,B")));
              EXPECT_TRUE(test::cells_have(s, 8, 42, 3, test::enhanced_attr("W/B,W/R,B")));
              EXPECT_TRUE(test::cells_have(s, 9, 16, 10, test::standard_attr("W/B")));
              EXPECT_EQ(s.cursor_shape(), CursorShape::Hidden);
            }},
           {{key::kEsc}, [](const Screen& s) {
              EXPECT_TRUE(screen_is(s, {{23, " ."}}));
              EXPECT_TRUE(test::cells_have(s, 0, 0, 80, test::standard_attr("W/B")));
            }}});
  EXPECT_EQ(h.rt.console().colours().enhanced, test::enhanced_attr("W/B,W/B,B"));
}

// Down, Up and the page keys on a structure of 40 fields: which fields the page shows and where the bar
// stands.
TEST_F(Structure, PagingKeysMoveThePageAndTheBar) {
  make_wide(40);
  struct Case {
    const char* what;
    std::vector<int> keys;
    std::vector<std::string> page;
    int bar;
  } cases[] = {
      {"first page", {}, names(1, 15), 8},
      {"PgDn", {key::kPgDn}, names(16, 30), 8},
      {"PgDn twice", {key::kPgDn, key::kPgDn}, names(31, 40), 8},
      {"PgDn three times", {key::kPgDn, key::kPgDn, key::kPgDn}, names(40, 40), 8},
      {"PgUp from 16-30", {key::kPgDn, key::kPgUp}, names(1, 15), 8},
      {"Down to row 22", repeat(key::kDown, 14), names(1, 15), 22},
      {"Down on row 22", repeat(key::kDown, 15), names(16, 30), 8},
      {"Up on row 8", repeat(key::kDown, 15) + std::vector<int>{key::kUp}, names(15, 29), 8},
      {"Up on the first field", {key::kUp}, names(1, 15), 8},
      {"Down then Up", {key::kDown, key::kDown, key::kUp}, names(1, 15), 9},
      {"Ctrl-PgDn", {key::kCtrlPgDn}, names(40, 40), 8},
      {"Ctrl-PgUp", {key::kPgDn, key::kCtrlPgUp}, names(1, 15), 8},
      {"other keys", {'x', key::kLeft, key::kHome}, names(1, 15), 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShellHarness g(dir);
    g.rt.settings().exclusive = false;
    play(g, {{keys("USE WIDE\rMODI STRU\r") + c.keys, [&c](const Screen& s) {
                EXPECT_EQ(page(s), c.page);
                EXPECT_EQ(bar_row(s), c.bar);
              }},
             {{key::kEsc}, nullptr}});
  }
}


TEST_F(Structure, TypeRulesOfAnEditedLine) {
  make_people();
  struct Case {
    const char* what;
    std::vector<int> keys;  // from the first line
    int row;
    std::string shown;
  } cases[] = {
      {"N to D: length 8", keys("\x18" "E\rD\r\r\r"), 9, line("AGE", "D", 8, 0)},
      {"N to M: length 10", keys("\x18" "E\rM\r\r\r"), 9, line("AGE", "M", 10, 0)},
      {"C to L keeps the length typed", keys("E\rL\r5\r\r"), 8, line("NAME", "L", 5, 0)},
      {"not N: no decimals", keys("\x18" "E\rC\r5\r2\r"), 9, line("AGE", "C", 5, 0)},
      {"N keeps its decimals", keys("\x18" "E\r\r6\r2\r"), 9, line("AGE", "N", 6, 2)},
      {"a type outside CNDLM is refused", keys("\x18" "E\rX\rC\r\r\r"), 9, line("AGE", "C", 3, 0)},
      {"lower case", keys("\x18" "E\rd\r\r\r"), 9, line("AGE", "d", 8, 0)},
      {"C takes no decimals", keys("E\r\r\r2\r"), 8, line("NAME", "C", 10, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShellHarness g(dir);
    g.rt.settings().exclusive = false;
    play(g, {{keys("USE PEOPLE\rMODI STRU\r") + c.keys, [&c](const Screen& s) {
                EXPECT_TRUE(rows_are(s, c.row, {c.shown}));
                EXPECT_EQ(bar_row(s), c.row);
                EXPECT_EQ(s.cursor_shape(), CursorShape::Hidden);
              }},
             {{key::kEsc}, [](const Screen& s) {
                EXPECT_TRUE(rows_are(s, 24, {" Do you wish to escape without saving your changes ?  N"}));
              }},
             {keys("Y\r"), nullptr}});
  }
  EXPECT_EQ(fields_of("PEOPLE"), (std::vector<std::string>{"NAME C 10 0", "AGE N 3 0", "BORN D 8 0", "OK L 1 0"}));
}

// Ctrl-Y marks a field; leaving with Esc then asks, and Y leaves everything as it was while N saves.
TEST_F(Structure, CtrlYMarksAndTheEscapeQuestionDecides) {
  make_people();
  const std::string before = bytes("PEOPLE.DBF");
  for (const char* answer : {"Y\r", "\r"}) {
    SCOPED_TRACE(answer);
    ShellHarness g(dir);
    g.rt.settings().exclusive = false;
    play(g, {{keys("USE PEOPLE\rMODI STRU\r\x18\x19"), [](const Screen& s) {
                EXPECT_TRUE(rows_are(s, 8, {line("NAME", "C", 10, 0), line("AGE", "N", 3, 0, true)}));
                EXPECT_EQ(bar_row(s), 9);
              }},
             {{key::kEsc}, [](const Screen& s) {
                EXPECT_TRUE(screen_is(s, {{24, " Do you wish to escape without saving your changes ?  N"}}));
                EXPECT_TRUE(test::cells_have(s, 24, 54, 1, test::enhanced_attr("W/B,W/R,B")));
              }},
             {keys(answer), [](const Screen& s) { EXPECT_TRUE(screen_is(s, {{23, " ."}})); }}});
  }
  EXPECT_EQ(fields_of("PEOPLE"), (std::vector<std::string>{"NAME C 10 0", "BORN D 8 0", "OK L 1 0"}));
  EXPECT_EQ(files(), (std::vector<std::string>{"PEOPLE.DBF"}));
  EXPECT_NE(bytes("PEOPLE.DBF"), before);
}

// Ctrl-End without a change reopens the file without rebuilding it: the pointer on the first record in
// the order of the index named at opening.
TEST_F(Structure, SavingWithoutAChangeOnlyReopens) {
  make_people();
  {
    Workspace& ws = h.rt.db();
    ASSERT_TRUE(ws.use("PEOPLE", OpenMode::Exclusive).ok());
    ASSERT_TRUE(ws.current().create_index("NAMES", "NAME").ok());
    ws.close_all();
  }
  const std::string dbf = bytes("PEOPLE.DBF"), ntx = bytes("NAMES.NTX");
  play(h, {{keys("USE PEOPLE INDEX NAMES\rGO 4\rMODI STRU\r") + std::vector<int>{key::kCtrlEnd}, [this](const Screen& s) {
              EXPECT_TRUE(screen_is(s, {{23, " ."}}));
              EXPECT_EQ(h.rt.db().current().recno(), 2u);  // ANN
              EXPECT_EQ(h.rt.db().current().index_count(), 1);
            }}});
  EXPECT_EQ(bytes("PEOPLE.DBF"), dbf);
  EXPECT_EQ(bytes("NAMES.NTX"), ntx);
}

// Down past the last field enters a new one on the next line; what is wrong is said on row 24 and
// entered again; an entry left blank adds nothing, and Down there opens an entry one row lower.
TEST_F(Structure, NewFieldsPastTheLastOne) {
  make_people();
  auto message_is = [](const char* text) {
    return [text](const Screen& s) { EXPECT_TRUE(rows_are(s, 24, {text})); };
  };
  play(h, {{keys("USE PEOPLE\rMODI STRU\r") + repeat(key::kDown, 4),
            [](const Screen& s) {
              EXPECT_EQ(s.cursor_row(), 12);
              EXPECT_EQ(s.cursor_col(), 16);
              EXPECT_NE(s.cursor_shape(), CursorShape::Hidden);
              EXPECT_TRUE(test::cells_have(s, 12, 16, 10, test::enhanced_attr("W/B,W/R,B")));
            }},
           {keys("CITY\r\r\r\r"), message_is(" Invalid Field Type ............... Please Reenter")},
           {keys("\rC\r\r\r"), message_is(" Invalid Field Length ............... Please Reenter")},
           {keys("\r\r15\r\r"),
            [](const Screen& s) {
              EXPECT_TRUE(rows_are(s, 11, {line("OK", "L", 1, 0), line("CITY", "C", 15, 0)}));
              EXPECT_EQ(bar_row(s), 12);
              EXPECT_TRUE(rows_are(s, 24, {""}));
            }},
           {std::vector<int>{key::kDown} + keys("\rC\r\r\r"),
            message_is(" Field Name cannot be blank ............... Please Reenter")},
           {keys("\r \r\r\r"),
            [](const Screen& s) {
              EXPECT_EQ(bar_row(s), 13);  // on the blank record past the end
              EXPECT_TRUE(rows_are(s, 13, {line("", "", 0, 0)}));
            }},
           {{key::kDown}, [](const Screen& s) { EXPECT_EQ(s.cursor_row(), 14); }},
           {keys("\r\r\r\r") + std::vector<int>{key::kCtrlEnd}, [](const Screen& s) {
              EXPECT_TRUE(screen_is(s, {{23, " ."}}));
            }}});
  EXPECT_EQ(fields_of("PEOPLE"),
            (std::vector<std::string>{"NAME C 10 0", "AGE N 3 0", "BORN D 8 0", "OK L 1 0", "CITY C 15 0"}));
}

// A type letter outside the list is put back to the last one taken, on an edited line and on a new
// field's, so that Esc out of the read cannot leave it behind; a new field read again after a refusal
// is still a new one (its decimals are not taken for a long length's high byte).
TEST_F(Structure, ARefusedTypeLetterIsPutBack) {
  make_people();
  auto type_shown = [](int row, const char* letter) {
    return [row, letter](const Screen& s) {
      EXPECT_EQ(s.row_text(row).substr(33, 1), letter);
      EXPECT_EQ(s.cursor_col(), 33);
    };
  };
  play(h, {{keys("USE PEOPLE\rMODI STRU\rE\rX\r"), type_shown(8, "C")},
           {{key::kEsc}, [](const Screen& s) { EXPECT_TRUE(rows_are(s, 8, {line("NAME", "C", 10, 0)})); }},
           {repeat(key::kDown, 4) + keys("CITY\rX\r"), type_shown(12, " ")},
           {{key::kEsc}, [](const Screen& s) { EXPECT_TRUE(rows_are(s, 24, {" Invalid Field Type ............... Please Reenter"})); }},
           {keys("\rC\r0\r1\r"), [](const Screen& s) { EXPECT_TRUE(rows_are(s, 24, {" Invalid Field Length ............... Please Reenter"})); }},
           {keys("\r\r44\r\r"), [](const Screen& s) { EXPECT_TRUE(rows_are(s, 12, {line("CITY", "C", 44, 0)})); }},
           {{key::kCtrlEnd}, [](const Screen& s) { EXPECT_TRUE(screen_is(s, {{23, " ."}})); }}});
  EXPECT_EQ(fields_of("PEOPLE"),
            (std::vector<std::string>{"NAME C 10 0", "AGE N 3 0", "BORN D 8 0", "OK L 1 0", "CITY C 44 0"}));
}

// --- The rebuild ------------------------------------------------------------------------------------------

// The records of a data file as "NAME|AGE|...|*" lines (display values trimmed, memo texts whole, a
// final * for a deleted record), in record-number order whatever SET DELETED says.
std::vector<std::string> records_of(const std::string& dir, const std::string& name) {
  ShellHarness reader(dir);
  reader.rt.settings().exclusive = false;
  EXPECT_TRUE(reader.rt.db().use(name).ok()) << name;
  WorkArea& a = reader.rt.db().current();
  std::vector<std::string> out;
  for (uint32_t r = 1; r <= a.lastrec(); ++r) {
    EXPECT_TRUE(a.go_to(r).ok());
    std::string row;
    for (int i = 0; i < a.field_count(); ++i)
      row += std::string(trim(display_text(a.value(i)))) + "|";
    out.push_back(row + (a.deleted() ? "*" : ""));
  }
  return out;
}

const std::vector<int> kAddCity = repeat(key::kDown, 4) + keys("CITY\rC\r5\r\r");

// A memo file comes along under the data file's own name, which keeps an explicit extension; every
// record keeps its values, its memo text and its deletion mark, with SET DELETED on.
TEST_F(Structure, RebuildKeepsEveryRecordItsMemoAndItsMark) {
  h.make_table("NOTES.DAT", {{"NAME", 'C', 10, 0}, {"NOTE", 'M', 10, 0}},
               {{Value::text("ANN"), Value::memo("first memo\r\nsecond line")},
                {Value::text("BOB"), Value::memo(std::string(1500, 'b'))},
                {Value::text("CY"), Value::memo("")}});
  {
    Workspace& ws = h.rt.db();
    ASSERT_TRUE(ws.use("NOTES.DAT", OpenMode::Exclusive).ok());
    ASSERT_TRUE(ws.current().go_to(2).ok());
    ASSERT_TRUE(ws.current().delete_record().ok());
    ws.close_all();
  }
  play(h, {{keys("SET DELETED ON\rUSE NOTES.DAT\rMODI STRU\r") + repeat(key::kDown, 2) + keys("X\rN\r4\r1\r") +
                std::vector<int>{key::kCtrlEnd},
            [](const Screen& s) { EXPECT_TRUE(screen_is(s, {{23, " ."}})); }}});
  EXPECT_EQ(fields_of("NOTES.DAT"), (std::vector<std::string>{"NAME C 10 0", "NOTE M 10 0", "X N 4 1"}));
  EXPECT_EQ(records_of(dir, "NOTES.DAT"), (std::vector<std::string>{"ANN|first memo\r\nsecond line|0.0|",
                                                                    "BOB|" + std::string(1500, 'b') + "|0.0|*",
                                                                    "CY||0.0|"}));
  EXPECT_EQ(files(), (std::vector<std::string>{"NOTES.DAT", "NOTES.DBT"}));
}

// A character field longer than 255 shows as the structure file stores it (the length modulo 256, the
// multiple of 256 as decimals) and keeps its length when its line is edited.
TEST_F(Structure, ALongCharacterFieldKeepsItsLengthThroughAnEdit) {
  h.make_table("LONG", {{"ID", 'N', 5, 0}, {"TEXT", 'C', 300, 0}}, {{Value::number(1, 5, 0), Value::text("long text")}});
  play(h, {{keys("USE LONG\rMODI STRU\r\x18" "E\r\r\r\r"),
            [](const Screen& s) { EXPECT_TRUE(rows_are(s, 9, {line("TEXT", "C", 44, 1)})); }},
           {keys("\x18XTRA\rC\r2\r\r") + std::vector<int>{key::kCtrlEnd}, nullptr}});
  EXPECT_EQ(fields_of("LONG"), (std::vector<std::string>{"ID N 5 0", "TEXT C 300 0", "XTRA C 2 0"}));
  EXPECT_EQ(records_of(dir, "LONG"), (std::vector<std::string>{"1|long text||"}));
}

// Structures that cannot make a sound file are refused before anything is written: the message on
// row 24, and the editing screen again with the bar on the field at fault and the edits kept.
TEST_F(Structure, UnsoundStructuresAreRefusedAndTheEditsKept) {
  make_people();
  const std::string before = bytes("PEOPLE.DBF");
  const int down = key::kDown;
  struct Case {
    const char* what;
    std::vector<int> keys;
    const char* message;
    int bar;
  } cases[] = {
      {"a name used twice", std::vector<int>{down} + keys("ENAME\r\r\r\r"),
       " Field Name used twice ............... Please Reenter", 9},
      {"not a field name", std::vector<int>{down} + keys("E1AGE\r\r\r\r"),
       " Invalid Field Name ............... Please Reenter", 9},
      {"a blank name", keys("E\x19\r\r\r\r"), " Field Name cannot be blank ............... Please Reenter", 8},
      {"a blank type", std::vector<int>{down} + keys("E\r \r\r\r"), " Invalid Field Type ............... Please Reenter", 9},
      {"a length of 0", keys("E\r\r0\r\r"), " Invalid Field Length ............... Please Reenter", 8},
      {"a number too wide", std::vector<int>{down} + keys("E\r\r256\r\r"),
       " Invalid Field Length ............... Please Reenter", 9},
      {"decimals as long as the number", std::vector<int>{down} + keys("E\r\r\r3\r"),
       " Invalid Decimal Length ............... Please Reenter", 9},
      {"no field left", keys("\x19\x18\x19\x18\x19\x18\x19"), " No fields are left ............... Please Reenter", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShellHarness g(dir);
    g.rt.settings().exclusive = false;
    play(g, {{keys("USE PEOPLE\rMODI STRU\r") + c.keys + std::vector<int>{key::kCtrlEnd}, [&c](const Screen& s) {
                EXPECT_TRUE(rows_are(s, 24, {c.message}));
                EXPECT_TRUE(rows_are(s, 1, {kPanel[0]}));
                EXPECT_EQ(bar_row(s), c.bar);
              }},
             {{key::kEsc}, [](const Screen& s) {
                EXPECT_TRUE(rows_are(s, 24, {" Do you wish to escape without saving your changes ?  N"}));
              }},
             {keys("Y\r"), nullptr}});
    EXPECT_EQ(bytes("PEOPLE.DBF"), before);
    EXPECT_EQ(files(), (std::vector<std::string>{"PEOPLE.DBF"}));
  }
}

// Values that would be cut are counted first; N goes back to the editing screen with nothing changed,
// Y rebuilds.
TEST_F(Structure, LossesAreToldAndConfirmed) {
  make_people();
  const std::string before = bytes("PEOPLE.DBF");
  const char* question = " 4 values would be cut and 0 could not be converted...Save ?  N";
  play(h, {{keys("USE PEOPLE\rMODI STRU\rE\r\r2\r\r") + std::vector<int>{key::kCtrlEnd},
            [&](const Screen& s) { EXPECT_TRUE(rows_are(s, 24, {question})); }},
           {keys("\r"),
            [&](const Screen& s) {
              EXPECT_TRUE(rows_are(s, 8, {line("NAME", "C", 2, 0)}));
              EXPECT_TRUE(rows_are(s, 24, {""}));
              EXPECT_EQ(bytes("PEOPLE.DBF"), before);
              EXPECT_EQ(files(), (std::vector<std::string>{"PEOPLE.DBF", "XDBFQZR.DBF"}));
              EXPECT_FALSE(h.rt.db().area(1).exclusive());  // nobody is held out while the user edits
            }},
           {{key::kCtrlEnd}, [&](const Screen& s) { EXPECT_TRUE(rows_are(s, 24, {question})); }},
           {keys("Y\r"), [](const Screen& s) { EXPECT_TRUE(screen_is(s, {{23, " ."}})); }}});
  EXPECT_EQ(records_of(dir, "PEOPLE"), (std::vector<std::string>{"CI|20|05/17/90|.T.|", "AN|21|/  /|.F.|*",
                                                                 "BO|22|/  /|.T.|", "DA|23|/  /|.F.|"}));
}

// A date made text in a field of 8 loses the century of a year that MM/DD/YY does not read back: the
// question counts it. Made a date again, the text reads in the two-digit window.
TEST_F(Structure, ADateMadeShortTextCountsTheCenturiesLost) {
  h.make_table("BIRTHS", {{"NAME", 'C', 4, 0}, {"BORN", 'D', 8, 0}},
               {{Value::text("OLD"), Value::date(day_number(1900, 1, 1))},
                {Value::text("NEW"), Value::date(day_number(2024, 1, 15))}});
  play(h, {{keys("USE BIRTHS\rMODI STRU\r\x18" "E\rC\r\r\r") + std::vector<int>{key::kCtrlEnd},
            [](const Screen& s) {
              EXPECT_TRUE(rows_are(s, 24, {" 1 values would be cut and 0 could not be converted...Save ?  N"}));
            }},
           {keys("Y\r"), [](const Screen& s) { EXPECT_TRUE(screen_is(s, {{23, " ."}})); }},
           {keys("MODI STRU\r\x18" "E\rD\r\r\r") + std::vector<int>{key::kCtrlEnd},
            [](const Screen& s) { EXPECT_TRUE(screen_is(s, {{23, " ."}})); }}});
  EXPECT_EQ(fields_of("BIRTHS"), (std::vector<std::string>{"NAME C 4 0", "BORN D 8 0"}));
  EXPECT_EQ(records_of(dir, "BIRTHS"), (std::vector<std::string>{"OLD|01/01/00|", "NEW|01/15/24|"}));
  Workspace& ws = h.rt.db();
  ASSERT_TRUE(ws.use("BIRTHS").ok());
  EXPECT_EQ(ws.current().value(1).day(), day_number(2000, 1, 1));
}

// A field renamed keeps its values; converted fields take what fits; the old index is brought up to
// date, or, when its key no longer fits, the file is opened without it and row 24 says so.
TEST_F(Structure, RenamesConversionsAndTheIndex) {
  make_people();
  {
    Workspace& ws = h.rt.db();
    ASSERT_TRUE(ws.use("PEOPLE", OpenMode::Exclusive).ok());
    ASSERT_TRUE(ws.current().create_index("NAMES", "NAME").ok());
    ws.close_all();
  }
  const std::string old_index = bytes("NAMES.NTX");
  // NAME wider, AGE as text, OK renamed.
  play(h, {{keys("USE PEOPLE INDEX NAMES\rMODI STRU\rE\r\r20\r\r\x18" "E\rC\r4\r\r\x18\x18" "E\x19" "FINE\r\r\r\r") +
                std::vector<int>{key::kCtrlEnd},
            [this](const Screen& s) {
              EXPECT_TRUE(screen_is(s, {{23, " ."}}));
              WorkArea& a = h.rt.db().current();
              ASSERT_EQ(a.index_count(), 1);
              std::vector<uint32_t> order;
              for (EXPECT_OK(a.go_top()); !a.eof(); EXPECT_OK(a.skip())) order.push_back(a.recno());
              EXPECT_EQ(order, (std::vector<uint32_t>{2, 3, 1, 4}));
            }}});
  EXPECT_EQ(fields_of("PEOPLE"), (std::vector<std::string>{"NAME C 20 0", "AGE C 4 0", "BORN D 8 0", "FINE L 1 0"}));
  EXPECT_EQ(records_of(dir, "PEOPLE"), (std::vector<std::string>{"CID|20|05/17/90|.T.|", "ANN|21|/  /|.F.|*",
                                                                 "BOB|22|/  /|.T.|", "DAN|23|/  /|.F.|"}));
  const std::string index = bytes("NAMES.NTX");
  EXPECT_EQ(static_cast<unsigned char>(index[14]), 20);  // the key size follows the field
  EXPECT_EQ(h.text(ShellVar::Ntx).substr(0, 5), "NAMES");

  // NAME renamed: the key NAME means nothing now.
  ShellHarness g(dir);
  g.rt.settings().exclusive = false;
  play(g, {{keys("USE PEOPLE INDEX NAMES\rMODI STRU\rE\x19WHO\r\r\r\r") + std::vector<int>{key::kCtrlEnd},
            [&g](const Screen& s) {
              EXPECT_TRUE(screen_is(s, {{23, " ."},
                                        {24, " The index does not fit the new structure...File opened without it"}}));
              EXPECT_EQ(g.rt.db().current().index_count(), 0);
              EXPECT_EQ(g.rt.db().current().recno(), 1u);
            }}});
  EXPECT_EQ(g.text(ShellVar::Ntx), "        ");
  EXPECT_EQ(records_of(dir, "PEOPLE")[0], "CID|20|05/17/90|.T.|");
  EXPECT_EQ(bytes("NAMES.NTX"), index);  // left as it was
  EXPECT_NE(index, old_index);
}

// Another user holding the file: five seconds of attempts, then the editing screen again with every
// edit (the marked field packed away) and row 24 saying so; nothing is changed, and the file is open
// shared again. Once the other user has left, Ctrl-End saves; Esc and Y abandon instead. The same
// when another shell holds the rebuild's TDBFQZR.DBF.
TEST_F(Structure, AnotherUserInTheWayKeepsTheEdits) {
  const std::vector<int> edits = keys("E\r\r12\r\r") + repeat(key::kDown, 3) + keys("\x19") +
                                 std::vector<int>{key::kDown} + keys("CITY\rC\r5\r\r");
  const std::vector<std::string> edited = {"NAME C 12 0", "AGE N 3 0", "BORN D 8 0", "CITY C 5 0"};
  const char* held = " Exclusive use of the file could not be obtained...^End to retry, Esc to quit";
  struct Case {
    const char* what;
    const char* holds;  // the file the other user has open
    const char* message;
    std::vector<int> then;
    std::vector<std::string> fields;
    const char* first_record;
  } cases[] = {
      {"saved once the other has left", "PEOPLE", held, {key::kCtrlEnd}, edited, "CID|20|05/17/90||"},
      {"abandoned", "PEOPLE", held, std::vector<int>{key::kEsc} + keys("Y\r"),
       {"NAME C 10 0", "AGE N 3 0", "BORN D 8 0", "OK L 1 0"}, "CID|20|05/17/90|.T.|"},
      {"the temporary file", "TDBFQZR", " TDBFQZR is in use by another user...^End to retry, Esc to quit",
       {key::kCtrlEnd}, edited, "CID|20|05/17/90||"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_people();
    if (c.holds == std::string("TDBFQZR")) h.make_table("TDBFQZR", {{"A", 'C', 1, 0}}, {});
    const std::string before = bytes("PEOPLE.DBF");
    ShellHarness me(dir), other(dir);
    me.rt.settings().exclusive = false;
    ASSERT_TRUE(other.rt.db().use(c.holds, OpenMode::Shared).ok());
    play(me, {{keys("USE PEOPLE\rMODI STRU\r") + edits + std::vector<int>{key::kCtrlEnd},
               [&](const Screen& s) {
                 EXPECT_TRUE(rows_are(s, 1, {kPanel[0]}));
                 EXPECT_TRUE(rows_are(s, 8, {line("NAME", "C", 12, 0), line("AGE", "N", 3, 0), line("BORN", "D", 8, 0),
                                             line("CITY", "C", 5, 0), ""}));
                 EXPECT_EQ(bar_row(s), 8);
                 EXPECT_TRUE(rows_are(s, 24, {c.message}));
                 EXPECT_EQ(bytes("PEOPLE.DBF"), before);
                 EXPECT_TRUE(me.rt.db().area(1).used());
                 EXPECT_FALSE(me.rt.db().area(1).exclusive());
                 std::vector<int64_t> waits;
                 for (const auto& w : me.term().waits())
                   if (w.timeout_ms >= 0) waits.push_back(w.timeout_ms);
                 EXPECT_EQ(waits, std::vector<int64_t>(c.message == held ? 5 : 0, 1000));
                 other.rt.db().close_all();
               }},
              {c.then, [](const Screen& s) { EXPECT_TRUE(screen_is(s, {{23, " ."}})); }}});
    EXPECT_EQ(fields_of("PEOPLE"), c.fields);
    EXPECT_EQ(records_of(dir, "PEOPLE")[0], c.first_record);
    EXPECT_EQ(files(), (std::vector<std::string>{"PEOPLE.DBF"}));
  }
}

// A file without fields: the editing screen says so and takes the first field.
TEST_F(Structure, AFileWithoutFieldsTakesItsFirstField) {
  testing_db::write_fieldless(dir + "/BARE.DBF", 2);
  play(h, {{keys("USE BARE\rMODI STRU\r"),
            [](const Screen& s) {
              EXPECT_TRUE(rows_are(s, 24, {" The file has no fields"}));
              EXPECT_TRUE(rows_are(s, 1, {kPanel[0]}));
              EXPECT_EQ(bar_row(s), 8);
            }},
           {std::vector<int>{key::kDown} + keys("CITY\rC\r8\r\r"),
            [](const Screen& s) { EXPECT_TRUE(rows_are(s, 9, {line("CITY", "C", 8, 0)})); }},
           {{key::kCtrlEnd}, [](const Screen& s) { EXPECT_TRUE(screen_is(s, {{23, " ."}})); }}});
  EXPECT_EQ(fields_of("BARE"), (std::vector<std::string>{"CITY C 8 0"}));
  EXPECT_EQ(records_of(dir, "BARE"), (std::vector<std::string>{"|", "|"}));
}

// After CREATE ... FROM the current area holds another file than the one USE recorded: the structure
// shown is not that of the file a rebuild would replace, so nothing is changed and row 24 says so.
TEST_F(Structure, TheStructureShownMustBeThatOfTheFileInUse) {
  make_people();
  const std::string before = bytes("PEOPLE.DBF");
  play(h, {{keys("USE PEOPLE\rCOPY TO S STRU EXTE\rCREATE NEW FROM S\rMODI STRU\r") + kAddCity +
                std::vector<int>{key::kCtrlEnd},
            [](const Screen& s) {
              EXPECT_TRUE(screen_is(s, {{23, " ."},
                                        {24, " The structure shown is not that of the file in use...Structure not changed"}}));
            }}});
  EXPECT_EQ(bytes("PEOPLE.DBF"), before);
  EXPECT_EQ(fields_of("NEW").size(), 4u);
}

// A rebuild that fails (the disk full) leaves the old file as it was and every temporary file gone,
// whatever the answer to the error report: Q ends the program, A abandons the command, I goes on to
// say so on row 24.
TEST_F(Structure, AFailedRebuildChangesNothingWhateverTheReport) {
  make_people();
  const std::string before = bytes("PEOPLE.DBF");
  struct Case {
    int answer;
    const char* row24;
  } cases[] = {{'A', ""}, {'I', " The file could not be rebuilt...Structure not changed"}, {'Q', nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, static_cast<char>(c.answer)));
    ShellHarness g(dir);
    g.rt.settings().exclusive = false;
    set_io_fault_hook([](IoOp op, const std::string& p) {
      return op == IoOp::Write && p.find("TDBFQZR.DBF") != std::string::npos ? ENOSPC : 0;
    });
    std::vector<Stage> stages = {{keys("USE PEOPLE\rMODI STRU\r") + kAddCity + std::vector<int>{key::kCtrlEnd},
                                  [](const Screen& s) {
                                    EXPECT_EQ(s.row_text(0).substr(0, 14), "QZSTRU step 4:");
                                    EXPECT_NE(s.row_text(0).find("TDBFQZR.DBF"), std::string::npos) << s.row_text(0);
                                  }}};
    if (c.row24) {
      stages.push_back({{test::answer(c.answer)}, [&](const Screen& s) {
                          EXPECT_TRUE(screen_is(s, {{23, " ."}, {24, c.row24}}));
                          EXPECT_TRUE(g.rt.db().current().used());
                          EXPECT_FALSE(g.rt.db().current().exclusive());
                        }});
    } else {
      stages.push_back({{test::answer(c.answer)}, nullptr});  // Q: the program ends at the report
    }
    play(g, stages);
    set_io_fault_hook(nullptr);
    EXPECT_EQ(bytes("PEOPLE.DBF"), before);
    EXPECT_EQ(files(), (std::vector<std::string>{"PEOPLE.DBF"}));
  }
}


// Putting the files in place fails after the memo file's rename: the reopen finishes the set, so the
// new structure stands and nothing says otherwise.
TEST_F(Structure, AnInstallCutShortIsFinishedByTheReopen) {
  h.make_table("NOTES", {{"NAME", 'C', 10, 0}, {"NOTE", 'M', 10, 0}}, {{Value::text("ANN"), Value::memo("kept")}});
  bool failed_once = false;
  const std::string data = dir + "/NOTES.DBF";
  set_io_fault_hook([&](IoOp op, const std::string& p) {
    if (op != IoOp::Rename || p != data || failed_once) return 0;
    failed_once = true;
    return EIO;
  });
  play(h, {{keys("USE NOTES\rMODI STRU\r") + repeat(key::kDown, 2) + keys("X\rC\r3\r\r") + std::vector<int>{key::kCtrlEnd},
            [](const Screen& s) { EXPECT_NE(s.row_text(0).find("QUIT?"), std::string::npos); }},
           {{test::answer('I')}, [](const Screen& s) { EXPECT_TRUE(screen_is(s, {{23, " ."}})); }}});
  set_io_fault_hook(nullptr);
  EXPECT_TRUE(failed_once);
  EXPECT_EQ(fields_of("NOTES"), (std::vector<std::string>{"NAME C 10 0", "NOTE M 10 0", "X C 3 0"}));
  EXPECT_EQ(records_of(dir, "NOTES"), (std::vector<std::string>{"ANN|kept||"}));
  EXPECT_EQ(files(), (std::vector<std::string>{"NOTES.DBF", "NOTES.DBT"}));
}

// A file that names its code page by a .cpg (as GIS tools write it) is rebuilt in that code page: the
// rebuilt file takes the page's byte, the .cpg stays, and the structure file's and the rebuilt file's
// own .cpg are gone with them.
TEST_F(Structure, TheRebuiltFileKeepsItsCodePage) {
  h.make_table("GIS", {{"NAME", 'C', 10, 0}}, {{Value::text(of_utf8(CodePage::k1252, "Bodø"))}});
  std::string header = bytes("GIS.DBF");
  header[29] = 0;
  testing_db::write_file(dir + "/GIS.DBF", header);
  testing_db::write_file(dir + "/GIS.CPG", "1252");
  play(h, {{keys("USE GIS\rMODI STRU\r\x18X\rC\r3\r\r") + std::vector<int>{key::kCtrlEnd},
            [](const Screen& s) { EXPECT_TRUE(screen_is(s, {{23, " ."}})); }}});
  EXPECT_EQ(fields_of("GIS"), (std::vector<std::string>{"NAME C 10 0", "X C 3 0"}));
  EXPECT_EQ(bytes("GIS.DBF")[29], '\x03');
  EXPECT_EQ(bytes("GIS.CPG"), "1252");
  EXPECT_EQ(files(), (std::vector<std::string>{"GIS.CPG", "GIS.DBF"}));
  EXPECT_EQ(records_of(dir, "GIS"), (std::vector<std::string>{of_utf8(CodePage::k1252, "Bodø") + "||"}));
}

// The rebuild's temporary names are made new: a link planted as TDBFQZR.DBF is neither followed nor
// removed, and the rebuild is refused; a rebuilt file keeps the permissions the old one had.
TEST_F(Structure, TemporariesAreMadeNewAndTheFileKeepsItsPermissions) {
  make_people();
  h.make_table("VICTIM", {{"A", 'C', 1, 0}}, {});
  const std::string victim = bytes("VICTIM.DBF");
  fs::create_symlink(dir + "/VICTIM.DBF", dir + "/TDBFQZR.DBF");
  play(h, {{keys("USE PEOPLE\rMODI STRU\r") + kAddCity + std::vector<int>{key::kCtrlEnd},
            [](const Screen& s) { EXPECT_NE(s.row_text(0).find("TDBFQZR.DBF"), std::string::npos) << s.row_text(0); }},
           {{test::answer('I')}, [](const Screen& s) {
              EXPECT_TRUE(rows_are(s, 24, {" The file could not be rebuilt...Structure not changed"}));
            }}});
  EXPECT_EQ(bytes("VICTIM.DBF"), victim);
  EXPECT_TRUE(fs::is_symlink(dir + "/TDBFQZR.DBF"));
  EXPECT_EQ(fields_of("PEOPLE").size(), 4u);

  fs::remove(dir + "/TDBFQZR.DBF");
  {
    Workspace& ws = h.rt.db();
    ASSERT_TRUE(ws.use("PEOPLE", OpenMode::Exclusive).ok());
    ASSERT_TRUE(ws.current().create_index("NAMES", "NAME").ok());
    ws.close_all();
  }
  const fs::perms shared = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write;
  for (const char* f : {"/PEOPLE.DBF", "/NAMES.NTX"}) fs::permissions(dir + f, shared);
  ShellHarness g(dir);
  g.rt.settings().exclusive = false;
  play(g, {{keys("USE PEOPLE INDEX NAMES\rMODI STRU\r") + kAddCity + std::vector<int>{key::kCtrlEnd},
            [](const Screen& s) { EXPECT_TRUE(screen_is(s, {{23, " ."}})); }}});
  EXPECT_EQ(fields_of("PEOPLE").size(), 5u);
  for (const char* f : {"/PEOPLE.DBF", "/NAMES.NTX"}) EXPECT_EQ(fs::status(dir + f).permissions() & fs::perms::all, shared) << f;
}

// The rebuilt file that could not keep the old one's access list says so once the screen is left; the
// new structure stands, with the group it could keep.
TEST_F(Structure, ARebuildThatCouldNotKeepTheAccessListSaysSo) {
  if (const std::string why = test::access_unsupported(dir); !why.empty()) GTEST_SKIP() << why;
  make_people();
  ASSERT_TRUE(test::share(dir + "/PEOPLE.DBF"));
  set_io_fault_hook([](IoOp op, const std::string&) { return op == IoOp::Acl ? ENOTSUP : 0; });
  play(h, {{keys("USE PEOPLE\rMODI STRU\r") + kAddCity + std::vector<int>{key::kCtrlEnd}, [](const Screen& s) {
              EXPECT_TRUE(screen_is(
                  s, {{23, " ."}, {24, " File PEOPLE.DBF could not keep its access list...Who may use it has changed"}}));
            }}});
  set_io_fault_hook(nullptr);
  EXPECT_EQ(fields_of("PEOPLE").size(), 5u);
  const std::string facl = test::getfacl(dir + "/PEOPLE.DBF");
  EXPECT_NE(facl.find("# group: " + std::to_string(test::shared_group())), std::string::npos) << facl;
  EXPECT_EQ(facl.find("user:65534"), std::string::npos) << facl;
}

// MODI STRU killed at each write, sync and rename, from the structure file's creation to the last
// rename: the file opens afterwards with its old structure, records, memos and index, or with the new
// ones, never a mixture, and that USE leaves nothing else of the killed run in the directory.
TEST_F(Structure, KilledAtEveryStepTheFileIsOldOrNew) {
  auto fill = [this] {
    fs::remove_all(dir);
    fs::create_directories(dir);
    ShellHarness maker(dir);
    maker.make_table("PEOPLE", {{"NAME", 'C', 10, 0}, {"NOTE", 'M', 10, 0}},
                     {{Value::text("CID"), Value::memo("memo of CID")},
                      {Value::text("ANN"), Value::memo("memo of ANN")},
                      {Value::text("BOB"), Value::memo(std::string(700, 'b'))}});
    Workspace& ws = maker.rt.db();
    ASSERT_TRUE(ws.use("PEOPLE", OpenMode::Exclusive).ok());
    ASSERT_TRUE(ws.current().create_index("NAMES", "NAME").ok());
    ws.close_all();
  };
  const std::vector<std::string> old_order = {"ANN|memo of ANN|", "BOB|" + std::string(700, 'b') + "|",
                                              "CID|memo of CID|"};
  const std::vector<std::string> new_order = {"ANN|memo of ANN||", "BOB|" + std::string(700, 'b') + "||",
                                              "CID|memo of CID||"};
  bool finished = false;
  for (int kill_at = 1; !finished && kill_at < 120; ++kill_at) {
    SCOPED_TRACE("killed at call " + std::to_string(kill_at));
    fill();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ShellHarness g(dir);
      g.rt.settings().exclusive = false;
      for (int k : keys("USE PEOPLE INDEX NAMES\rMODI STRU\rE\r\r15\r\r") + repeat(key::kDown, 2) + keys("X\rC\r3\r\r"))
        g.term().key(k);
      g.term().key(key::kCtrlEnd);
      set_io_fault_hook([kill_at, calls = 0](IoOp op, const std::string&) mutable {
        if ((op == IoOp::Write || op == IoOp::Sync || op == IoOp::Rename) && ++calls == kill_at) raise(SIGKILL);
        return 0;
      });
      g.run();
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    ShellHarness reader(dir);
    reader.rt.settings().exclusive = false;
    Workspace& ws = reader.rt.db();
    ASSERT_TRUE(use_as_asked(reader.rt, "PEOPLE", false).ok());
    EXPECT_EQ(files(), (std::vector<std::string>{"NAMES.NTX", "PEOPLE.DBF", "PEOPLE.DBT"}));
    ASSERT_TRUE(ws.current().open_index("NAMES").ok());
    WorkArea& a = ws.current();
    std::vector<std::string> seen;
    for (EXPECT_OK(a.go_top()); !a.eof(); EXPECT_OK(a.skip())) {
      std::string row;
      for (int i = 0; i < a.field_count(); ++i) row += std::string(rtrim(a.value(i).str())) + "|";
      seen.push_back(row);
    }
    const bool is_new = a.field_count() == 3;
    EXPECT_EQ(seen, is_new ? new_order : old_order);
    if (is_new) EXPECT_EQ(a.field(0).len, 15);
    if (finished) EXPECT_TRUE(is_new);
  }
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace qz
