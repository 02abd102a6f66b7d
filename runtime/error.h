// Run-time errors and the error report.
//
// Whatever fails without having been tested beforehand (a bad expression, a damaged file, a change
// without its lock) reaches Runtime::fail() with an Error. The report writes procedure, step and kind on
// row 0 and "QUIT? (Q/A/I) " at column 60 (a cause cut short there stands whole on the bottom rows
// too), discards the keys typed before it appeared and those of its first half second, then waits for
// one of the three keys:
//   Q  throws QuitProgram: the main procedure closes every file, restores the terminal and ends;
//   A  throws AbortCommand: the command is abandoned and the prompt comes back;
//   I  returns: the failing operation gives its neutral result and the command goes on.
// These exceptions are the only ones that cross module boundaries; they are caught once, by the
// prompt loop (AbortCommand, NeedsTerminal) and by the main procedure (QuitProgram). End of input
// counts as Q. Without a screen (a script) the report is not shown: its text goes to the message
// stream and the run ends as after Q.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qz {

enum class ErrorKind {
  Syntax,             // an expression text that does not parse; detail: position and text
  UndefinedName,      // a variable, field, alias or function that does not exist; detail: the name
  TypeMismatch,       // operands or a stored value of the wrong type; detail: the operator or name
  ArgumentCount,      // wrong number of arguments; detail: the function
  ArgumentType,       // an argument of the wrong type or range; detail: the function
  ZeroDivide,         // detail: the operator
  StringTooLong,      // a text result over the limit; detail: the function or operator
  NestingTooDeep,     // parentheses, calls or macros nested past the limit
  ArrayBounds,        // an element index outside the array; detail: the name
  FileOpen,           // a file that cannot be opened or created; detail: the file and the reason
  FileFormat,         // a file whose content cannot be made sense of; detail: the file and the fault
  FileIo,             // a read or write that failed; detail: the file and the reason
  NotLocked,          // a change without the record lock, the file lock or exclusive use
  NotExclusive,       // an operation that needs exclusive use
  NoDatabase,         // an operation on an empty work area
  NotIndexed,         // an operation that needs a controlling index
  Operation,          // any other refused operation; detail says which
};

// The report's words for a kind, e.g. "wrong type".
const char* error_kind_text(ErrorKind kind);

struct Error {
  ErrorKind kind;
  std::string detail;  // the culprit first where there is one: "NOSUCH", "CUSTOMER.DBF: header cut short"
};

// The report's row-0 text, in plain words and cut to width: the procedure and its step, what went
// wrong, and the culprit quoted ("PACK step 2: cannot open \"*.DBF\": file not found",
// "SHOW step 2: unknown name \"NOSUCHVAR\""); std::string::npos for the whole text.
std::string error_report_text(std::string_view procedure, int step, const Error& error, std::size_t width);

struct AbortCommand {};
struct QuitProgram {};
// A wait for a key that can never come: a script has no keyboard (terminal.h, Terminal::lines()).
// The command is abandoned as by the report's A (whatever cleans up on AbortCommand cleans up on
// this) and the prompt loop says that it needs a terminal.
struct NeedsTerminal : AbortCommand {};

}  // namespace qz
