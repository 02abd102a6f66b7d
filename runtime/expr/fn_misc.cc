// EMPTY, ISNULL, TYPE, PCOUNT, ARRAY and the registration of every built-in.
#include <cmath>

#include "runtime/expr/args.h"
#include "runtime/expr/builtins.h"
#include "runtime/expr/functions.h"
#include "runtime/runtime.h"
#include "runtime/value/date.h"
#include "runtime/value/picture.h"
#include "runtime/value/text.h"

namespace qz {

namespace {

using Args = std::span<Value>;

// Arrays hold at most this many elements.
constexpr double kMaxArrayLength = 4096;

// True for a field's value that its file holds as null (value.h: null_of).
Value fn_isnull(Runtime&, Args a) { return Value::logical(a[0].is_null()); }

Value fn_empty(Runtime&, Args a) {
  const Value& v = args::at(a, 0);
  switch (v.type()) {
    case Type::U: return Value::logical(true);
    case Type::C:
    case Type::M: return Value::logical(rtrim(v.str()).empty());
    case Type::N: return Value::logical(v.num() == 0);
    case Type::D:
    case Type::T: return Value::logical(v.day() == kBlankDate);
    case Type::L: return Value::logical(!v.log());
    case Type::A: return Value::logical(v.elements().empty());
  }
  return Value::logical(true);
}

Value fn_transform(Runtime& rt, Args a) {
  const std::string& picture = args::text(rt, a, 1, "TRANSFORM");
  auto out = transform(args::at(a, 0), picture, rt.settings().dates);
  if (!out) args::invalid(rt, "TRANSFORM", 0);
  return Value::text(std::move(*out));
}

Value fn_type(Runtime& rt, Args a) { return Value::text(rt.expr().type_of(args::text(rt, a, 0, "TYPE"))); }

// The expression language has no procedures of its own: an expression runs in the main procedure,
// which received no parameters. Library functions count their own arguments.
Value fn_pcount(Runtime&, Args) { return Value::integer(0); }

// ARRAY(n): an array of n unset elements.
Value fn_array(Runtime& rt, Args a) {
  double n = std::trunc(args::num(rt, a, 0, "ARRAY"));
  if (!(n >= 0 && n <= kMaxArrayLength)) args::invalid(rt, "ARRAY", 0);
  return Value::array(static_cast<std::size_t>(n));
}

}  // namespace

void register_misc_functions(Functions& f) {
  f.add("EMPTY", fn_empty, 1, 1);
  f.add("ISNULL", fn_isnull, 1, 1);
  f.add("TYPE", fn_type, 1, 1);
  f.add("TRANSFORM", fn_transform, 2, 2);
  f.add("PCOUNT", fn_pcount, 0, 0);
  f.add("ARRAY", fn_array, 1, 1);
}

void register_builtins(Functions& f) {
  register_text_functions(f);
  register_number_functions(f);
  register_date_functions(f);
  register_db_functions(f);
  register_console_functions(f);
  register_misc_functions(f);
}

}  // namespace qz
