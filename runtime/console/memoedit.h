// The memo editor: a text editor inside a window of the screen, word-wrapping at the window's width.
//
// Edits text inside the window rows top..bottom, columns left..right (the caller draws any frame
// around it). Returns the edited text when the user saves (Ctrl-W), the text it was given when the
// user abandons (Esc, then Y or y to "Abort Edit? (Y/N)" at row 0, column 60), and, with editable
// false, the text given when the user leaves with Esc (or Ctrl-W). Hard line ends are CR LF; soft
// breaks (0x8D LF) in the text given are read as places to re-flow and never written.
//
// Text: a line end in the text given is CR LF or a lone LF, and is written back as CR LF; every other
// byte is kept and shown as its character in the text's code page, in one cell. In UTF-8 text a
// character is its sequence (a byte that begins none, one of its own, shown as U+FFFD): the cursor,
// Del and Backspace go by whole characters, a wide one takes two cells, and rows are cut between
// characters. A character typed is stored as its byte (in UTF-8, its bytes) in that code page; one it
// cannot hold is refused, refusal_text() (console.h)
// standing on row 24 from column 1 until the next key. Wrapping is only how the window
// shows a paragraph (memoedit_text.h gives the rules); nothing is added to the text for it. Texts of any
// length work, and a keystroke costs the same in a short memo and in one of many megabytes. The byte
// 0x1A, which ends a memo on disk, cannot be typed (its key is Ctrl-Left).
//
// Keys (codes as keys.h gives them; Ctrl-End and Ctrl-B are read as their distinct codes):
//   Left, Right          a character, across line ends
//   Ctrl-Left, Ctrl-Right the previous word's start, the next word's start
//   Home, End            the start of the window row, the end of it
//   Up, Down             a row, keeping the column the cursor aimed for
//   PgUp, PgDn           a window's height of rows; the window scrolls by as much
//   Ctrl-Home, Ctrl-End  the start and the end of the text (Ctrl-End does not save)
//   Del, Backspace       the character at / before the cursor (a line end joins two lines)
//   Ctrl-T               the word right of the cursor and the blanks after it (at a line end: the line
//                        end)
//   Ctrl-Y               the window row the cursor is on, with its line end
//   Enter                a new line (in both modes); Tab: blanks up to the next column that is a
//                        multiple of 4
//   Ins                  insert or overwrite (the console's one insert mode, shared with READ); with
//                        the insert-indicator setting on, "<insert>" at row 0, column 60 in insert mode
//   Ctrl-B               re-flows the paragraph and goes to the start of the next one
//   Ctrl-W               saves; Esc asks "Abort Edit? (Y/N)" (Y or y abandons, any other key goes on,
//                        and what the question covered comes back)
// Character keys type at the cursor. With editable false only the moving keys, Ctrl-W and Esc act.
// The window scrolls vertically to keep the cursor in view.
//
// Drawing: the window's cells in the standard colour, the rows below the text blank; nothing outside
// the window but the indicator and the question, which put back what they covered. The cursor is an
// underline in overwrite mode and a half block in insert mode, and has its former shape and place
// back when the editor returns. A window partly off the screen is cut to the screen.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "runtime/console/console.h"

namespace qz {

std::string memo_edit(Console& console, std::string_view text, int top, int left, int bottom, int right,
                      bool editable, const NamedCodePage& codepage = {});

// The legend of these keys that the memo windows show above their frame: seven rows of 76 columns in
// code page 437 (frames 201 205 203 187 186 200 202 188, arrows 17 16 24 25).
const std::array<std::string, 7>& memo_keys_legend();

}  // namespace qz
