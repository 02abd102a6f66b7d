// The read-only structure listing (DISP STRU, and LIST lines naming STRU and PRIN): the fields of the
// shell's data file, from the structure file XDBFQZR.DBF open in the scratch area, with the total of
// their lengths, a screen at a time with pauses, or on the printer without any.
//
// Layout: the heading on row 1 at column 1, one field per row from row 3 (name, type, length and
// decimals at columns 1, 18, 27 and 35, the numbers three digits wide), "Total length - " and the total
// in 14 columns two rows under the last field. On the screen, a page ends on row 22: 78 blanks on row
// 23, "Press any key to continue..." on row 24, and Esc there ends the listing without the total; a
// final pause follows the total unless the line names PRIN. Printer mode (the line names both LIST and
// PRIN) prints every row, the total and a page eject, and waits for nothing.
//
// A character field longer than 255 is listed with its whole length (the structure file stores the
// length modulo 256 with the multiple of 256 as its decimals), and the total counts whole lengths.
#pragma once

namespace qz {

class Runtime;
class ShellState;
class StructureFile;

// Lists the structure file sf holds open (area 7 current, on its first record), then leaves it
// (sf.leave()) and clears the screen. XTOTLENQZR holds the total of the fields listed.
void list_structure(Runtime& rt, ShellState& state, StructureFile& sf);

}  // namespace qz
