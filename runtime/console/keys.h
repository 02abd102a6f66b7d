// Key codes as the run time reports them (INKEY(), LASTKEY(), the keys that end a READ).
// Character keys give their code page 437 byte (32-255); Ctrl with a letter gives 1 to 26; the named
// keys below share those codes, as the classic keyboard layer does (Ctrl-C is PgDn, Ctrl-R is PgUp, ...).
// A character that code page 437 lacks (Ø, €, the Cyrillic and Central European letters) comes as
// kUnicode plus its code point, so that a reader typing into a field of another code page can take it
// (codepage.h: the byte a key gives in a page). A screen compares keys with its commands only through
// command() (below), to which every character beyond ASCII is one that no command has.
#pragma once

#include <optional>

#include "runtime/value/codepage.h"

namespace qz::key {

constexpr int kNone = 0;
constexpr int kHome = 1;
constexpr int kCtrlRight = 2;
constexpr int kPgDn = 3;
constexpr int kRight = 4;
constexpr int kUp = 5;
constexpr int kEnd = 6;
constexpr int kDel = 7;
constexpr int kBackspace = 8;
constexpr int kTab = 9;
constexpr int kEnter = 13;
constexpr int kPgUp = 18;
constexpr int kLeft = 19;
constexpr int kIns = 22;
constexpr int kCtrlEnd = 23;  // also Ctrl-W
constexpr int kDown = 24;
constexpr int kCtrlY = 25;
constexpr int kCtrlLeft = 26;
constexpr int kEsc = 27;
constexpr int kF1 = 28;
constexpr int kCtrlHome = 29;
constexpr int kCtrlPgDn = 30;
constexpr int kCtrlPgUp = 31;
// F2 to F10 are -1 to -9.
constexpr int f(int n) { return n == 1 ? kF1 : 1 - n; }

// Two physical keys fold onto a code that means another key to nearly every reader: Ctrl-End onto
// Ctrl-W's 23 (a read ends on both) and Ctrl-B onto Ctrl-Right's 2. Terminals report them as
// kDistinct plus the shared code; the console hands that code only to a reader that asks for it
// (Console::wait_key with KeyCodes::Distinct, as the memo editor does, where Ctrl-End goes to the
// bottom and Ctrl-B re-flows) and the shared code to every other reader, LASTKEY() included.
constexpr int kDistinct = 0x100;
constexpr int kCtrlEndDistinct = kDistinct + kCtrlEnd;
constexpr int kCtrlBDistinct = kDistinct + kCtrlRight;

// Every key told apart, for a program run on a terminal of its own, which must get Home and Ctrl-A,
// PgDn and Ctrl-C as different bytes. kNamed marks a named key whose code is also a control
// character's: Home, Ctrl-Right, PgDn, Right, Up, End, Del, Backspace (the key; Ctrl-H is plain 8),
// PgUp, Left, Ins, Ctrl-End, Down, Ctrl-Left, F1 (28, Ctrl-\), Ctrl-Home, Ctrl-PgDn and Ctrl-PgUp.
// Terminals report those keys with it and the control characters without; Tab, Enter and Esc send
// what Ctrl-I, Ctrl-M and Ctrl-[ send and carry none, nor do F2 to F10, whose codes are their own.
// It stands beside kDistinct (Ctrl-End comes as kNamed + kCtrlEndDistinct) and only a reader that
// asks for KeyCodes::Exact sees it; to every other reader the code is as if it were not there.
constexpr int kNamed = 0x200;
constexpr int named(int code) { return kNamed | code; }

// A character outside code page 437: kUnicode + its code point (above every other key code).
constexpr int kUnicode = 0x1000000;
constexpr int unicode(char32_t ch) { return kUnicode + static_cast<int>(ch); }
constexpr bool is_unicode(int code) { return code >= kUnicode && code <= kUnicode + 0x10FFFF; }

// The code every reader but a distinct or exact one sees.
constexpr int shared(int code) { return code >= kDistinct && code < kUnicode ? code & 0xFF : code; }
// The code a distinct reader sees.
constexpr int distinct(int code) { return code >= kDistinct && code < kUnicode ? code & ~kNamed : code; }

// The character a key types (a code page 437 byte from 32 up, or a kUnicode key); nullopt for the
// other keys. typed_text(page, ch) (codepage.h) then gives its bytes in a field's code page.
inline std::optional<char32_t> typed_char(int code) {
  if (code >= 32 && code <= 255 && code != 127) return to_unicode(CodePage::k437, static_cast<uint8_t>(code));
  if (is_unicode(code)) return static_cast<char32_t>(code - kUnicode);
  return std::nullopt;
}
constexpr int ctrl(char letter) { return (letter | 0x20) - 'a' + 1; }

// What command() gives for a character that is no command: above every key code, and not kNone.
constexpr int kCharacter = kUnicode + 0x110000;

// The one way a screen reads a key: the code it compares with its command keys. Every tool's key loop
// and menu, READ and the memo editor ask this of each key they read; INKEY() and LASTKEY() give the
// code itself.
//   - kNone, a control code (1-31, 127), F2-F10 (-1 to -9) and a distinct or exact code (kDistinct,
//     kNamed: only a reader that asked for them gets them) are returned as they are, so each reader
//     keeps the form it asked for.
//   - An ASCII character (32-126) is itself, a letter upper-cased: 'g' and 'G' are one command.
//   - Any other character (a code page 437 byte 128-255, a kUnicode key) is kCharacter, which equals
//     no command: no letter of any code page can stand for Esc, GoTo or a move, whatever its code.
// Text is taken from the code as read (typed_char), never from this.
constexpr int command(int code) {
  if (code >= 'a' && code <= 'z') return code - 'a' + 'A';
  if ((code >= 128 && code <= 255) || is_unicode(code)) return kCharacter;
  return code;
}

}  // namespace qz::key
