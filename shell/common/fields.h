// Input fields bound to what the shell and its tools edit: a field of a work area, a memory variable,
// a shell variable. Each binder fills the get and set of a GetField (runtime/console/console.h) at a
// row and column, with an optional picture; the caller adds a validation when it needs one and places
// the field with Console::add_get.
//
// Text is shown and typed in a code page (GetField::codepage): a record field's is its file's; a
// memory variable's is the current area's, as for everything typed at the prompt.
//
// A record field reads the area's current record each time it is drawn, so a validation that changes
// the record shows at once; storing goes through the engine's replace, whose failures (not locked, a
// value that does not fit) go to the error report, except on a file only read, which row 24 names
// (locks.h: check_change). A memory variable is found again by name each time, so a variable created
// or released meanwhile is the one edited.
#pragma once

#include <string>

#include "runtime/console/console.h"
#include "shell/common/state.h"

namespace qz {

class Runtime;
class WorkArea;

// Field index of area (REQUIRES 0 <= index < area.field_count(), not a memo field).
GetField record_field(Runtime& rt, WorkArea& area, int index, int row, int col, std::string picture = {});
// The memory variable name (visible at the time of each read and write).
GetField memvar_field(Runtime& rt, std::string name, int row, int col, std::string picture = {});
GetField shell_field(ShellState& state, ShellVar var, int row, int col, std::string picture = {});
// A value a tool keeps in its own state (it must outlive the field).
GetField value_field(Value& value, int row, int col, std::string picture = {});

// The variable or field a name designates, as GET names them: a field of the current area (or of
// ALIAS->), unless M-> is written or no such field exists; then a memory variable, which must exist.
// FIELD-> names a field of the current area. False, after the error report, when the name designates
// nothing that can be edited (an unknown alias or name, a memo field, an array, an unset variable).
bool named_field(Runtime& rt, std::string name, int row, int col, GetField* out);

}  // namespace qz
