// QZSTRU: the structure tool the shell calls for DISP STRU, MODI STRU and LIST ... STRU ... PRIN. It
// writes the structure of the file open in the current work area to the structure file XDBFQZR.DBF,
// opens that exclusively in the scratch area 7 and then, for a command line beginning with "MODI",
// runs the editing screen (editor.h), for any other the listing (listing.h). It never touches the data
// file while the user works; only a save with changes rebuilds it (rebuild.h).
//
// Messages on row 24: "No database is in use" when the shell has opened no file (XMDBFQZR is "*"),
// "File is already in use" when another shell holds the structure file, "The file has no fields" for a
// file without fields: no listing is made, and the editing screen opens with the message, the first
// field entered with Down. On every way out (a return, the error report's Abort or Quit) area 7 is
// closed, the structure file erased, the shell's area selected again (QZRSEL), the shell's colours
// set and the cursor shown.
#pragma once

namespace qz {

class Runtime;
class ShellState;

void QZSTRU(Runtime& rt, ShellState& state);

}  // namespace qz
