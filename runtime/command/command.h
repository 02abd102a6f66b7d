// The command processor: runs a command line the way the shell's RUN, CD, DTDIR and the tools expect
// of the classic one.
//
// Built in, with DOS semantics and case-insensitive names ('\' and '/' both separate directories,
// * and ? wildcards where DOS takes them): DIR (the classic fixed-column listing: name, extension and
// size in columns 1-23, the date mm-dd-yy in columns 24-31, the time from column 32), ERASE and DEL,
// COPY, TYPE, CD and CHDIR (change the shell's own current directory; bare CD shows it), MD and MKDIR,
// RD and RMDIR, REN and RENAME. Output redirection with > and >> works for every command; NUL discards.
// Anything else runs through $COMSPEC /c when COMSPEC is set, else /bin/sh -c, with the command word
// found case-insensitively on PATH.
//
// Output that is not redirected is written to the console as line output (it stays on the screen
// until overwritten). A command that cannot be started, or a built-in that fails ("File not found"),
// writes the processor's one-line message there; nothing is thrown and the shell goes on.
//
// Details the callers rely on:
//   - The processor works in the run time's default directory when one is set (where the engine
//     creates and finds files, so the shell's temporary files and the processor meet), else in the
//     process's current directory. CD changes the process's current directory and, when a default
//     directory is set, that too: the shell keeps one current directory, as the classic system keeps
//     one per drive. Bare CD shows it.
//   - Built-ins never search the path setting and never pass a name through a shell.
//   - A built-in's own messages go where its output goes (DIR > FILE with nothing to list writes the
//     heading and "File not found" into FILE); the messages of a command that cannot be started go
//     to the console.
//   - ERASE, REN, a COPY or a redirection onto an existing file refuse ("Access denied") a file that
//     another open holds through the data files' open-mode lock (runtime/db/locks.h) or that cannot
//     be opened for writing, as a shared DOS volume refuses to delete or overwrite a file in use (a
//     data file of this shell's own work areas included). COPY writes its
//     target beside it and renames it into place, so a failed copy leaves the target as it was; the
//     copy keeps the source's date and time.
//   - ERASE *.* asks "Are you sure (Y/N)?" on the console and reads one key.
//   - An external program runs on a terminal of its own drawn into the screen, from the cursor on
//     (runtime/command/pty_run.h): it reads the keys typed, full-screen programs (vi, less) work, and
//     what it leaves on the screen stays there; keys it did not read go back to the shell. Output
//     it sends to a redirection's file is not drawn; its errors are.
//     Without a screen (a script) it writes straight to the script's output and errors, and reads
//     nothing (run_plain).
//   - Text written to the console is UTF-8 from programs and file names (converted to code page 437,
//     '?' where it has no character) and bytes as they are from TYPE.
//   - A file a redirection names is a file the user names (runtime/os/io.h): a symbolic link in its
//     place is followed only when it is the user's own or the directory owner's.
//
// The shell's own commands (DTDIR's listing, the erasure of a temporary file) are not command lines:
// run_own_command passes the names and arguments as they stand, so nothing a user typed into a name
// (">PWN", a quote, "*") turns into a redirection or a wildcard.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qz {

class Console;
struct Settings;

// The result of a command that could not be run as asked: an unknown command word, a processor that
// cannot be started, a redirection whose file cannot be created or written to the end.
constexpr int kCommandNotRun = -1;

// Runs one command line. Returns 0 when the command succeeded, kCommandNotRun when it could not be
// run, otherwise its failure (1 for a built-in, a program's exit status, 128 + a signal's number).
int run_command(Console& console, Settings& settings, std::string_view line);

// A built-in run by the shell itself ("DIR", "ERASE", "COPY", ...), as run_command runs a line (the
// same results and messages):
//   - names: file names, each one word as it stands: blanks, quotes, > and | are characters of the
//     name, and so are * and ? (ERASE of CREATE's name.TMP erases that one file);
//   - output: empty for the console, "NUL" for nowhere, else a file of the shell's own, made new
//     (runtime/os/io.h, CreatePolicy::Private: never through a link or another user's file);
//   - arguments: what the user typed for the command (DTDIR's DIR arguments), before the names:
//     blank-separated words, double quotes grouping, wildcards as the built-in takes them; nothing in
//     them is a redirection.
// A command that names no built-in is kCommandNotRun.
int run_own_command(Console& console, Settings& settings, std::string_view command,
                    const std::vector<std::string>& names, std::string_view output = {},
                    std::string_view arguments = {});

}  // namespace qz
