// The lexer's tokens: where each case of the text ends and what it carries, the places where one
// character reads two ways (a bracket, a dot after digits, a dotted word's prefix), and the errors.
#include "runtime/expr/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/vars/memvars.h"

namespace qz {
namespace {

struct Want {
  Tok kind;
  int pos;
  std::string text = {};
  double num = 0;
  int int_digits = 0, dec = 0;
};

TEST(Lexer, TokensCarryTheirKindPlaceAndValue) {
  struct Case {
    const char* text;
    std::vector<Want> want;  // the End token after them is checked for every case
  };
  const Case cases[] = {
      {"'a b' \"c'd\" [e\"f]", {{Tok::String, 1, "a b"}, {Tok::String, 7, "c'd"}, {Tok::String, 13, "e\"f"}}},
      // A bracket is a subscript after a name, ')' or ']', a literal anywhere else.
      {"A[1][2]", {{Tok::Name, 1, "A"}, {Tok::LBracket, 2}, {Tok::Number, 3, "", 1, 1}, {Tok::RBracket, 4},
                   {Tok::LBracket, 5}, {Tok::Number, 6, "", 2, 1}, {Tok::RBracket, 7}}},
      {"F(x)[1]+[y]", {{Tok::Name, 1, "F"}, {Tok::LParen, 2}, {Tok::Name, 3, "X"}, {Tok::RParen, 4},
                       {Tok::LBracket, 5}, {Tok::Number, 6, "", 1, 1}, {Tok::RBracket, 7}, {Tok::Plus, 8},
                       {Tok::String, 9, "y"}}},
      {"12.50 .5 7.", {{Tok::Number, 1, "", 12.5, 2, 2}, {Tok::Number, 7, "", 0.5, 0, 1}, {Tok::Number, 10, "", 7, 1, 0}}},
      // "1." before a dotted word is the number 1.
      {"1.AND..t.", {{Tok::Number, 1, "", 1, 1}, {Tok::And, 2}, {Tok::True, 7}}},
      {".not. .n. .Or. .Y. .F.", {{Tok::Not, 1}, {Tok::False, 7}, {Tok::Or, 11}, {Tok::True, 16}, {Tok::False, 20}}},
      {"\tlongername_x9 _a", {{Tok::Name, 2, "LONGERNAME"}, {Tok::Name, 16, "_A"}}},
      {"m->x**2^3", {{Tok::Name, 1, "M"}, {Tok::Arrow, 2}, {Tok::Name, 4, "X"}, {Tok::Power, 5},
                     {Tok::Number, 7, "", 2, 1}, {Tok::Power, 8}, {Tok::Number, 9, "", 3, 1}}},
      {"<= <> < >= > == = != ! #", {{Tok::Le, 1}, {Tok::Ne, 4}, {Tok::Lt, 7}, {Tok::Ge, 9}, {Tok::Gt, 12},
                                    {Tok::EqEq, 14}, {Tok::Eq, 17}, {Tok::Ne, 19}, {Tok::Not, 22}, {Tok::Ne, 24}}},
      {"-,/%$*", {{Tok::Minus, 1}, {Tok::Comma, 2}, {Tok::Slash, 3}, {Tok::Percent, 4}, {Tok::Dollar, 5}, {Tok::Star, 6}}},
      {"  ", {}},
  };
  const MemVars vars;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<Token> got = lex(c.text, vars);
    ASSERT_EQ(got.size(), c.want.size() + 1);
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      SCOPED_TRACE(i);
      const Want& w = c.want[i];
      EXPECT_EQ(got[i].kind, w.kind);
      EXPECT_EQ(got[i].pos, w.pos);
      EXPECT_EQ(got[i].text, w.text);
      EXPECT_EQ(got[i].num, w.num);
      EXPECT_EQ(got[i].int_digits, w.int_digits);
      EXPECT_EQ(got[i].dec, w.dec);
    }
    EXPECT_EQ(got.back().kind, Tok::End);
    EXPECT_EQ(got.back().pos, static_cast<int>(std::string(c.text).size()) + 1);
  }
}

TEST(Lexer, ErrorsSayWhatAndWhere) {
  MemVars vars;
  vars.assign("NUM", Value::integer(1));
  vars.assign("TXT", Value::text("X"));
  struct Case {
    std::string text;
    ErrorKind kind;
    std::string detail;
  };
  const Case cases[] = {
      {"1 + 'abc", ErrorKind::Syntax, "unterminated text at 5: 'abc"},
      {"[x", ErrorKind::Syntax, "unterminated text at 1: [x"},
      {"1 .X.", ErrorKind::Syntax, "unexpected at 3: .X."},
      {"a ; b", ErrorKind::Syntax, "unexpected at 3: ; b"},
      {std::string(400, '9'), ErrorKind::Operation, "numeric overflow at 1: 999999999999"},
      {"&NOSUCH", ErrorKind::UndefinedName, "NOSUCH"},
      {"&num", ErrorKind::TypeMismatch, "&NUM"},
      {"1 + &TXT", ErrorKind::Syntax, "unexpected at 5: &TXT"},  // text, yet left unexpanded
      {"&", ErrorKind::Syntax, "unexpected at 1: &"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      (void)lex(c.text, vars);  // only its error is wanted
      ADD_FAILURE() << "no error";
    } catch (const CompileError& e) {
      EXPECT_EQ(e.kind, c.kind);
      EXPECT_EQ(e.detail, c.detail);
    }
  }
}

}  // namespace
}  // namespace qz
