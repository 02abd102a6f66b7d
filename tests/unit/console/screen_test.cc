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

}  // namespace
}  // namespace qz
