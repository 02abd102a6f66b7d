// The console: drawing on the screen model, colours, the cursor, console line output, the printer, the
// keyboard with its type-ahead queue, and input fields with READ.
//
// Everything draws into screen(); the terminal is brought up to date only when a person can see it:
// before a wait for a key that has not arrived yet, and at most every 50 ms of the clock while keys
// typed ahead are being worked through or long output is being written. Keys that arrived while the
// program was busy are taken in order into the type-ahead queue, never lost or reordered, so the
// screen after the last key is the same whether the keys were typed one by one or pasted at once.
// Positions outside the grid are clipped: a write at row 30 draws nothing and does not fail.
//
// Without a screen (a back end with lines, terminal.h: script mode) the same calls go to its lines:
// line output (qout, qqout) becomes lines of output in UTF-8, each written once the next one starts
// (or a message, a wait or the next command line comes); messages become lines of the message
// stream; positioned writes still draw into the model, which nobody sees, except the pages a listing
// completes with pause(). A wait for a key of a time-out lets the time pass; a wait for ever throws
// NeedsTerminal.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/console/colour.h"
#include "runtime/console/printer.h"
#include "runtime/console/screen.h"
#include "runtime/console/terminal.h"
#include "runtime/settings.h"
#include "runtime/value/value.h"

namespace qz {

// One input field. get() and set() connect it to a memory variable or a record field; the console knows
// neither. The field's type and width come from get() when it is placed (C: its length, N: its width or
// the picture's, D: 8, L: 1).
struct GetField {
  int row = 0;
  int col = 0;
  std::string picture;                    // "" or a picture such as "999", "9999999", "@!"
  std::function<Value()> get;
  std::function<void(const Value&)> set;  // stores the edited value
  std::function<bool()> valid;            // optional; true to let the cursor leave the field
  // Optional; called when a value typed cannot be stored (a number too wide for the field, an
  // impossible date): the read holds the cursor in the field, and this may tell the user why.
  std::function<void()> refused;
  // The code page of the text edited (a record field: its file's): the value is drawn in it, and a
  // typed character is stored as its byte there, or refused with a message on row 24 when the code
  // page cannot hold it. UTF-8 text is edited by whole characters in the field's width in bytes
  // (read.cc says how), and a character that would not fit whole is refused (no_room_text).
  NamedCodePage codepage;
  // 0: a field wider than the room right of its column runs on over the following rows as far as the
  // screen goes. Otherwise it covers at most this many rows and scrolls by whole rows to keep the
  // cursor in view, so every position of a long value can be edited inside a window.
  int rows = 0;
};

// What stands on row 24 when a typed character is refused because code page cp cannot hold it
// (READ, the memo editor): "Not typed: code page 850 cannot hold that character".
std::string refusal_text(const NamedCodePage& cp);
// What stands there when a typed character does not fit whole into what is left of a field of fixed
// width (a UTF-8 character of several bytes): "Not typed: that character takes 3 bytes, the field
// has room for 1".
std::string no_room_text(std::size_t needs, std::size_t room);

struct SavedScreen {
  Screen screen;
};

class Console {
 public:
  Console(Terminal& terminal, Settings& settings);
  ~Console();

  Screen& screen() { return screen_; }
  Terminal& terminal() { return terminal_; }
  Clock& clock() { return terminal_.clock(); }

  // --- colours ---
  // Applies a colour string (colour.h); "" restores the defaults.
  void set_colour(std::string_view spec);
  const ColourSet& colours() const { return colours_; }
  bool is_colour() const { return terminal_.has_colour(); }

  // --- drawing ---
  // Writes bytes at (row, col) in the standard colour, drawn in code page cp (the program's own texts
  // are 437; a file's text is in the file's code page); the cursor ends after them (after the columns
  // they take: a UTF-8 text of n bytes may take fewer).
  void say(int row, int col, std::string_view bytes, CodePage cp = CodePage::k437);
  // Writes a value's display text (format.h), a text in code page cp. The picture "@B" left-aligns a
  // number.
  void say(int row, int col, const Value& v, std::string_view picture = {}, CodePage cp = CodePage::k437);
  // Blanks from (row, col) to the end of that row / to the end of the screen; the cursor goes there.
  void clear_eol(int row, int col);
  void clear_eos(int row, int col);
  // Blanks the whole screen in the standard colour; the cursor goes to 0, 0.
  void clear();
  // Draws a frame of eight characters (top-left, top, top-right, right, bottom-right, bottom,
  // bottom-left, left) in the standard colour; a ninth character, when given, fills the inside.
  void box(int top, int left, int bottom, int right, std::string_view frame);
  SavedScreen save() const;
  void restore(const SavedScreen& saved);
  void set_cursor(int row, int col) { screen_.set_cursor(row, col); }
  int row() const { return screen_.cursor_row(); }
  // The cursor's column; without a screen, that of the line of output being written.
  int col() const { return lines_ ? line_col_ : screen_.cursor_col(); }
  void set_cursor_shape(CursorShape shape) { screen_.set_cursor_shape(shape); }

