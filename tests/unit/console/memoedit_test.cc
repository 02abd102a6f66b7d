// The memo editor on the headless console: keys in, the text it returns and the window's cells out.
#include "runtime/console/memoedit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/console/keys.h"
#include "runtime/console/memoedit_text.h"
#include "tests/support/screen_rows.h"
#include "tests/unit/console/rig.h"

namespace qz {
namespace {

using test::keys;
using test::Rig;

// A window of 4 rows of 10 columns: rows 2-5, columns 10-19.
constexpr int kWinTop = 2, kWinLeft = 10, kWinBottom = 5, kWinRight = 19, kWidth = 10;
constexpr int kSave = key::ctrl('w');

struct Edit {
  std::string text;
  std::vector<int> keys;
  bool editable = true;
  bool insert = true;  // the console's insert mode at the start
};

std::string run(Rig& r, const Edit& e) {
  r.con.set_insert_mode(e.insert);
  for (int k : e.keys) r.term.key(k);
  std::string out = memo_edit(r.con, e.text, kWinTop, kWinLeft, kWinBottom, kWinRight, e.editable);
  EXPECT_EQ(r.term.keys_left(), 0u) << "keys left over";
  return out;
}

// The window's rows as shown, blanks at the end taken off.
std::vector<std::string> window(Rig& r) {
  std::vector<std::string> rows;
  for (int row = kWinTop; row <= kWinBottom; ++row) {
    std::string t = r.cells(row, kWinLeft, kWidth);
    rows.push_back(t.substr(0, t.find_last_not_of(' ') + 1));
  }
  return rows;
}

std::string ten_lines() {
  std::string t;
  for (int i = 0; i < 10; ++i) t += "l" + std::to_string(i) + (i < 9 ? "\r\n" : "");
  return t;
}

TEST(MemoEdit, KeysAndTheTextReturned) {
  using namespace key;
  const int kCtrlT = ctrl('t');
  struct Case {
    const char* name;
    Edit edit;
    std::string want;
  } cases[] = {
      // Line ends: CR LF in and out, a lone LF read as one, soft breaks re-flowed away.
      {"types into an empty memo", {"", keys({"abc", kSave})}, "abc"},
      {"enter breaks the line", {"abcd", keys({kRight, kRight, kEnter, kSave})}, "ab\r\ncd"},
      {"CR LF stays", {"a\r\nb\r\n", keys({kSave})}, "a\r\nb\r\n"},
      {"a lone LF is written as CR LF", {"a\nb", keys({kSave})}, "a\r\nb"},
      {"soft breaks are not written", {"aaa\x8D\nbbb ccc\x8D\n", keys({kSave})}, "aaabbb ccc"},
      {"soft break is no place for the cursor", {"ab\x8D\ncd", keys({kRight, kRight, kRight, "X", kSave})}, "abcXd"},
      {"other bytes are kept", {"a\rb\x8D" "c\x1A", keys({kSave})}, "a\rb\x8D" "c\x1A"},
      // Cursor by character.
      {"right across a line end", {"ab\r\ncd", keys({kRight, kRight, kRight, "X", kSave})}, "ab\r\nXcd"},
      {"left across a line end", {"ab\r\ncd", keys({kDown, kLeft, "X", kSave})}, "abX\r\ncd"},
      {"left at the start stays", {"ab", keys({kLeft, "X", kSave})}, "Xab"},
      {"right at the end stays", {"ab", keys({kRight, kRight, kRight, "X", kSave})}, "abX"},
      // By word.
      {"ctrl-right", {"one two three", keys({kCtrlRight, "X", kSave})}, "one Xtwo three"},
      {"ctrl-right over a line end", {"one\r\n  two", keys({kCtrlRight, "X", kSave})}, "one\r\n  Xtwo"},
      {"ctrl-left", {"one two", keys({kCtrlEndDistinct, kCtrlLeft, "X", kSave})}, "one Xtwo"},
      {"ctrl-left over a line end", {"one\r\ntwo", keys({kDown, kCtrlLeft, "X", kSave})}, "Xone\r\ntwo"},
      // By row: "aaaa bbbb cccc" shows as "aaaa bbbb " and "cccc".
      {"end of a wrapped row is its blank", {"aaaa bbbb cccc", keys({kEnd, "X", kSave})}, "aaaa bbbbX cccc"},
      {"end of the last row", {"aaaa bbbb cccc", keys({kDown, kEnd, "X", kSave})}, "aaaa bbbb ccccX"},
      {"home", {"aaaa bbbb cccc", keys({kDown, kRight, kHome, "X", kSave})}, "aaaa bbbb Xcccc"},
      {"down keeps the column", {"abcdef\r\nab\r\nabcdef", keys({kEnd, kDown, kDown, "X", kSave})}, "abcdef\r\nab\r\nabcdefX"},
      {"up keeps the column", {"abcdef\r\nab\r\nabcdef", keys({kCtrlEndDistinct, kUp, kUp, "X", kSave})}, "abcdefX\r\nab\r\nabcdef"},
      {"down on the last row stays", {"ab", keys({kDown, "X", kSave})}, "Xab"},
      {"up on the first row stays", {"ab", keys({kRight, kUp, "X", kSave})}, "aXb"},
      // By page (4 rows) and to the ends.
      {"pgdn", {ten_lines(), keys({kPgDn, "X", kSave})}, "l0\r\nl1\r\nl2\r\nl3\r\nXl4\r\nl5\r\nl6\r\nl7\r\nl8\r\nl9"},
      {"pgup", {ten_lines(), keys({kPgDn, kPgDn, kPgUp, "X", kSave})}, "l0\r\nl1\r\nl2\r\nl3\r\nXl4\r\nl5\r\nl6\r\nl7\r\nl8\r\nl9"},
      {"pgdn stops on the last row", {ten_lines(), keys({kPgDn, kPgDn, kPgDn, kPgDn, "X", kSave})}, "l0\r\nl1\r\nl2\r\nl3\r\nl4\r\nl5\r\nl6\r\nl7\r\nl8\r\nXl9"},
      {"pgup stops on the first row", {ten_lines(), keys({kDown, kPgUp, "X", kSave})}, "Xl0\r\nl1\r\nl2\r\nl3\r\nl4\r\nl5\r\nl6\r\nl7\r\nl8\r\nl9"},
      {"ctrl-home", {"ab\r\ncd", keys({kDown, kRight, kCtrlHome, "X", kSave})}, "Xab\r\ncd"},
      {"ctrl-end goes to the end and does not save", {"ab\r\ncd", keys({kCtrlEndDistinct, "X", kSave})}, "ab\r\ncdX"},
      // Deleting.
      {"del", {"abc", keys({kDel, kSave})}, "bc"},
      {"del at a line end joins", {"ab\r\ncd", keys({kEnd, kDel, kSave})}, "abcd"},
      {"del at the end", {"ab", keys({kCtrlEndDistinct, kDel, kSave})}, "ab"},
      {"backspace", {"abc", keys({kEnd, kBackspace, kSave})}, "ab"},
      {"backspace at a line start joins", {"ab\r\ncd", keys({kDown, kBackspace, kSave})}, "abcd"},
      {"backspace at the start", {"ab", keys({kBackspace, kSave})}, "ab"},
      {"ctrl-t takes the word and its blanks", {"one  two three", keys({kCtrlT, kSave})}, "two three"},
      {"ctrl-t from inside a word", {"one two", keys({kRight, kCtrlT, kSave})}, "otwo"},
      {"ctrl-t on blanks", {"a   b", keys({kRight, kCtrlT, kSave})}, "ab"},
      {"ctrl-t at a line end joins", {"ab\r\ncd", keys({kEnd, kCtrlT, kSave})}, "abcd"},
      {"ctrl-y takes a wrapped row", {"aaaa bbbb cccc", keys({kCtrlY, kSave})}, "cccc"},
      {"ctrl-y takes a line and its end", {"ab\r\ncd\r\nef", keys({kDown, kRight, kCtrlY, kSave})}, "ab\r\nef"},
      {"ctrl-y on the last line", {"ab\r\ncd", keys({kDown, kCtrlY, kSave})}, "ab\r\n"},
      // Insert and overwrite.
      {"overwrite replaces", {"abc", keys({"XY", kSave}), true, false}, "XYc"},
      {"overwrite at a line end inserts", {"ab\r\ncd", keys({kEnd, "XY", kSave}), true, false}, "abXY\r\ncd"},
      {"ins toggles", {"abc", keys({kIns, "X", kIns, "Y", kSave})}, "XYbc"},
      {"enter breaks the line in overwrite too", {"abcd", keys({kRight, kEnter, kSave}), true, false}, "a\r\nbcd"},
      {"tab to the next stop of 4", {"ab", keys({kRight, kTab, kSave})}, "a   b"},
      {"code-page bytes are typed", {"", keys({130, 201, kSave})}, "\x82\xC9"},
      // Reformat goes on to the next paragraph; Ctrl-Right's code stays word right.
      {"ctrl-b", {"ab cd\r\nef", keys({kCtrlBDistinct, "X", kSave})}, "ab cd\r\nXef"},
      {"ctrl-b in the last paragraph", {"ab cd", keys({kCtrlBDistinct, "X", kSave})}, "ab cdX"},
      // 26 is Ctrl-Left: the byte that ends a memo on disk cannot be typed.
      {"0x1A cannot be typed", {"ab", keys({kEnd, 26, "X", kSave})}, "Xab"},
      {"keys of no use here are ignored", {"ab", keys({kF1, kCtrlPgDn, kCtrlPgUp, f(4), 1 + kDistinct, "X", kSave})}, "Xab"},
      // Abandoning gives back the text exactly as given.
      {"esc and Y", {"a\x8D\nb\n", keys({"X", kEsc, "Y"})}, "a\x8D\nb\n"},
      {"esc and y", {"abc", keys({"X", kEnter, kEsc, "y"})}, "abc"},
      {"esc and another answer goes on", {"abc", keys({"X", kEsc, "n", "Y", kSave})}, "XYabc"},
      {"esc and enter goes on", {"abc", keys({kEsc, kEnter, "Z", kSave})}, "Zabc"},
      {"esc twice asks twice", {"abc", keys({"X", kEsc, kEsc, kEsc, "Y"})}, "abc"},
      // View only: moving works, changing does not, Esc and Ctrl-W leave with the text given.
      {"view only changes nothing",
       {"abc\n", keys({"X", kDel, kEnter, kBackspace, kCtrlY, kCtrlT, kIns, kTab, kCtrlBDistinct, kRight, "Y", kEsc}), false},
       "abc\n"},
      {"view only ctrl-w leaves", {"a\x8D\nb", keys({kDown, kSave}), false}, "a\x8D\nb"},
  };
  for (const Case& c : cases) {
    Rig r;
    r.settings.insert_indicator = false;
    EXPECT_EQ(run(r, c.edit), c.want) << c.name;
  }
}

// The keys are one table in the legend's order (the memo windows' help panels), then the keys the
// legend leaves out.
TEST(MemoEdit, KeyTableInTheLegendsOrder) {
  using namespace key;
  const std::vector<int> legend = {
      kLeft, kRight, kCtrlLeft, kCtrlRight, kHome, kEnd,                // CURSOR: Char, Word, Line
      kUp, kDown, kPgUp, kPgDn, kCtrlHome, kCtrlEndDistinct,            // UP DOWN: Line, Page, Top, Bottom
      kDel, ctrl('t'), kCtrlY,                                          // DELETE: Char, Word, Line
      kIns, ctrl('w'), kEsc, kCtrlBDistinct,                            // Insert, Save, Abort, Reformat
      kBackspace, kEnter, kTab,
  };
  const std::span<const int> order = memo::key_order();
  EXPECT_EQ(std::vector<int>(order.begin(), order.end()), legend);
}

TEST(MemoEdit, WindowShowsTheWrappedText) {
  using namespace key;
  struct Case {
    const char* name;
    Edit edit;
    std::vector<std::string> rows;  // the window as last drawn
  } cases[] = {
      {"wraps after the last blank", {"aaaa bbbb cccc dddd eeee", keys({kSave})}, {"aaaa bbbb", "cccc dddd", "eeee", ""}},
      {"re-flows as it is typed", {"aaaa bbbb cccc", keys({"xx", kSave})}, {"xxaaaa", "bbbb cccc", "", ""}},
      {"re-flows as it is deleted", {"xxaaaa bbbb cccc", keys({kDel, kDel, kSave})}, {"aaaa bbbb", "cccc", "", ""}},
      {"cuts a word longer than the window", {"abcdefghijklmnop", keys({kSave})}, {"abcdefghij", "klmnop", "", ""}},
      {"line ends are not shown", {"ab\r\n\r\ncd", keys({kSave})}, {"ab", "", "cd", ""}},
      {"scrolls down with the cursor", {ten_lines(), keys({kDown, kDown, kDown, kDown, kDown, kSave})}, {"l2", "l3", "l4", "l5"}},
      {"scrolls up with the cursor", {ten_lines(), keys({kPgDn, kPgDn, kUp, kUp, kUp, kUp, kUp, kSave})}, {"l3", "l4", "l5", "l6"}},
      {"pgdn turns a page", {ten_lines(), keys({kPgDn, kSave})}, {"l4", "l5", "l6", "l7"}},
      {"the last page fills the window", {ten_lines(), keys({kPgDn, kPgDn, kSave})}, {"l6", "l7", "l8", "l9"}},
      {"ctrl-end shows the end", {ten_lines(), keys({kCtrlEndDistinct, kSave})}, {"l6", "l7", "l8", "l9"}},
      {"ctrl-home shows the top", {ten_lines(), keys({kCtrlEndDistinct, kCtrlHome, kSave})}, {"l0", "l1", "l2", "l3"}},
      {"enter at the bottom scrolls", {"a\r\nb\r\nc\r\nd", keys({kCtrlEndDistinct, kEnter, "e", kSave})}, {"b", "c", "d", "e"}},
      {"view only moves through the text", {ten_lines(), keys({kPgDn, kDown, kEsc}), false}, {"l4", "l5", "l6", "l7"}},
  };
  for (const Case& c : cases) {
    Rig r;
    run(r, c.edit);
    EXPECT_EQ(window(r), c.rows) << c.name;
  }
}

TEST(MemoEdit, DrawsOnlyInsideTheWindowInTheStandardColour) {
  Rig r;
  for (int row = 0; row < kRows; ++row) r.con.say(row, 0, std::string(kCols, '.'));
  r.con.set_colour("GR+/N,GR+/N,B");
  run(r, {"ab\r\ncd", keys({key::kCtrlEndDistinct, "e", kSave})});
  EXPECT_TRUE(test::rows_are(r.con.screen(), kWinTop - 1,
                             {std::string(kCols, '.'),
                              std::string(10, '.') + "ab        " + std::string(60, '.'),
                              std::string(10, '.') + "cde       " + std::string(60, '.'),
                              std::string(10, '.') + "          " + std::string(60, '.'),
                              std::string(10, '.') + "          " + std::string(60, '.'),
                              std::string(kCols, '.')}));
  for (int row = kWinTop; row <= kWinBottom; ++row)
    EXPECT_TRUE(test::cells_have(r.con.screen(), row, kWinLeft, kWidth, test::standard_attr("GR+/N,GR+/N,B")));
  EXPECT_TRUE(test::cells_have(r.con.screen(), kWinTop, kWinLeft - 1, 1, test::standard_attr("")));
}

// Where the cursor stands after some keys, looked at while the editor waits for the next.
TEST(MemoEdit, CursorStandsWhereTypingGoes) {
  using namespace key;
  struct Case {
    std::vector<int> keys;
    int row, col;
  } cases[] = {
      {{}, 2, 10},
      {{kEnd}, 2, 19},                 // the blank that ends "aaaa bbbb "
      {{kDown}, 3, 10},
      {{kDown, kEnd}, 3, 14},          // after "cccc", the end of the text
      {{kCtrlEndDistinct}, 3, 14},
      {{kCtrlEndDistinct, 'd', 'd', 'd', 'd', 'd', 'd'}, 4, 10},  // "ccccdddddd" no longer fits its row
  };
  for (const auto& c : cases) {
    Rig r;
    r.con.set_insert_mode(true);
    for (int k : c.keys) r.term.key(k);
    int row = -1, col = -1;
    CursorShape shape = CursorShape::Hidden;
    r.term.on_idle([&] {
      row = r.con.row();
      col = r.con.col();
      shape = r.term.shown().cursor_shape();
      r.term.key(kSave);
    });
    r.con.set_cursor(23, 7);
    r.con.set_cursor_shape(CursorShape::Hidden);
    memo_edit(r.con, "aaaa bbbb cccc", kWinTop, kWinLeft, kWinBottom, kWinRight, true);
    EXPECT_EQ(row, c.row) << testing::PrintToString(c.keys);
    EXPECT_EQ(col, c.col) << testing::PrintToString(c.keys);
    EXPECT_EQ(shape, CursorShape::Half);
    // The cursor has its place and shape back.
    EXPECT_EQ(r.con.row(), 23);
    EXPECT_EQ(r.con.col(), 7);
    EXPECT_EQ(r.con.screen().cursor_shape(), CursorShape::Hidden);
  }
}

// Row 0 from column 55, as the editor found it.
constexpr char kRow0[] = "0123456789ABCDEFGHIJKLMNO";

TEST(MemoEdit, InsertIndicatorAsReadShowsIt) {
  for (bool setting : {true, false}) {
    Rig r;
    r.settings.insert_indicator = setting;
    r.con.say(0, 55, kRow0);
    r.con.set_insert_mode(true);
    std::vector<std::string> seen;  // row 0 from column 55 at each idle
    r.term.on_idle([&] {
      seen.push_back(r.cells(0, 55, 25));
      r.term.key(key::kIns);
      r.term.on_idle([&] {
        seen.push_back(r.cells(0, 55, 25));
        r.term.key(key::kIns);
        r.term.key(kSave);
      });
    });
    memo_edit(r.con, "ab", kWinTop, kWinLeft, kWinBottom, kWinRight, true);
    const std::string with = setting ? "01234<insert>DEFGHIJKLMNO" : kRow0;
    EXPECT_EQ(seen, (std::vector<std::string>{with, kRow0})) << setting;
    EXPECT_EQ(r.cells(0, 55, 25), kRow0) << setting;  // shown again, and gone when the editor returns
  }
  // Ins changes the console's one insert mode: the next READ goes on in it.
  Rig r;
  run(r, {"ab", keys({key::kIns, kSave})});
  EXPECT_FALSE(r.con.insert_mode());
}

TEST(MemoEdit, AbortQuestionCoversRowZeroAndPutsItBack) {
  Rig r;
  r.settings.insert_indicator = true;
  r.con.say(0, 55, kRow0);
  r.con.set_insert_mode(true);
  std::vector<std::string> seen;
  r.term.key(key::kEsc);
  r.term.on_idle([&] {
    seen.push_back(r.cells(0, 55, 25));
    r.term.key('n');
    r.term.on_idle([&] {
      seen.push_back(r.cells(0, 55, 25));
      r.term.key(key::kEsc);
      r.term.key('Y');
    });
  });
  EXPECT_EQ(memo_edit(r.con, "ab", kWinTop, kWinLeft, kWinBottom, kWinRight, true), "ab");
  EXPECT_EQ(seen, (std::vector<std::string>{"01234Abort Edit? (Y/N)MNO", "01234<insert>DEFGHIJKLMNO"}));
  EXPECT_EQ(r.cells(0, 55, 25), kRow0);
}

TEST(MemoEdit, WindowIsCutToTheScreen) {
  Rig r;
  for (int k : keys({key::kCtrlEndDistinct, "xyz", kSave})) r.term.key(k);
  EXPECT_EQ(memo_edit(r.con, std::string(100, 'a'), 23, 70, 40, 120, true), std::string(100, 'a') + "xyz");
  EXPECT_EQ(r.cells(23, 70, 10), std::string(10, 'a'));
  EXPECT_EQ(r.cells(24, 70, 10), "xyz       ");
}

// A megabyte in one paragraph and in short lines: typing at the start, the end and between.
TEST(MemoEdit, LongTexts) {
  using namespace key;
  std::string words, lines;
  for (int i = 0; i < 200000; ++i) words += "word ";
  for (int i = 0; i < 50000; ++i) lines += "some words in a line\r\n";
  struct Case {
    const char* name;
    const std::string& text;
    std::vector<int> keys;
    std::string want;
    std::vector<std::string> rows;
  } cases[] = {
      {"one paragraph", words, keys({"ab", kCtrlEndDistinct, "Z", kCtrlHome, kDel, kSave}), "b" + words + "Z",
       {"bword", "word word", "word word", "word word"}},
      {"typing at the top moves every row", words, keys({"abcdefgh abcdefgh ", kCtrlEndDistinct, kSave}),
       "abcdefgh abcdefgh " + words, {"word word", "word word", "word word", ""}},
      {"lines", lines, keys({kPgDn, kPgDn, kPgDn, "X", kCtrlEndDistinct, kBackspace, kBackspace, kSave}),
       lines.substr(0, 4 * 22) + "X" + lines.substr(4 * 22, lines.size() - 4 * 22 - 3),
       {"some", "words in", "a lin", ""}},
  };
  for (const Case& c : cases) {
    Rig r;
    r.con.set_insert_mode(true);
    for (int k : c.keys) r.term.key(k);
    EXPECT_TRUE(memo_edit(r.con, c.text, kWinTop, kWinLeft, kWinBottom, kWinRight, true) == c.want) << c.name;
    EXPECT_EQ(window(r), c.rows) << c.name;
  }
}

// A memo of a file of another code page: shown as it looks, typed as that page's bytes; a character
// it cannot hold is refused with a message on row 24 until the next key.
TEST(MemoEdit, TextOfAnotherCodePage) {
  Rig r;
  r.con.set_insert_mode(true);
  const std::string text = of_utf8(CodePage::k850, "Bjørn");
  r.term.type_utf8("Å€");
  std::string during;
  r.term.on_idle([&] {
    during = r.con.screen().row_utf8(24);
    r.term.type_utf8("ß");
    r.term.key(kSave);
  });
  const std::string out = memo_edit(r.con, text, kWinTop, kWinLeft, kWinBottom, kWinRight, true, named(CodePage::k850));
  EXPECT_EQ(out, of_utf8(CodePage::k850, "ÅßBjørn"));
  EXPECT_EQ(during.substr(0, 53), " Not typed: code page 850 cannot hold that character ");
  EXPECT_EQ(r.con.screen().row_text(24), std::string(80, ' '));
  EXPECT_EQ(r.con.screen().row_utf8(kWinTop).find("ÅßBjørn"), std::size_t{kWinLeft});  // drawn in its page
}

// A UTF-8 memo is edited by characters: Left, Del and Backspace go over whole sequences (a stray
// byte is one of its own), typing stores a character's bytes, rows of the 10-column window are cut
// by columns between characters, and a wide character that would reach past the edge begins the
// next row.
TEST(MemoEdit, Utf8TextByCharacters) {
  struct Case {
    const char* text;
    std::vector<int> keys;  // then the characters typed, then Ctrl-W
    const char* typed;
    std::string want;
    std::vector<std::string> rows;  // the window as shown, in UTF-8
  } cases[] = {
      {"Gr\xC3\xBC\xC3\x9F" "e", {key::kEnd, key::kLeft, key::kLeft, key::kBackspace}, "ss",
       "Grssße", {"Grssße"}},
      {"\xC3\xB8\xFFx", {key::kRight, key::kDel}, "\u00E6", "\xC3\xB8\xC3\xA6x", {"øæx"}},
      {"abcdefgh\xE4\xB8\xAD\xE6\x96\x87", {}, "", "abcdefgh\xE4\xB8\xAD\xE6\x96\x87",
       {"abcdefgh中", "文"}},
      {"abcdefghi\xE4\xB8\xAD", {}, "", "abcdefghi\xE4\xB8\xAD", {"abcdefghi", "中"}},
      {"\xD0\x96\xD0\x96 \xD0\x96\xD0\x96\xD0\x96 \xD0\x96\xD0\x96\xD0\x96\xD0\x96", {key::kDown, key::kEnd}, "!",
       "\xD0\x96\xD0\x96 \xD0\x96\xD0\x96\xD0\x96 \xD0\x96\xD0\x96\xD0\x96\xD0\x96!", {"ЖЖ ЖЖЖ", "ЖЖЖЖ!"}},
  };
  for (const Case& c : cases) {
    Rig r;
    r.con.set_insert_mode(true);
    for (int k : c.keys) r.term.key(k);
    r.term.type_utf8(c.typed);
    std::vector<std::string> rows;
    r.term.on_idle([&] {
      for (int row = kWinTop; row < kWinTop + static_cast<int>(c.rows.size()); ++row) {
        std::string t = r.con.screen().row_utf8(row).substr(std::size_t{kWinLeft});
        t = t.substr(0, t.find_last_not_of(' ') + 1);
        rows.push_back(t.substr(0, t.find("  ")));
      }
      r.term.key(kSave);
    });
    const std::string out = memo_edit(r.con, c.text, kWinTop, kWinLeft, kWinBottom, kWinRight, true, named(CodePage::kUtf8));
    EXPECT_EQ(out, c.want) << c.text;
    EXPECT_EQ(rows, c.rows) << c.text;
  }
}

}  // namespace
}  // namespace qz
