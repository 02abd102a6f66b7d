#include "runtime/console/console.h"

#include <algorithm>

#include "runtime/console/keys.h"
#include "runtime/value/format.h"

namespace qz {

Console::Console(Terminal& terminal, Settings& settings)
    : terminal_(terminal), settings_(settings), printer_(std::make_unique<Printer>()), lines_(terminal.lines()) {
  clear();
}

Console::~Console() {
  if (lines_) end_line();
}

void Console::set_colour(std::string_view spec) {
  // The prompt sets the same colours on every pass: the last result is kept for it.
  if (spec == last_spec_ && colours_ == last_from_) {
    colours_ = last_to_;
    return;
  }
  last_spec_.assign(spec);
  last_from_ = colours_;
  colours_ = last_to_ = parse_colours(spec, colours_);
}

std::string refusal_text(const NamedCodePage& cp) {
  if (cp.page == CodePage::kForeign) return "Not typed: code page " + cp.name + " takes only ASCII here";
  return "Not typed: code page " + cp.name + " cannot hold that character";
}

std::string no_room_text(std::size_t needs, std::size_t room) {
  return "Not typed: that character takes " + std::to_string(needs) + " bytes, the field has room for " +
         std::to_string(room);
}

void Console::say(int row, int col, std::string_view bytes, CodePage cp) {
  if (lines_ && row >= 0 && row < kRows) page_rows_ |= 1u << row;
  screen_.set_cursor(row, col + screen_.put(row, col, bytes, colours_.standard, cp));
}

void Console::say(int row, int col, const Value& v, std::string_view picture, CodePage cp) {
  std::string text = display_text(v, settings_.dates);
  if (v.type() == Type::N && (picture == "@B" || picture == "@b")) {
    std::size_t first = text.find_first_not_of(' ');
    text = first == std::string::npos ? std::string() : text.substr(first);
  }
  say(row, col, text, cp);
}

void Console::clear_eol(int row, int col) {
  screen_.fill(row, col, kCols - col, ' ', colours_.standard);
  screen_.set_cursor(row, col);
}

void Console::clear_eos(int row, int col) {
  if (output_row_ >= row) output_row_ = col == 0 ? row - 1 : row;
  const int kept = std::clamp(col == 0 ? row : row + 1, 0, kRows);  // the rows above stay as drawn
  page_rows_ &= (1u << kept) - 1;
  screen_.fill(row, col, kCols - col, ' ', colours_.standard);
  for (int r = row + 1; r < kRows; ++r) screen_.fill(r, 0, kCols, ' ', colours_.standard);
  screen_.set_cursor(row, col);
}

void Console::clear() { clear_eos(0, 0); }

void Console::box(int top, int left, int bottom, int right, std::string_view frame) {
  if (frame.size() < 8 || bottom < top || right < left) return;
  const uint8_t a = colours_.standard;
  auto ch = [&](int i) { return static_cast<uint8_t>(frame[i]); };
  const int inner = right - left - 1;
  if (top == bottom) {
    screen_.fill(top, left, right - left + 1, ch(1), a);
  } else {
    screen_.fill(top, left, 1, ch(0), a);
    screen_.fill(top, left + 1, inner, ch(1), a);
    screen_.fill(top, right, 1, ch(2), a);
    for (int r = top + 1; r < bottom; ++r) {
      screen_.fill(r, left, 1, ch(7), a);
      if (frame.size() > 8) screen_.fill(r, left + 1, inner, ch(8), a);
      screen_.fill(r, right, 1, ch(3), a);
    }
    screen_.fill(bottom, left, 1, ch(6), a);
    screen_.fill(bottom, left + 1, inner, ch(5), a);
    screen_.fill(bottom, right, 1, ch(4), a);
  }
  screen_.set_cursor(top + 1, left + 1);
}

SavedScreen Console::save() const { return SavedScreen{screen_}; }

void Console::restore(const SavedScreen& saved) {
  const CursorShape shape = screen_.cursor_shape();
  page_rows_ = 0;
  screen_ = saved.screen;
  screen_.set_cursor_shape(shape);
}

void Console::lift_output_above(int row) {
  if (row < 1 || output_row_ < row) return;
  const int n = output_row_ - row + 1;
  for (int i = 0; i < n; ++i) screen_.scroll_up(0, kRows - 1, colours_.standard);
  output_row_ -= n;
  screen_.set_cursor(std::max(0, screen_.cursor_row() - n), screen_.cursor_col());
}

bool Console::qout(std::string_view bytes, OnEsc on_esc, CodePage cp) {
  if (lines_) return line_out(bytes, cp, true);
  int r = screen_.cursor_row() + 1;
  if (r >= kRows) {
    screen_.scroll_up(0, kRows - 1, colours_.standard);  // the new bottom row is blank
    r = kRows - 1;
  } else {
    // A new line starts blank, as on a scrolling terminal: what an earlier, longer line left there
    // must not stand behind the new text.
    screen_.fill(r, 0, kCols, ' ', colours_.standard);
  }
  screen_.set_cursor(r, 0);
  return qqout(bytes, on_esc, cp);
}

namespace {

// The first line-end byte (CR, LF, the soft return 0x8D) at or after `from`, or npos.
std::size_t next_line_end(std::string_view s, std::size_t from) {
  for (std::size_t i = from; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\n' || c == '\r' || c == '\x8D') return i;
  }
  return std::string_view::npos;
}

}  // namespace

bool Console::qqout(std::string_view bytes, OnEsc on_esc, CodePage cp) {
  if (lines_) return line_out(bytes, cp, false);
  int r = screen_.cursor_row(), c = screen_.cursor_col();
  bool stopped = false;
  auto next_line = [&] {
    c = 0;
    if (++r >= kRows) {
      screen_.scroll_up(0, kRows - 1, colours_.standard);
      r = kRows - 1;
    } else {
      screen_.fill(r, 0, kCols, ' ', colours_.standard);
    }
    screen_.set_cursor(r, 0);
    during_output();
    stopped = on_esc == OnEsc::Stop && escape_typed();
  };
  // Line ends inside the text (a memo's hard CR LF and soft 0x8D LF breaks) move to a new line, as
  // on a console; every other byte is drawn as its code-page character (a UTF-8 sequence as one, and
  // a wide character that no longer fits the row goes to the next). `end` is the next line-end byte
  // at or after i, found again only once i has passed it, so the text is scanned once.
  std::size_t i = 0;
  std::size_t end = next_line_end(bytes, 0);
  while (i < bytes.size() && !stopped) {
    if (end < i) end = next_line_end(bytes, i);
    const char ch = bytes[i];
    if (ch == '\n') {
      ++i;
      next_line();
      continue;
    }
    if ((ch == '\r' || ch == '\x8D') && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      ++i;
      continue;
    }
    if (c >= kCols) {
      next_line();
      if (stopped) break;
    }
    const std::size_t line = end == std::string_view::npos ? bytes.size() - i : end - i;
    std::size_t n = bytes_in_columns(cp, bytes.substr(i, line), static_cast<std::size_t>(kCols - c));
    if (n == 0 && line > 0) {  // a wide character at the last column
      c = kCols;
      continue;
    }
    if (n == 0) n = 1;  // a lone CR or 0x8D is drawn
    c += screen_.put(r, c, bytes.substr(i, n), colours_.standard, cp);
    i += n;
  }
  screen_.set_cursor(r, c);
  output_row_ = r;
  during_output();
  return !stopped;
}

bool Console::line_out(std::string_view bytes, CodePage cp, bool new_line) {
  if (new_line) {
    end_line();
    line_open_ = true;
  } else if (!line_open_) {
    line_open_ = true;
    line_fed_ = false;
  }
  // The same line ends as on a screen: LF alone or after CR or 0x8D; every other byte is a character
  // of its code page. Lines are not wrapped.
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t end = next_line_end(bytes, i);
    const std::size_t stop = end == std::string_view::npos ? bytes.size() : end;
    if (stop > i) {
      line_ += utf8_of(cp, bytes.substr(i, stop - i));
      line_col_ += static_cast<int>(text_columns(cp, bytes.substr(i, stop - i)));
    }
    i = stop;
    if (i == bytes.size()) break;
    if (bytes[i] == '\n') {
      // A line feed ends the line, whatever it holds; the line it begins is written only once
      // something is written into it or another line feed ends it.
      lines_->output(line_);
      line_.clear();
      line_col_ = 0;
      line_fed_ = true;
      ++i;
    } else if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      ++i;  // CR or 0x8D before LF
    } else {
      line_ += utf8_of(cp, bytes.substr(i, 1));  // a lone CR or 0x8D is drawn
      ++line_col_;
      ++i;
    }
  }
  return true;
}

