// Number functions.
#include <cmath>

#include "runtime/expr/args.h"
#include "runtime/expr/builtins.h"
#include "runtime/expr/functions.h"
#include "runtime/runtime.h"
#include "runtime/value/format.h"
#include "runtime/value/number.h"

namespace qz {

namespace {

using Args = std::span<Value>;

// For results that can overflow: exp(1000) is infinite and is raised as an Operation error naming
// fn. raise() does not return, so make_number() sees only finite values here.
Value finite_or_raise(Runtime& rt, double r, int int_w, int dec, const char* fn) {
  if (!std::isfinite(r)) rt.expr().raise(ErrorKind::Operation, std::string("numeric overflow ") + fn);
  return make_number(r, int_w, dec);
}

Value fn_int(Runtime& rt, Args a) {
  const Value& n = args::number(rt, a, 0, "INT");
  // trunc cuts toward zero, so -3.7 gives -3; the argument's integer width is kept and its
  // decimals are dropped.
  return make_number(std::trunc(n.num()), int_width(n), 0);
}

Value fn_round(Runtime& rt, Args a) {
  const Value& n = args::number(rt, a, 0, "ROUND");
  double d = std::trunc(args::num(rt, a, 1, "ROUND"));
  // Bounding the count before the cast keeps a value such as 1e20 from overflowing int. The result
  // has d decimals when d is positive, otherwise none: 2 gives two, -2 gives none.
  d = d > 64 ? 64 : d < -64 ? -64 : d;
  return make_number(round_half_away(n.num(), static_cast<int>(d)), int_width(n), d > 0 ? static_cast<int>(d) : 0);
}

Value fn_abs(Runtime& rt, Args a) {
  const Value& n = args::number(rt, a, 0, "ABS");
  return make_number(std::fabs(n.num()), int_width(n), n.dec());
}

// MAX and MIN take two numbers or two dates and give the chosen one as it is (its width kept).
Value max_min(Runtime& rt, Args a, bool want_max, const char* fn) {
  const Value& x = args::at(a, 0);
  const Value& y = args::at(a, 1);
  if (x.type() == Type::N && y.type() == Type::N) {
    int c = compare_numbers(ValueView::of(x), ValueView::of(y));
    // Both tests accept equality, so a tie gives the first argument, with that argument's width.
    return (want_max ? c >= 0 : c <= 0) ? x : y;
  }
  if (x.type() == Type::D && y.type() == Type::D) {
    return (want_max ? x.day() >= y.day() : x.day() <= y.day()) ? x : y;
  }
  // After a number or a date the second argument is the mismatch and is reported (index 1);
  // otherwise the first is (index 0).
  args::invalid(rt, fn, x.type() == Type::N || x.type() == Type::D ? 1 : 0);
}

Value fn_max(Runtime& rt, Args a) { return max_min(rt, a, true, "MAX"); }
Value fn_min(Runtime& rt, Args a) { return max_min(rt, a, false, "MIN"); }

Value fn_sqrt(Runtime& rt, Args a) {
  const Value& n = args::number(rt, a, 0, "SQRT");
  if (n.num() < 0) args::invalid(rt, "SQRT", 0);
  // With the decimals setting at 2, an argument with 4 decimals gives a root with 4.
  return make_number(std::sqrt(n.num()), kDefaultIntWidth, std::max(rt.settings().decimals, n.dec()));
}

Value fn_exp(Runtime& rt, Args a) {
  double x = args::num(rt, a, 0, "EXP");
  return finite_or_raise(rt, std::exp(x), kDefaultIntWidth, rt.settings().decimals, "EXP");
}

Value fn_log(Runtime& rt, Args a) {
  double x = args::num(rt, a, 0, "LOG");
  // The negated test refuses NaN along with zero and negative numbers.
  if (!(x > 0)) args::invalid(rt, "LOG", 0);
  return make_number(std::log(x), kDefaultIntWidth, rt.settings().decimals);
}

}  // namespace

void register_number_functions(Functions& f) {
  f.add("INT", fn_int, 1, 1);
  f.add("ROUND", fn_round, 2, 2);
  f.add("ABS", fn_abs, 1, 1);
  f.add("MAX", fn_max, 2, 2);
  f.add("MIN", fn_min, 2, 2);
  f.add("SQRT", fn_sqrt, 1, 1);
  f.add("EXP", fn_exp, 1, 1);
  f.add("LOG", fn_log, 1, 1);
}

}  // namespace qz
