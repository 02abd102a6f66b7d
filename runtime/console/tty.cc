// The tty back end. The terminfo entry gives the escape sequences; the output is ours: each present()
// builds the changes in one buffer and writes it once. Input never goes through curses either: we
// poll and read the terminal ourselves, so the escape delay, the time-outs and the wake-up by signals
// are all in one poll.
//
// What the terminal shows is kept as rows of cells (`shown`), in terminal rows: the view of the model
// (tty.h, Geometry) is built first, as the rows of the model's copy it keeps, then compared row by row
// with what is shown, and each row drawn becomes what is shown.
//
// Signals: the handlers only set flags and write a byte to a non-blocking pipe that every wait polls,
// so a signal arriving just before poll() still wakes it. Crash signals restore the terminal from
// state prepared in advance (termios and the leaving sequences) with async-signal-safe calls only,
// then hand the signal to whoever had it before.
#define NCURSES_NOMACROS 1
#include "runtime/console/tty.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <string>
#include <vector>

#include "runtime/value/codepage.h"
#include "runtime/console/key_decoder.h"
#include "runtime/console/keys.h"
#include "runtime/error.h"
#include "runtime/os/io.h"

namespace qz {

namespace {

constexpr int64_t kEscapeDelayMs = 50;
constexpr int kNeedRows = kRows - 1;
constexpr int kNeedCols = kCols;
constexpr char kEnlargeText[] = "Please enlarge the terminal to at least 80 x 24";
// Stand-ins for a TERM the terminfo database does not know, in order of preference.
constexpr const char* kFallbackTerms[] = {"xterm-256color", "xterm"};
// Unchanged cells between two changed ones that are sent again rather than jumped over.
constexpr int kRewriteGap = 6;
// The descriptors a wait watches besides the terminal's own.
constexpr std::size_t kMaxWatched = 4;

// PC colour numbers (bit 0 blue, 1 green, 2 red) to ANSI colour numbers (bit 0 red, 2 blue).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr int kQuitSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Shared with the signal handlers.
volatile sig_atomic_t g_quit_signal = 0;
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_stop = 0;
volatile sig_atomic_t g_suspended = 0;
int g_wake_write = -1;
int g_crash_fd = -1;
struct termios g_crash_termios;
bool g_crash_termios_valid = false;
char g_crash_text[256];
std::size_t g_crash_len = 0;
struct sigaction g_old_quit[std::size(kQuitSignals)];
struct sigaction g_old_crash[std::size(kCrashSignals)];
struct sigaction g_old_winch;
struct sigaction g_old_tstp;
TtyTerminal* g_active = nullptr;

void wake() {
  if (g_wake_write >= 0) {
    const char b = 1;
    ssize_t ignored = write(g_wake_write, &b, 1);
    (void)ignored;
  }
}

void on_quit_signal(int sig) {
  // The Ctrl-C or Ctrl-\ of the program we lent the terminal to.
  if ((sig == SIGINT || sig == SIGQUIT) && g_suspended) return;
  g_quit_signal = sig;
  wake();
}

void on_winch(int) {
  g_resized = 1;
  wake();
}

void on_tstp(int) {
  g_stop = 1;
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

// Capabilities without their padding ("$<5>"), which no terminal of today needs.
std::string unpadded(const char* s) {
  std::string out;
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return out;
  for (const char* p = s; *p; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* close = std::strchr(p, '>');
      if (close) {
        p = close;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

std::string capability(const char* name) { return unpadded(tigetstr(name)); }

// A parameterised capability with its arguments, or "" when the terminal lacks it.
std::string with_params(const std::string& cap, int a, int b = 0) {
  if (cap.empty()) return {};
  return unpadded(tiparm(cap.c_str(), a, b));
}

bool term_starts_with(const std::string& term, const char* prefix) {
  return term.compare(0, std::strlen(prefix), prefix) == 0;
}

// What to draw for a character the terminal cannot show: frames as ASCII lines, blocks as '#'.
char ascii_for(char32_t u) {
  if (u >= 0x20 && u < 0x7F) return static_cast<char>(u);
  if (u == 0x2500 || u == 0x2550) return '-';
  if (u == 0x2502 || u == 0x2551) return '|';
  if (u > 0x2500 && u < 0x2580) return '+';
  if (u >= 0x2580 && u < 0x25A0) return '#';
  if (u == 0) return ' ';
  return '?';
}

// How a PC attribute is shown: terminal modes and colours (-1: none sent).
struct Style {
  enum : uint8_t { kBold = 1, kBlink = 2, kReverse = 4, kUnderline = 8 };
  uint8_t modes = 0;
  int fg = -1;
  int bg = -1;
};

using Row = Screen::Row;

}  // namespace

struct TtyTerminal::Impl {
  Impl(TtyTerminal* owner, int in, int out);
  ~Impl();

  void choose_description();
  void load_capabilities();
  void enter();
  void leave();
  void install_handlers();
  void uninstall_handlers();

  void present(const Screen& screen);
  void build_view(const Screen& screen);
  void draw_row(int t);
  int clear_fill() const;
  void make_glyphs(int p);
  void draw_cells(int t, int from, int to);
  void set_attr(uint8_t attr);
  void move_to(int trow, int tcol);
  void place_cursor(const Screen& screen);
  void draw_enlarge_message();
  void flush_out();
  void read_size();

  void poll_events();  // resize and stop requests
  void stop_here();
  void check_quit();
  [[noreturn]] void quit();
  bool read_input();
  void flush_escape_if_due();
  int wait(int64_t timeout_ms, std::span<const int> fds);
  void restore();

  int in_fd;
  int out_fd;
  std::string term_name;  // the description in use
  std::string fallback_note;

  // Capabilities.
  std::string cup, clear, sgr0, bold, blink, rev, smul, civis, cnorm, smcup, rmcup, rmam, smam;
  std::string shape_set, shape_reset;
  std::array<std::string, 16> fg_seq;
  std::array<std::string, 8> bg_seq;
  bool ansi_cup = false;      // cup is the common "CSI row;col H", formatted by us
  bool last_cell_unsafe = false;  // writing the bottom-right cell would scroll the terminal
  bool bce = false;               // the clear fills the screen with the background colour set
  bool colour = false;
  std::array<Style, 256> style{};
  bool unicode = false;  // the terminal takes UTF-8
  std::array<std::array<std::string, 256>, kCodePages> glyph;  // per code page, per byte
  std::array<bool, kCodePages> glyph_made{};                   // ... made (make_glyphs)
  // What a UTF-8 cell at column c of a view row sends.
  void utf8_glyph(const Row& row, int c);

  // State.
  bool active = false;    // the terminal is ours (raw, alternate screen)
  bool handlers = false;  // our signal handlers are installed
  bool suspended = false;
  bool broken = false;    // the terminal went away: nothing is drawn, no key comes
  bool quitting = false;  // QuitProgram was thrown: from now on nothing is drawn
  struct termios saved_termios {};
  struct termios raw_termios {};
  int term_rows = kRows;
  int term_cols = kCols;
  bool too_small = false;
  bool message_shown = false;
  Screen last;  // what present() was last given, to draw again after a resize or a stop
  bool have_last = false;

  // What the terminal shows: `view` is built from the model, `shown` is on the terminal.
  int view_rows = kRows;
  std::array<const Row*, kRows> view{};  // rows of `last`
  std::array<Row, kRows> shown{};
  bool drawn = false;  // false: everything is drawn again
  bool top_over = false;  // one row short: model row 0 is shown on terminal row 0
  int cur_row = -1, cur_col = -1;  // the terminal's cursor; -1 unknown
  int cur_attr = -1;               // the attribute in force; -1 unknown
  Style cur_style;
  bool cursor_on = true;
  bool visibility_known = false;
  CursorShape shape = CursorShape::Underline;
  bool shape_known = false;
  std::string out;

  int wake_read = -1;
  unsigned resizes = 0;  // counts the resizes answered, so a wait can tell its caller
  int64_t last_byte_ms = 0;
  SystemClock clock;
  KeyDecoder decoder;
  std::deque<int> keys;
  std::vector<int> decoded;
};

TtyTerminal::Impl::Impl(TtyTerminal* owner, int in, int out_fd_) : in_fd(in), out_fd(out_fd_) {
  if (tcgetattr(in_fd, &saved_termios) != 0) throw TerminalUnusable("standard input is not a terminal");
  choose_description();  // throws before anything is changed
  load_capabilities();

  int pipe_fds[2];
  if (pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) != 0) throw TerminalUnusable("no pipe for the key wait");
  wake_read = pipe_fds[0];
  g_wake_write = pipe_fds[1];
  g_quit_signal = 0;
  g_resized = 0;
  g_stop = 0;
  install_handlers();

  // Keys arrive exactly as typed: no signals, no flow control, no translation, no echo.
  raw_termios = saved_termios;
  raw_termios.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT |
                                                 PARMRK | INPCK);
  raw_termios.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | IEXTEN | ECHO | ECHONL);
  raw_termios.c_cc[VMIN] = 1;
  raw_termios.c_cc[VTIME] = 0;

  // What a crash signal writes: normal attributes, the cursor shown, wrapping on, the normal screen.
  const std::string crash = sgr0 + cnorm + shape_reset + smam + rmcup + "\r\n";
  if (crash.size() < sizeof g_crash_text) {
    std::memcpy(g_crash_text, crash.data(), crash.size());
    g_crash_len = crash.size();
  }
  g_crash_fd = out_fd;
  g_crash_termios = saved_termios;
  g_crash_termios_valid = true;
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on_crash;
  sa.sa_flags = SA_RESETHAND;
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) sigaction(kCrashSignals[i], &sa, &g_old_crash[i]);

