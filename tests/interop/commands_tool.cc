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
#include <string>

#include "runtime/value/date.h"
#include "tests/interop/interop_tool.h"

namespace {

using namespace qz;
using namespace qz::interop;

int make_people(Workspace& ws) {
  auto person = [](const char* name, int age, Value born, Value note, bool deleted) {
    return Row{{Value::text(name), Value::number(age, 3, 0), born, note}, deleted};
  };
  const Status st = write_table(
      ws, "PEOPLE", {{"NAME", 'C', 20, 0}, {"AGE", 'N', 3, 0}, {"BORN", 'D', 8, 0}, {"NOTE", 'M', 10, 0}},
      {person("DORA", 40, Value::date(day_number(1985, 1, 1)), Value::memo("dora's memo"), false),
       person("ANN SMITH", 34, Value::date(day_number(1990, 5, 17)), Value::memo("first memo"), false),
       person("BOB", 7, Value(), Value(), true),
       person("CY", 101, Value::date(day_number(2024, 2, 29)), Value::memo(std::string(1100, 'z') + " end"), false)});
  return st.ok() ? 0 : fail(st);
}

int run_shell(Runtime& rt, int argc, char** argv) {
  type_lines(rt, argv + 3, argv + argc);
  std::printf("message: %s\n", std::string(rtrim(rt.console().screen().row_text(24))).c_str());
  const std::string top = shown_row(rt, 0);
  if (top.find("QUIT? (Q/A/I)") == std::string::npos) return 0;
  std::printf("report: %s\n", top.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: commands_tool DIR people | DIR shell LINE...\n");
    return 1;
  }
  const auto rt = headless_runtime(argv[1], false);
  if (!std::strcmp(argv[2], "people")) return make_people(rt->db());
  if (!std::strcmp(argv[2], "shell")) return run_shell(*rt, argc, argv);
  std::fprintf(stderr, "commands_tool: unknown command %s\n", argv[2]);
  return 1;
}
