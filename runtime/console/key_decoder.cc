#include "runtime/console/key_decoder.h"

#include <array>
#include <optional>

#include "runtime/console/cp437.h"
#include "runtime/console/keys.h"

namespace qz {

namespace {

constexpr char kEsc = '\x1b';
// A CSI or SS3 sequence longer than this is garbage: it is dropped rather than buffered for ever.
constexpr std::size_t kMaxSequence = 32;
constexpr int kMaxParams = 4;

// What one step of decoding did with the front of the buffer.
struct Step {
  std::size_t used;  // bytes consumed; 0: incomplete, wait for more
  int key;           // key::kNone: nothing to report (swallowed)
};

struct Params {
  std::array<int, kMaxParams> v{};
  int count = 0;
  bool private_marker = false;  // '<', '=', '>' or '?': not a key sequence
  int first(int dflt) const { return count > 0 && v[0] > 0 ? v[0] : dflt; }
  // The xterm modifier (the second parameter, 1 + bit mask; 5 is Ctrl); 1 when absent.
  int modifier() const { return count > 1 && v[1] > 0 ? v[1] : 1; }
};

bool ctrl_modified(int modifier) { return modifier > 1 && ((modifier - 1) & 4) != 0; }

// The named keys that have a Ctrl variant among the key codes.
int ctrl_variant(int k) {
  switch (k) {
    case key::kLeft: return key::kCtrlLeft;
    case key::kRight: return key::kCtrlRight;
    case key::kHome: return key::kCtrlHome;
    case key::kEnd: return key::kCtrlEndDistinct;
    case key::kPgUp: return key::kCtrlPgUp;
    case key::kPgDn: return key::kCtrlPgDn;
    default: return k;
  }
}

// A navigation key with its modifier: Ctrl picks the Ctrl variant; Shift and Alt are ignored. Marked
// as the named key, not the control character of its code (keys.h).
int with_modifier(int k, int modifier) { return key::named(ctrl_modified(modifier) ? ctrl_variant(k) : k); }

// F1 shares Ctrl-\'s 28; F2 to F10 have codes of their own.
int function_key(int n) { return n == 1 ? key::named(key::kF1) : key::f(n); }

// The final byte of CSI or SS3 letter forms: arrows, Home, End, F1-F4.
int letter_key(char final, int modifier) {
  int k = key::kNone;
  switch (final) {
    case 'A': k = key::kUp; break;
    case 'B': k = key::kDown; break;
    case 'C': k = key::kRight; break;
    case 'D': k = key::kLeft; break;
    case 'H': k = key::kHome; break;
    case 'F': k = key::kEnd; break;
    case 'P': case 'Q': case 'R': case 'S':
      // Shifted or Ctrl'd function keys have codes of their own on the PC, none here: swallowed.
      return modifier == 1 ? function_key(final - 'P' + 1) : key::kNone;
    default: return key::kNone;
  }
  return with_modifier(k, modifier);
}

// "CSI n ~" (and rxvt's "CSI n ^" for Ctrl, "CSI n $" for Shift).
int tilde_key(const Params& p, char final) {
  int modifier = final == '^' ? 5 : p.modifier();
  int k = key::kNone;
  switch (p.first(0)) {
    case 1: case 7: k = key::kHome; break;
    case 2: k = key::kIns; break;
    case 3: k = key::kDel; break;
    case 4: case 8: k = key::kEnd; break;
    case 5: k = key::kPgUp; break;
    case 6: k = key::kPgDn; break;
    case 11: case 12: case 13: case 14: case 15:
      return modifier == 1 ? function_key(p.first(0) - 10) : key::kNone;
    case 17: case 18: case 19: case 20: case 21:
      return modifier == 1 ? function_key(p.first(0) - 11) : key::kNone;
    default: return key::kNone;
  }
  return with_modifier(k, modifier);
}

// Parameter bytes are 0x30-0x3F, intermediates 0x20-0x2F, the final 0x40-0x7E.
bool is_param(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool is_intermediate(uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool is_final(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

// Decodes "ESC [ ..." or "ESC O ..." starting at s[0] == ESC.
Step control_sequence(const std::string& s) {
  const bool ss3 = s[1] == 'O';
  // rxvt and the Linux console: "ESC [ [ A" to "ESC [ [ E" are F1 to F5.
  if (!ss3 && s.size() >= 3 && s[2] == '[') {
    if (s.size() < 4) return {0, key::kNone};
    char c = s[3];
    return {4, c >= 'A' && c <= 'E' ? function_key(c - 'A' + 1) : key::kNone};
  }
  Params p;
  bool in_number = false;
  for (std::size_t i = 2; i < s.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(s[i]);
    if (is_param(b)) {
      if (b >= '0' && b <= '9') {
        if (!in_number) {
          if (p.count < kMaxParams) p.v[p.count] = 0;
          ++p.count;
          in_number = true;
        }
        int idx = p.count - 1;
        if (idx < kMaxParams && p.v[idx] < 100000) p.v[idx] = p.v[idx] * 10 + (b - '0');
      } else if (b == ';') {
        if (!in_number) {
          if (p.count < kMaxParams) p.v[p.count] = 0;
          ++p.count;
        }
        in_number = false;
      } else {
        p.private_marker = true;
      }
      continue;
    }
    if (is_intermediate(b)) continue;
    if (!is_final(b)) return {i, key::kNone};  // broken sequence: drop it, decode b afresh
    const std::size_t used = i + 1;
    if (p.private_marker) return {used, key::kNone};
    const char final = static_cast<char>(b);
    if (final == '~' || final == '^' || final == '$') return {used, tilde_key(p, final)};
    if (ss3) {
      switch (final) {
        case 'M': return {used, key::kEnter};  // keypad Enter
        case 'a': return {used, key::named(key::kUp)};  // rxvt Ctrl+arrows
        case 'b': return {used, key::named(key::kDown)};
        case 'c': return {used, key::named(key::kCtrlRight)};
        case 'd': return {used, key::named(key::kCtrlLeft)};
        default: break;
      }
      // Older xterms put the modifier alone: "ESC O 5 C".
      int modifier = p.count == 1 ? p.first(1) : p.modifier();
      return {used, letter_key(final, modifier)};
    }
    switch (final) {
      case 'a': return {used, key::named(key::kUp)};  // rxvt Shift+arrows
      case 'b': return {used, key::named(key::kDown)};
      case 'c': return {used, key::named(key::kRight)};
      case 'd': return {used, key::named(key::kLeft)};
      default: return {used, letter_key(final, p.modifier())};
    }
  }
  if (s.size() > kMaxSequence) return {s.size(), key::kNone};
  return {0, key::kNone};
}

// Decodes one UTF-8 character at s[0] (>= 0x80): its code page 437 byte when 437 has it from 0x80 up,
// else a kUnicode key (437's glyphs below 0x20, as the section sign, would stand for control keys:
// another code page may have the character as a letter). The controls of Unicode (C1, 0x80-0x9F)
// give no key.
Step utf8_character(const std::string& s) {
  char32_t cp = 0;
  const int n = utf8_sequence(s, &cp);
  if (n < 0) return {0, key::kNone};  // incomplete: wait for more
  if (n == 0) {
    // A stray continuation byte, an impossible lead byte, or a sequence cut short: drop what cannot
    // belong to a character, and decode the byte that broke it afresh.
    std::size_t used = 1;
    while (used < s.size() && used < 4 && (static_cast<uint8_t>(s[used]) & 0xC0) == 0x80) ++used;
    return {used, key::kNone};
  }
  const std::size_t len = static_cast<std::size_t>(n);
  if (cp < 0xA0) return {len, key::kNone};
  std::optional<uint8_t> byte = cp437_from_unicode(cp);
  if (!byte || *byte < 0x80) return {len, key::unicode(cp)};
  return {len, *byte};
}

// A byte below 0x80 other than ESC: a key by itself.
Step decode_byte(uint8_t b) {
  // The Backspace key sends DEL; BS is Ctrl-H, Backspace to every reader but an exact one.
  if (b == 0x7F) return {1, key::named(key::kBackspace)};
  if (b == 0x08) return {1, key::kBackspace};
  if (b == key::ctrl('b')) return {1, key::kCtrlBDistinct};
  if (b == '\r' || b == '\n') return {1, key::kEnter};
  if (b == 0) return {1, key::kNone};
  return {1, b};
}

bool single_byte_key(uint8_t b) { return b < 0x80 && b != static_cast<uint8_t>(kEsc); }

Step decode_one(const std::string& s) {
  const uint8_t b = static_cast<uint8_t>(s[0]);
  if (b == static_cast<uint8_t>(kEsc)) {
    if (s.size() < 2) return {0, key::kNone};
    if (s[1] == '[' || s[1] == 'O') return control_sequence(s);
    // ESC before anything else (another ESC, an Alt+letter) is an Esc of its own.
    return {1, key::kEsc};
  }
  if (single_byte_key(b)) return decode_byte(b);
  return utf8_character(s);
}

}  // namespace

void KeyDecoder::feed(const uint8_t* data, std::size_t n, std::vector<int>& out) {
  buf_.append(reinterpret_cast<const char*>(data), n);
  std::size_t start = 0;
  while (start < buf_.size()) {
    // A plain byte decodes by itself (a pasted line is all such bytes); anything longer from a copy
    // of the rest, cheap at the rate such keys come.
    const uint8_t b = static_cast<uint8_t>(buf_[start]);
    Step st = single_byte_key(b) ? decode_byte(b) : decode_one(buf_.substr(start, kMaxSequence + 2));
    if (st.used == 0) {
      if (buf_.size() - start > kMaxSequence + 1) st.used = 1;  // cannot complete: drop the ESC
      else break;
    }
    if (st.key != key::kNone) out.push_back(st.key);
    start += st.used;
  }
  buf_.erase(0, start);
}

void KeyDecoder::flush(std::vector<int>& out) {
  if (buf_.size() == 1 && buf_[0] == kEsc) out.push_back(key::kEsc);
  buf_.clear();
}

std::vector<int> decode_keys(std::string_view bytes) {
  KeyDecoder decoder;
  std::vector<int> keys;
  decoder.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), keys);
  decoder.flush(keys);
  return keys;
}

}  // namespace qz
