// The tty back end. ncurses does the output (terminal capabilities, cursor motion, its own
// optimisation); input never goes through curses: we poll and read the terminal ourselves, so the
// escape delay, the time-outs and the wake-up by signals are all in one poll.
//
// Signals: the handlers only set flags and write a byte to a non-blocking pipe that every wait polls,
// so a signal arriving just before poll() still wakes it. Crash signals restore the terminal from
// state prepared in advance (termios and the curses exit string) with async-signal-safe calls only,
// then hand the signal to whoever had it before.
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include "runtime/console/tty.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "runtime/console/cp437.h"
#include "runtime/console/key_decoder.h"
#include "runtime/error.h"

namespace qz {

namespace {

constexpr int64_t kEscapeDelayMs = 50;
constexpr int kNeedRows = 25;
constexpr int kNeedCols = 80;
constexpr char kEnlargeText[] = "Please enlarge the terminal to at least 80 x 25";

// PC colour numbers (bit 0 blue, 1 green, 2 red) to curses colour numbers (bit 0 red, 2 blue).
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

constexpr int kQuitSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Shared with the signal handlers.
volatile sig_atomic_t g_quit_signal = 0;
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_suspended = 0;
int g_wake_write = -1;
int g_crash_fd = -1;
struct termios g_crash_termios;
bool g_crash_termios_valid = false;
char g_crash_text[128];
std::size_t g_crash_len = 0;
struct sigaction g_old_quit[std::size(kQuitSignals)];
struct sigaction g_old_crash[std::size(kCrashSignals)];
struct sigaction g_old_winch;
TtyTerminal* g_active = nullptr;

void wake() {
  if (g_wake_write >= 0) {
    const char b = 1;
    ssize_t ignored = write(g_wake_write, &b, 1);
    (void)ignored;
  }
}

void on_quit_signal(int sig) {
  if (sig == SIGINT && g_suspended) return;  // the Ctrl-C of the program we lent the terminal to
  g_quit_signal = sig;
  wake();
}

void on_winch(int) {
  g_resized = 1;
  wake();
}

void on_crash(int sig) {
  if (g_crash_termios_valid) tcsetattr(g_crash_fd, TCSANOW, &g_crash_termios);
  if (g_crash_len) {
    ssize_t ignored = write(g_crash_fd, g_crash_text, g_crash_len);
    (void)ignored;
  }
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i)
    if (kCrashSignals[i] == sig) sigaction(sig, &g_old_crash[i], nullptr);
  raise(sig);
}

void restore_at_exit() {
  if (g_active) g_active->restore();
}

// The terminal's strings are capabilities; "(char*)-1" means "not a string capability".
std::string capability(const char* name) {
  char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
  return s;
}

bool term_starts_with(const char* prefix) {
  const char* t = std::getenv("TERM");
  return t && std::strncmp(t, prefix, std::strlen(prefix)) == 0;
}

// What to draw for a cell's byte when the locale cannot show Unicode: frames as ASCII lines.
char ascii_for(uint8_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return static_cast<char>(ch);
  if (ch == 0xC4 || ch == 0xCD) return '-';
  if (ch == 0xB3 || ch == 0xBA) return '|';
  if (ch >= 0xB4 && ch <= 0xDA) return '+';
  if ((ch >= 0xB0 && ch <= 0xB2) || (ch >= 0xDB && ch <= 0xDF)) return '#';
  if (ch == 0) return ' ';
  return '?';
}

}  // namespace

struct TtyTerminal::Impl {
  Impl(TtyTerminal* owner, int in, int out);
  ~Impl();

  void draw(const Screen& screen);
  void draw_cell(int r, int c, const Cell& cell);
  void draw_enlarge_message();
  void apply_resize();
  void set_shape(CursorShape shape);
  void check_quit();
  [[noreturn]] void quit();
  bool read_input();
  void restore();
  void uninstall_handlers();
  void leave_curses();

  int in_fd;
  int out_fd;
  FILE* out_file = nullptr;
  FILE* in_file = nullptr;
  SCREEN* scr = nullptr;
  bool active = false;   // curses mode is on
  bool handlers = false; // our signal handlers are installed
  bool suspended = false;
  bool broken = false;   // the terminal could not be set up: nothing is drawn, no key comes
  bool quitting = false; // QuitProgram was thrown: from now on nothing is drawn
  bool colour = false;
  bool sixteen = false;
  bool unicode = true;
  std::string shape_set;    // DECSCUSR with one parameter, or empty when the terminal lacks it
  std::string shape_reset;
  bool shape_known = false;
  CursorShape shape = CursorShape::Underline;
  bool too_small = false;
  bool message_shown = false;
  Screen last;             // what present() was last given, to redraw after a resize
  bool drawn = false;      // the terminal shows `last` (false: everything is drawn again)
  int wake_read = -1;
  int64_t last_byte_ms = 0;
  SystemClock clock;
  KeyDecoder decoder;
  std::deque<int> keys;
};

