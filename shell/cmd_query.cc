// Asking the data a question: LIST and DISPLAY with a list of values and clauses, COUNT, SUM, and SET
// FILTER TO. The clauses and the walk through the records are shell/scope.h's; each command's own part
// is what it does at a record and what it says at the end. COUNT and SUM read the records' bytes at the
// speed of a scan where those decide (RecordWalk::scan), and evaluate record by record otherwise.
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "runtime/console/console.h"
#include "runtime/console/keys.h"
#include "runtime/db/field_codec.h"
#include "runtime/runtime.h"
#include "runtime/value/format.h"
#include "runtime/value/sum.h"
#include "runtime/value/text.h"
#include "shell/columns.h"
#include "shell/handlers.h"
#include "shell/scope.h"
#include "shell/common/messages.h"

namespace qz {

using namespace columns;

namespace {

struct Messages {
  std::string_view no_database = "No database is in use";
  std::string_view records = " records";
  std::string_view record = " record";
  std::string_view summed = " summed: ";
  std::string_view press_any_key = "Press any key to continue...";
};
constexpr Messages kMsg;

// DISPLAY's pause: after this many lines, so that the first screen's fill rows 2 to 21 and the
// question stands above the prompt.
constexpr int kLinesAScreen = 20;

// The rest of the line after a command word of n letters, when a blank (or the end of the line)
// follows the word; nullopt when letters do (COUNTER = 5 is an assignment).
std::optional<std::string> after_word(std::string_view line, int n) {
  if (static_cast<int>(line.size()) > n && line[static_cast<std::size_t>(n)] != ' ') return std::nullopt;
  return std::string(trim(rest_from(line, n + 1)));
}

// Every value of the list is one whole expression: a line such as SUM = 5 or DISPLAY = 1 is not this
// command's, and goes on down the chain.
bool values_parse(Runtime& rt, const Scope& s) {
  for (const std::string& v : s.values)
    if (!rt.expr().parses(v)) return false;
  return true;
}

std::vector<std::shared_ptr<const Compiled>> compile_all(Runtime& rt, const std::vector<std::string>& texts, bool* ok) {
  std::vector<std::shared_ptr<const Compiled>> out;
  *ok = true;
  for (const std::string& t : texts) {
    out.push_back(rt.expr().compile(t));
    if (!out.back()) *ok = false;  // reported
  }
  return out;
}

// A file is open in the current area; else that is said.
bool in_use(Runtime& rt) {
  if (rt.db().current().used()) return true;
  message(rt, kMsg.no_database);
  return false;
}

std::string records_text(uint64_t n) { return std::to_string(n) + std::string(n == 1 ? kMsg.record : kMsg.records); }

// The listing of LIST and DISPLAY: for each chosen record a line with the record number (unless OFF),
// the deletion mark and the values side by side, one blank between two; with pause, a question after
// each screen, which Esc answers by stopping.
void list_scope(Runtime& rt, const Scope& s, bool display) {
  Runtime::Procedure proc(rt, display ? "DISPLAY" : "LIST");
  bool ok = false;
  const auto values = compile_all(rt, s.values, &ok);
  if (!ok) return;
  RecordWalk walk(rt, s, display);
  if (!walk.ok()) return;
  Console& con = rt.console();
  con.say(1, 1, " ");
  WorkArea& area = rt.db().current();
  const bool pause = display && (s.all || !s.for_text.empty() || !s.while_text.empty() || !s.next_text.empty());
  int lines = 0;
  std::string out;
  static_cast<void>(walk.run([&] {
    out = listing_head(area, !s.off);
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out += ' ';
      out += display_text(rt.expr().eval(*values[i]), rt.settings().dates);
    }
    if (!con.qout(out, Console::OnEsc::Stop, area.codepage().page)) return false;
    if (!pause || ++lines % kLinesAScreen != 0) return true;
    con.qout(kMsg.press_any_key);
    return key::command(con.inkey(0.0)) != key::kEsc;
  }));  // stopped or not, what was listed stays
}

void store_or_say(Runtime& rt, const Scope& s, const std::vector<Value>& results, std::string said) {
  if (s.to.empty()) {
    message(rt, said);
    return;
  }
  for (std::size_t i = 0; i < results.size(); ++i) rt.expr().assign(s.to[i], results[i]);
}

// What one part of a scan adds up (a cache line of its own: the parts run at once).
struct alignas(64) Part {
  uint64_t n = 0;
  std::vector<NumberSum> sums;
};

// A value of SUM that is a numeric field named alone: summed from the record's bytes.
struct FieldPart {
  uint32_t offset;
  FieldDesc field;
};

}  // namespace

