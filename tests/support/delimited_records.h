// The records a delimited parser cuts from a text given to it step bytes more at a time (0: all at
// once), as the unit tests and the fuzz target read them.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/db/delimited.h"

namespace qz::test {

using Records = std::vector<std::vector<std::string>>;

// nullopt when the parser breaks its contract: more asked for at the end, or a record that took
// nothing or more than it was given.
inline std::optional<Records> delimited_records(const Dialect& d, std::string_view text, std::size_t step = 0) {
  DelimitedParser parser(d);
  Records out;
  std::vector<std::string_view> fields;
  std::size_t at = 0, have = step ? std::min(step, text.size()) : text.size();
  while (true) {
    std::size_t used = 0;
    const bool at_end = have == text.size();
    const auto r = parser.next(text.substr(at, have - at), at_end, &fields, &used);
    if (r == DelimitedParser::Result::kEnd) return out;
    if (r == DelimitedParser::Result::kNeedMore) {
      if (at_end) return std::nullopt;
      have = std::min(text.size(), have + step);
      continue;
    }
    if (used == 0 || used > have - at) return std::nullopt;
    out.emplace_back(fields.begin(), fields.end());
    at += used;
  }
}

}  // namespace qz::test
