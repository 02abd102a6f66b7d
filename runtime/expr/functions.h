// The function registry: every function an expression can call by name, built-in or library. A
// function takes its arguments by position and gives one value (U for none). Names are
// case-insensitive and significant to 10 characters.
//
// A native function reports a failure through Expressions::raise (args.h has the argument checks),
// which abandons the evaluation; it never calls Runtime::fail itself.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "runtime/value/value.h"

namespace qz {

class Runtime;

using NativeFunction = Value (*)(Runtime& rt, std::span<Value> args);

struct FunctionDef {
  std::string name;
  NativeFunction fn;
  int min_args;  // fewer arguments: an ArgumentCount error before the call
  int max_args;  // -1: any number; more than max_args: an ArgumentCount error
};

class Functions {
 public:
  // Adds or replaces a function. Definitions stay where they are: a FunctionDef* that find() gave
  // remains valid, and sees a replacement.
  void add(std::string_view name, NativeFunction fn, int min_args = 0, int max_args = -1);
  // nullptr when no such function.
  const FunctionDef* find(std::string_view name) const;

 private:
  std::unordered_map<std::string, FunctionDef> table_;
};

// Raises ArgumentCount (naming the function) when argc is outside the definition's range.
void check_argument_count(Runtime& rt, const FunctionDef& def, int argc);

// Calls a function by name as an expression would: UndefinedName when there is none, the count
// checked. For library functions whose rules are written in terms of other functions.
// REQUIRES: an evaluation is running (errors go through Expressions::raise).
Value call_function(Runtime& rt, std::string_view name, std::initializer_list<Value> args);

}  // namespace qz