std::string listing_head(WorkArea& area, bool numbers) {
  std::string head;
  if (numbers) {
    head = std::to_string(area.recno());
    constexpr std::size_t kRecnoWidth = 7;  // a wider number is written whole, never cut
    if (head.size() < kRecnoWidth) head.insert(0, kRecnoWidth - head.size(), ' ');
    head += ' ';
  }
  head += area.deleted() ? '*' : ' ';
  return head;
}

bool list_with_clauses(Command& cmd, const std::string& text) {
  const auto s = cut_scope(cmd.rt, text, kFor | kWhile | kNext | kAll | kOff);
  if (!s || (s->given == 0 && s->values.size() < 2) || !values_parse(cmd.rt, *s)) return false;
  list_scope(cmd.rt, *s, false);
  return true;
}

Outcome cmd_display(Command& cmd) {
  const auto text = after_word(cmd.line, 7);
  if (!text) return Outcome::Continue;
  const auto s = cut_scope(cmd.rt, *text, kFor | kWhile | kNext | kAll | kOff);
  if (!s || !values_parse(cmd.rt, *s)) return Outcome::Continue;
  list_scope(cmd.rt, *s, true);
  return Outcome::Handled;
}

Outcome cmd_count(Command& cmd) {
  const auto text = after_word(cmd.line, 5);
  if (!text) return Outcome::Continue;
  const auto s = cut_scope(cmd.rt, *text, kFor | kWhile | kNext | kAll | kTo);
  if (!s || !s->values.empty() || s->to.size() > 1) return Outcome::Continue;
  Runtime& rt = cmd.rt;
  Runtime::Procedure proc(rt, "COUNT");
  if (!in_use(rt)) return Outcome::Handled;
  RecordWalk walk(rt, *s, false);
  std::array<Part, RecordWalk::kScanParts> parts;
  std::vector<WorkArea::Visitor> visitors;
  for (Part& p : parts) visitors.push_back([&p](const char*) { ++p.n; });
  if (!walk.scan(visitors) && !walk.run([&parts] { return ++parts[0].n, true; })) return Outcome::Handled;
  uint64_t n = 0;
  for (const Part& p : parts) n += p.n;
  store_or_say(rt, *s, {Value::integer(static_cast<double>(n))}, records_text(n));
  return Outcome::Handled;
}

