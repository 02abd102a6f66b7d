// Code page 437 and Unicode: every byte 0-255 has one character (0x00-0x1F are the PC's graphic
// glyphs: faces, arrows; 0xB0-0xDF the frames and blocks). The terminal back end draws with
// to_unicode() and turns typed characters back into bytes with from_unicode().
#pragma once

#include <cstdint>
#include <optional>

namespace qz {

char32_t cp437_to_unicode(uint8_t byte);
// The byte for a character, or nullopt when code page 437 has none.
std::optional<uint8_t> cp437_from_unicode(char32_t ch);

}  // namespace qz
