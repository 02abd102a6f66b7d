// Code page 437 and Unicode: every byte 0-255 has one character (0x00-0x1F are the PC's graphic
// glyphs: faces, arrows; 0xB0-0xDF the frames and blocks). The terminal back end draws with
// to_unicode() and turns typed characters back into bytes with from_unicode().
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/value/codepage.h"  // append_utf8, and the other code pages

namespace qz {

char32_t cp437_to_unicode(uint8_t byte);
// The byte for a character, or nullopt when code page 437 has none.
std::optional<uint8_t> cp437_from_unicode(char32_t ch);

// UTF-8 text in code page 437: '?' for a character the code page lacks; a byte that does not begin a
// valid sequence passes as it is. Legends and frames are written in the source as they look (╔═╗, ↑)
// and converted once with this.
std::string cp437_of_utf8(std::string_view text);
// Code page 437 bytes as UTF-8 text: each byte's character (byte 0 as a blank).
std::string utf8_of_cp437(std::string_view bytes);

// The same for text that may end inside a sequence (a program's output read in pieces): converts what
// it can into out and returns the number of bytes taken; the rest waits for the next piece.
std::size_t cp437_of_utf8_partial(std::string_view text, std::string& out);

}  // namespace qz
