#include "runtime/console/colour.h"

#include <gtest/gtest.h>

namespace qz {
namespace {

TEST(Colour, StringsTable) {
  const ColourSet start{0x07, 0x70, 0x00};
  struct Case {
    const char* text;
    ColourSet want;
  } cases[] = {
      {"W/B,W/R,B", {0x17, 0x47, 0x01}},
      {"W/B,W/B,B", {0x17, 0x17, 0x01}},
      {"N/BG,W/R,B", {0x30, 0x47, 0x01}},
      {"GR+/N,GR+/N,B", {0x0E, 0x0E, 0x01}},
      {"W+/B", {0x1F, 0x70, 0x00}},
      {"GR*/N", {0x86, 0x70, 0x00}},
      {"w+*/rb", {0xDF, 0x70, 0x00}},      // case ignored; blink is bit 7, bright bit 3
      {"BG/GB,RB/BR", {0x33, 0x55, 0x00}},  // letters in either order
      {"RG/N", {0x06, 0x70, 0x00}},
      {"", {0x07, 0x70, 0x00}},             // the defaults
      {"   ", {0x07, 0x70, 0x00}},
      {",W/R", {0x07, 0x47, 0x00}},         // an empty part keeps its value
      {",,R", {0x07, 0x70, 0x04}},
      {"R", {0x04, 0x70, 0x00}},            // no background: the current one stays
      {"B/N/W", {0x07, 0x70, 0x00}},        // garbage leaves that part alone
      {"Q/B,W/R", {0x07, 0x47, 0x00}},
      {"WB/N", {0x07, 0x70, 0x00}},
      {"W/B,W/R,B,GR/N,X", {0x17, 0x47, 0x01}},  // parts past the third are ignored
  };
  for (const Case& c : cases) EXPECT_EQ(parse_colours(c.text, start), c.want) << c.text;
}

TEST(Colour, EmptyRestoresDefaultsFromAnyState) {
  ColourSet c = parse_colours("W/B,W/R,B", ColourSet{});
  EXPECT_EQ(parse_colours("", c), ColourSet{});
  // Applying a partial string works from the current colours, not the defaults.
  EXPECT_EQ(parse_colours(",N/W", c), (ColourSet{0x17, 0x70, 0x01}));
}

}  // namespace
}  // namespace qz
