// DISP STRU and MODI STRU (the structure tool), COPY TO ... STRU EXTE and COPY TO ... SDF, COPY TO a
// data file, delimited text or CSV, CREATE ... FROM, and CREATE with its entry screen. The
// copying and creating is the engine's transfer work through the source area 251 and the target area
// 252; the shell names the files and, for CREATE, drives the entry of the structure records. None of
// them changes the shell's record of its file (XMDBFQZR, XMNTXQZR, XCLSVQZR).

#include <optional>
#include <string>

#include "runtime/command/command.h"
#include "runtime/os/files.h"
#include "runtime/runtime.h"
#include "runtime/value/text.h"
#include "shell/columns.h"
#include "shell/common/fields.h"
#include "shell/handlers.h"
#include "shell/common/messages.h"
#include "shell/common/screens.h"
#include "shell/common/state.h"
#include "shell/transfer_forms.h"
#include "tools/structure/entry_row.h"
#include "tools/structure/qzstru.h"

namespace qz {

using namespace columns;

namespace {

constexpr int kHeadingRow = 2;
constexpr int kFirstEntryRow = 3;
constexpr int kLastEntryRow = 22;

// Reports a failed transfer step; a file in use is a failure here too (nothing retries it). False
// when the step failed, after the user chose Ignore.
bool done(Runtime& rt, const Status& s) {
  if (s.ok()) return true;
  rt.fail(s.is_error() ? s.to_error() : Error{ErrorKind::FileOpen, s.message()});
  return false;
}

}  // namespace

// DISP STRU, MODI STRU: the structure tool reads the line itself.
Outcome cmd_structure(Command& cmd) {
  QZSTRU(cmd.rt, cmd.state);
  return Outcome::Handled;
}

void cut_copy_to(Command& cmd) { cmd.state.set_text(ShellVar::Word1, word_at(cmd.line, 9)); }

// STRU with EXTE: the current file's structure into a structure file (.DBF), one record per field.
// SDF: its records, from the top in the current order and with the deleted setting, into a text file
// (.TXT); the current file is left at its end. Neither takes a lock. COPY TO X alone, or with STRU
// only, is neither form and goes on down the chain.
Outcome cmd_copy_to(Command& cmd) {
  Runtime& rt = cmd.rt;
  const bool structure = contains(cmd.line, "STRU") && contains(cmd.line, "EXTE");
  if (!structure && !contains(cmd.line, "SDF")) return Outcome::Continue;
  Runtime::Procedure proc(rt, structure ? "COPYSTRU" : "COPYSDF");
  proc.step(3);
  const std::string target = cmd.state.text(ShellVar::Word1);
  proc.step(4);
  Workspace& ws = rt.db();
  if (structure) {
    done(rt, ws.copy_structure_extended(target));
    return Outcome::Handled;
  }
  Workspace::TransferCounts counts;
  Workspace::Transfer how = Workspace::Transfer::in(Workspace::TransferForm::kSdf);
  how.stop = escape_stops(rt);
  if (done(rt, ws.copy_to(target, how, &counts)))
    say_transfer(rt, counts, true);
  return Outcome::Handled;
}

// COPY TO name with the words after the name exactly one of its forms (transfer_forms.h): the records
// the current file's order and the deleted setting show, those the condition holds for, into a data
// file (the structure as it is, or the fields named), delimited text or CSV; the current file is left
// at its end, or where Esc stopped the copy. A line of any other words goes on down the chain.
Outcome cmd_copy_records(Command& cmd) {
  Runtime& rt = cmd.rt;
  const std::string target = word_at(cmd.line, 9);
  if (target.empty()) return Outcome::Continue;
  const std::optional<TransferWords> words = copy_words(rest_from(cmd.line, blank_from(cmd.line, 9)));
  if (!words) return Outcome::Continue;
  Runtime::Procedure proc(rt, "COPYTO");
  proc.step(1);
  Workspace::Transfer how = Workspace::Transfer::in(words->form);
  how.quote = words->quote;
  how.fields = words->fields;
  how.stop = escape_stops(rt);
  if (!words->condition.empty()) {
    how.condition = rt.expr().host().compile(words->condition);
    if (!how.condition) return Outcome::Handled;  // reported
  }
  proc.step(2);
  Workspace& ws = rt.db();
  Workspace::TransferCounts counts;
  if (!done(rt, ws.copy_to(target, how, &counts))) return Outcome::Handled;
  // Who may use the file it replaced, when the copy could not give it all, stands on row 24.
  const bool said = show_notices(rt, ws.access_notices());
  say_transfer(rt, counts, true, said);
  return Outcome::Handled;
}

// The structure file's name starts six columns after the blank that ends the new file's name: one
// blank, FROM and one blank are passed over unchecked.
void cut_create_from(Command& cmd) {
  cmd.state.set_text(ShellVar::Word1, word_at(cmd.line, 8));
  cmd.state.set_text(ShellVar::Word2, word_at(cmd.line, blank_from(cmd.line, 8) + 6));
}

// The new file replaces one of its name (unless it is open) and is left open, exclusively, in the
// current area, whose earlier file is closed first.
Outcome cmd_create_from(Command& cmd) {
  Runtime& rt = cmd.rt;
  Runtime::Procedure proc(rt, "CREATEFROM");
  proc.step(2);
  done(rt, rt.db().close_area());
  proc.step(3);
  // Without its structure file there is nothing to create from.
  if (!done(rt, rt.db().use_special(cmd.state.text(ShellVar::Word2)))) return Outcome::Handled;
  proc.step(4);
  done(rt, rt.db().create_from_structure(cmd.state.text(ShellVar::Word1)));
  return Outcome::Handled;
}

void cut_create(Command& cmd) { cmd.state.set_text(ShellVar::Word1, word_at(cmd.line, 8)); }

// CREATE name: the user types the fields on an entry screen, one row each, into the structure file
// name.TMP; an empty row ends the entry, and the data file is made from that structure, opened as
// the exclusive setting says, and the temporary file erased. A name that exists is refused before
// anything is closed or made. When the data file cannot be made from what was typed (a field without
// a name, a length that does not fit), that is reported and name.TMP is kept: the typed structure is
// not lost, and CREATE name FROM name.TMP makes the file once it is corrected.
Outcome cmd_create(Command& cmd) {
  Runtime& rt = cmd.rt;
  ShellState& st = cmd.state;
  Console& con = rt.console();
  Runtime::Procedure proc(rt, "CREATE");
  proc.step(1);
  const std::string name(rtrim(st.text(ShellVar::Word1)));
  const std::string check_name = name.find('.') != std::string::npos ? name : name + ".DBF";
  st.set_text(ShellVar::CheckDbf, check_name);
  proc.step(2);
  if (file_exists(check_name, rt.settings())) {
    message(rt, "File " + check_name + " already exists");
    return Outcome::Handled;
  }
  // Without a name the file could not be made at the end: say so before the user types a structure.
  if (name.empty()) {
    rt.fail(ErrorKind::FileOpen, "(no name): no file name");
    return Outcome::Handled;
  }
  proc.step(3);
  const std::string tmp = name + ".TMP";
  Workspace& ws = rt.db();
  // The new file holds text in the code page of the file that was open here.
  const CodePageMark codepage = ws.current().codepage_mark();
  done(rt, ws.close_area());
  // name.TMP is the shell's own: made new, never through a neighbour's link or file.
  if (!done(rt, ws.create_structure_file(tmp, codepage, CreatePolicy::Private))) return Outcome::Handled;
  done(rt, ws.area(Workspace::kSourceArea).close());
  WorkArea& structure = ws.current();
  done(rt, structure.go_top());

  proc.step(4);
  const bool colour = st.text(ShellVar::Colour) == "Y";
  con.clear();
  con.say(kHeadingRow, structure_line::kNameCol, structure_line::kHeading);
  st.set_number(ShellVar::ScanColumn, kFirstEntryRow);
  if (colour) con.set_colour(kEditColours);

  proc.step(5);
  bool complete = false;  // ended by an empty row, which is then the current record
  while (done(rt, structure.append_blank())) {
    const int row = to_int(st.number(ShellVar::ScanColumn));
    EntryRow entry = EntryRow::of_record(rt, structure, row);
    entry.read();
    if ((complete = entry.blank())) break;
    entry.apply_rules();
    int next = row + 1;
    if (next > kLastEntryRow) {
      con.clear_eos(kFirstEntryRow, 0);
      next = kFirstEntryRow;
    }
    st.set_number(ShellVar::ScanColumn, next);
  }

  proc.step(6);
  con.clear_eol(kPromptRow, 1);
  if (complete) {
    done(rt, structure.delete_record());
    done(rt, structure.pack());
  }
  done(rt, structure.close());
  if (complete && done(rt, ws.use_special(tmp)) && done(rt, ws.create_from_structure(name))) {
    // The name goes to ERASE as a name: a '>' or '*' typed in it is no redirection or wildcard.
    run_own_command(con, rt.settings(), "ERASE", {tmp});
    done(rt, ws.use(name));
    done(rt, ws.current().go_top());
  }
  con.clear();
  con.clear_gets();
  proc.step(7);
  if (colour) con.set_colour(kShellColours);
  return Outcome::Handled;
}

}  // namespace qz
