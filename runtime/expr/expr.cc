#include "runtime/expr/expr.h"

#include <cmath>
#include <functional>
#include <unordered_map>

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
