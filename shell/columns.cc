/*
 * Searches, cuts and converts the text of one command line, keeping no state. Columns come in and
 * go out counted from 1, and each function turns them into 0-based offsets only where it touches
 * the view, so a column found by one can start the next. Test find_from's 0 for no match first:
 * blank_from, rest_from and span would read it as column 1.
 */
#include "shell/columns.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "runtime/value/text.h"

namespace qz::columns {

bool prefix(std::string_view line, std::string_view text) {
  return line.size() >= text.size() && line.substr(0, text.size()) == text;
}

bool contains(std::string_view line, std::string_view text) {
  return !text.empty() && line.find(text) != std::string_view::npos;
}

int find_from(std::string_view line, std::string_view text, int from) {
  if (from < 1) from = 1;
  if (text.empty() || static_cast<std::size_t>(from) > line.size()) return 0;
  std::size_t p = line.find(text, static_cast<std::size_t>(from - 1));
  return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

int blank_from(std::string_view line, int from) {
  if (from < 1) from = 1;
  for (std::size_t i = static_cast<std::size_t>(from - 1); i < line.size(); ++i)
    if (line[i] == ' ') return static_cast<int>(i) + 1;
  return static_cast<int>(line.size()) + 1;
}

std::string word_at(std::string_view line, int col) {
  if (col < 1 || static_cast<std::size_t>(col) > line.size()) return {};
  // In "AB CD", column 4 gives end 6, one past the line, and a length of 6 - 4 = 2: "CD". A blank
  // at col itself gives end == col, hence length 0.
  int end = blank_from(line, col);
  return std::string(line.substr(static_cast<std::size_t>(col - 1), static_cast<std::size_t>(end - col)));
}

std::string rest_from(std::string_view line, int col) {
  if (col < 1) col = 1;
  if (static_cast<std::size_t>(col) > line.size()) return {};
  return std::string(line.substr(static_cast<std::size_t>(col - 1)));
}

std::string span(std::string_view line, int from, int to) {
  if (from < 1) from = 1;
  if (to > static_cast<int>(line.size())) to = static_cast<int>(line.size());
  // Also catches a start past the end, since to is already cut to the line's length; substr throws
  // on an offset beyond the size.
  if (to < from) return {};
  return std::string(line.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from + 1)));
}

std::string command_case(std::string_view typed, bool keep_quoted) {
  std::string line(typed);
  char quote = 0;
  for (char& c : line) {
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (keep_quoted && (c == '\'' || c == '"')) quote = c;
    else c = ascii_upper(c);
  }
  return line;
}

double number_of(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  std::string num;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) num.push_back(s[i++]);
  bool point = false;
  // An E ends the scan, so strtod sees no exponent: "-1.5E3" yields -1.5. Without digits, num is
  // empty or a bare sign or point, and strtod returns 0.
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') num.push_back(c);
    else if (c == '.' && !point) {
      point = true;
      num.push_back(c);
    } else break;
  }
  return std::strtod(num.c_str(), nullptr);
}

int to_int(double v) {
  // NaN would fail both comparisons below and reach the cast, which is undefined for it.
  if (std::isnan(v)) return 0;
  constexpr double kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
  return v >= kMax ? std::numeric_limits<int>::max() : v <= kMin ? std::numeric_limits<int>::min() : static_cast<int>(v);
}

}  // namespace qz::columns
