// Every fault reaches the error report with its kind and what was at fault; after Ignore the whole
// evaluation gives U, and Abort leaves by AbortCommand.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/error.h"
#include "tests/unit/expr/expr_fixture.h"

namespace qz::test {
namespace {

// Feeds faulty expression texts and assignment targets to the evaluator and checks both what the
// error report shows and what the caller gets back. Table cases go through the fixture: one Ignore
// key is queued, the text is evaluated, and the key must be used up by a report whose top row
// names the kind and the culprit. Abort and Quit are tested on rt.expr() directly, because the
// fixture's eval() and report() catch QuitProgram. The key queue is shared state, so an answer has
// to be queued before the evaluation that will ask for it.
class Errors : public ExprFixture {};

TEST_F(Errors, EachFaultIsReportedWithItsKindAndCulprit) {
  set("S", Value::text("x"));
  set("N", Value::integer(1));
  set("ARR", Value::array(2));
  set("LOOP", Value::text("&LOOP"));
  set("HUGE", Value::text(std::string(40000, 'x')));
  struct Case {
    std::string text;
    ErrorKind kind;
    const char* detail;  // a part of the report's row
  } cases[] = {
      {"1 +", ErrorKind::Syntax, "at 4"},
      {"(1 + 2", ErrorKind::Syntax, "missing )"},
      {"1 2", ErrorKind::Syntax, "at 3: 2"},
      {"'abc", ErrorKind::Syntax, "unterminated"},
      {"", ErrorKind::Syntax, "empty"},
      {"1 @ 2", ErrorKind::Syntax, "at 3: @ 2"},
      {"F(1,", ErrorKind::Syntax, "at 5"},
      {"NOSUCH", ErrorKind::UndefinedName, "NOSUCH"},
      {"M->NOSUCH", ErrorKind::UndefinedName, "M->NOSUCH"},
      {"NOSUCHFN(1)", ErrorKind::UndefinedName, "NOSUCHFN()"},
      {"FIELD->NAME", ErrorKind::UndefinedName, "FIELD->NAME"},
      {"CUST->NAME", ErrorKind::UndefinedName, "CUST->NAME"},
      {"&NOSUCH", ErrorKind::UndefinedName, "NOSUCH"},
      {"&N", ErrorKind::TypeMismatch, "&N"},
      {"S + 1", ErrorKind::TypeMismatch, "+"},
      {"1 - S", ErrorKind::TypeMismatch, "-"},
      {"S * 2", ErrorKind::TypeMismatch, "*"},
      {"S < 1", ErrorKind::TypeMismatch, "<"},
      {"1 $ S", ErrorKind::TypeMismatch, "$"},
      {"-S", ErrorKind::TypeMismatch, "-"},
      {".NOT. 1", ErrorKind::TypeMismatch, ".NOT."},
      {"1 .AND. .T.", ErrorKind::TypeMismatch, ".AND."},
      {".F. .OR. 1", ErrorKind::TypeMismatch, ".OR."},
      {"IIF(1, 2, 3)", ErrorKind::TypeMismatch, "IIF"},
      {"DATE() + DATE()", ErrorKind::TypeMismatch, "+"},
      {"5 - DATE()", ErrorKind::TypeMismatch, "-"},
      {"N[1]", ErrorKind::TypeMismatch, "N[]"},
      {"SUBSTR('abc')", ErrorKind::ArgumentCount, "SUBSTR"},
      {"LEN('a', 'b')", ErrorKind::ArgumentCount, "LEN"},
      {"IIF(.T., 1)", ErrorKind::ArgumentCount, "IIF"},
      {"SUBSTR(5, 1)", ErrorKind::ArgumentType, "SUBSTR arg 1"},
      {"STR('5')", ErrorKind::ArgumentType, "STR arg 1"},
      {"LEN(5)", ErrorKind::ArgumentType, "LEN arg 1"},
      {"SQRT(-1)", ErrorKind::ArgumentType, "SQRT arg 1"},
      {"1 / 0", ErrorKind::ZeroDivide, "/"},
      {"N / (N - 1)", ErrorKind::ZeroDivide, "/"},
      {"REPLICATE('ab', 40000)", ErrorKind::StringTooLong, "REPLICATE"},
      {"SPACE(70000)", ErrorKind::StringTooLong, "SPACE"},
      {"HUGE + HUGE", ErrorKind::StringTooLong, "+"},
      {"SPACE(40000) + SPACE(40000)", ErrorKind::StringTooLong, "+"},  // a result of its own, appended to in place
      {std::string(70, '(') + "1" + std::string(70, ')'), ErrorKind::NestingTooDeep, ""},
      {std::string(70, '-') + "1", ErrorKind::NestingTooDeep, ""},
      {"&LOOP", ErrorKind::NestingTooDeep, "&"},
      {"ARR[3]", ErrorKind::ArrayBounds, "ARR"},
      {"ARR[0]", ErrorKind::ArrayBounds, "ARR"},
      {"DATE() + 10000000", ErrorKind::Operation, "date"},
      {"EXP(1000)", ErrorKind::Operation, "overflow"},
  };
  for (const Case& c : cases) expect_report(c.text, c.kind, c.detail);
}

// The depth limit also counts operators in a flat chain, not just brackets and signs. It must lie
// above 400 additions and at or below 600.
TEST_F(Errors, LongBinaryChainsAreRefusedNotOverflowingTheStack) {
  std::string sum = "1";
  for (int i = 0; i < 600; ++i) sum += "+1";
  // The culprit looked for here is the prompt itself: even with a text of 1201 characters, the top
  // row must still have room for the choice of answers.
  expect_report(sum, ErrorKind::NestingTooDeep, "QUIT? (Q/A/I)");
  std::string ok = "1";
  for (int i = 0; i < 400; ++i) ok += "+1";
  EXPECT_EQ(show(ok), "       401");
}

TEST_F(Errors, IgnoreAbandonsTheWholeEvaluation) {
  // After Ignore nothing more runs: the division's fault is the only report, and .OR. does not go on.
  term().answer('I');
  // Had evaluation gone on with U for the left side, the .T. on the right could have decided the
  // .OR. and hidden the fault.
  Value v = rt.expr().eval("1 / 0 = 1 .OR. .T.");
  EXPECT_TRUE(v.unset());
  // The single answer was consumed, which shows that the report did appear.
  EXPECT_EQ(term().keys_left(), 0u);
}

TEST_F(Errors, AbortLeavesByAbortCommandAndQuitByQuitProgram) {
  term().answer('A');
  EXPECT_THROW(rt.expr().eval("1 / 0"), AbortCommand);
  term().answer('Q');
  // An assignment's broken target goes through the same report as a faulty expression, so Quit
  // must work from there as well.
  EXPECT_THROW(rt.expr().assign("A[", Value::integer(1)), QuitProgram);
}

// A test() given a reporter sends that evaluation's errors there instead of the error report (a silent
// TYPE() inside stays silent): returning is Ignore; what it throws leaves the test. Later evaluations
// report as ever.
TEST_F(Errors, AReporterTakesTheErrorsOfOneTest) {
  std::vector<Error> seen;
  // Keeps a copy of each error, since seen is read after the evaluation has ended.
  const Expressions::Reporter keep = [&](const Error& e) { seen.push_back(e); };
  const Expressions::Reporter abort = [](const Error&) { throw AbortCommand{}; };
  auto code = rt.expr().compile("1 / 0 = 1 .OR. .T.");
  auto nested = rt.expr().compile("TYPE('1 +') = 'UE' .AND. NOSUCH > 0");  // TYPE stays silent
  ASSERT_TRUE(code && nested);
  // Starts as true so that the check for false below proves test() wrote to it.
  bool truth = true;
  EXPECT_EQ(rt.expr().test(*code, &truth, keep), Type::U);
  EXPECT_FALSE(truth);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, ErrorKind::ZeroDivide);
  EXPECT_EQ(seen[0].detail, "/");
  // TYPE gives 'UE', which makes the left side true, so the right side runs and NOSUCH adds the
  // second error. If the fault inside TYPE had leaked out, seen would hold three.
  EXPECT_EQ(rt.expr().test(*nested, &truth, keep), Type::U);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].kind, ErrorKind::UndefinedName);
  EXPECT_THROW(rt.expr().test(*code, &truth, abort), AbortCommand);
  EXPECT_EQ(term().presents(), 0);  // no report was shown
  // The test just before left by an exception, so the reporter has to be dropped on that way out
  // too, not only on a normal return.
  expect_report("1 / 0", ErrorKind::ZeroDivide, "/");  // the reporter is gone after its test
  EXPECT_EQ(seen.size(), 2u);
}

