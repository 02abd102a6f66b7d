// Files as users name them. One resolution, used by every open and every existence test (FILE()
// included), so that a name that "exists" is also the name that opens:
//   - blanks around the name are ignored and '\' is accepted as a directory separator;
//   - a default extension is added when the last component of the name has no period;
//   - a relative name is sought in the default directory (the current one when none is set), then in
//     each directory of the path setting (separated by blanks, ';' or ','); an absolute name only where
//     it says;
//   - the paths returned are absolute (relative settings are taken from the current directory at the
//     time of the call), so an open file's path stays right after CD changes the current directory;
//   - in each place an exact match wins; otherwise each component matches case-insensitively, so
//     USE CUSTOMER opens customer.dbf.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/settings.h"

namespace qz {

// The name with blanks trimmed, '\' turned into '/', and ext (".DBF") added when the last component has
// no period. An empty ext adds nothing.
std::string normal_file_name(std::string_view name, std::string_view ext);

// The path of the existing file the name designates, or nullopt. Directories do not count.
std::optional<std::string> find_file(std::string_view name, std::string_view ext, const Settings& settings);

// What a name designates, for a command that says why it cannot open what is there: the file
// find_file finds; else, resolved the same way, a directory or another entry that is no regular file
// (a FIFO, a device, a socket); nullopt when nothing has that name.
enum class EntryKind { kFile, kDirectory, kOther };
struct Entry {
  std::string path;
  EntryKind kind;
};
std::optional<Entry> find_entry(std::string_view name, std::string_view ext, const Settings& settings);

// Where a file to be created under this name goes: an existing file of that name in the default
// directory (or where an absolute or explicit path says), matched as find_file matches, so that it is
// replaced; otherwise the name as typed in the default directory.
std::string new_file_path(std::string_view name, std::string_view ext, const Settings& settings);

// The default directory as the resolution uses it: absolute, matched case-insensitively where it does
// not exist as written.
std::string default_directory(const Settings& settings);

// The existing directory a name designates (relative to the default directory, or absolute; '\'
// accepted; each component matched case-insensitively where it does not exist as written); the
// default directory itself for an empty name; nullopt when there is none. The path is not searched.
std::optional<std::string> find_directory(std::string_view name, const Settings& settings);

// FILE(): whether the name designates an existing file; no extension is added.
bool file_exists(std::string_view name, const Settings& settings);

// The companion file of path with another extension (".DBT" beside a ".DBF"): an existing file of that
// base name in the same directory matched case-insensitively, else the name spelled in the case of
// path's own extension.
std::string companion_path(const std::string& path, std::string_view ext);

// The last component of a path without its extension, upper case: the default alias.
std::string base_name_upper(const std::string& path);
// The last component of a path, as the messages name files.
std::string display_name(const std::string& path);

}  // namespace qz
