// The short commands of the first half of the chain: SET EXCL, DELETE, LIST, SKIP, SEEK, READ, CLEAR
// and CLS. Each works in the current work area and returns to the prompt; DELETE takes the record
// lock first.
#include <algorithm>
#include <cmath>
#include <string>

#include "runtime/os/files.h"
#include "runtime/runtime.h"
#include "runtime/value/format.h"
#include "runtime/value/text.h"
#include "shell/columns.h"
#include "shell/handlers.h"
#include "shell/common/locks.h"
#include "shell/common/messages.h"
#include "shell/common/state.h"
#include "tools/structure/qzstru.h"

namespace qz {

using namespace columns;

namespace {

constexpr std::string_view kExclusiveNotObtained = "Exclusive use of the file can not be obtained";
constexpr std::string_view kDeleteNotDone = "Record already in use.....Delete not done";
constexpr std::string_view kDeleteTail = ".....Delete not done";
constexpr double kLockWait = 5;

}  // namespace

// The ON test looks at the whole line first, so SET EXCLUSION OFF (ON inside a word) switches the
// setting on. The file already open is not reopened.
Outcome cmd_set_exclusive(Command& cmd) {
  Runtime::Procedure proc(cmd.rt, "SETEXCL");
  if (contains(cmd.line, "ON")) {
    proc.step(1);
    cmd.rt.settings().exclusive = true;
    // NETERR() still tells of the last open or blank append: switching the setting opens nothing.
    if (cmd.rt.db().neterr()) message(cmd.rt, kExclusiveNotObtained);
    return Outcome::Handled;
  }
  if (contains(cmd.line, "OFF")) {
    proc.step(2);
    cmd.rt.settings().exclusive = false;
    return Outcome::Handled;
  }
  return Outcome::Continue;
}

// Anything after DELETE (a scope such as ALL) is not read: only the current record is marked.
Outcome cmd_delete(Command& cmd) {
  Runtime& rt = cmd.rt;
  Runtime::Procedure proc(rt, "DELETE");
  proc.step(1);
  if (!may_change(rt)) return Outcome::Handled;
  switch (record_lock(rt, kLockWait)) {
    case RecordLock::kLocked:
      proc.step(2);
      rt.check(rt.db().current().delete_record());  // the record lock stays in force
      break;
    case RecordLock::kRefused: proc.step(3); message(rt, kDeleteNotDone); break;
    case RecordLock::kNoRecord: proc.step(3); say_no_record(rt, kDeleteTail); break;
    case RecordLock::kReported: break;
  }
  return Outcome::Handled;
}

// LIST expression: every record from the top (in the current order, with the deleted setting), one
// console line each: the record number in seven columns, a blank, the deletion mark, the value. The
// lines scroll without a pause; the pointer ends at the end of file, unless Esc stops the listing
// between two records. LIST alone lists the numbers and marks only, as ? alone shows an empty line.
// The STRU and PRIN form prints the structure through the structure tool.
Outcome cmd_list(Command& cmd) {
  Runtime& rt = cmd.rt;
  if (contains(cmd.line, "STRU") && contains(cmd.line, "PRIN")) {
    QZSTRU(rt, cmd.state);
    return Outcome::Handled;
  }
  Runtime::Procedure proc(rt, "LIST");
  proc.step(2);
  const std::string text(rtrim(rest_from(cmd.line, 5)));
  cmd.state.set_text(ShellVar::Cmd, text);
  const bool has_expr = text.find_first_not_of(' ') != std::string::npos;
  // A text that is not one expression may be a list of them with clauses; whatever is neither is
  // listed as the single expression it was meant to be, its fault reported.
  if (has_expr && !rt.expr().parses(text) && list_with_clauses(cmd, text)) return Outcome::Handled;
  proc.step(3);
  Console& con = rt.console();
  con.say(1, 1, " ");
  proc.step(4);
  WorkArea& area = rt.db().current();
  rt.check(area.go_top());
  // Compiled once, on the first record, so that a file of millions of records is parsed once; an
  // expression that does not compile is reported once and the records are listed without it.
  std::shared_ptr<const Compiled> compiled;
  bool tried = false;
  std::string out;
  while (!area.eof()) {
    out = listing_head(area, true);
    if (has_expr) {
      if (!tried) {
        compiled = rt.expr().compile(text);
        tried = true;
      }
      if (compiled) out += display_text(rt.expr().eval(*compiled), rt.settings().dates);
    }
    const bool whole = con.qout(out, Console::OnEsc::Stop, area.codepage().page);
    const Status s = area.skip(1);
    if (s.is_error()) {
      rt.fail(s.to_error());
      break;  // a file that cannot be read further ends the listing
    }
    // Esc typed meanwhile ends the listing here, the pointer on the first record not listed.
    if (!whole || con.escape_typed()) break;
  }
  return Outcome::Handled;
}

// Moves exactly one record, whatever follows SKIP on the line.
// SKIP n moves n records, n an expression giving a signed number (truncated); plain SKIP, and SKIP
// with letters glued to it, move one. Nothing is cut from the line into the shell's variables: the
// stored LOCATE condition reads the last argument cut again.
Outcome cmd_skip(Command& cmd) {
  Runtime& rt = cmd.rt;
  Runtime::Procedure proc(rt, "SKIP");
  int64_t n = 1;
  const std::string text = cmd.line.size() > 4 && cmd.line[4] == ' ' ? std::string(trim(rest_from(cmd.line, 5))) : "";
  if (!text.empty()) {
    proc.step(2);
    const Value v = rt.expr().eval(text);
    if (v.unset()) return Outcome::Handled;  // reported and ignored
    if (v.type() != Type::N) {
      rt.fail(ErrorKind::TypeMismatch, "SKIP " + text);
      return Outcome::Handled;
    }
    const double d = v.num();
    n = std::isfinite(d) ? static_cast<int64_t>(std::clamp(d, -1e15, 1e15)) : 0;
  }
  proc.step(3);
  rt.check(rt.db().current().skip(n));
  return Outcome::Handled;
}

void cut_seek(Command& cmd) { cmd.state.set_text(ShellVar::Cmd, std::string(rtrim(rest_from(cmd.line, 5)))); }

// Looks the value up in the controlling index; nothing is written, found or not.
Outcome cmd_seek(Command& cmd) {
  Runtime& rt = cmd.rt;
  Runtime::Procedure proc(rt, "SEEK");
  const Value v = rt.expr().eval(cmd.state.text(ShellVar::Cmd));
  if (v.unset()) return Outcome::Handled;  // the expression failed and the user ignored it
  // An index that may be out of date could stand on the wrong record: the seek is refused.
  WorkArea& area = rt.db().current();
  if (area.index_stale(area.order())) {
    message(rt, seek_refused_text(display_name(area.index_path(area.order())), area.index_damaged(area.order())));
    return Outcome::Handled;
  }
  rt.check(area.seek(v));
  return Outcome::Handled;
}

// Every input field the shell places is read at once, so there are normally none pending.
Outcome cmd_read(Command& cmd) {
  Runtime::Procedure proc(cmd.rt, "READ");
  cmd.rt.console().read();
  cmd.rt.console().clear_gets();
  return Outcome::Handled;
}

// CLEAR ALL and CLEAR MEMO come here too: they only clear the screen.
Outcome cmd_clear(Command& cmd) {
  Runtime::Procedure proc(cmd.rt, "CLEAR");
  cmd.rt.console().clear();
  cmd.rt.console().clear_gets();
  return Outcome::Handled;
}

}  // namespace qz
