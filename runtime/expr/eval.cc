#include "runtime/expr/eval.h"

#include <array>
#include <cmath>
#include <vector>

#include "runtime/db/dbf.h"
#include "runtime/db/workspace.h"
#include "runtime/expr/functions.h"
#include "runtime/expr/ops.h"
#include "runtime/runtime.h"
#include "runtime/value/number.h"
#include "runtime/value/text.h"

namespace qz {

namespace {

constexpr int kMaxInlineArgs = 8;

}  // namespace

const Value& Evaluator::eval(const Node& n, Value& out) {
  switch (n.kind) {
    case NodeKind::Const: return n.constant;
    case NodeKind::Name:
    case NodeKind::MemVar:
    case NodeKind::Field: return name(n, out);
    case NodeKind::Element: return element(n, out);
    case NodeKind::Call: return call(n, out);
    case NodeKind::Iif: {
      const bool c = logical(*n.a, "IIF");
      return eval(c ? *n.b : *n.c, out);
    }
    case NodeKind::Negate:
    case NodeKind::Identity: {
      const Value& a = eval(*n.a, out);
      if (a.type() != Type::N) rt_.expr().raise(ErrorKind::TypeMismatch, n.kind == NodeKind::Negate ? "-" : "+");
      if (n.kind == NodeKind::Identity) return a;
      out = negate(a);
      return out;
    }
    case NodeKind::Not:
    case NodeKind::And:
    case NodeKind::Or: out = Value::logical(logical(n, "")); return out;
    case NodeKind::Binary:
      if (is_relation(n.op)) {
        out = Value::logical(relation(n));
        return out;
      }
      return binary(n, out);
  }
  return out;
}

// Conditions are the hot path (a condition tested for every record): relations and the logical
// operators give their truth value here without making Values for it.
bool Evaluator::logical(const Node& n, const char* op) {
  // An operand that is a relation goes to it directly: a condition is mostly relations joined.
  auto truth = [this](const Node& x, const char* o) {
    return x.kind == NodeKind::Binary && is_relation(x.op) ? relation(x) : logical(x, o);
  };
  switch (n.kind) {
    case NodeKind::And: return truth(*n.a, ".AND.") && truth(*n.b, ".AND.");
    case NodeKind::Or: return truth(*n.a, ".OR.") || truth(*n.b, ".OR.");
    case NodeKind::Not: return !truth(*n.a, ".NOT.");
    case NodeKind::Binary:
      if (is_relation(n.op)) return relation(n);
      break;
    case NodeKind::Const:
    case NodeKind::Name:
    case NodeKind::MemVar:
    case NodeKind::Field: {
      ValueView v;
      if (!leaf_view(n, &v)) break;  // a memo field: not logical, reported below
      if (v.type != Type::L) rt_.expr().raise(ErrorKind::TypeMismatch, op);
      return v.log;
    }
    default: break;
  }
  Value tmp;
  const Value& v = eval(n, tmp);
  if (v.type() != Type::L) rt_.expr().raise(ErrorKind::TypeMismatch, op);
  return v.log();
}

Value* Evaluator::variable(const Node& n) {
  MemVars& vars = rt_.vars();
  if (n.var_layout != vars.layout()) {
    n.var = vars.find(n.name);
    n.var_layout = vars.layout();
  }
  return n.var;
}

Evaluator::Place Evaluator::place(const Node& n) {
  Workspace& db = rt_.db();
  Place p;
  if (n.kind == NodeKind::MemVar) {
    p.var = variable(n);
    if (!p.var) rt_.expr().raise(ErrorKind::UndefinedName, "M->" + n.name);
    return p;
  }
  int area = db.current_number();
  if (n.kind == NodeKind::Field && !n.alias.empty()) {
    // The area the alias named last time, if it still carries that alias.
    if (n.alias_area < 1 || db.area(n.alias_area).alias() != n.alias) {
      WorkArea* wa = db.find_alias(n.alias);
      n.alias_area = wa ? wa->number() : 0;
    }
    area = n.alias_area;
    if (area == 0 && n.alias.size() == 1 && n.alias[0] >= 'A' && n.alias[0] <= 'J')
      area = n.alias[0] - 'A' + 1;  // the letters A to J name areas 1 to 10
    if (area == 0) rt_.expr().raise(ErrorKind::UndefinedName, n.alias + "->" + n.name);
  }
  // The field's index in that area, cached while the area keeps its file.
  WorkArea& wa = db.area(area);
  if (n.field_area != area || n.field_gen != wa.generation()) {
    n.field_index = wa.field_index(n.name);
    n.field_area = area;
    n.field_gen = wa.generation();
    n.field_desc = nullptr;
    if (n.field_index >= 0 && in_record(wa.field(n.field_index))) {
      n.field_desc = &wa.field(n.field_index);
      n.field_offset = wa.field_offset(n.field_index);
    }
  }
  if (n.field_index >= 0) {
    p.area = &wa;
    p.field = n.field_index;
    return p;
  }
  if (n.kind == NodeKind::Field)
    rt_.expr().raise(ErrorKind::UndefinedName, (n.alias.empty() ? "FIELD" : n.alias) + "->" + n.name);
  p.var = variable(n);
  if (!p.var) rt_.expr().raise(ErrorKind::UndefinedName, n.name);
  return p;
}

const Value& Evaluator::name(const Node& n, Value& out) {
  const Place p = place(n);
  if (p.var) return *p.var;
  out = p.area->value(p.field);
  return out;
}

// A name of a field of the current area, its place known for the area's file (and not a memo): the
// bytes the engine last read, decoded as value() decodes them (dbf.h). False when the place is not
// known (leaf_view resolves then). Small, so that it is inlined into the relations.
inline bool Evaluator::field_in_place(const Node& n, ValueView* out) {
  if (!n.field_desc || !(n.kind == NodeKind::Name || (n.kind == NodeKind::Field && n.alias.empty()))) return false;
  Workspace& db = rt_.db();
  const int area = db.current_number();
  const WorkArea& wa = db.area(area);
  if (n.field_area != area || n.field_gen != wa.generation()) return false;
  view_field(*n.field_desc, wa.record_bytes() + n.field_offset, out);
  return true;
}

bool Evaluator::leaf_view(const Node& n, ValueView* out) {
  if (n.kind == NodeKind::Const) {
    *out = ValueView::of(n.constant);
    return true;
  }
  if (field_in_place(n, out)) return true;
  const Place p = place(n);
  if (p.var) {
    *out = ValueView::of(*p.var);
    return true;
  }
  return p.area->view(p.field, out);
}

// a op b for a relation. Two leaves are compared as views, with no Value built; the common condition,
// a field against a constant, comes first.
bool Evaluator::relation(const Node& n) {
  const Node& a = *n.a;
  const Node& b = *n.b;
  ValueView va;
  if (b.kind == NodeKind::Const && field_in_place(a, &va))
    return apply_relation(rt_, n.op, va, ValueView::of(b.constant));
  ValueView vb;
  if (is_leaf(a) && is_leaf(b) && leaf_view(a, &va) && leaf_view(b, &vb)) return apply_relation(rt_, n.op, va, vb);
  return relation_of_values(n);
}

// The general case: an operand that is not a leaf, or a memo field (its text is read into a Value).
// a is evaluated first, then b; a leaf read again by now gives what it gave: reading it changes nothing.
bool Evaluator::relation_of_values(const Node& n) {
  Value ta, tb;
  const Value& a = eval(*n.a, ta);
  const Value& b = eval(*n.b, tb);
  return apply_relation(rt_, n.op, a, b);
}

const Value& Evaluator::element(const Node& n, Value& out) {
  Value tmp;
  const Value& idx = eval(*n.a, tmp);
  if (idx.type() != Type::N) rt_.expr().raise(ErrorKind::TypeMismatch, n.name + "[]");
  Value* v = variable(n);
  if (!v) rt_.expr().raise(ErrorKind::UndefinedName, n.name);
  if (v->type() != Type::A) rt_.expr().raise(ErrorKind::TypeMismatch, n.name + "[]");
  Array& elems = v->elements();
  const double k = std::trunc(idx.num());
  if (!(k >= 1 && k <= static_cast<double>(elems.size())))
    rt_.expr().raise(ErrorKind::ArrayBounds, n.name);
  out = elems[static_cast<std::size_t>(k) - 1];
  return out;
}

const Value& Evaluator::call(const Node& n, Value& out) {
  if (!n.fn) {
    n.fn = rt_.functions().find(n.name);
    if (!n.fn) rt_.expr().raise(ErrorKind::UndefinedName, n.name + "()");
  }
  const FunctionDef& def = *n.fn;
  const int argc = static_cast<int>(n.args.size());
  check_argument_count(rt_, def, argc);
  std::array<Value, kMaxInlineArgs> inline_args;
  std::vector<Value> many;
  Value* args = inline_args.data();
  if (argc > kMaxInlineArgs) {
    many.resize(static_cast<std::size_t>(argc));
    args = many.data();
  }
  for (int k = 0; k < argc; ++k) {
    const Value& v = eval(*n.args[static_cast<std::size_t>(k)], args[k]);
    if (&v != &args[k]) args[k] = v;
  }
  out = def.fn(rt_, std::span<Value>(args, static_cast<std::size_t>(argc)));
  return out;
}

const Value& Evaluator::binary(const Node& n, Value& out) {
  Value ta, tb;
  const Value& a = eval(*n.a, ta);
  const Value& b = eval(*n.b, tb);
  // Text + text with a left side of our own (a field's value, a function's result, an earlier +):
  // appended in place, so a chain of + copies each piece once. What apply_binary gives (C, and
  // StringTooLong past the limit, which it raises).
  if (n.op == BinOp::Add && &a == &ta && a.type() == Type::C && b.is_text() &&
      a.str().size() + b.str().size() <= kMaxTextLength) {
    ta.str() += b.str();
    out = std::move(ta);
    return out;
  }
  apply_binary(rt_, n.op, a, b, out);
  return out;
}

}  // namespace qz
