// Expression speed: a two-condition predicate, AGE > 30 .AND. CITY = "...", evaluated over memory
// variables and over the fields of a real data file.
//   memvars_compiled   the compiled form evaluated directly, the rows held in memory variables
//   memvars_by_text    eval() of the text each time: the macro check and a cache lookup, then the walk
//   compile            texts that are all different, so each one is lexed and parsed
//   fields_record      the compiled form over fields, the work area standing on one record (both
//                      conditions are tested there); fields_test the same through test(), the truth
//                      without a Value, as LOCATE tests
//   fields_scan        a scan of the file opened shared evaluating at every record, the skip included;
//                      scan_only is the same scan without the evaluation, so the difference is the
//                      evaluation's own cost per record
// The data file (EXPRFIELDS.DBF in $BENCH_DIR, default build/bench-data) is made with the engine from
// bench/generator.h on every run. Prints evaluations (or compiles, or records) per second, the best of
// three rounds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/generator.h"
#include "bench/timing.h"
#include "lib/library.h"
#include "runtime/console/headless.h"
#include "runtime/runtime.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kPredicate = "AGE > 30 .AND. CITY = \"PARIS\"";
constexpr int kRows = 1024;

struct Row {
  qz::Value age, city;
};

std::vector<Row> make_rows() {
  static const char* kCities[] = {"PARIS     ", "LONDON    ", "PARISH    ", "ROME      "};
  std::vector<Row> rows;
  uint32_t seed = 12345;
  for (int i = 0; i < kRows; ++i) {
    seed = seed * 1103515245 + 12345;
    rows.push_back({qz::Value::number((seed >> 8) % 80, 3, 0), qz::Value::text(kCities[(seed >> 4) % 4])});
  }
  return rows;
}

constexpr const char* kFieldPredicate = "AGE > 30 .AND. CITY = \"CITY042\"";
constexpr uint32_t kRecords = 200'000;

[[noreturn]] void die(const char* what, const qz::Status& st) {
  std::fprintf(stderr, "bench_expr: %s: %s\n", what, st.message().c_str());
  std::exit(1);
}

// EXPRFIELDS.DBF in dir, made anew with the generator's people.
void make_fields_file(const std::string& dir) {
  qz::Settings settings;
  settings.default_dir = dir;
  qz::Workspace ws(settings);
  qz::Status st = ws.create_table("EXPRFIELDS", qz::gen::person_fields());
  if (!st.ok()) die("create", st);
  if (!(st = ws.use("EXPRFIELDS", qz::OpenMode::Exclusive)).ok()) die("open", st);
  qz::WorkArea& a = ws.current();
  a.set_buffered(true);
  qz::gen::People people;
  for (uint32_t i = 0; i < kRecords; ++i)
    if (!(st = qz::gen::append_person(a, people.next())).ok()) die("append", st);
  if (!(st = a.close()).ok()) die("close", st);
}

template <class F>
double per_second(long n, F&& f) {
  double best = 0;
  for (int round = 0; round < 3; ++round) {
    auto t0 = Clock::now();
    f(n);
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    best = std::max(best, n / s);
  }
  return best;
}

}  // namespace

int main() {
  qz::Runtime rt(std::make_unique<qz::HeadlessTerminal>());
  qz::register_library(rt.functions());
  rt.vars().assign("AGE", qz::Value::integer(0));
  rt.vars().assign("CITY", qz::Value::text(""));
  qz::Value* age = rt.vars().find("AGE");
  qz::Value* city = rt.vars().find("CITY");
  const std::vector<Row> rows = make_rows();
  long matches = 0;

  auto compiled = rt.expr().compile(kPredicate);
  if (!compiled) return 1;
  double direct = per_second(5'000'000, [&](long n) {
    for (long i = 0; i < n; ++i) {
      const Row& r = rows[static_cast<std::size_t>(i % kRows)];
      *age = r.age;
      *city = r.city;
      matches += rt.expr().eval(*compiled).log();
    }
  });
  double by_text = per_second(2'000'000, [&](long n) {
    for (long i = 0; i < n; ++i) {
      const Row& r = rows[static_cast<std::size_t>(i % kRows)];
      *age = r.age;
      *city = r.city;
      matches += rt.expr().eval(kPredicate).log();
    }
  });
  long serial = 0;
  double compiles = per_second(200'000, [&](long n) {
    for (long i = 0; i < n; ++i) {
      std::string text = "AGE > " + std::to_string(serial++) + " .AND. CITY = \"PARIS\"";
      matches += rt.expr().compile(text) != nullptr;
    }
  });

  // Over fields: the file opened shared, as the shell opens it.
  const char* env = std::getenv("BENCH_DIR");
  const std::string dir = std::filesystem::absolute(env ? env : "build/bench-data").string();
  std::filesystem::create_directories(dir);
  make_fields_file(dir);
  rt.settings().default_dir = dir;
  qz::Status st = rt.db().use("EXPRFIELDS", qz::OpenMode::Shared);
  if (!st.ok()) die("open", st);
  qz::WorkArea& area = rt.db().current();
  auto on_fields = rt.expr().compile(kFieldPredicate);
  if (!on_fields) return 1;
  // A record where AGE > 30 holds, so both conditions are tested.
  const int age_field = area.field_index("AGE");
  for (qz::bench::must(area.go_top()); !area.eof() && area.value(age_field).num() <= 30; qz::bench::must(area.skip())) {
  }
  double one_record = per_second(5'000'000, [&](long n) {
    for (long i = 0; i < n; ++i) matches += rt.expr().eval(*on_fields).log();
  });
  double one_record_test = per_second(5'000'000, [&](long n) {
    for (long i = 0; i < n; ++i) {
      bool truth = false;
      rt.expr().test(*on_fields, &truth);
      matches += truth;
    }
  });
  double scan = per_second(kRecords, [&](long) {
    for (qz::bench::must(area.go_top()); !area.eof(); qz::bench::must(area.skip())) matches += rt.expr().eval(*on_fields).log();
  });
  double scan_only = per_second(kRecords, [&](long) {
    for (qz::bench::must(area.go_top()); !area.eof(); qz::bench::must(area.skip())) ++matches;
  });
  std::printf("expr_predicate_memvars_compiled  %12.0f evals/s\n", direct);
  std::printf("expr_predicate_memvars_by_text   %12.0f evals/s\n", by_text);
  std::printf("expr_predicate_compile           %12.0f compiles/s\n", compiles);
  std::printf("expr_predicate_fields_record     %12.0f evals/s\n", one_record);
  std::printf("expr_predicate_fields_test       %12.0f evals/s\n", one_record_test);
  std::printf("expr_predicate_fields_scan       %12.0f evals/s  (scan_only %.0f records/s: %.1f ns per evaluation)\n",
              scan, scan_only, 1e9 / scan - 1e9 / scan_only);
  std::printf("(matches %ld)\n", matches);
  // As BENCH lines: the time of a million of each (in this process, no comparison).
  const struct {
    const char* name;
    double per_s;
    const char* predicate;
  } figures[] = {{"memvars, compiled", direct, kPredicate},
                 {"memvars, by text", by_text, kPredicate},
                 {"compile", compiles, kPredicate},
                 {"fields, one record", one_record, kFieldPredicate},
                 {"fields, one record, test()", one_record_test, kFieldPredicate},
                 {"fields, scan of a file opened shared", scan, kFieldPredicate}};
  for (const auto& f : figures)
    qz::bench::bench_line(std::string("expr: 1,000,000 x ") + f.name + " (in process)", 1e6 / f.per_s, -1, -1, -1,
                          f.predicate);
  return 0;
}
