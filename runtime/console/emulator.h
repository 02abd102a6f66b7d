// A terminal for a program run from the shell (RUN vi NOTES.TXT): what the program writes to its
// terminal, as a program writes to xterm-256color, is interpreted by libvterm and drawn into the
// screen model; the keys typed go back to it as the bytes such a terminal sends.
//
// The program's screen is rows top..24 of the model, 80 columns (top is 0, or 1 on a display one row
// short, tty.h). It starts showing what the model shows there, with the cursor where the model has
// it, so the program's output begins where the shell's stopped and what it does not overwrite
// stays, as on a terminal the two share; the alternate screen of a full-screen program gives that
// back when the program leaves it.
//
// draw() copies the emulator's screen into the model:
//   - characters as their code page 437 byte, else as the byte of the first other code page that has
//     them (the cell carries its page: Ø as 850's, € as a Windows page's), else as a look-alike (the
//     hyphen U+2010 as '-', a rounded frame corner as a square one), else '?'; the second cell of a
//     wide character blank;
//   - colours as the PC attribute byte: the 16 ANSI colours as the PC's 16, the 256-colour and RGB
//     ones as the nearest of them (a bright background as its normal colour), the default
//     colours as default_attr (the console's standard colour); bold is the bright foreground,
//     reverse (of a cell, or of the whole screen) swaps the colours, blink is bit 7; underline and
//     italic have no place in the byte;
//   - the cursor's position, and its shape (block, underline, bar as the half block; the model's own
//     until the program sets one) or Hidden while the program hides it.
// Scrolling past the bottom, scrolling regions, the alternate screen, line drawing (as its 437
// frames) and the rest of the terminal's behaviour are libvterm's.
//
// key() takes an exact key code (keys.h, Console::KeyCodes::Exact): a character byte goes as the
// UTF-8 of its 437 character, a kUnicode key as the UTF-8 of its character; a plain code 1-31 as that control character (3 is Ctrl-C, which the
// program's terminal turns into its interrupt); Tab, Enter, Esc and the named keys (kNamed, F2-F10)
// as a terminal sends them in the modes the program set (cursor keys and keypad in application mode
// or not). What goes to the program, keys and the answers to its queries (device attributes, the
// cursor's position), is taken with take_input().
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/console/screen.h"

struct VTerm;
struct VTermScreen;

namespace qz {

class Emulator {
 public:
  // REQUIRES: 0 <= top < kRows. The screen outlives the emulator.
  Emulator(Screen& screen, int top, uint8_t default_attr);
  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  // The program's output.
  void write(std::string_view bytes);
  // A key typed, as an exact code.
  void key(int code);
  // What is to be written to the program, emptied.
  std::string take_input();

  // Copies the emulator's screen and cursor into the model.
  void draw();

  // Moves the first row of the program's screen to top, resizing it to kRows - top rows. Rows
  // above the new top get back what they held when the emulator began.
  void set_top(int top);
  int top() const { return top_; }
  int rows() const { return kRows - top_; }

 private:
  friend struct EmulatorHooks;  // libvterm's callbacks
  void preload();

  Screen& screen_;
  const Screen before_;  // the model when the emulator began
  int top_;
  uint8_t default_attr_;
  VTerm* vt_ = nullptr;
  VTermScreen* vscreen_ = nullptr;
  std::string input_;
  bool cursor_visible_ = true;
  CursorShape shape_;  // the model's until the program sets one
};

}  // namespace qz
