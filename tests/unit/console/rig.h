// A console over the headless terminal, for the console tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/console/console.h"
#include "runtime/console/headless.h"
#include "support/keys.h"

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

}  // namespace qz::test
