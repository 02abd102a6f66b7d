#include "runtime/expr/expr.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <unordered_map>

#include "runtime/db/dbf.h"
#include "runtime/db/workspace.h"
#include "runtime/expr/builtins.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/lexer.h"
#include "runtime/expr/macro.h"
#include "runtime/expr/node.h"
#include "runtime/expr/parser.h"
#include "runtime/runtime.h"
#include "runtime/value/text.h"

namespace qz {

namespace {

// Abandons an evaluation after its error was reported (and ignored). Thrown by raise(), caught only by
// the entry points of this file, so it never leaves the expression language.
struct EvalUnwind {};

// Evaluations nest when a function evaluates a text (TYPE) or the engine evaluates a key during one.
constexpr int kMaxEvalNesting = 16;
// Distinct texts kept compiled; past this the cache starts afresh (compiled forms in use live on).
constexpr std::size_t kCacheLimit = 1024;

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

bool name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool name_char(char c) { return name_start(c) || (c >= '0' && c <= '9'); }

// One relation of a condition's leading run: a field of the area against a constant of its type.
struct FieldCheck {
  uint32_t offset;     // the field's place in the record
  FieldDesc field;
  BinOp op;
  Value constant;
  bool constant_first;  // written constant op field
  ValueView view;       // of constant, set once the check has its place
  // A numeric field of at most 15 bytes against a whole constant: both are whole numbers below 2^53,
  // compared as integers, which is what compare_numbers does with them as doubles.
  bool whole = false;
  int64_t whole_constant = 0;
  // A character field against a constant (field op constant, not ==) whose compared bytes, the
  // first min(field length, constant length), are at most eight and lie, with the seven after them,
  // within the record: those bytes as one big-endian number against the constant's, which is what
  // compare_text's memcmp decides, and on a tie the lengths as compare_text orders them.
  bool prefix = false;
  uint64_t prefix_mask = 0, prefix_constant = 0;
  int prefix_tie = 0;
};

inline uint64_t big_endian8(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// The whole number in a numeric field's bytes, read as parse_field_number reads them (blanks, a sign,
// blanks, digits; nothing else counts after the digits), or false when a point follows the digits.
// REQUIRES: len <= 15.
inline bool whole_in_field(const char* p, int len, int64_t* out) {
  const char* const end = p + len;
  while (p < end && *p == ' ') ++p;
  bool neg = false;
  if (p < end && (*p == '-' || *p == '+')) {
    neg = *p == '-';
    for (++p; p < end && *p == ' ';) ++p;
  }
  int64_t v = 0;
  for (unsigned d; p < end && (d = static_cast<unsigned char>(*p) - '0') < 10; ++p) v = v * 10 + d;
  if (p < end && *p == '.') return false;
  *out = neg ? -v : v;
  return true;
}

// The check's answer on a record's bytes, as the evaluator's relation gives it.
inline bool check_holds(Runtime& rt, const FieldCheck& c, const char* record) {
  if (c.prefix) {
    const uint64_t f = big_endian8(record + c.offset) & c.prefix_mask;
    return relation_holds(c.op, f < c.prefix_constant ? -1 : f > c.prefix_constant ? 1 : c.prefix_tie);
  }
  int64_t x;
  if (c.whole && whole_in_field(record + c.offset, c.field.len, &x)) {
    const int cmp = x < c.whole_constant ? -1 : x > c.whole_constant ? 1 : 0;
    return relation_holds(c.op, c.constant_first ? -cmp : cmp);
  }
  ValueView field;
  view_field(c.field, record + c.offset, &field);
  return c.constant_first ? apply_relation(rt, c.op, c.view, field) : apply_relation(rt, c.op, field, c.view);
}

// A prefix check (FieldCheck::prefix) as the set of the masked field's values that pass: those whose
// distance above lo is at most span, or (negate) the others. Each relation is one such interval of
// the big-endian numbers, the tie (the field shorter than the constant) moving its end by one.
struct PrefixRange {
  uint32_t offset;
  uint64_t mask, lo, span;
  bool negate;
  bool holds(const char* record) const { return ((big_endian8(record + offset) & mask) - lo <= span) != negate; }
};

PrefixRange prefix_range(const FieldCheck& c) {
  constexpr uint64_t kTop = ~uint64_t{0};
  const uint64_t k = c.prefix_constant;
  const bool tie_less = c.prefix_tie < 0;  // an equal prefix compares as less
  PrefixRange r{c.offset, c.prefix_mask, 0, kTop, false};
  const PrefixRange none{c.offset, c.prefix_mask, 0, kTop, true};
  auto from_to = [&](uint64_t lo, uint64_t hi) {
    r.lo = lo;
    r.span = hi - lo;
    return r;
  };
  switch (c.op) {
    case BinOp::Eq: return tie_less ? none : from_to(k, k);
    case BinOp::Ne:
      if (tie_less) return from_to(0, kTop);
      r = from_to(k, k);
      r.negate = true;
      return r;
    case BinOp::Lt: return tie_less ? from_to(0, k) : k == 0 ? none : from_to(0, k - 1);
    case BinOp::Le: return from_to(0, k);
    case BinOp::Gt: return k == kTop ? none : from_to(k + 1, kTop);
    case BinOp::Ge: return tie_less ? (k == kTop ? none : from_to(k + 1, kTop)) : from_to(k, kTop);
    default: return none;
  }
}

// A condition's leading field checks as a record test over a block of records: the prefix checks,
// which cost a load and a comparison, first (the checks can neither fail nor change anything, so
// their order does not change the answer), the first of them in a loop of its own, the others only
// for the records it passes.
class FieldChecks final : public RecordTest::Block {
 public:
  FieldChecks(Runtime& rt, std::vector<FieldCheck> checks) : rt_(rt) {
    for (FieldCheck& c : checks) {
      if (c.prefix) {
        prefixes_.push_back(prefix_range(c));
      } else {
        others_.push_back(std::move(c));
      }
    }
    for (FieldCheck& c : others_) c.view = ValueView::of(c.constant);  // a view of the moved constant
  }
  uint32_t first(const char* base, uint32_t n, std::size_t stride) const override {
    if (prefixes_.empty()) {
      for (uint32_t k = 0; k < n; ++k)
        if (rest_hold(base + k * stride, 0)) return k;
      return n;
    }
    const PrefixRange p = prefixes_[0];
    for (uint32_t k = 0; k < n; ++k) {
      const char* rec = base + k * stride;
      if (p.holds(rec) && rest_hold(rec, 1)) [[unlikely]]
        return k;
    }
    return n;
  }

 private:
  // The checks after the first from prefix number i on.
  bool rest_hold(const char* rec, std::size_t i) const {
    for (; i < prefixes_.size(); ++i)
      if (!prefixes_[i].holds(rec)) return false;
    for (const FieldCheck& c : others_)
      if (!check_holds(rt_, c, rec)) return false;
    return true;
  }
  Runtime& rt_;
  std::vector<PrefixRange> prefixes_;
  std::vector<FieldCheck> others_;  // answered as the evaluator answers them (check_holds)
};

// Adds the relations of the leading run of n's .AND. chain that compare a field of area (a name no
// alias qualifies, found as the evaluator finds it: a field of the area first) with a constant of
// the field's type, a logical field alone or under .NOT. counting as one; true when all of n is such
// relations, so that what follows it may be added too. Such a relation gives its answer without an
// error and without running anything.
bool leading_checks(const Node& n, const WorkArea& area, std::vector<FieldCheck>* out) {
  if (n.kind == NodeKind::And) return leading_checks(*n.a, area, out) && leading_checks(*n.b, area, out);
  // A logical field alone (or under .NOT.) is the field compared with .T. (or .F.): the same truth.
  const bool negated = n.kind == NodeKind::Not;
  const Node& alone = negated ? *n.a : n;
  if (alone.kind == NodeKind::Name || (alone.kind == NodeKind::Field && alone.alias.empty())) {
    const int i = area.field_index(alone.name);
    if (i < 0 || is_memo(area.field(i)) || field_type(area.field(i)).value != Type::L) return false;
    out->push_back({area.field_offset(i), area.field(i), BinOp::Eq, Value::logical(!negated), false, {}});
    return true;
  }
  if (n.kind != NodeKind::Binary || !is_relation(n.op)) return false;
  const bool constant_first = n.a->kind == NodeKind::Const;
  const Node& f = constant_first ? *n.b : *n.a;
  const Node& k = constant_first ? *n.a : *n.b;
  if (k.kind != NodeKind::Const || !(f.kind == NodeKind::Name || (f.kind == NodeKind::Field && f.alias.empty())))
    return false;
  const int i = area.field_index(f.name);
  if (i < 0) return false;  // a memory variable
  const FieldDesc& d = area.field(i);
  if (is_memo(d) || k.constant.type() != field_type(d).value) return false;  // a memo's text is not in the record
  out->push_back({area.field_offset(i), d, n.op, k.constant, constant_first, {}});
  return true;
}

}  // namespace

struct Expressions::Impl final : ExprHost {
  explicit Impl(Runtime& r) : rt(r), evaluator(r) {}

