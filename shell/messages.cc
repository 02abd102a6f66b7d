/*
 * Puts a text on the shell's message row; a shorter text leaves the end of a longer earlier one
 * standing.
 */
#include "shell/messages.h"

#include "runtime/runtime.h"

namespace qz {

void message(Runtime& rt, std::string_view text) { rt.console().say(24, 1, text); }

}  // namespace qz
