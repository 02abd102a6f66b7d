// A console over the headless terminal, for the console tests.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/console/console.h"
#include "runtime/console/headless.h"

namespace qz::test {

struct Rig {
  explicit Rig(bool colour = true) : term(colour), con(term, settings) {}
  HeadlessTerminal term;
  Settings settings;
  Console con;

  std::string row(int r) { return con.screen().row_text(r); }
  // Columns [col, col + n) of a row of the model.
  std::string cells(int r, int col, int n) { return row(r).substr(col, n); }
};

// Keys as a list: text parts give one key per byte, numbers are key codes.
struct K {
  std::vector<int> codes;
  K(const char* text) {  // NOLINT: implicit on purpose, for the tables
    for (const char* p = text; *p; ++p) codes.push_back(static_cast<unsigned char>(*p));
  }
  K(int code) : codes{code} {}  // NOLINT
};
inline std::vector<int> keys(std::initializer_list<K> parts) {
  std::vector<int> out;
  for (const K& k : parts) out.insert(out.end(), k.codes.begin(), k.codes.end());
  return out;
}

}  // namespace qz::test
