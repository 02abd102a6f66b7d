// A shell on the headless console: typed lines and keys in, screen rows and variables out.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/library.h"
#include "runtime/console/headless.h"
#include "runtime/runtime.h"
#include "runtime/value/text.h"
#include "shell/qzrix.h"
#include "shell/common/state.h"
#include "unit/db/db_fixture.h"

namespace qz::test {

class ShellHarness {
 public:
  explicit ShellHarness(bool colour = true)
      : rt(std::make_unique<HeadlessTerminal>(colour)), state(rt.vars(), rt.settings()) {
    register_library(rt.functions());
  }
  // A second user (or a first one) working in dir: it becomes the default directory.
  ShellHarness(const std::string& dir, bool colour = true) : ShellHarness(colour) {
    rt.settings().default_dir = dir;
  }

  // Creates a data file in the default directory with these fields and records (one Value per field),
  // in a scratch area, and closes it again.
  void make_table(const std::string& name, const std::vector<FieldDesc>& fields,
                  const std::vector<std::vector<Value>>& records) {
    Workspace& ws = rt.db();
    const int was = ws.current_number();
    ASSERT_TRUE(ws.create_table(name, fields).ok());
    ws.select(kScratchArea);
    ASSERT_TRUE(ws.use(name, OpenMode::Exclusive).ok());
    for (const auto& rec : records) {
      ASSERT_TRUE(ws.current().append_blank().ok());
      for (std::size_t i = 0; i < rec.size(); ++i) ASSERT_TRUE(ws.current().replace(static_cast<int>(i), rec[i]).ok());
    }
    ASSERT_TRUE(ws.close_area().ok());
    ws.select(was);
  }
  // PEOPLE: NAME C10, AGE N3, one record per name, ages 20, 21, ...
  void make_people(const std::vector<std::string>& names, const std::string& file = "PEOPLE") {
    std::vector<std::vector<Value>> recs;
    int age = 20;
    for (const auto& n : names) recs.push_back({Value::text(n), Value::number(age++, 3, 0)});
    make_table(file, {{"NAME", 'C', 10, 0}, {"AGE", 'N', 3, 0}}, recs);
  }
  static constexpr int kScratchArea = 9;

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
  // The answer to a question that first discards the keys typed ahead (the error report): pressed once
  // the shell waits for it.
  ShellHarness& answer(int code) {
    term().answer(code);
    return *this;
  }
  // Runs the shell until the scripted keys are used up (the end of input ends it as QUIT would).
  void run() { QZRIX(rt); }
  // The same, calling at_idle when the keys are used up (the shell waiting for the next line) while
  // the files are still open.
  void run(std::function<void()> at_idle) {
    term().on_idle(std::move(at_idle));
    QZRIX(rt);
  }

  // A row of the screen as last shown, trailing blanks removed.
  std::string row(int r) const {
    return std::string(rtrim(const_cast<ShellHarness*>(this)->term().shown().row_text(r)));
  }
  // A row of the screen model now (after the shell ended, the model holds the final state).
  std::string model_row(int r) { return std::string(rtrim(rt.console().screen().row_text(r))); }
  std::string text(ShellVar v) const { return state.text(v); }
  double number(ShellVar v) const { return state.number(v); }
  const Value* var(std::string_view name) { return rt.vars().find(name); }

  Runtime rt;
  ShellState state;
};

}  // namespace qz::test
