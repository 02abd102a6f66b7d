// Input fields and READ.
//
// A field is edited as a buffer of fixed width, one byte per screen cell. Its layout (built from the
// value's type and the picture) says, per position, whether the position is fixed (the slashes of a
// date, literals of a template) or editable, and by which rule an editable position takes a typed
// byte. Buffers are laid out row by row from the field's column: a field wider than the room to the
// right edge continues at the same column on the next rows. Only the positions that are on the screen
// can be edited; the rest of the value stays as it is. A field confined to a number of rows
// (GetField::rows) shows that many and scrolls by whole rows as the cursor moves, so all of it can be
// edited. In a layout with fixed positions, deleting
// blanks a position and inserting overwrites, so that nothing moves across the fixed ones.
//
// A text field of UTF-8 text keeps its width in bytes and is edited by characters: a position is
// where a character begins (utf8_unit: a byte that begins no sequence is a character of its own), the
// cursor moves over whole characters, and deleting or typing one moves the bytes after it, the
// blanks at the end of the field giving or taking the difference; a character that would need more
// bytes than those blanks give is refused (no_room_text). Its cells follow the characters (a wide one
// takes two, and starts the next row rather than be cut by the edge) and the cells left over show
// blanks: the field covers the screen as a field of as many bytes of a single-byte page does. A
// template with fixed positions counts bytes, so such a field takes one-byte characters only.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "runtime/console/console.h"
#include "runtime/console/keys.h"
#include "runtime/console/overlay.h"
#include "runtime/value/date.h"
#include "runtime/value/format.h"
#include "runtime/value/number.h"

