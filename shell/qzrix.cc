#include "shell/qzrix.h"

#include <exception>
#include <string>
#include <vector>

#include "runtime/console/keys.h"
#include "runtime/runtime.h"
#include "runtime/value/text.h"
#include "shell/chain.h"
#include "shell/columns.h"
#include "shell/common/fields.h"
#include "shell/help.h"
#include "shell/common/helpers.h"
#include "shell/common/messages.h"
#include "shell/common/screens.h"
#include "shell/common/state.h"

namespace qz {

namespace {

constexpr std::string_view kMonochromeSwitch = "COLOR.NON";
constexpr int kFieldColumn = 3;
// A script's line that could not be typed at the prompt, and a command that waited for a key.
constexpr std::string_view kNotRun = "...Not done";
constexpr std::string_view kLineTooLong = "Line longer than 76 columns...Not done";
static_assert(ShellState::kLineWidth == 76, "the prompt's field is what kLineTooLong names");
constexpr std::string_view kNeedsTerminal = " needs a terminal...Not done";

bool file_exists(Runtime& rt, std::string_view name) {
  const FunctionDef* file = rt.functions().find("FILE");
  if (!file) return false;
  std::vector<Value> args{Value::text(std::string(name))};
  Value v = file->fn(rt, args);
  return v.type() == Type::L && v.log();
}

void start_up(Runtime& rt, ShellState& st, Runtime::Procedure& proc) {
  proc.step(1);
  st.set_text(ShellVar::Colour, "N");
  if (rt.console().is_colour()) st.set_text(ShellVar::Colour, "Y");
  if (file_exists(rt, kMonochromeSwitch)) st.set_text(ShellVar::Colour, "N");
  proc.step(2);
  if (st.text(ShellVar::Colour) == "Y") rt.console().set_colour(kShellColours);
  proc.step(3);
  rt.console().clear();
  rt.console().clear_gets();
  proc.step(4);
  rt.settings().confirm = true;
  rt.settings().exclusive = false;
  rt.settings().insert_indicator = false;
  proc.step(5);
  st.create_startup_variables();
}

std::string fit_line(std::string s) {
  s.resize(ShellState::kLineWidth, ' ');
  return s;
}

// Steps 6 to 8 of a pass: the history walk. True when the key was PgUp or PgDn (the pass ends there).
bool walk_history(ShellState& st, int key) {
  st.set_text(ShellVar::HistoryReset, "N");
  if (st.number(ShellVar::HistoryNo) == 0) {
    st.set_number(ShellVar::HistoryNo, 1);
    st.set_text(ShellVar::HistoryReset, "Y");
  }
  const double no = st.number(ShellVar::HistoryNo);
  if (key == key::kPgDn) {
    if (no > 1) {
      st.set_number(ShellVar::HistoryNo, no - 1);
      st.set(ShellVar::Line, st.history(static_cast<int>(no - 1)));
      st.set_text(ShellVar::HistoryMode, "Y");
    } else if (st.text(ShellVar::HistoryReset) == "Y") {
      st.set_text(ShellVar::HistoryMode, "N");
    } else {
      st.set_number(ShellVar::HistoryNo, 0);
      st.set(ShellVar::Line, st.history(1));
      st.set_text(ShellVar::HistoryMode, "Y");
    }
    return true;
  }
  if (key == key::kPgUp) {
    if (no < ShellState::kHistorySlots) {
      st.set(ShellVar::Line, st.history(static_cast<int>(no)));
      st.set_number(ShellVar::HistoryNo, no + 1);
      st.set_text(ShellVar::HistoryMode, "Y");
    } else {
      st.set_text(ShellVar::HistoryMode, "N");
    }
    return true;
  }
  return false;
}

// Steps 1 to 8 of a pass on the screen: the prompt, the line typed into its field (F1 shows the
// help screen) and the history walk. False when the pass ends there (PgUp, PgDn).
bool typed_at_prompt(Runtime& rt, ShellState& st, Runtime::Procedure& proc) {
  Console& con = rt.console();
  proc.step(1);
  con.lift_output_above(kPromptRow);  // what the last command listed stays above the prompt
  con.clear_eol(kPromptRow, 1);
  con.say(kPromptRow, 1, st.text(ShellVar::Prompt));
  proc.step(2);
  if (st.text(ShellVar::HistoryMode) != "Y") st.set_text(ShellVar::Line, std::string(ShellState::kLineWidth, ' '));
  proc.step(3);
  con.set_colour(kShellColours);
  proc.step(4);
  {
    // The line is taken in the current file's code page, so that a text typed in it ('Søren') is
    // that file's bytes when a command stores it there.
    GetField field = shell_field(st, ShellVar::Line, kPromptRow, kFieldColumn);
    field.codepage = rt.db().current().codepage();
    con.add_get(std::move(field));
  }
  {
    // F1 while the line is typed shows the help screen; the line stays as it was.
    struct HelpKey {
      Console& con;
      explicit HelpKey(Console& c) : con(c) { con.set_key_action(key::kF1, [&c] { show_help(c); }); }
      ~HelpKey() { con.set_key_action(key::kF1, {}); }
    } help(con);
    con.read();
  }
  con.clear_gets();
  proc.step(5);
  if (st.text(ShellVar::Colour) == "N") con.set_colour("");
  proc.step(6);
  return !walk_history(st, key::command(con.last_key()));
}

// Without a screen the line comes from the script, taken as the prompt's field takes what is typed
// into it: each character as its byte (UTF-8: bytes) in the current file's code page, in the field's 76 bytes
// (blanks after them aside). A line that could not be typed whole is not run, and row 24 says why:
// Skip then. The end of the script ends the program as QUIT does (End): returned, not thrown, as the
// first exception of a run costs milliseconds of the unwinder's set-up in a program linked whole.
enum class ScriptLine { Run, Skip, End };
ScriptLine line_from_script(Runtime& rt, ShellState& st) {
  const std::optional<std::string> given = rt.console().script_line();
  if (!given) return ScriptLine::End;
  const NamedCodePage cp = rt.db().current().codepage();
  std::string line;
  for (std::string_view rest = *given; !rest.empty();) {
    char32_t ch = 0;
    const int n = utf8_sequence(rest, &ch);
    const std::optional<std::string> bytes = n > 0 ? typed_text(cp.page, ch) : std::nullopt;
    if (!bytes) {
      message(rt, refusal_text(cp) + std::string(kNotRun));
      return ScriptLine::Skip;
    }
    line += *bytes;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  line.resize(rtrim(line).size());
  if (line.size() > ShellState::kLineWidth) {
    message(rt, kLineTooLong);
    return ScriptLine::Skip;
  }
  st.set_text(ShellVar::Line, line);
  return ScriptLine::Run;
}

// One pass of the prompt loop. Returns Quit when the program is to end.
Outcome prompt_pass(Runtime& rt, ShellState& st, Runtime::Procedure& proc) {
  Console& con = rt.console();
  if (con.has_screen()) {
    if (!typed_at_prompt(rt, st, proc)) return Outcome::Handled;
  } else if (const ScriptLine given = line_from_script(rt, st); given != ScriptLine::Run) {
    return given == ScriptLine::End ? Outcome::Quit : Outcome::Handled;
  }
  proc.step(9);
  st.set_text(ShellVar::HistoryMode, "N");
  const std::string typed = fit_line(st.text(ShellVar::Line));
  const std::string line = columns::command_case(typed, rt.settings().keep_case);
  st.set_text(ShellVar::Line, line);
  proc.step(10);
  con.clear_eol(kMessageRow, kMessageCol);
  proc.step(11);
  if (line.find_first_not_of(' ') == std::string::npos) return Outcome::Handled;
  proc.step(12);
  QZRADDHST(st);
  proc.step(14);
  Command cmd{rt, st, line, typed};
  return dispatch(cmd);
}

}  // namespace

void QZRIX(Runtime& rt) {
  ShellState st(rt.vars(), rt.settings());
  Runtime::Procedure proc(rt, "QZRIX");
  // Runs one piece of the main procedure so that nothing but QUIT, the report's Q or the end of input
  // ends the program: Abort returns here, and a failure nobody foresaw still goes to the report. A
  // command that waited for a key no script can give is named on row 24 by its first word.
  auto guarded = [&rt, &st](auto&& body) {
    try {
      return body();
    } catch (const NeedsTerminal&) {
      message(rt, columns::word_at(st.text(ShellVar::Line), 1) + std::string(kNeedsTerminal));
    } catch (const AbortCommand&) {
    } catch (const std::exception& e) {
      try {
        rt.fail(ErrorKind::Operation, e.what());
      } catch (const AbortCommand&) {
      }
    }
    return Outcome::Handled;
  };
  try {
    guarded([&] {
      start_up(rt, st, proc);
      return Outcome::Handled;
    });
    while (guarded([&] { return prompt_pass(rt, st, proc); }) != Outcome::Quit) {
      // A memo the command could not read as it stands was shown as far as it reads, or a change
      // went on beside a mark it ignored: why, on row 24 (a mark ignored once a session).
      Notice found;
      if (rt.db().take_read_notice(&found)) show_notices(rt, {found});
    }
  } catch (const QuitProgram&) {
  }
  rt.db().unlock_all();
  rt.db().close_all();
}

}  // namespace qz
