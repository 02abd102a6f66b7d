// SELECT and USE: choosing the work area and opening a data file in it, with or without one index,
// shared or for exclusive use. The existence of both files is tested first, so that a mistyped name
// gets a one-line message instead of the error report.
#include <cctype>

#include "runtime/os/files.h"
#include "runtime/runtime.h"
#include "runtime/value/text.h"
#include "shell/columns.h"
#include "shell/handlers.h"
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

void not_found(Runtime& rt, const std::string& name) { message(rt, "File " + name + " not found"); }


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
  if (!file_exists(chk_dbf, rt.settings())) {
    not_found(rt, chk_dbf);
    return Outcome::Handled;
  }
  if (with_index && !file_exists(ntx + ".NTX", rt.settings())) {
    not_found(rt, ntx + ".NTX");
    return Outcome::Handled;
  }
  const bool exclusive = contains(line, "EXCL");
  Status opened = rt.db().use(dbf, exclusive ? OpenMode::Exclusive : OpenMode::Default);
  st.set_text(ShellVar::Exclusive, exclusive ? "Y" : "N");
  rt.check(opened);
  if (rt.db().neterr()) {
    message(rt, kInUse);
    return Outcome::Handled;
  }
  WorkArea& area = rt.db().current();
  if (with_index) {
    area.close_indexes();
    rt.check(area.open_index(ntx));
    rt.check(area.go_top());
  }
  // A file or an index that opened with something to tell (a missing memo file, a short file, an
  // index that may be out of date) says so.
  show_notices(rt, area.notices());
  // So does one whose text this shell cannot show as it is meant (UTF-8, a code page it lacks).
  if (area.notices().empty() && area.used() && area.codepage().page == CodePage::kForeign)
    note(rt, std::string(kCodePage) + area.codepage().name + std::string(kForeignCodePage));
  st.set_text(ShellVar::Dbf, dbf);
  st.set_text(ShellVar::Ntx, with_index ? ntx : kNoIndex);
  return Outcome::Handled;
}

}  // namespace qz
