#include "tools/record/qzedt.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <string>

#include "lib/cursor.h"
#include "runtime/console/keys.h"
#include "runtime/db/field_type.h"
#include "runtime/runtime.h"
#include "shell/common/fields.h"
#include "shell/common/helpers.h"
#include "shell/common/locks.h"
#include "shell/common/messages.h"
#include "shell/common/screens.h"
#include "shell/common/state.h"
#include "tools/record/mread.h"

namespace qz {

namespace {

struct Messages {
  static constexpr std::string_view kNoDatabase = "No database is in use";
  static constexpr std::string_view kFileInUse = "File is already in use";
  static constexpr std::string_view kCannotAppend = "Record cannot be appended";
  static constexpr std::string_view kAppendInUse = "Record is already in use";
  static constexpr std::string_view kRecordInUse = "Record already in use";
  static constexpr std::string_view kNoFields = "The file has no fields";
  static constexpr std::string_view kNoRecords = "The file has no records";
  static constexpr std::string_view kAddMore = "ADD MORE RECORDS?  (Y/N)";
  static constexpr std::string_view kRecordNo = "Record No.";
  static constexpr std::string_view kPageLegend =
      "       (PgUp)-PAGE UP    (PgDn)-PAGE DOWN    (Esc)-ADDITIONAL FUNCTIONS";
  static constexpr std::string_view kNavigationLegend =
      "(PgUp)-PREV REC  (PgDn)-NXT REC  (Home)-GO TOP  (End)-GO BOTTOM  (ESC)-QUIT";
  // Our own, as the browse table words them: a typed value the field cannot hold is refused and the
  // field offered again.
  static constexpr std::string_view kNumberRefused = "Number too large for the field..........Please re-enter";
  static constexpr std::string_view kDateRefused = "Invalid date..........Please re-enter";
  static constexpr std::string_view kPlaceholder = "Memo";
};

constexpr double kWait = 5;
constexpr int kLegendRow = 1;
constexpr int kFirstRow = 3;    // the first field's row
constexpr int kPageEnd = 23;    // a field is shown when its last row is above this one
constexpr int kNameCol = 1;
constexpr int kFieldCol = 13;
constexpr int kFieldCols = 67;  // columns 13 to 79: a long field continues on the following rows
constexpr int kPageBack = 39;   // two pages of 20 one-row fields less the one-field overlap
constexpr int kLineCols = 79;
constexpr int kAnswerCol = 26;
constexpr int kRecnoWidth = 10;
constexpr int kNoticeCol = 23;  // a refusal, after "Record No." and its number

using namespace key;

constexpr std::array kPageKeys = {
    EditKey{1, kEsc, EditAction::Menu},
    EditKey{2, kPgDn, EditAction::NextPage},
    EditKey{2, kEnter, EditAction::NextPage},
    EditKey{3, kPgUp, EditAction::BackPages},
    EditKey{4, kCtrlPgUp, EditAction::PrevRecord},
    EditKey{5, kCtrlPgDn, EditAction::NextRecord},
    EditKey{6, kCtrlHome, EditAction::FirstRecord},
    EditKey{7, kCtrlEnd, EditAction::LastRecord},
};

constexpr std::array kMenuKeys = {
    EditKey{1, kEsc, EditAction::Leave},
    EditKey{2, kPgUp, EditAction::PrevRecord},
    EditKey{3, kPgDn, EditAction::NextRecord},
    EditKey{4, kHome, EditAction::FirstRecord},
    EditKey{5, kEnd, EditAction::LastRecord},
};

// The page's read ends on these besides PgUp, PgDn, Ctrl-W and Esc, so that every row of the page
// table can be reached from the keyboard (a read otherwise takes Ctrl-Home to its first field).
constexpr std::array kPageReadEnds = {kCtrlHome, kCtrlPgUp, kCtrlPgDn};

// The editor's state. Between pages it is the current record (the run time's), next_field and
// last_key; the field count is taken again on every pass through the main loop.
struct EditorState {
  int fields = 0;                                  // QZR_FIELDS
  int next_field = 1;                              // ZQZR, also in the shell variable QZRLEN reads
  int row = kFirstRow;                             // XQZR
  int lines = 0;                                   // XFLDLINQZR
  std::string name;                                // XNAMEQZR
  std::string placeholder{Messages::kPlaceholder};  // TEMPITQZR
  std::string memo;                                // XMEMQZR
  int last_key = 0;                                // XLASTQZR
  int menu_key = 0;                                // XINKEYQZR
  std::string answer = "N";                        // XYNQZR
  int page_first = 1;  // the first field of the page shown last (ours: the overlap needs two fields)

