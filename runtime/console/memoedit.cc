// The memo editor: one Editor (the state), a key table in the legend's order, and a loop that draws
// the window, waits for a key and runs its row.
#include "runtime/console/memoedit.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "runtime/console/cp437.h"
#include "runtime/console/keys.h"
#include "runtime/console/memoedit_text.h"
#include "runtime/console/overlay.h"

namespace qz {

namespace {

struct Texts {
  static constexpr char kAbortQuestion[] = "Abort Edit? (Y/N)";
  static constexpr char kInsert[] = "<insert>";
};
constexpr int kRow0Col = 60;  // where the question and the indicator stand on row 0
constexpr std::size_t kTabStop = 4;

// The text as the editor keeps it: CR LF and a lone LF become '\n', a soft break (0x8D LF) goes.
std::string inside_form(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool before_lf = i + 1 < text.size() && text[i + 1] == '\n';
    if (before_lf && (c == '\r' || c == '\x8D')) {
      if (c == '\r') out += '\n';
      ++i;
      continue;
    }
    out += c;
  }
  return out;
}

// The text as it is stored: every '\n' as CR LF.
std::string stored_form(const memo::GapText& t) {
  const std::string inside = t.str();
  std::string out;
  out.reserve(inside.size() + inside.size() / 16);
  for (char c : inside) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

bool blank_or_end(char c) { return c == ' ' || c == '\n'; }

// What a key asks of the loop.
enum class Flow { Go, Save, Abandon };

// The editor's state. Invariants: cursor <= text.size(); the cursor's row is on the window after
// scroll_to_cursor(); the window lies on the screen.
struct Editor {
  Editor(Console& c, std::string_view given, int top, int left, int bottom, int right, bool can_edit,
         const NamedCodePage& page)
      : con(c),
        codepage(page),
        win_top(std::clamp(top, 0, kRows - 1)),
        win_left(std::clamp(left, 0, kCols - 1)),
        height(std::clamp(bottom, win_top, kRows - 1) - win_top + 1),
        width(std::clamp(right, win_left, kCols - 1) - win_left + 1),
        editable(can_edit),
        text(inside_form(given), width, page.page == CodePage::kUtf8) {}

  Console& con;
  const NamedCodePage codepage;  // the text's
  const int win_top, win_left, height, width;  // the window, cut to the screen
  const bool editable;
  memo::WrappedText text;    // the memo with '\n' line ends, laid out at the window's width
  std::size_t cursor = 0;    // offset of the cursor in text
  std::size_t goal = 0;      // the column Up, Down, PgUp and PgDn aim for
  std::size_t first = 0;     // the text row on the window's top row
  Overlay indicator{kRow0Col, Texts::kInsert};
  Overlay refusal{kMessageCol, {}, kMessageRow};  // a character the code page cannot hold

  std::size_t size() const { return text.size(); }
  char at(std::size_t i) const { return text.at(i); }
  std::size_t row() { return text.row_of(cursor); }
  std::size_t column() { return text.columns(text.row_start(row()), cursor); }
  std::size_t rows() const { return static_cast<std::size_t>(height); }

  // A horizontal move: the column reached becomes the goal.
  void move_to(std::size_t offset) {
    cursor = offset;
    goal = column();
  }
  // A vertical move: the goal column on row r, or the row's last place when it is shorter.
  void move_to_row(std::size_t r) {
    cursor = text.offset_at(text.row_start(r), text.row_last(r), goal);
  }
  void change(std::size_t pos, std::size_t removed, std::string_view inserted, std::size_t new_cursor) {
    text.replace(pos, removed, inserted);
    move_to(new_cursor);
  }

  void scroll_to_cursor() {
    const std::size_t r = row();
    if (r < first) first = r;
    if (r >= first + rows()) first = r - rows() + 1;
  }
  void draw() {
    std::string line;
    for (int i = 0; i < height; ++i) {
      line.clear();
      const std::size_t r = first + static_cast<std::size_t>(i);
      if (text.has_row(r)) text.row_bytes(r, line);
      con.say(win_top + i, win_left, fit_columns(codepage.page, line, static_cast<std::size_t>(width)), codepage.page);
    }
  }
  void show_state() {
    const bool insert = editable && con.insert_mode();
    con.set_cursor_shape(insert ? CursorShape::Half : CursorShape::Underline);
    if (insert && con.settings().insert_indicator) indicator.show(con.screen(), con.colours().standard);
    else indicator.hide(con.screen());
    con.set_cursor(win_top + static_cast<int>(row() - first), win_left + static_cast<int>(column()));
  }

  Flow type(int k) {
    const std::optional<std::string> bytes = typed_text(codepage.page, *key::typed_char(k));
    if (!bytes) {
      refusal.set_text(refusal_text(codepage));
      refusal.show(con.screen(), con.colours().standard);
      return Flow::Go;
    }
    const bool over = !con.insert_mode() && cursor < size() && at(cursor) != '\n';
    change(cursor, over ? text.next_char(cursor) - cursor : 0, *bytes, cursor + bytes->size());
    return Flow::Go;
  }
  // Esc while editing: the question over row 0, and the answer.
  Flow ask_abort() {
    indicator.hide(con.screen());
    Overlay question(kRow0Col, Texts::kAbortQuestion);
    question.show(con.screen(), con.colours().standard);
    con.set_cursor(0, kRow0Col + static_cast<int>(sizeof Texts::kAbortQuestion) - 1);
    const int answer = key::command(con.wait_key(-1));
    question.hide(con.screen());
    return answer == 'Y' ? Flow::Abandon : Flow::Go;
  }
};

// --- the keys ---

Flow char_left(Editor& e) {
  if (e.cursor > 0) e.move_to(e.text.prev_char(e.cursor));
  return Flow::Go;
}
Flow char_right(Editor& e) {
  if (e.cursor < e.size()) e.move_to(e.text.next_char(e.cursor));
  return Flow::Go;
}
Flow word_left(Editor& e) {
  std::size_t p = e.cursor;
  while (p > 0 && blank_or_end(e.at(p - 1))) --p;
  while (p > 0 && !blank_or_end(e.at(p - 1))) --p;
  e.move_to(p);
  return Flow::Go;
}
Flow word_right(Editor& e) {
  std::size_t p = e.cursor;
  while (p < e.size() && !blank_or_end(e.at(p))) ++p;
  while (p < e.size() && blank_or_end(e.at(p))) ++p;
  e.move_to(p);
  return Flow::Go;
}
Flow line_home(Editor& e) {
  e.move_to(e.text.row_start(e.row()));
  return Flow::Go;
}
Flow line_end(Editor& e) {
  e.move_to(e.text.row_last(e.row()));
  return Flow::Go;
}
Flow row_up(Editor& e) {
  const std::size_t r = e.row();
  if (r > 0) e.move_to_row(r - 1);
  return Flow::Go;
}
Flow row_down(Editor& e) {
  const std::size_t r = e.row();
  if (e.text.has_row(r + 1)) e.move_to_row(r + 1);
  return Flow::Go;
}
Flow page_up(Editor& e) {
  const std::size_t r = e.row(), h = e.rows();
  e.first = e.first >= h ? e.first - h : 0;
  e.move_to_row(r >= h ? r - h : 0);
  return Flow::Go;
}
Flow page_down(Editor& e) {
  const std::size_t r = e.row(), h = e.rows();
  const std::size_t target = e.text.has_row(r + h) ? r + h : e.text.last_row();
  std::size_t first = e.first + h;
  if (!e.text.has_row(first + h - 1)) {  // near the end: the last page fills the window
    const std::size_t last = e.text.last_row();
    first = std::max(e.first, last + 1 >= h ? last + 1 - h : 0);
  }
  e.first = first;
  e.move_to_row(target);
  return Flow::Go;
}
Flow text_top(Editor& e) {
  e.move_to(0);
  return Flow::Go;
}
Flow text_bottom(Editor& e) {
  e.move_to(e.size());
  return Flow::Go;
}
Flow delete_char(Editor& e) {
  if (e.cursor < e.size()) e.change(e.cursor, e.text.next_char(e.cursor) - e.cursor, {}, e.cursor);
  return Flow::Go;
}
Flow delete_word(Editor& e) {
  std::size_t end = e.cursor;
  if (end < e.size() && e.at(end) == '\n') {
    ++end;
  } else {
    while (end < e.size() && !blank_or_end(e.at(end))) ++end;
    while (end < e.size() && e.at(end) == ' ') ++end;
  }
  if (end > e.cursor) e.change(e.cursor, end - e.cursor, {}, e.cursor);
  return Flow::Go;
}
Flow delete_row(Editor& e) {
  const std::size_t r = e.row();
  const std::size_t s = e.text.row_start(r), end = e.text.row_end(r);
  if (end > s) e.change(s, end - s, {}, s);
  return Flow::Go;
}
Flow toggle_insert(Editor& e) {
  e.con.set_insert_mode(!e.con.insert_mode());
  return Flow::Go;
}
Flow save(Editor& e) { return e.editable ? Flow::Save : Flow::Abandon; }
Flow abort_edit(Editor& e) { return e.editable ? e.ask_abort() : Flow::Abandon; }
// The paragraph is laid out as it is typed; what is left to do is to go on to the next one.
Flow reformat(Editor& e) {
  std::size_t p = e.cursor;
  while (p < e.size() && e.at(p) != '\n') ++p;
  e.move_to(p < e.size() ? p + 1 : p);
  return Flow::Go;
}
Flow delete_back(Editor& e) {
  if (e.cursor == 0) return Flow::Go;
  const std::size_t p = e.text.prev_char(e.cursor);
  e.change(p, e.cursor - p, {}, p);
  return Flow::Go;
}
Flow new_line(Editor& e) {
  e.change(e.cursor, 0, "\n", e.cursor + 1);
  return Flow::Go;
}
Flow tab(Editor& e) {
  const std::size_t n = kTabStop - e.column() % kTabStop;
  e.change(e.cursor, 0, std::string(n, ' '), e.cursor + n);
  return Flow::Go;
}

struct KeyRow {
  int key;
  bool edits;  // does nothing when the text may not be changed
  Flow (*act)(Editor&);
};

// The legend's keys in its order, column by column, then the keys it leaves out.
constexpr KeyRow kKeys[] = {
    {key::kLeft, false, char_left},             // Char ◄-
    {key::kRight, false, char_right},           // Char -►
    {key::kCtrlLeft, false, word_left},         // Word ^◄-
    {key::kCtrlRight, false, word_right},       // Word ^-►
    {key::kHome, false, line_home},             // Line Home
    {key::kEnd, false, line_end},               // Line End
    {key::kUp, false, row_up},                  // Line ↑
    {key::kDown, false, row_down},              // Line ↓
    {key::kPgUp, false, page_up},               // Page PgUp
    {key::kPgDn, false, page_down},             // Page PgDn
    {key::kCtrlHome, false, text_top},          // Top ^Home
    {key::kCtrlEndDistinct, false, text_bottom},  // Bottom ^End
    {key::kDel, true, delete_char},             // DELETE Char Del
    {key::ctrl('t'), true, delete_word},        // Word ^T
    {key::kCtrlY, true, delete_row},            // Line ^Y
    {key::kIns, true, toggle_insert},           // Insert Ins
    {key::ctrl('w'), false, save},              // Save ^W
    {key::kEsc, false, abort_edit},             // Abort Esc
    {key::kCtrlBDistinct, true, reformat},      // Reformat ^B
    {key::kBackspace, true, delete_back},
    {key::kEnter, true, new_line},
    {key::kTab, true, tab},
};

constexpr auto kKeyCodes = [] {
  std::array<int, std::size(kKeys)> codes{};
  for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = kKeys[i].key;
  return codes;
}();

Flow apply(Editor& e, int k) {
  const int command = key::command(k);
  for (const KeyRow& row : kKeys) {
    if (row.key != command) continue;
    return row.edits && !e.editable ? Flow::Go : row.act(e);
  }
  if (key::typed_char(k) && e.editable) return e.type(k);
  return Flow::Go;
}

// Whatever way the editor is left, the cursor has its shape and place back and the indicator goes.
class Leave {
 public:
  explicit Leave(Editor& e)
      : e_(e), shape_(e.con.screen().cursor_shape()), row_(e.con.row()), col_(e.con.col()) {}
  ~Leave() {
    e_.refusal.hide(e_.con.screen());
    e_.indicator.hide(e_.con.screen());
    e_.con.set_cursor_shape(shape_);
    e_.con.set_cursor(row_, col_);
  }
  Leave(const Leave&) = delete;
  Leave& operator=(const Leave&) = delete;

 private:
  Editor& e_;
  CursorShape shape_;
  int row_, col_;
};

}  // namespace

std::span<const int> memo::key_order() { return kKeyCodes; }

std::string memo_edit(Console& console, std::string_view text, int top, int left, int bottom, int right,
                      bool editable, const NamedCodePage& codepage) {
  Editor e(console, text, top, left, bottom, right, editable, codepage);
  Leave leave(e);
  for (;;) {
    e.scroll_to_cursor();
    e.draw();
    e.show_state();
    const int k = console.wait_key(-1, Console::KeyCodes::Distinct);
    e.refusal.hide(console.screen());
    switch (apply(e, k)) {
      case Flow::Go: break;
      case Flow::Save: return stored_form(e.text.text());
      case Flow::Abandon: return std::string(text);
    }
  }
}

const std::array<std::string, 7>& memo_keys_legend() {
  static const std::array<std::string, 7> legend = [] {
    constexpr std::array<std::string_view, 7> rows = {
        "╔══════════════════╦══════════════════╦══════════════╦═════════════════════╗",
        "║ CURSOR:  Lt  Rt  ║        UP  DOWN  ║    DELETE    ║ Insert:      Ins    ║",
        "║  Char:   ◄-  -►  ║ Line:    ↑  ↓    ║ Char:    Del ║ Save:        ^W     ║",
        "║  Word:  ^◄- ^-►  ║ Page: PgUp  PgDn ║ Word:    ^T  ║ Abort:       Esc    ║",
        "║  Line: Home End  ║ Top:    ^Home    ║ Line:    ^Y  ║ Reformat:    ^B     ║",
        "║                  ║ Bottom: ^End     ║              ║                     ║",
        "╚══════════════════╩══════════════════╩══════════════╩═════════════════════╝",
    };
    std::array<std::string, 7> out;
    for (std::size_t i = 0; i < rows.size(); ++i) out[i] = cp437_of_utf8(rows[i]);
    return out;
  }();
  return legend;
}

}  // namespace qz
