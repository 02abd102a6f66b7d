// The cursor-shape keywords of CURSOR() and what their shapes look like on this terminal.
//
// A shape is the 16-bit value the PC video BIOS takes (service 01h): the high byte is the first scan
// line, the low byte the last; bit 5 of the first line hides the cursor. Monochrome (mode 7) cells
// have scan lines 0-12 for the cursor, colour cells 0-7. Here a display without colours counts as
// mode 7.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "runtime/console/screen.h"

namespace qz {

class Console;

struct CursorKeyword {
  std::string_view word;
  uint16_t mono;    // video mode 7
  uint16_t colour;  // every other mode
};

inline constexpr CursorKeyword kCursorKeywords[] = {
    {"std", 0x0B0C, 0x0607},   // lines 11-12 / 6-7
    {"off", 0x2020, 0x2020},   // hidden
    {"half", 0x070C, 0x0407},  // lines 7-12 / 4-7
    {"full", 0x000C, 0x0007},  // lines 0-12 / 0-7
};

// The shape a keyword gives: the whole text must equal a keyword, letter case aside.
std::optional<uint16_t> cursor_value(std::string_view keyword, bool mono);

// The terminal's nearest cursor for a BIOS shape: hidden when bit 5 of the first line is set; a block
// when it starts at line 0; half when it covers a third of the cell or more; otherwise an underline.
CursorShape cursor_shape_for(uint16_t value, bool mono);

// CURSOR(keyword) from C++: the keyword's shape for the display's mode ("OFF" hides the cursor,
// "STD" the standard one); an unknown keyword changes nothing. What the full-screen tools call.
void CURSOR(Console& console, std::string_view keyword);

}  // namespace qz
