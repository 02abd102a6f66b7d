// A shell on the headless console: typed lines and keys in, screen rows and variables out.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "lib/library.h"
#include "runtime/console/headless.h"
#include "runtime/runtime.h"
#include "shell/qzrix.h"
#include "shell/state.h"

namespace qz::test {

class ShellHarness {
 public:
  explicit ShellHarness(bool colour = true)
      : rt(std::make_unique<HeadlessTerminal>(colour)), state(rt.vars()) {
    register_library(rt.functions());
  }

  HeadlessTerminal& term() { return static_cast<HeadlessTerminal&>(rt.terminal()); }

  // Queues a line followed by Enter.
  ShellHarness& line(std::string_view text) {
    term().type(text);
    term().key('\r');
    return *this;
  }
  ShellHarness& key(int code) {
    term().key(code);
    return *this;
  }
  // Runs the shell until the scripted keys are used up (the end of input ends it as QUIT would).
  void run() { QZRIX(rt); }

  // A row of the screen as last shown, trailing blanks removed.
  std::string row(int r) const {
    std::string s = const_cast<ShellHarness*>(this)->term().shown().row_text(r);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  // A row of the screen model now (after the shell ended, the model holds the final state).
  std::string model_row(int r) {
    std::string s = rt.console().screen().row_text(r);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  std::string text(ShellVar v) const { return state.text(v); }
  double number(ShellVar v) const { return state.number(v); }
  const Value* var(std::string_view name) { return rt.vars().find(name); }

  Runtime rt;
  ShellState state;
};

}  // namespace qz::test
