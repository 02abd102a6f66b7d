// Helper of the copy interop test: types lines into the shell on the headless console, in a directory,
// as a user would at the prompt, then prints what the message line and the error report's row show.
//
//   copy_tool DIR LINE...     each LINE is typed and followed by Enter (an empty LINE is Enter alone);
//                             the shell runs until the lines are used up
//   copy_tool make DIR        PEOPLE.DBF/.DBT: NAME C20, AGE N3, PAY N10.2, BORN D, OK L, NOTE M, with
//                             three records, the second marked deleted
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

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

int make(Runtime& rt) {
  Workspace& ws = rt.db();
  Status st = ws.create_table("PEOPLE", {{"NAME", 'C', 20, 0}, {"AGE", 'N', 3, 0}, {"PAY", 'N', 10, 2},
                                         {"BORN", 'D', 8, 0}, {"OK", 'L', 1, 0}, {"NOTE", 'M', 10, 0}});
  if (st.ok()) st = ws.use("PEOPLE", OpenMode::Exclusive);
  struct Row {
    const char* name;
    int age;
    double pay;
    int32_t born;
    bool ok;
  } rows[] = {{"ANN SMITH", 34, 1234.5, day_number(1990, 5, 17), true},
              {"BOB", 7, -12.25, 0, false},
              {"CY", 101, 0, day_number(2024, 2, 29), false}};
  WorkArea& a = ws.current();
  for (const Row& r : rows) {
    if (st.ok()) st = a.append_blank();
    if (st.ok()) st = a.replace("NAME", Value::text(r.name));
    if (st.ok()) st = a.replace("AGE", Value::number(r.age, 3, 0));
    if (st.ok()) st = a.replace("PAY", Value::number(r.pay, 10, 2));
    if (st.ok() && r.born) st = a.replace("BORN", Value::date(r.born));
    if (st.ok()) st = a.replace("OK", Value::logical(r.ok));
    if (st.ok()) st = a.replace("NOTE", Value::memo(std::string("memo of ") + r.name));
  }
  if (st.ok()) st = a.go_to(2);
  if (st.ok()) st = a.delete_record();
  if (st.ok()) st = a.close();
  if (!st.ok()) {
    std::fprintf(stderr, "copy_tool: %s\n", st.message().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: copy_tool DIR LINE... | copy_tool make DIR\n");
    return 2;
  }
  const bool making = std::strcmp(argv[1], "make") == 0;
  Runtime rt(std::make_unique<HeadlessTerminal>(true));
  register_library(rt.functions());
  rt.settings().default_dir = making ? argv[2] : argv[1];
  if (making) return make(rt);
  auto& term = static_cast<HeadlessTerminal&>(rt.terminal());
  for (int i = 2; i < argc; ++i) {
    term.type(argv[i]);
    term.key('\r');
  }
  QZRIX(rt);
  // What the user saw last: the error report's row when one stood there, and the message line.
  std::printf("row 0: %s\nrow 24: %s\n", rtrim(term.shown().row_text(0)).c_str(),
              rtrim(term.shown().row_text(24)).c_str());
  return 0;
}
