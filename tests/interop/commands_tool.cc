// Helper of the command interop and contention tests: makes a small data file with the engine, and
// runs the shell on the headless console with command lines typed at its prompt.
//
//   commands_tool DIR people          PEOPLE.DBF/.DBT: NAME C20, AGE N3, BORN D, NOTE M; four records
//                                     (DORA, ANN SMITH, BOB deleted, CY with a memo of three blocks)
//   commands_tool DIR shell LINE...   the shell in DIR, each LINE typed and entered; afterwards prints
//                                     the message row, and the error report when the run ended in one
//                                     (exit status 2 then)
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "lib/library.h"
#include "runtime/console/headless.h"
#include "runtime/runtime.h"
#include "runtime/value/date.h"
#include "shell/qzrix.h"

namespace {

using namespace qz;

int fail(const Status& st) {
  std::fprintf(stderr, "commands_tool: %s\n", st.message().c_str());
  return 1;
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

int make_people(Workspace& ws) {
  Status st = ws.create_table("PEOPLE", {{"NAME", 'C', 20, 0}, {"AGE", 'N', 3, 0}, {"BORN", 'D', 8, 0},
                                         {"NOTE", 'M', 10, 0}});
  if (!st.ok()) return fail(st);
  if (!(st = ws.use("PEOPLE", OpenMode::Exclusive)).ok()) return fail(st);
  WorkArea& a = ws.current();
  struct Row {
    const char* name;
    int age;
    int y, m, d;
    std::string note;
    bool del;
  } rows[] = {
      {"DORA", 40, 1985, 1, 1, "dora's memo", false},
      {"ANN SMITH", 34, 1990, 5, 17, "first memo", false},
      {"BOB", 7, 0, 0, 0, "", true},
      {"CY", 101, 2024, 2, 29, std::string(1100, 'z') + " end", false},
  };
  for (const Row& r : rows) {
    if (!(st = a.append_blank()).ok()) return fail(st);
    if (!(st = a.replace("NAME", Value::text(r.name))).ok()) return fail(st);
    if (!(st = a.replace("AGE", Value::number(r.age, 3, 0))).ok()) return fail(st);
    if (r.y && !(st = a.replace("BORN", Value::date(day_number(r.y, r.m, r.d)))).ok()) return fail(st);
    if (!r.note.empty() && !(st = a.replace("NOTE", Value::memo(r.note))).ok()) return fail(st);
    if (r.del && !(st = a.delete_record()).ok()) return fail(st);
  }
  return (st = a.close()).ok() ? 0 : fail(st);
}

int run_shell(Runtime& rt, int argc, char** argv) {
  auto& term = static_cast<HeadlessTerminal&>(rt.terminal());
  for (int i = 3; i < argc; ++i) {
    term.type(argv[i]);
    term.key('\r');
  }
  QZRIX(rt);
  std::printf("message: %s\n", rtrim(rt.console().screen().row_text(24)).c_str());
  const std::string top = term.shown().row_text(0);
  if (top.find("QUIT? (Q/A/I)") == std::string::npos) return 0;
  std::printf("report: %s\n", rtrim(top).c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: commands_tool DIR people | DIR shell LINE...\n");
    return 1;
  }
  Runtime rt(std::make_unique<HeadlessTerminal>(false));
  register_library(rt.functions());
  rt.settings().default_dir = argv[1];
  if (!std::strcmp(argv[2], "people")) return make_people(rt.db());
  if (!std::strcmp(argv[2], "shell")) return run_shell(rt, argc, argv);
  std::fprintf(stderr, "commands_tool: unknown command %s\n", argv[2]);
  return 1;
}
