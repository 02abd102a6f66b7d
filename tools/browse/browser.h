// The browse's inside, shared by its two halves and its tests: the state of one browse, the screen's
// fixed places, the routines that draw and move (browse.cc: the screen and the key loop) and those that
// work across the fields of a record (pan_edit.cc: moving between fields, panning, blanking, editing).
//
// The screen: row 0 the title (record number from column 12, "BROWSE" at 30, "*DEL*" at 50, the file
// name in the 18 columns from 62), rows 1-6 the key legend, row 7 the headings, row 8 their rules,
// rows 9-20 the records (column 0 the deletion mark, the first column from column 1), row 23 the GoTo
// prompt and the search's question, row 24 messages and the GoTo range.
//
// Between two keys (checked in debug builds after every key):
//   1. frst_posit <= cur_field <= last_posit <= last_fld;
//   2. col_pos = 1 + the sum of (width + 1) over the fields frst_posit .. cur_field - 1;
//   3. 9 <= row_pos <= last_row <= 20; rows 9 .. last_row show consecutive records of the current
//      order, curr_top to curr_bot;
//   4. in_val names field cur_field; the work area's record pointer stands on curr_rec.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/common/state.h"

namespace qz {

class Console;
class Runtime;
class WorkArea;

namespace browse {

constexpr int kFirstRow = 9;    // the first record row
constexpr int kLastRow = 20;    // the last record row: twelve records to a page
constexpr int kPage = kLastRow - kFirstRow + 1;
constexpr int kScreenWidth = 79;  // columns 1-79 hold the table (column 0 the deletion mark)
constexpr double kLockWait = 5;
constexpr char kRule = '\xCD';                               // ═, the headings' and windows' rules
// Ctrl-U and Ctrl-Y without the record's lock.
constexpr std::string_view kDeleteNotDone = "Record already locked..........Delete not done";

// The state of one browse, by the names the browse routines know it by.
struct BrowseState {
  uint32_t curr_rec = 0;         // CURR_REC   record number of the current record (the highlighted row)
  uint32_t curr_top = 0;         // CURR_TOP   record number shown on the first table row
  uint32_t curr_bot = 0;         // CURR_BOT   record number shown on the last table row drawn
  int last_row = kFirstRow;      // LAST_ROW   screen row of that last drawn record, 9 to 20
  int row_pos = kFirstRow;       // ROW_POS    screen row of the current record, 9 to 20
  int col_pos = 1;               // COL_POS    screen column where the current column starts
  int cur_field = 1;             // CUR_FIELD  field number (from 1) of the current column
  int frst_posit = 1;            // FRST_POSIT field number of the leftmost column on screen
  int last_posit = 1;            // LAST_POSIT field number of the rightmost column on screen
  int last_fld = 0;              // LAST_FLD   number of fields of the file
  std::vector<int> field_leng;   // FIELD_LENG column width of each field, field k at [k - 1]
  std::string in_val;            // IN_VAL     name of the current field
  int in_command = 0;            // IN_COMMAND the last key read, as key::command() gives it
  double temp = 0;               // TEMP       the record number typed at the GoTo prompt
  bool shown_deleted = false;    //            the deletion mark row 0 shows for the current record
  std::string last_search;       //            the text the search key last looked for (its bytes in the file's code page)
  // The editing keys' working variables.
  std::string tempin;            // TEMPIN     the name of the current field, through which an edit is written
  int xcolsqzr = 0;              // XCOLSQZR   rows still to clear while the long-field window is laid out
  int xclrqzr = 0;               // XCLRQZR    the next row to clear
  std::string frameqzr;          // FRAMEQZR   the memo window's frame

  // FIELD_LENG[k] for the field number k (from 1).
  int leng(int k) const { return field_leng[static_cast<std::size_t>(k - 1)]; }
};

// B_R_PAN: the rightmost field that fits when the screen starts with field cur_field. Columns, each
// followed by one separator, take at most 79 columns; a column 79 or more wide stands alone.
int B_R_PAN(const BrowseState& s);
// B_L_PAN: the leftmost field that fits when the screen ends with field cur_field (the mirror).
int B_L_PAN(const BrowseState& s);

class Browser;

// One key of the key loop: its place in the order of the tests, the IN_COMMAND it matches, its action.
struct BrowseKey {
  int order;
  int key;
  void (Browser::*action)();
};
std::span<const BrowseKey> browse_keys();

class Browser {
 public:
  Browser(Runtime& rt, ShellState& shell);
  // BROWSE(file): the start, the key loop, the leave.
  void run(ShellVar file);

  const BrowseState& state() const { return s_; }

  // --- The screen and the key loop (browse.cc) -------------------------------------------------
  void B_DRMENU();
  int B_FLDCNT();
  int B_FLDLEN(int n);
  void B_DRHEAD();
  void B_REDRAW();
  void B_RECNUM();
  void B_SHOREV();
  void B_UPREC();
  void B_DNREC();

  // The keys of the loop's table.
  void leave();
  void go_to_record();
  void toggle_deleted();
  void previous_page();
  void next_page();
  void first_record();
  void last_record();
  void next_record();
  void previous_record();
  void first_row();
  void last_row();
  // The search key: a text asked on row 23 (empty: the last one again), then the next record in the
  // browse's order whose current column holds it, whatever the case of its letters.
  void search();

  // --- Across the fields of a record (pan_edit.cc) --------------------------------------------
  void B_SAYRT();
  void B_SAYLT();
  void next_field();
  void previous_field();
  void pan_right_key();
  void pan_left_key();
  void pan_right();
  void pan_left();
  void blank_field();
  void edit_cell();

 private:
  // The cell text of field k of the record under the pointer: its bytes, at most kScreenWidth of them
  // (cut between two characters of its code page, blanks after).
  std::string cell_text(int k);
  // Draws it at (row, col) in the standard colour, in as many columns as it has bytes (UTF-8 text,
  // which takes fewer, has blanks after it).
  void say_cell(int row, int col, int k);
  // Writes the cell text of field cur_field at (row, col_pos) in the standard colour.
  void restore_cell(int row);
  // Draws the row of the record under the pointer at row r: the deletion mark and every cell on screen.
  void draw_row(int r);
  // The current record's lock for a change (REC_LOCK): false when not taken, with refused on row 24
  // when another user held it. Once taken, the row and the title's deletion mark are drawn again from
  // the record as the lock read it, and the highlight with them: what another user changed while the
  // row was shown is what the user sees before changing it.
  bool locked(std::string_view refused);
  // Goes to record n, skips n records (errors to the error report).
  void go_to(uint32_t n);
  void skip(int64_t n);
  // The page step of the paging keys: the record reached is the top row and the current record.
  void page_step();
  // The next record after the current one whose column k holds text (case folded by fold), the
  // pointer on it; false, the pointer back on the current record, when none does or Esc stopped
  // the search (*stopped).
  bool find_next(int k, const std::string& text, bool* stopped);
  void show_panned();
  void check_invariants();
  void edit_in_place(int index);
  void edit_long_field(int index);
  void edit_memo(int index);

  Runtime& rt_;
  ShellState& shell_;
  Console& con_;
  WorkArea& area_;
  bool colour_;  // XCOLOR is "Y": the browse sets its colours
  bool done_ = false;
  BrowseState s_;
};

}  // namespace browse
}  // namespace qz