  Runtime& rt;
  Evaluator evaluator;
  std::unordered_map<std::string, std::shared_ptr<const Compiled>, TextHash, std::equal_to<>> cache;
  const Reporter* reporter = nullptr;  // set while a test() with a reporter runs
  int quiet = 0;        // > 0 while a silent evaluation (TYPE) runs
  ErrorKind quiet_kind = ErrorKind::Syntax;
  int nesting = 0;

  [[noreturn]] void raise(ErrorKind kind, std::string detail) {
    if (quiet > 0) {
      quiet_kind = kind;
    } else if (reporter) {
      (*reporter)(Error{kind, std::move(detail)});
    } else {
      rt.fail(kind, std::move(detail));
    }
    throw EvalUnwind{};
  }

  std::shared_ptr<const Compiled> compile_or_raise(std::string_view text) {
    try {
      std::string expanded;
      std::string_view key = text;
      if (has_macro(text)) {
        expanded = qz::expand_macros(text, rt.vars());
        key = expanded;
      }
      if (auto it = cache.find(key); it != cache.end()) return it->second;
      auto tokens = lex(key, rt.vars());
      auto compiled = std::make_shared<const Compiled>(std::string(key), parse(key, tokens));
      if (cache.size() >= kCacheLimit) cache.clear();
      cache.emplace(std::string(key), compiled);
      return compiled;
    } catch (const CompileError& e) {
      raise(e.kind, e.detail);
    }
  }

