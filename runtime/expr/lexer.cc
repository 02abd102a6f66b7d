/*
 * Turns an expression's text into a flat list of tokens in one pass from left to right. lex()
 * builds a Lexer and calls tokens(), which skips blanks, picks a reader by the next character and
 * lets it append one token and move the shared index past it. The token added last decides whether
 * a bracket opens a literal or a subscript. Macros are expected to be expanded already: a
 * remaining & only leads to a variable lookup that selects the error. Text that cannot be read
 * ends the pass with a thrown CompileError.
 */
#include "runtime/expr/lexer.h"

#include <charconv>
#include <cmath>

#include "runtime/value/number.h"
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

// Only the text is folded to upper case, so word must be given in upper case. i must not exceed
// the text's size, or the unsigned subtraction wraps.
bool starts_with_word(std::string_view text, std::size_t i, std::string_view word) {
  if (text.size() - i < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k)
    if (up(text[i + k]) != word[k]) return false;
  return true;
}

[[noreturn]] void syntax(std::string_view text, int pos, std::string_view what) {
  throw CompileError{ErrorKind::Syntax, std::string(what) + " " + position_detail(text, pos)};
}

// One text's tokens, read a case at a time: each case starts at the token's first character (i_)
// and leaves i_ just past the token.
class Lexer {
 public:
  // Keeps a view and a reference, so the text and the variables must outlive the Lexer.
  Lexer(std::string_view text, const MemVars& vars) : text_(text), vars_(vars) {}

  std::vector<Token> tokens() {
    while (true) {
      while (i_ < text_.size() && (text_[i_] == ' ' || text_[i_] == '\t')) ++i_;
      if (i_ >= text_.size()) break;
      const char c = text_[i_];
      // The order of the tests matters: a point followed by a digit is tried before the dotted
      // words, so .5 is a number and .T. a word. A bracket in subscript position falls through to
      // symbol().
      if (c == '\'' || c == '"' || (c == '[' && operand_expected())) literal();
      else if (is_digit(c) || (c == '.' && i_ + 1 < text_.size() && is_digit(text_[i_ + 1]))) number();
      else if (c == '.') dotted_word();
      else if (is_name_start(c)) name();
      else if (c == '&') macro_left();
      else symbol();
    }
    // End sits one past the last character (6 for a text of five), where position_detail() has no
    // excerpt to add.
    Token end;
    end.kind = Tok::End;
    end.pos = static_cast<int>(text_.size()) + 1;
    out_.push_back(std::move(end));
    return std::move(out_);
  }

 private:
  int pos() const { return static_cast<int>(i_) + 1; }

  // After a name, ')' or ']' a bracket is a subscript; anywhere else it opens a literal.
  bool operand_expected() const {
    // Blanks leave no token, so NAME [1] is a subscript just as NAME[1] is.
    return out_.empty() || (out_.back().kind != Tok::Name && out_.back().kind != Tok::RParen &&
                            out_.back().kind != Tok::RBracket);
  }

  // A token of kind k beginning here.
  Token& add(Tok k) {
    // The reference points into out_ and holds only until the next token is added. pos() is read
    // here, so i_ must still be at the token's start.
    Token& t = out_.emplace_back();
    t.kind = k;
    t.pos = pos();
    return t;
  }
  // A token of kind k that is the next len characters.
  void take(Tok k, std::size_t len) {
    add(k);
    i_ += len;
  }

  // 'text', "text" or [text].
  void literal() {
    const char close = text_[i_] == '[' ? ']' : text_[i_];
    // There is no escape: the first closing character ends the literal, so a text holding an
    // apostrophe has to be written in double quotes or brackets.
    const std::size_t end = text_.find(close, i_ + 1);
    if (end == std::string_view::npos) syntax(text_, pos(), "unterminated text");
    add(Tok::String).text = std::string(text_.substr(i_ + 1, end - i_ - 1));
    i_ = end + 1;
  }

