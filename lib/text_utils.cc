// ISALPHA ISLOWER ISUPPER LEFT RIGHT STUFF ALLTRIM. Each rule is the run time's functions and
// operators applied as the library defines it, so a wrong argument is reported by the function inside
// (LEFT(5, 1) is SUBSTR's invalid argument).
#include "lib/parts.h"
#include "runtime/expr/args.h"
#include "runtime/expr/functions.h"
#include "runtime/expr/ops.h"
#include "runtime/runtime.h"

namespace qz {

namespace {

using Args = std::span<Value>;
using args::at;

constexpr const char* kUpperLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr const char* kLowerLetters = "abcdefghijklmnopqrstuvwxyz";

Value first_char(Runtime& rt, const Value& s) {
  return call_function(rt, "SUBSTR", {s, Value::integer(1), Value::integer(1)});
}

// UPPER(SUBSTR(s, 1, 1)) $ "A...Z"
Value fn_isalpha(Runtime& rt, Args a) {
  Value c = call_function(rt, "UPPER", {first_char(rt, at(a, 0))});
  return apply_binary(rt, BinOp::Contains, c, Value::text(kUpperLetters));
}

// SUBSTR(s, 1, 1) $ "a...z"
Value fn_islower(Runtime& rt, Args a) {
  return apply_binary(rt, BinOp::Contains, first_char(rt, at(a, 0)), Value::text(kLowerLetters));
}

// SUBSTR(s, 1, 1) $ "A...Z"
Value fn_isupper(Runtime& rt, Args a) {
  return apply_binary(rt, BinOp::Contains, first_char(rt, at(a, 0)), Value::text(kUpperLetters));
}

// SUBSTR(s, 1, n)
Value fn_left(Runtime& rt, Args a) { return call_function(rt, "SUBSTR", {at(a, 0), Value::integer(1), at(a, 1)}); }

// SUBSTR(s, LEN(s) - n + 1)
Value fn_right(Runtime& rt, Args a) {
  Value len = call_function(rt, "LEN", {at(a, 0)});
  Value start = apply_binary(rt, BinOp::Add, apply_binary(rt, BinOp::Sub, len, at(a, 1)), Value::integer(1));
  return call_function(rt, "SUBSTR", {at(a, 0), start});
}

// SUBSTR(s, 1, start - 1) + replace + SUBSTR(s, start + len)
Value fn_stuff(Runtime& rt, Args a) {
  const Value& s = at(a, 0);
  Value head = call_function(rt, "SUBSTR", {s, Value::integer(1), apply_binary(rt, BinOp::Sub, at(a, 1), Value::integer(1))});
  Value tail = call_function(rt, "SUBSTR", {s, apply_binary(rt, BinOp::Add, at(a, 1), at(a, 2))});
  return apply_binary(rt, BinOp::Add, apply_binary(rt, BinOp::Add, head, at(a, 3)), tail);
}

// LTRIM(TRIM(s))
Value fn_alltrim(Runtime& rt, Args a) { return call_function(rt, "LTRIM", {call_function(rt, "TRIM", {at(a, 0)})}); }

}  // namespace

void register_text_utilities(Functions& f) {
  f.add("ISALPHA", fn_isalpha);
  f.add("ISLOWER", fn_islower);
  f.add("ISUPPER", fn_isupper);
  f.add("LEFT", fn_left);
  f.add("RIGHT", fn_right);
  f.add("STUFF", fn_stuff);
  f.add("ALLTRIM", fn_alltrim);
}

}  // namespace qz
