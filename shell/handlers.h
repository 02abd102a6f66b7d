// The command handlers and their argument cutting, one declaration per chain row that has them. Each
// handler does its work in the current work area, writes its messages on row 24 and returns to the
// prompt; the table in chain.cc puts them in order.
#pragma once

#include "shell/chain.h"

namespace qz {

// Session: QUIT and the answer to a line nothing recognised.
Outcome cmd_quit(Command& cmd);
Outcome cmd_unidentified(Command& cmd);

// Showing values: ? and @ ... SAY.
void cut_show(Command& cmd);
Outcome cmd_show(Command& cmd);
void cut_at(Command& cmd);
Outcome cmd_at(Command& cmd);

// name = expression.
void cut_assign(Command& cmd);
Outcome cmd_assign(Command& cmd);

}  // namespace qz
