// The tree walk over a compiled expression (node.h). Private to expr/.
#pragma once

#include "runtime/expr/node.h"
#include "runtime/value/value.h"

namespace qz {

class Runtime;
class WorkArea;

class Evaluator {
 public:
  explicit Evaluator(Runtime& rt) : rt_(rt) {}

  // The value of n. The result is either out, filled here, or a value that stays unchanged while the
  // evaluation goes on (a constant, a variable): callers read it before they evaluate anything else
  // that could change it. Errors go through Expressions::raise and do not return.
  const Value& eval(const Node& n, Value& out);
  // The truth of n, with no Value made for it where n is a relation, .AND., .OR., .NOT. or a leaf. A
  // value that is not logical is a TypeMismatch naming op (the operator that wanted the truth).
  bool logical(const Node& n, const char* op);

 private:
  // Where a name's value lives: field `field` of `area`, or the variable var.
  struct Place {
    WorkArea* area = nullptr;
    int field = -1;
    const Value* var = nullptr;
  };
  // For Name, MemVar and Field nodes; an undefined name is raised.
  Place place(const Node& n);
  const Value& name(const Node& n, Value& out);
  // A leaf (node.h) as a view, without building a Value: a field as a view of the record's bytes, a
  // variable or a constant as a view of its Value. False for a memo field, whose text must be read.
  bool leaf_view(const Node& n, ValueView* out);
  bool field_in_place(const Node& n, ValueView* out);
  bool relation(const Node& n);
  bool relation_of_values(const Node& n);
  const Value& element(const Node& n, Value& out);
  const Value& call(const Node& n, Value& out);
  const Value& binary(const Node& n, Value& out);
  Value* variable(const Node& n);

  Runtime& rt_;
};

}  // namespace qz
