// Functions on the work areas, through the workspace's query side (workspace.h), and FILE().
#include <cmath>
#include <filesystem>
#include <system_error>

#include "runtime/db/workspace.h"
#include "runtime/expr/args.h"
#include "runtime/expr/builtins.h"
#include "runtime/expr/functions.h"
#include "runtime/runtime.h"
#include "runtime/value/number.h"
#include "runtime/value/text.h"

namespace qz {

namespace {

using Args = std::span<Value>;
namespace fs = std::filesystem;

Value fn_recno(Runtime& rt, Args) { return Value::number(rt.db().current().recno(), 7, 0); }
Value fn_lastrec(Runtime& rt, Args) { return Value::integer(rt.db().current().lastrec()); }
Value fn_eof(Runtime& rt, Args) { return Value::logical(rt.db().current().eof()); }
Value fn_bof(Runtime& rt, Args) { return Value::logical(rt.db().current().bof()); }
Value fn_found(Runtime& rt, Args) { return Value::logical(rt.db().current().found()); }
Value fn_deleted(Runtime& rt, Args) { return Value::logical(rt.db().current().deleted()); }
Value fn_fcount(Runtime& rt, Args) { return Value::integer(rt.db().current().field_count()); }
Value fn_neterr(Runtime& rt, Args) { return Value::logical(rt.db().neterr()); }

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

// The file as users name it: '\' separates directories; sought in the default directory, then along
// the path; a name that differs only in letter case matches when no exact one exists.
bool file_exists_in(const fs::path& dir, const fs::path& rel) {
  std::error_code ec;
  fs::path full = dir.empty() ? rel : dir / rel;
  if (fs::is_regular_file(full, ec)) return true;
  // Case-insensitive match of the last component, in the directory the name leads to.
  fs::path parent = full.parent_path();
  const std::string want = lower(full.filename().string());
  for (fs::directory_iterator it(parent.empty() ? fs::path(".") : parent, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (lower(it->path().filename().string()) == want && it->is_regular_file(ec)) return true;
  }
  return false;
}

Value fn_file(Runtime& rt, Args a) {
  std::string name(rtrim(ltrim(args::text(rt, a, 0, "FILE"))));
  if (name.empty()) return Value::logical(false);
  for (char& c : name)
    if (c == '\\') c = '/';
  fs::path rel(name);
  if (rel.is_absolute()) return Value::logical(file_exists_in({}, rel));
  const Settings& s = rt.settings();
  if (file_exists_in(s.default_dir.empty() ? fs::path() : fs::path(s.default_dir), rel)) return Value::logical(true);
  std::string dir;
  for (std::size_t i = 0; i <= s.path.size(); ++i) {
    const char c = i < s.path.size() ? s.path[i] : ';';
    if (c == ' ' || c == ';' || c == ',') {
      if (!dir.empty() && file_exists_in(dir, rel)) return Value::logical(true);
      dir.clear();
    } else {
      dir.push_back(c == '\\' ? '/' : c);
    }
  }
  return Value::logical(false);
}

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
  f.add("FILE", fn_file, 1, 1);
}

}  // namespace qz
