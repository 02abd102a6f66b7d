// What the helper programs of the interop tests share: a run time on the headless console over a
// directory, a small data file written with the engine from rows of values, and lines typed at the
// shell's prompt. Errors are reported on stderr under the program's own name.
#pragma once

#include <errno.h>  // program_invocation_short_name

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/library.h"
#include "runtime/console/headless.h"
#include "runtime/db/workspace.h"
#include "runtime/runtime.h"
#include "runtime/value/text.h"
#include "shell/qzrix.h"

namespace qz::interop {

// Says what failed; 1, the exit status of a program that stops there.
inline int fail(const Status& st) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, st.message().c_str());
  return 1;
}

// A step that must work: what failed is said and the program stops with status 1.
template <typename S>
void must(const S& st) {
  if (st.ok()) return;
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, st.message().c_str());
  std::exit(1);
}

// A run time on the headless console (with or without colours), the library registered, its default
// directory dir.
inline std::unique_ptr<Runtime> headless_runtime(const std::string& dir, bool colour = true) {
  auto rt = std::make_unique<Runtime>(std::make_unique<HeadlessTerminal>(colour));
  register_library(rt->functions());
  rt->settings().default_dir = dir;
  return rt;
}

inline HeadlessTerminal& headless(Runtime& rt) { return static_cast<HeadlessTerminal&>(rt.terminal()); }

// One record: a value per field in the order of the fields (an unset Value leaves that field blank),
// and whether it is marked deleted.
struct Row {
  std::vector<Value> values;
  bool deleted = false;
};

// Creates name with fields in the current area and appends rows, opened exclusive; the file is closed
// again at the end, also when a step fails (its status is returned).
inline Status write_table(Workspace& ws, std::string_view name, std::vector<FieldDesc> fields,
                          const std::vector<Row>& rows) {
  Status st = ws.create_table(name, fields);
  if (st.ok()) st = ws.use(name, OpenMode::Exclusive);
  if (!st.ok()) return st;
  WorkArea& a = ws.current();
  for (const Row& r : rows) {
    if (st.ok()) st = a.append_blank();
    for (std::size_t f = 0; f < r.values.size() && st.ok(); ++f)
      if (r.values[f].type() != Type::U) st = a.replace(static_cast<int>(f), r.values[f]);
    if (st.ok() && r.deleted) st = a.delete_record();
  }
  const Status closed = a.close();
  return st.ok() ? closed : st;
}

// The shell run on lines typed at its prompt, each followed by Enter (an empty line is Enter alone),
// until they are used up.
inline void type_lines(Runtime& rt, char** first, char** last) {
  for (char** line = first; line < last; ++line) {
    headless(rt).type(*line);
    headless(rt).key('\r');
  }
  QZRIX(rt);
}

// Row r of the screen as the terminal shows it, trailing blanks dropped.
inline std::string shown_row(Runtime& rt, int r) { return std::string(rtrim(headless(rt).shown().row_text(r))); }

}  // namespace qz::interop
