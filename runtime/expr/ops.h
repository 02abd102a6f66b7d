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
bool is_relation(BinOp op);
bool apply_relation(Runtime& rt, BinOp op, const Value& a, const Value& b);

}  // namespace qz
