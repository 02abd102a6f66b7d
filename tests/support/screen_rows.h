// Whole-screen assertions for the full-screen tools: expected rows are written as the screens print
// them (UTF-8 in the source, frames and arrows included: "╔═══╗", "↑ ↓") and compared with the code
// page 437 bytes of the screen, trailing blanks ignored on both sides. A failure lists every row that
// differs, expected above actual, so one run shows the whole picture.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/console/colour.h"
#include "runtime/console/cp437.h"
#include "runtime/console/screen.h"
#include "runtime/value/text.h"

namespace qz::test {

inline std::string trimmed_row(const Screen& s, int row) { return std::string(rtrim(s.row_text(row))); }

// A screen row as UTF-8, for messages.
inline std::string utf8_row(std::string_view cp437) { return utf8_of_cp437(cp437); }

// Rows first, first + 1, ... hold the expected texts.
inline testing::AssertionResult rows_are(const Screen& s, int first, const std::vector<std::string>& expected) {
  std::string diff;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const int row = first + static_cast<int>(i);
    const std::string want(rtrim(cp437_of_utf8(expected[i])));
    const std::string got = trimmed_row(s, row);
    if (got != want)
      diff += "row " + std::to_string(row) + "\n  want |" + expected[i] + "|\n  got  |" + utf8_row(got) + "|\n";
  }
  if (diff.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "\n" << diff;
}

// The rows named hold the texts; every other row is blank.
inline testing::AssertionResult screen_is(const Screen& s, const std::map<int, std::string>& rows) {
  std::string diff;
  for (int row = 0; row < kRows; ++row) {
    auto it = rows.find(row);
    const std::string shown = it == rows.end() ? std::string() : it->second;
    testing::AssertionResult r = rows_are(s, row, {shown});
    if (!r) diff += r.message();
  }
  if (diff.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << diff;
}

// The attribute a colour string's standard or enhanced pair gives ("W/B,W/R,B": 0x17 and 0x47).
inline uint8_t standard_attr(std::string_view colours) { return parse_colours(colours, ColourSet{}).standard; }
inline uint8_t enhanced_attr(std::string_view colours) { return parse_colours(colours, ColourSet{}).enhanced; }

// Every cell of row from col for n cells has attr.
inline testing::AssertionResult cells_have(const Screen& s, int row, int col, int n, uint8_t attr) {
  for (int c = col; c < col + n && c < kCols; ++c)
    if (s.at(row, c).attr != attr)
      return testing::AssertionFailure() << "row " << row << " col " << c << ": attr 0x" << std::hex
                                         << int(s.at(row, c).attr) << ", want 0x" << int(attr);
  return testing::AssertionSuccess();
}

}  // namespace qz::test
