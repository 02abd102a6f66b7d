// The structure editing screen (MODI STRU): the field list of the shell's data file as the records of
// the structure file XDBFQZR.DBF in the scratch area, fifteen to a page under a help panel, a
// highlight bar on the current line, and the line loop's keys; saving rebuilds the data file
// (rebuild.h), escaping after changes asks first.
//
// Screen: the help panel on rows 1-6 from column 9, the heading on row 7 from column 16, the fields on
// rows 8-22 (a "*" at column 14 for a field marked deleted, then name, type, length and decimals at
// columns 16, 33, 42 and 50), messages and questions on row 24.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/db/workspace.h"

namespace qz {

class Runtime;
class ShellState;
class StructureFile;

// What the editor knows of the file whose structure it shows.
struct EditedFile {
  int home;                    // the work area that holds it
  std::string path;            // its path
  std::vector<FieldDesc> fields;  // its structure, field n described by structure record n + 1
};

// Runs the editing screen on the structure file sf holds open (area 7 current, on its first record)
// and finishes: the rebuild when something changed and the user saves, the reopening of the shell's
// file in every case, then sf.leave(), the shell's colours and a clear screen, with the message the
// outcome calls for on row 24. A save that cannot go on yet (a structure refused, another user holding
// the file, losses declined) comes back to the editing screen with every edit and its message.
void edit_structure(Runtime& rt, ShellState& state, StructureFile& sf, const EditedFile& file);

// The line loop's keys, in the order they are tested.
struct Editor;
enum class Next { Stay, Leave };  // stay on the line (or the one moved to), or leave the line loop
struct LineKey {
  int number;  // the row of the key table
  int code;    // the key as key::command() gives it: a letter stands for itself in either case
  Next (*act)(Editor&);
};
std::span<const LineKey> line_keys();

}  // namespace qz
