// Writing a message: one positioned write at the message row (24) from column 1 (kMessageRow and
// kMessageCol, runtime/console/screen.h), in the current colours, without clearing the rest of the row
// (the prompt loop clears it once per entered line). The shell's handlers and the tools write every
// message through message(), which says that something was not done, or note(), which tells what
// happened; the two look alike on the screen, and in a script only message() makes the run's exit
// status 1 (Console::message, MessageKind).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/console/screen.h"
#include "runtime/console/terminal.h"

namespace qz {

class Runtime;
class Value;
class WorkArea;

// The prompt's row, above the message row (kMessageRow).
constexpr int kPromptRow = 23;

// Line output that reached the prompt's row is lifted above it first (Console::lift_output_above).
void message(Runtime& rt, std::string_view text);
void note(Runtime& rt, std::string_view text);
// Several things to say: the first on row 24, alone, as the message row has always shown one; the
// others as lines listed above the prompt, in order (without a screen, message lines of the same
// kind). Nothing for none.
void say_several(Runtime& rt, const std::vector<std::string>& texts, MessageKind kind = MessageKind::Failure);
// A question on the message row: the question from column 1, the answer one column after it, read
// until it is one of Y y N n (answer holds what is offered; it must outlive the call). True for Y or y.
// Nothing else on the row is cleared.
bool ask_yes_no(Runtime& rt, std::string_view question, Value& answer);

// A change asked with no current record (record_lock's kNoRecord), on row 24: "No database is in
// use" without a file, else "No record at the end of the file" and the command's tail
// (".....Delete not done").
void say_no_record(Runtime& rt, std::string_view tail);
// "Printed to PRN.TXT": where the printer's output went (its spool file), after a print-out; a note.
void say_printed(Runtime& rt);
// A print-out that could not be written: another user's spool file on row 24 ("File PRN.TXT belongs
// to another user...Not printed"); any other failure to the error report.
void printer_failed(Runtime& rt);

// What the engine found at an open or a read, or what a rebuilt file could not keep of who may use
// the file it replaced (runtime/db/status.h: Notice), as the shell words it on row 24. Every text is
// in messages.cc, one per kind. Of several notices the one that matters most stands on row 24 (data
// that could be lost first, then an index that could answer wrongly, then who may use a file); the
// others, each once, are listed above the prompt as output lines are. A file on a share that breaks
// sharing is said once a session per file (Runtime::said_once keeps it), and then passed over; so is a
// marker ignored beside a file (kMarkerIgnored), once per marker. Notices are notes: the open went
// through. True when a notice was shown.
struct Notice;
bool show_notices(Runtime& rt, const std::vector<Notice>& notices);
std::string notice_text(const Notice& n);
// The open's notice of a memo file that could not be opened (kMemoMissing), as notice_text words it;
// "" when the area's file has its memo file, or needs none. A memo window shows its text view-only
// under this message: nothing typed there could be stored.
std::string memo_missing_text(const WorkArea& area);
// A refused engine call (status.h: Status::refused) in a word: the text of its cause, naming file
// (as the message about the command's file names it), on row 24; true when so. Any other status is
// left to the caller.
class Status;
bool say_refusal(Runtime& rt, const Status& status, const std::string& file);
// Why a file opened read-only may not be changed, on row 24: the area's notice that made it so
// (kReadOnly or kMemoReadOnly, naming the file this user may not write). False, and nothing said,
// when the area's file is writable (or the area is empty).
class WorkArea;
bool say_read_only(Runtime& rt, const WorkArea& area);
// SEEK refused on an index that may be out of date or is damaged.
std::string seek_refused_text(const std::string& index, bool damaged);

}  // namespace qz
