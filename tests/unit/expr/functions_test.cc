// The built-in functions: call text in, what ? shows out.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "runtime/console/keys.h"
#include "runtime/value/number.h"
#include "tests/unit/expr/expr_fixture.h"

namespace qz::test {
namespace {

// Evaluates expression text and compares the displayed form of the result, so a wrong width or
// number of decimals fails just as a wrong value does. Tests plant variables with set(), then hand
// check() pairs of expression and expected text, while show() gives the text of a single
// expression. The clock, the selected work area, the settings and the waiting keys are changed
// through rt and term() between checks, so those steps must keep their order. Leading blanks in
// the expected text are significant.
class Functions : public ExprFixture {};

TEST_F(Functions, Text) {
  set("ARR", Value::array(4));
  // CHR() takes its code modulo 256: 321 - 256 = 65, hence "A" again. SUBSTR() drops the fraction
  // of its start, so 1.9 means 1, and a length past the end yields just what is there.
  check({
      {"LEN('abc')", "         3"},
      {"LEN('')", "         0"},
      {"LEN(ARR)", "         4"},
      {"SUBSTR('abcdef', 2, 3)", "bcd"},
      {"SUBSTR('abcdef', 4)", "def"},
      {"SUBSTR('abc', 0, 2)", "ab"},     // a start of 0 counts as 1
      {"SUBSTR('abc', -1)", ""},         // below 0: nothing
      {"SUBSTR('abc', 4)", ""},
      {"SUBSTR('abc', 2, 0)", ""},
      {"SUBSTR('abc', 2, 99)", "bc"},
      {"SUBSTR('abc', 1.9, 1)", "a"},
      {"LTRIM('  a b  ')", "a b  "},
      {"TRIM('  a b  ')", "  a b"},
      {"RTRIM('  a b  ')", "  a b"},
      {"TRIM('   ')", ""},
      {"UPPER('abc xyz 1')", "ABC XYZ 1"},
      {"LOWER('ABC Xyz')", "abc xyz"},
      {"SPACE(3) + 'x'", "   x"},
      {"SPACE(-1)", ""},
      {"REPLICATE('ab', 3)", "ababab"},
      {"REPLICATE('ab', 0)", ""},
      {"AT('c', 'abcabc')", "         3"},
      {"AT('x', 'abc')", "         0"},
      {"AT('', 'abc')", "         0"},
      {"CHR(65)", "A"},
      {"CHR(321)", "A"},
      {"ASC('AB')", "        65"},
      {"ASC('')", "         0"},
  });
}

TEST_F(Functions, StrAndVal) {
  set("F", Value::number(12.5, 6, 2));  // as a numeric field N(6,2) gives it
  // Without a width, STR() gives the integer part ten places and adds the decimals after it:
  // 3.14159 takes 10 + 1 + 5 = 16 characters. The 1.005 case guards the rounding: the nearest
  // double lies slightly below 1.005, so rounding its exact binary value would give 1.00.
  check({
      {"STR(12)", "        12"},             // ten characters
      {"STR(-12)", "       -12"},
      {"STR(3.14159)", "         3.14159"},  // its own decimals
      {"STR(F)", " 12.50"},                  // its own width
      {"STR(12, 5)", "   12"},
      {"STR(12.6, 5)", "   13"},             // rounded, no decimals
      {"STR(3.14159, 6, 2)", "  3.14"},
      {"STR(2.5, 3, 0)", "  3"},             // half away from zero
      {"STR(-2.5, 3, 0)", " -3"},
      {"STR(1.005, 5, 2)", " 1.01"},
      {"STR(123456, 3)", "***"},             // does not fit
      {"STR(12, 4, 9)", "****"},
      {"LTRIM(STR(12))", "12"},
      {"LTRIM(STR(1/3))", "0.33"},
      {"VAL('12')", " 12"},                  // an integer part of at least 3
      {"VAL('  -3.25abc')", " -3.25"},
      {"VAL('1234567')", "1234567"},
      {"VAL('abc')", "  0"},
      {"VAL('') + 1", "         1"},
      {"VAL('.5')", "  0.5"},
  });
}

TEST_F(Functions, Numbers) {
  set("F", Value::number(-12.75, 6, 2));
  // F is 6 wide with 2 decimals, which leaves 6 - 2 - 1 = 3 places before the point. INT(F) keeps
  // those 3, and ROUND(F, 1) shows 3 + 1 + 1 = 5 characters. MAX() hands back the chosen argument
  // with that argument's own format, so 1.5 appears in a literal's width and not in F's.
  check({
      {"INT(3.7)", "         3"},
      {"INT(-3.7)", "        -3"},
      {"INT(F)", "-12"},
      {"ROUND(3.14159, 2)", "         3.14"},
      {"ROUND(2.5, 0)", "         3"},
      {"ROUND(-2.5, 0)", "        -3"},
      {"ROUND(1234, -2)", "      1200"},
      {"ROUND(F, 1)", "-12.8"},
      {"ABS(-5)", "         5"},
      {"ABS(F)", " 12.75"},
      {"MAX(3, 5)", "         5"},
      {"MIN(3, 5)", "         3"},
      {"MAX(F, 1.5)", "         1.5"},
      {"DTOC(MAX(CTOD('01/02/24'), CTOD('01/01/24')))", "01/02/24"},
      {"SQRT(16)", "         4.00"},
      {"SQRT(2)", "         1.41"},
      {"EXP(0)", "         1.00"},
      {"LOG(EXP(1))", "         1.00"},
  });
}

// Literals, VAL(), STR(), TRANSFORM(), MAX() and negation keep every digit of a number a double cannot
// hold; arithmetic gives the double.
TEST_F(Functions, NumbersOfManyDigits) {
  // Passes the digits read from the text along with the double, because the double alone has
  // already lost the last ones.
  auto kept = [](const char* text, int width, int dec) {
    const Decimal d = read_decimal(text);
    return Value::number(d.value, width, dec, d.digits);
  };
  set("BIG", kept("12345678901234567", 20, 0));
  set("PI", kept("3.141592653589793", 24, 15));
  // Above 2^53 = 9007199254740992 doubles are 2 apart, so 12345678901234567 becomes
  // 12345678901234568 as a double. The comparisons with that neighbour can tell the two apart only
  // by the kept digits, and BIG + 0 shows the rounded value because addition drops them.
  check({
      {"BIG", "   12345678901234567"},
      {"PI", "       3.141592653589793"},
      {"12345678901234567", "12345678901234567"},
      {"-12345678901234567", "-12345678901234567"},
      {"-BIG", "  -12345678901234567"},
      {"- -BIG", "   12345678901234567"},
      {"STR(BIG)", "   12345678901234567"},
      {"STR(BIG, 17)", "12345678901234567"},
      {"STR(BIG, 16)", "****************"},
      {"STR(PI, 17, 14)", " 3.14159265358979"},
      {"STR(3.141592653589793, 17, 15)", "3.141592653589793"},
      {"VAL('12345678901234567')", "12345678901234567"},
      {"VAL('  -12345678901234567.25x')", "-12345678901234567.25"},
      {"VAL('12345678901234567') = BIG", ".T."},
      {"BIG = 12345678901234568", ".F."},
      {"BIG < 12345678901234568", ".T."},
      {"MAX(BIG, 12345678901234568)", "12345678901234568"},
      {"MIN(BIG, 12345678901234568)", "   12345678901234567"},
      {"TRANSFORM(BIG, '99,999,999,999,999,999')", "12,345,678,901,234,567"},
      {"TRANSFORM(-BIG, '@( 99999999999999999999')", "  (12345678901234567)"},
      {"BIG + 0", "   12345678901234568"},  // the double's digits
      {"123456789012345678.91 > 123456789012345678.9", ".T."},
  });
}

TEST_F(Functions, DatesAndTimeOnTheRunTimesClock) {
  // The virtual clock starts on Friday 2 January 2026, 09:30:00.
  check({
      {"DATE()", "01/02/26"},
      {"DTOS(DATE())", "20260102"},
      {"TIME()", "09:30:00"},
      {"SECONDS()", "     34200.00"},
      {"DOW(DATE())", "  6"},
      {"CDOW(DATE())", "Friday"},
      {"CMONTH(DATE())", "January"},
      {"DAY(DATE())", "  2"},
      {"MONTH(DATE())", "  1"},
      {"YEAR(DATE())", " 2026"},
      {"DTOC(CTOD('12/31/99'))", "12/31/99"},
      {"DTOS(CTOD('12/31/99'))", "19991231"},
      {"DTOS(CTOD(''))", "        "},
      {"DAY(CTOD(''))", "  0"},
      {"CDOW(CTOD(''))", ""},
      {"CMONTH(CTOD(''))", ""},
  });
  // The clock counts milliseconds: 90,500 is one minute and 30.5 seconds, and TIME() drops the
  // half second.
  term().vclock().advance(90'500);
  EXPECT_EQ(show("TIME()"), "09:31:30");
}

TEST_F(Functions, LogicAndTypes) {
  set("ZERO", Value::integer(0));
  set("ARR", Value::array(0));
  set("TWO", Value::array(2));
  // A text of blanks counts as empty, as do zero, a blank date, .F., an array without elements and
  // an element that was never assigned.
  check({
      {"IIF(.T., 'yes', 'no')", "yes"},
      {"IIF(.F., 'yes', 'no')", "no"},
      {"IIF(ZERO = 0, 0, 1 / ZERO)", "         0"},  // only the chosen branch runs
      {"EMPTY('  ')", ".T."},
      {"EMPTY(' a')", ".F."},
      {"EMPTY(0)", ".T."},
      {"EMPTY(0.5)", ".F."},
      {"EMPTY(CTOD(''))", ".T."},
      {"EMPTY(DATE())", ".F."},
      {"EMPTY(.F.)", ".T."},
      {"EMPTY(ARR)", ".T."},
      {"EMPTY(TWO[1])", ".T."},
      {"PCOUNT()", "         0"},
      {"TRANSFORM(1234.5, '9,999.99')", "1,234.50"},
      {"TRANSFORM('abc', '@!')", "ABC"},
  });
}

TEST_F(Functions, WorkAreaQueriesOnAnEmptyArea) {
  // With no file in use, EOF() and BOF() are both true and the names come back as empty text.
  // RECNO() is 7 wide where the counts are 10, so the expected blanks differ.
  check({
      {"RECNO()", "      0"}, {"RECCOUNT()", "         0"}, {"LASTREC()", "         0"},
      {"EOF()", ".T."},       {"BOF()", ".T."},            {"FOUND()", ".F."},
      {"DELETED()", ".F."},   {"FCOUNT()", "         0"},  {"FIELD(1)", ""},
      {"FIELDNAME(1)", ""},   {"ALIAS()", ""},             {"ALIAS(300)", ""},
      {"SELECT()", "         1"}, {"SELECT('NOSUCH')", "         0"}, {"NETERR()", ".F."},
  });
  // Selecting an area needs no file open in it.
  rt.db().select(3);
  EXPECT_EQ(show("SELECT()"), "         3");
}

TEST_F(Functions, FileLooksInTheDefaultDirectoryThenThePath) {
  const char* base = std::getenv("QZ_TEST_TMP");
  std::filesystem::path dir = std::filesystem::path(base ? base : "/tmp") / "expr_file_test";
  // Clears what an earlier run may have left, since a failed ASSERT_NE below returns before the
  // cleanup at the end.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "sub");
  // The mixed-case name on disk makes the upper- and lower-case lookups below prove that case is
  // ignored. An empty file is enough, as FILE() asks only whether it exists.
  std::FILE* f = std::fopen((dir / "sub" / "Cust.dbf").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  rt.settings().default_dir = dir.string();
  // The bare CUST.DBF must fail here: the file lies in sub, which is not on the search path until
  // the next step.
  check({{"FILE('sub/Cust.dbf')", ".T."}, {"FILE('SUB\\CUST.DBF')", ".T."}, {"FILE('CUST.DBF')", ".F."}});
  // The missing directory comes first, so the search has to go past it to reach sub.
  rt.settings().path = "/nonexistent;" + (dir / "sub").string();
  check({{"FILE('CUST.DBF')", ".T."}, {"FILE('cust.dbf')", ".T."}, {"FILE('CUST')", ".F."}, {"FILE('')", ".F."}});
  std::filesystem::remove_all(dir);
}

TEST_F(Functions, KeyboardAndScreen) {
  term().type("ab");
  // The entries depend on their order: each INKEY takes one waiting key, while LASTKEY() repeats
  // the last one taken without using up another. That leaves "b", code 98, for INKEY(0), which
  // would otherwise have nothing to read.
  check({{"INKEY()", "        97"}, {"LASTKEY()", "        97"}, {"INKEY(0)", "        98"}});
  // Characters beyond ASCII keep their own codes: a 437 byte, or kUnicode + the code point.
  term().type_utf8("\u011B\u00E9");
  // U+011B is 283, shown as 16777216 + 283 = 16777499. The second character has a place in code
  // page 437 and so gives its byte, 130.
  check({{"INKEY()", "  16777499"}, {"LASTKEY()", "  16777499"}, {"INKEY()", "       130"}});
  // Nothing waiting: INKEY() answers 0 at once; INKEY(2) waits two seconds of the clock.
  const int64_t before = term().vclock().now_ms();
  check({{"INKEY()", "         0"}, {"INKEY(2)", "         0"}});
  // The difference can be exact because the time is virtual; it also shows that the plain INKEY()
  // added nothing.
  EXPECT_EQ(term().vclock().now_ms() - before, 2000);
  rt.console().say(5, 7, "hello");
  // The cursor rests just after the text: column 7 plus five letters is 12.
  check({{"ROW()", "         5"}, {"COL()", "        12"}, {"ISCOLOR()", ".T."}, {"UPDATED()", ".F."}});
}

}  // namespace
}  // namespace qz::test
