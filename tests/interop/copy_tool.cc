// Helper of the copy interop test: types lines into the shell on the headless console, in a directory,
// as a user would at the prompt, then prints what the message line and the error report's row show.
//
//   copy_tool DIR LINE...     each LINE is typed and followed by Enter (an empty LINE is Enter alone);
//                             the shell runs until the lines are used up
//   copy_tool make DIR        PEOPLE.DBF/.DBT: NAME C20, AGE N3, PAY N10.2, BORN D, OK L, NOTE M, with
//                             three records, the second marked deleted
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/value/date.h"
#include "tests/interop/interop_tool.h"

namespace {

using namespace qz;
using namespace qz::interop;

int make(Runtime& rt) {
  auto person = [](const char* name, int age, double pay, Value born, bool ok, bool deleted) {
    return Row{{Value::text(name), Value::number(age, 3, 0), Value::number(pay, 10, 2), born, Value::logical(ok),
                Value::memo(std::string("memo of ") + name)},
               deleted};
  };
  const Status st = write_table(rt.db(), "PEOPLE",
                                {{"NAME", 'C', 20, 0}, {"AGE", 'N', 3, 0}, {"PAY", 'N', 10, 2}, {"BORN", 'D', 8, 0},
                                 {"OK", 'L', 1, 0}, {"NOTE", 'M', 10, 0}},
                                {person("ANN SMITH", 34, 1234.5, Value::date(day_number(1990, 5, 17)), true, false),
                                 person("BOB", 7, -12.25, Value(), false, true),
                                 person("CY", 101, 0, Value::date(day_number(2024, 2, 29)), false, false)});
  return st.ok() ? 0 : fail(st);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: copy_tool DIR LINE... | copy_tool make DIR\n");
    return 2;
  }
  const bool making = std::strcmp(argv[1], "make") == 0;
  const auto rt = headless_runtime(making ? argv[2] : argv[1]);
  if (making) return make(*rt);
  type_lines(*rt, argv + 2, argv + argc);
  // What the user saw last: the error report's row when one stood there, and the message line.
  std::printf("row 0: %s\nrow 24: %s\n", shown_row(*rt, 0).c_str(), shown_row(*rt, 24).c_str());
  return 0;
}
