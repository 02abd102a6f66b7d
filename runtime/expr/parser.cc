/*
 * Turns the token list into an expression tree by recursive descent, looking one token ahead.
 * parse_all starts at the loosest level; level climbs toward tighter operators, prefix takes the
 * two levels of .NOT. and signs, and primary reads operands, going back to the loosest level
 * inside parentheses, subscripts and arguments. They advance one shared token index. Two limits
 * work side by side: Nest bounds the recursion while parsing, seal the height of the tree. The
 * operator table drives parsing and also gives binop_text its spellings.
 */
#include "runtime/expr/parser.h"

#include <algorithm>
#include <iterator>

#include "runtime/value/number.h"

namespace qz {

namespace {

// Precedence levels, lowest first; Not and Unary are the prefix levels.
enum Level : int { kOr = 1, kAnd, kNot, kRelation, kSum, kProduct, kPower, kUnary };

struct BinaryRow {
  Tok tok;
  NodeKind kind;
  BinOp op;
  int level;
  const char* text;
};

// One row per binary operator. Ne appears once: the lexer folds != <> # into it. And and Or carry an
// unused op.
constexpr BinaryRow kBinary[] = {
    {Tok::Or, NodeKind::Or, BinOp::Eq, kOr, ".OR."},
    {Tok::And, NodeKind::And, BinOp::Eq, kAnd, ".AND."},
    {Tok::Eq, NodeKind::Binary, BinOp::Eq, kRelation, "="},
    {Tok::EqEq, NodeKind::Binary, BinOp::ExactEq, kRelation, "=="},
    {Tok::Ne, NodeKind::Binary, BinOp::Ne, kRelation, "<>"},
    {Tok::Lt, NodeKind::Binary, BinOp::Lt, kRelation, "<"},
    {Tok::Le, NodeKind::Binary, BinOp::Le, kRelation, "<="},
    {Tok::Gt, NodeKind::Binary, BinOp::Gt, kRelation, ">"},
    {Tok::Ge, NodeKind::Binary, BinOp::Ge, kRelation, ">="},
    {Tok::Dollar, NodeKind::Binary, BinOp::Contains, kRelation, "$"},
    {Tok::Plus, NodeKind::Binary, BinOp::Add, kSum, "+"},
    {Tok::Minus, NodeKind::Binary, BinOp::Sub, kSum, "-"},
    {Tok::Star, NodeKind::Binary, BinOp::Mul, kProduct, "*"},
    {Tok::Slash, NodeKind::Binary, BinOp::Div, kProduct, "/"},
    {Tok::Percent, NodeKind::Binary, BinOp::Mod, kProduct, "%"},
    {Tok::Power, NodeKind::Binary, BinOp::Pow, kPower, "**"},
};
// Every BinOp has its row, and so have .AND. and .OR.
static_assert(std::size(kBinary) == static_cast<std::size_t>(BinOp::Contains) + 1 + 2);

// Null for a token that is not a binary operator, such as End, ")" or ",", which is what ends the
// loop in level.
const BinaryRow* binary_row(Tok t) {
  for (const BinaryRow& r : kBinary)
    if (r.tok == t) return &r;
  return nullptr;
}

class Parser {
 public:
  Parser(std::string_view text, const std::vector<Token>& tokens) : text_(text), toks_(tokens) {}

  std::unique_ptr<Node> parse_all() {
    if (peek().kind == Tok::End) fail("empty expression", peek().pos);
    auto n = level(kOr);
    // Leftover tokens mean the grammar stopped early: in "A B" the tree for A is complete and B is
    // reported.
    if (peek().kind != Tok::End) fail("unexpected", peek().pos);
    return n;
  }

 private:
  const Token& peek() const { return toks_[at_]; }
  // Stays on the last token instead of stepping past it, so peek remains valid provided the list
  // is not empty.
  const Token& next() { return toks_[at_ < toks_.size() - 1 ? at_++ : at_]; }
  bool accept(Tok t) {
    if (peek().kind != t) return false;
    next();
    return true;
  }
  [[noreturn]] void fail(std::string_view what, int pos) {
    throw CompileError{ErrorKind::Syntax, std::string(what) + " " + position_detail(text_, pos)};
  }
  void expect(Tok t, std::string_view what) {
    if (!accept(t)) fail(what, peek().pos);
  }

  // Counts one level of nesting for the lifetime of the guard.
  struct Nest {
    explicit Nest(Parser& p) : p_(p) {
      // The count rises before the test, so 64 open levels pass and the 65th is refused.
      if (++p_.nesting_ > kMaxNesting)
        throw CompileError{ErrorKind::NestingTooDeep, position_detail(p_.text_, p_.peek().pos)};
    }
    ~Nest() { --p_.nesting_; }
    Parser& p_;
  };

  std::unique_ptr<Node> make(NodeKind k, int pos) {
    auto n = std::make_unique<Node>();
    n->kind = k;
    n->pos = pos;
    return n;
  }
  // Sets the height of n from its children and refuses trees that are too high.
  std::unique_ptr<Node> seal(std::unique_ptr<Node> n) {
    // Needed apart from Nest because chains of binary operators grow in a loop without nesting:
    // 1+2+3 has height 3, and 512 plus signs between literals would give 513, which is refused.
    int d = 0;
    for (const Node* c : {n->a.get(), n->b.get(), n->c.get()})
      if (c) d = std::max(d, c->depth);
    for (const auto& c : n->args) d = std::max(d, c->depth);
    n->depth = d + 1;
    if (n->depth > kMaxTreeDepth)
      throw CompileError{ErrorKind::NestingTooDeep, position_detail(text_, n->pos)};
    return n;
  }

