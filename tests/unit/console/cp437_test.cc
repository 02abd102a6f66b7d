/*
 * Checks the mapping between code page 437 bytes and Unicode in both directions: literal glyphs
 * first, then all 256 bytes there and back, then whole UTF-8 strings.
 */
#include "runtime/console/cp437.h"

#include <gtest/gtest.h>

namespace qz {
namespace {

TEST(Cp437, KnownGlyphs) {
  struct Case {
    uint8_t byte;
    char32_t ch;
  } cases[] = {
      {0x01, U'☺'}, {0x03, U'♥'}, {0x10, U'►'}, {0x11, U'◄'}, {0x18, U'↑'}, {0x19, U'↓'},
      {0x1F, U'▼'}, {'A', U'A'},  {0x7F, U'⌂'}, {0x80, U'Ç'}, {0x82, U'é'}, {0x9E, U'₧'},
      {0xB3, U'│'}, {0xBA, U'║'}, {0xBB, U'╗'}, {0xBC, U'╝'}, {0xC8, U'╚'}, {0xC9, U'╔'},
      {0xCA, U'╩'}, {0xCB, U'╦'}, {0xCD, U'═'}, {0xDB, U'█'}, {0xE1, U'ß'}, {0xFE, U'■'},
      {0xFF, U'\u00A0'},
  };
  for (const Case& c : cases) {
    // The cast makes a failure print the byte as a number, not as a raw character.
    EXPECT_EQ(cp437_to_unicode(c.byte), c.ch) << int(c.byte);
    EXPECT_EQ(cp437_from_unicode(c.ch), c.byte) << int(c.byte);
  }
}

TEST(Cp437, EveryByteRoundTripsAndCharactersAreDistinct) {
  // An int counter, since a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int b = 0; b < 256; ++b) {
    char32_t ch = cp437_to_unicode(static_cast<uint8_t>(b));
    // This also proves the characters distinct: if two bytes shared one, the reverse lookup could
    // return only one of them.
    EXPECT_EQ(cp437_from_unicode(ch), b) << b;
  }
}

TEST(Cp437, MissingCharactersAndAliases) {
  EXPECT_FALSE(cp437_from_unicode(U'€').has_value());
  EXPECT_FALSE(cp437_from_unicode(U'ø').has_value());
  EXPECT_FALSE(cp437_from_unicode(0x10FFFF).has_value());
  EXPECT_EQ(cp437_from_unicode(U'β'), 0xE1);  // the code page's ß stands for beta too
  EXPECT_EQ(cp437_from_unicode(U'μ'), 0xE6);
}

// Code page 437 text as UTF-8 and back gives every byte again; the encoder covers one to four bytes.
TEST(Cp437, Utf8OfTheCodePageRoundTrips) {
  std::string all;
  // Starts at 1, so byte 0 is covered only by the single-byte round trip above.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(cp437_of_utf8(utf8_of_cp437(all)), all);
  EXPECT_EQ(utf8_of_cp437("\xC9\xCD\xBB"), "╔═╗");
  std::string out;
  // One, two, three and four bytes in turn, 10 in all; the last character is outside the code
  // page, so the encoder is called directly.
  for (char32_t c : {U'A', U'é', U'═', U'😀'}) append_utf8(out, c);
  EXPECT_EQ(out, "Aé═😀");
}

}  // namespace
}  // namespace qz
