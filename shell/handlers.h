// The command handlers and their argument cutting, one declaration per chain row that has them. Each
// handler does its work in the current work area, writes its messages on row 24 and returns to the
// prompt; the table in chain.cc puts them in order.
#pragma once

#include <string>

#include "shell/chain.h"

namespace qz {

class WorkArea;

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

// The immediate commands: SET EXCL, DELETE, LIST, SKIP, SEEK, READ, CLEAR and CLS.
Outcome cmd_set_exclusive(Command& cmd);
Outcome cmd_delete(Command& cmd);
Outcome cmd_list(Command& cmd);
Outcome cmd_skip(Command& cmd);
void cut_seek(Command& cmd);
Outcome cmd_seek(Command& cmd);
Outcome cmd_read(Command& cmd);
Outcome cmd_clear(Command& cmd);

// Asking the data (cmd_query.cc): LIST's forms with clauses (a list of values, FOR, WHILE, NEXT, ALL,
// OFF; false, and nothing done, when the text is not of that shape), DISPLAY, COUNT, SUM, and SET
// FILTER TO. listing_head is the start of a listing's line: the record number in seven columns and a
// blank (unless numbers is false), then the deletion mark.
bool list_with_clauses(Command& cmd, const std::string& text);
std::string listing_head(WorkArea& area, bool numbers);
Outcome cmd_display(Command& cmd);
Outcome cmd_count(Command& cmd);
Outcome cmd_sum(Command& cmd);
Outcome cmd_set_filter(Command& cmd);

// The full-screen tools: EDIT (the record editor), BROW.
Outcome cmd_edit(Command& cmd);
Outcome cmd_brow(Command& cmd);

// Structures, copying and creating: DISP STRU and MODI STRU, COPY TO ... STRU EXTE or SDF, COPY TO a
// data file, delimited text or CSV, CREATE ... FROM, CREATE.
Outcome cmd_structure(Command& cmd);
void cut_copy_to(Command& cmd);
Outcome cmd_copy_to(Command& cmd);
Outcome cmd_copy_records(Command& cmd);
void cut_create_from(Command& cmd);
Outcome cmd_create_from(Command& cmd);
void cut_create(Command& cmd);
Outcome cmd_create(Command& cmd);

// Settings and housekeeping: EJECT, CLOSE DATA / INDE, SET DEFA / DELE / INDE / PATH; the date
// style: SET CENTURY ON|OFF, SET EPOCH TO year.
Outcome cmd_eject(Command& cmd);
Outcome cmd_close(Command& cmd);
Outcome cmd_set(Command& cmd);
Outcome cmd_set_century(Command& cmd);
Outcome cmd_set_epoch(Command& cmd);
Outcome cmd_set_keepcase(Command& cmd);

// Maintenance: PACK, REINDEX and ZAP under the exclusive re-open protocol; INDEX ON under the file
// lock.
Outcome cmd_pack(Command& cmd);
Outcome cmd_reindex(Command& cmd);
void cut_index_on(Command& cmd);
Outcome cmd_index_on(Command& cmd);
Outcome cmd_zap(Command& cmd);

// Changing records: REPLACE ALL, REPLACE, APPEND FROM (delimited text and CSV: cmd_append_text) and
// APPEND BLANK.
void cut_replace_all(Command& cmd);
Outcome cmd_replace_all(Command& cmd);
void cut_replace(Command& cmd);
Outcome cmd_replace(Command& cmd);
Outcome cmd_append(Command& cmd);
Outcome cmd_append_text(Command& cmd);

// Positioning, locating and locking: GO, FLOCK(), RLOCK(), UNLOCK ALL, UNLOCK, NETERR(), LOCATE FOR,
// CONTINUE, RECALL.
void cut_go(Command& cmd);
Outcome cmd_go(Command& cmd);
Outcome cmd_flock(Command& cmd);
Outcome cmd_rlock(Command& cmd);
Outcome cmd_unlock_all(Command& cmd);
Outcome cmd_unlock(Command& cmd);
Outcome cmd_neterr(Command& cmd);
void cut_locate(Command& cmd);
Outcome cmd_locate(Command& cmd);
Outcome cmd_continue(Command& cmd);
Outcome cmd_recall(Command& cmd);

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