  void check() const {
    assert(fields >= 0 && next_field >= 1 && next_field <= fields + 1);
    assert(row >= kFirstRow && row <= kPageEnd);
  }
};

// LockFailure: another user holds the record; Unlocked: the lock failed otherwise (the error report
// has said why), so the same menu comes without a message.
enum class Step { Main, Record, Functions, LockFailure, Unlocked, AppendAtEnd, Leave };

class RecordEditor {
 public:
  RecordEditor(Runtime& rt, ShellState& st, int edited)
      : rt_(rt), st_(st), con_(rt.console()), edited_(edited), colour_(st.text(ShellVar::Colour) == "Y") {}

  // The start's append question, then the main loop until the user leaves. The result is what row
  // 24 says once the editor's screen is gone ("" for nothing).
  std::string_view run();

 private:
  WorkArea& area() { return rt_.db().area(edited_); }
  // After a helper that reselects by XSELQZR: the edited area, whatever XSELQZR holds.
  void back_to_edited() { rt_.db().select(edited_); }
  void set_colour(std::string_view spec) {
    if (colour_) con_.set_colour(spec);
  }
  void legend(int row, std::string_view text);

  Step main_loop();
  Step record_step();
  Step after_page();
  Step functions_menu();
  Step lock_failure_menu(bool refused);
  Step append_at_end();
  // At the end of the file: the last record becomes current. False when there is none.
  bool on_a_record();
  // An append refused: back on the last record with the refusal after its number, or, with no
  // record at all, out of the editor with the refusal.
  Step append_refused(std::string_view refusal);
  // A menu's key: waits until one of the menu table comes.
  EditAction menu_key();
  // Moves as a menu key asks; Leave, or AppendAtEnd when a move forward reached the end of file,
  // or Record.
  Step menu_move(EditAction action);
  // One of the record moves; false when a move forward reached the end of file.
  bool move_record(EditAction action);
  bool ask_append();

  int field_length(int index);
  void lay_out_field(int index);
  GetField placeholder_field(int index);
  GetField value_field(int index);
  void refused(int index);
  // A notice after the record number on row 24, until a field is left.
  void notice(std::string_view text);
  void clear_notice();

  void skip(int64_t n) { rt_.check(area().skip(n)); }

