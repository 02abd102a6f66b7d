// The help screen F1 shows at the prompt: the commands by topic and the keys, over the whole screen,
// until any key; then the screen as it was.
#pragma once

#include <span>
#include <string_view>

namespace qz {

class Console;

void show_help(Console& console);
// The screen's rows from row 0, as UTF-8 (drawn in code page 437, one column a character).
std::span<const std::string_view> help_rows();

}  // namespace qz
