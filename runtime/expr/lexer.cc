/*
 * Cuts an expression text into tokens in one pass from left to right, with one character of
 * lookahead for operators. lex() skips blanks, then tries literals, dotted words, names and
 * leftover macros before falling through to the operator switch; the order matters because '[' and
 * '.' can each begin several kinds of token. The token emitted last decides whether a bracket
 * opens a text or a subscript. The variables are consulted only to explain a '&' that is still in
 * the text. The first error ends the pass with a CompileError, so no partial token list is
 * returned.
 */
#include "runtime/expr/lexer.h"

#include <charconv>
#include <cmath>

#include "runtime/value/text.h"
#include "runtime/vars/memvars.h"

namespace qz {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || is_digit(c); }
char up(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The dotted words, longest first so that .NOT. is not read as .N.
struct DotWord {
  std::string_view word;
  Tok tok;
};
constexpr DotWord kDotWords[] = {
    {".NOT.", Tok::Not}, {".AND.", Tok::And}, {".OR.", Tok::Or}, {".T.", Tok::True},
    {".F.", Tok::False}, {".Y.", Tok::True},  {".N.", Tok::False},
};

// The words in the table are upper case, so only the text is folded. REQUIRES: i is not past the
// end of text, since the unsigned subtraction would wrap.
bool starts_with_word(std::string_view text, std::size_t i, std::string_view word) {
  if (text.size() - i < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k)
    if (up(text[i + k]) != word[k]) return false;
  return true;
}

[[noreturn]] void syntax(std::string_view text, int pos, std::string_view what) {
  throw CompileError{ErrorKind::Syntax, std::string(what) + " " + position_detail(text, pos)};
}

}  // namespace

std::string position_detail(std::string_view text, int pos) {
  constexpr std::size_t kExcerpt = 12;
  std::string d = "at " + std::to_string(pos);
  // Columns are 1-based and offsets 0-based. For "1 + ?" the stray character is at column 5, and
  // the detail reads "at 5: ?". A column past the end gives the column alone.
  std::size_t from = pos > 0 ? static_cast<std::size_t>(pos - 1) : 0;
  if (from < text.size()) d += ": " + std::string(text.substr(from, kExcerpt));
  return d;
}

