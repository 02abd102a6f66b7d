// The program's environment block.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qz {

// The value of the first environment entry whose name (the text before its '=') equals name exactly,
// letter case included, searching the entries in their order; nullopt when none does.
std::optional<std::string> environment_entry(std::string_view name);

}  // namespace qz
