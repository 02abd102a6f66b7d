// REPLACE ALL, REPLACE, APPEND FROM (a data file, SDF text, delimited text or CSV) and APPEND BLANK.
// Each takes its lock through the lock helpers before it changes anything and leaves it in force
// afterwards: the file lock for REPLACE ALL and the appends, the record lock for REPLACE.
#include <cstdint>
#include <optional>
#include <vector>

#include "runtime/progress.h"
#include "runtime/runtime.h"
#include "runtime/value/text.h"
#include "shell/columns.h"
#include "shell/handlers.h"
#include "shell/common/locks.h"
#include "shell/common/messages.h"
#include "shell/common/state.h"
#include "shell/transfer_forms.h"

namespace qz {

using namespace columns;

namespace {

constexpr std::string_view kReplaceAllNotObtained =
    "Exclusive use of the file could not be obtained to replace...Replace not done";
constexpr std::string_view kReplaceInUse = "Record already in use.....Replace not done";
constexpr std::string_view kReplaceNotDone = ".....Replace not done";
constexpr std::string_view kAppendNotObtained = "Exclusive use of the file could not be obtained...Append not done";

constexpr double kWait = 5;
// The blank that ends the field word is followed by four characters (normally WITH) that are passed
// over unchecked; the expression starts with the blank after them.
constexpr int kExpressionOffset = 5;


// The field word from column col and the expression after it.
void cut_field_and_expression(Command& cmd, int col) {
  ShellState& st = cmd.state;
  st.set_number(ShellVar::ScanColumn, col);
  st.set_text(ShellVar::Word1, word_at(cmd.line, col));
  const int blank = blank_from(cmd.line, col);
  st.set_number(ShellVar::ScanColumn, blank);
  st.set_text(ShellVar::Word2, std::string(rtrim(rest_from(cmd.line, blank + kExpressionOffset))));
}

// Buffered writes for the length of a loop over many records, written out however the loop ends.
class BufferedWrites {
 public:
  explicit BufferedWrites(WorkArea& area) : area_(area) { area_.set_buffered(true); }
  ~BufferedWrites() { area_.set_buffered(false); }
  BufferedWrites(const BufferedWrites&) = delete;
  BufferedWrites& operator=(const BufferedWrites&) = delete;

