// PACK, REINDEX and ZAP under the exclusive re-open protocol, and INDEX ON under the file lock.
//
// The protocol: reopen the shell's file (XMDBFQZR) for exclusive use with NET_USE's retries, do the
// work with the index XMNTXQZR open, then, whether or not that worked, release the area's locks, go
// back to the shell's area and reopen the file in the mode XCLSVQZR records, with its index, standing
// on the first record. The reopen is one attempt. Each message is written from column 1 without
// clearing, so a shorter reopen message leaves the end of the not-obtained message visible. A file
// this user may only read is refused before any of that, and stays open as it is. A rebuilt file
// that could not keep who may use the old one says so (show_notices) before the reopen.
#include "runtime/os/files.h"
#include "runtime/os/io.h"
#include "runtime/runtime.h"
#include "runtime/value/text.h"
#include "shell/columns.h"
#include "shell/handlers.h"
#include "shell/common/helpers.h"
#include "shell/common/locks.h"
#include "shell/common/messages.h"
#include "shell/common/state.h"

namespace qz {

using namespace columns;

namespace {

constexpr std::string_view kNotIndexed = "File is not indexed";
constexpr std::string_view kIndexNotObtained =
    "Exclusive use of the file could not be obtained to index...Indexing not done";

struct ProtocolMessages {
  std::string_view not_obtained;      // the exclusive step failed
  std::string_view reopen_exclusive;  // the reopen for exclusive use failed
  std::string_view reopen_shared;     // the shared reopen failed
  std::string_view verb;              // what is not done on a file only read here
};

constexpr ProtocolMessages kPackMessages = {
    "Exclusive use could not be obtained to pack file...Pack not done",
    "Exclusive use of the file could not be re-attained after Packing",
    "Use of the file could not be re-attained after Packing",
    "Pack",
};
constexpr ProtocolMessages kReindexMessages = {
    "Exclusive use of the file could not be obtained to reindex...Reindex not done",
    "Exclusive use of the file could not be re-attained after reindexing",
    "Use of the file could not be re-attained after reindexing",
    "Reindex",
};
constexpr ProtocolMessages kZapMessages = {
    "Exclusive use of the file could not be obtained to zap...Zap not done",
    "Exclusive use of the file could not be re-attained after Zapping",
    "Use of the file could not be re-attained after Zapping",
    "Zap",
};

constexpr double kWait = 5;

// The current area holds the shell's file (XMDBFQZR), as it does after USE.
bool holds_shell_file(Runtime& rt, const std::string& dbf) {
  const auto path = find_file(dbf, ".DBF", rt.settings());
  return path && same_file(rt.db().current().file_path(), *path);
}

Outcome exclusive_protocol(Command& cmd, Runtime::Procedure& proc, const ProtocolMessages& msg,
                           Status (WorkArea::*work)()) {
  Runtime& rt = cmd.rt;
  ShellState& st = cmd.state;
  const std::string dbf = st.text(ShellVar::Dbf);
  // The shell's file open here read-only: refused at once, the file left open as it is.
  if (holds_shell_file(rt, dbf) && !may_change(rt, msg.verb)) return Outcome::Handled;
  proc.step(2);
  const int work_area = rt.db().current_number();
  if (NET_USE(rt, dbf, true, kWait)) {
    open_recorded_index(rt, st);
    const Status done = (rt.db().current().*work)();
    check_change(rt, rt.db().current(), done, msg.verb);
    if (done.ok()) show_notices(rt, rt.db().access_notices());
  } else {
    message(rt, msg.not_obtained);
  }
  proc.step(3);
  rt.db().current().unlock();
  proc.step(4);
  QZRSEL(rt, st);
  // When the exclusive step worked in another area than the shell's, that open would hold every
  // user out, and the shell's own reopen with it: it is closed before the reopen.
  if (rt.db().current_number() != work_area) rt.check(rt.db().area(work_area).close());
  proc.step(5);
  reopen_shell_file(rt, st, msg.reopen_exclusive, msg.reopen_shared);
  return Outcome::Handled;
}

}  // namespace

Outcome cmd_pack(Command& cmd) {
  Runtime::Procedure proc(cmd.rt, "PACK");
  return exclusive_protocol(cmd, proc, kPackMessages, &WorkArea::pack);
}

Outcome cmd_reindex(Command& cmd) {
  Runtime::Procedure proc(cmd.rt, "REINDEX");
  proc.step(1);
  if (!names_index(recorded_index(cmd.rt, cmd.state))) {
    message(cmd.rt, kNotIndexed);
    return Outcome::Handled;
  }
  return exclusive_protocol(cmd, proc, kReindexMessages, &WorkArea::reindex);
}

Outcome cmd_zap(Command& cmd) {
  Runtime::Procedure proc(cmd.rt, "ZAP");
  return exclusive_protocol(cmd, proc, kZapMessages, &WorkArea::zap);
}

// INDEX ON key TO file: the key from column 10 up to the first " TO " at or after column 10, the
// file after it. Without such a " TO " the scan stops at the end of the line: the whole rest is the
// key and the file name is empty (the run time then reports the missing name).
void cut_index_on(Command& cmd) {
  const std::string_view line = cmd.line;
  int p = find_from(line, " TO ", 10);
  if (p == 0) p = static_cast<int>(line.size()) + 1;
  cmd.state.set_text(ShellVar::Cmd, span(line, 10, p - 1));
  cmd.state.set_text(ShellVar::IndexWord, std::string(rtrim(rest_from(line, p + 4))));
}

Outcome cmd_index_on(Command& cmd) {
  Runtime& rt = cmd.rt;
  Runtime::Procedure proc(rt, "INDEX");
  proc.step(2);
  if (FIL_LOCK(rt, kWait)) {
    proc.step(3);
    // The engine refuses a target that is an open data or memo file (INDEX ON NAME TO PEOPLE.DBF). A
    // file this user may only read is indexed too, under its read lock; an index file it may not
    // write says so.
    const std::string index = cmd.state.text(ShellVar::IndexWord);
    const Status built = rt.db().current().create_index(index, cmd.state.text(ShellVar::Cmd));
    if (!say_refusal(rt, built, normal_file_name(index, ".NTX"))) rt.check(built);
    if (built.ok()) show_notices(rt, rt.db().access_notices());
  } else {
    message(rt, kIndexNotObtained);
  }
  return Outcome::Handled;
}

}  // namespace qz
