// Keyboard and screen functions, through the console.
#include "runtime/expr/args.h"
#include "runtime/expr/builtins.h"
#include "runtime/expr/functions.h"
#include "runtime/runtime.h"

namespace qz {

namespace {

using Args = std::span<Value>;

// Longer waits are cut to this (about 31 years), so that the wait in milliseconds stays countable.
constexpr double kLongestWait = 1e9;

// INKEY(): the waiting key or 0; INKEY(n): waits up to n seconds, 0 for ever.
Value fn_inkey(Runtime& rt, Args a) {
  if (!args::given(a, 0)) return Value::integer(rt.console().inkey());
  const double seconds = args::num(rt, a, 0, "INKEY");
  return Value::integer(rt.console().inkey(seconds < kLongestWait ? seconds : kLongestWait));
}

Value fn_lastkey(Runtime& rt, Args) { return Value::integer(rt.console().last_key()); }
Value fn_updated(Runtime& rt, Args) { return Value::logical(rt.console().updated()); }
Value fn_iscolor(Runtime& rt, Args) { return Value::logical(rt.console().is_colour()); }
Value fn_row(Runtime& rt, Args) { return Value::integer(rt.console().row()); }
Value fn_col(Runtime& rt, Args) { return Value::integer(rt.console().col()); }

}  // namespace

void register_console_functions(Functions& f) {
  f.add("INKEY", fn_inkey, 0, 1);
  f.add("LASTKEY", fn_lastkey, 0, 0);
  f.add("UPDATED", fn_updated, 0, 0);
  f.add("ISCOLOR", fn_iscolor, 0, 0);
  f.add("ROW", fn_row, 0, 0);
  f.add("COL", fn_col, 0, 0);
}

}  // namespace qz
