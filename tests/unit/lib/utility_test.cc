// The utility library: each function's edge cases, as ? shows the results.
#include <gtest/gtest.h>

#include "runtime/console/keys.h"
#include "tests/unit/expr/expr_fixture.h"

namespace qz::test {
namespace {

// Checks the utility functions through tables of expressions and the exact text each result shows,
// including the padding of numbers. Tests that need more than literals first set a variable or
// feed a key to the console. The last test covers wrong arguments, where the report names the
// inner function or operator that failed. Changing how a function computes its result can
// therefore change the expected culprit.
class Utility : public ExprFixture {};

TEST_F(Utility, CharacterClasses) {
  check({
      {"ISALPHA('abc')", ".T."}, {"ISALPHA('Zed')", ".T."}, {"ISALPHA('1a')", ".F."}, {"ISALPHA('')", ".F."},
      {"ISALPHA(' a')", ".F."},  {"ISLOWER('abc')", ".T."}, {"ISLOWER('Abc')", ".F."}, {"ISLOWER('')", ".F."},
      {"ISUPPER('Abc')", ".T."}, {"ISUPPER('aBC')", ".F."}, {"ISUPPER('')", ".F."},   {"ISUPPER(CHR(196))", ".F."},
  });
}

TEST_F(Utility, LeftRightStuffAlltrim) {
  // RIGHT starts at length - count + 1: for 'abc' a count of 4 gives 0, which is read as 1, while
  // 5 gives -1 and an empty text. STUFF with a start past the end appends.
  check({
      {"LEFT('abcdef', 3)", "abc"},
      {"LEFT('abc', 0)", ""},
      {"LEFT('abc', 9)", "abc"},
      {"RIGHT('abc', 2)", "bc"},
      {"RIGHT('abc', 3)", "abc"},
      {"RIGHT('abc', 4)", "abc"},   // a start of 0 counts as 1
      {"RIGHT('abc', 5)", ""},      // a start below 0: nothing
      {"RIGHT('abc', 0)", ""},
      {"STUFF('abcdef', 2, 3, 'XY')", "aXYef"},
      {"STUFF('abcdef', 2, 0, 'XY')", "aXYbcdef"},   // insert
      {"STUFF('abcdef', 3, 2, '')", "abef"},         // delete
      {"STUFF('abc', 1, 3, 'XYZ')", "XYZ"},
      {"STUFF('abc', 9, 1, 'Z')", "abcZ"},
      {"ALLTRIM('  a b  ')", "a b"},
      {"ALLTRIM('   ')", ""},
  });
}

// F carries a width of 6 and 2 decimals, so STRZERO(F) fills the " 12.50" of STR to "012.50", and
// LENNUM(F) counts the 5 characters left without the blank.
TEST_F(Utility, NumberTexts) {
  set("F", Value::number(12.5, 6, 2));
  // MOD takes the sign of the divisor: -7 is -3 * 3 + 2, giving 2, and 7 is -3 * -3 - 2, giving
  // -2. A divisor of 0 returns the dividend. STRZERO puts the minus sign before the zeros and
  // counts it in the width.
  check({
      {"STRZERO(5, 3)", "005"},
      {"STRZERO(-5, 4)", "-005"},
      {"STRZERO(3.14159, 6, 2)", "003.14"},
      {"STRZERO(12)", "0000000012"},
      {"STRZERO(-12)", "-000000012"},
      {"STRZERO(F)", "012.50"},
      {"STRZERO(1234, 3)", "***"},   // as STR writes it
      {"STRZERO(0, 2)", "00"},
      {"LENNUM(12)", "         2"},
      {"LENNUM(-3.5)", "         4"},
      {"LENNUM(F)", "         5"},
      {"MOD(-7, 3)", "         2"},
      {"MOD(7, -3)", "        -2"},
      {"MOD(7, 3)", "         1"},
      {"MOD(7, 0)", "         7"},
      {"MOD(-6, 3)", "         0"},
      {"MOD(7.5, 2)", "         1.5"},
      {"MOD(-7.5, 2)", "         0.5"},
      {"FKMAX()", "        40"},
      {"FKLABEL(1)", "F1"},
      {"FKLABEL(40)", "F40"},
      {"FKLABEL(0)", ""},
      {"FKLABEL(41)", ""},
      {"NDX(2)", "NTX2"},
  });
}

TEST_F(Utility, Times) {
  // An end time earlier than the start is taken as the next day: 3600 - 82800 is -79200, and
  // adding 86400 gives 7200 seconds, or 02:00:00.
  check({
      {"DAYS(86399)", "         0"},
      {"DAYS(172800)", "         2"},
      {"SECS('01:01:01')", "      3661"},
      {"SECS('23:59:59')", "     86399"},
      {"TSTRING(3661)", "01:01:01"},
      {"TSTRING(0)", "00:00:00"},
      {"TSTRING(90000)", "01:00:00"},  // whole days dropped
      {"TSTRING(86399)", "23:59:59"},
      {"ELAPTIME('23:00:00', '01:00:00')", "02:00:00"},
      {"ELAPTIME('08:15:30', '17:45:00')", "09:29:30"},
      {"ELAPTIME('10:00:00', '10:00:00')", "00:00:00"},
      {"AMPM('00:10:00')", "00:10:00 am"},
      {"AMPM('09:30:00')", "09:30:00 am"},
      {"AMPM('12:00:00')", "12:00:00 pm"},
      {"AMPM('13:05:10')", " 1:05:10 pm"},
      {"AMPM('23:59:00')", "11:59:00 pm"},
  });
}

TEST_F(Utility, Soundex) {
  // The first character is kept and its own code is not compared with the next, so PFISTER keeps
  // the 1 of its F. Equal codes merge even across letters without a code: in TYMCZAK the C, Z and
  // K all give 2, leaving 5 and 2, padded to T5200.
  check({
      {"SOUNDEX('SMITH')", "S5300"},    {"SOUNDEX('smith')", "S5300"},  {"SOUNDEX('LLOYD')", "L4300"},
      {"SOUNDEX('ASHCRAFT')", "A2613"}, {"SOUNDEX('PFISTER')", "P1236"}, {"SOUNDEX('TYMCZAK')", "T5200"},
      {"SOUNDEX('')", "0000"},          {"SOUNDEX('A')", "A0000"},       {"SOUNDEX('1RR')", "16000"},
      {"SOUNDEX(\"O'HARA\")", "O6000"},  {"SOUNDEX('BB BB')", "B1000"},
  });
}

TEST_F(Utility, FixedTexts) {
  // QZ_VERSION is joined to the text before it by the compiler, so it must be a string literal.
  check({{"OS()", "MS/PC-DOS"}, {"DBF()", ""}, {"VERSION()", "QZRIX " QZ_VERSION}});
}

TEST_F(Utility, ReadkeyFromTheLastKeyAndTheUpdatedFlag) {
  struct Case {
    int key;
    const char* unchanged;
  } cases[] = {
      {key::kPgUp, "         6"},  {key::kPgDn, "         7"},     {key::kEsc, "        12"},
      {key::kCtrlEnd, "        14"}, {key::kEnter, "        15"},  {key::kCtrlPgUp, "        34"},
      {key::kCtrlPgDn, "        35"}, {'x', "        15"},        {' ', "        15"},
      {key::kUp, "NIL"},  // not in the table: no result
  };
  for (const Case& c : cases) {
    term().key(c.key);
    // Reading the key makes it the last key, which READKEY() looks up; a key still waiting in the
    // queue would not count.
    rt.console().inkey();
    EXPECT_EQ(show("READKEY()"), c.unchanged) << c.key;
  }
}

TEST_F(Utility, WrongArgumentsAreReportedByTheFunctionInside) {
  struct Case {
    const char* text;
    ErrorKind kind;
    const char* culprit;
  } cases[] = {
      {"LEFT(5, 1)", ErrorKind::ArgumentType, "SUBSTR"},
      {"RIGHT('abc')", ErrorKind::TypeMismatch, "-"},
      {"ALLTRIM(5)", ErrorKind::ArgumentType, "TRIM"},
      {"STRZERO('5')", ErrorKind::ArgumentType, "STR"},
      {"MOD('7', 2)", ErrorKind::TypeMismatch, "%"},
      {"SECS(5)", ErrorKind::ArgumentType, "VAL"},
      {"SOUNDEX(5)", ErrorKind::ArgumentType, "UPPER"},
      {"ISALPHA(5)", ErrorKind::ArgumentType, "SUBSTR"},
      {"FKLABEL('1')", ErrorKind::TypeMismatch, ">"},
  };
  // RIGHT without a count fails in its subtraction, so the culprit is "-", and FKLABEL fails in
  // its range test, so it is ">".
  for (const Case& c : cases) expect_report(c.text, c.kind, c.culprit);
}

}  // namespace
}  // namespace qz::test