  std::unique_ptr<Node> level(int lv) {
    if (lv == kNot || lv == kUnary) return prefix(lv);
    auto lhs = level(lv + 1);
    while (const BinaryRow* row = binary_row(peek().kind)) {
      if (row->level != lv) break;
      int pos = next().pos;
      auto n = make(row->kind, pos);
      n->op = row->op;
      n->a = std::move(lhs);
      // Reading the right operand one level tighter makes operators group to the left: 10-4-3
      // becomes (10-4)-3, and 2**3**2 is (2**3)**2.
      n->b = level(lv + 1);
      lhs = seal(std::move(n));
    }
    return lhs;
  }

  // Signs bind tighter than **, so -2**2 is (-2)**2, while .NOT. A = B negates the whole
  // comparison.
  std::unique_ptr<Node> prefix(int lv) {
    const Tok t = peek().kind;
    const bool is_prefix = lv == kNot ? t == Tok::Not : (t == Tok::Minus || t == Tok::Plus);
    if (!is_prefix) return lv == kNot ? level(kRelation) : primary();
    Nest nest(*this);
    int pos = next().pos;
    NodeKind k = lv == kNot ? NodeKind::Not : t == Tok::Minus ? NodeKind::Negate : NodeKind::Identity;
    auto n = make(k, pos);
    n->a = prefix(lv);
    // A negative literal folds into a constant, so "-5" keeps the literal's width.
    if (k == NodeKind::Negate && n->a->kind == NodeKind::Const && n->a->constant.type() == Type::N) {
      // Works from the inside out: in --5 the inner call returns the constant -5, and this turns
      // it back to 5. The Negate node is dropped and the constant takes the sign's column.
      n->a->constant = negate(n->a->constant);
      n->a->pos = pos;
      return std::move(n->a);
    }
    return seal(std::move(n));
  }

  std::unique_ptr<Node> primary() {
    const Token& t = peek();
    const int pos = t.pos;
    switch (t.kind) {
      case Tok::Number: {
        next();
        auto n = make(NodeKind::Const, pos);
        n->constant = make_number(Decimal{t.num, t.text}, std::max(kDefaultIntWidth, t.int_digits), t.dec);
        return n;
      }
      case Tok::String: {
        next();
        auto n = make(NodeKind::Const, pos);
        n->constant = Value::text(t.text);
        return n;
      }
      case Tok::True:
      case Tok::False: {
        next();
        auto n = make(NodeKind::Const, pos);
        n->constant = Value::logical(t.kind == Tok::True);
        return n;
      }
      case Tok::LParen: {
        Nest nest(*this);
        next();
        auto n = level(kOr);
        expect(Tok::RParen, "missing )");
        return n;
      }
      case Tok::Name: return name();
      case Tok::End: fail("incomplete expression", pos);
      default: fail("unexpected", pos);
    }
  }

  std::unique_ptr<Node> name() {
    const Token& t = next();
    const int pos = t.pos;
    const std::string& id = t.text;
    if (accept(Tok::Arrow)) {
      const Token& f = peek();
      if (f.kind != Tok::Name) fail("field name expected", f.pos);
      next();
      auto n = make(id == "M" ? NodeKind::MemVar : NodeKind::Field, pos);
      n->name = f.text;
      // An empty alias means the current area, so FIELD and _FIELD are not stored.
      if (id != "M" && id != "FIELD" && id != "_FIELD") n->alias = id;
      return n;
    }
    if (peek().kind == Tok::LParen) return call(id, pos);
    if (peek().kind == Tok::LBracket) {
      Nest nest(*this);
      next();
      auto n = make(NodeKind::Element, pos);
      n->name = id;
      n->a = level(kOr);
      expect(Tok::RBracket, "missing ]");
      return seal(std::move(n));
    }
    auto n = make(NodeKind::Name, pos);
    n->name = id;
    return n;
  }

  std::unique_ptr<Node> call(const std::string& id, int pos) {
    Nest nest(*this);
    next();  // (
    auto n = make(NodeKind::Call, pos);
    n->name = id;
    if (!accept(Tok::RParen)) {
      while (true) {
        // The comma or ) is only looked at here, not consumed: F(,) gets two unset arguments, and
        // F(1,) gets 1 and an unset one. F() never enters the loop.
        if (peek().kind == Tok::Comma || peek().kind == Tok::RParen) {
          n->args.push_back(make(NodeKind::Const, peek().pos));  // skipped argument: unset
        } else {
          n->args.push_back(level(kOr));
        }
        if (accept(Tok::RParen)) break;
        expect(Tok::Comma, "missing )");
      }
    }
    if (id == "IIF") {
      if (n->args.size() != 3) throw CompileError{ErrorKind::ArgumentCount, "IIF"};
      n->kind = NodeKind::Iif;
      n->a = std::move(n->args[0]);
      n->b = std::move(n->args[1]);
      n->c = std::move(n->args[2]);
      // The moved-from entries are null, and seal reads the depth of each entry in args, so they
      // must go first.
      n->args.clear();
    }
    return seal(std::move(n));
  }

  std::string_view text_;
  const std::vector<Token>& toks_;
  std::size_t at_ = 0;
  int nesting_ = 0;
};

}  // namespace

const char* binop_text(BinOp op) {
  // The kind test matters because the .OR. and .AND. rows come first and carry Eq as a filler op;
  // without it "=" would print as ".OR.".
  for (const BinaryRow& r : kBinary)
    if (r.kind == NodeKind::Binary && r.op == op) return r.text;
  return "?";
}

std::unique_ptr<Node> parse(std::string_view text, const std::vector<Token>& tokens) {
  return Parser(text, tokens).parse_all();
}

}  // namespace qz
