// The command handlers and their argument cutting, one declaration per chain row that has them. Each
// handler does its work in the current work area, writes its messages on row 24 and returns to the
// prompt; the table in chain.cc puts them in order.
#pragma once

#include "shell/chain.h"

namespace qz {

// Session: QUIT and the answer to a line nothing recognised.
Outcome cmd_quit(Command& cmd);
Outcome cmd_unidentified(Command& cmd);

// Choosing the work area and opening files: SELECT, USE.
void cut_select(Command& cmd);
Outcome cmd_select(Command& cmd);
Outcome cmd_use(Command& cmd);

// Showing and getting values: ?, and @ ... SAY / GET.
void cut_show(Command& cmd);
Outcome cmd_show(Command& cmd);
void cut_at(Command& cmd);
Outcome cmd_at(Command& cmd);

// The command processor's commands: RUN, DTDIR (the dated directory listing), CD.
void cut_run(Command& cmd);
Outcome cmd_run(Command& cmd);
void cut_dtdir(Command& cmd);
Outcome cmd_dtdir(Command& cmd);
void cut_cd(Command& cmd);
Outcome cmd_cd(Command& cmd);

// name = expression.
void cut_assign(Command& cmd);
Outcome cmd_assign(Command& cmd);

}  // namespace qz
