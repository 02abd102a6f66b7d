// Writing a message: one positioned write at the message row (24) from column 1 (kMessageRow and
// kMessageCol, runtime/console/screen.h), in the current colours, without clearing the rest of the row
// (the prompt loop clears it once per entered line). The shell's handlers and the tools write every
// message through message().
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/console/screen.h"

namespace qz {

class Runtime;
class Value;

// The prompt's row, above the message row (kMessageRow).
constexpr int kPromptRow = 23;

// Line output that reached the prompt's row is lifted above it first (Console::lift_output_above).
void message(Runtime& rt, std::string_view text);
// A question on the message row: the question from column 1, the answer one column after it, read
// until it is one of Y y N n (answer holds what is offered; it must outlive the call). True for Y or y.
// Nothing else on the row is cleared.
bool ask_yes_no(Runtime& rt, std::string_view question, Value& answer);

// "Printed to PRN.TXT": where the printer's output went (its spool file), after a print-out.
void say_printed(Runtime& rt);

// What the engine found at an open or a read, or what a rebuilt file could not keep of who may use
// the file it replaced (runtime/db/status.h: Notice), as the shell words it on row 24. Every text is
// in messages.cc, one per kind. Of several notices the one that matters most is shown: data that could
// be lost first, then an index that could answer wrongly, then who may use a file.
struct Notice;
void show_notices(Runtime& rt, const std::vector<Notice>& notices);
std::string notice_text(const Notice& n);
// SEEK refused on an index that may be out of date or is damaged.
std::string seek_refused_text(const std::string& index, bool damaged);

}  // namespace qz
