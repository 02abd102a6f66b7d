#include "tools/structure/editor.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cctype>

#include "lib/cursor.h"
#include "runtime/console/cp437.h"
#include "runtime/console/keys.h"
#include "runtime/runtime.h"
#include "runtime/value/text.h"
#include "shell/common/fields.h"
#include "shell/common/helpers.h"
#include "shell/common/messages.h"
#include "shell/common/screens.h"
#include "shell/common/state.h"
#include "tools/structure/entry_row.h"
#include "tools/structure/rebuild.h"

namespace qz {

using namespace structure_line;

namespace {

constexpr std::array<std::string_view, 6> kPanel = {
    "╔════════════════════╦══════════════════╦═══════════════════╗",
    "║        UP   DOWN   ║      DELETE      ║      ACTION       ║",
    "║ Rec:     ↑    ↓    ║ Char:     DEL    ║ Edit Field:   E   ║",
    "║ Page:  PgUp  PgDn  ║ Field:     ^Y    ║ Quit/Save:  ^End  ║",
    "║ File: ^PgUp ^PgDn  ║                  ║ Quit/Exit:   ESC  ║",
    "╚════════════════════╩══════════════════╩═══════════════════╝",
};

constexpr std::string_view kEscapeQuestion = "Do you wish to escape without saving your changes ? ";
constexpr std::string_view kReopenExclusive = "Exclusive use of the file could not be re-attained";
constexpr std::string_view kReopenShared = "Use of the file could not be re-attained";

constexpr int kPanelRow = 1;
constexpr int kPanelCol = 9;
constexpr int kHeadingRow = 7;
constexpr int kFirstRow = 8;
constexpr int kLastRow = 22;
constexpr int kPageLines = kLastRow - kFirstRow + 1;
constexpr int kMarkCol = 14;

}  // namespace

// The editor's state: the Part's memory variables, named in the comments.
struct EditorState {
  int row = kFirstRow;             // XYZXQZR    screen row of the current field line, 8 to 22
  int64_t top = 1;                 // XTOPQZR    record of the structure file on the page's first line
  int command = 0;                 // IN_COMMAND the key just pressed, as key::command() gives it
  Value how = Value::text("N");    // XYNQZR     how the line loop ended: S E D U PU PD GT GB; the answer
                                   //            to the escape question
  bool changed = false;            // XCHGQZR    anything was changed
  bool marked = false;             // XDELCDQZR  a field was marked deleted
  Value name, type, len, dec;      // XQZRFN XQZRFT XQZRFL XQZRFD  a new field being entered
  // Ours: the field of the old file each structure record describes (-1: a field entered here), by
  // record number - 1; records past its end were entered here.
  std::vector<int> origin;

  void check() const { assert(row >= kFirstRow && row <= kLastRow); }
};

struct Editor {
  Runtime& rt;
  ShellState& shell;
  StructureFile& sf;
  const EditedFile& file;
  Console& con;
  WorkArea& fields;  // the structure file, in area 7
  int iname, itype, ilen, idec;
  EditorState s;
  int64_t bar_on = 0;  // a record to stand the bar on once its page is drawn (0: the first line)

