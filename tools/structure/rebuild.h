// The structure editor's save: what is refused before anything is written, and the rebuild of the
// shell's data file to the new structure.
//
// The rebuild, in order:
//   1. Exclusive use of the shell's file XMDBFQZR, taken as the maintenance commands take it (NET_USE,
//      five seconds of attempts). Refused: nothing is changed, and the user goes back to the editing
//      screen with the edits, to save again once the other user has left.
//   2. The index named at opening (XMNTXQZR) is opened for its key expression and unique flag.
//   3. The records are copied by the engine (Workspace::restructure) into TDBFQZR.DBF, with
//      TDBFQZR.DBT when the new structure has a memo field, both beside the data file, every record
//      with its deletion mark whatever SET DELETED says, values converted by type.
//   4. When values were cut or could not be converted, the user is told how many and asked; "N" goes
//      back to the editing screen.
//   5. The index is built again over the new records as TDBFQZR.NTX beside the index file, when its
//      key still gives an index key on the new structure; otherwise the file goes without it.
//   6. The data file is closed, and the new data, memo and index files go in place of the old ones as
//      one crash-safe set of renames (Workspace::install_rebuilt). Until then the old files are as
//      they were; killed at any moment the file opens with the old structure and every record, or the
//      new structure and every record.
// The temporary files this rebuild made are removed on every way out (a return, the error report's
// Abort or Quit), and only those: another shell may use the names meanwhile. While it runs they are
// held (runtime/db/temporaries.h), so that no USE takes them for leftovers; killed, it leaves them to
// the next USE there. The caller reopens the
// file in the user's mode afterwards, whatever the outcome.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/db/workspace.h"

namespace qz {

class Runtime;
class ShellState;

// What is wrong with a field or a structure, on row 24: the four messages of a new field's entry, and
// the others of a structure refused at saving.
struct RefusalMessages {
  std::string_view blank_name = "Field Name cannot be blank ............... Please Reenter";
  std::string_view bad_type = "Invalid Field Type ............... Please Reenter";
  std::string_view bad_length = "Invalid Field Length ............... Please Reenter";
  std::string_view bad_decimals = "Invalid Decimal Length ............... Please Reenter";
  std::string_view bad_name = "Invalid Field Name ............... Please Reenter";
  std::string_view twice = "Field Name used twice ............... Please Reenter";
  std::string_view no_fields = "No fields are left ............... Please Reenter";
  std::string_view too_long = "Record length over 65535 ............... Please Reenter";
  std::string_view too_many = "Too many fields ............... Please Reenter";
};
inline constexpr RefusalMessages kRefusals;

// A structure the editor refuses before anything is written: the message for row 24 and the field at
// fault (its index in the structure; -1 for the structure as a whole).
struct Refusal {
  std::string_view message;
  int field;
};
// In order: the first field with a blank name, a name that is not a field name (a letter, then letters,
// digits or '_'), a name used twice, a blank or unknown type, a length the type cannot have, decimals
// it cannot have (both as its row in field_type.h says: C 1-65535, N 1-255 with decimals below 0 or
// not smaller than the width refused), then no field at all, a record longer than 65535 bytes, more
// fields than a header holds.
std::optional<Refusal> refusal(const std::vector<FieldDesc>& fields);

struct RebuildRequest {
  std::vector<FieldDesc> fields;  // the new structure, which refusal() passes
  std::vector<int> from;          // per field, the old field whose values it takes (-1: none)
  std::string source;             // the data file whose structure was edited (its path)
};

enum class RebuildOutcome {
  Done,          // the new files are in place
  NotChanged,    // nothing was changed (the reason is in the note)
  Unsure,        // putting the files in place failed after the report: the reopen tells which file stands
  BackToEditor,  // back to the editing screen with the edits, nothing changed: another user held the
                 // file or the temporary files' names (the note says so), or the user declined the losses
};

// Rebuilds the shell's data file as above, working in the area home that holds it. *note receives the
// row-24 message the outcome calls for ("" for none), to be written once the screen is cleared, or on
// the editing screen it goes back to. Engine failures go to the error report first.
RebuildOutcome rebuild_shell_file(Runtime& rt, ShellState& state, int home, const RebuildRequest& request,
                                  std::string* note);

// QZRSEL, then home when that left the scratch area current (XSELQZR is not a user's area).
void select_shell_area(Runtime& rt, ShellState& state, int home);

}  // namespace qz
