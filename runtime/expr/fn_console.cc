// Keyboard and screen functions, through the console.
#include <algorithm>

#include "runtime/console/memoedit.h"
#include "runtime/expr/args.h"
#include "runtime/expr/builtins.h"
#include "runtime/expr/functions.h"
#include "runtime/runtime.h"
#include "runtime/value/text.h"

namespace qz {

namespace {

using Args = std::span<Value>;

// Longer waits are cut to this (about 31 years), so that the wait in milliseconds stays countable.
constexpr double kLongestWait = 1e9;

// INKEY(): the waiting key or 0; INKEY(n): waits up to n seconds, 0 for ever.
Value fn_inkey(Runtime& rt, Args a) {
  if (!args::given(a, 0)) return Value::integer(rt.console().inkey());
  const double seconds = args::num(rt, a, 0, "INKEY");
  return Value::integer(rt.console().inkey(seconds < kLongestWait ? seconds : kLongestWait));
}

Value fn_lastkey(Runtime& rt, Args) { return Value::integer(rt.console().last_key()); }
Value fn_updated(Runtime& rt, Args) { return Value::logical(rt.console().updated()); }
Value fn_iscolor(Runtime& rt, Args) { return Value::logical(rt.console().is_colour()); }
Value fn_row(Runtime& rt, Args) { return Value::integer(rt.console().row()); }
Value fn_col(Runtime& rt, Args) { return Value::integer(rt.console().col()); }

// MEMOEDIT(text [, top, left, bottom, right [, editable]]): the window defaults to the whole screen,
// editing to allowed. The result is a memo when the text was one or when it grew past the longest
// character value, a character value otherwise.
Value fn_memoedit(Runtime& rt, Args a) {
  const Value& given = args::at(a, 0);
  if (!given.is_text()) args::invalid(rt, "MEMOEDIT", 0);
  static constexpr int kWindow[] = {0, 0, kRows - 1, kCols - 1};
  int edge[4];
  for (std::size_t i = 0; i < 4; ++i) {
    const double v = args::given(a, i + 1) ? args::num(rt, a, i + 1, "MEMOEDIT") : kWindow[i];
    edge[i] = v == v ? static_cast<int>(std::clamp(v, -1.0, 1000.0)) : 0;  // the editor cuts it to the screen
  }
  const bool editable = args::given(a, 5) ? args::logical(rt, a, 5, "MEMOEDIT") : true;
  // The text is the current file's (a memo field), in its code page.
  std::string out =
      memo_edit(rt.console(), given.str(), edge[0], edge[1], edge[2], edge[3], editable, rt.db().current().codepage());
  if (given.type() == Type::M || out.size() > kMaxTextLength) return Value::memo(std::move(out));
  return Value::text(std::move(out));
}

}  // namespace

void register_console_functions(Functions& f) {
  f.add("INKEY", fn_inkey, 0, 1);
  f.add("LASTKEY", fn_lastkey, 0, 0);
  f.add("UPDATED", fn_updated, 0, 0);
  f.add("ISCOLOR", fn_iscolor, 0, 0);
  f.add("ROW", fn_row, 0, 0);
  f.add("COL", fn_col, 0, 0);
  f.add("MEMOEDIT", fn_memoedit, 1, 6);
}

}  // namespace qz
