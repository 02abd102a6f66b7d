// Helper of real_files_test.sh: opens files other programs wrote, reads them, changes what may be
// changed and indexes them, printing what it sees in one canonical form.
//
//   real_files_tool dump DIR NAME     one line per record: the fields in order, '|' between them
//                                     (numbers as %.9f, dates YYYYMMDD, memos as text), then the
//                                     deletion flag
//   real_files_tool change DIR NAME   record 1's AMOUNT becomes 98765.4321, a record ZED (-1.25, 7,
//                                     2024-02-29) is appended, then INDEX ON AMOUNT TO NAME_A: prints
//                                     the names in the index's order
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/value/date.h"
#include "tests/interop/interop_tool.h"

namespace {

using namespace qz;
using namespace qz::interop;

void dump(WorkArea& a) {
  for (must(a.go_top()); !a.eof(); must(a.skip())) {
    std::string line;
    for (int i = 0; i < a.field_count(); ++i) {
      const Value v = a.value(i);
      char num[64];
      switch (v.type()) {
        case Type::N:
          std::snprintf(num, sizeof num, "%.9f", v.num());
          line += num;
          break;
        case Type::D: line += format_dtos(v.day()); break;
        case Type::L: line += v.log() ? "T" : "F"; break;
        default: line += rtrim(v.str()); break;
      }
      line += '|';
    }
    std::printf("%s%d\n", line.c_str(), a.deleted() ? 1 : 0);
  }
}

int change(Workspace& ws) {
  WorkArea& a = ws.current();
  const int amount = a.field_index("AMOUNT");
  const FieldDesc f = a.field(amount);
  Status st = a.go_to(1);
  if (st.ok()) st = a.replace(amount, Value::number(98765.4321, f.len, f.dec));
  if (st.ok()) st = a.append_blank();
  if (st.ok()) st = a.replace("NAME", Value::text("ZED"));
  if (st.ok()) st = a.replace(amount, Value::number(-1.25, f.len, f.dec));
  if (st.ok()) st = a.replace("COUNT", Value::number(7, a.field(a.field_index("COUNT")).len, 0));
  if (st.ok()) st = a.replace("WHEN", Value::date(day_number(2024, 2, 29)));
  if (st.ok()) st = a.create_index(std::string(rtrim(a.alias())) + "_A", "AMOUNT");
  if (!st.ok()) return fail(st);
  for (must(a.go_top()); !a.eof(); must(a.skip())) std::printf("%s\n", std::string(rtrim(a.value(a.field_index("NAME")).str())).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: real_files_tool dump|change DIR NAME\n");
    return 2;
  }
  const std::string cmd = argv[1];
  const auto rt = headless_runtime(argv[2]);
  Workspace& ws = rt->db();
  Status st = ws.use(argv[3], OpenMode::Exclusive);
  if (!st.ok()) return fail(st);
  if (cmd == "dump") {
    dump(ws.current());
    return 0;
  }
  if (cmd == "change") return change(ws);
  return 2;
}
