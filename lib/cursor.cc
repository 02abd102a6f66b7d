/*
 * Maps a keyword to a scan-line value, then to a console cursor shape; both steps need the same
 * mono flag, which picks table column and cell height.
 */
#include "lib/cursor.h"

#include "runtime/console/console.h"
#include "runtime/value/text.h"

namespace qz {

std::optional<uint16_t> cursor_value(std::string_view keyword, bool mono) {
  for (const CursorKeyword& k : kCursorKeywords)
    if (equal_ignoring_case(keyword, k.word)) return mono ? k.mono : k.colour;
  return std::nullopt;
}

CursorShape cursor_shape_for(uint16_t value, bool mono) {
  const int first = value >> 8, last = value & 0xFF;
  // Must precede the block test: "off" is 0x2020, whose masked first line is also 0.
  if (first & 0x20) return CursorShape::Hidden;
  const int cell_lines = mono ? 13 : 8;
  if ((first & 0x1F) == 0) return CursorShape::Block;
  const int lines = (last & 0x1F) - (first & 0x1F) + 1;
  // Colour 0x0407 spans 4 lines, 12 >= 8, so Half; 0x0607 spans 2, 6 < 8, so Underline.
  return lines * 3 >= cell_lines ? CursorShape::Half : CursorShape::Underline;
}

void CURSOR(Console& console, std::string_view keyword) {
  const bool mono = !console.is_colour();
  if (auto v = cursor_value(keyword, mono)) console.set_cursor_shape(cursor_shape_for(*v, mono));
}

}  // namespace qz
