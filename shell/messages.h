// Writing a message: one positioned write at row 24, column 1, in the current colours, without
// clearing the rest of the row (the prompt loop clears it once per entered line).
#pragma once

#include <string_view>

namespace qz {

class Runtime;

// The shell's colour sets: its own, and the one input happens under.
constexpr std::string_view kShellColours = "W/B,W/B,B";
constexpr std::string_view kEditColours = "W/B,W/R,B";

void message(Runtime& rt, std::string_view text);

}  // namespace qz
