#include "runtime/expr/eval.h"

#include <array>
#include <cmath>
#include <vector>

#include "runtime/db/workspace.h"
#include "runtime/expr/functions.h"
#include "runtime/expr/ops.h"
#include "runtime/runtime.h"
#include "runtime/value/number.h"

namespace qz {

namespace {

constexpr int kMaxInlineArgs = 8;

}  // namespace

const Value& Evaluator::eval(const Node& n, Value& out) {
  switch (n.kind) {
    case NodeKind::Const: return n.constant;
    case NodeKind::Name: return name(n, out);
    case NodeKind::MemVar: {
      if (Value* v = variable(n)) return *v;
      rt_.expr().raise(ErrorKind::UndefinedName, "M->" + n.name);
    }
    case NodeKind::Field: return field(n, out);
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
      out = make_number(-a.num(), int_width(a), a.dec());
      return out;
    }
    case NodeKind::Not:
    case NodeKind::And:
    case NodeKind::Or: out = Value::logical(logical(n, "")); return out;
    case NodeKind::Binary: return binary(n, out);
  }
  return out;
}

// Conditions are the hot path (a condition tested for every record): relations and the logical
// operators give their truth value here without making Values for it.
bool Evaluator::logical(const Node& n, const char* op) {
  switch (n.kind) {
    case NodeKind::And: return logical(*n.a, ".AND.") && logical(*n.b, ".AND.");
    case NodeKind::Or: return logical(*n.a, ".OR.") || logical(*n.b, ".OR.");
    case NodeKind::Not: return !logical(*n.a, ".NOT.");
    case NodeKind::Binary:
      if (is_relation(n.op)) {
        Value ta, tb;
        const Value& a = eval(*n.a, ta);
        const Value& b = eval(*n.b, tb);
        return apply_relation(rt_, n.op, a, b);
      }
      break;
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

// The index of the node's field in area number `area`, cached while that area keeps its file.
int Evaluator::field_of(const Node& n, int area) {
  WorkArea& wa = rt_.db().area(area);
  if (n.field_area != area || n.field_gen != wa.generation()) {
    n.field_index = wa.field_index(n.name);
    n.field_area = area;
    n.field_gen = wa.generation();
  }
  return n.field_index;
}

const Value& Evaluator::name(const Node& n, Value& out) {
  Workspace& db = rt_.db();
  const int area = db.current_number();
  int i = field_of(n, area);
  if (i >= 0) {
    out = db.area(area).value(i);
    return out;
  }
  if (Value* v = variable(n)) return *v;
  rt_.expr().raise(ErrorKind::UndefinedName, n.name);
}

const Value& Evaluator::field(const Node& n, Value& out) {
  Workspace& db = rt_.db();
  int area = db.current_number();
  if (!n.alias.empty()) {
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
  int i = field_of(n, area);
  if (i < 0) rt_.expr().raise(ErrorKind::UndefinedName, (n.alias.empty() ? "FIELD" : n.alias) + "->" + n.name);
  out = db.area(area).value(i);
  return out;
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
  apply_binary(rt_, n.op, a, b, out);
  return out;
}

}  // namespace qz
