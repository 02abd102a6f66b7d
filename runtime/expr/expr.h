// Expressions written as text: compile once, evaluate many times.
//
// compile() expands "&name" macros first (the variable's text replaces "&name", a period right after the
// name is consumed), then parses; the compiled form is cached under the expanded text, so a condition
// tested for every record of a large file is parsed once. Names resolve at evaluation time: a field of
// the current work area wins over a memory variable of the same name unless M-> is written.
//
// Errors (syntax, undefined names, type mismatch, zero divide, ...) go to the run-time error report
// (Runtime::fail). When the user chooses Ignore there, compile() gives nullptr and eval() gives U: the
// neutral result. Abort and Quit leave by their exceptions (error.h).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "runtime/value/value.h"

namespace qz {

class ExprHost;
class Runtime;
class Compiled;  // the parsed form; opaque outside expr/

class Expressions {
 public:
  explicit Expressions(Runtime& rt);
  ~Expressions();

  std::shared_ptr<const Compiled> compile(std::string_view text);
  Value eval(const Compiled& compiled);
  // compile() then eval(); U when the text did not compile.
  Value eval(std::string_view text);

  // Replaces the "&name" macros of a text by the variables' values.
  std::string expand_macros(std::string_view text);

  // Stores v under a target written as text: "NAME", "NAME[expr]" (an array element), "M->NAME".
  // Leading blanks are skipped; the name is significant to 10 characters. A memory variable is created
  // when none exists; fields are never assigned this way.
  void assign(std::string_view target, const Value& v);

  // The engine's view of this language (index keys, locate conditions).
  ExprHost& host();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qz
