// RUN, CD and DTDIR: the commands that go through the command processor (runtime/command/command.h).
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "runtime/db/workspace.h"
#include "runtime/command/command.h"
#include "runtime/os/files.h"
#include "runtime/os/install.h"
#include "runtime/runtime.h"
#include "runtime/value/date.h"
#include "shell/columns.h"
#include "shell/common/fields.h"
#include "shell/handlers.h"
#include "shell/common/helpers.h"
#include "shell/common/messages.h"
#include "shell/common/state.h"

namespace qz {

using namespace columns;

namespace {

constexpr std::string_view kListFile = "DTDIR.QZR";
constexpr std::string_view kListText = "XDBFQZR.TXT";
constexpr std::string_view kNotFound = "File DTDIR.QZR not found in this directory";
constexpr std::string_view kBeginPrompt = "BEGINNING DATE ";
constexpr std::string_view kEndPrompt = "ENDING DATE ";
constexpr std::string_view kPressAnyKey = "Press any key to continue...";
constexpr std::string_view kListInUse = "DTDIR.QZR is in use by another user...Listing not done";
constexpr std::string_view kListNotOpened = "DTDIR.QZR could not be opened for writing...Listing not done";
constexpr std::string_view kTextNotWritten = "Directory listing could not be written to XDBFQZR.TXT...Listing not done";
constexpr std::string_view kTextNotRead = "Directory listing XDBFQZR.TXT could not be read...Listing not done";
constexpr int kFirstListRow = 2;
constexpr int kLastListRow = 22;
constexpr int kBlanks = 78;


// DTDIR.QZR as the listing uses it: the user's own, in the default directory or along the path; else
// the one installed with the program, in place when the user may write it, otherwise copied once into
// the user's state directory and used from there (every listing empties and fills the file, so the
// installed one is a template). nullopt when there is none.
std::optional<std::string> list_file(const Settings& settings) {
  if (auto own = find_file(kListFile, "", settings)) return own;
  const std::optional<std::string> installed = installed_file(kListFile);
  if (!installed || ::access(installed->c_str(), W_OK) == 0) return installed;
  const std::optional<std::string> dir = user_state_directory();
  if (!dir) return installed;  // then the open for writing fails with its own message
  const std::string copy = *dir + "/" + std::string(kListFile);
  std::error_code ec;
  namespace fs = std::filesystem;
  if (!fs::exists(copy, ec) && fs::copy_file(*installed, copy, ec))
    fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
  return ec ? installed : std::optional<std::string>(copy);
}

// ERASE XDBFQZR.TXT, its messages going where output says.
void erase_listing(Runtime& rt, std::string_view output = {}) {
  run_own_command(rt.console(), rt.settings(), "ERASE", {std::string(kListText)}, output);
}

// Back to the prompt without a listing: the temporary text goes when this command wrote it (a file of
// that name that is not ours is left alone), the shell's area is current again, and the message says
// why.
Outcome abandon(Runtime& rt, ShellState& st, std::string_view why, bool written = false) {
  if (written && find_file(kListText, "", rt.settings())) erase_listing(rt, "NUL");
  QZRSEL(rt, st);
  rt.console().clear();
  rt.console().clear_gets();
  message(rt, why);
  return Outcome::Handled;
}

// The closing or page prompt: 78 blanks on the row after the last listed line, the prompt on the
// next line, then one key (a character key is echoed).
void press_any_key(Console& con, int row) {
  con.say(row, 1, std::string(kBlanks, ' '));
  con.pause(kPressAnyKey);
}

// The rest of the command line from column col in the case it was typed.
std::string as_typed(const Command& cmd, int col) {
  return rest_from(cmd.typed.empty() ? cmd.line : cmd.typed, col);
}

// DTDIR's steps 3 and 4: a clear screen and the two dates asked, blank to begin with.
void ask_dates(Console& con, ShellState& st, Runtime::Procedure& proc) {
  proc.step(3);
  con.clear();
  con.clear_gets();
  st.set(ShellVar::BeginDate, Value::date(kBlankDate));
  st.set(ShellVar::EndDate, Value::date(kBlankDate));
  proc.step(4);
  con.say(3, 1, kBeginPrompt);
  con.add_get(shell_field(st, ShellVar::BeginDate, 3, 1 + static_cast<int>(kBeginPrompt.size()) + 1));
  con.say(5, 1, kEndPrompt);
  con.add_get(shell_field(st, ShellVar::EndDate, 5, 1 + static_cast<int>(kEndPrompt.size()) + 1));
  con.read();
  con.clear_gets();
}

// Abandoned at the error report, the listing still leaves the shell's own area current.
struct ReselectOnUnwind {
  Runtime& rt;
  ShellState& st;
  int unwinding = std::uncaught_exceptions();
  ~ReselectOnUnwind() {
    if (std::uncaught_exceptions() > unwinding) QZRSEL(rt, st);
  }
};

// Why a listing was not made, and whether the temporary text had been written by then.
struct NotListed {
  std::string_view why;
  bool written;
};

// DTDIR's steps 5 and 7: DIR with the typed arguments writes the listing, which is read into list
// (held exclusively and empty). nullopt when it is there.
std::optional<NotListed> read_listing(Runtime& rt, ShellState& st, WorkArea& list, Runtime::Procedure& proc) {
  proc.step(5);
  // The typed arguments go to DIR as arguments: a '>' among them is no redirection. The listing is
  // the shell's own file, made new: a neighbour's link or file of that name is refused, not written.
  const int listed = run_own_command(rt.console(), rt.settings(), "DIR", {}, kListText, st.text(ShellVar::Cmd));
  if (listed == kCommandNotRun) return NotListed{kTextNotWritten, false};
  if (!find_file(kListText, "", rt.settings())) return NotListed{kTextNotWritten, true};
  proc.step(7);
  if (rt.db().append_from(kListText, true).is_error()) {
    rt.check(list.zap());
    return NotListed{kTextNotRead, true};
  }
  return std::nullopt;
}

// A clear page for the listing: its first row, which XSCNQZR follows.
int new_page(Console& con, ShellState& st) {
  st.set_number(ShellVar::ScanColumn, kFirstListRow);
  con.clear();
  con.clear_gets();
  return kFirstListRow;
}

// DTDIR's steps 8 to 10: the lines of list dated from the beginning to the ending date, a page at a
// time, each full page and the last closed by the prompt for a key.
void show_listing(Runtime& rt, ShellState& st, WorkArea& list, Runtime::Procedure& proc) {
  Console& con = rt.console();
  proc.step(8);
  rt.check(list.go_top());
  int row = new_page(con, st);
  auto field_of = [&](const char* name) {
    const int i = list.field_index(name);
    if (i < 0) rt.fail(ErrorKind::UndefinedName, std::string(kListFile) + ": field " + name);
    return i;
  };
  const int txt1 = field_of("TXT1"), dt = field_of("DT"), txt2 = field_of("TXT2");
  auto text_of = [&](int i) { return i < 0 ? std::string() : list.value(i).str(); };
  proc.step(9);
  auto day_of = [&](ShellVar v) {
    const Value d = st.get(v);
    return d.type() == Type::D ? d.day() : kBlankDate;
  };
  const int32_t begin = day_of(ShellVar::BeginDate), end = day_of(ShellVar::EndDate);
  while (!list.eof()) {
    // A date column that is no date (the heading, the summary, an empty line) reads as the blank date;
    // its two-digit year falls in the epoch's hundred, as CTOD reads it.
    const int32_t day = parse_mdy(text_of(dt), rt.settings().dates).value_or(kBlankDate);
    if (day < begin || day > end) {
      rt.check(list.skip());
      continue;
    }
    con.say(row, 1, text_of(txt1));
    con.say(row, 24, text_of(dt));
    con.say(row, 32, text_of(txt2));
    rt.check(list.skip());
    st.set_number(ShellVar::ScanColumn, ++row);
    if (list.eof()) break;
    if (row > kLastListRow) {
      press_any_key(con, row);
      row = new_page(con, st);
    }
  }
  proc.step(10);
  press_any_key(con, row);
}

}  // namespace

void cut_run(Command& cmd) { cmd.state.set_text(ShellVar::Cmd, rest_from(cmd.line, 4)); }

Outcome cmd_run(Command& cmd) {
  Runtime& rt = cmd.rt;
  Runtime::Procedure proc(rt, "RUN");
  proc.step(2);
  rt.console().clear_eos(1, 0);
  proc.step(3);
  // The processor writes its own message when the command cannot be started; the shell goes on.
  // XCMDQZR keeps the upper-case text; the programs get the line as it was typed (the built-in
  // commands ignore case), so RUN ls -la and RUN cat notes.txt do what they say.
  run_command(rt.console(), rt.settings(), as_typed(cmd, 4));
  return Outcome::Handled;
}

void cut_cd(Command& cmd) { cmd.state.set_text(ShellVar::Cmd, std::string(cmd.line)); }

Outcome cmd_cd(Command& cmd) {
  Runtime& rt = cmd.rt;
  Runtime::Procedure proc(rt, "CD");
  proc.step(1);
  rt.console().say(1, 0, " ");
  proc.step(3);
  run_command(rt.console(), rt.settings(), as_typed(cmd, 1));
  return Outcome::Handled;
}

void cut_dtdir(Command& cmd) { cmd.state.set_text(ShellVar::Cmd, rest_from(cmd.line, 6)); }

Outcome cmd_dtdir(Command& cmd) {
  Runtime& rt = cmd.rt;
  ShellState& st = cmd.state;
  Workspace& db = rt.db();
  Runtime::Procedure proc(rt, "DTDIR");
  proc.step(1);
  const std::optional<std::string> list_path = list_file(rt.settings());
  if (!list_path) {
    message(rt, kNotFound);
    return Outcome::Handled;
  }
  ask_dates(rt.console(), st, proc);
  // DTDIR.QZR is held before the listing is written: the temporary text has a fixed name, and a
  // second user refused the file must not overwrite the listing of the one who holds it.
  proc.step(6);
  db.select(kScratchArea);
  const ReselectOnUnwind reselect{rt, st};
  const Status opened = db.use(*list_path, OpenMode::Exclusive);
  if (db.neterr()) return abandon(rt, st, kListInUse);
  if (!opened.ok() || !db.current().used()) return abandon(rt, st, kListNotOpened);
  WorkArea& list = db.current();
  rt.check(list.zap());
  if (const std::optional<NotListed> not_listed = read_listing(rt, st, list, proc))
    return abandon(rt, st, not_listed->why, not_listed->written);
  show_listing(rt, st, list, proc);
  proc.step(11);
  rt.check(list.zap());
  proc.step(12);
  erase_listing(rt);
  proc.step(13);
  QZRSEL(rt, st);
  rt.console().clear();
  rt.console().clear_gets();
  return Outcome::Handled;
}

}  // namespace qz