namespace qz {

namespace {

constexpr int kIndicatorCol = 60;
constexpr char kInsertText[] = "<insert>";
constexpr int kNoticeCol = 68;
constexpr char kInvalidDateText[] = "Invalid date";

enum class Kind { Text, Number, Date, DateTime, Logical };

// Rules of editable positions: the template letters 9 # A N X ! L Y, plus three of our own for the
// typed kinds.
constexpr char kNumberRule = 'n';
constexpr char kDateRule = 'd';
constexpr char kLogicalRule = 'l';
constexpr char kYesNoRule = 'y';  // a logical with the picture Y: shown and typed as Y or N
constexpr char kFixed = '\0';

struct Layout {
  Kind kind = Kind::Text;
  bool memo = false;
  bool upper = false;  // the @! function
  int dec = 0;
  DateStyle dates;       // a date's form
  std::string rules;     // one per position; kFixed marks a fixed position
  std::string literals;  // the byte shown at a fixed position
  bool has_fixed() const { return rules.find(kFixed) != std::string::npos; }
  int width() const { return static_cast<int>(rules.size()); }
  bool editable(int i) const { return rules[i] != kFixed; }
};

// Letters are ASCII only: bytes above 127 belong to the field's code page and are no locale's business.
bool ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(int c) { return c >= '0' && c <= '9'; }
int ascii_upper(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

struct Picture {
  bool upper = false;
  std::string tmpl;
};

// "@fn template": functions after '@' up to a blank; only '!' (upper case) means something to a GET.
Picture parse_picture(std::string_view p) {
  Picture out;
  if (!p.empty() && p[0] == '@') {
    std::size_t blank = p.find(' ');
    std::string_view fns = p.substr(1, blank == std::string_view::npos ? std::string_view::npos : blank - 1);
    out.upper = fns.find('!') != std::string_view::npos;
    p = blank == std::string_view::npos ? std::string_view{} : p.substr(blank + 1);
  }
  out.tmpl = std::string(p);
  return out;
}

bool is_template_rule(char c) {
  switch (c) {
    case '9': case '#': case 'A': case 'N': case 'X': case '!': case 'L': case 'Y': return true;
    default: return false;
  }
}

// The positions of a field for v and its picture; a date has as many as the date style shows.
Layout layout_for(const Value& v, std::string_view picture, const DateStyle& dates) {
  const Picture pic = parse_picture(picture);
  Layout lay;
  lay.upper = pic.upper;
  switch (v.type()) {
    case Type::C:
    case Type::M: {
      lay.memo = v.type() == Type::M;
      const std::size_t w = v.str().size();
      lay.rules.assign(w, 'X');
      lay.literals.assign(w, ' ');
      for (std::size_t i = 0; i < w && i < pic.tmpl.size(); ++i) {
        const char c = static_cast<char>(ascii_upper(static_cast<unsigned char>(pic.tmpl[i])));
        if (is_template_rule(c)) {
          lay.rules[i] = c;
        } else {
          lay.rules[i] = kFixed;
          lay.literals[i] = pic.tmpl[i];
        }
      }
      break;
    }
    case Type::N: {
      lay.kind = Kind::Number;
      int width = v.width() > 0 ? v.width() : 10;
      int dec = v.dec() > 0 ? v.dec() : 0;
      if (pic.tmpl.find_first_of("9#") != std::string::npos) {
        width = static_cast<int>(pic.tmpl.size());
        std::size_t point = pic.tmpl.find('.');
        dec = point == std::string::npos ? 0 : static_cast<int>(pic.tmpl.size() - point - 1);
      }
      if (dec >= width) dec = 0;
      lay.dec = dec;
      lay.rules.assign(static_cast<std::size_t>(width), kNumberRule);
      lay.literals.assign(static_cast<std::size_t>(width), ' ');
      break;
    }
    case Type::D:
      lay.kind = Kind::Date;
      lay.dates = dates;
      lay.literals = format_mdy(kBlankDate, dates);
      lay.rules.assign(lay.literals.size(), kDateRule);
      lay.rules[2] = lay.rules[5] = kFixed;
      break;
    case Type::T:
      // The date as a date field takes it, a blank, then HH:MM:SS.
      lay.kind = Kind::DateTime;
      lay.dates = dates;
      lay.literals = format_datetime(kBlankDate, 0, dates);
      lay.rules.assign(lay.literals.size(), kDateRule);
      for (std::size_t i = 0; i < lay.literals.size(); ++i)
        if (lay.literals[i] != ' ') lay.rules[i] = kFixed;
      lay.rules[static_cast<std::size_t>(date_width(dates))] = kFixed;
      break;
    case Type::L:
      lay.kind = Kind::Logical;
      lay.rules = std::string(1, pic.tmpl.find_first_of("Yy") != std::string::npos ? kYesNoRule : kLogicalRule);
      lay.literals = " ";
      break;
    default:
      break;  // nothing to edit: a field of no width
  }
  return lay;
}

std::string buffer_for(const Value& v, const Layout& lay) {
  std::string b;
  switch (lay.kind) {
    case Kind::Text:
      b = v.is_text() ? v.str() : std::string();
      for (int i = 0; i < lay.width(); ++i)
        if (!lay.editable(i)) b[i] = lay.literals[i];
      break;
    case Kind::Number: b = format_number(v, lay.width(), lay.dec); break;
    case Kind::Date: b = format_mdy(v.day(), lay.dates); break;
    case Kind::DateTime: b = format_datetime(v.day(), v.ms(), lay.dates); break;
    case Kind::Logical:
      b = lay.rules[0] == kYesNoRule ? (v.log() ? "Y" : "N") : (v.log() ? "T" : "F");
      break;
  }
  return b;
}

// What field f shows of v while it is not being edited.
std::string shown_text(const Value& v, const GetField& f, const DateStyle& dates) {
  // Text without a picture shows as it is (every position editable, none fixed).
  if (f.picture.empty() && v.is_text()) return v.str();
  return buffer_for(v, layout_for(v, f.picture, dates));
}

// The byte a typed key puts at a position of the given rule, or nullopt when the rule refuses it.
std::optional<char> accept(char rule, int k, bool upper) {
  int c = k;
  switch (rule) {
    case 'X': break;
    case '!': c = ascii_upper(c); break;
    case '9': if (!ascii_digit(c)) return std::nullopt; break;
    case '#': if (!ascii_digit(c) && c != ' ' && c != '+' && c != '-') return std::nullopt; break;
    case 'A': if (!ascii_alpha(c)) return std::nullopt; break;
    case 'N': if (!ascii_alpha(c) && !ascii_digit(c)) return std::nullopt; break;
    case 'L':
      c = ascii_upper(c);
      if (c != 'T' && c != 'F' && c != 'Y' && c != 'N') return std::nullopt;
      break;
    case 'Y':
      c = ascii_upper(c);
      if (c != 'Y' && c != 'N') return std::nullopt;
      break;
    case kNumberRule:
      if (!ascii_digit(c) && c != '-' && c != '+' && c != '.' && c != ' ') return std::nullopt;
      break;
    case kDateRule: if (!ascii_digit(c)) return std::nullopt; break;
    case kLogicalRule:
    case kYesNoRule: {
      c = ascii_upper(c);
      const bool yes = c == 'Y' || c == 'T';
      if (!yes && c != 'N' && c != 'F') return std::nullopt;
      c = rule == kYesNoRule ? (yes ? 'Y' : 'N') : (yes ? 'T' : 'F');
      break;
    }
    default: return std::nullopt;
  }
  if (upper) c = ascii_upper(c);
  return static_cast<char>(c);
}

// A number typed as text: blanks anywhere, an optional sign, digits with at most one point. Rounded
// to the field's decimals, its digits kept (number.h); nullopt when it is no number or does not fit
// the width.
std::optional<Value> parse_number(const std::string& buf, int width, int dec) {
  std::string t;
  for (char c : buf)
    if (c != ' ') t.push_back(c);
  if (t.empty()) return Value::number(0, width, dec);
  std::size_t i = 0;
  if (t[0] == '-' || t[0] == '+') ++i;
  bool digits = false, point = false;
  for (; i < t.size(); ++i) {
    if (ascii_digit(t[i])) digits = true;
    else if (t[i] == '.' && !point) point = true;
    else return std::nullopt;
  }
  if (!digits) return std::nullopt;
  Decimal typed = read_decimal(t);
  std::optional<std::string> shown =
      format_number_fit(Value::number(typed.value, width, dec, std::move(typed.digits)), width, dec);
  if (!shown) return std::nullopt;
  Decimal rounded = read_decimal(*shown);
  return Value::number(rounded.value, width, dec, std::move(rounded.digits));
}

// A date typed as MM/DD/YY or MM/DD/YYYY; a year of one or two digits falls in the epoch's hundred.
// When the year digits are those the field started with, the date keeps the century it had (editing
// the day of a 1925 date shown as 25 must not move it to 2025).
std::optional<int32_t> parse_date(const std::string& buf, const Value& original, const DateStyle& dates) {
  if (buf.find_first_not_of(" /") == std::string::npos) return kBlankDate;
  std::optional<int32_t> d = parse_mdy(buf, dates);
  if (!d || *d == kBlankDate) return std::nullopt;
  if (original.type() == Type::D && original.day() != kBlankDate &&
      format_mdy(original.day(), dates).substr(6) == buf.substr(6)) {
    const Ymd typed = ymd(*d);
    const int year = ymd(original.day()).year;
    if (!valid_ymd(year, typed.month, typed.day)) return std::nullopt;
    return day_number(year, typed.month, typed.day);
  }
  return d;
}

// The value a buffer stands for, or nullopt when it cannot be stored.
std::optional<Value> value_of(const std::string& buf, const Layout& lay, const Value& original) {
  switch (lay.kind) {
    case Kind::Text: return lay.memo ? Value::memo(buf) : Value::text(buf);
    case Kind::Number: return parse_number(buf, lay.width(), lay.dec);
    case Kind::Date: {
      std::optional<int32_t> d = parse_date(buf, original, lay.dates);
      if (!d) return std::nullopt;
      return Value::date(*d);
    }
    case Kind::DateTime: {
      // All blank is the blank date and time; a date with a blank time is its midnight.
      if (buf.find_first_not_of(" /:") == std::string::npos) return Value::datetime(kBlankDate, 0);
      const std::size_t cut = static_cast<std::size_t>(date_width(lay.dates));
      const std::string time = buf.substr(cut);
      const std::optional<DateTime> d =
          parse_datetime(time.find_first_not_of(" :") == std::string::npos ? buf.substr(0, cut) : buf, lay.dates);
      if (!d || d->day == kBlankDate) return std::nullopt;
      return Value::datetime(d->day, d->ms);
    }
    case Kind::Logical: return Value::logical(buf == "T" || buf == "Y");
  }
  return std::nullopt;
}

bool same_value(const Value& a, const Value& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Type::C: case Type::M: return a.str() == b.str();
    case Type::N: return a.num() == b.num() && a.digits() == b.digits();
    case Type::D: return a.day() == b.day();
    case Type::T: return a.day() == b.day() && a.ms() == b.ms();
    case Type::L: return a.log() == b.log();
    default: return false;
  }
}

// Where cell i of a field at (row, col) stands. The field shows `rows` rows (0: down to the bottom of
// the screen) starting with its row `top`; cells first .. first + visible - 1 are on the screen. A
// field has as many cells as bytes; in a single-byte page byte i stands in cell i (UTF-8: Cells).
struct Geometry {
  int row, col, room, shown_rows = 0, first = 0, visible = 0;
  Geometry(int r, int c, int width, int rows = 0, int top = 0) : row(r), col(c), room(kCols - c) {
    if (r < 0 || r >= kRows || c < 0 || c >= kCols) return;
    shown_rows = rows > 0 ? std::min(rows, kRows - r) : kRows - r;
    first = top * room;
    visible = std::clamp(width - first, 0, shown_rows * room);
  }
  Geometry(const GetField& f, int width, int top = 0) : Geometry(f.row, f.col, width, f.rows, top) {}
  int row_of(int i) const { return row + (i - first) / room; }
  int col_of(int i) const { return col + i % room; }
};

// The cell where each character of a UTF-8 text field begins (-1 for the other bytes), and the cell
// after the last at index size(): characters row by row, `room` cells a row, a wide character that
// the row's end would cut beginning the next.
using Cells = std::vector<int>;
Cells utf8_cells(std::string_view buf, int room) {
  Cells cells(buf.size() + 1, -1);
  int cell = 0;
  for (std::size_t i = 0; i < buf.size();) {
    char32_t ch;
    const int n = utf8_unit(buf.substr(i), &ch);
    const int w = char_columns(ch);
    if (w == 2 && room > 1 && cell % room == room - 1) ++cell;
    cells[i] = cell;
    cell += w;
    i += static_cast<std::size_t>(n);
  }
  cells[buf.size()] = cell;
  return cells;
}
// A field's cells when its text is UTF-8 (none: byte i is cell i).
Cells cells_for(const GetField& f, const std::string& buf, int room, bool text) {
  return text && f.codepage.page == CodePage::kUtf8 ? utf8_cells(buf, room) : Cells();
}

// One write per screen row the field covers, in the field's code page; UTF-8 text as its cells say,
// on the field's cells blanked.
void draw(Screen& screen, const Geometry& g, const std::string& buf, uint8_t attr, CodePage cp, const Cells& cells) {
  if (!cells.empty()) {
    for (int i = 0; i < g.visible; i += g.room)
      screen.fill(g.row_of(g.first + i), g.col, std::min(g.room, g.visible - i), ' ', attr);
    for (std::size_t i = 0; i < buf.size(); ++i) {
      const int cell = cells[i];
      if (cell < g.first || cell >= g.first + g.visible) continue;
      std::size_t n = 1;
      while (i + n < buf.size() && cells[i + n] < 0) ++n;
      screen.put(g.row_of(cell), g.col_of(cell), std::string_view(buf).substr(i, n), attr, cp);
    }
    return;
  }
  for (int i = 0; i < g.visible; i += g.room)
    screen.put(g.row_of(g.first + i), g.col,
               std::string_view(buf).substr(static_cast<std::size_t>(g.first + i),
                                            static_cast<std::size_t>(std::min(g.room, g.visible - i))),
               attr, cp);
  // A field scrolled towards its end leaves the rest of its last row, which its start covered, blank.
  if (g.first > 0 && g.visible % g.room)
    screen.fill(g.row_of(g.first + g.visible), g.col_of(g.visible), g.room - g.visible % g.room, ' ', attr);
}
void draw(Screen& screen, const GetField& f, const Value& v, const std::string& buf, uint8_t attr) {
  const Geometry g(f, static_cast<int>(buf.size()));
  draw(screen, g, buf, attr, f.codepage.page, cells_for(f, buf, g.room, v.is_text()));
}

}  // namespace

// One READ: the loop over the pending fields and the editing of the current one. Whatever way the
// read ends (a key, or an exception from set() or valid()), the destructor takes the indicators off
// and gives the cursor its shape back.
class ReadSession {
 public:
  ReadSession(Console& con, std::span<const int> ending)
      : con_(con), ending_(ending), saved_shape_(con.screen_.cursor_shape()), insert_(kIndicatorCol, kInsertText),
        notice_(kNoticeCol, kInvalidDateText), refusal_(kMessageCol, {}, kMessageRow) {}
  ~ReadSession() {
    refusal_.hide(con_.screen_);
    notice_.hide(con_.screen_);
    insert_.hide(con_.screen_);
    con_.screen_.set_cursor_shape(saved_shape_);
  }
  ReadSession(const ReadSession&) = delete;
  ReadSession& operator=(const ReadSession&) = delete;

