/*
 * Builds GetField objects whose get and set closures reach the bound value only when called, so a
 * field keeps no copy of what it edits. placed supplies position and picture, each binder adds its
 * closures, and named_field resolves a typed name to record_field or memvar_field. The closures
 * hold pointers or references, so the runtime, area, state or value behind them must outlive the
 * field.
 */
#include "shell/common/fields.h"

#include "runtime/runtime.h"
#include "runtime/value/text.h"
#include "shell/common/locks.h"

namespace qz {

namespace {

GetField placed(int row, int col, std::string picture) {
  GetField f;
  f.row = row;
  f.col = col;
  f.picture = std::move(picture);
  return f;
}

}  // namespace

GetField record_field(Runtime& rt, WorkArea& area, int index, int row, int col, std::string picture) {
  GetField f = placed(row, col, std::move(picture));
  WorkArea* a = &area;
  f.codepage = area.codepage();
  f.get = [a, index] { return a->value(index); };
  f.set = [&rt, a, index](const Value& v) { check_change(rt, *a, a->replace(index, v)); };
  return f;
}

GetField memvar_field(Runtime& rt, std::string name, int row, int col, std::string picture) {
  GetField f = placed(row, col, std::move(picture));
  // Fixed when the field is built: selecting another area later does not change it.
  f.codepage = rt.db().current().codepage();
  f.get = [&rt, name] {
    const Value* v = rt.vars().find(name);
    return v ? *v : Value();
  };
  f.set = [&rt, name](const Value& v) { rt.vars().assign(name, v); };
  return f;
}

GetField shell_field(ShellState& state, ShellVar var, int row, int col, std::string picture) {
  GetField f = placed(row, col, std::move(picture));
  f.get = [&state, var] { return state.get(var); };
  f.set = [&state, var](const Value& v) { state.set(var, v); };
  return f;
}

GetField value_field(Value& value, int row, int col, std::string picture) {
  GetField f = placed(row, col, std::move(picture));
  Value* v = &value;
  f.get = [v] { return *v; };
  f.set = [v](const Value& nv) {
    // An unset value is dropped, leaving the tool's value as it was.
    if (!nv.unset()) *v = nv;
  };
  return f;
}

bool named_field(Runtime& rt, std::string name, int row, int col, GetField* out) {
  WorkArea* area = &rt.db().current();
  bool memvar = false;
  if (std::size_t arrow = name.find("->"); arrow != std::string::npos) {
    const std::string alias(rtrim(std::string_view(name).substr(0, arrow)));
    // For CUST->NAME arrow is 4, so the alias is the first 4 characters and the name starts at
    // offset 6; blanks around the arrow are dropped.
    name = std::string(ltrim(std::string_view(name).substr(arrow + 2)));
    if (alias == "M") {
      memvar = true;
    } else if (alias != "FIELD") {
      area = rt.db().find_alias(alias);
      if (!area) {
        rt.fail(ErrorKind::UndefinedName, "alias " + alias);
        return false;
      }
    }
  }
  // The -1 sends M-> past the field branch to the variable lookup, even when the area has a field
  // of that name.
  const int index = memvar ? -1 : area->field_index(name);
  if (index >= 0) {
    // Refused here instead of falling through to a variable of the same name.
    if (is_memo(area->field(index))) {
      rt.fail(ErrorKind::TypeMismatch, "GET of memo field " + name);
      return false;
    }
    *out = record_field(rt, *area, index, row, col);
    return true;
  }
  const Value* var = rt.vars().find(name);
  if (!var) {
    rt.fail(ErrorKind::UndefinedName, name);
    return false;
  }
  if (var->type() == Type::A || var->unset()) {
    rt.fail(ErrorKind::TypeMismatch, "GET of " + name);
    return false;
  }
  *out = memvar_field(rt, name, row, col);
  return true;
}

}  // namespace qz
