/*
 * Fetches a native function's arguments by zero-based position, testing the type before the value
 * is read. The typed getters go through at(), so an omitted argument meets the same type test as a
 * wrong one.
 */
#include "runtime/expr/args.h"

#include "runtime/runtime.h"
#include "runtime/value/text.h"

namespace qz::args {

namespace {
// Lives at namespace scope because at() returns a reference to it.
const Value kUnset;
}

const Value& at(std::span<Value> a, std::size_t i) { return i < a.size() ? a[i] : kUnset; }

bool given(std::span<Value> a, std::size_t i) { return i < a.size() && !a[i].unset(); }

void invalid(Runtime& rt, const char* fn, std::size_t i) {
  // Reports count from 1: i = 0 for SUBSTR gives "SUBSTR arg 1".
  rt.expr().raise(ErrorKind::ArgumentType, std::string(fn) + " arg " + std::to_string(i + 1));
}

const std::string& text(Runtime& rt, std::span<Value> a, std::size_t i, const char* fn) {
  const Value& v = at(a, i);
  if (!v.is_text()) invalid(rt, fn, i);
  return v.str();
}

// The result refers into the caller's span, so it must not outlive those arguments.
const Value& number(Runtime& rt, std::span<Value> a, std::size_t i, const char* fn) {
  const Value& v = at(a, i);
  if (v.type() != Type::N) invalid(rt, fn, i);
  return v;
}

double num(Runtime& rt, std::span<Value> a, std::size_t i, const char* fn) { return number(rt, a, i, fn).num(); }

int32_t date(Runtime& rt, std::span<Value> a, std::size_t i, const char* fn) {
  const Value& v = at(a, i);
  if (v.type() != Type::D) invalid(rt, fn, i);
  return v.day();
}

bool logical(Runtime& rt, std::span<Value> a, std::size_t i, const char* fn) {
  const Value& v = at(a, i);
  if (v.type() != Type::L) invalid(rt, fn, i);
  return v.log();
}

Value text_result(Runtime& rt, std::string s, const char* fn) {
  // A text of exactly kMaxTextLength still passes.
  if (s.size() > kMaxTextLength) rt.expr().raise(ErrorKind::StringTooLong, fn);
  return Value::text(std::move(s));
}

}  // namespace qz::args
