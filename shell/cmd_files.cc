// SELECT and USE: choosing the work area and opening a data file in it, with or without one index,
// shared or for exclusive use. The existence of both files is tested first, so that a mistyped name
// gets a one-line message instead of the error report; so is what cannot be opened for a cause the
// user can be told (a directory or a device under the name; at the open, a file this user may not
// read, no data file, a damaged header): its message names the file as typed.
#include <cctype>

#include "runtime/os/files.h"
#include "runtime/runtime.h"
#include "runtime/value/text.h"
#include "shell/columns.h"
#include "shell/handlers.h"
#include "shell/common/helpers.h"
#include "shell/common/messages.h"
#include "shell/common/state.h"

namespace qz {

using namespace columns;

namespace {

constexpr std::string_view kOnlyFiveAreas = "Only 5 areas may be selected";
constexpr std::string_view kInUse = "File is already in use";
// A file whose code page this shell cannot show: "Code page UTF-8 is not supported...".
constexpr std::string_view kCodePage = "Code page ";
constexpr std::string_view kForeignCodePage = " is not supported...Text shown as 437, ASCII typed only";
constexpr int kUserAreas = 5;
const std::string kNoIndex(8, ' ');

// The existence test before an open: false, after the message, when nothing has the name ("not
// found") or what has it is no file (a directory, a FIFO or a device: why it cannot be opened).
bool names_a_file(Runtime& rt, const std::string& name) {
  const auto entry = find_entry(name, "", rt.settings());
  if (!entry) {
    message(rt, "File " + name + " not found");
    return false;
  }
  return !say_refusal(rt, refuse_entry(*entry), name);
}


}  // namespace

void cut_select(Command& cmd) { cmd.state.set_text(ShellVar::Cmd, rest_from(cmd.line, 7)); }

Outcome cmd_select(Command& cmd) {
  Runtime::Procedure proc(cmd.rt, "SELECT");
  const std::string text = cmd.state.text(ShellVar::Cmd);
  const double n = number_of(text);
  proc.step(2);
  if (n > kUserAreas) {
    message(cmd.rt, kOnlyFiveAreas);
    return Outcome::Handled;
  }
  // The text as an alias expression: a number selects that area (0 the lowest free one), a name the
  // area whose file has that alias.
  proc.step(3);
  const std::string name(trim(text));
  const bool numeric = !name.empty() && (std::isdigit(static_cast<unsigned char>(name[0])) || name[0] == '-' ||
                                         name[0] == '+' || name[0] == '.');
  if (numeric) {
    cmd.rt.db().select(to_int(n));
  } else if (WorkArea* area = cmd.rt.db().find_alias(name)) {
    cmd.rt.db().select(area->number());
  } else {
    cmd.rt.fail(ErrorKind::UndefinedName, "alias " + name);
  }
  proc.step(4);
  cmd.state.set_number(ShellVar::Select, n);
  return Outcome::Handled;
}

Outcome cmd_use(Command& cmd) {
  Runtime& rt = cmd.rt;
  ShellState& st = cmd.state;
  Runtime::Procedure proc(rt, "USE");
  const std::string_view line = cmd.line;
  if (rtrim(line) == "USE") {
    rt.check(rt.db().close_area());
    return Outcome::Handled;
  }
  const bool with_index = contains(line, "INDEX");
  proc.step(with_index ? 2 : 3);
  const std::string dbf = word_at(line, 5);
  st.set_text(ShellVar::Word1, dbf);
  const std::string chk_dbf = dbf.find('.') != std::string::npos ? dbf : dbf + ".DBF";
  st.set_text(ShellVar::CheckDbf, chk_dbf);
  std::string ntx;
  if (with_index) {
    ntx = word_at(line, blank_from(line, 5) + 7);
    st.set_text(ShellVar::IndexWord, ntx);
    st.set_text(ShellVar::CheckNtx, ntx + ".NTX");
  }
  if (!names_a_file(rt, chk_dbf)) return Outcome::Handled;
  if (with_index && !names_a_file(rt, ntx + ".NTX")) return Outcome::Handled;
  const bool exclusive = contains(line, "EXCL");
  const Status opened = use_as_asked(rt, dbf, exclusive);
  st.set_text(ShellVar::Exclusive, exclusive ? "Y" : "N");
  if (say_refusal(rt, opened, chk_dbf)) return Outcome::Handled;
  rt.check(opened);
  if (rt.db().neterr()) {
    message(rt, kInUse);
    return Outcome::Handled;
  }
  WorkArea& area = rt.db().current();
  if (with_index) {
    area.close_indexes();
    const Status indexed = area.open_index(ntx);
    if (say_refusal(rt, indexed, ntx + ".NTX")) return Outcome::Handled;
    rt.check(indexed);
    rt.check(area.go_top());
  }
  // A file or an index that opened with something to tell (a missing memo file, a short file, an
  // index that may be out of date, a share that breaks sharing, text read as UTF-8 for want of a
  // mark) says so; failing that, so does one whose text this shell cannot show as it is meant (a code
  // page it lacks).
  if (!show_notices(rt, area.notices()) && area.used() && area.codepage().page == CodePage::kForeign)
    note(rt, std::string(kCodePage) + area.codepage().name + std::string(kForeignCodePage));
  st.set_text(ShellVar::Dbf, dbf);
  st.set_text(ShellVar::Ntx, with_index ? ntx : kNoIndex);
  return Outcome::Handled;
}

}  // namespace qz
