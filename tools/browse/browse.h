// BROWSE: the data file open in the current work area as a table, one record per row and one field per
// column, twelve records to a page under a title row and a six-row key legend. The user moves a
// highlighted cell between records and fields, pages through the file in its current order (the
// controlling index, else record numbers), jumps to a record by number, pans across files wider than
// the screen, marks records for deletion, blanks and edits cells, and leaves with Esc.
//
// The browse opens no file. Every change it makes is made under the record's lock, taken with
// REC_LOCK; a lock it takes stays in force after it returns. "Record already locked..." is said only
// when another user held the record for the whole wait. A record is read again whenever its row or
// cell is drawn again, so other users' changes show on the next redraw, and a change is always made to
// the record as read again under its lock, never to a copy read before.
#pragma once

#include "shell/common/state.h"

namespace qz {

class Runtime;

// Browses the current work area until Esc. file names the caller's variable that holds the data file's
// name (the shell passes XMDBFQZR). When it holds "*", or the current area has no file open, writes
// "No database is in use" on row 24 and returns at once. Otherwise the variable comes back normalised
// (trailing blanks removed, upper case, ".DBF" appended when it has no "."); a file without fields or
// without records says so on row 24 ("The file has no fields", "The file has no records") and the
// browse does not start; one at its end starts on its last record. The scoreboard is off and
// confirm on, and on every way out (Esc, or the error report's Abort or Quit) the screen is left clear,
// with no pending input fields and the cursor in its standard shape. Colours are left as the browse set
// them: the caller sets its own.
void BROWSE(Runtime& rt, ShellState& state, ShellVar file);

}  // namespace qz
