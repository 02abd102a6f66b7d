/*
 * Switches between the shell's work area and the scratch area, and opens, reads and cleans up the
 * files the tools use. Settings and results pass through ShellState: QZRSEL turns its Select value
 * back into a current area, which structure_fact and StructureFile::leave rely on to undo their
 * switch to area 7. reopen_shell_file joins use_as_asked and open_recorded_index.
 * StructureFile::open has to come before QZRLEN or QZRTYP, which read whatever file area 7 holds.
 */
#include "shell/common/helpers.h"

#include <filesystem>

#include "runtime/db/language_driver.h"
#include "runtime/os/files.h"
#include "runtime/os/io.h"
#include "runtime/runtime.h"
#include "runtime/value/text.h"
#include "shell/common/messages.h"
#include "shell/common/state.h"

namespace qz {

bool QZRADDHST(ShellState& state) {
  state.push_history(state.get(ShellVar::Line));
  state.set_number(ShellVar::HistoryNo, 1);
  return true;
}

bool QZRSEL(Runtime& rt, ShellState& state) {
  const double area = state.number(ShellVar::Select);
  for (int n = 1; n <= 5; ++n)
    if (area == n) rt.db().select(n);
  return true;
}

namespace {

// QZRLEN and QZRTYP: the same steps around the field of the structure record they read.
Value structure_fact(Runtime& rt, ShellState& state, const char* field, bool type) {
  state.set_number(ShellVar::FieldResult, 0);
  rt.db().select(kScratchArea);
  WorkArea& area = rt.db().current();
  // The cast drops a fraction: 3.7 goes to record 3. A number past the last record shows as eof,
  // and the 0 stored above stands.
  rt.check(area.go_to(static_cast<int64_t>(state.number(ShellVar::FieldNo))));
  if (!area.eof()) {
    const int i = area.field_index(field);
    if (i < 0) {
      rt.fail(ErrorKind::UndefinedName, field);
    } else if (type) {
      state.set_text(ShellVar::FieldResult, upper(rtrim(area.value(i).str())));
    } else {
      state.set(ShellVar::FieldResult, area.value(i));
    }
  }
  QZRSEL(rt, state);
  return state.get(ShellVar::FieldResult);
}

// names_index compares the whole text: only exactly eight blanks mean no index, so an empty text
// would count as a name.
const std::string kNoIndex(8, ' ');

}  // namespace

Value QZRLEN(Runtime& rt, ShellState& state) { return structure_fact(rt, state, "FIELD_LEN", false); }

Value QZRTYP(Runtime& rt, ShellState& state) { return structure_fact(rt, state, "FIELD_TYPE", true); }

std::string recorded_index(Runtime& rt, const ShellState& state) {
  if (state.get(ShellVar::Ntx).unset()) {
    rt.fail(ErrorKind::UndefinedName, ShellState::name(ShellVar::Ntx));
    return kNoIndex;
  }
  return state.text(ShellVar::Ntx);
}

bool names_index(std::string_view recorded) { return recorded != kNoIndex; }

void open_recorded_index(Runtime& rt, const ShellState& state) {
  const std::string ntx = recorded_index(rt, state);
  if (!names_index(ntx)) return;
  WorkArea& area = rt.db().current();
  // Closed first so that the index opened next is the only one; go_top comes last because which
  // record is first depends on the controlling index.
  area.close_indexes();
  rt.check(area.open_index(ntx));
  rt.check(area.go_top());
}

const std::vector<std::string> kTemporaries = {std::string(StructureFile::kName) + ".DBF",
                                               std::string(kRebuildTemporary) + ".DBF",
                                               std::string(kRebuildTemporary) + ".DBT",
                                               std::string(kRebuildTemporary) + ".FPT",
                                               std::string(kRebuildTemporary) + ".NTX"};

Status use_as_asked(Runtime& rt, std::string_view name, bool exclusive) {
  Status opened = rt.db().use(name, exclusive ? OpenMode::Exclusive : OpenMode::Default);
  // Only the read-only refusal is tried again, and opened then holds the second result; a
  // different refusal is returned as it came.
  if (opened.refusal() == Notice::Kind::kReadOnly) opened = rt.db().use(name, OpenMode::Shared);
  if (opened.ok() && rt.db().current().used()) {
    const std::string here = std::filesystem::path(rt.db().current().file_path()).parent_path().string();
    const std::string own = default_directory(rt.settings());
    remove_left_temporaries(here, kTemporaries);
    if (!same_file(own, here)) remove_left_temporaries(own, kTemporaries);
  }
  return opened;
}

bool reopen_shell_file(Runtime& rt, ShellState& state, std::string_view exclusive_refused,
                       std::string_view shared_refused) {
  const bool exclusive = state.text(ShellVar::Exclusive) == "Y";
  rt.check(use_as_asked(rt, state.text(ShellVar::Dbf), exclusive));
  if (rt.db().neterr()) {
    message(rt, exclusive ? exclusive_refused : shared_refused);
    return false;
  }
  open_recorded_index(rt, state);
  return true;
}

bool StructureFile::open() {
  Workspace& db = rt_.db();
  const std::string path = new_file_path(kName, ".DBF", rt_.settings());
  // Read before area 7 is selected, while the source file's area is still current.
  const bool with_cpg = !db.current().codepage_mark().cpg.empty();
  // The shell's own file: made new, never through a neighbour's link or file of that name.
  const Status copied = db.copy_structure_extended(kName, CreatePolicy::Private, &hold_);
  rt_.check(copied);
  if (copied.ok()) written_ = path;
  if (copied.ok() && with_cpg) written_cpg_ = cpg_path(path);
  // Set even when the copy failed, so that leave() does its work and calls QZRSEL; written_ was
  // not set in that case, so the file holding the name is not erased.
  holding_ = true;
  // Ignored at the report, a structure file that could not be made is not opened: what holds its
  // name is not ours.
  if (copied.is_error()) {
    leave();
    return false;
  }
  db.select(kScratchArea);
  rt_.check(db.use(kName, OpenMode::Exclusive));
  if (db.neterr()) {
    leave();
    return false;
  }
  return true;
}

void StructureFile::leave() {
  if (!holding_) return;
  // Cleared first, so the destructor's call after an explicit leave() returns at once. The order
  // below matters: the area is closed before its file is erased, the hold lasts until the erasing
  // is done, and QZRSEL runs last.
  holding_ = false;
  (void)rt_.db().area(kScratchArea).close();
  for (std::string* made : {&written_, &written_cpg_}) {
    if (!made->empty()) (void)os_remove(*made);
    made->clear();
  }
  hold_.release();
  QZRSEL(rt_, state_);
}

}  // namespace qz
