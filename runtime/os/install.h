// Where the program's own files are: the data files installed with it (DTDIR.QZR) and the user's own
// state directory for copies of them. The installed files are found relative to the running program,
// not to a fixed prefix, so an install under DESTDIR, a moved tree or the build directory works alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qz {

// The directory of the running program (its binary, links resolved); "" when it cannot be told.
std::string program_directory();

// The file installed with the program: beside it (the build directory), else in ../share/qzrix/ from
// it (an install). nullopt when neither exists.
std::optional<std::string> installed_file(std::string_view name);

// The user's own directory for the program's state: $XDG_STATE_HOME/qzrix, else ~/.local/state/qzrix,
// made (mode 0700) when missing. nullopt when there is no home or it cannot be made.
std::optional<std::string> user_state_directory();

}  // namespace qz
