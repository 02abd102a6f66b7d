/*
 * Computes one operator on two values for the evaluator. apply_binary first picks a rule by
 * operator, then by the operand types: joining texts, moving or subtracting dates, arithmetic, or
 * containment. Relations drop through to apply_relation, which answers some pairs inline and
 * leaves the rest to relate. Faults go to Expressions::raise, and the code after such a call
 * counts on control not coming back.
 */
#include "runtime/expr/ops.h"

#include <cmath>

#include "runtime/runtime.h"
#include "runtime/value/date.h"
#include "runtime/value/number.h"
#include "runtime/value/text.h"

namespace qz {

namespace {

const int32_t kFirstDay = day_number(1, 1, 1);
const int32_t kLastDay = day_number(9999, 12, 31);

bool is_text(const Value& v) { return v.is_text(); }

}  // namespace

// out is written only once both operands have been read, so it may be the same object as a or b.
void apply_binary(Runtime& rt, BinOp op, const Value& a, const Value& b, Value& out) {
  Expressions& ex = rt.expr();
  auto mismatch = [&]() { ex.raise(ErrorKind::TypeMismatch, binop_text(op)); };
  const Type at = a.type(), bt = b.type();

  switch (op) {
    case BinOp::Add:
    case BinOp::Sub:
      if (is_text(a) && is_text(b)) {
        if (a.str().size() + b.str().size() > kMaxTextLength) ex.raise(ErrorKind::StringTooLong, binop_text(op));
        out = Value::text(op == BinOp::Add ? a.str() + b.str() : concat_trailing(a.str(), b.str()));
        return;
      }
      if (at == Type::D || bt == Type::D) {
        if (op == BinOp::Sub && at == Type::D && bt == Type::D) {
          out = Value::integer(static_cast<double>(a.day()) - b.day());
          return;
        }
        const Value* d = at == Type::D ? &a : &b;
        const Value* k = at == Type::D ? &b : &a;
        // Date + date and number - date both end here, as does a date with a text.
        if (k->type() != Type::N || (op == BinOp::Sub && at != Type::D)) mismatch();
        if (d->day() == kBlankDate) {  // no date plus days is still no date
          out = Value::date(kBlankDate);
          return;
        }
        // A fraction of a day is dropped toward zero, so date + 1.9 and date + 1 agree. The sum is
        // made in double, so a huge count cannot overflow an integer before the range test.
        double r = static_cast<double>(d->day()) + (op == BinOp::Add ? 1 : -1) * std::trunc(k->num());
        if (!(r >= kFirstDay && r <= kLastDay)) ex.raise(ErrorKind::Operation, "date out of range");
        out = Value::date(static_cast<int32_t>(r));
        return;
      }
      // Only pairs without a date that are not two texts get here, so text + number is refused by
      // the numeric test below.
      [[fallthrough]];
    case BinOp::Mul:
    case BinOp::Div:
    case BinOp::Mod:
    case BinOp::Pow: {
      if (at != Type::N || bt != Type::N) mismatch();
      // BinOp's arithmetic members come first, in ArithOp's order.
      static_assert(static_cast<int>(BinOp::Pow) == static_cast<int>(ArithOp::Pow));
      // Indexed by the operator's own value, so both enums must keep the same order: Mul is 2 and
      // picks ArithOp::Mul.
      static constexpr ArithOp kArith[] = {ArithOp::Add, ArithOp::Sub, ArithOp::Mul,
                                           ArithOp::Div, ArithOp::Mod, ArithOp::Pow};
      Value r;
      switch (arith(kArith[static_cast<int>(op)], a, b, rt.settings().decimals, r)) {
        case NumFault::None: break;
        case NumFault::ZeroDivide: ex.raise(ErrorKind::ZeroDivide, binop_text(op));
        case NumFault::Overflow: ex.raise(ErrorKind::Operation, std::string("numeric overflow ") + binop_text(op));
      }
      out = std::move(r);
      return;
    }
    case BinOp::Contains:
      if (!is_text(a) || !is_text(b)) mismatch();
      out = Value::logical(contains_text(a.str(), b.str()));
      return;
    default: break;  // relations
  }

  out = Value::logical(apply_relation(rt, op, a, b));
}

bool apply_relation(Runtime& rt, BinOp op, const Value& a, const Value& b) {
  return apply_relation(rt, op, ValueView::of(a), ValueView::of(b));
}

bool relate(Runtime& rt, BinOp op, const ValueView& a, const ValueView& b) {
  auto mismatch = [&]() { rt.expr().raise(ErrorKind::TypeMismatch, binop_text(op)); };
  const Type at = a.type, bt = b.type;
  int c = 0;
  if (a.is_text() && b.is_text()) {
    if (op == BinOp::ExactEq) return a.str == b.str;
    c = compare_text(a.str, b.str);
  } else if (at != bt) {
    if (at == Type::U || bt == Type::U) {
      // Unset equals only unset; it has no order.
      if (op != BinOp::Eq && op != BinOp::ExactEq && op != BinOp::Ne) mismatch();
      // Any nonzero c will do, as only = == <> get this far: the first two give false, <> true.
      c = 1;
    } else {
      mismatch();
    }
  } else {
    switch (at) {
      case Type::N: c = compare_numbers(a, b); break;
      case Type::D: c = a.day < b.day ? -1 : a.day > b.day; break;
      case Type::L: c = static_cast<int>(a.log) - static_cast<int>(b.log); break;
      case Type::U:
        if (op != BinOp::Eq && op != BinOp::ExactEq && op != BinOp::Ne) mismatch();
        c = 0;
        break;
      default: mismatch();  // arrays
    }
  }
  return relation_holds(op, c);
}

Value apply_binary(Runtime& rt, BinOp op, const Value& a, const Value& b) {
  Value out;
  apply_binary(rt, op, a, b, out);
  return out;
}

}  // namespace qz
