#include "runtime/console/emulator.h"

#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

#include "runtime/console/cp437.h"
#include "runtime/console/keys.h"

namespace qz {

namespace {

// PC colour numbers (bit 0 blue, 1 green, 2 red) and ANSI ones (bit 0 red, 2 blue): the table is its
// own inverse.
constexpr uint8_t kSwapRedBlue[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The PC's 16 colours as a VGA adapter shows them, for the nearest match of other colours.
struct Rgb {
  int r, g, b;
};
constexpr Rgb kPalette[16] = {{0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
                              {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
                              {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
                              {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255}};

int nearest(const Rgb& c, int among) {
  int best = 0;
  long best_d = std::numeric_limits<long>::max();
  for (int i = 0; i < among; ++i) {
    const long dr = c.r - kPalette[i].r, dg = c.g - kPalette[i].g, db = c.b - kPalette[i].b;
    const long d = dr * dr + dg * dg + db * db;
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}

// The key that a named key (keys.h, kNamed) is, with its modifier.
struct NamedKey {
  int code;
  VTermKey key;
  VTermModifier mod;
};
constexpr NamedKey kNamedKeys[] = {
    {key::kHome, VTERM_KEY_HOME, VTERM_MOD_NONE},
    {key::kCtrlRight, VTERM_KEY_RIGHT, VTERM_MOD_CTRL},
    {key::kPgDn, VTERM_KEY_PAGEDOWN, VTERM_MOD_NONE},
    {key::kRight, VTERM_KEY_RIGHT, VTERM_MOD_NONE},
    {key::kUp, VTERM_KEY_UP, VTERM_MOD_NONE},
    {key::kEnd, VTERM_KEY_END, VTERM_MOD_NONE},
    {key::kDel, VTERM_KEY_DEL, VTERM_MOD_NONE},
    {key::kBackspace, VTERM_KEY_BACKSPACE, VTERM_MOD_NONE},
    {key::kPgUp, VTERM_KEY_PAGEUP, VTERM_MOD_NONE},
    {key::kLeft, VTERM_KEY_LEFT, VTERM_MOD_NONE},
    {key::kIns, VTERM_KEY_INS, VTERM_MOD_NONE},
    {key::kCtrlEndDistinct, VTERM_KEY_END, VTERM_MOD_CTRL},
    {key::kDown, VTERM_KEY_DOWN, VTERM_MOD_NONE},
    {key::kCtrlLeft, VTERM_KEY_LEFT, VTERM_MOD_CTRL},
    {key::kF1, static_cast<VTermKey>(VTERM_KEY_FUNCTION(1)), VTERM_MOD_NONE},
    {key::kCtrlHome, VTERM_KEY_HOME, VTERM_MOD_CTRL},
    {key::kCtrlPgDn, VTERM_KEY_PAGEDOWN, VTERM_MOD_CTRL},
    {key::kCtrlPgUp, VTERM_KEY_PAGEUP, VTERM_MOD_CTRL},
};

// Characters that programs print often and that no code page here has, as the one that looks alike
// (man pages hyphenate with U+2010; newer full-screen programs round their frames' corners).
constexpr std::pair<char32_t, char32_t> kLookAlikes[] = {
    {0x2010, '-'},    {0x2011, '-'},    {0x2012, '-'},    {0x2015, '-'},    {0x2212, '-'},
    {0x2032, '\''},   {0x2033, '"'},    {0x2044, '/'},    {0x2215, '/'},    {0x2501, 0x2500},
    {0x2503, 0x2502}, {0x256D, 0x250C}, {0x256E, 0x2510}, {0x256F, 0x2518}, {0x2570, 0x2514},
};

// A character as a cell: its code page 437 byte, else its byte in the first other page that has it
// (the cell carries the page it is drawn in), else its look-alike's, else '?'.
Cell cell_of(char32_t u) {
  if (u >= 0x20 && u < 0x7F) return Cell{static_cast<uint8_t>(u), 0, 0};
  if (auto b = cp437_from_unicode(u)) return Cell{*b, 0, 0};
  for (int p = 1; p < kCodePages; ++p) {
    const auto page = static_cast<CodePage>(p);
    if (page == CodePage::kForeign) continue;
    if (auto b = from_unicode(page, u); b && *b >= 0x80) return Cell{*b, 0, static_cast<uint8_t>(p)};
  }
  for (const auto& [ch, like] : kLookAlikes)
    if (ch == u) return Cell{cp437_from_unicode(like).value_or('?'), 0, 0};
  return Cell{'?', 0, 0};
}

}  // namespace

struct EmulatorHooks {
  static void output(const char* s, std::size_t len, void* self) {
    static_cast<Emulator*>(self)->input_.append(s, len);
  }
  static int termprop(VTermProp prop, VTermValue* val, void* self) {
    Emulator& e = *static_cast<Emulator*>(self);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE: e.cursor_visible_ = val->boolean != 0; break;
      case VTERM_PROP_CURSORSHAPE:
        e.shape_ = val->number == VTERM_PROP_CURSORSHAPE_UNDERLINE ? CursorShape::Underline
                   : val->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorShape::Half
                                                                    : CursorShape::Block;
        break;
      default: break;
    }
    return 1;
  }
  // A cell's colours and attributes as the PC attribute byte.
  static uint8_t attribute(const Emulator& e, VTermScreenCell& cell) {
    auto colour = [&](VTermColor& c, bool background) {
      if (background ? VTERM_COLOR_IS_DEFAULT_BG(&c) : VTERM_COLOR_IS_DEFAULT_FG(&c))
        return background ? (e.default_attr_ >> 4) & 7 : e.default_attr_ & 15;
      if (VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx < 16) {
        const int idx = c.indexed.idx;
        return kSwapRedBlue[idx & 7] + (idx & 8);
      }
      vterm_screen_convert_color_to_rgb(e.vscreen_, &c);
      return nearest(Rgb{c.rgb.red, c.rgb.green, c.rgb.blue}, 16);
    };
    int fg = colour(cell.fg, false);
    int bg = colour(cell.bg, true);
    if (cell.attrs.bold) fg |= 8;
    if (cell.attrs.reverse) std::swap(fg, bg);  // libvterm has folded the whole screen's in
    bg &= 7;  // a background has 8 colours: a bright one is shown as its normal one
    return static_cast<uint8_t>(fg | bg << 4 | (cell.attrs.blink ? 0x80 : 0));
  }
};

Emulator::Emulator(Screen& screen, int top, uint8_t default_attr)
    : screen_(screen),
      before_(screen),
      top_(top),
      default_attr_(default_attr),
      shape_(screen.cursor_shape() == CursorShape::Hidden ? CursorShape::Underline : screen.cursor_shape()) {
  vt_ = vterm_new(rows(), kCols);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &EmulatorHooks::output, this);
  vscreen_ = vterm_obtain_screen(vt_);
  vterm_screen_enable_altscreen(vscreen_, 1);
  vterm_screen_reset(vscreen_, 1);
  static const VTermScreenCallbacks callbacks = {nullptr, nullptr, nullptr, &EmulatorHooks::termprop,
                                                 nullptr, nullptr, nullptr,  nullptr};
  vterm_screen_set_callbacks(vscreen_, &callbacks, this);
  preload();
}

Emulator::~Emulator() { vterm_free(vt_); }

// Draws the model's rows into the emulator, as if a program had written them, and puts its cursor
// where the model's is.
void Emulator::preload() {
  std::string s;
  char buf[32];
  for (int r = 0; r < rows(); ++r) {
    std::snprintf(buf, sizeof buf, "\x1b[%d;1H", r + 1);
    s += buf;
    int attr = -1;
    for (const Cell& c : screen_.row(top_ + r)) {
      if (c.attr != attr) {
        attr = c.attr;
        const int fg = attr & 15, bg = (attr >> 4) & 7;
        std::snprintf(buf, sizeof buf, "\x1b[0;%s%d;%dm", attr & 0x80 ? "5;" : "", (fg & 8 ? 90 : 30) + kSwapRedBlue[fg & 7],
                      40 + kSwapRedBlue[bg]);
        s += buf;
      }
      const char32_t u = c.ch == 0 ? U' ' : to_unicode(static_cast<CodePage>(c.cp), c.ch);
      append_utf8(s, u);
    }
  }
  const int row = std::max(screen_.cursor_row() - top_, 0);
  const int col = std::min(screen_.cursor_col(), kCols - 1);
  std::snprintf(buf, sizeof buf, "\x1b[0m\x1b[%d;%dH", row + 1, col + 1);
  s += buf;
  write(s);
}

void Emulator::write(std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
}

void Emulator::key(int code) {
  if (code < 0) {
    if (code >= -9) vterm_keyboard_key(vt_, static_cast<VTermKey>(VTERM_KEY_FUNCTION(1 - code)), VTERM_MOD_NONE);
    return;
  }
  if (key::is_unicode(code)) {
    vterm_keyboard_unichar(vt_, static_cast<uint32_t>(code - key::kUnicode), VTERM_MOD_NONE);
    return;
  }
  if (code & key::kNamed) {
    const int named = code & ~key::kNamed;
    for (const NamedKey& k : kNamedKeys)
      if (k.code == named) {
        vterm_keyboard_key(vt_, k.key, k.mod);
        break;
      }
    return;
  }
  switch (code) {
    case key::kTab: vterm_keyboard_key(vt_, VTERM_KEY_TAB, VTERM_MOD_NONE); return;
    case key::kEnter: vterm_keyboard_key(vt_, VTERM_KEY_ENTER, VTERM_MOD_NONE); return;
    case key::kEsc: vterm_keyboard_key(vt_, VTERM_KEY_ESCAPE, VTERM_MOD_NONE); return;
    default: break;
  }
  // A control character (Ctrl-B comes with its distinct mark), or a character of code page 437.
  const int c = key::shared(code);
  if (c <= 0 || c > 255) return;
  vterm_keyboard_unichar(vt_, c < 0x20 ? static_cast<uint32_t>(c) : cp437_to_unicode(static_cast<uint8_t>(c)),
                         VTERM_MOD_NONE);
}

std::string Emulator::take_input() {
  std::string out;
  out.swap(input_);
  return out;
}

void Emulator::draw() {
  VTermScreenCell cell;
  for (int r = 0; r < rows(); ++r) {
    for (int col = 0; col < kCols; ++col) {
      vterm_screen_get_cell(vscreen_, VTermPos{r, col}, &cell);
      const uint32_t ch = cell.chars[0];  // 0 for a blank, past 0x10FFFF for a wide one's 2nd cell
      Cell out = ch == 0 || ch > 0x10FFFF ? Cell{' ', 0, 0} : cell_of(ch);
      out.attr = EmulatorHooks::attribute(*this, cell);
      screen_.set(top_ + r, col, out);
    }
  }
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  screen_.set_cursor(top_ + std::clamp(pos.row, 0, rows() - 1), std::clamp(pos.col, 0, kCols - 1));
  screen_.set_cursor_shape(cursor_visible_ ? shape_ : CursorShape::Hidden);
}

void Emulator::set_top(int top) {
  if (top == top_ || top < 0 || top >= kRows) return;
  for (int r = top_; r < top; ++r)
    for (int c = 0; c < kCols; ++c) screen_.set(r, c, before_.at(r, c));
  top_ = top;
  vterm_set_size(vt_, rows(), kCols);
  // Made shorter, libvterm scrolls what is below up and moves the cursor up with it, also past the
  // top row (to row -1, where the next character would be stored outside its screen): the cursor
  // goes back onto the screen before the program writes again.
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  if (pos.row < 0 || pos.col < 0) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", std::max(pos.row, 0) + 1, std::max(pos.col, 0) + 1);
    write(buf);
  }
}

}  // namespace qz
