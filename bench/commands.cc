// Command benchmark: the engine benchmark's workloads typed at the shell's own prompt on the headless
// console (LOCATE FOR with CONTINUE to the end, INDEX ON, REPLACE ALL, PACK under the exclusive
// re-open protocol, APPEND FROM ... SDF, 10,000 SEEKs, COPY TO ... SDF), beside sqlite3 on the same
// rows in the same run (its command-line program, given the matching statements), with the time, the
// peak memory and the ratio of each.
//
//   bench_commands [--records N] [--only locate,index,replace,pack,append,seek,copy] [--repeat N (default 3)]
//
// The data are bench_engine's (in $BENCH_DIR): when they are missing, bench_engine beside this program
// makes them. Each shell run is a child process, timed inside from the first typed line to the end
// of QUIT; each figure is the best of the repeats, for the shell and for sqlite3 alike.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "lib/library.h"
#include "runtime/console/headless.h"
#include "runtime/runtime.h"
#include "shell/qzrix.h"

namespace {

using namespace qz;
using namespace qz::bench;
namespace fs = std::filesystem;

std::string g_dir;
std::string g_program_dir;
uint32_t g_records = 1000000;
int g_repeat = 3;

std::string path_of(const std::string& f) { return g_dir + "/" + f; }
std::string data_name() { return "PEOPLE" + std::to_string(g_records); }

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_commands: %s\n", what.c_str());
  std::exit(1);
}

// The same rows as the engine benchmark: its program makes them when they are missing.
void ensure_data() {
  const std::string base = data_name();
  for (const char* ext : {".DBF", ".TXT", ".csv", ".db"})
    if (!fs::exists(path_of(base + ext))) {
      const std::string gen = g_program_dir + "/bench_engine --records " + std::to_string(g_records) +
                              " --only none --repeat 1 > /dev/null";
      if (sh(gen) != 0 || !fs::exists(path_of(base + ".DBF"))) die("bench_engine could not make the data");
      return;
    }
}

Result best(const std::function<void()>& prepare, const std::function<Result()>& run) {
  return best_of(g_repeat, prepare, run);
}

// An sqlite3 script against db, best of the repeats.
Result sqlite_best(const std::function<void()>& prepare, const std::string& db, const std::string& sql) {
  return best_of(g_repeat, prepare, [&] { return run_sqlite(db, sql, path_of("commands.sql"), path_of("sqlite.out")); });
}

