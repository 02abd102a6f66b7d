#include "tools/structure/qzstru.h"

#include <string_view>

#include "runtime/runtime.h"
#include "shell/common/helpers.h"
#include "shell/common/locks.h"
#include "shell/common/messages.h"
#include "shell/common/screens.h"
#include "shell/common/state.h"
#include "tools/structure/editor.h"
#include "tools/structure/listing.h"

namespace qz {

namespace {

constexpr std::string_view kNoDatabase = "No database is in use";
constexpr std::string_view kStructureInUse = "File is already in use";
constexpr std::string_view kNoFields = "The file has no fields";
constexpr std::string_view kEditPrefix = "MODI";

}  // namespace

void QZSTRU(Runtime& rt, ShellState& state) {
  Runtime::Procedure proc(rt, "QZSTRU");
  Console& con = rt.console();
  proc.step(1);
  if (state.text(ShellVar::Dbf) == "*") {
    message(rt, kNoDatabase);
    return;
  }
  const bool editing = state.text(ShellVar::Line).substr(0, kEditPrefix.size()) == kEditPrefix;
  if (editing && !may_change(rt)) return;  // before any editing that could not be kept
  proc.step(2);
  state.set_number(ShellVar::TotalLength, 0);
  WorkArea& shell_area = rt.db().current();
  EditedFile file{rt.db().current_number(), shell_area.file_path(), {}};
  for (int i = 0; i < shell_area.field_count(); ++i) file.fields.push_back(shell_area.field(i));
  // Nothing to list; the editing screen opens all the same, where the first field can be added.
  const bool no_fields = shell_area.used() && file.fields.empty();
  if (no_fields && !editing) {
    message(rt, kNoFields);
    return;
  }
  proc.step(3);
  StructureFile sf(rt, state);
  // Whatever way the tool is left, the shell's colours and the cursor come back; the screen is left as
  // the listing or the editor's finish left it.
  LeaveScreen look(con, {.colours = state.text(ShellVar::Colour) == "Y" ? kShellColours : std::string_view(),
                         .clear = false});
  if (!sf.open()) {
    con.clear();
    con.clear_gets();
    message(rt, kStructureInUse);
    return;
  }
  proc.step(5);
  con.clear();
  con.clear_gets();
  if (no_fields) message(rt, kNoFields);
  proc.step(6);
  if (editing) {
    edit_structure(rt, state, sf, file);
  } else {
    list_structure(rt, state, sf);
  }
}

}  // namespace qz
