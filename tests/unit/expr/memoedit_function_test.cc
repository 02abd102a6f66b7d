// MEMOEDIT() called from an expression: its arguments, their defaults and the type of its result.
#include <gtest/gtest.h>

#include <string>

#include "runtime/console/keys.h"
#include "tests/unit/expr/expr_fixture.h"

namespace qz::test {
namespace {

// Runs MEMOEDIT() through the expression evaluator and checks the returned text, its type and the
// rows drawn on the screen. Keys are queued on the terminal before the evaluation, because the
// editor reads them while the call is in progress. A queue therefore ends with a key that leaves
// the editor, Ctrl-W or Esc. The argument errors need no keys.
class MemoEditFunction : public ExprFixture {};

TEST_F(MemoEditFunction, EditsInTheWindowGiven) {
  // Insert mode makes XY push "ab" to the right; overwriting would give "XY" alone on the first
  // line.
  rt.console().set_insert_mode(true);
  term().type("XY");
  term().key(key::ctrl('w'));
  const Value v = eval("MEMOEDIT('ab' + CHR(13) + CHR(10) + 'cd', 3, 20, 6, 29, .T.)");
  EXPECT_EQ(v.type(), Type::C);
  EXPECT_EQ(v.str(), "XYab\r\ncd");
  // Columns 20 to 29 are ten cells, so the blanks after the text are checked too.
  EXPECT_EQ(rt.console().screen().row_text(3).substr(20, 10), "XYab      ");
  EXPECT_EQ(rt.console().screen().row_text(4).substr(20, 10), "cd        ");
  EXPECT_EQ(rt.console().last_key(), key::ctrl('w'));
}

TEST_F(MemoEditFunction, DefaultsToTheWholeScreenAndEditing) {
  rt.console().set_insert_mode(true);
  term().type("X");
  term().key(key::ctrl('w'));
  EXPECT_EQ(show("MEMOEDIT('ab')"), "Xab");
  EXPECT_EQ(rt.console().screen().row_text(0).substr(0, 4), "Xab ");
}

TEST_F(MemoEditFunction, ViewOnlyLeavesWithTheTextGiven) {
  term().type("X");
  term().key(key::kEsc);
  EXPECT_EQ(show("MEMOEDIT('ab', 0, 0, 5, 40, .F.)"), "ab");
}

TEST_F(MemoEditFunction, AMemoGivesAMemo) {
  set("NOTE", Value::memo("ab"));
  term().key(key::ctrl('w'));
  const Value v = eval("MEMOEDIT(NOTE, 1, 1, 5, 40)");
  EXPECT_EQ(v.type(), Type::M);
  EXPECT_EQ(v.str(), "ab");
}

TEST_F(MemoEditFunction, ArgumentsOfTheWrongTypeAreReported) {
  expect_report("MEMOEDIT(1)", ErrorKind::ArgumentType, "MEMOEDIT");
  expect_report("MEMOEDIT('a', 'x')", ErrorKind::ArgumentType, "MEMOEDIT");
  expect_report("MEMOEDIT('a', 1, 1, 5, 40, 1)", ErrorKind::ArgumentType, "MEMOEDIT");
}

}  // namespace
}  // namespace qz::test
