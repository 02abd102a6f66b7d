// The tty back end's output read back by a terminal emulator (libvterm) on the other side of a
// pseudo-terminal: after every present the emulated screen must hold exactly the model's view, cell
// by cell with its characters in their code pages and its colours, and the cursor where the model has it, at 80 x 25, 80 x 24 and larger.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>
#include <vterm.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "runtime/console/cp437.h"
#include "runtime/console/tty.h"

namespace qz {
namespace {

constexpr char kSync[] = "\x1b]7777;sync\x07";  // sent after a present, by the test, to know it all arrived
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The terminal side: a thread reads the pseudo-terminal into the emulator.
class Emulator {
 public:
  Emulator(int rows, int cols) : rows_(rows), cols_(cols) {
    struct winsize ws {};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    callbacks_.settermprop = on_prop;
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
    reader_ = std::thread([this] { read_loop(); });
  }
  ~Emulator() {
    close(slave_);  // the reader sees the end
    reader_.join();
    close(master_);
    vterm_free(vt_);
  }
  int slave() const { return slave_; }

  // Waits until everything written to the terminal so far has been read into the emulator.
  void settle() {
    const uint64_t want = ++syncs_sent_;
    EXPECT_EQ(write(slave_, kSync, sizeof kSync - 1), static_cast<ssize_t>(sizeof kSync - 1));
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return syncs_seen_ >= want || ended_; });
  }

  VTermScreenCell cell(int r, int c) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
    return cell;
  }
  VTermPos cursor() const {
    VTermPos p;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return p;
  }
  bool cursor_visible() const { return visible_; }
  int rows() const { return rows_; }
  int cols() const { return cols_; }

 private:
  static int on_prop(VTermProp prop, VTermValue* val, void* self) {
    if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Emulator*>(self)->visible_ = val->boolean;
    return 1;
  }
  void read_loop() {
    std::string pending;
    char buf[65536];
    for (;;) {
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      pending.append(buf, static_cast<std::size_t>(n));
      for (std::size_t at; (at = pending.find(kSync)) != std::string::npos;) {
        std::lock_guard<std::mutex> lock(mu_);
        vterm_input_write(vt_, pending.data(), at);
        pending.erase(0, at + sizeof kSync - 1);
        ++syncs_seen_;
        cv_.notify_all();
      }
    }
    std::lock_guard<std::mutex> lock(mu_);
    ended_ = true;
    cv_.notify_all();
  }

  int rows_, cols_;
  int master_ = -1, slave_ = -1;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  bool visible_ = true;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  uint64_t syncs_sent_ = 0, syncs_seen_ = 0;
  bool ended_ = false;
};

