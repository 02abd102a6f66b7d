/*
 * Keeps the table of callable functions under normalised names, and lets native code call one by
 * name with the same lookup and count check as an expression.
 */
#include "runtime/expr/functions.h"

#include <vector>

#include "runtime/runtime.h"
#include "runtime/vars/memvars.h"

namespace qz {

void Functions::add(std::string_view name, NativeFunction fn, int min_args, int max_args) {
  std::string k = MemVars::key(name);
  FunctionDef def{k, fn, min_args, max_args};
  if (auto it = table_.find(k); it != table_.end()) {
    // Assigns into the existing entry rather than erasing and inserting, which keeps pointers from
    // find() valid.
    it->second = std::move(def);
  } else {
    table_.emplace(std::move(k), std::move(def));
  }
}

const FunctionDef* Functions::find(std::string_view name) const {
  auto it = table_.find(MemVars::key(name));
  return it == table_.end() ? nullptr : &it->second;
}

void check_argument_count(Runtime& rt, const FunctionDef& def, int argc) {
  if (argc < def.min_args || (def.max_args >= 0 && argc > def.max_args))
    rt.expr().raise(ErrorKind::ArgumentCount, def.name);
}

Value call_function(Runtime& rt, std::string_view name, std::initializer_list<Value> args) {
  const FunctionDef* def = rt.functions().find(name);
  if (!def) rt.expr().raise(ErrorKind::UndefinedName, MemVars::key(name) + "()");
  // Copied because an initializer_list's elements are const, while a NativeFunction takes a span
  // of mutable values.
  std::vector<Value> v(args);
  check_argument_count(rt, *def, static_cast<int>(v.size()));
  return def->fn(rt, std::span<Value>(v));
}

}  // namespace qz