  struct Nesting {
    explicit Nesting(int& n) : n_(n) { ++n_; }
    ~Nesting() { --n_; }
    int& n_;
  };

  Value eval_or_raise(const Compiled& c) {
    Nesting guard(nesting);
    if (nesting > kMaxEvalNesting) raise(ErrorKind::NestingTooDeep, c.text().substr(0, 20));
    Value out;
    const Value& v = evaluator.eval(c.root(), out);
    return &v == &out ? std::move(out) : v;
  }

  Type test_or_raise(const Compiled& c, bool* truth) {
    Nesting guard(nesting);
    if (nesting > kMaxEvalNesting) raise(ErrorKind::NestingTooDeep, c.text().substr(0, 20));
    const Node& root = c.root();
    // These give a logical value or fail: their truth comes without a Value.
    if (root.kind == NodeKind::And || root.kind == NodeKind::Or || root.kind == NodeKind::Not ||
        (root.kind == NodeKind::Binary && is_relation(root.op))) {
      *truth = evaluator.logical(root, "");
      return Type::L;
    }
    Value out;
    const Value& v = evaluator.eval(root, out);
    *truth = v.type() == Type::L && v.log();
    return v.type();
  }

  Type test(const Compiled& c, bool* truth) {
    *truth = false;
    try {
      return test_or_raise(c, truth);
    } catch (const EvalUnwind&) {
      *truth = false;
      return Type::U;
    }
  }

  Value eval_text(std::string_view text) {
    try {
      auto c = compile_or_raise(text);  // held: a nested evaluation may clear the cache
      return eval_or_raise(*c);
    } catch (const EvalUnwind&) {
      return Value();
    }
  }