TtyTerminal::Impl::Impl(TtyTerminal* owner, int in, int out) : in_fd(in), out_fd(out) {
  // Only the character type follows the locale: numbers must keep their '.' everywhere.
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
    // Most terminals are UTF-8 even where no locale says so (an unset LANG): try the C one.
    if (std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0) std::setlocale(LC_CTYPE, "C.UTF-8");
    unicode = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  }

  struct termios saved;
  if (tcgetattr(in_fd, &saved) != 0) {
    broken = true;
    return;
  }
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) != 0) {
    broken = true;
    return;
  }
  wake_read = pipe_fds[0];
  g_wake_write = pipe_fds[1];
  g_quit_signal = 0;
  g_resized = 0;

  // Our handlers go in before curses starts, so that curses keeps them instead of its own.
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on_quit_signal;  // no SA_RESTART: a blocked poll returns
  for (std::size_t i = 0; i < std::size(kQuitSignals); ++i) sigaction(kQuitSignals[i], &sa, &g_old_quit[i]);
  sa.sa_handler = on_winch;
  sigaction(SIGWINCH, &sa, &g_old_winch);
  handlers = true;

  out_file = fdopen(dup(out_fd), "w");
  in_file = fdopen(dup(in_fd), "r");
  const char* term = std::getenv("TERM");
  scr = out_file && in_file ? newterm(term && *term ? term : "dumb", out_file, in_file) : nullptr;
  if (!scr) {
    broken = true;
    return;
  }
  set_term(scr);
  active = true;
  g_active = owner;
  static bool at_exit_registered = false;
  if (!at_exit_registered) {
    std::atexit(restore_at_exit);
    at_exit_registered = true;
  }

  raw();
  noecho();
  nonl();
  typeahead(-1);  // never cut an update short because a key is waiting
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  // raw() leaves some input processing on; keys must arrive exactly as typed.
  struct termios t;
  if (tcgetattr(in_fd, &t) == 0) {
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK | INPCK);
    t.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | IEXTEN | ECHO | ECHONL);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(in_fd, TCSANOW, &t);
    def_prog_mode();
  }

  const char* no_colour = std::getenv("NO_COLOR");
  if (has_colors() && !(no_colour && *no_colour) && start_color() == OK) {
    if (COLORS >= 16 && COLOR_PAIRS > 128) {
      sixteen = colour = true;
      for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 16; ++fg)
          init_pair(static_cast<short>(1 + fg + 16 * bg), static_cast<short>(kCursesColour[fg & 7] + (fg & 8)),
                    kCursesColour[bg]);
    } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
      // Pair bg * 8 + (7 - fg): white on black lands on pair 0, which curses keeps as it is.
      colour = true;
      for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 8; ++fg)
          if (bg * 8 + 7 - fg != 0) init_pair(static_cast<short>(bg * 8 + 7 - fg), kCursesColour[fg], kCursesColour[bg]);
    }
  }

  shape_set = capability("Ss");
  shape_reset = capability("Se");
  if (shape_set.empty() && (term_starts_with("xterm") || term_starts_with("screen") || term_starts_with("tmux")))
    shape_set = "\x1b[%p1%d q";
  if (!shape_set.empty() && shape_reset.empty()) shape_reset = "\x1b[0 q";

  // What a crash signal writes: leave the alternate screen, show the cursor, normal attributes.
  std::string crash = capability("sgr0") + capability("cnorm") + capability("rmcup") + "\r\n";
  if (crash.size() < sizeof g_crash_text) {
    std::memcpy(g_crash_text, crash.data(), crash.size());
    g_crash_len = crash.size();
  }
  g_crash_fd = out_fd;
  g_crash_termios = saved;
  g_crash_termios_valid = true;
  sa.sa_handler = on_crash;
  sa.sa_flags = SA_RESETHAND;
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) sigaction(kCrashSignals[i], &sa, &g_old_crash[i]);

  too_small = LINES < kNeedRows || COLS < kNeedCols;
  werase(stdscr);
}

TtyTerminal::Impl::~Impl() {
  restore();
  if (scr) delscreen(scr);
  if (out_file) std::fclose(out_file);
  if (in_file) std::fclose(in_file);
  if (wake_read >= 0) close(wake_read);
  if (g_wake_write >= 0) close(g_wake_write);
  g_wake_write = -1;
}