std::vector<Token> lex(std::string_view text, const MemVars& vars) {
  std::vector<Token> out;
  std::size_t i = 0;
  // Emits a token that needs no contents and moves i past it, so callers must not advance i
  // themselves.
  auto push = [&](Tok k, std::size_t at, std::size_t len) {
    Token t;
    t.kind = k;
    t.pos = static_cast<int>(at) + 1;
    out.push_back(std::move(t));
    i = at + len;
  };
  while (true) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= text.size()) break;
    const char c = text[i];
    const std::size_t at = i;
    const int pos = static_cast<int>(at) + 1;
    // After a name, ')' or ']' a bracket is a subscript, so A[1] indexes while a '[' at the start
    // or after an operator opens a text.
    const bool operand_expected =
        out.empty() || (out.back().kind != Tok::Name && out.back().kind != Tok::RParen &&
                        out.back().kind != Tok::RBracket);

    if (c == '\'' || c == '"' || (c == '[' && operand_expected)) {
      const char close = c == '[' ? ']' : c;
      // The first closing character ends the text; there is no escape. A text containing one kind
      // of quote has to be written with another kind of delimiter.
      std::size_t end = text.find(close, at + 1);
      if (end == std::string_view::npos) syntax(text, pos, "unterminated text");
      Token t;
      t.kind = Tok::String;
      t.pos = pos;
      t.text = std::string(text.substr(at + 1, end - at - 1));
      out.push_back(std::move(t));
      i = end + 1;
      continue;
    }
    // A period counts as the start of a number only with a digit right after it, as in .5;
    // otherwise it is left for the dotted words. A sign is not part of the literal, so the parser
    // handles it.
    if (is_digit(c) || (c == '.' && i + 1 < text.size() && is_digit(text[i + 1]))) {
      std::size_t j = at;
      while (j < text.size() && is_digit(text[j])) ++j;
      Token t;
      t.kind = Tok::Number;
      t.pos = pos;
      // Counts the digits as written, leading zeros included, and is 0 for ".5". The parser uses
      // it to widen the number.
      t.int_digits = static_cast<int>(j - at);
      // "1." is 1 unless a dotted word follows (1.AND. ...).
      if (j < text.size() && text[j] == '.' && !(j + 1 < text.size() && is_name_start(text[j + 1]))) {
        // For "12.50" at the start of the text, j is 2 and k ends at 5, so dec is 5 - 2 - 1 = 2.
        // Trailing zeros count, and "1." has 0 decimals.
        std::size_t k = j + 1;
        while (k < text.size() && is_digit(text[k])) ++k;
        t.dec = static_cast<int>(k - j - 1);
        j = k;
      }
      // The range stops at j, so from_chars sees just the digits and fraction scanned above. "1E5"
      // therefore becomes the number 1 followed by the name E5.
      auto [p, ec] = std::from_chars(text.data() + at, text.data() + j, t.num);
      if (ec != std::errc() || !std::isfinite(t.num))
        throw CompileError{ErrorKind::Operation, "numeric overflow " + position_detail(text, pos)};
      out.push_back(std::move(t));
      i = j;
      continue;
    }
    if (c == '.') {
      bool matched = false;
      for (const DotWord& w : kDotWords)
        if (starts_with_word(text, at, w.word)) {
          push(w.tok, at, w.word.size());
          matched = true;
          break;
        }
      if (!matched) syntax(text, pos, "unexpected");
      continue;
    }
    if (is_name_start(c)) {
      std::size_t j = at;
      while (j < text.size() && is_name_char(text[j])) ++j;
      Token t;
      t.kind = Tok::Name;
      t.pos = pos;
      // The key form makes names that differ in case, or only after the tenth character, the same
      // token text.
      t.text = MemVars::key(text.substr(at, j - at));
      out.push_back(std::move(t));
      i = j;
      continue;
    }
    if (c == '&') {
      // Expansion left this macro: say why.
      std::size_t j = at + 1;
      while (j < text.size() && is_name_char(text[j])) ++j;
      std::string_view name = text.substr(at + 1, j - at - 1);
      if (!name.empty() && is_name_start(name[0])) {
        const Value* v = vars.find(name);
        if (!v) throw CompileError{ErrorKind::UndefinedName, MemVars::key(name)};
        if (!v->is_text()) throw CompileError{ErrorKind::TypeMismatch, "&" + MemVars::key(name)};
      }
      // Reached when no name follows the '&', or when the variable does hold text but the '&'
      // survived expansion.
      syntax(text, pos, "unexpected");
    }
    // A zero byte stands in at the end of the text, so none of the two-character operators can
    // match there.
    const char n1 = i + 1 < text.size() ? text[i + 1] : '\0';
    switch (c) {
      case '(': push(Tok::LParen, at, 1); break;
      case ')': push(Tok::RParen, at, 1); break;
      case '[': push(Tok::LBracket, at, 1); break;
      case ']': push(Tok::RBracket, at, 1); break;
      case ',': push(Tok::Comma, at, 1); break;
      case '+': push(Tok::Plus, at, 1); break;
      // "->" is taken as one token wherever the two characters touch; a blank between them gives a
      // minus and a greater-than.
      case '-': n1 == '>' ? push(Tok::Arrow, at, 2) : push(Tok::Minus, at, 1); break;
      case '*': n1 == '*' ? push(Tok::Power, at, 2) : push(Tok::Star, at, 1); break;
      case '^': push(Tok::Power, at, 1); break;
      case '/': push(Tok::Slash, at, 1); break;
      case '%': push(Tok::Percent, at, 1); break;
      case '$': push(Tok::Dollar, at, 1); break;
      case '#': push(Tok::Ne, at, 1); break;
      case '=': n1 == '=' ? push(Tok::EqEq, at, 2) : push(Tok::Eq, at, 1); break;
      case '!': n1 == '=' ? push(Tok::Ne, at, 2) : push(Tok::Not, at, 1); break;
      case '<':
        if (n1 == '=') push(Tok::Le, at, 2);
        else if (n1 == '>') push(Tok::Ne, at, 2);
        else push(Tok::Lt, at, 1);
        break;
      case '>': n1 == '=' ? push(Tok::Ge, at, 2) : push(Tok::Gt, at, 1); break;
      default: syntax(text, pos, "unexpected");
    }
  }
  // The parser relies on this token to stop. Its column is one past the text, so an error at the
  // end reports a column without an excerpt.
  Token end;
  end.kind = Tok::End;
  end.pos = static_cast<int>(text.size()) + 1;
  out.push_back(std::move(end));
  return out;
}

}  // namespace qz