void Console::end_line() {
  if (line_open_ && !(line_fed_ && line_.empty())) lines_->output(line_);
  line_.clear();
  line_col_ = 0;
  line_open_ = false;
  line_fed_ = false;
}

void Console::message(std::string_view text, MessageKind kind) {
  if (!lines_) {
    say(kMessageRow, kMessageCol, text);
    return;
  }
  end_line();
  lines_->message(utf8_of(CodePage::k437, text), kind);
}

void Console::note_line(std::string_view text, MessageKind kind) {
  if (!lines_) {
    qout(text);
    return;
  }
  end_line();
  lines_->message(utf8_of(CodePage::k437, text), kind);
}

int Console::pause(std::string_view text) {
  if (!lines_) {
    qout(text);
    return wait_key_echo();
  }
  end_line();
  std::vector<std::string> page;
  for (int r = 0; r < kRows; ++r) {
    if (page_rows_ >> r == 0) break;
    if (page.empty() && !(page_rows_ & (1u << r))) continue;
    std::string text_of_row = screen_.row_utf8(r);
    text_of_row.erase(text_of_row.find_last_not_of(' ') + 1);
    if (!page.empty() || !text_of_row.empty()) page.push_back(std::move(text_of_row));
  }
  while (!page.empty() && page.back().empty()) page.pop_back();
  for (const std::string& l : page) lines_->output(l);
  page_rows_ = 0;
  return key::kNone;
}