  Runtime& rt_;
  ShellState& st_;
  Console& con_;
  const int edited_;
  const bool colour_;
  EditorState s_;
  bool notice_ = false;  // a refusal stands on row 24
  std::string_view page_notice_;  // a notice for the next page's row 24
  std::string_view leaving_note_;  // what row 24 says once the editor has left
};

void RecordEditor::legend(int row, std::string_view text) {
  set_colour(kLegendLineColours);
  con_.say(row, 1, std::string(kLineCols, ' '));
  con_.say(row, 1, text);
  set_colour(kEditColours);
}

// A start at the end of the file (after a LIST, a GO past the last record) begins on the last record;
// only a file without records asks to append at once.
std::string_view RecordEditor::run() {
  Step step = Step::Main;
  if (!on_a_record()) {
    if (!ask_append()) return {};
    if (ADD_REC(rt_, kWait)) {
      con_.clear();
      con_.clear_gets();
    } else {
      step = append_refused(Messages::kCannotAppend);
    }
  }
  while (step != Step::Leave) {
    switch (step) {
      case Step::Main: step = main_loop(); break;
      case Step::Record: step = record_step(); break;
      case Step::Functions: step = functions_menu(); break;
      case Step::LockFailure: step = lock_failure_menu(true); break;
      case Step::Unlocked: step = lock_failure_menu(false); break;
      case Step::AppendAtEnd: step = append_at_end(); break;
      case Step::Leave: break;
    }
  }
  return leaving_note_;
}

bool RecordEditor::on_a_record() {
  if (area().eof()) rt_.check(area().go_bottom());
  return !area().eof();
}

Step RecordEditor::append_refused(std::string_view refusal) {
  if (!on_a_record()) {
    leaving_note_ = refusal;
    return Step::Leave;
  }
  page_notice_ = refusal;  // the last record may be one another user has just appended
  return Step::Main;
}

Step RecordEditor::main_loop() {
  legend(kLegendRow, Messages::kPageLegend);
  con_.clear_eos(4, 1);
  s_.fields = area().field_count();  // FIELDNAME(n) is not empty for n up to the count
  s_.next_field = 1;
  con_.clear_eos(2, 1);
  return Step::Record;
}

// FIELD_LEN through QZRLEN. A length past the length byte keeps the rest of itself in FIELD_DEC; such
// a field is laid out by its whole length, which the open file gives.
int RecordEditor::field_length(int index) {
  int len = static_cast<int>(QZRLEN(rt_, st_).num());
  back_to_edited();
  const FieldDesc& f = area().field(index);
  if (splits_length(f)) len = f.len;
  return len;
}

Step RecordEditor::record_step() {
  switch (record_lock(rt_, kWait)) {
    case RecordLock::kLocked: break;
    case RecordLock::kRefused: return Step::LockFailure;
    case RecordLock::kReported: return Step::Unlocked;
    case RecordLock::kNoRecord:
      // A move that found no record (the deleted setting passing over every one): the last record,
      // else nothing is left to edit.
      if (on_a_record()) {
        s_.next_field = 1;
        con_.clear_eos(2, 1);
        return Step::Record;
      }
      leaving_note_ = Messages::kNoRecords;
      return Step::Leave;
  }
  // A key the table does not name after every field was shown: the record's first page again.
  if (s_.next_field > s_.fields) s_.next_field = 1;
  s_.row = kFirstRow;
  s_.page_first = s_.next_field;
  for (;;) {
    st_.set_number(ShellVar::FieldNo, s_.next_field);
    const int index = s_.next_field - 1;
    const int len = field_length(index);
    s_.lines = std::max(1, (len + kFieldCols - 1) / kFieldCols);
    if (s_.row + s_.lines > kPageEnd) {
      if (s_.next_field != s_.page_first) break;  // the page is full
      s_.lines = kPageEnd - s_.row;  // a field longer than a page: alone, as much as the page holds
    }
    lay_out_field(index);
    s_.row += s_.lines;
    ++s_.next_field;
    s_.check();
    if (s_.next_field > s_.fields) break;
  }
  std::string recno = std::to_string(area().recno());
  if (recno.size() < kRecnoWidth) recno.insert(0, kRecnoWidth - recno.size(), ' ');
  con_.say(kMessageRow, kMessageCol, std::string(Messages::kRecordNo) + recno);  // the page's own status line
  notice_ = false;
  if (!page_notice_.empty()) notice(page_notice_);
  page_notice_ = {};
  con_.read(kPageReadEnds);  // the read shows the cursor while the user types
  con_.clear_gets();
  s_.last_key = con_.last_key();
  return after_page();
}

void RecordEditor::lay_out_field(int index) {
  s_.name = area().field(index).name;
  con_.say(s_.row, kNameCol, s_.name, area().codepage().page);
  const Value type = QZRTYP(rt_, st_);
  back_to_edited();
  const FieldType* row = type.is_text() && type.str().size() == 1 ? find_field_type(type.str()[0]) : nullptr;
  con_.add_get(row && row->codec == FieldCodec::Memo ? placeholder_field(index) : value_field(index));
}

// "Memo" in place of the memo field, validated by the memo reader: leaving it opens its own field.
GetField RecordEditor::placeholder_field(int index) {
  GetField f;
  f.row = s_.row;
  f.col = kFieldCol;
  f.get = [this] { return Value::text(s_.placeholder); };
  f.set = [](const Value&) {};  // the placeholder stands for the memo: typing over it changes nothing
  f.valid = [this, index] {
    clear_notice();
    s_.memo = area().field(index).name;
    return MREAD(rt_, s_.memo);
  };
  return f;
}

GetField RecordEditor::value_field(int index) {
  GetField f = record_field(rt_, area(), index, s_.row, kFieldCol);
  // Longer than a page: the rows the page holds, scrolling, so all of it can be edited.
  if (area().field(index).len > s_.lines * kFieldCols) f.rows = s_.lines;
  f.refused = [this, index] { refused(index); };
  f.valid = [this] {
    clear_notice();
    return true;
  };
  return f;
}

void RecordEditor::refused(int index) {
  const bool date = field_type(area().field(index)).value == Type::D;
  notice(date ? Messages::kDateRefused : Messages::kNumberRefused);
}

// After the record number on row 24, which stays.
void RecordEditor::notice(std::string_view text) {
  con_.clear_eol(kMessageRow, kNoticeCol);
  con_.say(kMessageRow, kNoticeCol, text);
  notice_ = true;
}

void RecordEditor::clear_notice() {
  if (!notice_) return;
  con_.clear_eol(kMessageRow, kNoticeCol);
  notice_ = false;
}

Step RecordEditor::after_page() {
  const EditKey* named = nullptr;
  for (const EditKey& k : kPageKeys) {
    if (k.key == key::command(s_.last_key)) {
      named = &k;
      break;
    }
  }
  if (named && named->action == EditAction::Menu) return Step::Functions;  // the page stays on screen
  con_.clear_eos(2, 1);
  if (!named) return Step::Record;
  switch (named->action) {
    case EditAction::NextPage:
      if (s_.next_field <= s_.fields) {
        if (s_.next_field - s_.page_first > 1) --s_.next_field;  // the next page begins with this one's last field
        return Step::Record;
      }
      s_.next_field = 1;
      return move_record(EditAction::NextRecord) ? Step::Record : Step::AppendAtEnd;
    case EditAction::BackPages: s_.next_field = std::max(1, s_.next_field - kPageBack); return Step::Record;
    default:
      if (!move_record(named->action)) return Step::AppendAtEnd;
      s_.next_field = 1;
      return Step::Record;
  }
}

bool RecordEditor::move_record(EditAction action) {
  switch (action) {
    case EditAction::PrevRecord: skip(-1); break;
    case EditAction::NextRecord: skip(1); return !area().eof();
    case EditAction::FirstRecord: rt_.check(area().go_top()); break;
    case EditAction::LastRecord: rt_.check(area().go_bottom()); break;
    default: break;
  }
  return true;
}

EditAction RecordEditor::menu_key() {
  s_.menu_key = 0;
  for (;;) {
    s_.menu_key = con_.wait_key(-1);
    for (const EditKey& k : kMenuKeys)
      if (k.key == key::command(s_.menu_key)) return k.action;
  }
}

Step RecordEditor::menu_move(EditAction action) {
  if (action == EditAction::Leave) return Step::Leave;
  if (!move_record(action)) return Step::AppendAtEnd;
  s_.next_field = 1;
  con_.clear_eos(2, 1);
  return Step::Record;
}

Step RecordEditor::functions_menu() {
  legend(kMessageRow, Messages::kNavigationLegend);
  return menu_move(menu_key());
}

Step RecordEditor::lock_failure_menu(bool refused) {
  if (refused) message(rt_, Messages::kRecordInUse);
  legend(kLegendRow, Messages::kNavigationLegend);
  const Step next = menu_move(menu_key());
  if (next == Step::Record) legend(kLegendRow, Messages::kPageLegend);
  return next;
}

Step RecordEditor::append_at_end() {
  if (!ask_append()) return Step::Leave;
  if (!ADD_REC(rt_, kWait)) return append_refused(Messages::kAppendInUse);
  return Step::Main;
}

// Only the upper-case letters end the question; "y", "n" and anything else offer the field again.
bool RecordEditor::ask_append() {
  set_colour(kLegendColours);
  message(rt_, std::string(kLineCols, ' '));
  message(rt_, Messages::kAddMore);
  s_.answer.assign(1, 'N');  // (not = "N": GCC 12 warns falsely of an overlapping copy)
  do {
    GetField f;
    f.row = kMessageRow;
    f.col = kAnswerCol;
    f.get = [this] { return Value::text(s_.answer); };
    f.set = [this](const Value& v) { s_.answer = v.str(); };
    con_.add_get(std::move(f));
    con_.read();
    con_.clear_gets();
  } while (s_.answer != "Y" && s_.answer != "N");
  set_colour(kEditColours);
  return s_.answer == "Y";
}

// Every way out of the editor once the structure file is held: the edited area's locks released, area
// 7 closed and the structure file erased, the edited area current again.
class Leaving {
 public:
  Leaving(Runtime& rt, StructureFile& structure, int edited) : rt_(rt), structure_(structure), edited_(edited) {}
  ~Leaving() {
    rt_.db().area(edited_).unlock();
    structure_.leave();
    rt_.db().select(edited_);
  }
  Leaving(const Leaving&) = delete;
  Leaving& operator=(const Leaving&) = delete;

