// Helper of the interop tests: writes data, memo, SDF and structure-extended files with the engine,
// prints the records of a data file in one canonical form, and changes a file another program wrote.
//
//   engine_interop write DIR          PEOPLE.DBF/.DBT, PEOPLE.TXT (SDF), PEOPLE_S.DBF (structure),
//                                     WIDE.DBF (a C field of 300)
//   engine_interop dump DIR NAME      one line per record: NAME|AGE|PAY|BORN|OK|NOTE|DELETED
//   engine_interop change DIR NAME    record 1: AGE 99, NOTE "changed"; appends "ADDED"
//   engine_interop index DIR          KEYS.DBF with KNAME.NTX (NAME), KAGE.NTX (AGE, negatives too) and
//                                     KBOTH.NTX (NAME + DTOS(BORN)), through the expression language
//   engine_interop walk DIR DBF NTX [NAME]   with NAME: appends a record of that name first; then
//                                     prints the record numbers in the index's order, one a line
#include <cstdio>
#include <string>

#include "runtime/value/date.h"
#include "runtime/value/format.h"
#include "tests/interop/interop_tool.h"

namespace {

using namespace qz;
using namespace qz::interop;

int write_files(Workspace& ws) {
  auto person = [](const char* name, int age, double pay, Value born, bool ok, Value note, bool deleted) {
    return Row{{Value::text(name), Value::number(age, 3, 0), Value::number(pay, 10, 2), born, Value::logical(ok), note},
               deleted};
  };
  Status st = write_table(ws, "PEOPLE",
                          {{"NAME", 'C', 20, 0}, {"AGE", 'N', 3, 0}, {"PAY", 'N', 10, 2}, {"BORN", 'D', 8, 0},
                           {"OK", 'L', 1, 0}, {"NOTE", 'M', 10, 0}},
                          {person("ANN SMITH", 34, 1234.5, Value::date(day_number(1990, 5, 17)), true,
                                  Value::memo("first memo"), false),
                           person("BOB", 7, -12.25, Value(), false, Value(), true),
                           person("CY", 101, 0, Value::date(day_number(2024, 2, 29)), false,
                                  Value::memo(std::string(700, 'z') + " end"), false)});
  if (st.ok()) st = ws.use("PEOPLE", OpenMode::Exclusive);
  if (!st.ok()) return fail(st);
  if (!(st = ws.copy_to_sdf("PEOPLE")).ok()) return fail(st);
  // A character field longer than 255 (its length's high byte in the decimals byte).
  if (!(st = ws.copy_structure_extended("PEOPLE_S")).ok()) return fail(st);
  ws.select(2);
  if (!(st = ws.create_table("WIDE", {{"BIG", 'C', 300, 0}, {"N", 'N', 2, 0}})).ok()) return fail(st);
  if (!(st = ws.use("WIDE", OpenMode::Exclusive)).ok()) return fail(st);
  must(ws.current().append_blank());
  must(ws.current().replace("BIG", Value::text(std::string(299, 'a') + "b")));
  must(ws.current().replace("N", Value::number(5, 2, 0)));
  ws.select(1);
  ws.close_all();
  return 0;
}

int dump(Workspace& ws, const char* name) {
  Status st = ws.use(name, OpenMode::Shared);
  if (!st.ok()) return fail(st);
  WorkArea& a = ws.current();
  for (must(a.go_top()); !a.eof(); must(a.skip())) {
    std::string line;
    auto get = [&](const char* f) { return a.field_index(f) >= 0 ? a.value(a.field_index(f)) : Value(); };
    Value v = get("NAME");
    line.append(rtrim(v.is_text() ? v.str() : "")).append("|");
    v = get("AGE");
    line += (v.type() == Type::N ? std::to_string(static_cast<long>(v.num())) : "") + "|";
    v = get("PAY");
    if (v.type() == Type::N) {
      std::string p = format_number(v.num(), 20, 2);
      line += p.substr(p.find_first_not_of(' '));
    }
    line += "|";
    v = get("BORN");
    line += (v.type() == Type::D && v.day() != kBlankDate ? format_dtos(v.day()) : "") + "|";
    v = get("OK");
    line += std::string(v.type() == Type::L && v.log() ? "T" : "F") + "|";
    v = get("NOTE");
    line += (v.is_text() ? v.str() : "") + "|";
    line += a.deleted() ? "1" : "0";
    std::printf("%s\n", line.c_str());
  }
  return 0;
}

int change(Workspace& ws, const char* name) {
  Status st = ws.use(name, OpenMode::Exclusive);
  if (!st.ok()) return fail(st);
  WorkArea& a = ws.current();
  must(a.go_to(1));
  if (!(st = a.replace("AGE", Value::number(99, 3, 0))).ok()) return fail(st);
  if (!(st = a.replace("NOTE", Value::memo("changed"))).ok()) return fail(st);
  if (!(st = a.append_blank()).ok()) return fail(st);
  if (!(st = a.replace("NAME", Value::text("ADDED"))).ok()) return fail(st);
  if (!(st = a.replace("AGE", Value::number(7, 3, 0))).ok()) return fail(st);
  if (!(st = a.replace("NOTE", Value::memo("added memo"))).ok()) return fail(st);
  return a.close().ok() ? 0 : 1;
}

int make_indexes(const char* dir) {
  const auto rt = headless_runtime(dir);
  Workspace& ws = rt->db();
  Status st = ws.create_table("KEYS", {{"NAME", 'C', 12, 0}, {"AGE", 'N', 6, 1}, {"BORN", 'D', 8, 0}});
  if (!st.ok()) return fail(st);
  if (!(st = ws.use("KEYS", OpenMode::Exclusive)).ok()) return fail(st);
  WorkArea& a = ws.current();
  // Enough records for several levels of pages; names repeat so equal keys meet.
  uint32_t x = 12345;
  for (int i = 0; i < 3000; ++i) {
    x = x * 1103515245u + 12345u;
    std::string name = "N" + std::to_string((x >> 8) % 700);
    if (!(st = a.append_blank()).ok()) return fail(st);
    must(a.replace("NAME", Value::text(name)));
    must(a.replace("AGE", Value::number(static_cast<double>(static_cast<int>((x >> 4) % 19999) - 9999) / 10.0, 6, 1)));
    must(a.replace("BORN", Value::date(day_number(1990, 1, 1) + static_cast<int32_t>((x >> 12) % 9000))));
  }
  if (!(st = a.create_index("KNAME", "NAME")).ok()) return fail(st);
  if (!(st = a.create_index("KAGE", "AGE")).ok()) return fail(st);
  if (!(st = a.create_index("KBOTH", "NAME + DTOS(BORN)")).ok()) return fail(st);
  // Changes after the build: an index kept up to date must read the same as one built afresh.
  if (!(st = a.open_index("KNAME")).ok()) return fail(st);
  if (!(st = a.open_index("KAGE")).ok()) return fail(st);
  for (uint32_t r = 1; r <= 3000; r += 7) {
    must(a.go_to(r));
    must(a.replace("NAME", Value::text("R" + std::to_string(r % 50))));
    must(a.replace("AGE", Value::number(-static_cast<double>(r % 97), 6, 1)));
  }
  for (int i = 0; i < 200; ++i) {
    must(a.append_blank());
    must(a.replace("NAME", Value::text("A" + std::to_string(i % 13))));
    must(a.replace("AGE", Value::number(i, 6, 1)));
  }
  ws.close_all();
  return 0;
}

int walk(const char* dir, const char* dbf, const char* ntx, const char* append) {
  const auto rt = headless_runtime(dir);
  Status st = rt->db().use(dbf, OpenMode::Exclusive);
  if (!st.ok()) return fail(st);
  WorkArea& a = rt->db().current();
  if (!(st = a.open_index(ntx)).ok()) return fail(st);
  if (append) {
    if (!(st = a.append_blank()).ok()) return fail(st);
    if (!(st = a.replace("NAME", Value::text(append))).ok()) return fail(st);
  }
  for (must(a.go_top()); !a.eof(); must(a.skip())) std::printf("%u\n", a.recno());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: engine_interop write|dump|change DIR [NAME]\n");
    return 2;
  }
  qz::Settings settings;
  settings.default_dir = argv[2];
  settings.exclusive = false;
  qz::Workspace ws(settings);
  const std::string cmd = argv[1];
  if (cmd == "index") return make_indexes(argv[2]);
  if (cmd == "walk" && argc > 4) return walk(argv[2], argv[3], argv[4], argc > 5 ? argv[5] : nullptr);
  if (cmd == "write") return write_files(ws);
  if (cmd == "dump" && argc > 3) return dump(ws, argv[3]);
  if (cmd == "change" && argc > 3) return change(ws, argv[3]);
  return 2;
}