  // ExprHost
  std::shared_ptr<const void> compile(std::string_view text) override {
    try {
      return compile_or_raise(text);
    } catch (const EvalUnwind&) {
      return nullptr;
    }
  }
  Value evaluate(const void* compiled) override {
    if (!compiled) return Value();
    try {
      return eval_or_raise(*static_cast<const Compiled*>(compiled));
    } catch (const EvalUnwind&) {
      return Value();
    }
  }
  Type test(const void* compiled, bool* truth) override {
    if (!compiled) {
      *truth = false;
      return Type::U;
    }
    return test(*static_cast<const Compiled*>(compiled), truth);
  }
  RecordTest record_test(const void* compiled, const WorkArea& area, bool* whole) override {
    if (whole) *whole = false;
    if (!compiled) return {};
    auto checks = std::make_shared<std::vector<FieldCheck>>();
    const bool all = leading_checks(static_cast<const Compiled*>(compiled)->root(), area, checks.get());
    if (checks->empty()) return {};
    if (whole) *whole = all;
    for (FieldCheck& c : *checks) {
      c.view = ValueView::of(c.constant);
      const double k = c.constant.type() == Type::N ? c.constant.num() : 0.5;
      const FieldCodec codec = field_codec(c.field.type);
      c.whole = codec == FieldCodec::Number && c.constant.digits().empty() && c.field.len <= 15 && is_whole(k) &&
                std::fabs(k) < 1e15;
      if (c.whole) c.whole_constant = static_cast<int64_t>(k);
      const std::size_t flen = static_cast<std::size_t>(c.field.len);
      const std::size_t n = codec == FieldCodec::Text ? std::min(flen, c.constant.str().size()) : 0;
      c.prefix = codec == FieldCodec::Text && !c.constant_first && c.op != BinOp::ExactEq && n <= 8 &&
                 c.offset + 8 <= area.record_length();
      if (c.prefix) {
        char bytes[8] = {};
        std::memcpy(bytes, c.constant.str().data(), n);
        c.prefix_mask = n == 0 ? 0 : ~uint64_t{0} << (8 * (8 - n));
        c.prefix_constant = big_endian8(bytes) & c.prefix_mask;
        c.prefix_tie = flen < c.constant.str().size() ? -1 : 0;
      }
    }
    return RecordTest(std::make_shared<const FieldChecks>(rt, std::move(*checks)));
  }