  bool colour() const { return shell.text(ShellVar::Colour) == "Y"; }
  EntryRow line() { return EntryRow::of_record(rt, fields, s.row); }
  // The current record's line in the normal colour.
  void draw_line() { line().show(); }
  // The same as the highlight bar: drawn in the input colour.
  void draw_bar() { line().show_as_input(); }
  void draw_screen();
  void draw_page();
  void line_loop();
  void enter_field();
  bool finish();
  std::vector<int> sources(std::vector<FieldDesc>& structure) const;
  int origin_of(int64_t recno) const {
    return recno >= 1 && recno <= static_cast<int64_t>(s.origin.size()) ? s.origin[static_cast<std::size_t>(recno - 1)]
                                                                        : -1;
  }
};

namespace {

// Leaving the line loop for another page: the screen is cleared from row 8.
Next new_page(Editor& e, const char* how) {
  e.con.clear_eos(kFirstRow, 0);
  e.s.row = kFirstRow;
  e.s.how = Value::text(how);
  return Next::Leave;
}

// --- The line loop's keys -----------------------------------------------------------------------------

Next mark_field(Editor& e) {
  if (e.fields.eof()) return Next::Stay;
  e.rt.check(e.fields.delete_record());
  e.s.marked = true;
  e.con.say(e.s.row, kMarkCol, "*");
  return Next::Stay;
}

Next save(Editor& e) {
  e.s.how = Value::text("S");
  return Next::Leave;
}

Next escape(Editor& e) {
  e.s.how = Value::text("E");
  return Next::Leave;
}

Next edit_line(Editor& e) {
  CURSOR(e.con, "STD");
  EntryRow line = e.line();
  line.read();
  if (!e.fields.eof()) line.apply_rules();
  CURSOR(e.con, "OFF");
  e.s.changed = true;
  return Next::Stay;
}

Next down(Editor& e) {
  e.draw_line();
  e.rt.check(e.fields.skip(1));
  if (e.fields.eof()) {
    e.enter_field();
    return Next::Stay;
  }
  if (++e.s.row > kLastRow) return new_page(e, "D");
  return Next::Stay;
}

Next up(Editor& e) {
  e.draw_line();
  e.rt.check(e.fields.skip(-1));
  if (--e.s.row < kFirstRow) return new_page(e, "U");
  return Next::Stay;
}

Next page_up(Editor& e) {
  e.draw_line();
  e.rt.check(e.fields.go_to(e.s.top));
  e.rt.check(e.fields.skip(-kPageLines));
  return new_page(e, "PU");
}

Next page_down(Editor& e) {
  e.draw_line();
  e.rt.check(e.fields.go_to(e.s.top));
  e.rt.check(e.fields.skip(kPageLines));
  if (e.fields.eof()) e.rt.check(e.fields.go_bottom());
  return new_page(e, "PD");
}

Next first_page(Editor& e) {
  e.draw_line();
  e.rt.check(e.fields.go_top());
  return new_page(e, "GT");
}

Next last_page(Editor& e) {
  e.draw_line();
  e.rt.check(e.fields.go_bottom());
  return new_page(e, "GB");
}

constexpr LineKey kLineKeys[] = {
    {1, key::kCtrlY, mark_field},     {2, key::kCtrlEnd, save},       {3, key::kEsc, escape},
    {4, 'E', edit_line},              {5, key::kDown, down},          {6, key::kUp, up},
    {7, key::kPgUp, page_up},         {8, key::kPgDn, page_down},     {9, key::kCtrlPgUp, first_page},
    {10, key::kCtrlPgDn, last_page},
};

const LineKey* key_row(int command) {
  for (const LineKey& row : kLineKeys)
    if (row.code == command) return &row;
  return nullptr;
}

}  // namespace

std::span<const LineKey> line_keys() { return kLineKeys; }

// Step 1 of the editing screen: the help panel and the heading.
void Editor::draw_screen() {
  if (colour()) con.set_colour(kLegendColours);
  for (std::size_t i = 0; i < kPanel.size(); ++i)
    con.say(kPanelRow + static_cast<int>(i), kPanelCol, cp437_of_utf8(kPanel[i]));
  if (colour()) con.set_colour(kEditColours);
  con.say(kHeadingRow, kNameCol, kHeading);
}

// Steps 2 and 3: the page from the current record, then the bar on its first line.
void Editor::draw_page() {
  s.row = kFirstRow;
  while (!fields.eof()) {
    draw_line();
    if (fields.deleted()) con.say(s.row, kMarkCol, "*");
    if (++s.row > kLastRow) break;
    rt.check(fields.skip(1));
  }
  s.row = kFirstRow;
  rt.check(fields.go_to(s.top));
}

// Step 4, until a key leaves it.
void Editor::line_loop() {
  for (;;) {
    s.check();
    CURSOR(con, "OFF");
    draw_bar();
    s.command = key::command(con.inkey(0.0));
    const LineKey* row = key_row(s.command);
    if (row && row->act(*this) == Next::Leave) return;
  }
}

// Down past the last field: a new field entered on the next line, or nothing when it is left blank.
void Editor::enter_field() {
  if (++s.row > kLastRow) {
    con.clear_eos(kFirstRow, 0);
    s.row = kFirstRow;
  }
  s.name = Value::text(std::string(10, ' '));
  s.type = Value::text(" ");
  s.len = Value::number(0, 3, 0);
  s.dec = Value::number(0, 3, 0);
  EntryRow entry = EntryRow::of_values(con, s.name, s.type, s.len, s.dec, s.row, "999");
  for (;;) {
    CURSOR(con, "STD");
    entry.read();
    con.clear_eol(kMessageRow, kMessageCol);
    const bool named = entry.named();
    std::string_view fault;
    if (named) {
      if (s.type.str() == " ") fault = kRefusals.bad_type;
      else if (s.len.num() <= 0) fault = kRefusals.bad_length;
      else if (s.dec.num() < 0) fault = kRefusals.bad_decimals;
    } else if (!entry.blank()) {
      fault = kRefusals.blank_name;
    }
    if (!fault.empty()) {
      message(rt, fault);
      continue;
    }
    if (named) {
      entry.apply_rules();
      rt.check(fields.append_blank());
      rt.check(fields.replace(iname, s.name));
      rt.check(fields.replace(itype, s.type));
      rt.check(fields.replace(ilen, Value::number(s.len.num(), 3, 0)));
      rt.check(fields.replace(idec, Value::number(s.dec.num(), 3, 0)));
      s.changed = true;
    }
    break;
  }
  CURSOR(con, "OFF");
}

// Which old field each new one takes its values from: the field of its name; a field renamed here
// (its old name is nowhere in the new structure) those of the field it was. Names are upper-cased.
std::vector<int> Editor::sources(std::vector<FieldDesc>& structure) const {
  for (FieldDesc& f : structure) f.name = upper(f.name);
  auto old_index = [this](const std::string& name) {
    for (std::size_t j = 0; j < file.fields.size(); ++j)
      if (file.fields[j].name == name) return static_cast<int>(j);
    return -1;
  };
  auto named_now = [&structure](const std::string& name) {
    for (const FieldDesc& f : structure)
      if (f.name == name) return true;
    return false;
  };
  std::vector<int> from;
  for (std::size_t i = 0; i < structure.size(); ++i) {
    int j = old_index(structure[i].name);
    const int o = origin_of(static_cast<int64_t>(i) + 1);
    if (j < 0 && o >= 0 && !named_now(file.fields[static_cast<std::size_t>(o)].name)) j = o;
    from.push_back(j);
  }
  return from;
}

// The finish. False when the user goes back to the editing screen (a structure refused, another user
// in the way, losses declined), with the edits kept.
bool Editor::finish() {
  Runtime::Procedure proc(rt, "QZSTRU");  // the report names the finish's steps
  proc.step(1);
  con.clear();
  con.clear_gets();
  Workspace& db = rt.db();
  proc.step(2);
  if (s.marked) {
    // The records left after the pack describe these fields of the old file.
    std::vector<int> kept;
    for (int64_t r = 1; r <= static_cast<int64_t>(fields.lastrec()); ++r) {
      rt.check(fields.go_to(r));
      if (!fields.deleted()) kept.push_back(origin_of(r));
    }
    rt.check(fields.pack());
    s.origin = std::move(kept);
    s.changed = true;
    s.marked = false;
  }
  proc.step(3);
  if (s.changed && s.how.str() == "E") {
    s.how = Value::text("N");
    if (ask_yes_no(rt, kEscapeQuestion, s.how)) s.changed = false;
  }

  RebuildOutcome outcome = RebuildOutcome::NotChanged;
  std::string note;
  RebuildRequest request;
  proc.step(4);
  if (s.changed) {
    rt.check(db.read_structure(kScratchArea, &request.fields));
    if (const auto refused = refusal(request.fields)) {
      con.clear_eol(kMessageRow, 0);
      message(rt, refused->message);
      // Back on the page of the field at fault, the bar on it.
      const int at = std::max(0, refused->field);
      s.top = at / kPageLines * kPageLines + 1;
      bar_on = at + 1;
      return false;
    }
    request.from = sources(request.fields);
    bool same = request.fields.size() == file.fields.size();
    for (std::size_t i = 0; same && i < request.fields.size(); ++i) {
      const FieldDesc& f = request.fields[i];
      const FieldDesc& g = file.fields[i];
      same = request.from[i] == static_cast<int>(i) && f.name == g.name && f.type == g.type && f.len == g.len &&
             f.dec == g.dec;
    }
    request.source = file.path;
    // A structure saved as it was needs no rebuild.
    if (!same) {
      try {
        outcome = rebuild_shell_file(rt, shell, file.home, request, &note);
      } catch (const AbortCommand&) {
        select_shell_area(rt, shell, file.home);
        reopen_shell_file(rt, shell, kReopenExclusive, kReopenShared);
        throw;
      }
    }
  }

  // Open the data file again, rebuilt or not.
  proc.step(5);
  select_shell_area(rt, shell, file.home);
  const bool reopened = reopen_shell_file(rt, shell, kReopenExclusive, kReopenShared);
  if (outcome == RebuildOutcome::BackToEditor) {
    db.select(kScratchArea);
    s.top = 1;
    if (reopened && !note.empty()) message(rt, note);  // a failed reopen has said so instead
    return false;
  }
  if (outcome == RebuildOutcome::Unsure && reopened) {
    // The set of renames was finished by the reopen: the new structure stands.
    WorkArea& a = db.current();
    bool now = a.field_count() == static_cast<int>(request.fields.size());
    for (int i = 0; now && i < a.field_count(); ++i) now = a.field(i).name == request.fields[static_cast<std::size_t>(i)].name;
    if (now) note.clear();
  }
  proc.step(6);
  sf.leave();
  proc.step(7);
  leave_screen(con, {.colours = colour() ? kShellColours : std::string_view()});
  if (!note.empty()) message(rt, note);
  if (!reopened) message(rt, shell.text(ShellVar::Exclusive) == "Y" ? kReopenExclusive : kReopenShared);
  return true;
}

void edit_structure(Runtime& rt, ShellState& state, StructureFile& sf, const EditedFile& file) {
  WorkArea& area = rt.db().area(kScratchArea);
  Editor e{rt,
           state,
           sf,
           file,
           rt.console(),
           area,
           area.field_index("FIELD_NAME"),
           area.field_index("FIELD_TYPE"),
           area.field_index("FIELD_LEN"),
           area.field_index("FIELD_DEC"),
           {}};
  for (std::size_t i = 0; i < file.fields.size(); ++i) e.s.origin.push_back(static_cast<int>(i));
  e.s.top = e.fields.recno();
  for (;;) {
    e.draw_screen();
    for (;;) {
      e.draw_page();
      if (e.bar_on) {
        e.s.row = kFirstRow + static_cast<int>(e.bar_on - e.s.top);
        rt.check(e.fields.go_to(e.bar_on));
        e.bar_on = 0;
      }
      e.line_loop();
      const std::string how = e.s.how.str();
      if (how == "S" || how == "E") break;
      e.s.top = e.fields.recno();
    }
    if (e.finish()) return;
    // Back with the edits kept, the page starting at s.top.
    rt.check(e.fields.go_to(e.s.top));
  }
}

}  // namespace qz
