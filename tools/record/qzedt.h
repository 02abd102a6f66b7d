// QZEDT, the full-screen record editor behind EDIT: the records of the file open in the current work
// area, one page of labelled input fields at a time, each record locked before its page is shown;
// memo fields open through the memo reader (mread.h); at the end of the file it offers to append
// blank records.
//
// A start at the end of the file begins on the last record; a file without records asks to append at
// once, and one without fields is refused on row 24 ("The file has no fields"). "Record already in
// use" is said only when another user held the record for the whole wait. An append refused comes
// back to the last record with the refusal after its number, or, with no record at all, leaves the
// editor with the refusal on row 24.
//
// REQUIRES: the shell's variables exist (XMDBFQZR, XSELQZR, XCOLOR). The file edited is the one in
// the area current at the call; that area is current again on return, with the pointer where the user
// left it.
// GUARANTEES, on every way out (a key, the error report's Abort or Quit): the screen is cleared,
// no input field is pending, the edited area holds no lock, area 7 is closed and XDBFQZR.DBF (the
// structure file this call wrote there) is erased.
#pragma once

#include <span>

namespace qz {

class Runtime;
class ShellState;

void QZEDT(Runtime& rt, ShellState& state);

// What the key that ended a page's read asks for, or a key of the two navigation menus.
enum class EditAction { Menu, NextPage, BackPages, PrevRecord, NextRecord, FirstRecord, LastRecord, Leave };

// The dispatch tables in the order they are tested: a key the page table lacks shows the page again,
// a key the menu table lacks is discarded.
struct EditKey {
  int row;  // the row of the table
  int key;
  EditAction action;
};
std::span<const EditKey> page_keys();
std::span<const EditKey> menu_keys();

}  // namespace qz
