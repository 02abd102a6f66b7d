// The network helpers: opening, locking and appending with timed retries. Each makes one attempt and,
// while another user stands in the way, keeps retrying at a fixed interval for `wait` seconds (0: for
// ever; negative: not at all). Every interval is a wait for a key of at most that length, on the run
// time's clock: a key pressed during it ends the wait at once; the keys typed during the waits are
// handed on, in order, to whatever reads keys after the helper (a line typed meanwhile reaches the
// prompt whole). None of them writes a message when the time runs out: the callers do. The caller's wait is a copy, counted down here.
#pragma once

#include <string_view>

namespace qz {

class Runtime;
class Status;
class WorkArea;

// Opens file in the current work area (closing what it held), exclusive when ex_use, otherwise as the
// exclusive setting says, with its own name as alias. Attempts one second apart. True when open; false:
// the area is empty. An open the engine refuses for good (status.h: Status::refused; say a file this
// user may only read, asked for exclusive use) is not retried: false at once, nothing said. Another
// failure than "in use" goes to the error report; after Ignore the result is true with the area empty.
bool NET_USE(Runtime& rt, std::string_view file, bool ex_use, double wait);

// The file lock of the current area: an attempt, then one every half second. True at once on an
// exclusive file. A lock granted on a file that could not then be read again is given up and goes to
// the error report; the helper tries no more and answers false.
bool FIL_LOCK(Runtime& rt, double wait);

// The lock of the current record: two attempts back to back, then one every half second. With no
// current record (end of file, or no file): false at once when a limit was given; with wait 0 the
// program writes "Unexpected EOF condition - Please reindex files", waits for a key, closes every file
// and ends (QuitProgram). A record that could not be read again once locked: as FIL_LOCK.
bool REC_LOCK(Runtime& rt, double wait);

// REC_LOCK, saying why it answered false, for a caller whose message would otherwise claim a refusal
// that never happened: refused only when another user held the record for the whole wait.
enum class RecordLock {
  kLocked,    // the current record is locked (or the file is open for exclusive use)
  kRefused,   // another user held it: the wait ran out
  kNoRecord,  // no current record (end of file, or no file): nothing was attempted
  kReported,  // the record could not be read again once locked: the error report has been shown
};
RecordLock record_lock(Runtime& rt, double wait);

// Appends a blank record to the current area (in a shared file it comes locked) and reads it again:
// two attempts back to back, then one every half second.
bool ADD_REC(Runtime& rt, double wait);

// Before a change. A file opened read-only (this user may read but not write it or its memo file, or
// it holds what this shell does not keep exactly: status.h, read_only_here) can never be changed,
// and nobody else is in the way: waiting would not help. Every command and tool that changes the data
// or memo file asks this before its lock helper: false, at once, with row 24 saying why ("File
// CUSTOMER.DBF is read-only for you...Changes not possible", "File D4.DBF is read-only here...Replace
// not done" with what "Replace"), when the current area's file is such a file; true otherwise (an
// empty area too: the helpers answer that).
bool may_change(Runtime& rt, std::string_view what = {});
// The outcome of a change to area's file: refused because the file is read-only, it is said as
// may_change says it; refused because the field holds a memo of binary data, "Memo field PIC holds
// binary data...Not changed"; any other failure goes to the error report.
void check_change(Runtime& rt, const WorkArea& area, const Status& status, std::string_view what = {});

}  // namespace qz
