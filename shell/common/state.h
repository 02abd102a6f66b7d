// ShellState: the one way C++ code reads and writes the shell's variables. They live in the
// memory-variable store (so ? shows them and an assignment at the prompt changes them); this class
// names them once and gives typed access. A variable the user has assigned a value of another type
// reads as the neutral value of the asked type (text: its display form, a date in the settings' date
// style; number: 0).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "runtime/settings.h"
#include "runtime/value/value.h"
#include "runtime/vars/memvars.h"

namespace qz {

enum class ShellVar {
  Line,          // QZEXPQZR   the command line, 76 characters, upper case
  Colour,        // XCOLOR     "Y" colour mode, "N" monochrome
  Prompt,        // XPRMPTQZR  the prompt text
  TotalLength,   // XTOTLENQZR record-length total of the structure tools
  Select,        // XSELQZR    the work area last chosen by SELECT
  History,       // XHISTQZR   array of 10 history slots, slot 1 the most recent
  HistoryNo,     // XHSTNOQZR  the history pointer
  HistoryMode,   // XHSTMODE   "Y" while a recalled line is offered
  HistoryReset,  // XHSTRESET  "Y" when this pass reset the pointer from 0 to 1
  Dbf,           // XMDBFQZR   the data file last opened by USE, "*" while none
  Ntx,           // XMNTXQZR   the index opened with it, blanks when none
  Exclusive,     // XCLSVQZR   "Y" when the last USE asked for exclusive use
  Cmd,           // XCMDQZR    the argument text of the last command that took one
  Word1,         // XDBFQZR    first name or text cut from the line
  Word2,         // XDBF2QZR   second name or text
  IndexWord,     // XNTXQZR    index-file name cut from the line
  CheckDbf,      // XCHKDBFQZR
  CheckNtx,      // XCHKNTXQZR
  Row,           // XABXQZR    row of @, left side of an assignment, a part of APPE
  Col,           // YABYQZR    column of @, right side of an assignment, a part of APPE
  AppendFile,    // XZBXQZR    the file part of an append from a text file
  Work,          // XZZXQZR
  ScanColumn,    // XYZXQZR    the scanning column
  FieldNo,       // ZQZR       the record editor's current field number
  FieldResult,   // XLENQZR    result of QZRLEN and QZRTYP
  // DTDIR's range of dates.
  BeginDate,     // BDTQZR     the beginning date
  EndDate,       // EDTQZR     the ending date
};

class ShellState {
 public:
  static constexpr int kHistorySlots = 10;
  static constexpr int kLineWidth = 76;
  static constexpr std::size_t kVars = static_cast<std::size_t>(ShellVar::EndDate) + 1;  // ShellVar's count

  ShellState(MemVars& vars, const Settings& settings) : vars_(vars), settings_(settings) {}

  // The variable's name as the user sees it (for ?, assignment and messages).
  static const char* name(ShellVar v);

  Value get(ShellVar v) const;
  void set(ShellVar v, Value value);  // an unset value changes nothing
  std::string text(ShellVar v) const;
  double number(ShellVar v) const;
  void set_text(ShellVar v, std::string s) { set(v, Value::text(std::move(s))); }
  void set_number(ShellVar v, double n) { set(v, Value::integer(n)); }

  // History slot i (1..10); U when never filled. Setting an unset value leaves the slot as it is.
  Value history(int i) const;
  void set_history(int i, Value value);
  // Adds line as slot 1, each slot taking the one before it and slot 10's falling off, as ten
  // set_history(i, history(i - 1)) from 10 down, then set_history(1, line), would: a slot whose source
  // is unset keeps its value. One lookup, the slots moved rather than copied.
  void push_history(Value line);

  // Creates the start-up variables with their first values (XCOLOR is set by the caller beforehand).
  void create_startup_variables();

 private:
  // The variable v names now, or nullptr: found once and kept while the store's layout() stays (which
  // variable a name finds changes only with it), so a pass of the prompt looks each one up at most once.
  Value* slot(ShellVar v) const;

  MemVars& vars_;
  const Settings& settings_;
  mutable std::array<Value*, kVars> found_{};
  mutable uint64_t found_layout_ = UINT64_MAX;
};

}  // namespace qz
