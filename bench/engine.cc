// Engine benchmark: generates a 1,000,000-record data file (and the same rows as CSV and SDF), runs
// the named workloads on it with the engine and the matching statements with sqlite3 on the same
// rows in the same run, and prints time, peak memory and the ratio for each.
//
//   bench_engine [--records N] [--only scan,index,seek,replace,pack,append,copy] [--repeat N (default 3)]
//
// Each figure is the best of the repeats, for the engine and for sqlite3 alike; the engine is timed
// inside its child process from open to close, sqlite3 as the whole run of its command-line program.
//
// Data (in $BENCH_DIR, made once per record count by bench/generator.h): ID N(8), NAME C(30), CITY
// C(20) from 500 values, AGE N(3), BALANCE N(12,2), JOINED D, ACTIVE L; every tenth record deleted.
// Each engine workload runs in a child process, so its peak resident memory is its own.
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "bench/generator.h"
#include "bench/timing.h"
#include "lib/library.h"
#include "runtime/console/headless.h"
#include "runtime/db/workspace.h"
#include "runtime/runtime.h"
#include "runtime/value/date.h"
#include "runtime/value/format.h"

namespace {

using namespace qz;
using namespace qz::bench;
namespace fs = std::filesystem;

std::string g_dir;
uint32_t g_records = 1000000;

const std::vector<FieldDesc>& fields() { return gen::person_fields(); }

std::string data_name() { return "PEOPLE" + std::to_string(g_records); }
std::string path_of(const std::string& f) { return g_dir + "/" + f; }

void die(const char* what, const Status& st) {
  std::fprintf(stderr, "bench_engine: %s: %s\n", what, st.message().c_str());
  std::exit(1);
}


// The data file, CSV (for sqlite's .import) and SDF (for append from), all with the same rows.
void generate() {
  const std::string base = data_name();
  if (fs::exists(path_of(base + ".DBF")) && fs::exists(path_of(base + ".csv")) && fs::exists(path_of(base + ".TXT")) &&
      fs::exists(path_of(base + ".db")))
    return;
  std::printf("generating %u records in %s ...\n", g_records, g_dir.c_str());
  std::fflush(stdout);
  Settings settings;
  settings.default_dir = g_dir;
  Workspace ws(settings);
  Status st = ws.create_table(base, fields());
  if (!st.ok()) die("create", st);
  if (!(st = ws.use(base, OpenMode::Exclusive)).ok()) die("open", st);
  WorkArea& a = ws.current();
  a.set_buffered(true);
  std::ofstream csv(path_of(base + ".csv"), std::ios::binary);
  std::ofstream sdf(path_of(base + ".TXT"), std::ios::binary);
  gen::People people;
  std::string line;
  for (uint32_t i = 1; i <= g_records; ++i) {
    const gen::Person p = people.next();
    if (!(st = gen::append_person(a, p)).ok()) die("append", st);
    const std::string bal = format_number(p.balance, 12, 2);
    csv << i << ',' << p.name << ',' << p.city << ',' << p.age << ',' << bal.substr(bal.find_first_not_of(' ')) << ','
        << format_dtos(p.joined) << ',' << (p.active ? 1 : 0) << ',' << (p.deleted ? 1 : 0) << '\n';
    line.clear();
    line += format_number(i, 8, 0);
    std::string name = p.name;
    name.resize(30, ' ');
    line += name;
    std::string c = p.city;
    c.resize(20, ' ');
    line += c;
    line += format_number(p.age, 3, 0) + bal + format_dtos(p.joined) + (p.active ? "T" : "F") + "\r\n";
    sdf << line;
  }
  sdf << '\x1A';
  if (!(st = a.close()).ok()) die("close", st);
  csv.close();
  // The sqlite copy of the same rows.
  const std::string db = path_of(base + ".db");
  fs::remove(db);
  std::ofstream script(path_of("load.sql"));
  script << "CREATE TABLE t(id INTEGER, name TEXT, city TEXT, age INTEGER, balance REAL, joined TEXT, "
            "active INTEGER, del INTEGER);\n.mode csv\n.import '"
         << path_of(base + ".csv") << "' t\n";
  script.close();
  if (sh("sqlite3 '" + db + "' < '" + path_of("load.sql") + "'") != 0) {
    std::fprintf(stderr, "bench_engine: sqlite3 load failed\n");
    std::exit(1);
  }
}

int g_repeat = 3;

// The engine's best run of fn, each in a fresh child after prepare; sqlite's of the same.
Result engine_best(const std::function<void()>& prepare, const std::function<void()>& fn) {
  return best_of(g_repeat, prepare, [&] { return run_child(fn); });
}

Result sqlite_best(const std::function<void()>& prepare, const std::string& db, const std::string& sql) {
  return best_of(g_repeat, prepare, [&] { return run_sqlite(db, sql, path_of("workload.sql"), path_of("sqlite.out")); });
}

void report(const char* name, const Result& ours, const Result& theirs, double target) {
  const double ratio = theirs.seconds > 0 ? ours.seconds / theirs.seconds : 0;
  std::printf("%-16s engine %8.3f s  peak %7.1f MB | sqlite %8.3f s | ratio %5.2f (target <= %.1f) %s\n", name,
              ours.seconds, ours.peak_kb / 1024.0, theirs.seconds, ratio, target,
              ours.seconds < 0 || theirs.seconds < 0 ? "FAILED" : (ratio <= target ? "met" : "MISSED"));
  std::fflush(stdout);
}

Workspace* open_ws(Settings& s) {
  s.default_dir = g_dir;
  return new Workspace(s);
}

void workload_scan(bool shared) {
  const std::string base = data_name();
  const Result ours = engine_best(nullptr, [&] {
    Settings s;
    std::unique_ptr<Workspace> ws(open_ws(s));
    Status st = ws->use(base, shared ? OpenMode::Shared : OpenMode::Exclusive);
    if (!st.ok()) die("open", st);
    WorkArea& a = ws->current();
    const int age = a.field_index("AGE"), city = a.field_index("CITY");
    uint64_t hits = 0;
    for (a.go_top(); !a.eof(); a.skip())
      if (a.value(age).num() > 30 && a.value(city).str().compare(0, 7, "CITY042") == 0) ++hits;
    std::printf("  scan hits: %llu\n", static_cast<unsigned long long>(hits));
  });
  const Result theirs =
      sqlite_best(nullptr, path_of(base + ".db"), "SELECT count(*) FROM t WHERE age > 30 AND city = 'CITY042';\n");
  std::ifstream out(path_of("sqlite.out"));
  std::string sqlite_hits;
  std::getline(out, sqlite_hits);
  std::printf("  sqlite hits: %s\n", sqlite_hits.c_str());
  report(shared ? "scan (shared)" : "scan", ours, theirs, 1.0);
}

void workload_replace_all() {
  const std::string base = data_name();
  const Result ours = engine_best([&] { copy_file(path_of(base + ".DBF"), path_of("REPL.DBF")); }, [&] {
    Settings s;
    std::unique_ptr<Workspace> ws(open_ws(s));
    Status st = ws->use("REPL", OpenMode::Shared);
    if (!st.ok()) die("open", st);
    WorkArea& a = ws->current();
    if (!a.flock()) die("flock", Status());
    a.set_buffered(true);
    const int age = a.field_index("AGE");
    for (a.go_top(); !a.eof(); a.skip()) {
      st = a.replace(age, Value::number(static_cast<int>(a.value(age).num()) % 900 + 1, 3, 0));
      if (!st.ok()) die("replace", st);
    }
    a.set_buffered(false);
    if (!(st = a.close()).ok()) die("close", st);
  });
  const Result theirs = sqlite_best([&] { copy_file(path_of(base + ".db"), path_of("repl.db")); }, path_of("repl.db"),
                                    "UPDATE t SET age = age % 900 + 1;\n");
  report("replace all", ours, theirs, 1.0);
}

void workload_pack() {
  const std::string base = data_name();
  const Result ours = engine_best([&] { copy_file(path_of(base + ".DBF"), path_of("PACKED.DBF")); }, [&] {
    Settings s;
    std::unique_ptr<Workspace> ws(open_ws(s));
    Status st = ws->use("PACKED", OpenMode::Exclusive);
    if (!st.ok()) die("open", st);
    if (!(st = ws->current().pack()).ok()) die("pack", st);
  });
  const Result theirs = sqlite_best([&] { copy_file(path_of(base + ".db"), path_of("packed.db")); },
                                    path_of("packed.db"), "DELETE FROM t WHERE del = 1;\nVACUUM;\n");
  report("pack", ours, theirs, 1.0);
}

void workload_append_sdf() {
  const std::string base = data_name();
  const Result ours = engine_best([&] { fs::remove(path_of("APPENDED.DBF")); }, [&] {
    Settings s;
    std::unique_ptr<Workspace> ws(open_ws(s));
    Status st = ws->create_table("APPENDED", fields());
    if (!st.ok()) die("create", st);
    if (!(st = ws->use("APPENDED", OpenMode::Shared)).ok()) die("open", st);
    if (!ws->current().flock()) die("flock", Status());
    if (!(st = ws->append_from(base, true)).ok()) die("append from", st);
    if (!(st = ws->current().close()).ok()) die("close", st);
  });
  const Result theirs = sqlite_best(
      [&] { fs::remove(path_of("appended.db")); }, path_of("appended.db"),
      "CREATE TABLE t(id INTEGER, name TEXT, city TEXT, age INTEGER, balance REAL, joined TEXT, active INTEGER, "
      "del INTEGER);\n.mode csv\n.import '" + path_of(base + ".csv") + "' t\n");
  report("append from SDF", ours, theirs, 1.0);
}

void workload_copy_sdf() {
  const std::string base = data_name();
  const Result ours = engine_best(nullptr, [&] {
    Settings s;
    std::unique_ptr<Workspace> ws(open_ws(s));
    Status st = ws->use(base, OpenMode::Shared);
    if (!st.ok()) die("open", st);
    if (!(st = ws->copy_to_sdf("COPIED")).ok()) die("copy to", st);
  });
  const Result theirs = sqlite_best(nullptr, path_of(base + ".db"),
                                    ".mode csv\n.output '" + path_of("copied.csv") + "'\nSELECT * FROM t;\n");
  report("copy to SDF", ours, theirs, 1.0);
}

// A runtime with the expression language, for the workloads that evaluate key expressions.
struct ExprRuntime {
  Runtime rt{std::make_unique<HeadlessTerminal>()};
  ExprRuntime() {
    register_library(rt.functions());
    rt.settings().default_dir = g_dir;
  }
};

void workload_index() {
  const std::string base = data_name();
  const Result ours = engine_best(nullptr, [&] {
    ExprRuntime e;
    Status st = e.rt.db().use(base, OpenMode::Shared);
    if (!st.ok()) die("open", st);
    if (!e.rt.db().current().flock()) die("flock", Status());
    if (!(st = e.rt.db().current().create_index("BYNAME", "NAME")).ok()) die("index on", st);
  });
  const Result theirs = sqlite_best([&] { copy_file(path_of(base + ".db"), path_of("index.db")); },
                                    path_of("index.db"), "CREATE INDEX byname ON t(name);\n");
  report("index on NAME", ours, theirs, 0.5);
}

// sqlite through its library, loaded at run time (no build dependency): prepared lookups.
struct Sqlite {
  void* lib = nullptr;
  int (*open)(const char*, void**) = nullptr;
  int (*close)(void*) = nullptr;
  int (*prepare)(void*, const char*, int, void**, const char**) = nullptr;
  int (*bind_text)(void*, int, const char*, int, void (*)(void*)) = nullptr;
  int (*step)(void*) = nullptr;
  int (*reset)(void*) = nullptr;
  int (*finalize)(void*) = nullptr;
  int (*exec)(void*, const char*, void*, void*, char**) = nullptr;
  bool load() {
    lib = dlopen("libsqlite3.so.0", RTLD_NOW);
    if (!lib) return false;
    open = reinterpret_cast<decltype(open)>(dlsym(lib, "sqlite3_open"));
    close = reinterpret_cast<decltype(close)>(dlsym(lib, "sqlite3_close"));
    prepare = reinterpret_cast<decltype(prepare)>(dlsym(lib, "sqlite3_prepare_v2"));
    bind_text = reinterpret_cast<decltype(bind_text)>(dlsym(lib, "sqlite3_bind_text"));
    step = reinterpret_cast<decltype(step)>(dlsym(lib, "sqlite3_step"));
    reset = reinterpret_cast<decltype(reset)>(dlsym(lib, "sqlite3_reset"));
    finalize = reinterpret_cast<decltype(finalize)>(dlsym(lib, "sqlite3_finalize"));
    exec = reinterpret_cast<decltype(exec)>(dlsym(lib, "sqlite3_exec"));
    return open && close && prepare && bind_text && step && reset && finalize && exec;
  }
};

// 10,000 names that exist, spread over the file, as the seeks look them up.
std::vector<std::string> seek_names() {
  Settings s;
  std::unique_ptr<Workspace> ws(open_ws(s));
  Status st = ws->use(data_name(), OpenMode::Shared);
  if (!st.ok()) die("open", st);
  std::vector<std::string> names;
  gen::Rng rng{7};
  WorkArea& a = ws->current();
  for (int i = 0; i < 10000; ++i) {
    a.go_to(1 + rng.below(g_records));
    std::string n = a.value(1).str();
    n.erase(n.find_last_not_of(' ') + 1);
    names.push_back(n);
  }
  return names;
}

void workload_seek() {
  const std::string base = data_name();
  const std::vector<std::string> names = seek_names();
  {  // The index both sides look up through.
    ExprRuntime e;
    Status st = e.rt.db().use(base, OpenMode::Exclusive);
    if (!st.ok()) die("open", st);
    if (!(st = e.rt.db().current().create_index("BYNAME", "NAME")).ok()) die("index on", st);
  }
  copy_file(path_of(base + ".db"), path_of("seek.db"));
  if (sh("sqlite3 '" + path_of("seek.db") + "' 'CREATE INDEX byname ON t(name);'") != 0) die("sqlite index", Status());
  const Result ours = engine_best(nullptr, [&] {
    ExprRuntime e;
    Status st = e.rt.db().use(base, OpenMode::Shared);
    if (!st.ok()) die("open", st);
    WorkArea& a = e.rt.db().current();
    if (!(st = a.open_index("BYNAME")).ok()) die("set index", st);
    uint64_t sum = 0;
    for (const std::string& n : names) {
      if (!(st = a.seek(Value::text(n))).ok()) die("seek", st);
      if (!a.found()) die("seek: not found", Status());
      sum += static_cast<uint64_t>(a.value(0).num());
    }
    std::printf("  seek id sum: %llu\n", static_cast<unsigned long long>(sum));
  });
  Sqlite q;
  Result theirs;
  if (!q.load()) {
    std::printf("  libsqlite3 could not be loaded: no seek comparison\n");
  } else {
    theirs = best_of(g_repeat, nullptr, [&] {
      Result r;
      const double t0 = now();
      void* db = nullptr;
      void* stmt = nullptr;
      if (q.open(path_of("seek.db").c_str(), &db) != 0) return r;
      q.prepare(db, "SELECT id FROM t WHERE name = ? LIMIT 1", -1, &stmt, nullptr);
      uint64_t sum = 0;
      auto column_int = reinterpret_cast<long long (*)(void*, int)>(dlsym(q.lib, "sqlite3_column_int64"));
      for (const std::string& n : names) {
        q.bind_text(stmt, 1, n.c_str(), static_cast<int>(n.size()), nullptr);
        if (q.step(stmt) == 100) sum += static_cast<uint64_t>(column_int(stmt, 0));
        q.reset(stmt);
      }
      q.finalize(stmt);
      q.close(db);
      r.seconds = now() - t0;
      std::printf("  sqlite id sum: %llu\n", static_cast<unsigned long long>(sum));
      return r;
    });
  }
  report("10,000 seeks", ours, theirs, 1.0);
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
  g_dir = dir ? dir : "build/bench-data";
  fs::create_directories(g_dir);
  if (sh("command -v sqlite3 >/dev/null") != 0) {
    std::fprintf(stderr, "bench_engine: sqlite3 is needed for the comparison\n");
    return 1;
  }
  generate();
  auto want = [&](const char* name) { return only.empty() || ("," + only + ",").find(std::string(",") + name + ",") != std::string::npos; };
  std::printf("records: %u, record length 83, file %s\n", g_records, data_name().c_str());
  if (want("scan")) {
    workload_scan(false);
    workload_scan(true);
  }
  if (want("index")) workload_index();
  if (want("seek")) workload_seek();
  if (want("replace")) workload_replace_all();
  if (want("pack")) workload_pack();
  if (want("append")) workload_append_sdf();
  if (want("copy")) workload_copy_sdf();
  return 0;
}
