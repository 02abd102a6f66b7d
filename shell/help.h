// The help screen F1 shows at the prompt: the commands by topic and the keys, over the whole screen,
// until any key; then the screen as it was.
#pragma once

namespace qz {

class Console;

void show_help(Console& console);

}  // namespace qz
