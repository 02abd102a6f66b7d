// MREAD, the memo reader: the validation of a memo field's "Memo" placeholder on the record editor's
// page. It asks on row 24 whether the memo is to be edited; only Ctrl-PgDn opens the editing window
// (rows 10-17, columns 10-69, framed, under a help panel of the editing keys on rows 0-6), whose text
// is written back into the field. The screen it covers comes back unchanged; row 24 is left blank.
// Colours are set only on a colour display (ISCOLOR(), whatever the shell's own colour mode). When the
// file's memo file could not be opened, the window shows the text view-only, the open's message on
// row 24, and writes nothing.
//
// REQUIRES: memo_field (XMEMQZR) names a memo field of the current area's file; the record editor
// holds the current record's lock, so the write needs none of its own. The key answered to the
// prompt, and then the memo editor's keys, are what LASTKEY() reports afterwards.
// Always true: the placeholder may be left.
#pragma once

#include <string_view>

namespace qz {

class Runtime;

bool MREAD(Runtime& rt, std::string_view memo_field);

}  // namespace qz