  g_active = owner;
  static bool at_exit_registered = false;
  if (!at_exit_registered) {
    std::atexit(restore_at_exit);
    at_exit_registered = true;
  }
  read_size();
  enter();
}

TtyTerminal::Impl::~Impl() {
  restore();
  if (wake_read >= 0) close(wake_read);
  if (g_wake_write >= 0) close(g_wake_write);
  g_wake_write = -1;
  if (cur_term) del_curterm(cur_term);
}

// TERM's own description when it exists and can place the cursor; a stand-in when the database has
// no entry for it.
void TtyTerminal::Impl::choose_description() {
  const char* env = std::getenv("TERM");
  const std::string term = env ? env : "";
  int err = 0;
  if (!term.empty() && setupterm(term.c_str(), out_fd, &err) == OK) {
    term_name = term;
  } else if (!term.empty() && err == 1) {
    throw TerminalUnusable("TERM=" + term + " is a hard-copy or generic terminal; a screen terminal is needed");
  } else {
    for (const char* f : kFallbackTerms) {
      if (setupterm(f, out_fd, &err) == OK) {
        term_name = f;
        break;
      }
    }
    if (term_name.empty())
      throw TerminalUnusable(term.empty() ? "TERM is not set and no terminal description (xterm) was found"
                                          : "no terminal description for TERM=" + term + " nor for xterm");
    fallback_note = term.empty() ? "TERM is not set: drawn as " + term_name
                                 : "TERM=" + term + " has no terminfo entry: drawn as " + term_name;
  }
  if (unpadded(tigetstr("cup")).empty() || tigetflag("hc") > 0 || tigetflag("gn") > 0) {
    if (cur_term) del_curterm(cur_term);
    throw TerminalUnusable("TERM=" + (term.empty() ? term_name : term) +
                           " cannot place the cursor; a screen terminal is needed");
  }
}

void TtyTerminal::Impl::load_capabilities() {
  // Only the character type follows the locale: numbers must keep their '.' everywhere.
  std::setlocale(LC_CTYPE, "");
  unicode = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  // Most terminals are UTF-8 even where no locale says so (an unset LANG): try the C one.
  if (!unicode && std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    unicode = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  }

  cup = capability("cup");
  ansi_cup = cup == "\x1b[%i%p1%d;%p2%dH";
  clear = capability("clear");
  sgr0 = capability("sgr0");
  bold = capability("bold");
  blink = capability("blink");
  rev = capability("rev");
  smul = capability("smul");
  civis = capability("civis");
  cnorm = capability("cnorm");
  smcup = capability("smcup");
  rmcup = capability("rmcup");
  rmam = capability("rmam");
  smam = capability("smam");
  if (rmam.empty()) smam.clear();
  last_cell_unsafe = tigetflag("am") > 0 && tigetflag("xenl") <= 0 && rmam.empty();
  bce = tigetflag("bce") > 0;

  shape_set = capability("Ss");
  shape_reset = capability("Se");
  if (shape_set.empty() && (term_starts_with(term_name, "xterm") || term_starts_with(term_name, "screen") ||
                            term_starts_with(term_name, "tmux")))
    shape_set = "\x1b[%p1%d q";
  if (!shape_set.empty() && shape_reset.empty()) shape_reset = "\x1b[0 q";

  const int colours = tigetnum("colors");
  const std::string setaf = capability("setaf"), setab = capability("setab");
  const char* no_colour = std::getenv("NO_COLOR");
  colour = colours >= 8 && !setaf.empty() && !setab.empty() && !(no_colour && *no_colour);
  const bool sixteen = colour && colours >= 16;
  if (colour) {
    for (int i = 0; i < (sixteen ? 16 : 8); ++i) fg_seq[i] = with_params(setaf, i);
    for (int i = 0; i < 8; ++i) bg_seq[i] = with_params(setab, i);
  }
  for (int a = 0; a < 256; ++a) {
    Style& st = style[a];
    const int fg = a & 0x0F;
    const int bg = (a >> 4) & 0x07;
    if (sixteen) {
      st.fg = kAnsiColour[fg & 7] + (fg & 8);
      st.bg = kAnsiColour[bg];
    } else if (colour) {
      st.fg = kAnsiColour[fg & 7];
      st.bg = kAnsiColour[bg];
      if (fg & 8) st.modes |= Style::kBold;
    } else {
      // Monochrome, read as the PC's monochrome adapter: a background at least as light as the
      // foreground is reverse video, blue on black is underlined, bright is bold.
      if (bg != 0 && bg >= (fg & 7)) st.modes |= Style::kReverse;
      if ((fg & 7) == 1 && bg == 0) st.modes |= Style::kUnderline;
      if (fg & 8) st.modes |= Style::kBold;
    }
    if (a & 0x80) st.modes |= Style::kBlink;
  }
}

void TtyTerminal::Impl::install_handlers() {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on_quit_signal;  // no SA_RESTART: a blocked poll returns
  for (std::size_t i = 0; i < std::size(kQuitSignals); ++i) sigaction(kQuitSignals[i], &sa, &g_old_quit[i]);
  sa.sa_handler = on_winch;
  sigaction(SIGWINCH, &sa, &g_old_winch);
  sa.sa_handler = on_tstp;
  sigaction(SIGTSTP, &sa, &g_old_tstp);
  handlers = true;
}

void TtyTerminal::Impl::uninstall_handlers() {
  if (!handlers) return;
  handlers = false;
  if (g_crash_termios_valid)
    for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) sigaction(kCrashSignals[i], &g_old_crash[i], nullptr);
  for (std::size_t i = 0; i < std::size(kQuitSignals); ++i) sigaction(kQuitSignals[i], &g_old_quit[i], nullptr);
  sigaction(SIGWINCH, &g_old_winch, nullptr);
  sigaction(SIGTSTP, &g_old_tstp, nullptr);
  g_crash_termios_valid = false;
  g_crash_len = 0;
}

