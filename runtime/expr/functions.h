// The function registry: every function an expression can call by name, built-in or library. A
// function takes its arguments by position and gives one value. Names are case-insensitive and
// significant to 10 characters.
#pragma once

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
  // Adds or replaces a function.
  void add(std::string_view name, NativeFunction fn, int min_args = 0, int max_args = -1);
  // nullptr when no such function.
  const FunctionDef* find(std::string_view name) const;

 private:
  std::unordered_map<std::string, FunctionDef> table_;
};

}  // namespace qz
