// A run time over the headless console with the library registered: evaluate texts, read what ?
// would show, and catch what the error report said.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "lib/library.h"
#include "runtime/console/headless.h"
#include "runtime/runtime.h"
#include "runtime/value/format.h"

namespace qz::test {

class ExprFixture : public ::testing::Test {
 protected:
  ExprFixture() : rt(std::make_unique<HeadlessTerminal>(colour_display())) { register_library(rt.functions()); }
  virtual bool colour_display() const { return true; }

  HeadlessTerminal& term() { return static_cast<HeadlessTerminal&>(rt.terminal()); }

  // The value of text; an error report during it fails the test.
  Value eval(std::string_view text) {
    try {
      return rt.expr().eval(text);
    } catch (const QuitProgram&) {
      ADD_FAILURE() << "error report for \"" << text << "\": " << row0();
      return Value();
    }
  }
  // What ? shows for text.
  std::string show(std::string_view text) { return display_text(eval(text)); }

  struct Shown {
    const char* text;
    const char* shown;
  };
  // Each text shows as given.
  void check(std::initializer_list<Shown> cases) {
    for (const Shown& c : cases) EXPECT_EQ(show(c.text), c.shown) << c.text;
  }

  // Evaluates text expecting one error report, answers it with Ignore, and gives the report's row 0
  // ("" when no report came). The result must then be the neutral U.
  std::string report(std::string_view text) {
    const int presents = term().presents();
    term().answer('I');
    Value v;
    try {
      v = rt.expr().eval(text);
    } catch (const QuitProgram&) {
      ADD_FAILURE() << "second error report for \"" << text << "\"";
    }
    if (term().keys_left() != 0) {
      rt.console().wait_key(-1);  // no report came: drop the unused answer
      return "";
    }
    EXPECT_TRUE(v.unset()) << text;
    EXPECT_GT(term().presents(), presents);
    return row0();
  }

  // text is reported with the kind's text and the culprit on the report's row.
  void expect_report(std::string_view text, ErrorKind kind, std::string_view culprit) {
    std::string row = report(text);
    EXPECT_NE(row.find(error_kind_text(kind)), std::string::npos) << text << " -> " << row;
    EXPECT_NE(row.find(culprit), std::string::npos) << text << " -> " << row;
  }

  // The error report's row as last shown, trailing blanks removed.
  std::string row0() {
    std::string s = term().shown().row_text(0);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }

  void set(std::string_view name, Value v) { rt.vars().assign(name, std::move(v)); }

  Runtime rt;
};

}  // namespace qz::test
