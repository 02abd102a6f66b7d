// LENNUM MOD STRZERO, written with the run time's STR, LEN, LTRIM and operators.
#include "lib/number_utils.h"

#include "lib/parts.h"
#include "runtime/expr/args.h"
#include "runtime/expr/functions.h"
#include "runtime/expr/ops.h"
#include "runtime/runtime.h"
#include "runtime/value/text.h"

namespace qz {

namespace {

using Args = std::span<Value>;
using args::at;

// LEN(LTRIM(STR(n)))
Value fn_lennum(Runtime& rt, Args a) {
  return call_function(rt, "LEN", {call_function(rt, "LTRIM", {call_function(rt, "STR", {at(a, 0)})})});
}

Value fn_mod(Runtime& rt, Args a) { return library_mod(rt, at(a, 0), at(a, 1)); }

Value fn_strzero(Runtime& rt, Args a) {
  if (a.size() >= 3) return library_strzero(call_function(rt, "STR", {a[0], a[1], a[2]}));
  if (a.size() == 2) return library_strzero(call_function(rt, "STR", {a[0], a[1]}));
  return library_strzero(call_function(rt, "STR", {at(a, 0)}));
}

}  // namespace

// result = num % base; base = 0: num; result * base < 0: result + base; else result.
Value library_mod(Runtime& rt, const Value& num, const Value& base) {
  const Value zero = Value::integer(0);
  Value r = apply_binary(rt, BinOp::Mod, num, base);
  if (apply_binary(rt, BinOp::Eq, base, zero).log()) return num;
  if (apply_binary(rt, BinOp::Lt, apply_binary(rt, BinOp::Mul, r, base), zero).log())
    return apply_binary(rt, BinOp::Add, r, base);
  return r;
}

// The leading blanks of STR's text become zeros, after the minus sign when there is one.
Value library_strzero(const Value& str_text) {
  const std::string& s = str_text.str();  // STR always gives text
  const std::string_view body = ltrim(s);
  const std::string zeros(s.size() - body.size(), '0');
  const std::size_t minus = s.find('-');
  if (minus != std::string::npos) return Value::text("-" + zeros + s.substr(minus + 1));
  return Value::text(zeros + std::string(body));
}

void register_number_utilities(Functions& f) {
  f.add("LENNUM", fn_lennum);
  f.add("MOD", fn_mod);
  f.add("STRZERO", fn_strzero);
}

}  // namespace qz