// Takes the terminal: raw keys, the alternate screen, no wrapping at the right edge.
void TtyTerminal::Impl::enter() {
  tcsetattr(in_fd, TCSANOW, &raw_termios);
  out = smcup + rmam;  // sent with the first frame, which follows before any wait for a key
  active = true;
  drawn = false;
  message_shown = false;
  cur_row = cur_col = cur_attr = -1;
  visibility_known = shape_known = false;
}

// Gives the terminal back as it was found.
void TtyTerminal::Impl::leave() {
  out += sgr0;
  if (shape_known && !shape_reset.empty()) out += shape_reset;
  // A terminal without an alternate screen keeps what was drawn: the shell's prompt then comes on a
  // new line below it.
  if (rmcup.empty()) out += with_params(cup, term_rows - 1, 0) + "\r\n";
  out += cnorm + smam + rmcup;
  flush_out();
  tcsetattr(in_fd, TCSANOW, &saved_termios);
}

void TtyTerminal::Impl::restore() {
  if (active) {
    active = false;
    if (!suspended && !broken) leave();
    suspended = false;
    g_suspended = 0;
    g_active = nullptr;
  }
  uninstall_handlers();
}

void TtyTerminal::Impl::quit() {
  quitting = true;
  throw QuitProgram{};
}