// Compares the emulated screen with the model as the terminal of that shape shows it (tty.h).
void expect_shows(const Emulator& e, const Screen& s, const std::string& what) {
  const bool short_by_one = e.rows() == kRows - 1;
  bool top = false;
  if (short_by_one && !s.top_row_scrolled())
    for (int c = 0; c < kCols; ++c) top = top || (s.at(0, c).ch != ' ' && s.at(0, c).ch != 0);
  if (short_by_one && s.cursor_row() == 0 && s.cursor_shape() != CursorShape::Hidden) top = true;
  int wrong = 0;
  for (int t = 0; t < e.rows() && wrong < 3; ++t)
    for (int c = 0; c < e.cols() && wrong < 3; ++c) {
      const VTermScreenCell got = e.cell(t, c);
      const int r = short_by_one ? (t == 0 && top ? 0 : t + 1) : t;
      if (r >= kRows || c >= kCols) {
        if (got.chars[0] != 0 && got.chars[0] != ' ') ++wrong, ADD_FAILURE() << what << ": outside at " << t << "," << c;
        continue;
      }
      const Cell& want = s.at(r, c);
      if (want.wide_right()) continue;  // the terminal's cell after a wide character
      const char32_t ch = want.ch == 0 && !want.utf8() ? U' ' : want.shown();
      const bool blink = want.attr & 0x80;
      const int fg = kAnsi[want.attr & 7] + (want.attr & 8);
      const int bg = kAnsi[(want.attr >> 4) & 7];
      const bool same_colours = VTERM_COLOR_IS_INDEXED(&got.fg) && VTERM_COLOR_IS_INDEXED(&got.bg) &&
                                got.fg.indexed.idx == fg && got.bg.indexed.idx == bg;
      if ((got.chars[0] == 0 ? U' ' : got.chars[0]) != ch || !same_colours || got.attrs.blink != blink ||
          got.attrs.bold || got.attrs.reverse || got.attrs.underline) {
        ++wrong;
        ADD_FAILURE() << what << ": terminal cell " << t << "," << c << " shows U+" << std::hex << got.chars[0]
                      << " fg " << std::dec << int(got.fg.indexed.idx) << " bg " << int(got.bg.indexed.idx)
                      << ", model row " << r << " has U+" << std::hex << uint32_t(ch) << std::dec << " attr "
                      << int(want.attr);
      }
    }
  const int cr = s.cursor_row();
  const int shown_row = short_by_one ? (cr == 0 ? 0 : cr - 1) : cr;
  if (s.cursor_shape() != CursorShape::Hidden && !(short_by_one && cr == 1 && top)) {
    EXPECT_TRUE(e.cursor_visible()) << what;
    EXPECT_EQ(e.cursor().row, shown_row) << what;
    EXPECT_EQ(e.cursor().col, std::min(s.cursor_col(), kCols - 1)) << what;
  } else {
    EXPECT_FALSE(e.cursor_visible()) << what;
  }
}

// Random screens: whole redraws, changed stretches, scrolls, the cursor moving and hiding.
void run_screens(int rows, int cols) {
  setenv("TERM", "xterm-256color", 1);
  unsetenv("NO_COLOR");
  Emulator e(rows, cols);
  TtyTerminal term(e.slave(), e.slave());
  ASSERT_TRUE(term.has_colour());
  uint32_t seed = 12345;
  auto rnd = [&](uint32_t n) { return (seed = seed * 1103515245 + 12345, (seed >> 8) % n); };
  // Printable ASCII and the frames and blocks: characters every terminal draws one cell wide.
  auto random_char = [&] { return static_cast<uint8_t>(rnd(2) ? 0x20 + rnd(0x5F) : 0xB0 + rnd(0x30)); };
  Screen s;
  for (int step = 0; step < 120; ++step) {
    const uint32_t what = rnd(6);
    if (what == 0) {
      for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) {
          const char ch = static_cast<char>(random_char());
          s.put(r, c, std::string_view(&ch, 1), static_cast<uint8_t>(rnd(256)));
        }
    } else if (what == 1) {
      s.scroll_up(0, kRows - 1, 0x17);
      s.put(kRows - 1, 0, "line " + std::to_string(step), 0x1E);
    } else if (what == 2) {
      s.fill(static_cast<int>(rnd(kRows)), 0, kCols, ' ', 0x07);  // a blanked row, maybe row 0
    } else {
      for (uint32_t n = rnd(8); n > 0; --n) {
        // The program's text, or a file's in its code page (the letters of its upper half; UTF-8:
        // letters, wide characters, a byte that begins no sequence).
        const auto page = static_cast<CodePage>(rnd(kCodePages));
        constexpr const char* kUtf8Chars[] = {"\xC3\xA9", "\xE4\xB8\xAD", "\xFF", "a", "\xD0\x96", "\xE6\x96\x87"};
        std::string text;
        for (uint32_t i = 1 + rnd(12); i > 0; --i) {
          if (page == CodePage::kUtf8) text += kUtf8Chars[rnd(std::size(kUtf8Chars))];
          else text += static_cast<char>(page == CodePage::k437 ? random_char() : 0xC0 + rnd(0x40));
        }
        s.put(static_cast<int>(rnd(kRows)), static_cast<int>(rnd(kCols)), text, static_cast<uint8_t>(rnd(256)), page);
      }
    }
    s.set_cursor(static_cast<int>(rnd(kRows)), static_cast<int>(rnd(kCols + 1)));
    s.set_cursor_shape(rnd(5) == 0 ? CursorShape::Hidden : CursorShape::Underline);
    term.present(s);
    e.settle();
    expect_shows(e, s, std::to_string(rows) + "x" + std::to_string(cols) + " step " + std::to_string(step));
    if (::testing::Test::HasFailure()) return;
  }
  term.restore();
}