 private:
  WorkArea& area_;
};

// Replaces the field in every record the area's order and the deleted setting show, evaluating the
// expression afresh on each. Under an index the records are visited in the index order as it stood
// before the first change: a replaced key moves its record within the index, and walking the index
// while it moves would pass over records or come back to them for ever.
void replace_every_record(Runtime& rt, const std::string& field_name, const std::string& expression) {
  WorkArea& area = rt.db().current();
  const int field = area.field_index(field_name);
  if (field < 0) {
    // After Ignore there is nothing the command could change.
    rt.fail(ErrorKind::UndefinedName, field_name);
    return;
  }
  const auto compiled = rt.expr().compile(expression);
  if (!compiled) return;  // reported; every record keeps its value
  BufferedWrites buffered(area);
  ProgressMeter meter(rt.progress(), "Replacing " + field_name, area.lastrec());
  auto replace_current = [&] { rt.check(area.replace(field, rt.expr().eval(*compiled))); };
  if (area.order() == 0) {
    for (rt.check(area.go_top()); !area.eof(); rt.check(area.skip(1))) {
      replace_current();
      meter.tick(area.recno());
    }
  } else {
    std::vector<uint32_t> records;
    rt.check(area.records_in_order(&records));
    for (std::size_t i = 0; i < records.size(); meter.tick(++i)) {
      rt.check(area.go_to(records[i]));
      replace_current();
    }
  }
  rt.check(area.commit());
}

}  // namespace

void cut_replace_all(Command& cmd) { cut_field_and_expression(cmd, 13); }
void cut_replace(Command& cmd) { cut_field_and_expression(cmd, 9); }

Outcome cmd_replace_all(Command& cmd) {
  Runtime& rt = cmd.rt;
  Runtime::Procedure proc(rt, "REPLACEALL");
  proc.step(3);
  if (!may_change(rt)) return Outcome::Handled;
  if (FIL_LOCK(rt, kWait)) {
    proc.step(4);
    replace_every_record(rt, cmd.state.text(ShellVar::Word1), cmd.state.text(ShellVar::Word2));
  } else {
    message(rt, kReplaceAllNotObtained);
  }
  proc.step(6);
  rt.check(rt.db().current().go_top());
  return Outcome::Handled;
}

Outcome cmd_replace(Command& cmd) {
  Runtime& rt = cmd.rt;
  Runtime::Procedure proc(rt, "REPLACE");
  proc.step(3);
  if (!may_change(rt)) return Outcome::Handled;
  switch (record_lock(rt, kWait)) {
    case RecordLock::kLocked: {
      proc.step(4);
      WorkArea& area = rt.db().current();
      const Value v = rt.expr().eval(cmd.state.text(ShellVar::Word2));
      rt.check(area.replace(cmd.state.text(ShellVar::Word1), v));
      break;
    }
    case RecordLock::kRefused: message(rt, kReplaceInUse); break;
    case RecordLock::kNoRecord: say_no_record(rt, kReplaceNotDone); break;
    case RecordLock::kReported: break;
  }
  return Outcome::Handled;
}

namespace {

// Appends the records of source in the form how says, under the file lock, and tells what the append
// has to tell (transfer_forms.h). Esc ends it between records.
Outcome append_records(Runtime& rt, const std::string& source, Workspace::Transfer how) {
  if (!may_change(rt)) return Outcome::Handled;
  if (!FIL_LOCK(rt, kWait)) {
    message(rt, kAppendNotObtained);
    return Outcome::Handled;
  }
  how.stop = escape_stops(rt);
  Workspace::TransferCounts counts;
  const Status s = rt.db().append_from(source, how, &counts);
  // A source another user holds is a file that cannot be opened: reported like any other.
  if (s.in_use()) rt.fail(ErrorKind::FileOpen, s.message());
  rt.check(s);
  say_transfer(rt, counts, false);
  return Outcome::Handled;
}

// APPEND FROM file [SDF]: everything after the first FROM names the source; with SDF in it, the name
// is what stands before the first SDF (so FROM XSDFILE reads X.TXT).
Outcome append_from(Command& cmd) {
  Runtime& rt = cmd.rt;
  ShellState& st = cmd.state;
  Runtime::Procedure proc(rt, "APPEND");
  proc.step(1);
  const int from = find_from(cmd.line, "FROM", 1);
  st.set_number(ShellVar::ScanColumn, from);
  proc.step(2);
  const std::string after(rtrim(rest_from(cmd.line, from + 4)));
  st.set_text(ShellVar::Col, after);
  const bool sdf = contains(after, "SDF");
  std::string source = after;
  if (sdf) {
    proc.step(3);
    const int at = find_from(after, "SDF", 1);
    st.set_number(ShellVar::Work, at);
    source = span(after, 1, at - 1);
    st.set_text(ShellVar::AppendFile, source);
  } else {
    proc.step(4);
  }
  using Form = Workspace::TransferForm;
  return append_records(rt, source, Workspace::Transfer::in(sdf ? Form::kSdf : Form::kData));
}

Outcome append_blank(Command& cmd) {
  Runtime& rt = cmd.rt;
  Runtime::Procedure proc(rt, "APPEND");
  proc.step(1);
  if (!may_change(rt)) return Outcome::Handled;
  if (FIL_LOCK(rt, kWait)) {
    proc.step(2);
    rt.check(rt.db().current().append_blank());
  } else {
    message(rt, kAppendNotObtained);
  }
  return Outcome::Handled;
}

}  // namespace

// APPEND FROM name DELIMITED [WITH c] or CSV, the line exactly that: APPE, APPEN or APPEND, then FROM,
// the name and the form's words (transfer_forms.h), and no SDF after FROM. Any other line goes on
// down the chain.
Outcome cmd_append_text(Command& cmd) {
  const std::string_view line = cmd.line;
  // The next word's column from col, blanks passed over.
  auto word_after = [line](int col) {
    while (col <= static_cast<int>(line.size()) && line[static_cast<std::size_t>(col - 1)] == ' ') ++col;
    return col;
  };
  const std::string verb = word_at(line, 1);
  if (verb.size() > std::string_view("APPEND").size() || !prefix("APPEND", verb)) return Outcome::Continue;
  const int from = word_after(blank_from(line, 1));
  if (word_at(line, from) != "FROM") return Outcome::Continue;
  const int name_at = word_after(blank_from(line, from));
  const std::string source = word_at(line, name_at);
  // SDF anywhere after FROM is row 33's SDF form, as it has always been.
  if (source.empty() || contains(rest_from(line, from + 4), "SDF")) return Outcome::Continue;
  const std::optional<TransferWords> words = append_words(rest_from(line, blank_from(line, name_at)));
  if (!words) return Outcome::Continue;
  Runtime::Procedure proc(cmd.rt, "APPEND");
  proc.step(1);
  Workspace::Transfer how = Workspace::Transfer::in(words->form);
  how.quote = words->quote;
  return append_records(cmd.rt, source, how);
}

Outcome cmd_append(Command& cmd) {
  if (contains(cmd.line, "FROM")) return append_from(cmd);
  if (contains(cmd.line, "BLANK")) return append_blank(cmd);
  return Outcome::Continue;
}

}  // namespace qz