  void run();

 private:
  // What a key asks of the read.
  enum class Move { None, Next, NextOrEnd, Prev, First, End, Escape };
  enum class Commit { Stored, Refused, Held, Dropped };

  void enter(std::size_t idx);
  void load();
  Move edit();
  Move apply(int k);
  Move type(int k);
  Commit commit();
  void redraw_all();
  void show_state();
  void place_cursor();
  Geometry geometry() const { return Geometry(field_, lay_.width(), top_); }
  // The buffer changed: its characters' cells (UTF-8) are found again, then it is drawn.
  void redraw() {
    if (by_char_) place_chars();
    draw(con_.screen_, geometry(), buf_, con_.colours_.enhanced, field_.codepage.page, cells_);
  }
  void place_chars();
  // The cell byte i stands in.
  int cell(int i) const { return cells_.empty() ? i : cells_[static_cast<std::size_t>(i)]; }
  // A position: an editable byte where a character begins.
  bool position(int i) const { return lay_.editable(i) && (cells_.empty() || cells_[static_cast<std::size_t>(i)] >= 0); }
  // True when nothing but this field's own drawing reaches its cells while it is edited: a field of
  // one unscrolled stretch off row 0 (the indicators) and the message row (the refusal), both of
  // which put back what they covered when they go.
  bool only_typing_draws_here() const {
    const Geometry g = geometry();
    return field_.rows == 0 && g.row > 0 && g.row_of(g.visible - 1) < kMessageRow;
  }

