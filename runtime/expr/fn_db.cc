// Functions on the work areas, through the workspace's query side (workspace.h), and FILE().
#include <cmath>

#include "runtime/db/workspace.h"
#include "runtime/expr/args.h"
#include "runtime/expr/builtins.h"
#include "runtime/expr/functions.h"
#include "runtime/os/files.h"
#include "runtime/runtime.h"
#include "runtime/value/number.h"
#include "runtime/value/text.h"

namespace qz {

namespace {

using Args = std::span<Value>;

Value fn_recno(Runtime& rt, Args) { return Value::number(rt.db().current().recno(), 7, 0); }
Value fn_lastrec(Runtime& rt, Args) { return Value::integer(rt.db().current().lastrec()); }
Value fn_eof(Runtime& rt, Args) { return Value::logical(rt.db().current().eof()); }
Value fn_bof(Runtime& rt, Args) { return Value::logical(rt.db().current().bof()); }
Value fn_found(Runtime& rt, Args) { return Value::logical(rt.db().current().found()); }
Value fn_deleted(Runtime& rt, Args) { return Value::logical(rt.db().current().deleted()); }
Value fn_fcount(Runtime& rt, Args) { return Value::integer(rt.db().current().field_count()); }
Value fn_neterr(Runtime& rt, Args) { return Value::logical(rt.db().neterr()); }
Value fn_dbfilter(Runtime& rt, Args) { return Value::text(rt.db().current().filter()); }

// FIELD(n): the name of field n of the current area; "" outside 1..FCOUNT().
Value fn_field(Runtime& rt, Args a) {
  double n = std::trunc(args::num(rt, a, 0, "FIELD"));
  WorkArea& wa = rt.db().current();
  if (!(n >= 1 && n <= wa.field_count())) return Value::text("");
  return Value::text(wa.field(static_cast<int>(n) - 1).name);
}

// ALIAS([n]): the alias of area n, or of the current area; "" for an empty area or another number.
Value fn_alias(Runtime& rt, Args a) {
  if (!args::given(a, 0)) return Value::text(rt.db().current().alias());
  double n = std::trunc(args::num(rt, a, 0, "ALIAS"));
  if (!(n >= 1 && n <= Workspace::kAreas)) return Value::text("");
  return Value::text(rt.db().area(static_cast<int>(n)).alias());
}

// SELECT(): the current area's number; SELECT(alias): that alias's area, 0 when none has it.
Value fn_select(Runtime& rt, Args a) {
  if (!args::given(a, 0)) return Value::integer(rt.db().current_number());
  std::string_view alias = rtrim(ltrim(args::text(rt, a, 0, "SELECT")));
  WorkArea* wa = rt.db().find_alias(alias);
  return Value::integer(wa ? wa->number() : 0);
}

// FILE(name): whether the name designates an existing file, resolved as every open resolves it.
Value fn_file(Runtime& rt, Args a) {
  return Value::logical(file_exists(args::text(rt, a, 0, "FILE"), rt.settings()));
}

// FLOCK(), RLOCK(): one attempt at the file lock / the current record's lock of the current area;
// a file that could not be read again after the lock goes to the error report.
Value lock_result(Runtime& rt, const Status& st) {
  rt.check(st);
  return Value::logical(st.ok());
}
Value fn_flock(Runtime& rt, Args) { return lock_result(rt, rt.db().current().flock()); }
Value fn_rlock(Runtime& rt, Args) { return lock_result(rt, rt.db().current().rlock()); }

}  // namespace

void register_db_functions(Functions& f) {
  f.add("RECNO", fn_recno, 0, 0);
  f.add("RECCOUNT", fn_lastrec, 0, 0);
  f.add("LASTREC", fn_lastrec, 0, 0);
  f.add("EOF", fn_eof, 0, 0);
  f.add("BOF", fn_bof, 0, 0);
  f.add("FOUND", fn_found, 0, 0);
  f.add("DELETED", fn_deleted, 0, 0);
  f.add("FIELD", fn_field, 1, 1);
  f.add("FIELDNAME", fn_field, 1, 1);
  f.add("FCOUNT", fn_fcount, 0, 0);
  f.add("ALIAS", fn_alias, 0, 1);
  f.add("SELECT", fn_select, 0, 1);
  f.add("NETERR", fn_neterr, 0, 0);
  f.add("DBFILTER", fn_dbfilter, 0, 0);
  f.add("FILE", fn_file, 1, 1);
  f.add("FLOCK", fn_flock, 0, 0);
  f.add("RLOCK", fn_rlock, 0, 0);
}

}  // namespace qz
