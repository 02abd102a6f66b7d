// The binary operators of the expression language on values, as the evaluator applies them. Library
// functions whose rules are written with these operators (MOD with %, SECS with * and +, ELAPTIME
// with <) call the same code, so the two never drift apart.
//
//   + -   numbers (widths: number.h); texts: + joins, - joins with a's trailing blanks moved to the
//         end; date + n, n + date, date - n move by whole days (the blank date stays blank);
//         date - date is a count of days
//   * / % **   numbers; / by zero is ZeroDivide, % by zero gives 0
//   = <> < <= > >=   texts by the = rule (text.h), numbers, dates (the blank date first), logicals
//         (.F. before .T.); unset equals only unset
//   ==    as =, but texts must be identical
//   $     text in text
// Operands of other types are a TypeMismatch naming the operator.
#pragma once

#include "runtime/value/number.h"
#include "runtime/value/text.h"
#include "runtime/value/value.h"

namespace qz {

class Runtime;

enum class BinOp : unsigned char {
  Add, Sub, Mul, Div, Mod, Pow,
  Eq, ExactEq, Ne, Lt, Le, Gt, Ge, Contains,
};

// The operator as the user writes it, for messages ("<>" stands for != and # too).
const char* binop_text(BinOp op);

// out = a op b. Errors go through Expressions::raise. REQUIRES: an evaluation is running.
void apply_binary(Runtime& rt, BinOp op, const Value& a, const Value& b, Value& out);
Value apply_binary(Runtime& rt, BinOp op, const Value& a, const Value& b);

// The relations = == <> < <= > >= (not $) as a truth value: what apply_binary stores, without a Value.
inline bool is_relation(BinOp op) { return op >= BinOp::Eq && op <= BinOp::Ge; }
bool apply_relation(Runtime& rt, BinOp op, const Value& a, const Value& b);
// The same on views (value.h), which the Value form calls. relate() is the whole rule; the two pairs
// a condition over fields compares most, numbers and texts, are answered inline by the same steps.
bool relate(Runtime& rt, BinOp op, const ValueView& a, const ValueView& b);

// A relation's answer from a three-way comparison c (<0, 0, >0).
inline bool relation_holds(BinOp op, int c) {
  switch (op) {
    case BinOp::Eq:
    case BinOp::ExactEq: return c == 0;
    case BinOp::Ne: return c != 0;
    case BinOp::Lt: return c < 0;
    case BinOp::Le: return c <= 0;
    case BinOp::Gt: return c > 0;
    case BinOp::Ge: return c >= 0;
    default: return false;
  }
}

// Always inlined into the evaluator's relations: called out of line, the views it reads go through
// memory at every test of a condition.
[[gnu::always_inline]] inline bool apply_relation(Runtime& rt, BinOp op, const ValueView& a, const ValueView& b) {
  if (a.type == Type::N && b.type == Type::N) return relation_holds(op, compare_numbers(a, b));
  if (a.type == Type::C && b.type == Type::C)
    return op == BinOp::ExactEq ? a.str == b.str : relation_holds(op, compare_text(a.str, b.str));
  return relate(rt, op, a, b);
}

}  // namespace qz
