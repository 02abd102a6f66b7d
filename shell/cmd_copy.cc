// COPY TO ... STRU EXTE and COPY TO ... SDF, CREATE ... FROM, and CREATE with its entry screen. The
// copying and creating is the engine's transfer work through the source area 251 and the target area
// 252; the shell names the files and, for CREATE, drives the entry of the structure records. None of
// them changes the shell's record of its file (XMDBFQZR, XMNTXQZR, XCLSVQZR).
#include <sys/stat.h>

#include <string>

#include "runtime/os/files.h"
#include "runtime/runtime.h"
#include "shell/columns.h"
#include "shell/handlers.h"
#include "shell/state.h"

namespace qz {

using namespace columns;

namespace {

// Reports a failed transfer step; a file in use is a failure here too (nothing retries it). False
// when the step failed, after the user chose Ignore.
bool done(Runtime& rt, const Status& s) {
  if (s.ok()) return true;
  rt.fail(s.is_error() ? s.to_error() : Error{ErrorKind::FileOpen, s.message()});
  return false;
}

bool same_file(const struct stat& a, const std::string& path) {
  struct stat b;
  return !path.empty() && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A file about to be written over must not be one this program has open (its data, memo or index
// file): COPY TO PEOPLE.DBF SDF with PEOPLE open would put text where its records were. False after
// reporting it.
bool target_free(Runtime& rt, const std::string& path) {
  struct stat target;
  if (path.empty() || ::stat(path.c_str(), &target) != 0) return true;
  for (int n = 1; n <= Workspace::kAreas; ++n) {
    WorkArea& a = rt.db().area(n);
    if (!a.used()) continue;
    bool open = same_file(target, a.file_path()) || same_file(target, a.memo_path());
    for (int i = 1; i <= a.index_count() && !open; ++i) open = same_file(target, a.index_path(i));
    if (open) {
      rt.fail(ErrorKind::FileOpen, display_name(path) + " is open");
      return false;
    }
  }
  return true;
}

}  // namespace

void cut_copy_to(Command& cmd) { cmd.state.set_text(ShellVar::Word1, word_at(cmd.line, 9)); }

// STRU with EXTE: the current file's structure into a structure file (.DBF), one record per field.
// SDF: its records, from the top in the current order and with the deleted setting, into a text file
// (.TXT); the current file is left at its end. Neither takes a lock. COPY TO X alone, or with STRU
// only, is neither form and goes on down the chain.
Outcome cmd_copy_to(Command& cmd) {
  Runtime& rt = cmd.rt;
  const std::string target = cmd.state.text(ShellVar::Word1);
  if (contains(cmd.line, "STRU") && contains(cmd.line, "EXTE")) {
    Runtime::Procedure proc(rt, "COPYSTRU");
    proc.step(3);
    if (!target_free(rt, new_file_path(target, ".DBF", rt.settings()))) return Outcome::Handled;
    proc.step(4);
    done(rt, rt.db().copy_structure_extended(target));
    return Outcome::Handled;
  }
  if (contains(cmd.line, "SDF")) {
    Runtime::Procedure proc(rt, "COPYSDF");
    proc.step(3);
    if (!target_free(rt, new_file_path(target, ".TXT", rt.settings()))) return Outcome::Handled;
    proc.step(4);
    done(rt, rt.db().copy_to_sdf(target));
    return Outcome::Handled;
  }
  return Outcome::Continue;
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

}  // namespace qz
