// DAYS SECS AMPM TSTRING ELAPTIME on times of day written HH:MM:SS, with the run time's VAL, SUBSTR,
// STR, INT and operators, and the library's MOD and STRZERO.
#include "lib/number_utils.h"
#include "lib/parts.h"
#include "runtime/expr/args.h"
#include "runtime/expr/functions.h"
#include "runtime/expr/ops.h"
#include "runtime/runtime.h"

namespace qz {

namespace {

using Args = std::span<Value>;
using args::at;

Value num(double v) { return Value::integer(v); }
Value op(Runtime& rt, BinOp o, const Value& a, const Value& b) { return apply_binary(rt, o, a, b); }

// INT(secs / 86400)
Value fn_days(Runtime& rt, Args a) { return call_function(rt, "INT", {op(rt, BinOp::Div, at(a, 0), num(86400))}); }

// VAL(t) * 3600 + VAL(SUBSTR(t, 4)) * 60 + VAL(SUBSTR(t, 7))
Value secs(Runtime& rt, const Value& t) {
  Value h = call_function(rt, "VAL", {t});
  Value m = call_function(rt, "VAL", {call_function(rt, "SUBSTR", {t, num(4)})});
  Value s = call_function(rt, "VAL", {call_function(rt, "SUBSTR", {t, num(7)})});
  return op(rt, BinOp::Add, op(rt, BinOp::Add, op(rt, BinOp::Mul, h, num(3600)), op(rt, BinOp::Mul, m, num(60))), s);
}

Value fn_secs(Runtime& rt, Args a) { return secs(rt, at(a, 0)); }

// STRZERO(INT(MOD(secs / 3600, 24)), 2, 0) + ":" + ... minutes ... + ":" + ... seconds
Value tstring(Runtime& rt, const Value& secs_v) {
  auto part = [&](const Value& n) {
    Value i = call_function(rt, "INT", {n});
    return library_strzero(call_function(rt, "STR", {i, num(2), num(0)}));
  };
  Value h = part(library_mod(rt, op(rt, BinOp::Div, secs_v, num(3600)), num(24)));
  Value m = part(library_mod(rt, op(rt, BinOp::Div, secs_v, num(60)), num(60)));
  Value s = part(library_mod(rt, secs_v, num(60)));
  return Value::text(h.str() + ":" + m.str() + ":" + s.str());
}

Value fn_tstring(Runtime& rt, Args a) { return tstring(rt, at(a, 0)); }

// TSTRING(SECS(end) - SECS(start)), a day added when end < start as texts.
Value fn_elaptime(Runtime& rt, Args a) {
  Value e = op(rt, BinOp::Sub, secs(rt, at(a, 1)), secs(rt, at(a, 0)));
  if (op(rt, BinOp::Lt, at(a, 1), at(a, 0)).log()) e = op(rt, BinOp::Add, e, num(86400));
  return tstring(rt, e);
}

// By the hour h = VAL(t): t + " am" before noon, t + " pm" at 12, STR(h - 12, 2) + SUBSTR(t, 3) + " pm"
// after.
Value fn_ampm(Runtime& rt, Args a) {
  const Value& t = at(a, 0);
  Value h = call_function(rt, "VAL", {t});
  if (op(rt, BinOp::Lt, h, num(12)).log()) return op(rt, BinOp::Add, t, Value::text(" am"));
  if (op(rt, BinOp::Eq, h, num(12)).log()) return op(rt, BinOp::Add, t, Value::text(" pm"));
  Value hh = call_function(rt, "STR", {op(rt, BinOp::Sub, h, num(12)), num(2)});
  Value rest = call_function(rt, "SUBSTR", {t, num(3)});
  return op(rt, BinOp::Add, op(rt, BinOp::Add, hh, rest), Value::text(" pm"));
}

}  // namespace

void register_time_utilities(Functions& f) {
  f.add("DAYS", fn_days);
  f.add("SECS", fn_secs);
  f.add("AMPM", fn_ampm);
  f.add("TSTRING", fn_tstring);
  f.add("ELAPTIME", fn_elaptime);
}

}  // namespace qz
