// Key codes as the run time reports them (INKEY(), LASTKEY(), the keys that end a READ).
// Character keys give their code-page byte; Ctrl with a letter gives 1 to 26; the named keys below
// share those codes, as the classic keyboard layer does (Ctrl-C is PgDn, Ctrl-R is PgUp, ...).
#pragma once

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
// The code every reader but a distinct one sees.
constexpr int shared(int code) { return code >= kDistinct ? code - kDistinct : code; }
constexpr int ctrl(char letter) { return (letter | 0x20) - 'a' + 1; }

}  // namespace qz::key