  // --- console line output (what ? and LIST write) ---
  // Whether an Esc typed while output is written cuts it short (? and LIST of a long memo) or not.
  enum class OnEsc { Go, Stop };
  // Starts a new line (the next row at column 0, blanked; past row 24 the screen scrolls up) and writes
  // bytes, drawn in code page cp.
  bool qout(std::string_view bytes, OnEsc on_esc = OnEsc::Go, CodePage cp = CodePage::k437);
  // Writes bytes at the cursor; at the right edge output continues on the next line, scrolling. A line
  // feed (alone, or after CR or the soft-return byte 0x8D, as memo text has them) starts a new line.
  // The cost is in proportion to the length, whatever its lines. With OnEsc::Stop an Esc typed
  // meanwhile (escape_typed()) ends the output at the start of a line and the answer is false.
  bool qqout(std::string_view bytes, OnEsc on_esc = OnEsc::Go, CodePage cp = CodePage::k437);
  // Line output (qout, qqout) that has come down to row `row` or below is scrolled up, the whole
  // screen with it, until its last line stands on the row above: a prompt or a message written
  // there then covers none of what was listed. Output cleared away since (clear_eos over it) counts
  // no more.
  void lift_output_above(int row);

  // --- messages and pages ---
  // A message: one positioned write at the message row from column 1 (kMessageRow, kMessageCol);
  // without a screen a line of the message stream, of the kind given (the screen ignores it).
  void message(std::string_view text, MessageKind kind);
  // A message listed as a line above the prompt (an open's lesser notices, a transfer's further
  // counts): line output on a screen, without a screen a line of the message stream of its kind.
  void note_line(std::string_view text, MessageKind kind = MessageKind::Note);
  // A listing's page is complete (DISP STRU, DTDIR): on a screen, text as a new line of output and a
  // wait for one key, echoed when it is a character key; returns the key. Without a screen nobody
  // turns pages and nothing waits: the rows that positioned writes (say) drew since the last pause,
  // clear or restore are written as lines of output, from the first such row to the last as the
  // model shows them, trailing blanks and blank rows at either end left out; returns key::kNone.
  int pause(std::string_view text);

  // --- without a screen (script mode) ---
  bool has_screen() const { return lines_ == nullptr; }
  // The next command line of the script, nullopt at its end. REQUIRES: !has_screen().
  std::optional<std::string> script_line();
  // Where a program run from the script writes. REQUIRES: !has_screen().
  ProgramStreams program_streams();

  // --- printer ---
  Printer& printer() { return *printer_; }

  // --- keyboard ---
  // The waiting key, or 0 when none is waiting; a key returned is consumed. Never blocks.
  int inkey();
  // Waits up to seconds (0 or less: for ever) for a key and consumes it; 0 when the time ran out.
  int inkey(double seconds);
  // Waits up to timeout_ms (negative: for ever); 0 on time-out. Type-ahead first. The keys with a
  // distinct code (keys.h: Ctrl-End, Ctrl-B) come as their shared code unless codes is Distinct;
  // with Exact every key comes as the terminal told it apart (keys.h, kNamed); last_key() is always
  // the shared code.
  enum class KeyCodes { Shared, Distinct, Exact };
  int wait_key(int64_t timeout_ms, KeyCodes codes = KeyCodes::Shared);
  // The same, and it also ends with 0 as soon as one of fds can be read or the display changed its
  // shape (Terminal::wait_key_or). It draws nothing: the caller presents, at most every
  // kPresentEveryMs (ms_since_present()).
  int wait_key_or(int64_t timeout_ms, std::span<const int> fds, KeyCodes codes = KeyCodes::Shared);
  // Puts keys back at the front of the type-ahead queue, in order, before every key waiting there:
  // keys typed to a program that it did not read go back to the shell, as on a terminal they share.
  void unread(std::span<const int> keys);
  // Waits for ever for a key and echoes it at the cursor when it is a character key (32-255).
  int wait_key_echo();
  // The last key read by any input (INKEY, READ, the waits). Starts at 0.
  int last_key() const { return last_key_; }
  // Puts a key at the end of the type-ahead queue.
  void push_key(int key);
  // True when an Esc is among the keys that have arrived (typed ahead while a command runs); that Esc
  // is taken from the queue and becomes last_key(), the keys around it stay, in order. Cheap enough
  // to ask once per record of a long listing: the terminal itself is asked once in 256 calls (and at
  // the first call after a wait) and whenever long output is presented.
  bool escape_typed();
  // Discards every key waiting now (the type-ahead queue and what the terminal already holds) without
  // waiting and without changing last_key(): a question asked after a failure is answered only by keys
  // pressed after it appeared.
  void discard_typeahead();

