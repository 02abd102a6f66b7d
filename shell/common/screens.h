// What the shell and its full-screen tools share on the screen: their colour sets, which are applied
// only in colour mode.
#pragma once

#include <string_view>

namespace qz {

// Colour strings as runtime/console/colour.h reads them: "standard,enhanced,border".
// The prompt and the shell's own output.
constexpr std::string_view kShellColours = "W/B,W/B,B";
// A tool's screen, and the input that happens under it in the enhanced colour.
constexpr std::string_view kEditColours = "W/B,W/R,B";
// The framed key legends and panels (BROWSE, the structure editor, the memo keys), and a question on
// row 24 whose answer is typed in the enhanced colour.
constexpr std::string_view kLegendColours = "N/BG,W/R,B";
// A key legend or prompt of one row (the record editor's legends, MREAD's prompt): the standard colour
// only, the others left as they are.
constexpr std::string_view kLegendLineColours = "N/BG";
// The memo window and its frame.
constexpr std::string_view kWindowColours = "GR+/N,GR+/N,B";

}  // namespace qz
