/*
 * Cuts a colour string at its commas, splits each part at the slash and packs the two colour
 * numbers into one attribute byte. A half that cannot be read comes back as nullopt through both
 * helpers, so that part keeps its old byte while the other parts still apply.
 */
#include "runtime/console/colour.h"

#include <optional>
#include <string>

#include "runtime/value/text.h"

namespace qz {

namespace {

// A colour name: any order of its letters, case ignored. N alone (or empty) is black.
std::optional<int> colour_number(std::string_view letters) {
  // Flags make order and repeats harmless: "RB", "BR" and "RBB" all give 4 + 1 = 5.
  bool b = false, g = false, r = false, w = false, n = false;
  for (char c : letters) {
    switch (ascii_upper(c)) {
      case 'B': b = true; break;
      case 'G': g = true; break;
      case 'R': r = true; break;
      case 'W': w = true; break;
      case 'N': n = true; break;
      case ' ': break;
      default: return std::nullopt;
    }
  }
  // W already stands for all three bits, so it is refused beside another letter.
  if (w) return (b || g || r || n) ? std::nullopt : std::optional<int>(7);
  if (n && (b || g || r)) return std::nullopt;
  return (b ? 1 : 0) | (g ? 2 : 0) | (r ? 4 : 0);
}

// "fg/bg" with '+' and '*' anywhere in it. A missing background keeps the current one.
std::optional<uint8_t> parse_pair(std::string_view pair, uint8_t current) {
  bool bright = false, blink = false;
  std::string fg, bg;
  bool in_bg = false;
  for (char c : pair) {
    if (c == '+') bright = true;
    else if (c == '*') blink = true;
    else if (c == '/') {
      if (in_bg) return std::nullopt;
      in_bg = true;
    } else (in_bg ? bg : fg).push_back(c);
  }
  auto f = colour_number(fg);
  if (!f) return std::nullopt;
  // Only the background's three bits carry over, not blink: "W" over 0xF0 gives 0x77.
  int back = (current >> 4) & 7;
  // A slash with nothing after it sets black; only a missing slash keeps the background.
  if (in_bg) {
    auto b = colour_number(bg);
    if (!b) return std::nullopt;
    back = *b;
  }
  // "W+/B" gives 7 + 8 + 0x10 = 0x1F.
  return static_cast<uint8_t>(*f | (bright ? 8 : 0) | (back << 4) | (blink ? 0x80 : 0));
}

}  // namespace

ColourSet parse_colours(std::string_view spec, const ColourSet& current) {
  bool blank = true;
  for (char c : spec) blank = blank && c == ' ';
  // Spaces alone also restore the defaults, but "," keeps all three colours.
  if (blank) return ColourSet{};
  ColourSet out = current;
  uint8_t* parts[] = {&out.standard, &out.enhanced, &out.border};
  std::size_t start = 0;
  // After a trailing comma start equals the size, which substr still accepts; a fourth part is
  // ignored.
  for (int i = 0; i < 3 && start <= spec.size(); ++i) {
    std::size_t comma = spec.find(',', start);
    std::string_view part = spec.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    bool empty = true;
    for (char c : part) empty = empty && c == ' ';
    if (!empty) {
      if (i == 2) {
        // The border has one colour, its foreground: "B" or "B/N" alike.
        if (auto p = parse_pair(part, 0)) *parts[i] = *p & 0x0F;
      } else if (auto p = parse_pair(part, *parts[i])) {
        *parts[i] = *p;
      }
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

}  // namespace qz
