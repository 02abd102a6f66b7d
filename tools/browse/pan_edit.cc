// The browse keys that work across the fields of the current record: moving the highlight between
// fields, panning when the columns do not all fit on the screen, blanking the current field, and
// editing the current cell in place, in the long-field window or in the memo window.
//
// Every change is made under the record's lock (REC_LOCK), which reads the record again and draws its
// row anew: what is blanked or edited is the record as it stands on the file, shown as it stands,
// never a copy drawn before another user changed it.
#include <algorithm>
#include <array>
#include <string>

#include "lib/cursor.h"
#include "runtime/console/cp437.h"
#include "runtime/console/memoedit.h"
#include "runtime/db/field_codec.h"
#include "runtime/runtime.h"
#include "runtime/value/date.h"
#include "shell/common/fields.h"
#include "shell/common/messages.h"
#include "shell/common/screens.h"
#include "tools/browse/browser.h"

namespace qz::browse {

namespace {

struct Messages {
  std::string_view edit_not_done = "Record already locked..........Edit cannot be done";
  // Typed values the field cannot hold: the entry keeps the cursor until the value is put right.
  std::string_view number_too_wide = "Number too large for the field..........Please re-enter";
  std::string_view invalid_date = "Invalid date..........Please re-enter";
};
constexpr Messages kMsg;

// The long-field window: a rule on row 11, the field from row 12, column 1, a rule below it. A field
// too wide for the rows down to 23 scrolls inside them, the lower rule staying on row 24.
constexpr int kLongTopRule = 11;
constexpr int kLongFieldRow = 12;
constexpr int kLongFieldCol = 1;
constexpr int kLongMostRows = 24 - kLongTopRule + 1;  // rows 11 to 24

// The memo window: its legend on rows 0 to 6 from column 1, a box from (9, 9) to (18, 70), the editor
// inside it.
constexpr std::string_view kMemoFrame = "╔═╗║╝═╚║";
constexpr int kBoxTop = 9, kBoxLeft = 9, kBoxBottom = 18, kBoxRight = 70;

}  // namespace

int B_L_PAN(const BrowseState& s) {
  int total = 0;
  for (int k = s.cur_field; k >= 1; --k) {
    total += s.leng(k) + 1;
    if (total > kScreenWidth) return k == s.cur_field ? k : k + 1;
  }
  return 1;
}

// --- Moving between fields and panning ------------------------------------------------------------

void Browser::B_SAYRT() {
  restore_cell(s_.row_pos);
  s_.col_pos += s_.leng(s_.cur_field) + 1;
}

// cur_field has already moved left; the cell restored is the one being left, which in_val still names.
void Browser::B_SAYLT() {
  say_cell(s_.row_pos, s_.col_pos, s_.cur_field + 1);
  s_.col_pos -= s_.leng(s_.cur_field) + 1;
}

void Browser::next_field() {
  if (s_.cur_field == s_.last_fld) return;
  if (s_.cur_field < s_.last_posit) {
    B_SAYRT();
    ++s_.cur_field;
    B_SHOREV();
    return;
  }
  pan_right();
}

void Browser::previous_field() {
  if (s_.cur_field == 1) return;
  if (s_.cur_field > s_.frst_posit) {
    --s_.cur_field;
    B_SAYLT();
    B_SHOREV();
    return;
  }
  pan_left();
}

void Browser::pan_right_key() {
  if (s_.last_posit == s_.last_fld) return;
  pan_right();
}

void Browser::pan_left_key() {
  if (s_.frst_posit == 1) return;
  pan_left();
}

// The headings and the page again after a pan, the highlight on the new leftmost column; the current
// record, the top row and the highlight's row stay.
void Browser::show_panned() {
  B_DRHEAD();
  go_to(s_.curr_top);
  B_REDRAW();
  go_to(s_.curr_rec);
  s_.col_pos = 1;
  B_SHOREV();
}

// The old rightmost column becomes the leftmost one when it and the next fit together; otherwise the
// screen starts with the next field. The highlight lands on the new leftmost column.
void Browser::pan_right() {
  const int a = s_.leng(s_.last_posit), b = s_.leng(s_.last_posit + 1);
  s_.frst_posit = (a + 1) + (b + 1) > kScreenWidth ? s_.last_posit + 1 : s_.last_posit;
  s_.cur_field = s_.frst_posit;
  s_.last_posit = B_R_PAN(s_);
  show_panned();
}

// The mirror of pan_right, except that a screen reaching back to the first field is filled rightwards
// as far as columns fit.
void Browser::pan_left() {
  const int a = s_.leng(s_.frst_posit), b = s_.leng(s_.frst_posit - 1);
  s_.last_posit = (a + 1) + (b + 1) > kScreenWidth ? s_.frst_posit - 1 : s_.frst_posit;
  s_.cur_field = s_.last_posit;
  s_.frst_posit = B_L_PAN(s_);
  s_.cur_field = s_.frst_posit;
  if (s_.cur_field == 1) s_.last_posit = B_R_PAN(s_);
  show_panned();
}

// --- Blanking ---------------------------------------------------------------------------------------

void Browser::blank_field() {
  const int index = s_.cur_field - 1;
  const FieldDesc& f = area_.field(index);
  s_.in_val = f.name;
  if (!locked(kDeleteNotDone)) return;
  // A memo field is not changed: its blank value is unset, which changes nothing.
  if (!area_.eof()) rt_.check(area_.replace(index, blank_value(f)));
  B_SHOREV();
}

// --- Editing ----------------------------------------------------------------------------------------

void Browser::edit_cell() {
  if (!locked(kMsg.edit_not_done)) return;
  const int index = s_.cur_field - 1;
  if (is_memo(area_.field(index))) {
    edit_memo(index);
    return;
  }
  if (s_.leng(s_.cur_field) > kScreenWidth) edit_long_field(index);
  else edit_in_place(index);
  // The entry stored the value it left through the field itself (tempin and in_val name the same
  // field), under the lock just taken; a value left unchanged is not written again.
  s_.tempin = area_.field(index).name;
  con_.clear_gets();
}

namespace {

// The entry for field index at (row, col): stores what it leaves into the record, and says why a
// typed value cannot be stored.
GetField entry(Runtime& rt, WorkArea& area, int index, int row, int col) {
  GetField field = record_field(rt, area, index, row, col);
  const bool date = field_type(area.field(index)).value == Type::D;
  field.refused = [&rt, date] { message(rt, date ? kMsg.invalid_date : kMsg.number_too_wide); };
  return field;
}

}  // namespace

void Browser::edit_in_place(int index) {
  con_.add_get(entry(rt_, area_, index, s_.row_pos, s_.col_pos));
  CURSOR(con_, "STD");
  con_.read();
  con_.clear_gets();
  CURSOR(con_, "OFF");
}

void Browser::edit_long_field(int index) {
  const SavedScreen saved = con_.save();
  // The window's rows: n from row 11, the lower rule on the last; at most down to row 24.
  const int n = std::min(s_.leng(s_.cur_field) / kScreenWidth + 3, kLongMostRows);
  if (colour_) con_.set_colour(kWindowColours);
  s_.xcolsqzr = n;
  s_.xclrqzr = kLongTopRule;
  while (s_.xcolsqzr > 0) {
    con_.clear_eol(s_.xclrqzr, 0);
    ++s_.xclrqzr;
    --s_.xcolsqzr;
  }
  con_.say(kLongTopRule, 0, std::string(80, kRule));
  GetField field = entry(rt_, area_, index, kLongFieldRow, kLongFieldCol);
  field.rows = n - 2;  // rows 12 to 10 + n - 1
  con_.add_get(std::move(field));
  con_.say(kLongTopRule - 1 + n, 0, std::string(80, kRule));
  CURSOR(con_, "STD");
  con_.read();
  con_.clear_gets();
  CURSOR(con_, "OFF");
  if (colour_) con_.set_colour(kEditColours);
  con_.restore(saved);
  B_SHOREV();
}

// Without its memo file the text is only shown, under the open's message: nothing typed could be
// stored.
void Browser::edit_memo(int index) {
  const SavedScreen saved = con_.save();
  const std::string missing = memo_missing_text(area_);
  if (!missing.empty()) message(rt_, missing);
  const std::array<std::string, 7>& legend = memo_keys_legend();
  for (int r = 0; r < static_cast<int>(legend.size()); ++r) con_.clear_eol(r, 0);
  if (colour_) con_.set_colour(kLegendColours);
  for (int r = 0; r < static_cast<int>(legend.size()); ++r) con_.say(r, 1, legend[r]);
  if (colour_) con_.set_colour(kWindowColours);
  s_.tempin = area_.field(index).name;
  s_.frameqzr = cp437_of_utf8(kMemoFrame);
  con_.box(kBoxTop, kBoxLeft, kBoxBottom, kBoxRight, s_.frameqzr);
  CURSOR(con_, "STD");
  if (!area_.eof()) {
    const Value text = area_.value(index);
    const std::string edited = memo_edit(con_, text.str(), kBoxTop + 1, kBoxLeft + 1, kBoxBottom - 1, kBoxRight - 1,
                                         missing.empty(), area_.codepage());
    if (edited != text.str()) rt_.check(area_.replace(index, Value::memo(edited)));
  }
  CURSOR(con_, "OFF");
  if (colour_) con_.set_colour(kEditColours);
  con_.restore(saved);
}

}  // namespace qz::browse