// Covers bad names, bad subscripts and stores into things that cannot take them. A subscript is an
// expression of its own, so ARR[1 +] fails as syntax.
TEST_F(Errors, AssignmentFaults) {
  set("ARR", Value::array(2));
  set("N", Value::integer(1));
  struct Case {
    const char* target;
    Value v;
    ErrorKind kind;
  } cases[] = {
      {"1X", Value::integer(1), ErrorKind::Syntax},
      {"X Y", Value::integer(1), ErrorKind::Syntax},
      {"ARR[3]", Value::integer(1), ErrorKind::ArrayBounds},
      {"ARR['1']", Value::integer(1), ErrorKind::TypeMismatch},
      {"ARR[1]", Value::array(1), ErrorKind::TypeMismatch},  // elements are not arrays
      {"N[1]", Value::integer(1), ErrorKind::TypeMismatch},
      {"NOSUCH[1]", Value::integer(1), ErrorKind::UndefinedName},
      {"ARR[1 +]", Value::integer(1), ErrorKind::Syntax},
  };
  for (const Case& c : cases) {
    // Follows the same steps as the fixture's report(), which can only evaluate a text and has no
    // way to assign.
    term().answer('I');
    rt.expr().assign(c.target, c.v);
    EXPECT_EQ(term().keys_left(), 0u) << c.target;
    EXPECT_NE(row0().find(error_kind_text(c.kind)), std::string::npos) << c.target << " -> " << row0();
  }
  // The refused stores, above all the array offered to ARR[1], must have left the element as it
  // was: never stored.
  EXPECT_TRUE(rt.expr().eval("ARR[1]").unset());
}

TEST_F(Errors, TextsThatAreFineAfterAFailureStayFine) {
  // report() gives an empty string when nothing was reported, so a non-empty row is proof of the
  // fault.
  EXPECT_FALSE(report("1 +").empty());
  EXPECT_EQ(show("1 + 1"), "         2");
  EXPECT_FALSE(report("1 +").empty());  // failures are not cached
}

}  // namespace
}  // namespace qz::test
