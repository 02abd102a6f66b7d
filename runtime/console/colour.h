// Colour strings: "standard,enhanced,border" with each pair "fg/bg", as in "W/B,W/R,B". Letters
// N B G BG R RB GR W (either order: BG = GB, RB = BR, GR = RG), '+' for bright foreground, '*' for
// blink; case is ignored. A part left empty keeps its current value; the empty string as a whole
// restores the defaults (standard W/N, enhanced N/W, border N). Unknown letters in a pair leave that
// part unchanged.
#pragma once

#include <cstdint>
#include <string_view>

namespace qz {

struct ColourSet {
  uint8_t standard = 0x07;
  uint8_t enhanced = 0x70;
  uint8_t border = 0x00;
  bool operator==(const ColourSet&) const = default;
};

// Applies spec to current and returns the result.
ColourSet parse_colours(std::string_view spec, const ColourSet& current);

}  // namespace qz
