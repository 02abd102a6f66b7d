// Expression speed: a two-condition predicate, AGE > 30 .AND. CITY = "PARIS", evaluated over a
// table of rows.
//   compiled    the compiled form evaluated directly, as the engine does for a key or a condition
//   by-text     eval() of the text each time: the macro check and a cache lookup, then the walk
//   compile     texts that are all different, so each one is lexed and parsed
// The rows are held in memory variables now; fields take their place once the engine is in.
// Prints evaluations (or compiles) per second, the best of three rounds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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
  std::printf("expr_predicate_memvars_compiled  %12.0f evals/s\n", direct);
  std::printf("expr_predicate_memvars_by_text   %12.0f evals/s\n", by_text);
  std::printf("expr_predicate_compile           %12.0f compiles/s\n", compiles);
  std::printf("(matches %ld)\n", matches);
  return 0;
}
