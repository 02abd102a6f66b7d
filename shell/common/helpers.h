// The shell's helper routines, called from the prompt loop, the maintenance protocol and the tools.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/db/temporaries.h"
#include "runtime/value/value.h"

namespace qz {

class Runtime;
class ShellState;
class Status;

// Pushes QZEXPQZR into the ten-slot history: slots 10..2 take the values of 9..1 (the oldest line is
// lost, an unfilled slot stays unfilled), slot 1 takes the line, and the pointer XHSTNOQZR becomes 1.
// No line is refused, not even a repeat. Always true.
bool QZRADDHST(ShellState& state);

// Selects the work area XSELQZR when it is 1, 2, 3, 4 or 5; any other value (0 after a selection by
// alias, a fraction, a negative number) leaves the current area current. Always true.
bool QZRSEL(Runtime& rt, ShellState& state);

// The record editor's field facts, read from the structure file open in area 7 (the scratch area):
// XLENQZR becomes 0, area 7 goes to record ZQZR, and when that record exists XLENQZR takes its
// FIELD_LEN (QZRLEN) or its FIELD_TYPE trimmed and upper-cased (QZRTYP); then the area XSELQZR is
// selected by QZRSEL's rule (otherwise area 7 stays current). The result is XLENQZR: 0 for a field
// number past the last record (QZRTYP too, as the variable starts from the number 0).
Value QZRLEN(Runtime& rt, ShellState& state);
Value QZRTYP(Runtime& rt, ShellState& state);

// The scratch area of the structure tools, the record editor and DTDIR.
constexpr int kScratchArea = 7;

// XMNTXQZR, the index the last USE recorded: eight blanks when it named none. Before the first USE the
// variable does not exist: that is the run time's undefined-name error, and after Ignore the file counts
// as opened without an index.
std::string recorded_index(Runtime& rt, const ShellState& state);
bool names_index(std::string_view recorded);
// Makes the recorded index the only, controlling index of the current area and goes to its first
// record; does nothing when none is recorded. Engine failures go to the error report.
void open_recorded_index(Runtime& rt, const ShellState& state);

// Opens name in the current area as USE does: for exclusive use when asked, otherwise as the
// exclusive setting says. A file this user may only read cannot be held for exclusive use: it opens
// shared, read-only (its notice says so). Once it is open, what a killed tool left of its temporaries
// (kTemporaries) in the file's directory and in the default directory is removed where this user may
// (runtime/db/temporaries.h).
Status use_as_asked(Runtime& rt, std::string_view name, bool exclusive);

// Opens the shell's file XMDBFQZR again in the current area: for exclusive use when XCLSVQZR is "Y",
// otherwise as the exclusive setting says (use_as_asked); then the recorded index, standing on the
// first record in its order. One attempt. When another user holds the file, writes exclusive_refused
// or shared_refused (as the mode asked) on row 24 and answers false with the area empty. Other
// failures go to the error report. The caller selects the area first (QZRSEL).
bool reopen_shell_file(Runtime& rt, ShellState& state, std::string_view exclusive_refused,
                       std::string_view shared_refused);

// The temporaries of the tools, by their fixed names: the structure file (StructureFile) in the
// default directory, and the structure rebuild's new data, memo and index files (TDBFQZR) beside the
// files it rebuilds. Each is held by its writer from its creation (runtime/db/temporaries.h).
constexpr std::string_view kRebuildTemporary = "TDBFQZR";
extern const std::vector<std::string> kTemporaries;

// XDBFQZR.DBF, the structure file the structure tools and the record editor keep open exclusively in
// the scratch area for the length of one call: one record per field of the shell's current file
// (FIELD_NAME, FIELD_TYPE, FIELD_LEN, FIELD_DEC), record n describing field n. The object owns the
// file and area 7 from open() to leave(); its destructor leaves, so every way out of a tool (a return,
// the error report's Abort or Quit) closes area 7, erases the file and selects the shell's area again.
class StructureFile {
 public:
  static constexpr std::string_view kName = "XDBFQZR";

  StructureFile(Runtime& rt, ShellState& state) : rt_(rt), state_(state) {}
  ~StructureFile() { leave(); }
  StructureFile(const StructureFile&) = delete;
  StructureFile& operator=(const StructureFile&) = delete;

  // Writes the structure of the current area's file to XDBFQZR.DBF, then selects area 7 and opens it
  // there exclusively, without alias, standing on its first record; area 7 stays current. False when
  // the open was refused because another user holds the file (another copy of the shell working in
  // this directory): nothing of this call is left behind, QZRSEL has been called, and the caller
  // writes its message. Engine failures go to the error report.
  bool open();
  // Closes area 7, erases the structure file (and the .cpg that names its code page) when this call
  // wrote it (never another user's), and calls QZRSEL. Idempotent.
  void leave();

 private:
  Runtime& rt_;
  ShellState& state_;
  std::string written_;      // the path this call wrote, "" when none
  std::string written_cpg_;  // its .cpg, "" when it has none
  TemporaryHold hold_;       // on the file written, until it is erased
  bool holding_ = false;
};

}  // namespace qz
