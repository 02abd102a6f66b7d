/*
 * Walks environ directly, splitting each entry at its first '=', so values may contain more;
 * entries without one are skipped.
 */
#include "runtime/os/env.h"

#include <unistd.h>

namespace qz {

std::optional<std::string> environment_entry(std::string_view name) {
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    std::size_t eq = entry.find('=');
    if (eq != std::string_view::npos && entry.substr(0, eq) == name) return std::string(entry.substr(eq + 1));
  }
  return std::nullopt;
}

}  // namespace qz