  void assign(std::string_view target, const Value& v);
};

void Expressions::Impl::assign(std::string_view target, const Value& v) {
  std::string_view t = ltrim(rtrim(target));
  std::size_t i = 0;
  if (t.size() >= 3 && (t[0] == 'M' || t[0] == 'm') && t.substr(1, 2) == "->") {
    i = 3;
    while (i < t.size() && t[i] == ' ') ++i;
  }
  const std::size_t start = i;
  if (i >= t.size() || !name_start(t[i])) raise(ErrorKind::Syntax, position_detail(t, static_cast<int>(i) + 1));
  while (i < t.size() && name_char(t[i])) ++i;
  const std::string_view name = t.substr(start, i - start);
  while (i < t.size() && t[i] == ' ') ++i;
  if (i == t.size()) {
    rt.vars().assign(name, v);
    return;
  }
  if (t[i] != '[' || t.back() != ']') raise(ErrorKind::Syntax, position_detail(t, static_cast<int>(i) + 1));
  if (v.unset()) return;
  auto index_code = compile_or_raise(t.substr(i + 1, t.size() - i - 2));
  Value idx = eval_or_raise(*index_code);
  const std::string key = MemVars::key(name);
  if (idx.type() != Type::N) raise(ErrorKind::TypeMismatch, key + "[]");
  Value* arr = rt.vars().find(name);
  if (!arr) raise(ErrorKind::UndefinedName, key);
  if (arr->type() != Type::A || v.type() == Type::A) raise(ErrorKind::TypeMismatch, key + "[]");
  Array& elems = arr->elements();
  const double k = std::trunc(idx.num());
  if (!(k >= 1 && k <= static_cast<double>(elems.size()))) raise(ErrorKind::ArrayBounds, key);
  elems[static_cast<std::size_t>(k) - 1] = v;
}

Expressions::Expressions(Runtime& rt) : impl_(std::make_unique<Impl>(rt)) {
  register_builtins(rt.functions());
}

Expressions::~Expressions() = default;

std::shared_ptr<const Compiled> Expressions::compile(std::string_view text) {
  try {
    return impl_->compile_or_raise(text);
  } catch (const EvalUnwind&) {
    return nullptr;
  }
}

Value Expressions::eval(const Compiled& compiled) { return impl_->evaluate(&compiled); }

Value Expressions::eval(std::string_view text) { return impl_->eval_text(text); }

Type Expressions::test(const Compiled& compiled, bool* truth) { return impl_->test(compiled, truth); }

Type Expressions::test(const Compiled& compiled, bool* truth, const Reporter& reporter) {
  struct Restore {
    ~Restore() { im_.reporter = was_; }
    Impl& im_;
    const Reporter* was_;
  } restore{*impl_, impl_->reporter};
  impl_->reporter = &reporter;
  return impl_->test(compiled, truth);
}

std::string Expressions::expand_macros(std::string_view text) {
  try {
    try {
      return qz::expand_macros(text, impl_->rt.vars());
    } catch (const CompileError& e) {
      impl_->raise(e.kind, e.detail);
    }
  } catch (const EvalUnwind&) {
    return std::string(text);
  }
}

std::optional<std::vector<Expressions::Piece>> Expressions::cut_clauses(std::string_view text,
                                                                         std::span<const std::string_view> words) {
  std::string expanded(text);
  std::vector<Token> tokens;
  try {
    if (has_macro(text)) expanded = qz::expand_macros(text, impl_->rt.vars());
    tokens = lex(expanded, impl_->rt.vars());
  } catch (const CompileError&) {
    return std::nullopt;
  }
  std::vector<Piece> out(1);
  std::size_t from = 0;  // where the current piece's text starts
  int depth = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.kind == Tok::LParen || t.kind == Tok::LBracket) ++depth;
    if (t.kind == Tok::RParen || t.kind == Tok::RBracket) --depth;
    if (depth != 0 || t.kind == Tok::End) continue;
    std::string_view head;
    if (t.kind == Tok::Comma) {
      head = ",";
    } else if (t.kind == Tok::Name && !(i > 0 && tokens[i - 1].kind == Tok::Arrow) &&
               !(i + 1 < tokens.size() && tokens[i + 1].kind == Tok::Arrow)) {
      for (std::string_view w : words)
        if (t.text == w) head = w;
    }
    if (head.empty()) continue;
    const std::size_t at = static_cast<std::size_t>(t.pos - 1);
    out.back().text = expanded.substr(from, at - from);
    out.push_back(Piece{std::string(head), {}});
    from = at + head.size();
  }
  out.back().text = expanded.substr(std::min(from, expanded.size()));
  return out;
}

bool Expressions::parses(std::string_view text) {
  try {
    const std::string expanded = has_macro(text) ? qz::expand_macros(text, impl_->rt.vars()) : std::string(text);
    const std::vector<Token> tokens = lex(expanded, impl_->rt.vars());
    static_cast<void>(parse(expanded, tokens));
    return true;
  } catch (const CompileError&) {
    return false;
  }
}

void Expressions::assign(std::string_view target, const Value& v) {
  try {
    impl_->assign(target, v);
  } catch (const EvalUnwind&) {
  }
}

std::string Expressions::type_of(std::string_view text) {
  Impl& im = *impl_;
  ++im.quiet;
  struct Restore {
    ~Restore() { --im_.quiet; }
    Impl& im_;
  } restore{im};
  try {
    auto c = im.compile_or_raise(text);
    Value v = im.eval_or_raise(*c);
    return std::string(1, type_letter(v.type()));
  } catch (const EvalUnwind&) {
    switch (im.quiet_kind) {
      case ErrorKind::Syntax: return "UE";
      case ErrorKind::UndefinedName: return "U";
      default: return "UI";
    }
  }
}

void Expressions::raise(ErrorKind kind, std::string detail) { impl_->raise(kind, std::move(detail)); }

ExprHost& Expressions::host() { return *impl_; }

}  // namespace qz