// Every byte of every single-byte page reaches the terminal as the page's character (Foreign as 437),
// read from the page's own table, not from the cell; the frames, rules and arrows of the screens as
// the glyphs they have always been.
TEST(TtyOutput, EveryByteOfASingleBytePageIsItsCharacter) {
  setenv("TERM", "xterm-256color", 1);
  unsetenv("NO_COLOR");
  Emulator e(kRows, kCols);
  TtyTerminal term(e.slave(), e.slave());
  constexpr int kPerRow = 64;
  for (int p = 0; p < kCodePages; ++p) {
    const auto page = static_cast<CodePage>(p);
    if (page == CodePage::kUtf8) continue;
    Screen s;
    for (int b = 1; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      s.put(b / kPerRow, b % kPerRow, std::string_view(&byte, 1), 0x07, page);
    }
    s.put(10, 0, "\xC9\xCD\xCB\xBB\xBA\xC8\xCA\xBC\x18\x19\x10\x11", 0x1F);
    s.set_cursor_shape(CursorShape::Hidden);
    term.present(s);
    e.settle();
    for (int b = 1; b < 256; ++b) {
      const CodePage drawn = page == CodePage::kForeign ? CodePage::k437 : page;
      EXPECT_EQ(e.cell(b / kPerRow, b % kPerRow).chars[0], to_unicode(drawn, static_cast<uint8_t>(b)))
          << codepage_name(page) << " byte " << b;
    }
    std::u32string frames;
    for (int c = 0; c < 12; ++c) frames += static_cast<char32_t>(e.cell(10, c).chars[0]);
    EXPECT_EQ(frames, U"╔═╦╗║╚╩╝↑↓►◄") << codepage_name(page);
  }
  term.restore();
}

// The first frame clears the screen in the attribute of most of its blanks where the terminal then
// shows them as they are (erasing in the colour set, bce: xterm-256color says so, screen does not, and
// is sent every cell) and draws only the rest: the screen is the model's whichever attribute most
// blanks have, one the clear cannot give (blinking) included.
TEST(TtyOutput, TheFirstFrameShowsTheModelWhateverMostBlanksAre) {
  unsetenv("NO_COLOR");
  for (const char* term_name : {"xterm-256color", "screen"}) {
    for (const uint8_t most : {uint8_t{0x17}, uint8_t{0x07}, uint8_t{0x70}, uint8_t{0x97}, uint8_t{0x4E}}) {
      setenv("TERM", term_name, 1);
      Emulator e(kRows, kCols);
      TtyTerminal term(e.slave(), e.slave());
      Screen s;
      for (int r = 0; r < kRows; ++r) s.fill(r, 0, kCols, ' ', most);
      s.fill(3, 10, 20, ' ', 0x21);  // blanks in another attribute, and text in a few
      s.put(23, 1, ".", most);
      s.put(5, 0, "QZRIX", 0x16);
      s.put(24, 70, "\xC9\xCD\xBB", 0x30);
      s.set_cursor(23, 3);
      term.present(s);
      e.settle();
      const bool bright_ok = std::string(term_name) != "screen";
      if (bright_ok || !(most & 0x08)) expect_shows(e, s, std::string(term_name) + " most blanks " + std::to_string(most));
      term.restore();
    }
  }
}

TEST(TtyOutput, TheEmulatedScreenShowsTheModelAfterEveryPresent) {
  run_screens(kRows, kCols);
  run_screens(kRows - 1, kCols);  // rows 1-24, row 0 over the top when written
  run_screens(30, 100);           // at the top left, the rest blank
}

}  // namespace
}  // namespace qz
