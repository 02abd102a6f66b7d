#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/console/keys.h"
#include "runtime/error.h"
#include "runtime/value/date.h"
#include "runtime/value/format.h"
#include "runtime/value/number.h"
#include "tests/unit/console/rig.h"

namespace qz {
namespace {

using test::keys;
using test::Rig;

// A memory variable as a field sees it: every set() is counted.
struct Var {
  Value v;
  int sets = 0;
  GetField field(int row, int col, std::string picture = "") {
    GetField f;
    f.row = row;
    f.col = col;
    f.picture = std::move(picture);
    f.get = [this] { return v; };
    f.set = [this](const Value& nv) {
      v = nv;
      ++sets;
    };
    return f;
  }
};

std::string shown(const Value& v) {
  switch (v.type()) {
    case Type::L: return v.log() ? "T" : "F";
    default: return display_text(v);
  }
}

const int32_t kXmas26 = day_number(2026, 12, 25);

// A number read from text, with the digits it keeps beside its double (number.h).
Value from_text(const char* text, int width, int dec) {
  const Decimal d = read_decimal(text);
  return Value::number(d.value, width, dec, d.digits);
}

// One field, keys in: the stored value, the field as the screen shows it after the read, and the
// key that ended the read.
TEST(Read, OneFieldScenarios) {
  using namespace key;
  struct Case {
    const char* name;
    Value start;
    const char* picture;
    std::vector<int> keys;
    bool confirm;
    std::string want;  // shown(value) after the read
    int last;          // LASTKEY()
    bool updated;
  } cases[] = {
      // Character fields and the editing keys (overwrite is the starting mode).
      {"overwrite", Value::text("hello     "), "", keys({"HI", kEnter}), true, "HIllo     ", kEnter, true},
      {"insert shifts right", Value::text("hello     "), "", keys({kIns, "AB", kEnter}), true, "ABhello   ", kEnter, true},
      {"insert drops the last", Value::text("abcdefghij"), "", keys({kIns, "X", kEnter}), true, "Xabcdefghi", kEnter, true},
      {"insert toggles back", Value::text("abc"), "", keys({kIns, kIns, "X", kEnter}), true, "Xbc", kEnter, true},
      {"end goes after the text", Value::text("hello     "), "", keys({kEnd, "!", kEnter}), true, "hello!    ", kEnter, true},
      {"end on a full field", Value::text("abc"), "", keys({kEnd, "Z", kEnter}), true, "abZ", kEnter, true},
      {"home", Value::text("hello"), "", keys({kRight, kRight, kHome, "J", kEnter}), true, "Jello", kEnter, true},
      {"left stops at the start", Value::text("hello"), "", keys({kLeft, "Z", kEnter}), true, "Zello", kEnter, true},
      {"right stops at the end", Value::text("abc"), "", keys({kRight, kRight, kRight, kRight, "Z", kEnter}), true, "abZ", kEnter, true},
      {"backspace", Value::text("hello     "), "", keys({kRight, kRight, kBackspace, kEnter}), true, "hllo      ", kEnter, true},
      {"backspace at the start", Value::text("hello"), "", keys({kBackspace, "J", kEnter}), true, "Jello", kEnter, true},
      {"del", Value::text("hello     "), "", keys({kDel, kEnter}), true, "ello      ", kEnter, true},
      {"ctrl-y clears to the end", Value::text("hello     "), "", keys({kRight, kRight, kCtrlY, kEnter}), true, "he        ", kEnter, true},
      {"ctrl-t deletes a word", Value::text("one two   "), "", keys({key::ctrl('t'), kEnter}), true, "two       ", kEnter, true},
      {"ctrl-right", Value::text("one two   "), "", keys({kCtrlRight, "X", kEnter}), true, "one Xwo   ", kEnter, true},
      {"ctrl-left", Value::text("one two   "), "", keys({kEnd, kCtrlLeft, "Y", kEnter}), true, "one Ywo   ", kEnter, true},
      {"ctrl-u undoes", Value::text("abc"), "", keys({"XY", key::ctrl('u'), kEnter}), true, "abc", kEnter, false},
      {"same text is no update", Value::text("abc"), "", keys({"a", kEnter}), true, "abc", kEnter, false},
      {"esc keeps the value", Value::text("abc"), "", keys({"XY", kEsc}), true, "abc", kEsc, false},
      {"@! upper-cases", Value::text("   "), "@!", keys({"a\x82" "1", kEnter}), true, "A\x82" "1", kEnter, true},
      {"template 9 takes digits", Value::text("   "), "999", keys({"a1b2", kEnter}), true, "12 ", kEnter, true},
      {"template with a literal", Value::text("     "), "99-99", keys({"1234", kEnter}), true, "12-34", kEnter, true},
      {"template A and !", Value::text("    "), "A!NX", keys({"1a", "b", "-", "7", "+", kEnter}), true, "aB7+", kEnter, true},
      // Confirm: typing past the end.
      {"confirm on stays", Value::text("ab"), "", keys({"xyz", kEnter}), true, "xz", kEnter, true},
      {"confirm off leaves", Value::text("ab"), "", keys({"xy"}), false, "xy", 'y', true},
      // The keys that end a read.
      {"pgup ends", Value::text("ab"), "", keys({"Q", kPgUp}), true, "Qb", kPgUp, true},
      {"pgdn ends", Value::text("ab"), "", keys({kPgDn}), true, "ab", kPgDn, false},
      {"ctrl-w ends", Value::text("ab"), "", keys({"Q", kCtrlEnd}), true, "Qb", kCtrlEnd, true},
      {"ctrl-pgdn ends", Value::text("ab"), "", keys({kCtrlPgDn}), true, "ab", kCtrlPgDn, false},
      {"down on the last stays", Value::text("ab"), "", keys({"Q", kDown, "R", kUp, kEnter}), true, "Rb", kEnter, true},
      // Numbers: the first byte typed replaces the number; shown right-aligned when left.
      {"number replaced", Value::number(42, 5, 0), "", keys({"7", kEnter}), true, "    7", kEnter, true},
      {"number negative with decimals", Value::number(3.5, 7, 2), "", keys({"-1.5", kEnter}), true, "  -1.50", kEnter, true},
      {"number rounded to the decimals", Value::number(0, 7, 2), "", keys({"2.345", kEnter}), true, "   2.35", kEnter, true},
      {"number edited after a move", Value::number(42, 5, 0), "", keys({kEnd, "5", kEnter}), true, "   45", kEnter, true},
      {"number refuses letters", Value::number(0, 3, 0), "", keys({"1x2", kEnter}), true, " 12", kEnter, true},
      {"no number is refused", Value::number(42, 5, 0), "", keys({"1-2", kEnter, kEsc}), true, "   42", kEsc, false},
      {"too wide is refused", Value::number(1, 6, 2), "", keys({"123456", kEnter, key::ctrl('u'), "12.5", kEnter}), true, " 12.50", kEnter, true},
      {"picture sets the width", Value::integer(0), "9999999", keys({"123", kEnter}), true, "    123", kEnter, true},
      {"picture with decimals", Value::integer(0), "999.99", keys({"1.25", kEnter}), true, "  1.25", kEnter, true},
      {"blank number is zero", Value::number(8, 3, 0), "", keys({kCtrlY, kEnter}), true, "  0", kEnter, true},
      // Numbers of more digits than a double keeps: shown, typed and told apart by every digit.
      {"17 digits shown", from_text("12345678901234567", 20, 0), "", keys({kEnter}), true, "   12345678901234567", kEnter, false},
      {"17 digits typed", Value::number(0, 20, 0), "", keys({"12345678901234567", kEnter}), true, "   12345678901234567", kEnter, true},
      {"the last of 17 digits changed", from_text("12345678901234567", 20, 0), "", keys({kEnd, "8", kEnter}), true, "   12345678901234568", kEnter, true},
      {"16 decimals typed", Value::number(0, 24, 15), "", keys({"3.141592653589793", kEnter}), true, "       3.141592653589793", kEnter, true},
      // Dates: fixed slashes, digits only, impossible dates refused.
      {"date typed over blank", Value::date(kBlankDate), "", keys({"122526", kEnter}), true, "12/25/26", kEnter, true},
      {"date refuses letters", Value::date(kBlankDate), "", keys({"1a2x2526", kEnter}), true, "12/25/26", kEnter, true},
      {"impossible date refused", Value::date(kBlankDate), "", keys({"023024", kEnter, kEsc}), true, "  /  /  ", kEsc, false},
      {"date fixed after a refusal", Value::date(kBlankDate), "", keys({"023024", kEnter, kHome, "03", kEnter}), true, "03/30/24", kEnter, true},
      {"date cleared", Value::date(kXmas26), "", keys({kCtrlY, kEnter}), true, "  /  /  ", kEnter, true},
      {"half a date refused", Value::date(kXmas26), "", keys({kRight, kRight, kRight, kCtrlY, kEnter, kEsc}), true, "12/25/26", kEsc, false},
      {"date backspace blanks", Value::date(kXmas26), "", keys({kRight, kRight, kRight, kBackspace, "1", kEnter}), true, "12/15/26", kEnter, true},
      {"date del blanks", Value::date(kXmas26), "", keys({kRight, kDel, "2", kEnter}), true, "12/25/26", kEnter, false},
      {"date insert overwrites", Value::date(kXmas26), "", keys({kIns, "01", kEnter}), true, "01/25/26", kEnter, true},
      // Logicals: Y and T are true, N and F false; shown as T or F.
      {"logical y", Value::logical(false), "", keys({"y", kEnter}), true, "T", kEnter, true},
      {"logical N", Value::logical(true), "", keys({"N", kEnter}), true, "F", kEnter, true},
      {"logical refuses others", Value::logical(false), "", keys({"x1t", kEnter}), true, "T", kEnter, true},
      {"logical confirm off", Value::logical(false), "", keys({"t"}), false, "T", 't', true},
      {"logical picture Y", Value::logical(false), "Y", keys({"t", kEnter}), true, "T", kEnter, true},
  };
  for (const Case& c : cases) {
    Rig r;
    r.settings.confirm = c.confirm;
    r.settings.insert_indicator = false;
    Var var{c.start};
    r.con.add_get(var.field(5, 10, c.picture));
    for (int k : c.keys) r.term.key(k);
    EXPECT_NO_THROW(r.con.read()) << c.name;
    EXPECT_EQ(shown(var.v), c.want) << c.name;
    EXPECT_EQ(r.con.last_key(), c.last) << c.name;
    EXPECT_EQ(r.con.updated(), c.updated) << c.name;
    EXPECT_EQ(var.sets > 0, c.updated) << c.name;
    EXPECT_EQ(r.term.keys_left(), 0u) << c.name;
    // The field as drawn: the value's edit form, in the enhanced colour.
    const bool yes_no = std::string(c.picture) == "Y";
    const std::string edit = yes_no ? (var.v.log() ? "Y" : "N")
                             : var.v.type() == Type::L ? shown(var.v)
                             : var.v.type() == Type::D ? format_mdy(var.v.day())
                             : var.v.type() == Type::N ? display_text(var.v)
                                                       : var.v.str();
    const std::string on_screen = r.cells(5, 10, edit.size());
    if (c.picture[0] == '9' && var.v.type() == Type::N) {
      EXPECT_EQ(on_screen, format_number(var.v.num(), static_cast<int>(std::string(c.picture).size()), var.v.dec())) << c.name;
    } else {
      EXPECT_EQ(on_screen, edit) << c.name;
    }
    EXPECT_EQ(r.con.screen().at(5, 10).attr, r.con.colours().enhanced) << c.name;
  }
}

TEST(Read, CenturyOfAnOldDateSurvivesEditingDayAndMonth) {
  Rig r;
  Var var{Value::date(day_number(1925, 3, 5))};
  r.con.add_get(var.field(1, 1));
  r.term.type("04\r");
  r.con.read();
  EXPECT_EQ(var.v.day(), day_number(1925, 4, 5));
  // Retyping the year reads it in the two-digit window.
  Rig r2;
  Var var2{Value::date(day_number(1925, 3, 5))};
  r2.con.add_get(var2.field(1, 1));
  r2.term.key(key::kEnd);
  r2.term.key(key::kLeft);
  r2.term.type("30\r");
  r2.con.read();
  EXPECT_EQ(var2.v.day(), day_number(2030, 3, 5));
}

// With the century setting a date field is MM/DD/YYYY, ten cells wide: the four year digits are the
// year itself, and a year left at two digits falls in the epoch's hundred.
TEST(Read, DatesWithTheCentury) {
  using namespace key;
  struct Case {
    const char* name;
    int epoch;
    Value start;
    std::vector<int> keys;
    int y, m, d;     // the stored date; y == 0: the start is kept
    const char* on_screen;
  } cases[] = {
      {"1900", 1950, Value::date(kBlankDate), keys({"01011900"}), 1900, 1, 1, "01/01/1900"},
      {"1945", 1950, Value::date(kBlankDate), keys({"12311945"}), 1945, 12, 31, "12/31/1945"},
      {"2049", 1950, Value::date(kBlankDate), keys({"06152049"}), 2049, 6, 15, "06/15/2049"},
      {"2050", 1950, Value::date(kBlankDate), keys({"02282050"}), 2050, 2, 28, "02/28/2050"},
      {"two digits, default epoch", 1950, Value::date(kBlankDate), keys({"010245", kEnter}), 2045, 1, 2, "01/02/2045"},
      {"two digits, epoch 1900", 1900, Value::date(kBlankDate), keys({"010245", kEnter}), 1945, 1, 2, "01/02/1945"},
      {"month of an old date", 1950, Value::date(day_number(1925, 3, 5)), keys({"04", kEnter}), 1925, 4, 5, "04/05/1925"},
      {"impossible", 1950, Value::date(kXmas26), keys({kHome, "02302024", kEsc}), 0, 0, 0, "12/25/2026"},
      {"cleared", 1950, Value::date(kXmas26), keys({kCtrlY, kEnter}), -1, 0, 0, "  /  /    "},
  };
  for (const Case& c : cases) {
    Rig r;
    r.settings.confirm = false;
    r.settings.dates = {.century = true, .epoch = c.epoch};
    Var var{c.start};
    r.con.add_get(var.field(5, 10));
    r.con.say(5, 20, "|");
    for (int k : c.keys) r.term.key(k);
    r.con.read();
    const int32_t want = c.y == 0 ? c.start.day() : c.y < 0 ? kBlankDate : day_number(c.y, c.m, c.d);
    EXPECT_EQ(var.v.day(), want) << c.name;
    EXPECT_EQ(r.cells(5, 10, 11), std::string(c.on_screen) + "|") << c.name;
  }
}

TEST(Read, FieldIsDrawnAtOnceAndTheNumberPictureSetsItsWidth) {
  Rig r;
  r.con.set_colour("W/B,W/R,B");
  Var name{Value::text("ab")}, n{Value::integer(5)}, d{Value::date(kBlankDate)}, l{Value::logical(true)};
  r.con.add_get(name.field(2, 0));
  r.con.add_get(n.field(3, 0, "999"));
  r.con.add_get(d.field(4, 0));
  r.con.add_get(l.field(5, 0));
  EXPECT_EQ(r.cells(2, 0, 3), "ab ");
  EXPECT_EQ(r.cells(3, 0, 4), "  5 ");
  EXPECT_EQ(r.cells(4, 0, 9), "  /  /   ");
  EXPECT_EQ(r.cells(5, 0, 2), "T ");
  EXPECT_EQ(r.con.screen().at(3, 2).attr, 0x47);
  EXPECT_EQ(r.con.screen().at(3, 3).attr, 0x07);
  EXPECT_TRUE(r.con.has_gets());
  r.con.clear_gets();
  EXPECT_FALSE(r.con.has_gets());
  r.con.read();  // nothing pending: returns at once without waiting
  EXPECT_TRUE(r.term.waits().empty());
}

TEST(Read, MovingBetweenFields) {
  using namespace key;
  struct Case {
    const char* name;
    std::vector<int> keys;
    const char* a;
    const char* b;
    const char* c;
    int last;
  } cases[] = {
      {"enter through all", keys({"x", kEnter, "y", kEnter, "z", kEnter}), "xaa", "ybb", "zcc", kEnter},
      {"down and up", keys({kDown, kDown, "z", kUp, "y", kUp, "x", kPgDn}), "xaa", "ybb", "zcc", kPgDn},
      {"up at the first stays", keys({kUp, "x", kEnter, "y", kCtrlEnd}), "xaa", "ybb", "ccc", kCtrlEnd},
      {"down at the last stays", keys({kTab, kTab, kDown, kDown, "z", kEnter}), "aaa", "bbb", "zcc", kEnter},
      {"ctrl-home to the first", keys({kEnter, kEnter, kCtrlHome, "x", kPgUp}), "xaa", "bbb", "ccc", kPgUp},
      {"esc keeps earlier fields", keys({"x", kEnter, "y", kEsc}), "xaa", "bbb", "ccc", kEsc},
      {"confirm off runs on", keys({"xyz", "123", "!xy"}), "xyz", "123", "!xy", 'y'},
  };
  for (const Case& c : cases) {
    Rig r;
    r.settings.confirm = std::string(c.name) != "confirm off runs on";
    Var a{Value::text("aaa")}, b{Value::text("bbb")}, cc{Value::text("ccc")};
    r.con.add_get(a.field(1, 0));
    r.con.add_get(b.field(2, 0));
    r.con.add_get(cc.field(3, 0));
    for (int k : c.keys) r.term.key(k);
    EXPECT_NO_THROW(r.con.read()) << c.name;
    EXPECT_EQ(a.v.str(), c.a) << c.name;
    EXPECT_EQ(b.v.str(), c.b) << c.name;
    EXPECT_EQ(cc.v.str(), c.c) << c.name;
    EXPECT_EQ(r.con.last_key(), c.last) << c.name;
    EXPECT_EQ(r.term.keys_left(), 0u) << c.name;
  }
}

TEST(Read, KeysTheCallerNamesEndTheReadAndTheFieldIsStored) {
  using namespace key;
  Rig r;
  Var a{Value::text("aaa")}, b{Value::text("bbb")};
  int checks = 0;
  GetField f = b.field(2, 0);
  f.valid = [&] { return ++checks > 0; };
  r.con.add_get(a.field(1, 0));
  r.con.add_get(f);
  r.term.key(kDown);
  r.term.type("x");
  r.term.key(kCtrlHome);  // would go to the first field; named, it ends the read
  const int ending[] = {kCtrlHome};
  r.con.read(ending);
  EXPECT_EQ(b.v.str(), "xbb");
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(r.con.last_key(), kCtrlHome);
  EXPECT_EQ(r.term.keys_left(), 0u);
}

TEST(Read, AValueThatCannotBeStoredIsReportedAndTheFieldOfferedAgain) {
  Rig r;
  r.settings.confirm = true;
  Var n{Value::number(1.5, 5, 2)};
  int refusals = 0;
  GetField f = n.field(0, 0);
  f.refused = [&] { ++refusals; };
  r.con.add_get(f);
  r.term.type("12345\r");  // 12345.00 needs eight positions: refused, the cursor stays
  r.term.key(key::kPgDn);   // refused again
  r.term.key(key::ctrl('u'));
  r.term.type("12.5\r");
  r.con.read();
  EXPECT_EQ(refusals, 2);
  EXPECT_EQ(n.v.num(), 12.5);
  EXPECT_EQ(n.sets, 1);
}

TEST(Read, ValidationHoldsTheCursorAndSeesTheStoredValue) {
  Rig r;
  r.settings.confirm = true;
  Var type{Value::text(" ")}, len{Value::number(0, 3, 0)};
  int checks = 0;
  GetField f = type.field(4, 33);
  f.valid = [&] {
    ++checks;
    const char t = type.v.str()[0];
    if (t == 'D' || t == 'd') len.v = Value::number(8, 3, 0);  // a validation may change others
    return std::string("CcNnDdLlMm ").find(t) != std::string::npos;
  };
  r.con.add_get(f);
  r.con.add_get(len.field(4, 42));
  r.term.type("x\r");         // refused: held in the type field
  r.term.key(key::kPgDn);     // held too: a validation runs on every way out but Esc
  r.term.type("d\r");         // accepted: on to the length field, which now shows 8
  r.term.key(key::kUp);       // back to the type field
  r.term.key(key::kEsc);      // Esc runs no validation
  r.con.read();
  EXPECT_EQ(checks, 3);
  EXPECT_EQ(type.v.str(), "d");
  EXPECT_EQ(len.v.num(), 8);
  EXPECT_EQ(r.cells(4, 42, 3), "  8");
  EXPECT_EQ(r.con.last_key(), key::kEsc);
}

TEST(Read, ValidationOnUnchangedFieldAndOnEndKeys) {
  Rig r;
  Var v{Value::text("ok")};
  int checks = 0;
  bool allow = false;
  GetField f = v.field(0, 0);
  f.valid = [&] {
    ++checks;
    return allow;
  };
  r.con.add_get(f);
  r.term.key(key::kPgUp);
  r.term.key(key::kCtrlEnd);
  r.term.key(key::ctrl('a'));  // Home: no validation
  r.term.key(key::kF1);        // ignored
  r.term.key(key::kEnter);
  EXPECT_THROW(r.con.read(), QuitProgram);  // still held when no key can come any more
  EXPECT_EQ(checks, 3);
  EXPECT_EQ(v.sets, 0);
}

TEST(Read, ValidationThatDropsTheFieldsEndsTheRead) {
  Rig r;
  r.settings.confirm = true;
  Var a{Value::text("a")}, b{Value::text("b")};
  GetField f = a.field(0, 0);
  f.valid = [&] {
    r.con.clear_gets();
    return true;
  };
  r.con.add_get(f);
  r.con.add_get(b.field(1, 0));
  r.term.type("x\ry\r");
  r.con.read();
  EXPECT_EQ(a.v.str(), "x");
  EXPECT_EQ(b.v.str(), "b");
  EXPECT_EQ(r.term.keys_left(), 2u);
}

TEST(Read, WideFieldContinuesOnTheFollowingRows) {
  Rig r;
  Var v{Value::text(std::string(200, '.'))};
  r.con.add_get(v.field(10, 30));
  EXPECT_EQ(r.row(10), std::string(30, ' ') + std::string(50, '.'));
  EXPECT_EQ(r.row(13), std::string(30, ' ') + std::string(50, '.'));
  EXPECT_EQ(r.row(14), std::string(80, ' '));
  r.term.type(std::string(52, 'a'));
  r.term.type("Z");
  r.term.key(key::kCtrlEnd);
  r.con.read();
  EXPECT_EQ(r.cells(11, 30, 4), "aaZ.");
  EXPECT_EQ(v.v.str(), std::string(52, 'a') + "Z" + std::string(147, '.'));
  EXPECT_EQ(r.term.shown().cursor_row(), 11);  // where the last key was awaited
  EXPECT_EQ(r.term.shown().cursor_col(), 33);
}

TEST(Read, OnlyThePartOnTheScreenIsEdited) {
  Rig r;
  r.settings.confirm = true;
  Var v{Value::text(std::string(200, '.'))};
  r.con.add_get(v.field(23, 0));  // rows 23 and 24 hold 160 of the 200
  r.term.key(key::kIns);
  r.term.type(std::string(170, 'a'));
  r.term.key(key::kEnter);
  r.con.read();
  EXPECT_EQ(v.v.str(), std::string(160, 'a') + std::string(40, '.'));
  EXPECT_EQ(r.term.shown().cursor_row(), 24);
  EXPECT_EQ(r.term.shown().cursor_col(), 79);
}

// A field confined to three rows of 79 columns (rows 12-14 from column 1) holds 300 positions: it
// scrolls by whole rows to keep the cursor in view, never draws past its rows, and every position
// can be edited.
TEST(Read, ConfinedFieldScrollsInsideItsRows) {
  Rig r;
  r.settings.confirm = true;
  r.con.say(15, 0, "under");
  std::string start;
  for (int i = 0; i < 300; ++i) start += static_cast<char>('a' + i / 79);  // row by row: a, b, c, d
  Var v{Value::text(start)};
  GetField f = v.field(12, 1);
  f.rows = 3;
  r.con.add_get(f);
  EXPECT_EQ(r.cells(12, 1, 79), std::string(79, 'a'));
  EXPECT_EQ(r.cells(14, 1, 79), std::string(79, 'c'));
  EXPECT_EQ(r.row(15).substr(0, 5), "under");
  // End of the visible part, one more row down: the window shows rows b, c, d and the rest of d's row
  // blank; typing at the last position edits the value's last byte.
  for (int i = 0; i < 299; ++i) r.term.key(key::kRight);
  r.term.type("Z");
  r.term.key(key::kEnter);
  r.con.read();
  EXPECT_EQ(v.v.str(), start.substr(0, 299) + "Z");
  EXPECT_EQ(r.term.shown().cursor_row(), 14);  // the last row, scrolled up by one
  EXPECT_EQ(r.term.shown().cursor_col(), 1 + 299 % 79);
  EXPECT_EQ(r.term.shown().row_text(12).substr(1, 79), std::string(79, 'b'));
  EXPECT_EQ(r.term.shown().row_text(14).substr(1, 79), std::string(299 % 79, 'd') + "Z" + std::string(79 - 300 % 79, ' '));
  EXPECT_EQ(r.row(15).substr(0, 5), "under");
  // Home scrolls back to the first row.
  r.term.key(key::kHome);
  r.term.key(key::kEnter);
  r.con.read();
  EXPECT_EQ(r.term.shown().cursor_row(), 12);
  EXPECT_EQ(r.term.shown().row_text(12).substr(1, 79), std::string(79, 'a'));
}

// A value that cannot be stored calls the field's refused(), and the cursor stays until a value that
// fits is typed.
TEST(Read, RefusedValueTellsTheField) {
  Rig r;
  r.settings.confirm = true;
  Var v{Value::number(1.5, 5, 2)};
  GetField f = v.field(5, 5);
  int refusals = 0;
  f.refused = [&] { ++refusals; };
  r.con.add_get(f);
  r.term.type("12345\r");
  r.term.key(key::kHome);
  r.term.type("  9.5\r");
  r.con.read();
  EXPECT_EQ(refusals, 1);
  EXPECT_EQ(v.v.num(), 9.5);
  EXPECT_EQ(v.sets, 1);
}

TEST(Read, ThePromptLine) {
  Rig r;
  r.settings.confirm = true;
  r.settings.insert_indicator = false;
  r.con.set_colour("W/B,W/B,B");
  Var line{Value::text(std::string(76, ' '))};
  r.con.say(23, 1, ".");
  r.con.add_get(line.field(23, 3));
  r.term.type("use customer");
  r.term.key(key::kHome);
  r.term.key(key::kIns);
  r.term.type("  ");
  r.term.key(key::kEnter);
  r.con.read();
  EXPECT_EQ(line.v.str(), "  use customer" + std::string(62, ' '));
  EXPECT_EQ(r.row(23), " .   use customer" + std::string(63, ' '));
  EXPECT_EQ(r.con.screen().at(23, 78).attr, 0x17);
  EXPECT_EQ(r.con.screen().at(23, 79).attr, 0x07);  // the field ends at column 78
  EXPECT_EQ(r.con.screen().at(0, 60).ch, ' ');  // the indicator stays off
  EXPECT_EQ(r.term.shown().at(0, 60).ch, ' ');
}

TEST(Read, InsertIndicatorAndCursorShape) {
  for (bool indicator : {true, false}) {
    Rig r;
    r.settings.insert_indicator = indicator;
    r.con.say(0, 55, "0123456789ABCDEFGHIJ");
    r.con.set_cursor_shape(CursorShape::Hidden);
    Var v{Value::text("abc")};
    r.con.add_get(v.field(5, 5));
    r.term.key(key::kIns);
    r.term.key(key::kEnter);
    r.con.read();
    // Shown while the Enter was awaited in insert mode; gone after the read.
    EXPECT_EQ(r.term.shown().row_text(0).substr(55, 20), indicator ? "01234<insert>DEFGHIJ" : "0123456789ABCDEFGHIJ");
    EXPECT_EQ(r.term.shown().cursor_shape(), CursorShape::Half);
    EXPECT_EQ(r.row(0).substr(55, 20), "0123456789ABCDEFGHIJ");
    EXPECT_EQ(r.con.screen().cursor_shape(), CursorShape::Hidden);
    EXPECT_TRUE(r.con.insert_mode());  // insert mode lasts into the next read
    r.term.key(key::kIns);
    r.term.key(key::kEnter);
    r.con.read();
    EXPECT_EQ(r.term.shown().cursor_shape(), CursorShape::Underline);
    EXPECT_EQ(r.term.shown().row_text(0).substr(55, 20), "0123456789ABCDEFGHIJ");
  }
}

TEST(Read, InvalidDateNoticeUntilTheNextKey) {
  // Seen at the moment the next key is awaited: only with the indicator setting on.
  for (bool indicator : {true, false}) {
    Rig r;
    r.settings.insert_indicator = indicator;
    Var d{Value::date(kBlankDate)};
    r.con.add_get(d.field(3, 17));
    r.term.type("023024\r");
    EXPECT_THROW(r.con.read(), QuitProgram);  // the script ends while the date is refused
    EXPECT_EQ(r.term.shown().row_text(0).substr(68, 12), indicator ? "Invalid date" : std::string(12, ' '));
    EXPECT_EQ(r.term.shown().cursor_col(), 17 + 7);  // the cursor stayed on the last digit
    EXPECT_EQ(r.row(0), std::string(80, ' '));
  }
  // A refused number says nothing.
  {
    Rig r;
    r.settings.insert_indicator = true;
    Var n{Value::number(1, 3, 0)};
    r.con.add_get(n.field(3, 17));
    r.term.type("1-2\r");
    EXPECT_THROW(r.con.read(), QuitProgram);
    EXPECT_EQ(r.term.shown().row_text(0), std::string(80, ' '));
  }
  // Gone with the next key.
  Rig r;
  r.settings.insert_indicator = true;
  Var d{Value::date(kBlankDate)};
  r.con.add_get(d.field(3, 17));
  r.term.type("023024\r");
  r.term.key(key::kHome);
  r.term.key(key::kEsc);
  r.con.read();
  EXPECT_EQ(r.term.shown().row_text(0), std::string(80, ' '));
  EXPECT_EQ(r.term.shown().cursor_col(), 17);
}

TEST(Read, AnAbortFromSetLeavesTheScreenTidy) {
  Rig r;
  r.settings.insert_indicator = true;
  r.con.set_cursor_shape(CursorShape::Block);
  Var v{Value::text("abc")};
  GetField f = v.field(2, 2);
  f.set = [](const Value&) { throw AbortCommand{}; };
  r.con.add_get(f);
  r.term.key(key::kIns);
  r.term.type("x\r");
  EXPECT_THROW(r.con.read(), AbortCommand);
  EXPECT_EQ(r.row(0), std::string(80, ' '));
  EXPECT_EQ(r.con.screen().cursor_shape(), CursorShape::Block);
}

TEST(Read, FieldsWithNothingToEdit) {
  Rig r;
  Var empty{Value::text("")}, unset{Value()}, off{Value::text("abc")};
  r.con.add_get(empty.field(1, 1));
  r.con.add_get(unset.field(2, 1));
  r.con.add_get(off.field(30, 1));  // below the screen
  r.con.add_get(off.field(1, 85));
  r.term.type("xyz");
  r.term.key(key::kBackspace);
  r.term.key(key::kDel);
  r.term.type("\r\r\r\r");
  r.con.read();
  EXPECT_EQ(empty.sets + unset.sets + off.sets, 0);
  EXPECT_EQ(off.v.str(), "abc");
  EXPECT_EQ(r.con.last_key(), key::kEnter);
}

// A field of a file of another code page: what is typed is stored as that page's bytes and drawn as
// it looks; a character the page cannot hold is refused with a message on row 24 from column 1, which
// goes at the next key and gives back what it covered. A number passes over such a key in silence.
TEST(Read, TypingIsTakenInTheFieldsCodePage) {
  struct Case {
    CodePage page;
    const char* picture;
    const char* before;  // typed (UTF-8, as a terminal sends it) before the pause
    const char* after;   // typed after it
    std::string stored;  // the field's bytes afterwards
    std::string refusal; // row 24 during the pause, from column 1
  } cases[] = {
      {CodePage::k850, "", "S\u00F8\u20AC", "ren", "S\x9Bren   ", "Not typed: code page 850 cannot hold that character"},
      {CodePage::k1252, "", "Caf\u00E9 \u00D8", "", "Caf\xE9 \xD8  ", ""},
      {CodePage::k1252, "@!", "m\u00FCller", "", "M\xFCLLER  ", ""},  // @! raises ASCII letters only
      {CodePage::k866, "", "\u042F\u00E9", "", "\x9F       ", "Not typed: code page 866 cannot hold that character"},
      {CodePage::k437, "", "\u00A7", "x", "x       ", "Not typed: code page 437 cannot hold that character"},
      {CodePage::kForeign, "", "\u00E9", "e", "e       ", "Not typed: code page 1255 takes only ASCII here"},
  };
  for (const Case& c : cases) {
    Rig r;
    r.con.say(24, 1, "Record No. 7");
    Var v{Value::text(std::string(8, ' '))};
    GetField f = v.field(1, 0, c.picture);
    f.codepage = c.page == CodePage::kForeign ? NamedCodePage{CodePage::kForeign, "1255"} : named(c.page);
    r.con.add_get(f);
    r.term.type_utf8(c.before);
    std::string during;
    r.term.on_idle([&] {
      during = r.con.screen().row_utf8(24).substr(1, c.refusal.size());
      r.term.type_utf8(std::string(c.after) + "\r");
    });
    r.con.read();
    EXPECT_EQ(v.v.str(), c.stored) << c.before;
    EXPECT_EQ(during, c.refusal) << c.before;
    EXPECT_EQ(r.con.screen().row_utf8(24).substr(0, 14), " Record No. 7 ") << c.before;
    const std::string looks = utf8_of(c.page, c.stored);
    EXPECT_EQ(r.con.screen().row_utf8(1).substr(0, looks.size()), looks) << c.before;
  }
  Rig r;
  Var n{Value::integer(5)};
  GetField f = n.field(1, 0, "999");
  f.codepage = named(CodePage::k850);
  r.con.add_get(f);
  r.term.type_utf8("\u20AC7\r");
  r.con.read();
  EXPECT_EQ(n.v.num(), 7);
  EXPECT_EQ(r.con.screen().row_text(24), std::string(80, ' '));
}

// A field of UTF-8 text keeps its width in bytes and is edited by characters: the cursor steps over
// whole sequences, Del and Backspace take a whole one, what follows moves up and the field's end takes
// the blanks; a character that would not fit whole is refused on row 24. (Keys: ^A Home, ^D Right,
// ^S Left, ^G Del, ^H Backspace, ^V Ins, ^Y to the end.)
TEST(Read, Utf8TextIsEditedByCharacters) {
  struct Case {
    const char* given;
    const char* typed;
    std::string stored;
    int cursor_col;       // after the keys (before Enter)
    std::string refusal;  // row 24 from column 1
  } cases[] = {
      {"", "S\u00F8ren", "S\xC3\xB8ren    ", 5, ""},
      {"S\xC3\xB8ren", "\x01\x04\x07", "Sren      ", 1, ""},                  // Del takes ø whole
      {"S\xC3\xB8ren", "\x01\x04\x04\x08", "Sren      ", 1, ""},              // so does Backspace
      {"S\xC3\xB8ren", "\x01\x04o", "Soren     ", 2, ""},                      // overwritten: one byte back
      {"Soren", "\x01\x04\u00F8", "S\xC3\xB8ren    ", 2, ""},                // ...and one byte taken
      {"Soren", "\x01\x16\u4E2D", "\xE4\xB8\xADSoren  ", 2, ""},              // inserted: wide, two columns
      {"abcdefghi", "\x01\x16\u00E9", "abcdefghi ", 0,
       "Not typed: that character takes 2 bytes, the field has room for 1"},
      {"abcdefgh", "\x01\x16\u00E9\u00E9", "\xC3\xA9" "abcdefgh", 1,
       "Not typed: that character takes 2 bytes, the field has room for 0"},
      {"a\xFF" "b", "\x01\x04\x07", "ab        ", 1, ""},                     // a stray byte is a character
      {"\xC3\xA9t\xC3\xA9", "\x01\x04\x19", "\xC3\xA9        ", 1, ""},       // ^Y blanks every byte after
  };
  for (const Case& c : cases) {
    Rig r;
    std::string given = c.given;
    given.resize(10, ' ');
    Var v{Value::text(given)};
    GetField f = v.field(1, 0);
    f.codepage = named(CodePage::kUtf8);
    r.con.add_get(f);
    r.term.type_utf8(c.typed);
    std::string during;
    int col = -1;
    r.term.on_idle([&] {
      during = r.con.screen().row_utf8(24).substr(1, c.refusal.size());
      col = r.con.screen().cursor_col();
      r.term.type("\r");
    });
    r.con.read();
    r.con.set_insert_mode(false);
    EXPECT_EQ(v.v.str(), c.stored) << c.typed;
    EXPECT_EQ(col, c.cursor_col) << c.typed;
    EXPECT_EQ(during, c.refusal) << c.typed;
    // Drawn as it looks, blanks to the field's width and nothing past it.
    const std::string looks = utf8_of(CodePage::kUtf8, c.stored);
    EXPECT_EQ(r.con.screen().row_utf8(1).substr(0, looks.size()), looks) << c.typed;
    EXPECT_EQ(r.con.screen().at(1, 9).attr, r.con.screen().at(1, 0).attr) << c.typed;
    EXPECT_NE(r.con.screen().at(1, 10).attr, r.con.screen().at(1, 0).attr) << c.typed;
  }
}

}  // namespace
}  // namespace qz
