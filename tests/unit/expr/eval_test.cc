// Expression texts in, values and their display (what ? shows) out.
#include <gtest/gtest.h>

#include "runtime/value/date.h"
#include "tests/unit/expr/expr_fixture.h"

namespace qz::test {
namespace {

// Evaluates expression texts and compares their displayed form, blanks included, so that a wrong
// width or number of decimals fails just like a wrong value. Most cases are tables run by check(),
// which goes through them in order and also fails if an error report appears. The later tests
// reach below the display, to assignment, macro expansion, the cache of compiled forms and the
// host interface, and change variables between evaluations to show what is read afresh.
class Eval : public ExprFixture {};

// A number literal shows its integer part in ten columns, and the point and decimals come on top:
// 1.5 takes 12 columns and 1.50 takes 13, because the decimals written are kept. An integer of
// eleven digits widens the field instead of being cut.
TEST_F(Eval, LiteralsAndTheirWidths) {
  check({
      {"5", "         5"},
      {"12345678901", "12345678901"},
      {"1.5", "         1.5"},
      {"1.50", "         1.50"},
      {".5", "         0.5"},
      {"-5", "        -5"},
      {"'abc'", "abc"},
      {"\"it's\"", "it's"},
      {"[say \"hi\"]", "say \"hi\""},
      {"''", ""},
      {".T.", ".T."},
      {".f.", ".F."},
      {".Y.", ".T."},
      {".n.", ".F."},
  });
}

// A sum takes the larger number of decimals of its operands, so 1.25 + 1.5 shows two, and 1.5 *
// 1.5 also shows two. Division and powers show at least the two of SET DECIMALS, even for a whole
// result. The last case needs a tolerant comparison, since 0.1 + 0.2 is not exactly 0.3 in binary
// doubles.
TEST_F(Eval, ArithmeticWidthsAndDecimals) {
  check({
      {"1 + 1", "         2"},
      {"7 - 10", "        -3"},
      {"1.5 + 1", "         2.5"},
      {"1.25 + 1.5", "         2.75"},
      {"1.5 * 1.5", "         2.25"},
      {"2 * 3", "         6"},
      {"10 / 4", "         2.50"},   // SET DECIMALS 2
      {"10 / 2", "         5.00"},
      {"1 / 3", "         0.33"},
      {"7 % 3", "         1"},
      {"-7 % 3", "        -1"},     // the dividend's sign
      {"7 % 0", "         0"},      // a zero divisor gives 0
      {"2 ** 3", "         8.00"},
      {"2 ^ 10", "      1024.00"},
      {"99999 * 99999", "9999800001"},
      {"999999 * 999999", "999998000001"},  // widened until it fits
      {"0.1 + 0.2 = 0.3", ".T."},
  });
}

// Operands are chosen so that the other grouping would show. 2 ^ 3 ^ 2 is 8 ^ 2 = 64, where
// grouping from the right would give 512. ! .F. .AND. .F. is .F. because the ! takes only the
// first operand; over the whole it would give .T. In the last case + joins before $ searches.
TEST_F(Eval, Precedence) {
  check({
      {"2 + 3 * 4", "        14"},
      {"(2 + 3) * 4", "        20"},
      {"10 - 4 - 3", "         3"},     // left to right
      {"2 * 3 ** 2", "        18.00"},
      {"-2 ^ 2", "         4.00"},     // the sign binds first
      {"2 ^ 3 ^ 2", "        64.00"},  // left to right
      {"- - 3", "         3"},
      {"2 * -3", "        -6"},
      {"1 + 2 = 3", ".T."},
      {".NOT. 1 = 2", ".T."},
      {"! .F. .AND. .F.", ".F."},
      {".T. .OR. .F. .AND. .F.", ".T."},   // .AND. before .OR.
      {"(.T. .OR. .F.) .AND. .F.", ".F."},
      {"1 < 2 = .T.", ".T."},
      {"'A' + 'B' $ 'XABY'", ".T."},
  });
}

// The = operator is not symmetric: only the right operand's length counts, so 'AB ' = 'AB' holds
// and 'AB' = 'AB ' does not. The order operators share that rule, which is why 'ABC' > 'AB' is
// false while >= is true. The - operator moves the left operand's trailing blanks to the end of
// the result.
TEST_F(Eval, TextOperatorsAndComparisons) {
  check({
      {"'ab' + 'cd'", "abcd"},
      {"'ab  ' + 'cd'", "ab  cd"},
      {"'ab  ' - 'cd'", "abcd  "},
      {"'ABC' = 'AB'", ".T."},     // the first LEN(b) characters
      {"'AB' = 'ABC'", ".F."},     // a shorter
      {"'ABC' = ''", ".T."},
      {"'AB ' = 'AB'", ".T."},
      {"'AB' = 'AB '", ".F."},
      {"'ABC' == 'AB'", ".F."},   // exact
      {"'AB' == 'AB'", ".T."},
      {"'ABC' != 'AB'", ".F."},
      {"'ABC' <> 'ABD'", ".T."},
      {"'ABC' # 'ABD'", ".T."},
      {"'ABC' < 'ABD'", ".T."},
      {"'AB' < 'ABC'", ".T."},
      {"'ABC' > 'AB'", ".F."},
      {"'ABC' >= 'AB'", ".T."},
      {"'B' > 'A'", ".T."},
      {"'a' > 'Z'", ".T."},      // byte order
      {"'BC' $ 'ABCD'", ".T."},
      {"'' $ 'ABCD'", ".F."},    // the empty text is contained in nothing
      {"'X' $ ''", ".F."},
  });
}

TEST_F(Eval, OtherComparisons) {
  check({
      {"3 = 3.0", ".T."},  {"2 < 10", ".T."},   {"-1 >= 0", ".F."},
      {".F. < .T.", ".T."}, {".T. = .T.", ".T."}, {"5 <> 5", ".F."},
  });
}

TEST_F(Eval, Dates) {
  set("D", Value::date(day_number(2024, 2, 28)));
  // 2024 is a leap year, so one day after D is February 29 and two days after is March 1. A blank
  // date stays blank under arithmetic, and CTOD takes slashes, hyphens and periods alike.
  check({
      {"D + 1", "02/29/24"},
      {"1 + D", "02/29/24"},
      {"D + 2", "03/01/24"},
      {"D - 28", "01/31/24"},
      {"D + 1.9", "02/29/24"},  // whole days
      {"CTOD('03/01/24') - D", "         2"},
      {"CTOD('01/01/49')", "01/01/49"},
      {"YEAR(CTOD('01/01/49'))", " 2049"},  // 00-49 read as 2000-2049
      {"YEAR(CTOD('01/01/50'))", " 1950"},
      {"YEAR(CTOD('1-2-2026'))", " 2026"},
      {"CTOD('  /  /  ')", "  /  /  "},
      {"CTOD('  /  /  ') < CTOD('01/01/01')", ".T."},  // the blank date comes first
      {"CTOD('') + 5", "  /  /  "},
      {"CTOD('02/30/24')", "  /  /  "},  // impossible: blank
      {"D > CTOD('02/27/24')", ".T."},
      {"D = CTOD('2.28.24')", ".T."},
  });
}

TEST_F(Eval, MemoryVariablesAndArrays) {
  set("NAME", Value::text("SMITH"));
  set("N", Value::number(3.5, 6, 2));
  set("ARR", Value::array(3));
  rt.expr().assign("ARR[2]", Value::integer(7));
  // N shows in its stored width of 6 with 2 decimals, but N * 2 is a computed value and goes back
  // to ten integer columns while keeping the decimals.
  check({
      {"NAME", "SMITH"},
      {"name", "SMITH"},
      {"M->NAME", "SMITH"},
      {"m -> name", "SMITH"},
      {"N", "  3.50"},        // its own width and decimals
      {"N * 2", "         7.00"},
      {"ARR[2]", "         7"},
      {"ARR[1]", "NIL"},      // never stored
      {"ARR[1 + 1] + 1", "         8"},
      {"LEN(ARR)", "         3"},
      {"TYPE('ARR')", "A"},
      {"TYPE('ARR[1]')", "U"},
  });
  // Significant to ten characters.
  set("ABCDEFGHIJKL", Value::integer(1));
  // Both the stored name and the name looked up are cut, so ABCDEFGHIJKL and abcdefghijXYZ meet at
  // the same ten characters.
  EXPECT_EQ(show("ABCDEFGHIJ"), "         1");
  EXPECT_EQ(show("abcdefghijXYZ"), "         1");
}

TEST_F(Eval, Assignment) {
  Expressions& ex = rt.expr();
  ex.assign("X", Value::text("ABC"));
  EXPECT_EQ(show("X"), "ABC");
  ex.assign("  x  ", Value::integer(5));  // blanks around; an existing variable changes type
  EXPECT_EQ(show("X"), "         5");
  ex.assign("M->Y", Value::logical(true));
  EXPECT_EQ(show("Y"), ".T.");
  ex.assign("LONGNAME123", Value::integer(2));
  EXPECT_EQ(show("LONGNAME12"), "         2");
  ex.assign("X", Value());  // storing unset changes nothing
  EXPECT_EQ(show("X"), "         5");
  ex.assign("NEVER", Value());
  // Storing unset to a new name must not create the variable either.
  EXPECT_EQ(rt.vars().find("NEVER"), nullptr);

  set("A", eval("ARRAY(2)"));
  ex.assign("A[1]", Value::text("one"));
  ex.assign("A[ 1 + 1 ]", Value::integer(2));
  ex.assign("A[1]", Value());
  // A[1] still holds its text because the unset store before was ignored, and STR(A[2], 2)
  // supplies the blank in front of the 2.
  EXPECT_EQ(show("A[1] + STR(A[2], 2)"), "one 2");
  set("B", eval("A"));  // arrays are shared, not copied
  ex.assign("B[1]", Value::text("uno"));
  EXPECT_EQ(show("A[1]"), "uno");
}

// The variables form chains: OUTER gives &INNER, that gives &F, and that gives NAME, which is
// itself a variable holding SMITH. Expansion stops at the text NAME; only evaluation goes on to
// SMITH.
TEST_F(Eval, Macros) {
  set("F", Value::text("NAME"));
  set("NAME", Value::text("SMITH"));
  set("EXT", Value::text("DBF"));
  set("XDBFQZR", Value::text("CUST"));
  set("INNER", Value::text("&F"));
  set("OUTER", Value::text("&INNER"));
  set("N", Value::integer(5));
  Expressions& ex = rt.expr();
  EXPECT_EQ(ex.expand_macros("&F"), "NAME");
  EXPECT_EQ(ex.expand_macros("&XDBFQZR..TMP"), "CUST.TMP");  // the period after the name is consumed
  EXPECT_EQ(ex.expand_macros("A&EXT.B"), "ADBFB");
  EXPECT_EQ(ex.expand_macros("'&F'"), "'NAME'");             // inside quotes too
  EXPECT_EQ(ex.expand_macros("&OUTER"), "NAME");             // macros expanding into macros
  EXPECT_EQ(ex.expand_macros("A & B"), "A & B");
  // expand_macros() raises no report for these. Evaluating such a text does report it, as a type
  // mismatch or an undefined name.
  EXPECT_EQ(ex.expand_macros("&N &NOSUCH"), "&N &NOSUCH");   // not text, missing: as they stand
  EXPECT_EQ(show("&F"), "SMITH");
  EXPECT_EQ(show("'&F' + '.&EXT'"), "NAME.DBF");
  EXPECT_EQ(show("&OUTER + '!'"), "SMITH!");
  // The compiled form is cached under the expanded text: a changed macro gives the new value.
  set("F", Value::text("EXT"));
  // &F now expands to EXT, and the variable EXT holds DBF. A cache keyed by the text before
  // expansion would still have answered SMITH.
  EXPECT_EQ(show("&F"), "DBF");
}

TEST_F(Eval, CompiledFormsAreCachedByText) {
  auto a = rt.expr().compile("1 + 2");
  auto b = rt.expr().compile("1 + 2");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a.get(), b.get());
  // The key is the exact text, so the same expression with other spacing gets a compiled form of
  // its own.
  EXPECT_NE(a.get(), rt.expr().compile("1+2").get());
  set("V", Value::integer(1));
  auto c = rt.expr().compile("V * 10");
  EXPECT_EQ(display_text(rt.expr().eval(*c)), "        10");
  set("V", Value::integer(4));  // a compiled form reads the variable afresh
  EXPECT_EQ(display_text(rt.expr().eval(*c)), "        40");
  // The same compiled form is used across the frames, so it must not hold on to the V it found
  // first: it reads the private 9 here and the outer 4 again once the frame is popped.
  rt.vars().push_frame();
  rt.vars().declare_private("V");
  set("V", Value::integer(9));  // a private hiding it
  EXPECT_EQ(display_text(rt.expr().eval(*c)), "        90");
  rt.vars().pop_frame();
  EXPECT_EQ(display_text(rt.expr().eval(*c)), "        40");
}

TEST_F(Eval, HostCompilesAndEvaluatesForTheEngine) {
  ExprHost& host = rt.expr().host();
  set("AGE", Value::integer(40));
  auto c = host.compile("AGE > 30");
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(host.evaluate(c.get()).log());
  set("AGE", Value::integer(20));
  EXPECT_FALSE(host.evaluate(c.get()).log());
  // A text that does not compile is reported before host.compile() returns, so an answer has to be
  // waiting. After Ignore the caller gets null and must check for it.
  term().answer('I');
  EXPECT_EQ(host.compile("AGE >"), nullptr);
}

// TYPE tells failures apart: U for an undefined name or function, UE for a text that does not
// compile, and UI for one that compiles but fails when evaluated. TYPE of a TYPE call is C,
// because the inner call returns its code as text.
TEST_F(Eval, TypeOfTexts) {
  set("S", Value::text("x"));
  struct {
    const char* text;
    const char* type;
  } cases[] = {
      {"S", "C"},         {"1 + 1", "N"},      {"DATE()", "D"},   {".T.", "L"},
      {"NOSUCH", "U"},    {"NOSUCH()", "U"},   {"1 +", "UE"},     {"S + 1", "UI"},
      {"1 / 0", "UI"},    {"''", "C"},         {"ARRAY(1)", "A"}, {"TYPE('1 +')", "C"},
  };
  // The text is wrapped in double quotes because some cases contain single quotes themselves.
  for (const auto& c : cases) EXPECT_EQ(show(std::string("TYPE(\"") + c.text + "\")"), c.type) << c.text;
  EXPECT_EQ(term().presents(), 0);  // TYPE reports nothing
}

}  // namespace
}  // namespace qz::test
