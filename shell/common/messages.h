// Writing a message: one positioned write at row 24, column 1, in the current colours, without
// clearing the rest of the row (the prompt loop clears it once per entered line).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qz {

class Runtime;

void message(Runtime& rt, std::string_view text);

// What the engine found at an open or a read (runtime/db/status.h: Notice), as the shell words it on
// row 24. Every text is in messages.cc, one row per kind. Of several notices the one that matters
// most is shown: data that could be lost first, then an index that could answer wrongly.
struct Notice;
void show_notices(Runtime& rt, const std::vector<Notice>& notices);
std::string notice_text(const Notice& n);
// SEEK refused on an index that may be out of date or is damaged.
std::string seek_refused_text(const std::string& index, bool damaged);

}  // namespace qz