void TtyTerminal::Impl::leave_curses() {
  if (shape_known && !shape_reset.empty()) {
    std::fputs(shape_reset.c_str(), out_file);
    std::fflush(out_file);
  }
  shape_known = false;
  curs_set(1);
  endwin();
  std::fflush(out_file);
}

void TtyTerminal::Impl::restore() {
  if (active) {
    active = false;
    if (!suspended) leave_curses();
    suspended = false;
    g_suspended = 0;
    g_active = nullptr;
  }
  uninstall_handlers();
}

void TtyTerminal::Impl::uninstall_handlers() {
  if (!handlers) return;
  handlers = false;
  if (g_crash_termios_valid)
    for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) sigaction(kCrashSignals[i], &g_old_crash[i], nullptr);
  for (std::size_t i = 0; i < std::size(kQuitSignals); ++i) sigaction(kQuitSignals[i], &g_old_quit[i], nullptr);
  sigaction(SIGWINCH, &g_old_winch, nullptr);
  g_crash_termios_valid = false;
  g_crash_len = 0;
}

void TtyTerminal::Impl::quit() {
  quitting = true;
  throw QuitProgram{};
}

void TtyTerminal::Impl::check_quit() {
  if (quitting || broken || !active || g_quit_signal) quit();
}

void TtyTerminal::Impl::draw_cell(int r, int c, const Cell& cell) {
  const int fg = cell.attr & 0x0F;
  const int bg = (cell.attr >> 4) & 0x07;
  attr_t a = A_NORMAL;
  short pair = 0;
  if (colour && sixteen) {
    pair = static_cast<short>(1 + fg + 16 * bg);
  } else if (colour) {
    pair = static_cast<short>(bg * 8 + 7 - (fg & 7));
    if (fg & 8) a |= A_BOLD;
  } else {
    // Monochrome, read as the PC's monochrome adapter: a background at least as light as the
    // foreground is reverse video, blue on black is underlined, bright is bold.
    if (bg != 0 && bg >= (fg & 7)) a |= A_REVERSE;
    if ((fg & 7) == 1 && bg == 0) a |= A_UNDERLINE;
    if (fg & 8) a |= A_BOLD;
  }
  if (cell.attr & 0x80) a |= A_BLINK;
  wchar_t text[2] = {0, 0};
  if (unicode) {
    char32_t u = cp437_to_unicode(cell.ch);
    text[0] = u == 0 ? L' ' : static_cast<wchar_t>(u);
  } else {
    text[0] = static_cast<wchar_t>(ascii_for(cell.ch));
  }
  cchar_t cc;
  setcchar(&cc, text, a, pair, nullptr);
  mvwadd_wch(stdscr, r, c, &cc);
}

void TtyTerminal::Impl::draw_enlarge_message() {
  message_shown = true;
  drawn = false;
  werase(stdscr);
  mvwaddstr(stdscr, 0, 0, kEnlargeText);  // wraps at the right edge of a narrow terminal
  curs_set(0);
  wnoutrefresh(stdscr);
  doupdate();
}