Outcome cmd_sum(Command& cmd) {
  const auto text = after_word(cmd.line, 3);
  if (!text) return Outcome::Continue;
  const auto s = cut_scope(cmd.rt, *text, kFor | kWhile | kNext | kAll | kTo);
  if (!s || s->values.empty() || !values_parse(cmd.rt, *s)) return Outcome::Continue;
  Runtime& rt = cmd.rt;
  Runtime::Procedure proc(rt, "SUM");
  WorkArea& area = rt.db().current();
  if (!in_use(rt)) return Outcome::Handled;
  if (!s->to.empty() && s->to.size() != s->values.size()) {
    rt.fail(ErrorKind::Syntax, "SUM " + *text);  // a total for each name
    return Outcome::Handled;
  }
  bool ok = false;
  const auto values = compile_all(rt, s->values, &ok);
  if (!ok) return Outcome::Handled;
  // Each value must be a number: tried once on the current record, so that a sum of text is said
  // before any record is read, whether or not the file has records.
  for (std::size_t i = 0; i < values.size(); ++i) {
    const Value v = rt.expr().eval(*values[i]);
    if (v.unset()) return Outcome::Handled;  // reported
    if (v.type() != Type::N) {
      rt.fail(ErrorKind::TypeMismatch, "SUM " + s->values[i]);
      return Outcome::Handled;
    }
  }
  RecordWalk walk(rt, *s, false);
  std::array<Part, RecordWalk::kScanParts> parts;
  for (Part& p : parts) p.sums.resize(values.size());
  std::vector<FieldPart> fields;
  for (const std::string& v : s->values) {
    const int f = area.field_index(v);
    if (f < 0 || area.field(f).name != v || field_codec(area.field(f).type) != FieldCodec::Number) break;
    fields.push_back({area.field_offset(f), area.field(f)});
  }
  bool scanned = false;
  if (fields.size() == values.size()) {
    std::vector<WorkArea::Visitor> visitors;
    for (Part& p : parts)
      visitors.push_back([&p, &fields](const char* rec) {
        ++p.n;
        for (std::size_t i = 0; i < fields.size(); ++i) {
          const FieldDesc& f = fields[i].field;
          p.sums[i].add_field(parse_field_number(rec + fields[i].offset, f.len), f.len, f.dec);
        }
      });
    scanned = walk.scan(visitors);
  }
  std::vector<NumberSum>& sums = parts[0].sums;
  uint64_t& n = parts[0].n;
  if (!scanned) {
    const bool whole = walk.run([&] {
      ++n;
      for (std::size_t i = 0; i < values.size(); ++i) {
        const Value v = rt.expr().eval(*values[i]);
        if (v.unset()) continue;  // reported, and ignored: the record adds nothing to this total
        if (v.type() != Type::N) {
          rt.fail(ErrorKind::TypeMismatch, "SUM " + s->values[i]);
          return false;
        }
        sums[i].add(v);
      }
      return true;
    });
    if (!whole) return Outcome::Handled;
  }
  for (std::size_t k = 1; k < parts.size(); ++k) {
    n += parts[k].n;
    for (std::size_t i = 0; i < sums.size(); ++i) sums[i].add(parts[k].sums[i]);
  }
  std::vector<Value> totals;
  std::string said = records_text(n) + std::string(kMsg.summed);
  for (std::size_t i = 0; i < sums.size(); ++i) {
    totals.push_back(sums[i].total());
    said += (i > 0 ? "  " : "") + std::string(trim(display_text(totals.back(), rt.settings().dates)));
  }
  store_or_say(rt, *s, totals, said);
  return Outcome::Handled;
}

// SET FILTER TO condition, and SET FILTER TO alone to clear it (FILTER may be cut to FILT). The
// condition is tried on the current record first, so one that does not give a logical value is
// reported and the filter is left as it was. The pointer does not move.
Outcome cmd_set_filter(Command& cmd) {
  const std::string word = word_at(cmd.line, 5);
  if (word.size() < 4 || !std::string_view("FILTER").starts_with(word)) return Outcome::Continue;
  std::size_t at = 4 + word.size();  // the blank after the word
  while (at < cmd.line.size() && cmd.line[at] == ' ') ++at;
  if (cmd.line.substr(at, 2) != "TO" || (at + 2 < cmd.line.size() && cmd.line[at + 2] != ' ')) return Outcome::Continue;
  const std::string condition(trim(rest_from(cmd.line, static_cast<int>(at) + 3)));
  Runtime& rt = cmd.rt;
  Runtime::Procedure proc(rt, "SETFILTER");
  WorkArea& area = rt.db().current();
  if (!in_use(rt)) return Outcome::Handled;
  if (!condition.empty()) {
    const auto compiled = rt.expr().compile(condition);
    if (!compiled) return Outcome::Handled;  // reported
    bool truth = false;
    const Type type = rt.expr().test(*compiled, &truth);
    if (type == Type::U) return Outcome::Handled;  // reported
    if (type != Type::L) {
      rt.fail(ErrorKind::TypeMismatch, "SET FILTER TO " + condition);
      return Outcome::Handled;
    }
  }
  rt.check(area.set_filter(condition));
  return Outcome::Handled;
}

}  // namespace qz