  // Digits with an optional fraction.
  void number() {
    const std::size_t at = i_;
    std::size_t j = at;
    while (j < text_.size() && is_digit(text_[j])) ++j;
    Token& t = add(Tok::Number);
    // 12.50 gives int_digits 2 and dec 2; .5 gives 0 and 1. Exponents are not read: 1e5 is the
    // number 1 followed by a name.
    t.int_digits = static_cast<int>(j - at);
    // "1." is 1 unless a dotted word follows (1.AND. ...).
    if (j < text_.size() && text_[j] == '.' && !(j + 1 < text_.size() && is_name_start(text_[j + 1]))) {
      std::size_t k = j + 1;
      while (k < text_.size() && is_digit(text_[k])) ++k;
      t.dec = static_cast<int>(k - j - 1);
      j = k;
    }
    auto [p, ec] = std::from_chars(text_.data() + at, text_.data() + j, t.num);
    if (ec != std::errc() || !std::isfinite(t.num))
      throw CompileError{ErrorKind::Operation, "numeric overflow " + position_detail(text_, pos())};
    // A constant written with more characters than this, the point included, also keeps its digits
    // as text beside the double.
    if (j - at > static_cast<std::size_t>(kDoubleDigits)) t.text = read_decimal(text_.substr(at, j - at)).digits;
    i_ = j;
  }

  // .NOT. .AND. .OR. .T. .F. .Y. .N.
  void dotted_word() {
    for (const DotWord& w : kDotWords)
      if (starts_with_word(text_, i_, w.word)) return take(w.tok, w.word.size());
    syntax(text_, pos(), "unexpected");
  }

  void name() {
    std::size_t j = i_;
    while (j < text_.size() && is_name_char(text_[j])) ++j;
    add(Tok::Name).text = MemVars::key(text_.substr(i_, j - i_));
    i_ = j;
  }

  // Expansion left this macro: say why.
  [[noreturn]] void macro_left() {
    std::size_t j = i_ + 1;
    while (j < text_.size() && is_name_char(text_[j])) ++j;
    std::string_view name = text_.substr(i_ + 1, j - i_ - 1);
    if (!name.empty() && is_name_start(name[0])) {
      // A missing variable and one that is not text get their own error kinds; a text variable, or
      // an & without a name after it, ends in the syntax error below.
      const Value* v = vars_.find(name);
      if (!v) throw CompileError{ErrorKind::UndefinedName, MemVars::key(name)};
      if (!v->is_text()) throw CompileError{ErrorKind::TypeMismatch, "&" + MemVars::key(name)};
    }
    syntax(text_, pos(), "unexpected");
  }

  // Punctuation and the operators of one or two characters.
  void symbol() {
    // At the end of the text n1 is '\0', which matches no second character, so a final < or - is
    // taken alone.
    const char n1 = i_ + 1 < text_.size() ? text_[i_ + 1] : '\0';
    switch (text_[i_]) {
      case '(': take(Tok::LParen, 1); break;
      case ')': take(Tok::RParen, 1); break;
      case '[': take(Tok::LBracket, 1); break;
      case ']': take(Tok::RBracket, 1); break;
      case ',': take(Tok::Comma, 1); break;
      case '+': take(Tok::Plus, 1); break;
      case '-': n1 == '>' ? take(Tok::Arrow, 2) : take(Tok::Minus, 1); break;
      case '*': n1 == '*' ? take(Tok::Power, 2) : take(Tok::Star, 1); break;
      case '^': take(Tok::Power, 1); break;
      case '/': take(Tok::Slash, 1); break;
      case '%': take(Tok::Percent, 1); break;
      case '$': take(Tok::Dollar, 1); break;
      case '#': take(Tok::Ne, 1); break;
      case '=': n1 == '=' ? take(Tok::EqEq, 2) : take(Tok::Eq, 1); break;
      case '!': n1 == '=' ? take(Tok::Ne, 2) : take(Tok::Not, 1); break;
      case '<':
        if (n1 == '=') take(Tok::Le, 2);
        else if (n1 == '>') take(Tok::Ne, 2);
        else take(Tok::Lt, 1);
        break;
      case '>': n1 == '=' ? take(Tok::Ge, 2) : take(Tok::Gt, 1); break;
      default: syntax(text_, pos(), "unexpected");
    }
  }

  const std::string_view text_;
  const MemVars& vars_;
  std::vector<Token> out_;
  std::size_t i_ = 0;
};

}  // namespace

std::string position_detail(std::string_view text, int pos) {
  constexpr std::size_t kExcerpt = 12;
  std::string d = "at " + std::to_string(pos);
  std::size_t from = pos > 0 ? static_cast<std::size_t>(pos - 1) : 0;
  if (from < text.size()) d += ": " + std::string(text.substr(from, kExcerpt));
  return d;
}

std::vector<Token> lex(std::string_view text, const MemVars& vars) { return Lexer(text, vars).tokens(); }

}  // namespace qz
