#include <gtest/gtest.h>

#include "runtime/console/keys.h"
#include "tests/unit/console/rig.h"

namespace qz {
namespace {

using test::Rig;

TEST(Screen, SayWritesInTheStandardColourAndMovesTheCursor) {
  Rig r;
  r.con.set_colour("W/B,W/R,B");
  r.con.say(3, 10, "Hello");
  EXPECT_EQ(r.cells(3, 9, 7), " Hello ");
  EXPECT_EQ(r.con.screen().at(3, 10).attr, 0x17);
  EXPECT_EQ(r.con.row(), 3);
  EXPECT_EQ(r.con.col(), 15);
}

TEST(Screen, SayValueAndTheLeftAlignPicture) {
  struct Case {
    Value v;
    const char* picture;
    const char* shown;
  } cases[] = {
      {Value::number(12.5, 8, 2), "", "   12.50"},
      {Value::number(12.5, 8, 2), "@B", "12.50"},
      {Value::integer(1234), "@B", "1234"},
      {Value::integer(-7), "", "        -7"},
      {Value::logical(true), "", ".T."},
      {Value::text("  text "), "@B", "  text "},  // @B leaves texts alone
  };
  for (const Case& c : cases) {
    Rig r;
    r.con.say(0, 0, c.v, c.picture);
    const std::string want = c.shown;
    EXPECT_EQ(r.cells(0, 0, want.size() + 1), want + " ") << c.shown;
    EXPECT_EQ(r.con.col(), static_cast<int>(want.size())) << c.shown;
  }
}

// A file's text keeps its bytes on the screen and is drawn in its code page, line output (? and LIST)
// and the scrolled rows included; bytes below 0x80 look alike in every page and carry none.
TEST(Screen, TextOfAnotherCodePageIsDrawnInIt) {
  Rig r;
  const std::string name = of_utf8(CodePage::k850, "Søren Ørsted");
  r.con.say(2, 0, name, CodePage::k850);
  r.con.say(2, 20, "\x9B");  // the program's own text: code page 437's ¢
  EXPECT_EQ(r.row(2).substr(0, 12), name);
  EXPECT_EQ(r.con.screen().row_utf8(2).substr(0, 24), "Søren Ørsted        ¢");
  EXPECT_EQ(r.con.screen().at(2, 0).cp, 0);
  EXPECT_EQ(r.con.screen().at(2, 1).cp, static_cast<uint8_t>(CodePage::k850));
  r.con.say(3, 0, Value::text(of_utf8(CodePage::k1252, "Café Müller")), {}, CodePage::k1252);
  EXPECT_EQ(r.con.screen().row_utf8(3).substr(0, 13), "Café Müller");
  r.con.set_cursor(24, 0);
  r.con.qout(of_utf8(CodePage::k866, "Москва"), Console::OnEsc::Go, CodePage::k866);
  r.con.qout("next");
  EXPECT_EQ(r.con.screen().row_utf8(23).substr(0, 12), "Москва");
  r.con.say(5, 0, of_utf8(CodePage::k1252, "é"), CodePage::kForeign);  // shown as 437 bytes
  EXPECT_EQ(r.con.screen().row_utf8(5).substr(0, 2), "Θ");
}

// UTF-8 text: one cell a character, two for a wide one, U+FFFD for a byte that begins none; the
// cursor after the columns taken. A write over half of a wide character blanks the other half, and
// one that would put half of it past the edge leaves it out. Line output wraps by columns.
TEST(Screen, Utf8TextTakesACellACharacter) {
  Rig r;
  r.con.say(2, 0, "De OOo \xC3\xA0 LibreOffice", CodePage::kUtf8);
  EXPECT_EQ(r.con.screen().row_utf8(2).substr(0, 26), "De OOo à LibreOffice     ");
  EXPECT_EQ(r.con.col(), 20);
  r.con.say(3, 0, "\xE4\xB8\xAD\xFFx", CodePage::kUtf8);
  const Screen& s = r.con.screen();
  EXPECT_EQ(s.at(3, 0).shown(), U'中');
  EXPECT_TRUE(s.at(3, 1).wide_right());
  EXPECT_EQ(s.at(3, 2).shown(), 0xFFFDu);
  EXPECT_EQ(s.at(3, 3).shown(), U'x');
  EXPECT_EQ(s.at(3, 3).cp, 0);  // ASCII looks alike in every page
  EXPECT_EQ(s.row_utf8(3).substr(0, 8), "中\uFFFDx ");
  r.con.say(3, 1, "y");  // over the right half
  EXPECT_EQ(s.row_utf8(3).substr(0, 5), " y\uFFFD");
  r.con.say(4, 0, "\xE6\x96\x87\xE6\x96\x87", CodePage::kUtf8);
  r.con.say(4, 2, "z");  // over the left half of the second
  EXPECT_EQ(s.row_utf8(4).substr(0, 5), "文z ");
  r.con.say(6, 0, "\xF0\xA0\x80\x80\xC3\xA9", CodePage::kUtf8);  // U+20000, past the first plane; é
  EXPECT_EQ(s.at(6, 0).shown(), 0x20000u);
  EXPECT_TRUE(s.at(6, 1).wide_right());
  EXPECT_EQ(s.at(6, 2), (Cell{0xE9, s.at(6, 2).attr, static_cast<uint8_t>(CodePage::kLatin1)}));  // as Latin-1 draws it
  r.con.say(5, 79, "\xE6\x96\x87", CodePage::kUtf8);
  EXPECT_EQ(s.at(5, 79).shown(), U' ');
  r.con.set_cursor(10, 0);
  r.con.qqout(std::string(79, '-') + "\xE6\x96\x87\xC3\xB8", Console::OnEsc::Go, CodePage::kUtf8);
  EXPECT_EQ(s.at(10, 79).shown(), U' ');  // the wide one goes to the next line whole
  EXPECT_EQ(s.row_utf8(11).substr(0, 6), "文ø ");
  EXPECT_EQ(r.con.col(), 3);
}

TEST(Screen, WritesOutsideTheGridAreClipped) {
  Rig r;
  r.con.say(30, 5, "lost");
  r.con.say(-1, 5, "lost");
  r.con.say(4, 76, "abcdefgh");  // the rest past column 79 goes, nothing wraps
  r.con.say(5, -2, "xyz");
  r.con.clear_eol(40, 0);
  r.con.box(-3, -3, 2, 90, "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA");
  EXPECT_EQ(r.cells(4, 76, 4), "abcd");
  EXPECT_EQ(r.row(5).substr(0, 2), "z ");
  EXPECT_EQ(r.row(6), std::string(80, ' '));
  EXPECT_EQ(r.con.screen().at(2, 0).ch, 0xCD);  // the box's bottom edge, the rest clipped
  for (int row = 7; row < kRows; ++row) EXPECT_EQ(r.row(row), std::string(80, ' ')) << row;
}

TEST(Screen, ClearToEndOfLineAndScreen) {
  Rig r;
  for (int row = 0; row < kRows; ++row) r.con.say(row, 0, std::string(80, 'x'));
  r.con.clear_eol(3, 70);
  EXPECT_EQ(r.row(3), std::string(70, 'x') + std::string(10, ' '));
  EXPECT_EQ(r.row(4), std::string(80, 'x'));
  r.con.clear_eos(10, 40);
  EXPECT_EQ(r.row(9), std::string(80, 'x'));
  EXPECT_EQ(r.row(10), std::string(40, 'x') + std::string(40, ' '));
  EXPECT_EQ(r.row(24), std::string(80, ' '));
  EXPECT_EQ(r.con.row(), 10);
  EXPECT_EQ(r.con.col(), 40);
  r.con.set_colour("GR+/B");
  r.con.clear();
  EXPECT_EQ(r.con.screen().at(24, 79), (Cell{' ', 0x1E}));
  EXPECT_EQ(r.con.row(), 0);
}

TEST(Screen, BoxWithEightFrameCharacters) {
  Rig r;
  const std::string frame = "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA";
  r.con.say(3, 0, std::string(80, '.'));
  r.con.box(2, 10, 5, 15, frame);
  EXPECT_EQ(r.cells(2, 10, 6), "\xC9\xCD\xCD\xCD\xCD\xBB");
  EXPECT_EQ(r.cells(3, 9, 8), ".\xBA....\xBA.");  // the inside is not filled
  EXPECT_EQ(r.cells(5, 10, 6), "\xC8\xCD\xCD\xCD\xCD\xBC");
  EXPECT_EQ(r.con.row(), 3);
  EXPECT_EQ(r.con.col(), 11);
  r.con.box(10, 0, 12, 3, frame + " ");  // a ninth character fills the inside
  EXPECT_EQ(r.cells(11, 0, 4), "\xBA  \xBA");
  r.con.box(20, 0, 20, 4, frame);  // one row: a rule of the top character
  EXPECT_EQ(r.cells(20, 0, 6), "\xCD\xCD\xCD\xCD\xCD ");
  r.con.box(0, 0, 1, 1, "ab");  // too short a frame draws nothing
  EXPECT_EQ(r.cells(0, 0, 2), "  ");
}

TEST(Screen, SaveAndRestoreKeepTheCursorShape) {
  Rig r;
  r.con.say(1, 1, "before");
  SavedScreen saved = r.con.save();
  r.con.clear();
  r.con.say(1, 1, "after!");
  r.con.set_cursor_shape(CursorShape::Hidden);
  r.con.restore(saved);
  EXPECT_EQ(r.cells(1, 1, 6), "before");
  EXPECT_EQ(r.con.row(), 1);
  EXPECT_EQ(r.con.col(), 7);
  EXPECT_EQ(r.con.screen().cursor_shape(), CursorShape::Hidden);
}

TEST(Screen, ConsoleLinesScrollAtTheBottom) {
  Rig r;
  r.con.set_cursor(22, 0);
  r.con.qout("line 23");
  r.con.qout("line 24");
  EXPECT_EQ(r.cells(24, 0, 8), "line 24 ");
  r.con.qout("line 25");
  EXPECT_EQ(r.cells(23, 0, 7), "line 24");
  EXPECT_EQ(r.cells(24, 0, 8), "line 25 ");
  EXPECT_EQ(r.cells(22, 0, 7), "line 23");
  // A long line continues on the next row, scrolling again.
  r.con.qout(std::string(80, 'a') + "bc");
  EXPECT_EQ(r.row(23), std::string(80, 'a'));
  EXPECT_EQ(r.cells(24, 0, 3), "bc ");
  EXPECT_EQ(r.con.col(), 2);
  r.con.qqout("de");
  EXPECT_EQ(r.cells(24, 0, 5), "bcde ");
}

TEST(Screen, ConsoleLinesBreakAtLineEndsInTheText) {
  Rig r;
  r.con.set_cursor(5, 0);
  r.con.qout(std::string(30, 'x'));  // a longer earlier line where the text will go
  r.con.set_cursor(4, 0);
  r.con.qout("one\r\ntwo\x8D\nthree\nfour\rx");
  EXPECT_EQ(r.cells(5, 0, 4), "one ");  // the new line starts blank
  EXPECT_EQ(r.cells(6, 0, 4), "two ");
  EXPECT_EQ(r.cells(7, 0, 6), "three ");
  // A CR not followed by LF is an ordinary byte, drawn as its glyph.
  EXPECT_EQ(r.cells(8, 0, 6), std::string("four\rx"));
}

TEST(Screen, LongOutputIsPresentedEveryFiftyMilliseconds) {
  Rig r;
  const int before = r.term.presents();
  r.con.qout("a");
  r.con.qout("b");
  EXPECT_EQ(r.term.presents(), before);  // no time has passed on the virtual clock
  r.term.vclock().advance(50);
  r.con.qout("c");
  EXPECT_EQ(r.term.presents(), before + 1);
  EXPECT_EQ(r.term.shown().row_text(3).substr(0, 1), "c");
  r.con.qout("d");
  EXPECT_EQ(r.term.presents(), before + 1);
}

// Whole-screen scrolling moves no rows (the rows are a ring); what it shows must be what moving them
// would show, also for a scroll of part of the screen, a saved screen and row 0's origin.
TEST(Screen, ScrollingTheWholeScreenManyTimesKeepsEveryRowInItsPlace) {
  Screen s;
  for (int r = 0; r < kRows; ++r) s.put(r, 0, "row " + std::to_string(r), 0x07);
  EXPECT_FALSE(s.top_row_scrolled());
  for (int i = 0; i < 1000; ++i) {
    s.scroll_up(0, kRows - 1, 0x17);
    s.put(kRows - 1, 0, "new " + std::to_string(i), 0x17);
  }
  EXPECT_TRUE(s.top_row_scrolled());
  for (int r = 0; r < kRows; ++r) EXPECT_EQ(s.row_text(r).substr(0, 7), "new " + std::to_string(975 + r)) << r;
  const Screen saved = s;
  s.scroll_up(10, 12, 0x07);  // part of the screen: rows 11 and 12 move up, row 12 is blanked
  EXPECT_EQ(s.row_text(10).substr(0, 8), "new 986 ");
  EXPECT_EQ(s.row_text(11).substr(0, 8), "new 987 ");
  EXPECT_EQ(s.row_text(12), std::string(kCols, ' '));
  EXPECT_EQ(s.row_text(13).substr(0, 8), "new 988 ");
  EXPECT_EQ(saved.row_text(12).substr(0, 8), "new 987 ");
  EXPECT_EQ(s.at(24, 0).attr, 0x17);
  s.put(0, 70, "x", 0x07);
  EXPECT_FALSE(s.top_row_scrolled());  // written there now
}

// Line output through the console scans a long text once: a megabyte without line breaks is 13,108
// rows. What it shows is checked against the plain rule, one byte at a time, on texts full of breaks.
TEST(Screen, ConsoleOutputOfLongTextsIsLinearAndBreaksAsOneByteAtATime) {
  auto plain = [](Screen& s, int& r, int& c, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      auto next = [&] {
        c = 0;
        if (++r >= kRows) {
          s.scroll_up(0, kRows - 1, 0x07);
          r = kRows - 1;
        }
        s.fill(r, 0, kCols, ' ', 0x07);
      };
      const char ch = text[i];
      if (ch == '\n') {
        next();
      } else if ((ch == '\r' || ch == '\x8D') && i + 1 < text.size() && text[i + 1] == '\n') {
      } else {
        if (c >= kCols) next();
        s.put(r, c++, std::string_view(&text[i], 1), 0x07);
      }
    }
  };
  uint32_t seed = 7;
  auto rnd = [&] { return seed = seed * 1103515245 + 12345, (seed >> 16) & 0x7FFF; };
  for (int round = 0; round < 40; ++round) {
    std::string text;
    const int n = static_cast<int>(rnd() % 600);
    for (int i = 0; i < n; ++i) {
      const unsigned k = rnd() % 40;
      text += k == 0 ? '\n' : k == 1 ? '\r' : k == 2 ? '\x8D' : static_cast<char>('a' + k % 26);
    }
    Rig r;
    r.con.set_cursor(3, static_cast<int>(rnd() % 81));
    Screen want = r.con.screen();
    int row = 3, col = r.con.col();
    r.con.qqout(text);
    plain(want, row, col, text);
    for (int y = 0; y < kRows; ++y) ASSERT_EQ(r.row(y), want.row_text(y)) << "round " << round << " row " << y;
    ASSERT_EQ(r.con.row(), row) << round;
    ASSERT_EQ(r.con.col(), col) << round;
  }
  Rig r;
  std::string memo(1 << 20, 'm');
  memo[memo.size() - 1] = 'E';
  r.con.qout(memo);
  EXPECT_EQ(r.row(24), std::string(15, 'm') + "E" + std::string(64, ' '));  // 2^20 = 13,107 * 80 + 16
  EXPECT_EQ(r.row(23), std::string(80, 'm'));
  EXPECT_EQ(r.con.col(), 16);
}

// Esc typed while a long text is written cuts it short at the start of a line, when asked to.
TEST(Screen, EscStopsLongOutputWhenAskedTo) {
  Rig r;
  const std::string text = "one\ntwo\nthree";
  r.term.paste_key(key::kEsc);
  r.term.paste_key('k');
  EXPECT_TRUE(r.con.qout(text));  // not asked: the Esc is left alone
  EXPECT_EQ(r.row(3).substr(0, 5), "three");
  r.con.set_cursor(9, 0);
  EXPECT_FALSE(r.con.qout(text, Console::OnEsc::Stop));
  EXPECT_EQ(r.row(10).substr(0, 3), "one");
  EXPECT_EQ(r.row(11), std::string(kCols, ' '));  // the second line was begun, nothing written on it
  EXPECT_EQ(r.row(12), std::string(kCols, ' '));
  EXPECT_EQ(r.con.last_key(), key::kEsc);
  EXPECT_EQ(r.con.inkey(), 'k');  // the key after the Esc is kept
}

}  // namespace
}  // namespace qz
