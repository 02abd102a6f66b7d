// The tree walk over a compiled expression (node.h). Private to expr/.
#pragma once

#include "runtime/expr/node.h"
#include "runtime/value/value.h"

namespace qz {

class Runtime;

class Evaluator {
 public:
  explicit Evaluator(Runtime& rt) : rt_(rt) {}

  // The value of n. The result is either out, filled here, or a value that stays unchanged while the
  // evaluation goes on (a constant, a variable): callers read it before they evaluate anything else
  // that could change it. Errors go through Expressions::raise and do not return.
  const Value& eval(const Node& n, Value& out);

 private:
  const Value& name(const Node& n, Value& out);
  const Value& field(const Node& n, Value& out);
  const Value& element(const Node& n, Value& out);
  const Value& call(const Node& n, Value& out);
  const Value& binary(const Node& n, Value& out);
  bool logical(const Node& n, const char* op);
  Value* variable(const Node& n);
  int field_of(const Node& n, int area);

  Runtime& rt_;
};

}  // namespace qz
