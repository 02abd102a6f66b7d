// The housekeeping rows at the end of the chain: EJECT, CLOSE DATA and CLOSE INDE, the SET forms
// for the default directory, deleted records, the index file and the search path, and after them the
// date style's SET CENTURY and SET EPOCH.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "runtime/value/text.h"
#include "shell/columns.h"
#include "shell/handlers.h"
#include "shell/common/messages.h"
#include "shell/common/state.h"

namespace qz {

using namespace columns;

namespace {

// Where the scans for TO (SET DEFA, SET INDEX) and for the blank before ON or OFF (SET DELE) begin.
constexpr int kSetScanFrom = 9;
// SET PATH TO takes its text from here: the place after "SET PATH TO " written with single blanks.
constexpr int kPathColumn = 13;
// Where the words of SET CENTURY and SET EPOCH begin: the column after "SET ".
constexpr int kSetWordColumn = 5;


// The text three columns after the first TO at or after column 9, trailing blanks included; the scan
// column is left in XYZXQZR. Without such a TO the scan ends at the end of the line and the text is
// empty.
std::string text_after_to(Command& cmd) {
  int to = find_from(cmd.line, "TO", kSetScanFrom);
  if (to == 0) to = static_cast<int>(cmd.line.size()) + 1;
  cmd.state.set_number(ShellVar::ScanColumn, to);
  std::string text = rest_from(cmd.line, to + 3);
  cmd.state.set_text(ShellVar::Cmd, text);
  return text;
}

// Blanks around the text are dropped; the line's width keeps it within the 64 characters a directory
// setting may hold. A single letter is a drive and gets its colon (SET DEFAULT TO C is C:). Drives do
// not exist here: the name stays the directory "C:" beside the current one, where opens find nothing
// unless the site made such a directory (or a link of that name to where the drive's files now live).
std::string directory_setting(const std::string& text) {
  std::string dir(trim(text));
  if (dir.size() == 1) dir += ':';
  return dir;
}

Outcome set_default(Command& cmd) {
  Runtime::Procedure proc(cmd.rt, "SETDEFA");
  proc.step(1);
  const std::string text = text_after_to(cmd);
  proc.step(3);
  cmd.rt.settings().default_dir = directory_setting(text);
  return Outcome::Handled;
}

// ON or OFF in the word after the first blank from column 9; anything else is not this form.
bool set_deleted(Command& cmd) {
  const int arg = blank_from(cmd.line, kSetScanFrom) + 1;
  cmd.state.set_number(ShellVar::ScanColumn, arg);
  if (span(cmd.line, arg, arg + 1) == "ON") {
    cmd.rt.settings().deleted = true;
    return true;
  }
  if (span(cmd.line, arg, arg + 2) == "OFF") {
    cmd.rt.settings().deleted = false;
    return true;
  }
  return false;
}

// One name (A,B is one name); no name closes the indexes and opens none, and XMNTXQZR is then blank,
// which the shell reads as "not indexed".
Outcome set_index(Command& cmd) {
  Runtime& rt = cmd.rt;
  Runtime::Procedure proc(rt, "SETINDEX");
  proc.step(1);
  const std::string text = text_after_to(cmd);
  proc.step(2);
  WorkArea& area = rt.db().current();
  area.close_indexes();
  const std::string name(trim(text));
  if (!name.empty()) rt.check(area.open_index(name));
  rt.check(area.go_top());
  if (!name.empty()) show_notices(rt, area.notices());
  proc.step(3);
  cmd.state.set_text(ShellVar::Ntx, text);
  return Outcome::Handled;
}

Outcome set_path(Command& cmd) {
  Runtime::Procedure proc(cmd.rt, "SETPATH");
  const std::string text = rest_from(cmd.line, kPathColumn);
  cmd.state.set_text(ShellVar::Cmd, text);
  proc.step(2);
  cmd.rt.settings().path = rtrim(text);  // columns 13 to 76: never more than 64 characters
  return Outcome::Handled;
}

// The words of the line from column col on, as blanks separate them.
std::vector<std::string> words_from(std::string_view line, int col) {
  std::vector<std::string> words;
  for (int c = col; c <= static_cast<int>(line.size());) {
    std::string word = word_at(line, c);
    c += word.empty() ? 1 : static_cast<int>(word.size());
    if (!word.empty()) words.push_back(std::move(word));
  }
  return words;
}

// The keyword of a date-style form names it when it is the whole name or a leading part of it (the
// chain's test has seen its first four letters).
bool names(const std::string& word, std::string_view name) { return name.starts_with(word); }

// A year as SET EPOCH takes it: one to four digits, an epoch whose hundred stays within the calendar.
std::optional<int> epoch_year(const std::string& word) {
  if (word.empty() || word.size() > 4 || !std::all_of(word.begin(), word.end(), ascii_digit)) return std::nullopt;
  const int year = std::stoi(word);
  if (year < DateStyle::kFirstEpoch || year > DateStyle::kLastEpoch) return std::nullopt;
  return year;
}

}  // namespace

// The printer advances to a new page.
Outcome cmd_eject(Command& cmd) {
  Runtime& rt = cmd.rt;
  Runtime::Procedure proc(rt, "EJECT");
  Printer& printer = rt.console().printer();
  if (!printer.eject()) printer_failed(rt);
  else say_printed(rt);
  return Outcome::Handled;
}

// CLOSE DATA closes every area (area 1 becomes current) and CLOSE INDE the current area's indexes;
// the shell's record of its file is not changed by either. CLOSE ALL is neither and goes on.
Outcome cmd_close(Command& cmd) {
  Runtime::Procedure proc(cmd.rt, "CLOSE");
  if (contains(cmd.line, "DATA")) {
    cmd.rt.db().close_all();
    return Outcome::Handled;
  }
  if (contains(cmd.line, "INDE")) {
    cmd.rt.db().current().close_indexes();
    return Outcome::Handled;
  }
  return Outcome::Continue;
}

Outcome cmd_set(Command& cmd) {
  const std::string_view line = cmd.line;
  if (contains(line, "DEFA")) return set_default(cmd);
  if (contains(line, "DELE") && set_deleted(cmd)) return Outcome::Handled;
  if (contains(line, "INDE") && contains(line, "TO")) return set_index(cmd);
  if (contains(line, "PATH") && contains(line, "TO")) return set_path(cmd);
  return Outcome::Continue;
}

// SET CENTURY ON|OFF: dates shown and typed with four-digit years, or two. Any other words after SET
// CENT, or more of them, are not this form.
Outcome cmd_set_century(Command& cmd) {
  const std::vector<std::string> words = words_from(cmd.line, kSetWordColumn);
  if (words.size() != 2 || !names(words[0], "CENTURY") || (words[1] != "ON" && words[1] != "OFF"))
    return Outcome::Continue;
  cmd.rt.settings().dates.century = words[1] == "ON";
  return Outcome::Handled;
}

// SET KEEPCASE ON|OFF: text in quotes on a command line keeps the case it was typed in, or is
// upper-cased with the rest of the line. Any other words after SET KEEP are not this form.
Outcome cmd_set_keepcase(Command& cmd) {
  const std::vector<std::string> words = words_from(cmd.line, kSetWordColumn);
  if (words.size() != 2 || !names(words[0], "KEEPCASE") || (words[1] != "ON" && words[1] != "OFF"))
    return Outcome::Continue;
  cmd.rt.settings().keep_case = words[1] == "ON";
  return Outcome::Handled;
}

// SET EPOCH TO year: the first year of the hundred that two-digit years fall in.
Outcome cmd_set_epoch(Command& cmd) {
  const std::vector<std::string> words = words_from(cmd.line, kSetWordColumn);
  if (words.size() != 3 || !names(words[0], "EPOCH") || words[1] != "TO") return Outcome::Continue;
  const std::optional<int> year = epoch_year(words[2]);
  if (!year) return Outcome::Continue;
  cmd.rt.settings().dates.epoch = *year;
  return Outcome::Handled;
}

}  // namespace qz
