// The browse screen and its key loop: the start, the title row and legend, the headings and the page,
// the highlight, and the keys that move between records (paging, GoTo) or mark them for deletion.
#include "tools/browse/browse.h"

#include <array>
#include <cassert>
#include <string>

#include "lib/cursor.h"
#include "runtime/console/cp437.h"
#include "runtime/console/keys.h"
#include "runtime/db/field_codec.h"
#include "runtime/os/files.h"
#include "runtime/progress.h"
#include "runtime/value/codepage.h"
#include "runtime/runtime.h"
#include "runtime/value/format.h"
#include "runtime/value/text.h"
#include "shell/common/locks.h"
#include "shell/common/messages.h"
#include "shell/common/screens.h"
#include "tools/browse/browser.h"

namespace qz {

namespace browse {

namespace {

struct Messages {
  std::string_view no_database = "No database is in use";
  std::string_view no_fields = "The file has no fields";
  std::string_view no_records = "The file has no records";
  std::string_view goto_prompt = "GoTo which record ?";
  std::string_view goto_range = "Range 1 to ";
  std::string_view search_prompt = "Search for which text ?";
  std::string_view not_found = "Text not found";
};
constexpr Messages kMsg;

constexpr std::string_view kTitle = "Record No.";
constexpr std::string_view kBrowseTitle = "BROWSE";
constexpr std::string_view kDeletedMark = "*DEL*";

// The key legend, rows 1 to 6, as the screen shows it (converted to code page 437 once).
constexpr std::string_view kLegend[] = {
    "╔══════════════════╦════════════════════╦══════════════════╦═══════════════════╗",
    "║ CURSOR   Lt  Rt  ║        UP   DOWN   ║      DELETE      ║      ACTION       ║",
    "║  Char:   ◄-  -►  ║ Rec:     ↑    ↓    ║ Char:     DEL    ║ GoTo Rec #:   G   ║",
    "║  Field:  ◄-  -►  ║ Page:  PgUp  PgDn  ║ Field:     ^Y    ║ Edit Field:   E   ║",
    "║  Pan:   ^◄- ^-►  ║ File: ^PgUp ^PgDn  ║ Record:    ^U    ║ Quit/Exit:   ESC  ║",
    "╚══════════════════╩════════════════════╩══════════════════╩═══════════════════╝",
};

constexpr int kTitleRow = 0;
constexpr int kRecnoCol = 12;
constexpr int kRecnoWidth = 8;
constexpr int kBrowseCol = 30;
constexpr int kDeletedCol = 50;
constexpr int kFileCol = 62;
constexpr int kFileRoom = 80 - kFileCol;  // 18 columns
constexpr int kLegendRow = 1;
constexpr int kHeadingRow = 7;
constexpr int kRuleRow = 8;
constexpr int kGotoRow = 23;
constexpr int kGotoPromptCol = 18;
constexpr int kGotoInputCol = 38;
constexpr int kRangeCol = 27;
constexpr int kRangeNumberCol = 38;
constexpr std::string_view kGotoPicture = "9999999";
constexpr int kSearchInputCol = 42;
constexpr int kSearchWidth = 80 - kSearchInputCol - 1;
// How often a long search looks for an Esc typed meanwhile, in records.
constexpr uint64_t kEscEvery = 4096;
constexpr int kMostFields = 1025;

// The keys in the order the loop tests them; the first that matches acts.
constexpr BrowseKey kKeys[] = {
    {1, key::kEsc, &Browser::leave},
    {2, 'G', &Browser::go_to_record},
    {3, key::kCtrlY, &Browser::blank_field},
    {4, 'E', &Browser::edit_cell},
    {5, key::ctrl('u'), &Browser::toggle_deleted},
    {6, key::kRight, &Browser::next_field},
    {7, key::kLeft, &Browser::previous_field},
    {8, key::kCtrlRight, &Browser::pan_right_key},
    {9, key::kCtrlLeft, &Browser::pan_left_key},
    {10, key::kPgUp, &Browser::previous_page},
    {11, key::kPgDn, &Browser::next_page},
    {12, key::kCtrlPgUp, &Browser::first_record},
    {13, key::kCtrlPgDn, &Browser::last_record},
    {14, key::kDown, &Browser::next_record},
    {15, key::kUp, &Browser::previous_record},
    {16, key::kHome, &Browser::first_row},
    {17, key::kEnd, &Browser::last_row},
    {18, '/', &Browser::search},  // a key the legend leaves free
};

// The name as the title row shows it: a name longer than its 18 columns keeps its end (the file's own
// name) and starts with "...".
std::string title_name(const std::string& name) {
  if (static_cast<int>(name.size()) <= kFileRoom) return name;
  return "..." + name.substr(name.size() - (kFileRoom - 3));
}

}  // namespace

std::span<const BrowseKey> browse_keys() { return kKeys; }

int B_R_PAN(const BrowseState& s) {
  int total = 0;
  for (int k = s.cur_field; k <= s.last_fld; ++k) {
    total += s.leng(k) + 1;
    if (total > kScreenWidth) return k == s.cur_field ? k : k - 1;
  }
  return s.last_fld;
}

Browser::Browser(Runtime& rt, ShellState& shell)
    : rt_(rt), shell_(shell), con_(rt.console()), area_(rt.db().current()),
      colour_(shell.text(ShellVar::Colour) == "Y") {}

void Browser::run(ShellVar file) {
  Runtime::Procedure proc(rt_, "BROWSE");
  proc.step(1);
  const std::string name = shell_.text(file);
  // The shell's name variable is the only guard the caller gives; an empty area has nothing to show.
  if (rtrim(name) == "*" || !area_.used()) {
    message(rt_, kMsg.no_database);
    return;
  }
  proc.step(2);
  if (colour_) con_.set_colour(kEditColours);
  proc.step(3);
  rt_.settings().insert_indicator = false;  // the scoreboard
  rt_.settings().confirm = true;
  proc.step(4);
  std::string normal = upper(rtrim(name));
  if (normal.find('.') == std::string::npos) normal += ".DBF";
  shell_.set_text(file, normal);
  // Nothing to show: no columns, or no record (a start at the end of the file, after a LIST or a GO
  // past the last record, begins on the last record instead).
  if (area_.field_count() == 0) {
    message(rt_, kMsg.no_fields);
    return;
  }
  if (area_.eof()) rt_.check(area_.go_bottom());
  if (area_.eof()) {
    message(rt_, kMsg.no_records);
    return;
  }
  LeaveScreen screen_exit(con_);
  proc.step(5);
  CURSOR(con_, "OFF");
  proc.step(6);
  B_DRMENU();
  con_.say(kTitleRow, kFileCol, title_name(normal));
  proc.step(7);
  s_.curr_rec = s_.curr_top = area_.recno();
  proc.step(8);
  s_.last_fld = B_FLDCNT();
  s_.field_leng.resize(static_cast<std::size_t>(s_.last_fld));
  for (int k = 1; k <= s_.last_fld; ++k) s_.field_leng[static_cast<std::size_t>(k - 1)] = B_FLDLEN(k);
  proc.step(9);
  s_.col_pos = 1;
  s_.cur_field = 1;
  s_.row_pos = kFirstRow;
  s_.frst_posit = 1;
  s_.last_posit = B_R_PAN(s_);
  proc.step(10);
  B_RECNUM();
  B_DRHEAD();
  go_to(s_.curr_rec);
  B_REDRAW();
  go_to(s_.curr_rec);
  B_SHOREV();
  proc.step(11);
  // Keys that arrived together (a paste, a remote link, a held key) are each acted on in turn: a key
  // costs well under a millisecond, so none overshoots, and the screen is drawn when none waits.
  while (!done_) {
    check_invariants();
    s_.in_command = key::command(con_.inkey(0.0));
    con_.clear_eol(kMessageRow, kMessageCol);
    for (const BrowseKey& k : kKeys) {
      if (k.key != s_.in_command) continue;
      (this->*k.action)();
      break;
    }
  }
}

void Browser::check_invariants() {
#ifndef NDEBUG
  const BrowseState& s = s_;
  assert(1 <= s.frst_posit && s.frst_posit <= s.cur_field && s.cur_field <= s.last_posit &&
         s.last_posit <= s.last_fld);
  int col = 1;
  for (int k = s.frst_posit; k < s.cur_field; ++k) col += s.leng(k) + 1;
  assert(col == s.col_pos);
  assert(kFirstRow <= s.row_pos && s.row_pos <= s.last_row && s.last_row <= kLastRow);
  assert(s.in_val == area_.field(s.cur_field - 1).name);
  assert(area_.recno() == s.curr_rec);
#endif
}

void Browser::go_to(uint32_t n) { rt_.check(area_.go_to(n)); }
void Browser::skip(int64_t n) { rt_.check(area_.skip(n)); }

// --- The screen -------------------------------------------------------------------------------------

void Browser::B_DRMENU() {
  con_.clear();
  con_.clear_gets();
  con_.say(kTitleRow, 1, kTitle);
  con_.say(kTitleRow, kBrowseCol, kBrowseTitle);
  if (colour_) con_.set_colour(kLegendColours);
  static const std::vector<std::string> legend = [] {
    std::vector<std::string> rows;
    for (std::string_view row : kLegend) rows.push_back(cp437_of_utf8(row));
    return rows;
  }();
  for (std::size_t i = 0; i < legend.size(); ++i) con_.say(kLegendRow + static_cast<int>(i), 0, legend[i]);
  if (colour_) con_.set_colour(kEditColours);
}

// The number of fields, never more than 1025.
int Browser::B_FLDCNT() {
  int count = 0;
  while (count < kMostFields && count < area_.field_count()) ++count;
  return count;
}

// The larger of the name's length and the value's width (the field-type table's browse width: a
// character or numeric field its width, what STR() without a width gives for a number; logical 1,
// memo 4 for "memo", date 8, or 10 with SET CENTURY ON).
int Browser::B_FLDLEN(int n) {
  const FieldDesc& f = area_.field(n - 1);
  return std::max(static_cast<int>(f.name.size()), browse_width(f, rt_.settings().dates));
}

void Browser::B_DRHEAD() {
  con_.clear_eos(kHeadingRow, 0);
  int x = 1;
  for (int k = s_.frst_posit; k <= s_.last_posit; ++k) {
    const int w = s_.leng(k);
    const int d = std::min(w, kScreenWidth);
    const CodePage cp = area_.codepage().page;
    std::string heading = area_.field(k - 1).name;
    // Dashes up to the column's width (a UTF-8 name takes fewer columns than it has bytes).
    const std::size_t width = std::max(static_cast<std::size_t>(d), heading.size());
    heading.append(width - text_columns(cp, heading), '-');
    con_.say(kHeadingRow, x, heading, cp);
    con_.say(kRuleRow, x, std::string(static_cast<std::size_t>(d), kRule));
    x += w + 1;
  }
}

std::string Browser::cell_text(int k) {
  const FieldDesc& f = area_.field(k - 1);
  // A memo cell stands for its text, which is not read.
  std::string text = qz::cell_text(f, is_memo(f) ? Value() : area_.value(k - 1), rt_.settings().dates);
  if (s_.leng(k) > kScreenWidth) {
    text.resize(whole_chars(area_.codepage().page, text, kScreenWidth));
    text.resize(kScreenWidth, ' ');
  }
  return text;
}

void Browser::say_cell(int row, int col, int k) {
  const CodePage cp = area_.codepage().page;
  const std::string text = cell_text(k);
  if (cp == CodePage::kUtf8) con_.say(row, col, fit_columns(cp, text, text.size()), cp);
  else con_.say(row, col, text, cp);
}

void Browser::draw_row(int r) {
  if (area_.deleted()) con_.say(r, 0, "*");
  int x = 1;
  for (int k = s_.frst_posit; k <= s_.last_posit; ++k) {
    say_cell(r, x, k);
    x += s_.leng(k) + 1;
  }
}

void Browser::restore_cell(int row) { say_cell(row, s_.col_pos, s_.cur_field); }

void Browser::B_REDRAW() {
  con_.clear_eos(kFirstRow, 0);
  for (int r = kFirstRow; r <= kLastRow; ++r) {
    s_.last_row = r;
    s_.curr_bot = area_.recno();
    draw_row(r);
    skip(1);
    if (area_.eof()) {
      skip(-1);
      break;
    }
  }
}

void Browser::B_RECNUM() {
  con_.say(kTitleRow, kRecnoCol, std::string(kRecnoWidth, ' '));
  con_.say(kTitleRow, kRecnoCol, Value::integer(s_.curr_rec), "@B");
  s_.shown_deleted = area_.deleted();
  con_.say(kTitleRow, kDeletedCol, s_.shown_deleted ? kDeletedMark : std::string_view("     "));
}

// The highlight: the current cell's text as an input field (so in the enhanced colour), dropped at
// once: nothing is edited.
void Browser::B_SHOREV() {
  const FieldDesc& f = area_.field(s_.cur_field - 1);
  s_.in_val = f.name;
  Value shown;
  if (is_memo(f) || s_.leng(s_.cur_field) > kScreenWidth) shown = Value::text(cell_text(s_.cur_field));
  else shown = area_.value(s_.cur_field - 1);
  GetField field;
  field.row = s_.row_pos;
  field.col = s_.col_pos;
  field.get = [&shown] { return shown; };
  field.codepage = area_.codepage();
  con_.add_get(std::move(field));
  con_.clear_gets();
}

// --- The keys ---------------------------------------------------------------------------------------

void Browser::leave() { done_ = true; }

void Browser::go_to_record() {
  s_.temp = s_.curr_rec;
  con_.say(kGotoRow, kGotoPromptCol, kMsg.goto_prompt);
  con_.say(kMessageRow, kRangeCol, kMsg.goto_range);
  con_.say(kMessageRow, kRangeNumberCol, Value::integer(area_.lastrec()), "@B");
  CURSOR(con_, "STD");
  for (;;) {
    GetField field;
    field.row = kGotoRow;
    field.col = kGotoInputCol;
    field.picture = std::string(kGotoPicture);
    field.get = [this] { return Value::number(s_.temp, static_cast<int>(kGotoPicture.size()), 0); };
    field.set = [this](const Value& v) { s_.temp = v.num(); };
    con_.add_get(std::move(field));
    con_.read();
    con_.clear_gets();
    const double last = area_.lastrec();
    // Esc leaves the prompt as it found the browse; a file without records has no number to accept.
    if (key::command(con_.last_key()) == key::kEsc || last < 1) {
      s_.temp = s_.curr_rec;
      break;
    }
    if (s_.temp >= 1 && s_.temp <= last) break;
  }
  con_.clear_gets();
  CURSOR(con_, "OFF");
  con_.clear_eol(kGotoRow, 0);
  con_.clear_eol(kMessageRow, 0);
  if (s_.temp == s_.curr_rec) return;
  s_.curr_rec = s_.curr_top = static_cast<uint32_t>(s_.temp);
  go_to(s_.curr_rec);
  B_RECNUM();
  B_REDRAW();
  s_.row_pos = kFirstRow;
  go_to(s_.curr_rec);
  B_SHOREV();
}

void Browser::search() {
  con_.say(kGotoRow, kGotoPromptCol, kMsg.search_prompt);
  CURSOR(con_, "STD");
  std::string typed(kSearchWidth, ' ');
  GetField field;
  field.row = kGotoRow;
  field.col = kSearchInputCol;
  field.get = [&typed] { return Value::text(typed); };
  field.set = [&typed](const Value& v) { typed = v.str(); };
  field.codepage = area_.codepage();
  con_.add_get(std::move(field));
  con_.read();
  con_.clear_gets();
  CURSOR(con_, "OFF");
  con_.clear_eol(kGotoRow, 0);
  if (key::command(con_.last_key()) == key::kEsc) return;
  std::string text(rtrim(typed));
  if (text.empty()) text = s_.last_search;
  if (text.empty()) return;
  s_.last_search = text;
  bool stopped = false;
  if (!find_next(s_.cur_field, text, &stopped)) {
    if (!stopped) message(rt_, kMsg.not_found);
    return;
  }
  page_step();  // the record found on the top row
}

bool Browser::find_next(int k, const std::string& text, bool* stopped) {
  const std::array<uint8_t, 256> up = upper_case_bytes(area_.codepage().page);
  const bool utf8 = area_.codepage().page == CodePage::kUtf8;
  std::string needle = text;
  std::string folded;  // a UTF-8 cell as its capitals
  if (utf8) upper_case_utf8(text, needle);
  for (char& c : needle) c = static_cast<char>(up[static_cast<uint8_t>(c)]);
  auto holds = [&](const char* p, std::size_t n) {
    if (needle.size() > n) return false;
    // UTF-8 letters are folded as characters; a match of valid UTF-8 begins where a character does.
    if (utf8) {
      upper_case_utf8(std::string_view(p, n), folded);
      return folded.find(needle) != std::string::npos;
    }
    const char first = needle[0];
    for (std::size_t i = 0; i + needle.size() <= n; ++i) {
      if (static_cast<char>(up[static_cast<uint8_t>(p[i])]) != first) continue;
      std::size_t j = 1;
      while (j < needle.size() && static_cast<char>(up[static_cast<uint8_t>(p[i + j])]) == needle[j]) ++j;
      if (j == needle.size()) return true;
    }
    return false;
  };
  const FieldDesc& f = area_.field(k - 1);
  const uint32_t from = s_.curr_rec;
  *stopped = false;
  uint64_t looked = 0;
  // Esc typed while the search runs ends it where it is; the pointer then goes back.
  auto esc = [&] { return (*stopped = *stopped || (++looked % kEscEvery == 0 && con_.escape_typed())); };
  skip(1);
  if (field_codec(f.type) == FieldCodec::Text && area_.order() == 0) {
    // The text is in the record: the records are passed over at the speed of a scan, which shows
    // its progress itself once it runs long. A test that answers true once Esc is seen stops it.
    const uint32_t at = area_.field_offset(k - 1);
    const std::size_t len = static_cast<std::size_t>(f.len);
    // The test asks the console and folds into one buffer: this thread alone runs it.
    rt_.check(area_.skip_to_passing(RecordTest::serial([&](const char* rec) { return esc() || holds(rec + at, len); })));
  } else {
    ProgressMeter meter(rt_.progress(), "Searching " + display_name(area_.file_path()), area_.lastrec());
    const bool in_record = field_codec(f.type) == FieldCodec::Text;
    const uint32_t at = area_.field_offset(k - 1);
    for (; !area_.eof(); skip(1)) {
      if (in_record) {
        if (holds(area_.record_bytes() + at, static_cast<std::size_t>(f.len)) || esc()) break;
      } else {
        const std::string cell = is_memo(f) ? area_.value(k - 1).str() : cell_text(k);
        if (holds(cell.data(), cell.size()) || esc()) break;
      }
      meter.tick(looked);
    }
  }
  if (!*stopped && !area_.eof()) return true;
  go_to(from);
  return false;
}

bool Browser::locked(std::string_view refused) {
  if (!may_change(rt_)) return false;  // a file this user may not write: said at once
  switch (record_lock(rt_, kLockWait)) {
    case RecordLock::kLocked:
      con_.say(s_.row_pos, 0, " ");  // the deletion mark, drawn by the row when it is there
      draw_row(s_.row_pos);
      B_RECNUM();
      B_SHOREV();
      return true;
    case RecordLock::kRefused: message(rt_, refused); break;
    // The browse stands on a record; were there none, there would be nothing to change. A failure
    // the error report has shown is not another user's lock.
    case RecordLock::kNoRecord:
    case RecordLock::kReported: break;
  }
  return false;
}

void Browser::toggle_deleted() {
  // The key asks for the opposite of the mark the user saw. The lock read the record again: when
  // another user has set the mark so meanwhile, it is left as it is rather than turned back.
  const bool mark = !s_.shown_deleted;
  if (!locked(kDeleteNotDone)) return;
  if (!area_.eof() && area_.deleted() != mark) rt_.check(mark ? area_.delete_record() : area_.recall());
  con_.say(s_.row_pos, 0, mark ? "*" : " ");
  con_.say(kTitleRow, kDeletedCol, mark ? kDeletedMark : std::string_view("     "));
  s_.shown_deleted = mark;
}

void Browser::page_step() {
  s_.curr_rec = s_.curr_top = area_.recno();
  B_RECNUM();
  B_REDRAW();
  s_.row_pos = kFirstRow;
  go_to(s_.curr_rec);
  B_SHOREV();
}

void Browser::previous_page() {
  go_to(s_.curr_top);
  skip(-kPage);
  page_step();
}

void Browser::next_page() {
  go_to(s_.curr_bot);
  skip(1);
  if (area_.eof()) skip(-1);
  page_step();
}

void Browser::first_record() {
  rt_.check(area_.go_top());
  page_step();
}

void Browser::last_record() {
  rt_.check(area_.go_bottom());
  page_step();
}

void Browser::next_record() {
  skip(1);
  if (area_.eof()) {
    skip(-1);
    return;
  }
  skip(-1);
  ++s_.row_pos;
  B_DNREC();
  skip(1);
  s_.curr_rec = area_.recno();
  B_RECNUM();
  B_SHOREV();
}

void Browser::B_DNREC() {
  if (s_.row_pos > kLastRow) {
    skip(1);
    s_.curr_top = area_.recno();
    B_REDRAW();
    go_to(s_.curr_rec);
    s_.row_pos = kFirstRow;
    return;
  }
  restore_cell(s_.row_pos - 1);
  // A record another user appended after the page was drawn: its row is drawn as the page grows.
  if (s_.row_pos > s_.last_row) {
    skip(1);
    draw_row(s_.row_pos);
    s_.last_row = s_.row_pos;
    s_.curr_bot = area_.recno();
    skip(-1);
  }
}

void Browser::previous_record() {
  skip(-1);
  if (area_.bof()) {
    go_to(s_.curr_rec);
    return;
  }
  skip(1);
  --s_.row_pos;
  B_UPREC();
  skip(-1);
  s_.curr_rec = area_.recno();
  B_RECNUM();
  B_SHOREV();
}

void Browser::B_UPREC() {
  if (s_.row_pos < kFirstRow) {
    skip(-1);
    s_.curr_top = area_.recno();
    B_REDRAW();
    go_to(s_.curr_rec);
    s_.row_pos = kFirstRow;
    return;
  }
  restore_cell(s_.row_pos + 1);
}

void Browser::first_row() {
  restore_cell(s_.row_pos);
  s_.row_pos = kFirstRow;
  go_to(s_.curr_top);
  s_.curr_rec = area_.recno();
  B_RECNUM();
  B_SHOREV();
}

void Browser::last_row() {
  restore_cell(s_.row_pos);
  go_to(s_.curr_bot);
  s_.curr_rec = area_.recno();
  s_.row_pos = s_.last_row;
  B_RECNUM();
  B_SHOREV();
}

}  // namespace browse

void BROWSE(Runtime& rt, ShellState& state, ShellVar file) {
  browse::Browser browser(rt, state);
  browser.run(file);
}

}  // namespace qz
