// Argument helpers for native functions: each check that fails reports ArgumentType through
// Expressions::raise with one detail shape, "<FUNCTION> arg <n>", and does not return. A function that
// implements its rule through another run-time function names that one (LEFT checks as SUBSTR does),
// so the report names the function whose argument was wrong.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "runtime/value/value.h"

namespace qz {

class Runtime;

namespace args {

// The argument at i; an unset value when fewer were passed.
const Value& at(std::span<Value> a, std::size_t i);
// Passed and not unset.
bool given(std::span<Value> a, std::size_t i);

[[noreturn]] void invalid(Runtime& rt, const char* fn, std::size_t i);

// The argument at i as C or M text, N, D or L; anything else is an ArgumentType error.
const std::string& text(Runtime& rt, std::span<Value> a, std::size_t i, const char* fn);
const Value& number(Runtime& rt, std::span<Value> a, std::size_t i, const char* fn);
double num(Runtime& rt, std::span<Value> a, std::size_t i, const char* fn);
int32_t date(Runtime& rt, std::span<Value> a, std::size_t i, const char* fn);
bool logical(Runtime& rt, std::span<Value> a, std::size_t i, const char* fn);

// A text result, refused as StringTooLong (naming fn) past the text limit.
Value text_result(Runtime& rt, std::string s, const char* fn);

}  // namespace args
}  // namespace qz