void TtyTerminal::Impl::apply_resize() {
  if (!g_resized) return;
  g_resized = 0;
  struct winsize ws {};
  if (ioctl(out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) resize_term(ws.ws_row, ws.ws_col);
  too_small = LINES < kNeedRows || COLS < kNeedCols;
  // Everything again: the terminal may have kept, lost or moved any part of what it showed.
  clearok(curscr, TRUE);
  werase(stdscr);
  drawn = false;
  message_shown = false;
  if (too_small) draw_enlarge_message();
  else draw(last);
}

void TtyTerminal::Impl::set_shape(CursorShape s) {
  curs_set(s == CursorShape::Hidden ? 0 : 1);
  if (shape_known && s == shape) return;
  shape = s;
  shape_known = true;
  if (shape_set.empty() || s == CursorShape::Hidden) return;
  // DECSCUSR: 3 blinking underline, 1 blinking block, 2 steady block.
  const int n = s == CursorShape::Underline ? 3 : s == CursorShape::Half ? 1 : 2;
  const char* seq = tiparm(shape_set.c_str(), n);
  if (seq) {
    std::fputs(seq, out_file);
    std::fflush(out_file);
  }
}

void TtyTerminal::Impl::draw(const Screen& screen) {
  if (too_small) return;
  static_assert(sizeof(Screen::Grid) == kRows * kCols * sizeof(Cell), "cells compare as bytes");
  if (drawn && std::memcmp(&screen.grid(), &last.grid(), sizeof(Screen::Grid)) == 0 &&
      screen.cursor_row() == last.cursor_row() && screen.cursor_col() == last.cursor_col() &&
      screen.cursor_shape() == last.cursor_shape())
    return;  // nothing to send
  for (int r = 0; r < kRows; ++r) {
    if (drawn && std::memcmp(&screen.grid()[r], &last.grid()[r], sizeof(screen.grid()[r])) == 0) continue;
    for (int c = 0; c < kCols; ++c)
      if (!drawn || screen.at(r, c) != last.at(r, c)) draw_cell(r, c, screen.at(r, c));
  }
  wmove(stdscr, screen.cursor_row(), std::min(screen.cursor_col(), kCols - 1));
  wnoutrefresh(stdscr);
  doupdate();
  set_shape(screen.cursor_shape());
  last = screen;
  drawn = true;
}

// Reads what the terminal sent. False when no key can ever come again.
bool TtyTerminal::Impl::read_input() {
  uint8_t buf[256];
  const ssize_t n = read(in_fd, buf, sizeof buf);
  if (n == 0) return false;
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  std::vector<int> out;
  decoder.feed(buf, static_cast<std::size_t>(n), out);
  keys.insert(keys.end(), out.begin(), out.end());
  last_byte_ms = clock.now_ms();
  return true;
}

TtyTerminal::TtyTerminal() : TtyTerminal(STDIN_FILENO, STDOUT_FILENO) {}

TtyTerminal::TtyTerminal(int in_fd, int out_fd) : impl_(std::make_unique<Impl>(this, in_fd, out_fd)) {}

TtyTerminal::~TtyTerminal() = default;

void TtyTerminal::present(const Screen& screen) {
  Impl& t = *impl_;
  if (t.quitting || t.broken || !t.active) return;
  if (g_quit_signal) t.quit();
  if (t.suspended) {
    t.last = screen;  // drawn at resume()
    return;
  }
  t.apply_resize();
  if (t.too_small) {
    t.last = screen;  // drawn when the terminal is large enough again
    if (!t.message_shown) t.draw_enlarge_message();
    return;
  }
  t.draw(screen);
}

int TtyTerminal::wait_key(int64_t timeout_ms) {
  Impl& t = *impl_;
  t.check_quit();
  const int64_t start = t.clock.now_ms();
  for (;;) {
    t.apply_resize();
    if (!t.keys.empty()) {
      const int k = t.keys.front();
      t.keys.pop_front();
      return k;
    }
    const int64_t now = t.clock.now_ms();
    int64_t wait = timeout_ms < 0 ? -1 : std::max<int64_t>(0, start + timeout_ms - now);
    if (t.decoder.pending()) {
      const int64_t escape_left = std::max<int64_t>(0, t.last_byte_ms + kEscapeDelayMs - now);
      wait = wait < 0 ? escape_left : std::min(wait, escape_left);
    }
    struct pollfd fds[2] = {{t.in_fd, POLLIN, 0}, {t.wake_read, POLLIN, 0}};
    const int ready = poll(fds, 2, static_cast<int>(std::min<int64_t>(wait, 1 << 30)));
    if (ready < 0 && errno != EINTR) t.quit();
    if (ready > 0 && (fds[1].revents & POLLIN)) {
      char drain[64];
      while (read(t.wake_read, drain, sizeof drain) > 0) {
      }
    }
    t.check_quit();
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
      if (!t.read_input()) t.quit();  // end of input, or the terminal hung up (EIO)
      continue;
    }
    if (t.decoder.pending() && t.clock.now_ms() - t.last_byte_ms >= kEscapeDelayMs) {
      std::vector<int> out;
      t.decoder.flush(out);
      t.keys.insert(t.keys.end(), out.begin(), out.end());
      continue;
    }
    if (timeout_ms >= 0 && t.clock.now_ms() - start >= timeout_ms) return 0;
  }
}

bool TtyTerminal::has_colour() const { return impl_->colour; }

Clock& TtyTerminal::clock() { return impl_->clock; }

void TtyTerminal::restore() { impl_->restore(); }

void TtyTerminal::suspend() {
  Impl& t = *impl_;
  if (!t.active || t.suspended) return;
  t.leave_curses();
  t.suspended = true;
  g_suspended = 1;
}

void TtyTerminal::resume() {
  Impl& t = *impl_;
  if (!t.active || !t.suspended) return;
  t.suspended = false;
  g_suspended = 0;
  reset_prog_mode();
  g_resized = 1;  // the size may have changed meanwhile, and everything is drawn again anyway
  t.apply_resize();
}

}  // namespace qz
