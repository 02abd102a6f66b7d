// The emulator without a program: bytes as a program writes them in, the screen model out; keys in,
// the bytes a terminal sends out.
#include "runtime/console/emulator.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/console/keys.h"

namespace qz {
namespace {

constexpr uint8_t kStandard = 0x17;  // W/B, the shell's colours

struct Emu : ::testing::Test {
  Screen screen;
  Emu() {
    for (int r = 0; r < kRows; ++r) screen.fill(r, 0, kCols, ' ', kStandard);
  }
  std::string row(int r) {
    std::string s = screen.row_text(r);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
};

TEST_F(Emu, OutputStartsAtTheCursorAndLeavesTheRestAsItWas) {
  screen.put(0, 0, "TOP ROW", 0x1E);
  screen.put(3, 0, "below", kStandard);
  screen.set_cursor(1, 0);
  Emulator e(screen, 0, kStandard);
  e.write("hello\r\nthere");
  e.draw();
  EXPECT_EQ(row(0), "TOP ROW");
  EXPECT_EQ(screen.at(0, 0).attr, 0x1E);  // the shell's own colours come back as they were
  EXPECT_EQ(row(1), "hello");
  EXPECT_EQ(row(2), "there");
  EXPECT_EQ(row(3), "below");
  EXPECT_EQ(screen.at(1, 0).attr, kStandard);  // default colours are the standard colour
  EXPECT_EQ(screen.cursor_row(), 2);
  EXPECT_EQ(screen.cursor_col(), 5);
}

TEST_F(Emu, ColoursAndAttributesAsThePcAttributeByte) {
  struct Case {
    const char* sgr;
    uint8_t attr;
  } cases[] = {
      {"31", 0x14},             // red on the default blue
      {"1;31", 0x1C},           // bold is bright
      {"91;42", 0x2C},          // bright red on green
      {"7", 0x71},              // reverse of white on blue
      {"5;33", 0x96},           // blink, brown (ANSI yellow)
      {"30;47", 0x70},          // black on white
      {"38;5;196", 0x14},       // the 256-colour red: the nearest PC colour
      {"38;2;250;250;250", 0x1F},  // RGB near white
      {"104", 0x17},            // bright blue background: blue
      {"39;49", kStandard},     // the defaults
  };
  for (const Case& c : cases) {
    Screen s;
    s.set_cursor(0, 0);
    Emulator e(s, 0, kStandard);
    e.write(std::string("\x1b[") + c.sgr + "mX");
    e.draw();
    EXPECT_EQ(s.at(0, 0).ch, 'X') << c.sgr;
    EXPECT_EQ(static_cast<int>(s.at(0, 0).attr), static_cast<int>(c.attr)) << c.sgr;
  }
  // Reverse video of the whole screen swaps every cell.
  Emulator e(screen, 0, kStandard);
  e.write("\x1b[?5h");
  e.draw();
  EXPECT_EQ(screen.at(10, 10).attr, 0x71);
}

TEST_F(Emu, CharactersAsCodePageCells) {
  screen.set_cursor(0, 0);
  Emulator e(screen, 0, kStandard);
  // é and the double rule (437), Ø (850's), € (a Windows page's), a wide character none has and its
  // second cell, then the line-drawing set of full-screen programs.
  e.write("caf\xc3\xa9 \xe2\x95\x90 \xc3\x98 \xe2\x82\xac \xe4\xb8\xadZ \x1b(0qx\x1b(B.");
  e.draw();
  EXPECT_EQ(screen.row_utf8(0).substr(0, 28), "café ═ Ø € ? Z ─│.");
  EXPECT_EQ(screen.at(0, 3).cp, static_cast<uint8_t>(CodePage::k437));
  EXPECT_EQ(screen.at(0, 7).cp, static_cast<uint8_t>(CodePage::k850));
  EXPECT_EQ(screen.at(0, 11).ch, '?');
  // What no page has but a look-alike: the hyphen of man pages, a rounded corner.
  Emulator f(screen, 0, kStandard);
  f.write("\x1b[2;1Hspeci\xe2\x80\x90" "fied \xe2\x95\xad\xe2\x94\x80");
  f.draw();
  EXPECT_EQ(screen.row_utf8(1).substr(0, 17), "speci-fied ┌─");
}

TEST_F(Emu, ScrollingPastTheBottomAndTheAlternateScreen) {
  screen.put(0, 0, "KEEP", kStandard);
  screen.set_cursor(1, 0);
  Emulator e(screen, 0, kStandard);
  // A full-screen program: the alternate screen, drawn and left; what was there comes back.
  e.write("\x1b[?1049h\x1b[2J\x1b[HFULL SCREEN\x1b[25;1HSTATUS");
  e.draw();
  EXPECT_EQ(row(0), "FULL SCREEN");
  EXPECT_EQ(row(24), "STATUS");
  e.write("\x1b[?1049l");
  e.draw();
  EXPECT_EQ(row(0), "KEEP");
  EXPECT_EQ(row(24), "");
  EXPECT_EQ(screen.cursor_row(), 1);
  // Lines past the bottom scroll the screen up.
  std::string lines;
  for (int i = 1; i <= 30; ++i) lines += std::to_string(i) + "\r\n";
  e.write(lines);
  e.draw();
  EXPECT_EQ(row(0), "7");
  EXPECT_EQ(row(23), "30");
  EXPECT_EQ(row(24), "");
}

TEST_F(Emu, CursorPositionShapeAndVisibility) {
  screen.set_cursor_shape(CursorShape::Underline);
  Emulator e(screen, 0, kStandard);
  e.write("\x1b[5;10H");
  e.draw();
  EXPECT_EQ(screen.cursor_row(), 4);
  EXPECT_EQ(screen.cursor_col(), 9);
  EXPECT_EQ(screen.cursor_shape(), CursorShape::Underline);  // the model's until the program sets one
  struct Case {
    const char* seq;
    CursorShape shape;
  } cases[] = {{"\x1b[2 q", CursorShape::Block}, {"\x1b[6 q", CursorShape::Half},
               {"\x1b[4 q", CursorShape::Underline}, {"\x1b[?25l", CursorShape::Hidden},
               {"\x1b[?25h", CursorShape::Underline}};
  for (const Case& c : cases) {
    e.write(c.seq);
    e.draw();
    EXPECT_EQ(screen.cursor_shape(), c.shape) << c.seq + 1;
  }
}

TEST_F(Emu, KeysAsATerminalSendsThemInTheProgramsModes) {
  using key::named;
  struct Case {
    int code;
    const char* normal;
    const char* application;  // after the program asked for application cursor keys
  } cases[] = {
      {'a', "a", "a"},
      {130, "\xc3\xa9", "\xc3\xa9"},  // é
      {key::unicode(U'\u20AC'), "\xe2\x82\xac", "\xe2\x82\xac"},  // €, which 437 lacks
      {key::ctrl('c'), "\x03", "\x03"},
      {key::ctrl('a'), "\x01", "\x01"},
      {key::kCtrlBDistinct, "\x02", "\x02"},
      {key::kBackspace, "\x08", "\x08"},  // Ctrl-H
      {named(key::kBackspace), "\x7f", "\x7f"},
      {key::kEnter, "\r", "\r"},
      {key::kTab, "\t", "\t"},
      {key::kEsc, "\x1b", "\x1b"},
      {named(key::kUp), "\x1b[A", "\x1bOA"},
      {named(key::kLeft), "\x1b[D", "\x1bOD"},
      {named(key::kHome), "\x1b[H", "\x1bOH"},
      {named(key::kPgDn), "\x1b[6~", "\x1b[6~"},
      {named(key::kDel), "\x1b[3~", "\x1b[3~"},
      {named(key::kCtrlRight), "\x1b[1;5C", "\x1b[1;5C"},
      {named(key::kCtrlEndDistinct), "\x1b[1;5F", "\x1b[1;5F"},
      {named(key::kF1), "\x1bOP", "\x1bOP"},
      {key::f(2), "\x1bOQ", "\x1bOQ"},
      {key::f(10), "\x1b[21~", "\x1b[21~"},
  };
  for (const Case& c : cases) {
    Emulator e(screen, 0, kStandard);
    e.key(c.code);
    EXPECT_EQ(e.take_input(), c.normal) << c.code;
    e.write("\x1b[?1h");
    e.key(c.code);
    EXPECT_EQ(e.take_input(), c.application) << c.code;
  }
}

TEST_F(Emu, QueriesAreAnswered) {
  Emulator e(screen, 0, kStandard);
  e.write("\x1b[3;7H\x1b[6n");
  EXPECT_EQ(e.take_input(), "\x1b[3;7R");
  EXPECT_EQ(e.take_input(), "");
}

// One row short: the program's screen is rows 1-24; when it grows to row 0 and shrinks again, row 0
// gets back what the shell had there.
TEST_F(Emu, ProgramsScreenBelowTheTopRow) {
  screen.put(0, 0, "SHELL ROW 0", kStandard);
  screen.set_cursor(1, 0);
  Emulator e(screen, 1, kStandard);
  EXPECT_EQ(e.rows(), 24);
  e.write("\x1b[H" "first\x1b[24;1Hlast");
  e.draw();
  EXPECT_EQ(row(0), "SHELL ROW 0");
  EXPECT_EQ(row(1), "first");
  EXPECT_EQ(row(24), "last");
  e.set_top(0);
  e.write("\x1b[2J\x1b[Hgrown");
  e.draw();
  EXPECT_EQ(row(0), "grown");
  e.set_top(1);
  e.draw();
  EXPECT_EQ(row(0), "SHELL ROW 0");
  // Made shorter with the bottom row written and the cursor on the top row, the screen scrolls up
  // (libvterm's way) and the cursor stays on it: the next output lands on the program's top row.
  e.set_top(0);
  e.write("\x1b[25;1Hbottom\x1b[1;1H");
  e.set_top(1);
  e.write("Z");
  e.draw();
  EXPECT_EQ(row(0), "SHELL ROW 0");
  EXPECT_EQ(screen.at(1, 0).ch, 'Z');
  EXPECT_EQ(row(24), "bottom");
  EXPECT_EQ(screen.cursor_row(), 1);
}

}  // namespace
}  // namespace qz
