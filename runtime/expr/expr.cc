// Transitional: the expression language is being written beside this skeleton; until it lands every
// text is refused as a syntax error, so nothing pretends to evaluate.
#include "runtime/expr/expr.h"

#include "runtime/db/workspace.h"
#include "runtime/runtime.h"

namespace qz {

class Compiled {};

struct Expressions::Impl final : ExprHost {
  explicit Impl(Runtime& r) : rt(r) {}
  std::shared_ptr<const void> compile(std::string_view text) override {
    rt.fail(ErrorKind::Syntax, std::string(text));
    return nullptr;
  }
  Value evaluate(const void*) override { return Value(); }
  Runtime& rt;
};

Expressions::Expressions(Runtime& rt) : impl_(std::make_unique<Impl>(rt)) {}
Expressions::~Expressions() = default;
std::shared_ptr<const Compiled> Expressions::compile(std::string_view text) {
  impl_->compile(text);
  return nullptr;
}
Value Expressions::eval(const Compiled&) { return Value(); }
Value Expressions::eval(std::string_view text) {
  compile(text);
  return Value();
}
std::string Expressions::expand_macros(std::string_view text) { return std::string(text); }
void Expressions::assign(std::string_view target, const Value&) { impl_->compile(target); }
ExprHost& Expressions::host() { return *impl_; }

}  // namespace qz