 private:
  Runtime& rt_;
  StructureFile& structure_;
  int edited_;
};

}  // namespace

std::span<const EditKey> page_keys() { return kPageKeys; }
std::span<const EditKey> menu_keys() { return kMenuKeys; }

void QZEDT(Runtime& rt, ShellState& st) {
  Runtime::Procedure proc(rt, "QZEDT");
  Console& con = rt.console();
  const int edited = rt.db().current_number();
  proc.step(1);
  // An empty area has no structure to copy: the same answer as no USE at all.
  if (st.text(ShellVar::Dbf) == "*" || !rt.db().current().used()) {
    message(rt, Messages::kNoDatabase);
    return;
  }
  if (rt.db().current().field_count() == 0) {  // no page to lay out
    message(rt, Messages::kNoFields);
    return;
  }
  if (!may_change(rt)) return;  // every page of the editor is a change
  proc.step(2);
  con.clear();
  con.clear_gets();
  proc.step(3);
  std::string_view note;
  {
    StructureFile structure(rt, st);
    if (!structure.open()) {
      con.clear();
      con.clear_gets();
      message(rt, Messages::kFileInUse);
      rt.db().select(edited);
      return;
    }
    LeaveScreen screen_exit(con);  // after the release below: the screen cleared, the cursor standard
    Leaving leaving(rt, structure, edited);
    proc.step(5);
    QZRSEL(rt, st);
    rt.db().select(edited);
    if (st.text(ShellVar::Colour) == "Y") con.set_colour(kEditColours);
    CURSOR(con, "OFF");
    note = RecordEditor(rt, st, edited).run();
  }
  if (!note.empty()) message(rt, note);
}

}  // namespace qz