  int first() const { return next_from(0); }
  // The first position at or after i (within the visible part), or -1.
  int next_from(int i) const {
    for (; i < limit_; ++i)
      if (position(i)) return i;
    return -1;
  }
  int prev_from(int i) const {
    for (; i >= 0; --i)
      if (i < limit_ && position(i)) return i;
    return -1;
  }
  // The bytes of the character at position i.
  int char_length(int i) const {
    int n = 1;
    while (!cells_.empty() && i + n < lay_.width() && cells_[static_cast<std::size_t>(i + n)] < 0) ++n;
    return n;
  }
  // Puts bytes in place of the `removed` bytes at i, the field's end giving or taking blanks; false,
  // the buffer as it was, when the blanks at its end cannot make the room.
  bool splice(int i, int removed, std::string_view bytes);
  // The bytes a character typed at i in place of `removed` bytes may take.
  int room(int i, int removed) const;
  // Refuses a typed character on row 24.
  void refuse(const std::string& text) {
    refusal_.set_text(text);
    refusal_.show(con_.screen_, con_.colours_.standard);
  }
  int last() const { return prev_from(limit_ - 1); }
  bool blank_at(int i) const { return buf_[i] == ' '; }
  void delete_at(int i);
  void insert_at(int i, char c);

  Console& con_;
  std::span<const int> ending_;
  CursorShape saved_shape_;
  Overlay insert_;
  Overlay notice_;
  Overlay refusal_;  // a typed character the field's code page cannot hold
  uint64_t cleared_at_start_ = 0;

