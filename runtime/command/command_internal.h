// Private to the command processor (command*.cc): the output a command writes, the parsed arguments
// and the built-ins' table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/os/io.h"

namespace qz {

class Console;
struct Settings;

namespace command {

// Where a command's output goes: the console as line output, a file (opened by the redirection), or
// nowhere (NUL). Lines end in CR LF as the classic processor writes them; on the console CR returns
// to column 0, LF starts a new line (scrolling at the bottom), a tab moves to the next multiple of 8.
class Output {
 public:
  static Output to_console(Console& console);
  static Output to_file(OsFile file, uint64_t at);
  static Output discard();

  // Code-page bytes as they are (TYPE, the listing).
  void bytes(std::string_view b);
  void line(std::string_view text) {
    bytes(text);
    bytes("\r\n");
  }
  // Writes what is buffered for a file.
  void flush();
  // The first write error, 0 when none.
  int error() const { return error_; }
  Console* console() const { return console_; }

 private:
  Console* console_ = nullptr;
  OsFile file_;
  uint64_t at_ = 0;
  bool discard_ = false;
  int error_ = 0;
  std::string buffer_;   // bytes for the file not yet written
};

// What a built-in gets: its argument words (blank-separated, double quotes group and are removed),
// the output and the run time's settings.
struct Call {
  Console& console;
  Settings& settings;
  Output& out;
  std::vector<std::string> args;
  // The arguments from this one on are names: their * and ? are characters, not wildcards.
  std::size_t first_name = SIZE_MAX;
  bool is_name(std::size_t i) const { return i >= first_name; }
};

using Builtin = int (*)(Call& call);

// The built-in a command word names, ignoring case: the whole word, or a built-in's name followed in
// the word by '\\', '/' or '.' (CD.., DIR\DATA), as the classic processor reads them. *name_len is the
// length of the name within the word. nullptr when the word names no built-in.
Builtin find_builtin(std::string_view word, std::size_t* name_len);

// --- Names and wildcards (command_names.cc) ---------------------------------------------------------

// Whether a name holds * or ?.
bool has_wildcards(std::string_view name);
// DOS matching of a name against a pattern, ignoring case: name and pattern are each split at their
// last period into a base and an extension, and each part is matched on its own (* any run, ? one
// character or none at the end of the part). A pattern without a period matches names without one.
bool wildcard_match(std::string_view pattern, std::string_view name);
// The name a rename pattern makes of a name: in each part ? takes the character at its place, * the
// rest of the part, other characters stand.
std::string rename_by_pattern(std::string_view pattern, std::string_view name);

// A name typed with a directory part and a last component: the directory (resolved, absolute) and the
// component; nullopt when the directory does not exist. A name that designates a directory gives that
// directory and an empty component.
struct Place {
  std::string dir;
  std::string last;
};
std::optional<Place> place_of(std::string_view name, const Settings& settings);

// The entries of dir whose names match the pattern, sorted by name ignoring case; names beginning
// with a period are left out unless the pattern begins with one ("." and ".." only when with_dots).
// literal: the pattern is a name, its * and ? match only themselves (the case still ignored).
struct Entry {
  std::string name;
  std::string path;
  bool is_dir = false;
  uint64_t size = 0;
  int64_t mtime = 0;  // seconds since the epoch
};
std::vector<Entry> list_matches(const std::string& dir, std::string_view pattern, bool with_dots, bool literal = false);

// The open of the file another user (or another open of this program) holds, through the data
// files' open-mode lock, or a file that cannot be opened for writing: DOS's "Access denied". When
// free, *hold keeps the file open with the lock taken (so it stays free until released).
bool file_in_use(const std::string& path, OsFile* hold);

// The program a command word names: a word with a directory part as a file (relative to the default
// directory), else the first directory of PATH holding an executable of that name, the spelling as
// typed first, then in lower case, then any other case.
std::optional<std::string> find_program(std::string_view word, const Settings& settings);

}  // namespace command
}  // namespace qz