  // --- input fields and READ ---
  // Places a field and draws its value at once in the enhanced colour. A field wider than the room
  // right of its column continues on the following rows at the same column.
  void add_get(GetField field);
  // Edits the pending fields, then leaves them pending; the caller drops them.
  //   Moving: Enter goes to the next field and on the last ends the read. Down (and Tab) go to the
  //   next field, Up to the previous; at the last or the first they stay. Ctrl-Home goes to the first
  //   field. PgUp, PgDn, Ctrl-W (Ctrl-End), Ctrl-PgUp, Ctrl-PgDn and Esc end the read.
  //   Storing: Esc leaves the current field's variable as it was and shows it again. Leaving a field
  //   any other way stores the edited value with set() when it changed, then runs valid(), which
  //   holds the cursor in the field while it is false. A value that cannot be stored (an impossible
  //   date, a number that is no number or too wide) is refused: the cursor stays and the field's
  //   refused() is called. After a field is left every field is drawn again from get(), so what a
  //   validation changed shows.
  //   Typing: a character is taken as its byte in the field's code page; one the code page cannot
//   hold is refused, and refusal_text() stands on row 24 from column 1 until the next key. Then
//   the field's type and picture decide what is taken. N: digits, sign, point, blank (the
  //   first byte typed replaces the number). D: digits between fixed slashes, MM/DD/YY or with the
  //   century setting MM/DD/YYYY; a year of one or two digits falls in the epoch's hundred, except
  //   that year digits left as the field showed them keep the date's century. L: Y N T F, shown as T
  //   or F, or as Y or N with the picture Y. C: the template letters 9 # A N X ! L Y (other template
  //   bytes are fixed) and the function @!. Typing past the end of a field leaves it only when the
  //   confirm setting is off.
  //   Editing: Left, Right, Home, End, Ctrl-Left, Ctrl-Right, Backspace, Del, Ctrl-T (word right),
  //   Ctrl-Y (to the end of the field), Ctrl-U (undo the field), Ins (insert mode, which persists
  //   from read to read and starts off). In a field with fixed positions (a date, a template with
  //   literals) deleting blanks a position and insert mode overwrites.
  //   Showing: the cursor is an underline in overwrite mode and a half block in insert mode; its
  //   shape before the read comes back after it. With the insert-indicator setting on, "<insert>"
  //   stands at row 0, column 60 while insert mode is on, and "Invalid date" at row 0, column 68
  //   after an impossible date until the next key.
  //   Ending: keys in `ending` end this read whatever they would do otherwise (the record editor's
  //   page ends on Ctrl-Home); the field is left as by PgDn, stored and validated.
  // The key that ended the read is last_key() (or a key a validation read after it).
  void read(std::span<const int> ending = {});
  // While a read waits for a key, this key runs action instead of reaching the field (a help screen
  // on F1); the read then goes on where it was, the action having put back what it drew. An empty
  // action removes the key's.
  void set_key_action(int key, std::function<void()> action);
  void clear_gets();
  bool has_gets() const { return !gets_.empty(); }
  // True when the last read changed some field's value.
  bool updated() const { return updated_; }
  // Insert mode, shared by READ and the memo editor: Ins in either changes it for both.
  bool insert_mode() const { return insert_mode_; }
  void set_insert_mode(bool on) { insert_mode_ = on; }
  const Settings& settings() const { return settings_; }

  // Brings the terminal up to date now.
  void refresh();
  // Long output and type-ahead are presented at most this often; ms_since_present() tells how long
  // ago the last present was.
  static constexpr int64_t kPresentEveryMs = 50;
  int64_t ms_since_present() { return clock().coarse_ms() - last_present_ms_; }

 private:
  friend class ReadSession;
  Terminal& terminal_;
  Settings& settings_;
  Screen screen_;
  ColourSet colours_;
  std::string last_spec_;          // set_colour's last spec, applied to last_from_, gave last_to_
  ColourSet last_from_, last_to_;
  std::unique_ptr<Printer> printer_;
  std::deque<int> typeahead_;
  int last_key_ = 0;
  bool updated_ = false;
  std::vector<GetField> gets_;
  std::map<int, std::function<void()>> key_actions_;
  uint64_t gets_cleared_ = 0;  // counts clear_gets(), so a read notices a validation dropping its fields
  bool insert_mode_ = false;
  // Takes the keys that have arrived from the terminal into typeahead_.
  void take_arrived();
  int pop_key();
  // Records a key read (last_key()) and gives it in the codes asked for.
  int took(int k, KeyCodes codes);
  // During long output: presents and takes the keys that arrived, at most every 50 ms.
  void during_output();

  int64_t last_present_ms_ = 0;
  int output_row_ = -1;       // the row of the last line of line output; -1 when none stands

  // Without a screen: the back end's lines, the line of output being written (UTF-8) and its length
  // in characters, whether a line feed began it, and the rows positioned writes drew for the next
  // page (bit r: row r).
  LineChannel* lines_ = nullptr;
  std::string line_;
  int line_col_ = 0;
  bool line_open_ = false;
  bool line_fed_ = false;
  uint32_t page_rows_ = 0;
  bool line_out(std::string_view bytes, CodePage cp, bool new_line);
  // The line being written ends (another begins, a message or a wait comes): it is written, unless
  // a line feed began it and nothing was written into it.
  void end_line();

  int escapes_ = 0;           // how many Esc keys typeahead_ holds
  unsigned escape_checks_ = 0;
};

}  // namespace qz