void TtyTerminal::Impl::check_quit() {
  if (quitting || broken || !active || g_quit_signal) quit();
}

void TtyTerminal::Impl::flush_out() {
  if (!out.empty() && !broken && !write_all(out_fd, out.data(), out.size())) broken = true;
  out.clear();
}

void TtyTerminal::Impl::read_size() {
  struct winsize ws {};
  if (ioctl(out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    term_rows = ws.ws_row;
    term_cols = ws.ws_col;
  } else {
    // No size from the terminal: what its description says, else the classic screen.
    const int ti_rows = tigetnum("lines"), ti_cols = tigetnum("cols");
    term_rows = ti_rows > 0 ? ti_rows : kRows;
    term_cols = ti_cols > 0 ? ti_cols : kCols;
  }
  too_small = term_rows < kNeedRows || term_cols < kNeedCols;
  view_rows = term_rows >= kRows ? kRows : kRows - 1;
}

// Resizes and stop requests, answered where it is safe to draw.
void TtyTerminal::Impl::poll_events() {
  if (g_stop) stop_here();
  if (!g_resized) return;
  g_resized = 0;
  ++resizes;
  read_size();
  drawn = false;  // the terminal may have kept, lost or moved any part of what it showed
  message_shown = false;
  if (too_small) draw_enlarge_message();
  else if (have_last) present(last);
}

// SIGTSTP: the terminal goes back as it was, the process stops; when it is continued, everything is
// drawn again.
void TtyTerminal::Impl::stop_here() {
  g_stop = 0;
  if (!active || suspended) return;
  leave();
  kill(getpid(), SIGSTOP);
  enter();
  g_resized = 1;  // the size may have changed meanwhile
}

void TtyTerminal::Impl::draw_enlarge_message() {
  message_shown = true;
  drawn = false;
  out += sgr0 + clear;
  // The text broken at the right edge of a narrow terminal (wrapping is off).
  const std::string text = kEnlargeText;
  const std::size_t width = static_cast<std::size_t>(std::max(term_cols, 1));
  for (std::size_t i = 0, row = 0; i < text.size(); i += width, ++row) {
    out += with_params(cup, static_cast<int>(row), 0);
    out += text.substr(i, width);
  }
  out += civis;
  visibility_known = false;
  cur_row = cur_col = cur_attr = -1;
  flush_out();
}

void TtyTerminal::Impl::build_view(const Screen& screen) {
  top_over = false;
  if (view_rows < kRows) {
    // Row 0 is seen when something was written there, or the cursor stands in it.
    bool written = false;
    if (!screen.top_row_scrolled())
      for (int c = 0; c < kCols && !written; ++c) {
        const uint16_t ch = screen.at(0, c).ch;
        written = ch != ' ' && ch != 0;
      }
    top_over = written || (screen.cursor_row() == 0 && screen.cursor_shape() != CursorShape::Hidden);
  }
  for (int t = 0; t < view_rows; ++t) {
    const int r = view_rows == kRows ? t : (t == 0 && top_over ? 0 : t + 1);
    view[t] = &screen.row(r);
  }
}

void TtyTerminal::Impl::set_attr(uint8_t attr) {
  if (cur_attr == attr) return;
  const Style& want = style[attr];
  if (cur_attr < 0 || want.modes != cur_style.modes) {
    out += sgr0;
    if (want.modes & Style::kBold) out += bold;
    if (want.modes & Style::kBlink) out += blink;
    if (want.modes & Style::kReverse) out += rev;
    if (want.modes & Style::kUnderline) out += smul;
    if (want.fg >= 0) out += fg_seq[want.fg];
    if (want.bg >= 0) out += bg_seq[want.bg];
  } else {
    if (want.fg != cur_style.fg && want.fg >= 0) out += fg_seq[want.fg];
    if (want.bg != cur_style.bg && want.bg >= 0) out += bg_seq[want.bg];
  }
  cur_attr = attr;
  cur_style = want;
}

void TtyTerminal::Impl::move_to(int trow, int tcol) {
  if (cur_row == trow && cur_col == tcol) return;
  if (ansi_cup) {
    char buf[24];
    const int n = std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", trow + 1, tcol + 1);
    out.append(buf, static_cast<std::size_t>(n));
  } else {
    out += with_params(cup, trow, tcol);
  }
  cur_row = trow;
  cur_col = tcol;
}

// A code page's glyphs, made when a cell first shows it (most sessions show one or two pages).
void TtyTerminal::Impl::make_glyphs(int p) {
  for (int b = 0; b < 256; ++b) {
    const char32_t u = to_unicode(static_cast<CodePage>(p), static_cast<uint8_t>(b));
    // A character the terminal would draw wider or narrower than one cell is replaced.
    if (unicode && u != 0 && wcwidth(static_cast<wchar_t>(u)) == 1) append_utf8(glyph[p][b], u);
    else glyph[p][b] = std::string(1, ascii_for(u));
  }
  glyph_made[p] = true;
}

// A UTF-8 cell: its character when the terminal draws it in as many columns as the model gives it,
// else what ascii_for gives, a blank after it for a wide one. The right half of a wide character
// sends nothing (its left half took the column), unless it stands without that half.
void TtyTerminal::Impl::utf8_glyph(const Row& row, int c) {
  const Cell& cell = row[c];
  if (cell.wide_right()) {
    const Cell& left = row[c - (c > 0 ? 1 : 0)];
    const bool after_left = c > 0 && left.utf8() && !left.wide_right() && char_columns(left.character()) == 2;
    if (!after_left) out += ' ';
    return;
  }
  const char32_t u = cell.character();
  int w = char_columns(u);
  if (w == 2 && !(c + 1 < kCols && row[c + 1].wide_right())) w = 1;  // stands without its right half
  if (unicode && wcwidth(static_cast<wchar_t>(u)) == w) {
    append_utf8(out, u);
  } else {
    out += ascii_for(u);
    if (w == 2) out += ' ';
  }
}

void TtyTerminal::Impl::draw_cells(int t, int from, int to) {
  const Row& row = *view[t];
  // A stretch begins and ends with whole wide characters: the terminal draws them as one.
  if (from > 0 && row[from].wide_right()) --from;
  if (to < kCols && row[to].wide_right()) ++to;
  if (last_cell_unsafe && t == term_rows - 1 && to == term_cols) {
    --to;
    if (to > from && row[to].wide_right()) --to;  // nor the left half that would reach it
  }
  if (from >= to) return;
  move_to(t, from);
  for (int c = from; c < to; ++c) {
    const Cell& cell = row[c];
    set_attr(cell.attr);
    if (cell.utf8()) {
      utf8_glyph(row, c);
    } else {
      if (!glyph_made[cell.cp]) [[unlikely]]
        make_glyphs(cell.cp);
      out += glyph[cell.cp][cell.ch];
    }
  }
  // After the last column the terminal may stand at it or past it: ask again.
  cur_col = to >= kCols || to >= term_cols ? -1 : to;
}

// One terminal row: its changed stretches (short unchanged gaps are sent again).
void TtyTerminal::Impl::draw_row(int t) {
  const Row& now = *view[t];
  Row& was = shown[t];
  if (std::memcmp(now.data(), was.data(), sizeof(Row)) == 0) return;
  int c = 0;
  while (c < kCols) {
    if (now[c] == was[c]) {
      ++c;
      continue;
    }
    const int start = c;
    int end = c + 1, gap = 0;
    for (++c; c < kCols && gap < kRewriteGap; ++c) {
      if (now[c] == was[c]) {
        ++gap;
      } else {
        end = c + 1;
        gap = 0;
      }
    }
    draw_cells(t, start, end);
    c = end;
  }
  was = now;
}

void TtyTerminal::Impl::place_cursor(const Screen& screen) {
  const int r = screen.cursor_row();
  int trow = r;  // the terminal row that shows the cursor's row; -1 when it is not shown
  if (view_rows < kRows) {
    if (r == 0) trow = top_over ? 0 : -1;
    else if (r == 1) trow = top_over ? -1 : 0;
    else trow = r - 1;
  }
  const bool visible = screen.cursor_shape() != CursorShape::Hidden && trow >= 0;
  if (visible) move_to(trow, std::min(screen.cursor_col(), kCols - 1));
  if (!visibility_known || visible != cursor_on) {
    out += visible ? cnorm : civis;
    cursor_on = visible;
    visibility_known = true;
  }
  if (!visible || (shape_known && screen.cursor_shape() == shape)) return;
  shape = screen.cursor_shape();
  shape_known = true;
  if (shape_set.empty()) return;
  // DECSCUSR: 3 blinking underline, 1 blinking block, 2 steady block.
  const int n = shape == CursorShape::Underline ? 3 : shape == CursorShape::Half ? 1 : 2;
  out += with_params(shape_set, n);
}

static bool is_blank(const Cell& c) { return c.ch == ' ' && !c.utf8() && !c.wide_right(); }

// The attribute whose blanks are most of the view's, when a clear leaves the screen looking as its
// blanks do (its background where the terminal erases in the colour set, bce; else the default one,
// and no reverse or underline either way); -1 when none does.
int TtyTerminal::Impl::clear_fill() const {
  std::array<int, 256> blanks{};
  for (int t = 0; t < view_rows; ++t)
    for (const Cell& c : *view[t])
      if (is_blank(c)) ++blanks[c.attr];
  int best = -1;
  for (int a = 0; a < 256; ++a) {
    const Style& st = style[a];
    if (blanks[a] == 0 || st.modes != 0 || (!bce && st.bg >= 0)) continue;
    if (best < 0 || blanks[a] > blanks[best]) best = a;
  }
  return best;
}

void TtyTerminal::Impl::present(const Screen& screen) {
  last = screen;
  have_last = true;
  if (too_small) {
    if (!message_shown) draw_enlarge_message();
    return;
  }
  build_view(last);  // the view's rows are last's, which stay until the next present
  if (!drawn) {
    // The screen cleared first, in the attribute of most of its blanks where the clear leaves that
    // look, then only what differs from those blanks drawn.
    cur_attr = -1;
    const int fill = clear_fill();
    if (fill >= 0) set_attr(static_cast<uint8_t>(fill));  // sgr0 first, then the colours
    else out += sgr0;
    out += clear;
    cur_row = cur_col = -1;
    visibility_known = false;
    for (int t = 0; t < view_rows; ++t)
      for (int c = 0; c < kCols; ++c) {
        Cell was = (*view[t])[c];
        if (!(is_blank(was) && was.attr == fill)) was.ch ^= 1;  // unlike what it shows: drawn
        shown[t][c] = was;
      }
  }
  for (int t = 0; t < view_rows; ++t) draw_row(t);
  place_cursor(screen);
  flush_out();
  drawn = true;
  message_shown = false;
}

// Reads what the terminal sent. False when no key can ever come again.
bool TtyTerminal::Impl::read_input() {
  uint8_t buf[4096];
  const ssize_t n = read(in_fd, buf, sizeof buf);
  if (n == 0) return false;
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  decoded.clear();
  decoder.feed(buf, static_cast<std::size_t>(n), decoded);
  keys.insert(keys.end(), decoded.begin(), decoded.end());
  last_byte_ms = clock.now_ms();
  return true;
}

void TtyTerminal::Impl::flush_escape_if_due() {
  if (!decoder.pending() || clock.now_ms() - last_byte_ms < kEscapeDelayMs) return;
  decoded.clear();
  decoder.flush(decoded);
  keys.insert(keys.end(), decoded.begin(), decoded.end());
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
    t.have_last = true;
    return;
  }
  if (g_stop || g_resized) {
    t.last = screen;
    t.have_last = true;
    t.poll_events();  // draws `last` afresh
    return;
  }
  t.present(screen);
}