std::optional<std::string> Console::script_line() {
  end_line();
  return lines_->next_line();
}

ProgramStreams Console::program_streams() {
  end_line();
  return lines_->program_streams();
}

void Console::during_output() {
  // Long output (LIST of a large file) stays visible as it goes, and an Esc typed meanwhile is seen.
  if (clock().coarse_ms() - last_present_ms_ < kPresentEveryMs) return;
  refresh();
  take_arrived();
}

void Console::push_key(int key) {
  typeahead_.push_back(key);
  if (key == key::kEsc) ++escapes_;
}

void Console::take_arrived() {
  const std::size_t had = typeahead_.size();
  terminal_.take_arrived(typeahead_);
  for (std::size_t i = had; i < typeahead_.size(); ++i)
    if (typeahead_[i] == key::kEsc) ++escapes_;
}

int Console::pop_key() {
  const int k = typeahead_.front();
  typeahead_.pop_front();
  if (k == key::kEsc) --escapes_;
  return k;
}

bool Console::escape_typed() {
  if ((escape_checks_++ & 255) == 0) take_arrived();
  if (escapes_ == 0) return false;
  typeahead_.erase(std::find(typeahead_.begin(), typeahead_.end(), key::kEsc));
  --escapes_;
  last_key_ = key::kEsc;
  return true;
}

int Console::inkey() { return wait_key(0); }

int Console::inkey(double seconds) {
  // NaN counts as 0; a wait too long for the millisecond count is a wait for ever.
  constexpr double kLongestMs = 1e15;
  const double ms = seconds * 1000 + 0.5;
  if (!(seconds > 0) || !(ms < kLongestMs)) return wait_key(-1);
  return wait_key(static_cast<int64_t>(ms));
}

int Console::wait_key(int64_t timeout_ms, KeyCodes codes) {
  if (lines_) end_line();  // a wait is where a person would have seen it
  if (typeahead_.empty()) take_arrived();
  int k;
  if (!typeahead_.empty()) {
    // Keys typed ahead are worked through without drawing each step; a long run of them is still
    // shown as it goes.
    if (clock().coarse_ms() - last_present_ms_ >= kPresentEveryMs) refresh();
    k = pop_key();
  } else {
    refresh();
    escape_checks_ = 0;
    k = terminal_.wait_key(timeout_ms);
    // Nothing was drawn while it waited: the screen shown is as new as the key, and the keys that
    // follow it are paced from here.
    last_present_ms_ = clock().coarse_ms();
  }
  return took(k, codes);
}

int Console::took(int k, KeyCodes codes) {
  if (k != key::kNone) last_key_ = key::shared(k);
  switch (codes) {
    case KeyCodes::Exact: return k;
    case KeyCodes::Distinct: return key::distinct(k);
    case KeyCodes::Shared: break;
  }
  return key::shared(k);
}

int Console::wait_key_or(int64_t timeout_ms, std::span<const int> fds, KeyCodes codes) {
  if (typeahead_.empty()) take_arrived();
  const int k = typeahead_.empty() ? terminal_.wait_key_or(timeout_ms, fds) : pop_key();
  return took(k, codes);
}

void Console::unread(std::span<const int> keys) {
  for (auto k = keys.rbegin(); k != keys.rend(); ++k) {
    typeahead_.push_front(*k);
    if (*k == key::kEsc) ++escapes_;
  }
}

void Console::discard_typeahead() {
  take_arrived();
  typeahead_.clear();
  escapes_ = 0;
  while (terminal_.wait_key(0) != key::kNone) {
  }
}

int Console::wait_key_echo() {
  int k = wait_key(-1);
  if (k >= 32 && k <= 255) qqout(std::string(1, static_cast<char>(k)));
  return k;
}

void Console::refresh() {
  terminal_.present(screen_);
  last_present_ms_ = clock().coarse_ms();
}

}  // namespace qz
