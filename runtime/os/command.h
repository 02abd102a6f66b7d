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
#pragma once

#include <string_view>

namespace qz {

class Console;
struct Settings;

// Runs one command line. Returns 0 when the command succeeded.
int run_command(Console& console, Settings& settings, std::string_view line);

}  // namespace qz