  GetField field_;  // a copy: set() and valid() may add fields, which moves the vector
  Layout lay_;
  Value original_;
  std::string entry_buf_;
  std::string buf_;
  int pos_ = 0;
  int limit_ = 0;     // positions that can be edited: those on the screen, or all in a scrolling field
  bool by_char_ = false;  // UTF-8 text without fixed positions: edited by characters (see the top)
  Cells cells_;       // by_char_: where each character stands
  int top_ = 0;       // the field's first row shown (a scrolling field)
  bool fresh_ = false;  // a number not yet touched: the first byte typed replaces it
};

void ReadSession::run() {
  con_.updated_ = false;
  cleared_at_start_ = con_.gets_cleared_;
  std::size_t idx = 0;
  while (idx < con_.gets_.size()) {
    enter(idx);
    const Move m = edit();
    if (m == Move::Escape) {
      const Value v = field_.get ? field_.get() : Value();
      draw(con_.screen_, field_, v, shown_text(v, field_, con_.settings_.dates), con_.colours_.enhanced);
      return;
    }
    if (con_.gets_cleared_ != cleared_at_start_) return;  // a validation dropped the fields
    redraw_all();
    const std::size_t n = con_.gets_.size();
    switch (m) {
      case Move::Next: if (idx + 1 < n) ++idx; break;
      case Move::NextOrEnd: if (++idx >= n) return; break;
      case Move::Prev: if (idx > 0) --idx; break;
      case Move::First: idx = 0; break;
      default: return;
    }
  }
}

void ReadSession::enter(std::size_t idx) {
  field_ = con_.gets_[idx];
  load();
}

void ReadSession::load() {
  original_ = field_.get ? field_.get() : Value();
  lay_ = layout_for(original_, field_.picture, con_.settings_.dates);
  entry_buf_ = buf_ = buffer_for(original_, lay_);
  top_ = 0;
  by_char_ = lay_.kind == Kind::Text && field_.codepage.page == CodePage::kUtf8;
  cells_.clear();
  limit_ = Geometry(field_, lay_.width()).visible;
  if (field_.rows > 0 && limit_ > 0) limit_ = lay_.width();
  if (by_char_) place_chars();
  pos_ = std::max(first(), 0);
  fresh_ = lay_.kind == Kind::Number;
  redraw();
}

ReadSession::Move ReadSession::edit() {
  for (;;) {
    show_state();
    const int k = con_.wait_key(-1);
    notice_.hide(con_.screen_);
    refusal_.hide(con_.screen_);
    if (auto it = con_.key_actions_.find(k); it != con_.key_actions_.end()) {
      const std::function<void()> action = it->second;  // the action may change the table
      action();
      redraw();
      continue;
    }
    const Move m = apply(k);
    if (m == Move::None) continue;
    if (m == Move::Escape) return m;
    switch (commit()) {
      case Commit::Stored:
      case Commit::Dropped: return m;
      case Commit::Refused:
        if ((lay_.kind == Kind::Date || lay_.kind == Kind::DateTime) && con_.settings_.insert_indicator)
          notice_.show(con_.screen_, con_.colours_.standard);
        if (field_.refused) field_.refused();
        break;
      case Commit::Held:
        load();  // the validation may have changed the variable: show what it holds now
        break;
    }
  }
}

// Stores the buffer when it changed, then runs the validation.
ReadSession::Commit ReadSession::commit() {
  if (buf_ != entry_buf_) {
    std::optional<Value> v = value_of(buf_, lay_, original_);
    if (!v) return Commit::Refused;
    if (!same_value(*v, original_)) {
      if (field_.set) field_.set(*v);
      con_.updated_ = true;
    }
  }
  if (con_.gets_cleared_ != cleared_at_start_) return Commit::Dropped;
  if (field_.valid) {
    const bool ok = field_.valid();
    if (con_.gets_cleared_ != cleared_at_start_) return Commit::Dropped;
    if (!ok) return Commit::Held;
  }
  return Commit::Stored;
}

void ReadSession::redraw_all() {
  for (std::size_t i = 0; i < con_.gets_.size(); ++i) {
    const GetField f = con_.gets_[i];
    const Value v = f.get ? f.get() : Value();
    draw(con_.screen_, f, v, shown_text(v, f, con_.settings_.dates), con_.colours_.enhanced);
  }
}

void ReadSession::show_state() {
  con_.screen_.set_cursor_shape(con_.insert_mode_ ? CursorShape::Half : CursorShape::Underline);
  if (con_.insert_mode_ && con_.settings_.insert_indicator) insert_.show(con_.screen_, con_.colours_.standard);
  else insert_.hide(con_.screen_);
  place_cursor();
}

void ReadSession::place_chars() {
  const Geometry g(field_, lay_.width());
  cells_ = utf8_cells(buf_, g.room);
  if (field_.rows > 0 && g.visible > 0) return;  // every position scrolls into view
  limit_ = 0;
  while (limit_ < lay_.width() && (cells_[static_cast<std::size_t>(limit_)] < 0 ||
                                   cells_[static_cast<std::size_t>(limit_)] < g.visible))
    ++limit_;
}

bool ReadSession::splice(int i, int removed, std::string_view bytes) {
  const int n = static_cast<int>(bytes.size());
  if (lay_.has_fixed()) {  // nothing moves: a shorter character leaves blanks
    if (n > removed) return false;
    buf_.replace(static_cast<std::size_t>(i), static_cast<std::size_t>(removed), bytes);
    buf_.insert(static_cast<std::size_t>(i + n), static_cast<std::size_t>(removed - n), ' ');
  } else {
    if (n > room(i, removed)) return false;
    buf_.replace(static_cast<std::size_t>(i), static_cast<std::size_t>(removed), bytes);
    buf_.resize(static_cast<std::size_t>(lay_.width()), ' ');
  }
  place_chars();
  return true;
}

int ReadSession::room(int i, int removed) const {
  if (lay_.has_fixed()) return removed;
  int blanks = 0;
  for (int j = lay_.width() - 1; j >= i + removed && buf_[static_cast<std::size_t>(j)] == ' '; --j) ++blanks;
  return removed + blanks;
}

void ReadSession::place_cursor() {
  if (limit_ == 0) {
    con_.screen_.set_cursor(field_.row, field_.col);
    return;
  }
  Geometry g = geometry();
  if (field_.rows > 0) {  // scroll the cursor's row into view
    const int r = cell(pos_) / g.room;
    const int top = std::clamp(top_, r - g.shown_rows + 1, r);
    if (top != top_) {
      top_ = top;
      redraw();
      g = geometry();
    }
  }
  con_.screen_.set_cursor(g.row_of(cell(pos_)), g.col_of(cell(pos_)));
}

void ReadSession::delete_at(int i) {
  if (by_char_) {
    (void)splice(i, char_length(i), {});  // taking bytes away always fits
    return;
  }
  if (lay_.has_fixed()) {
    buf_[i] = ' ';  // shifting would carry digits across the slashes of a date
    return;
  }
  int at = i;
  for (int j = next_from(i + 1); j >= 0; j = next_from(j + 1)) {
    buf_[at] = buf_[j];
    at = j;
  }
  buf_[at] = ' ';
}

void ReadSession::insert_at(int i, char c) {
  if (lay_.has_fixed()) {
    buf_[i] = c;
    return;
  }
  // Shift the editable positions from i one to the right; the last one falls off.
  char carry = c;
  for (int j = i; j >= 0; j = next_from(j + 1)) std::swap(carry, buf_[j]);
}

ReadSession::Move ReadSession::apply(int k) {
  const int command = key::command(k);
  if (std::find(ending_.begin(), ending_.end(), command) != ending_.end()) return Move::End;
  switch (command) {
    case key::kEnter: return Move::NextOrEnd;
    case key::kDown:
    case key::kTab: return Move::Next;
    case key::kUp: return Move::Prev;
    case key::kCtrlHome: return Move::First;
    case key::kPgUp:
    case key::kPgDn:
    case key::kCtrlEnd:
    case key::kCtrlPgUp:
    case key::kCtrlPgDn: return Move::End;
    case key::kEsc: return Move::Escape;
    case key::kIns: con_.insert_mode_ = !con_.insert_mode_; return Move::None;
    default: break;
  }
  if (first() < 0) return Move::None;  // nothing editable on the screen
  auto move_to = [&](int p) {
    if (p >= 0) pos_ = p;
    fresh_ = false;
  };
  switch (command) {
    case key::kLeft: move_to(prev_from(pos_ - 1)); break;
    case key::kRight: move_to(next_from(pos_ + 1)); break;
    case key::kHome: move_to(first()); break;
    case key::kEnd: {
      int after = -1;
      for (int i = last(); i >= 0; i = prev_from(i - 1)) {
        if (!blank_at(i)) break;
        after = i;
      }
      move_to(after >= 0 ? after : last());
      break;
    }
    case key::kCtrlLeft: {
      int p = prev_from(pos_ - 1);
      while (p >= 0 && blank_at(p)) p = prev_from(p - 1);
      while (p >= 0 && prev_from(p - 1) >= 0 && !blank_at(prev_from(p - 1))) p = prev_from(p - 1);
      move_to(p >= 0 ? p : first());
      break;
    }
    case key::kCtrlRight: {
      int p = pos_;
      while (p >= 0 && !blank_at(p)) p = next_from(p + 1);
      while (p >= 0 && blank_at(p)) p = next_from(p + 1);
      move_to(p >= 0 ? p : last());
      break;
    }
    case key::kBackspace: {
      const int p = prev_from(pos_ - 1);
      if (p >= 0) {
        delete_at(p);
        pos_ = p;
      }
      fresh_ = false;
      redraw();
      break;
    }
    case key::kDel:
      delete_at(pos_);
      fresh_ = false;
      redraw();
      break;
    case key::kCtrlY:
      for (int i = pos_; i < limit_; ++i)
        if (lay_.editable(i)) buf_[static_cast<std::size_t>(i)] = ' ';
      fresh_ = false;
      redraw();
      break;
    case key::ctrl('t'): {
      // The word at the cursor and the blanks after it.
      int n = 0, i = pos_;
      for (; i >= 0 && !blank_at(i); i = next_from(i + 1)) ++n;
      for (; i >= 0 && blank_at(i); i = next_from(i + 1)) ++n;
      while (n-- > 0) delete_at(pos_);
      fresh_ = false;
      redraw();
      break;
    }
    case key::ctrl('u'):
      buf_ = entry_buf_;
      if (by_char_) place_chars();
      pos_ = std::max(first(), 0);
      fresh_ = lay_.kind == Kind::Number;
      redraw();
      break;
    default:
      if (key::typed_char(k)) return type(k);
      break;
  }
  return Move::None;
}

ReadSession::Move ReadSession::type(int k) {
  const std::optional<std::string> typed = typed_text(field_.codepage.page, *key::typed_char(k));
  if (!typed) {
    // Only text can hold such a character at all: a number or a date passes over it in silence.
    if (lay_.kind == Kind::Text) refuse(refusal_text(field_.codepage));
    return Move::None;
  }
  std::string bytes = *typed;
  if (bytes.size() == 1) {
    std::optional<char> c = accept(lay_.rules[pos_], static_cast<uint8_t>(bytes[0]), lay_.upper);
    if (!c) return Move::None;
    bytes[0] = *c;
  } else if (lay_.rules[pos_] != 'X' && lay_.rules[pos_] != '!') {
    return Move::None;  // the other template letters take ASCII
  }
  if (fresh_ && pos_ == first()) {
    for (int i = first(); i >= 0; i = next_from(i + 1)) buf_[i] = ' ';
  }
  const bool one_cell = !fresh_ && !con_.insert_mode_ && !by_char_ && cells_.empty() && only_typing_draws_here();
  fresh_ = false;
  int after = pos_ + 1;
  if (by_char_) {
    const int removed = con_.insert_mode_ && !lay_.has_fixed() ? 0 : char_length(pos_);
    if (!splice(pos_, removed, bytes)) {
      refuse(no_room_text(bytes.size(), static_cast<std::size_t>(room(pos_, removed))));
      return Move::None;
    }
    after = pos_ + static_cast<int>(bytes.size());
  } else if (con_.insert_mode_) {
    insert_at(pos_, bytes[0]);
  } else {
    buf_[pos_] = bytes[0];
  }
  if (one_cell) {
    // Only this byte changed, and the rest of the field is on the screen as the last draw left it.
    const Geometry g = geometry();
    con_.screen_.put(g.row_of(pos_), g.col_of(pos_), std::string_view(buf_).substr(static_cast<std::size_t>(pos_), 1),
                     con_.colours_.enhanced, field_.codepage.page);
  } else {
    redraw();
  }
  const int next = next_from(after);
  if (next >= 0) {
    pos_ = next;
    return Move::None;
  }
  // Typed past the end: with confirm on the cursor stays on the last position.
  return con_.settings_.confirm ? Move::None : Move::NextOrEnd;
}

void Console::add_get(GetField field) {
  gets_.push_back(std::move(field));
  const GetField& f = gets_.back();
  const Value v = f.get ? f.get() : Value();
  draw(screen_, f, v, shown_text(v, f, settings_.dates), colours_.enhanced);
}

void Console::read(std::span<const int> ending) {
  ReadSession session(*this, ending);
  session.run();
}

void Console::set_key_action(int key, std::function<void()> action) {
  if (action) key_actions_[key] = std::move(action);
  else key_actions_.erase(key);
}

void Console::clear_gets() {
  gets_.clear();
  ++gets_cleared_;
}

}  // namespace qz
