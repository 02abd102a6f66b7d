#include "runtime/console/cp437.h"

#include <algorithm>
#include <string>
#include <array>
#include <utility>

namespace qz {

namespace {

// Byte 0x00 stays U+0000 (the terminal draws it as a blank); 0x20-0x7E are ASCII.
constexpr std::array<char16_t, 32> kLow = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00-07 ☺☻♥♦♣♠•
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08-0F ◘○◙♂♀♪♫☼
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10-17 ►◄↕‼¶§▬↨
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18-1F ↑↓→←∟↔▲▼
};

constexpr std::array<char16_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80 Çüéâäàåç
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88 êëèïîìÄÅ
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90 ÉæÆôöòûù
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98 ÿÖÜ¢£¥₧ƒ
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0 áíóúñÑªº
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8 ¿⌐¬½¼¡«»
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0 ░▒▓│┤╡╢╖
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8 ╕╣║╗╝╜╛┐
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0 └┴┬├─┼╞╟
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8 ╚╔╩╦╠═╬╧
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0 ╨╤╥╙╘╒╓╫
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8 ╪┘┌█▄▌▐▀
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0 αßΓπΣσµτ
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8 ΦΘΩδ∞φε∩
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0 ≡±≥≤⌠⌡÷≈
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8 °∙·√ⁿ²■nbsp
};

// Characters that are not in the table but that users mean as one of its glyphs (the code page's
// ß doubles as beta, µ as mu, Ω as the ohm sign, ε as "element of").
constexpr std::pair<char32_t, uint8_t> kAliases[] = {
    {0x03B2, 0xE1}, {0x03BC, 0xE6}, {0x2126, 0xEA}, {0x2208, 0xEE}, {0x2205, 0xED},
};

using Reverse = std::array<std::pair<char32_t, uint8_t>, 256 - 95 + std::size(kAliases)>;

// The non-ASCII half of the table, sorted by character for binary search.
Reverse build_reverse() {
  Reverse r{};
  std::size_t n = 0;
  for (int b = 0; b < 256; ++b) {
    if (b >= 0x20 && b < 0x7F) continue;
    r[n++] = {cp437_to_unicode(static_cast<uint8_t>(b)), static_cast<uint8_t>(b)};
  }
  for (const auto& a : kAliases) r[n++] = a;
  std::sort(r.begin(), r.end());
  return r;
}

// The length of the UTF-8 sequence that begins s and its character: > 0 for a complete valid one,
// 0 when s does not begin one, -1 when s ends inside one that is valid so far.
int utf8_sequence(std::string_view s, char32_t* ch) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  int n;
  char32_t c;
  if (b0 < 0x80) {
    *ch = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    c = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    c = b0 & 0x07;
  } else {
    return 0;
  }
  for (int i = 1; i < n; ++i) {
    if (static_cast<std::size_t>(i) >= s.size()) return -1;
    const auto b = static_cast<unsigned char>(s[static_cast<std::size_t>(i)]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past Unicode are not characters.
  if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *ch = c;
  return n;
}

// Converts what it can; returns the number of bytes taken (less than s.size() only when s ends inside
// a sequence and partial is true).
std::size_t convert(std::string_view s, std::string& out, bool partial) {
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t ch = 0;
    const int n = utf8_sequence(s.substr(i), &ch);
    if (n < 0 && partial) break;
    if (n <= 0) {
      out += s[i++];
      continue;
    }
    if (ch < 0x80) {
      out += static_cast<char>(ch);
    } else {
      auto b = cp437_from_unicode(ch);
      out += b ? static_cast<char>(*b) : '?';
    }
    i += static_cast<std::size_t>(n);
  }
  return i;
}

}  // namespace

std::string cp437_of_utf8(std::string_view text) {
  std::string out;
  convert(text, out, false);
  return out;
}

std::size_t cp437_of_utf8_partial(std::string_view text, std::string& out) { return convert(text, out, true); }

char32_t cp437_to_unicode(uint8_t byte) {
  if (byte < 0x20) return kLow[byte];
  if (byte < 0x7F) return byte;
  if (byte == 0x7F) return 0x2302;  // ⌂
  return kHigh[byte - 0x80];
}

std::optional<uint8_t> cp437_from_unicode(char32_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return static_cast<uint8_t>(ch);
  static const Reverse reverse = build_reverse();
  auto it = std::lower_bound(reverse.begin(), reverse.end(), std::pair<char32_t, uint8_t>{ch, 0});
  if (it == reverse.end() || it->first != ch) return std::nullopt;
  return it->second;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string utf8_of_cp437(std::string_view bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    const char32_t c = cp437_to_unicode(b);
    append_utf8(out, c == 0 ? U' ' : c);
  }
  return out;
}

}  // namespace qz
