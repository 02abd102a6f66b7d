// The tokens of an expression text, after macro expansion.
//
// Literals: 'text', "text", [text] (where an operand is expected: after a name, ')' or ']' a bracket
// is a subscript), numbers (digits with an optional fraction; no exponent), .T. .F. .Y. .N.; names;
// the operators of parser.h. Letters of keywords and names may be of either case. A '&' left in the
// text outside a literal is a macro that could not be expanded: its variable is missing or not text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/error.h"

namespace qz {

class MemVars;

enum class Tok : unsigned char {
  End, Number, String, Name, True, False,
  LParen, RParen, LBracket, RBracket, Comma, Arrow,
  Plus, Minus, Star, Slash, Percent, Power,
  Eq, EqEq, Ne, Lt, Le, Gt, Ge, Dollar,
  Not, And, Or,
};

struct Token {
  Tok kind = Tok::End;
  int pos = 0;       // 1-based column in the text
  std::string text;  // String: the contents; Name: upper case, cut to 10 characters; Number: the
                     // digits it keeps beside num (number.h), or empty
  double num = 0;    // Number
  int int_digits = 0, dec = 0;
};

// Thrown by the lexer and the parser only, caught by Expressions, which reports it.
struct CompileError {
  ErrorKind kind;
  std::string detail;
};

// "at <column>: <the text from there, shortened>", the detail of a syntax error.
std::string position_detail(std::string_view text, int pos);

// The tokens of text, ending with one End token. Throws CompileError.
std::vector<Token> lex(std::string_view text, const MemVars& vars);

}  // namespace qz