void TtyTerminal::take_arrived(std::deque<int>& into) {
  Impl& t = *impl_;
  t.check_quit();
  t.poll_events();
  if (t.keys.empty()) {
    struct pollfd p = {t.in_fd, POLLIN, 0};
    if (poll(&p, 1, 0) > 0 && !t.read_input()) t.quit();
    t.flush_escape_if_due();
  }
  if (t.too_small || t.suspended) return;  // keys wait until they can be seen
  into.insert(into.end(), t.keys.begin(), t.keys.end());
  t.keys.clear();
}

int TtyTerminal::wait_key(int64_t timeout_ms) { return impl_->wait(timeout_ms, {}); }

int TtyTerminal::wait_key_or(int64_t timeout_ms, std::span<const int> fds) { return impl_->wait(timeout_ms, fds); }

int TtyTerminal::shown_rows() const { return impl_->view_rows; }

// A key, or kNone when the time ran out, one of fds became ready, or (with fds) the terminal was
// resized.
int TtyTerminal::Impl::wait(int64_t timeout_ms, std::span<const int> fds) {
  check_quit();
  const int64_t start = clock.now_ms();
  const unsigned resized_before = resizes;
  std::array<struct pollfd, 2 + kMaxWatched> p{};
  const std::size_t watched = std::min(fds.size(), kMaxWatched);
  for (;;) {
    poll_events();
    if (!keys.empty() && !too_small) {
      const int k = keys.front();
      keys.pop_front();
      return k;
    }
    if (!fds.empty() && resizes != resized_before) return key::kNone;
    const int64_t now = clock.now_ms();
    int64_t wait = timeout_ms < 0 ? -1 : std::max<int64_t>(0, start + timeout_ms - now);
    if (decoder.pending()) {
      const int64_t escape_left = std::max<int64_t>(0, last_byte_ms + kEscapeDelayMs - now);
      wait = wait < 0 ? escape_left : std::min(wait, escape_left);
    }
    p[0] = {in_fd, POLLIN, 0};
    p[1] = {wake_read, POLLIN, 0};
    for (std::size_t i = 0; i < watched; ++i) p[2 + i] = {fds[i], POLLIN, 0};
    const int ready = poll(p.data(), 2 + watched, static_cast<int>(std::min<int64_t>(wait, 1 << 30)));
    if (ready < 0 && errno != EINTR) quit();
    if (ready > 0 && (p[1].revents & POLLIN)) {
      char drain[64];
      while (read(wake_read, drain, sizeof drain) > 0) {
      }
    }
    check_quit();
    if (ready > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
      if (!read_input()) quit();  // end of input, or the terminal hung up (EIO)
      continue;
    }
    flush_escape_if_due();
    if (!keys.empty() && !too_small) continue;
    for (std::size_t i = 0; i < watched; ++i)
      if (ready > 0 && p[2 + i].revents != 0) return key::kNone;
    if (timeout_ms >= 0 && clock.now_ms() - start >= timeout_ms) return 0;
  }
}

bool TtyTerminal::has_colour() const { return impl_->colour; }

Clock& TtyTerminal::clock() { return impl_->clock; }

void TtyTerminal::restore() { impl_->restore(); }

std::string TtyTerminal::note() const { return impl_->fallback_note; }

void TtyTerminal::suspend() {
  Impl& t = *impl_;
  if (!t.active || t.suspended) return;
  t.leave();
  t.suspended = true;
  g_suspended = 1;
}

void TtyTerminal::resume() {
  Impl& t = *impl_;
  if (!t.active || !t.suspended) return;
  t.suspended = false;
  g_suspended = 0;
  t.enter();
  g_resized = 1;  // the size may have changed meanwhile, and everything is drawn again anyway
  t.poll_events();
}

}  // namespace qz