std::string sqlite_output() {
  std::ifstream in(path_of("sqlite.out"));
  std::string line;
  std::getline(in, line);
  return line;
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The shell on the headless console in the bench directory with the lines typed. While it waits at
// the prompt, at_idle may type more (it answers false when it typed nothing: the input ends, as QUIT).
// The child fails when the run ends in an error report or with a message on row 24.
void shell(const std::vector<std::string>& lines, const std::function<bool(Runtime&)>& at_idle = {}) {
  Runtime rt(std::make_unique<HeadlessTerminal>(false));
  register_library(rt.functions());
  rt.settings().default_dir = g_dir;
  auto& term = static_cast<HeadlessTerminal&>(rt.terminal());
  for (const std::string& l : lines) {
    term.type(l);
    term.key('\r');
  }
  std::function<void()> idle = [&] {
    if (at_idle && at_idle(rt)) term.on_idle(idle);
  };
  term.on_idle(idle);
  QZRIX(rt);
  const std::string report = rtrim(term.shown().row_text(0));
  const std::string message = rtrim(rt.console().screen().row_text(24));
  if (report.find("QUIT?") != std::string::npos || !message.empty()) {
    std::fprintf(stderr, "bench_commands: %s%s\n", report.c_str(), message.c_str());
    _exit(1);
  }
}

void type_line(Runtime& rt, const std::string& line) {
  auto& term = static_cast<HeadlessTerminal&>(rt.terminal());
  term.type(line);
  term.key('\r');
}

void report(const char* name, const Result& ours, const Result& theirs) {
  const bool failed = ours.seconds < 0 || theirs.seconds < 0;
  std::printf("%-22s shell %8.3f s  peak %7.1f MB | sqlite %8.3f s | ratio %6.2f%s\n", name, ours.seconds,
              ours.peak_kb / 1024.0, theirs.seconds, failed ? 0.0 : ours.seconds / theirs.seconds,
              failed ? "  FAILED" : "");
  std::fflush(stdout);
}

constexpr const char* kCondition = "AGE > 30 .AND. CITY = 'CITY042'";

// LOCATE FOR, then CONTINUE typed again while a record was found: every hit, to the end of file.
void workload_locate() {
  const std::string base = data_name();
  const Result ours = best(nullptr, [&] {
    return run_child([&] {
      long hits = 0;
      shell({"USE " + base, std::string("LOCATE FOR ") + kCondition}, [&](Runtime& rt) {
        if (rt.db().current().eof()) return false;
        ++hits;
        type_line(rt, "CONTINUE");
        return true;
      });
      std::printf("  shell hits: %ld\n", hits);
    });
  });
  const Result theirs =
      sqlite_best(nullptr, path_of(base + ".db"), "SELECT count(*) FROM t WHERE age > 30 AND city = 'CITY042';\n");
  std::printf("  sqlite hits: %s\n", sqlite_output().c_str());
  report("LOCATE FOR / CONTINUE", ours, theirs);
}

void workload_index() {
  const std::string base = data_name();
  const Result ours = best(nullptr, [&] {
    return run_child([&] { shell({"USE " + base, "INDEX ON NAME TO CMDNAME"}); });
  });
  const Result theirs = sqlite_best([&] { copy_file(path_of(base + ".db"), path_of("cmdindex.db")); },
                                    path_of("cmdindex.db"), "CREATE INDEX byname ON t(name);\n");
  report("INDEX ON NAME", ours, theirs);
}

void workload_replace_all() {
  const std::string base = data_name();
  const Result ours = best([&] { copy_file(path_of(base + ".DBF"), path_of("CMDREPL.DBF")); }, [&] {
    return run_child([&] { shell({"USE CMDREPL", "REPLACE ALL AGE WITH AGE % 900 + 1"}); });
  });
  const Result theirs = sqlite_best([&] { copy_file(path_of(base + ".db"), path_of("cmdrepl.db")); },
                                    path_of("cmdrepl.db"), "UPDATE t SET age = age % 900 + 1;\n");
  report("REPLACE ALL", ours, theirs);
}

void workload_pack() {
  const std::string base = data_name();
  const Result ours = best([&] { copy_file(path_of(base + ".DBF"), path_of("CMDPACK.DBF")); }, [&] {
    return run_child([&] { shell({"USE CMDPACK", "PACK"}); });
  });
  const Result theirs = sqlite_best([&] { copy_file(path_of(base + ".db"), path_of("cmdpack.db")); },
                                    path_of("cmdpack.db"), "DELETE FROM t WHERE del = 1;\nVACUUM;\n");
  report("PACK", ours, theirs);
}

void workload_append_sdf() {
  const std::string base = data_name();
  // An empty file of the same structure, made untimed.
  auto prepare = [&] {
    Settings s;
    s.default_dir = g_dir;
    Workspace ws(s);
    if (!ws.use(base, OpenMode::Shared).ok()) die("open " + base);
    std::vector<FieldDesc> fields;
    for (int i = 0; i < ws.current().field_count(); ++i) fields.push_back(ws.current().field(i));
    if (!ws.create_table("CMDAPP", fields).ok()) die("create CMDAPP");
  };
  const Result ours = best(prepare, [&] {
    return run_child([&] { shell({"USE CMDAPP", "APPEND FROM " + base + " SDF"}); });
  });
  const Result theirs = sqlite_best(
      [&] { fs::remove(path_of("cmdapp.db")); }, path_of("cmdapp.db"),
      "CREATE TABLE t(id INTEGER, name TEXT, city TEXT, age INTEGER, balance REAL, joined TEXT, active INTEGER, "
      "del INTEGER);\n.mode csv\n.import '" + path_of(base + ".csv") + "' t\n");
  report("APPEND FROM ... SDF", ours, theirs);
}

// 10,000 names that exist, spread over the file, and the sum of their IDs (both sides check it).
std::vector<std::string> seek_names() {
  Settings s;
  s.default_dir = g_dir;
  Workspace ws(s);
  if (!ws.use(data_name(), OpenMode::Shared).ok()) die("open " + data_name());
  WorkArea& a = ws.current();
  std::vector<std::string> names;
  for (uint32_t i = 0; i < 10000; ++i) {
    a.go_to(1 + static_cast<int64_t>(i) * 7919 % g_records);
    names.push_back(rtrim(a.value(a.field_index("NAME")).str()));
  }
  return names;
}

// SEEK typed once per name, with the index opened at USE; each is checked as found.
void workload_seek() {
  const std::string base = data_name();
  const std::vector<std::string> names = seek_names();
  run_child([&] { shell({"USE " + base + " EXCL", "INDEX ON NAME TO CMDSEEK"}); });
  const Result ours = best(nullptr, [&] {
    return run_child([&] {
      std::size_t next = 0;
      double sum = 0;
      shell({"USE " + base + " INDEX CMDSEEK"}, [&](Runtime& rt) {
        WorkArea& a = rt.db().current();
        if (next > 0) {
          if (!a.found()) die("SEEK did not find " + names[next - 1]);
          sum += a.value(a.field_index("ID")).num();
        }
        if (next == names.size()) return false;
        type_line(rt, "SEEK '" + names[next++] + "'");
        return true;
      });
      std::printf("  shell id sum: %.0f\n", sum);
    });
  });
  copy_file(path_of(base + ".db"), path_of("cmdseek.db"));
  if (sh("sqlite3 '" + path_of("cmdseek.db") + "' 'CREATE INDEX byname ON t(name);'") != 0) die("sqlite index");
  std::string sql;
  for (const std::string& n : names) sql += "SELECT id FROM t WHERE name = '" + n + "' LIMIT 1;\n";
  const Result theirs = sqlite_best(nullptr, path_of("cmdseek.db"), sql);
  std::ifstream out(path_of("sqlite.out"));
  double sum = 0;
  for (std::string line; std::getline(out, line);) sum += std::atof(line.c_str());
  std::printf("  sqlite id sum: %.0f\n", sum);
  report("10,000 SEEKs", ours, theirs);
}

void workload_copy_sdf() {
  const std::string base = data_name();
  const Result ours = best(nullptr, [&] {
    return run_child([&] { shell({"USE " + base, "COPY TO CMDCOPY SDF"}); });
  });
  const Result theirs = sqlite_best(nullptr, path_of(base + ".db"),
                                    ".mode csv\n.output '" + path_of("cmdcopy.csv") + "'\nSELECT * FROM t;\n");
  report("COPY TO ... SDF", ours, theirs);
}

}  // namespace

int main(int argc, char** argv) {
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--records") && i + 1 < argc) g_records = static_cast<uint32_t>(std::atol(argv[++i]));
    else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) only = argv[++i];
    else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc) g_repeat = std::max(1, std::atoi(argv[++i]));
  }
  const char* dir = std::getenv("BENCH_DIR");
  g_dir = fs::absolute(dir ? dir : "build/bench-data").string();
  g_program_dir = fs::absolute(argv[0]).parent_path().string();
  fs::create_directories(g_dir);
  if (sh("command -v sqlite3 >/dev/null") != 0) die("sqlite3 is needed for the comparison");
  ensure_data();
  auto want = [&](const char* name) {
    return only.empty() || ("," + only + ",").find(std::string(",") + name + ",") != std::string::npos;
  };
  std::printf("records: %u, file %s, typed at the shell's prompt\n", g_records, data_name().c_str());
  if (want("locate")) workload_locate();
  if (want("index")) workload_index();
  if (want("replace")) workload_replace_all();
  if (want("pack")) workload_pack();
  if (want("append")) workload_append_sdf();
  if (want("seek")) workload_seek();
  if (want("copy")) workload_copy_sdf();
  return 0;
}
