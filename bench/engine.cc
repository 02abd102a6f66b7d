// Engine benchmark: the engine's calls without the shell, each workload a whole process (this
// program again, in its child mode), beside sqlite3's command-line program doing the same work on the
// same rows, timed the same way (bench/timing.h).
//
//   scan                 a count of the records meeting a two-condition predicate, searched for as
//                        LOCATE searches (the records its leading field tests reject passed over,
//                        the expression language's test on the others, the file opened shared), with
//                        no record found and with about 5% found, vs count(*)
//   index                INDEX ON NAME under the file lock, vs CREATE INDEX
//   seek                 10,000 seeks of names that exist, vs 10,000 indexed lookups
//   replace              every record's AGE replaced under the file lock, vs UPDATE
//   pack                 vs DELETE of the marked rows and VACUUM
//   append               append from SDF text into an empty file, vs .import of the same rows as CSV
//   copy                 copy to SDF text, vs .output of every row as CSV
//   csvread              the CSV reader: every record of a CSV file (our own copy's) cut into its
//                        fields and counted, vs Python's csv module (a C reader) doing the same
//
//   bench_engine [--only scan,index,seek,replace,pack,append,copy,csvread] [--records N] [--repeat N]
//   bench_engine --make-data N      makes the data of N records (if missing) and ends
//
// Data (in $BENCH_DIR, made once per record count by bench/generator.h): ID N(8), NAME C(30), CITY
// C(20) from 500 values, AGE N(3), BALANCE N(12,2), JOINED D, ACTIVE L; every tenth record deleted;
// the same rows as CSV (for sqlite3's .import), as SDF text (for APPEND FROM) and as an sqlite3
// database.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/generator.h"
#include "bench/timing.h"
#include "lib/library.h"
#include "runtime/console/headless.h"
#include "runtime/db/delimited.h"
#include "runtime/db/workspace.h"
#include "runtime/runtime.h"
#include "runtime/value/date.h"
#include "runtime/value/format.h"

namespace {

using namespace qz;
using namespace qz::bench;
namespace fs = std::filesystem;

std::string g_dir;
uint32_t g_records = 0;

std::string data_name() { return "PEOPLE" + std::to_string(g_records); }
std::string path_of(const std::string& f) { return g_dir + "/" + f; }

[[noreturn]] void die(const char* what, const Status& st) {
  std::fprintf(stderr, "bench_engine: %s: %s\n", what, st.message().c_str());
  std::exit(1);
}

const char* kCreateTable =
    "CREATE TABLE t(id INTEGER, name TEXT, city TEXT, age INTEGER, balance REAL, joined TEXT, active INTEGER, "
    "del INTEGER);\n";

// The data file, CSV (for sqlite's .import), SDF (for append from) and the sqlite database, all with
// the same rows.
void generate() {
  const std::string base = data_name();
  if (fs::exists(path_of(base + ".DBF")) && fs::exists(path_of(base + ".csv")) && fs::exists(path_of(base + ".TXT")) &&
      fs::exists(path_of(base + ".db")))
    return;
  std::fprintf(stderr, "generating %u records in %s ...\n", g_records, g_dir.c_str());
  Settings settings;
  settings.default_dir = g_dir;
  Workspace ws(settings);
  Status st = ws.create_table(base, gen::person_fields());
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
  const std::string db = path_of(base + ".db");
  fs::remove(db);
  std::ofstream script(path_of("load.sql"));
  script << kCreateTable << ".mode csv\n.import '" << path_of(base + ".csv") << "' t\n";
  script.close();
  if (sh("sqlite3 '" + db + "' < '" + path_of("load.sql") + "'") != 0) {
    std::fprintf(stderr, "bench_engine: sqlite3 load failed\n");
    std::exit(1);
  }
}

// A runtime with the expression language, for the workloads that evaluate expressions.
struct ExprRuntime {
  Runtime rt{std::make_unique<HeadlessTerminal>()};
  ExprRuntime() {
    register_library(rt.functions());
    rt.settings().default_dir = g_dir;
  }
  WorkArea& use(const std::string& name, OpenMode mode) {
    Status st = rt.db().use(name, mode);
    if (!st.ok()) die("open", st);
    return rt.db().current();
  }
};

// --- The child: one workload, its answer (if any) on standard output.

constexpr const char* kNoneFor = "AGE > 30 .AND. CITY = 'CITY999'";
constexpr const char* kNoneWhere = "age > 30 AND city = 'CITY999'";
// AGE 71-87 (17 of 70 ages) and CITY000-CITY099 (100 of 500 cities): about 4.9% of the records.
constexpr const char* kFiveFor = "AGE > 70 .AND. CITY < 'CITY100'";
constexpr const char* kFiveWhere = "age > 70 AND city < 'CITY100'";

void child_scan(const char* condition) {
  ExprRuntime e;
  WorkArea& a = e.use(data_name(), OpenMode::Shared);
  Status st = a.set_locate_text(condition);
  if (!st.ok()) die("condition", st);
  uint64_t hits = 0;
  for (must(a.go_top()); !a.eof(); must(a.skip(1))) {
    bool hit = false;
    if (!(st = a.skip_to_candidate(&hit)).ok()) die("locate", st);
    if (a.eof()) break;
    if (!hit && !(st = a.locate_test(&hit)).ok()) die("locate", st);
    hits += hit;
  }
  std::printf("%llu\n", static_cast<unsigned long long>(hits));
}

void child_index() {
  ExprRuntime e;
  WorkArea& a = e.use(data_name(), OpenMode::Shared);
  if (!a.flock().ok()) die("flock", Status());
  Status st = a.create_index("BYNAME", "NAME");
  if (!st.ok()) die("index on", st);
}

void child_seek() {
  std::vector<std::string> names;
  std::ifstream in(path_of("seek_names.txt"));
  for (std::string line; std::getline(in, line);) names.push_back(line);
  ExprRuntime e;
  WorkArea& a = e.use(data_name(), OpenMode::Shared);
  Status st = a.open_index("BYNAME");
  if (!st.ok()) die("set index", st);
  uint64_t sum = 0;
  for (const std::string& n : names) {
    if (!(st = a.seek(Value::text(n))).ok()) die("seek", st);
    if (!a.found()) die("seek: not found", Status());
    sum += static_cast<uint64_t>(a.value(0).num());
  }
  std::printf("%llu\n", static_cast<unsigned long long>(sum));
}

void child_replace() {
  ExprRuntime e;
  WorkArea& a = e.use("REPL", OpenMode::Shared);
  if (!a.flock().ok()) die("flock", Status());
  a.set_buffered(true);
  const int age = a.field_index("AGE");
  Status st;
  for (must(a.go_top()); !a.eof(); must(a.skip())) {
    st = a.replace(age, Value::number(static_cast<int>(a.value(age).num()) % 900 + 1, 3, 0));
    if (!st.ok()) die("replace", st);
  }
  if (!(st = a.commit()).ok()) die("commit", st);
  a.set_buffered(false);
  if (!(st = a.close()).ok()) die("close", st);
}

void child_pack() {
  ExprRuntime e;
  Status st = e.use("PACKED", OpenMode::Exclusive).pack();
  if (!st.ok()) die("pack", st);
}

void child_append() {
  ExprRuntime e;
  Status st = e.rt.db().create_table("APPENDED", gen::person_fields());
  if (!st.ok()) die("create", st);
  if (!e.use("APPENDED", OpenMode::Shared).flock().ok()) die("flock", Status());
  if (!(st = e.rt.db().append_from(data_name(), true)).ok()) die("append from", st);
  if (!(st = e.rt.db().current().close()).ok()) die("close", st);
}

void child_copy() {
  ExprRuntime e;
  e.use(data_name(), OpenMode::Shared);
  Status st = e.rt.db().copy_to_sdf("COPIED");
  if (!st.ok()) die("copy to", st);
}

// Prints the records and fields of CSVREAD.CSV.
void child_csvread() {
  DelimitedReader in(Dialect::rfc4180());
  Status st = in.open(path_of("CSVREAD.CSV"));
  if (!st.ok()) die("open", st);
  std::vector<std::string_view> fields;
  uint64_t records = 0, count = 0;
  for (bool more = true;;) {
    if (!(st = in.next(&fields, &more)).ok()) die("read", st);
    if (!more) break;
    ++records;
    count += fields.size();
  }
  std::printf("%llu %llu\n", static_cast<unsigned long long>(records), static_cast<unsigned long long>(count));
}

int child(const std::string& what) {
  if (what == "scan-none") child_scan(kNoneFor);
  else if (what == "scan-five") child_scan(kFiveFor);
  else if (what == "index") child_index();
  else if (what == "seek") child_seek();
  else if (what == "replace") child_replace();
  else if (what == "pack") child_pack();
  else if (what == "append") child_append();
  else if (what == "copy") child_copy();
  else if (what == "csvread") child_csvread();
  else return 2;
  return 0;
}

// --- The parent.

std::function<Result()> ours(const std::string& what, const std::string& out = "") {
  return [what, out] { return run_self({"--child", what}, out); };
}

std::function<Result()> sqlite_run(const std::string& db, const std::string& sql) {
  return [db, sql] { return run_sqlite(path_of(db), sql, path_of("workload.sql"), path_of("sqlite.out")); };
}

std::function<void()> copy_of(const std::string& from, const std::string& to) {
  return [from, to] { copy_file(path_of(from), path_of(to)); };
}

std::string first_line(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

void agree(Pair& p, const char* what, const std::string& ours, const std::string& theirs) {
  std::printf("  %s: qzrix %s, sqlite3 %s\n", what, ours.c_str(), theirs.c_str());
  if (ours != theirs) p.failed = true;
}

constexpr const char* kWrote = "qzrix: fdatasync of what it wrote at the end; ";
constexpr const char* kRebuilt = "qzrix: new file synced, renamed, directory synced; ";

void workload_scan() {
  const std::string base = data_name();
  struct Case {
    const char* label;
    const char* child;
    const char* where;
  } cases[] = {{"engine: scan, two conditions, none found", "scan-none", kNoneWhere},
               {"engine: scan, two conditions, 5% found", "scan-five", kFiveWhere}};
  for (const Case& c : cases) {
    // Runs of a few tens of milliseconds: three times as many, for a steadier median.
    Pair p = interleave(3 * repeats(), {nullptr, ours(c.child, path_of("ours.out"))},
                        {nullptr, sqlite_run(base + ".db", std::string("SELECT count(*) FROM t WHERE ") + c.where + ";\n")});
    agree(p, "hits", first_line(path_of("ours.out")), first_line(path_of("sqlite.out")));
    bench_pair(c.label, p, std::string(kReadOnly) + "; shared open; vs one count(*) query");
  }
}

void workload_index() {
  const std::string base = data_name();
  Pair p = interleave(repeats(), {nullptr, ours("index")},
                      {copy_of(base + ".db", "index.db"), sqlite_run("index.db", "CREATE INDEX byname ON t(name);\n")});
  bench_pair("engine: INDEX ON NAME", p, std::string(kRebuilt) + kSqliteDurable);
}

void workload_seek() {
  const std::string base = data_name();
  {  // 10,000 names that exist, spread over the file, and the index both sides look up through.
    Settings s;
    s.default_dir = g_dir;
    Workspace ws(s);
    Status st = ws.use(base, OpenMode::Shared);
    if (!st.ok()) die("open", st);
    gen::Rng rng{7};
    std::ofstream out(path_of("seek_names.txt"));
    WorkArea& a = ws.current();
    for (int i = 0; i < 10000; ++i) {
      must(a.go_to(1 + rng.below(g_records)));
      std::string n = a.value(1).str();
      out << n.erase(n.find_last_not_of(' ') + 1) << '\n';
    }
  }
  if (ours("index")().seconds < 0) die("index for seek", Status());
  copy_file(path_of(base + ".db"), path_of("seek.db"));
  if (sh("sqlite3 '" + path_of("seek.db") + "' 'CREATE INDEX byname ON t(name);'") != 0) die("sqlite index", Status());
  std::string sql;
  std::ifstream in(path_of("seek_names.txt"));
  for (std::string n; std::getline(in, n);) sql += "SELECT id FROM t WHERE name = '" + n + "' ORDER BY name, rowid LIMIT 1;\n";
  Pair p = interleave(repeats(), {nullptr, ours("seek", path_of("ours.out"))}, {nullptr, sqlite_run("seek.db", sql)});
  unsigned long long sum = 0;
  std::ifstream out(path_of("sqlite.out"));
  for (std::string line; std::getline(out, line);) sum += std::strtoull(line.c_str(), nullptr, 10);
  agree(p, "id sum", first_line(path_of("ours.out")), std::to_string(sum));
  bench_pair("engine: 10,000 seeks", p, std::string(kReadOnly) + "; vs 10,000 lookups in one sqlite3 run");
}

void workload_replace_all() {
  const std::string base = data_name();
  Pair p = interleave(repeats(), {copy_of(base + ".DBF", "REPL.DBF"), ours("replace")},
                      {copy_of(base + ".db", "repl.db"), sqlite_run("repl.db", "UPDATE t SET age = age % 900 + 1;\n")});
  bench_pair("engine: replace every AGE", p, std::string(kWrote) + kSqliteDurable);
}

void workload_pack() {
  const std::string base = data_name();
  Pair p = interleave(repeats(), {copy_of(base + ".DBF", "PACKED.DBF"), ours("pack")},
                      {copy_of(base + ".db", "packed.db"), sqlite_run("packed.db", "DELETE FROM t WHERE del = 1;\nVACUUM;\n")});
  bench_pair("engine: pack (10% deleted)", p, std::string(kRebuilt) + kSqliteDurable);
}

void workload_append_sdf() {
  const std::string base = data_name();
  Pair p = interleave(
      repeats(), {[&] { fs::remove(path_of("APPENDED.DBF")); }, ours("append")},
      {[&] { fs::remove(path_of("appended.db")); },
       sqlite_run("appended.db", std::string(kCreateTable) + ".mode csv\n.import '" + path_of(base + ".csv") + "' t\n")});
  bench_pair("engine: append from SDF", p, std::string(kWrote) + kSqliteDurable + "; .import of CSV");
}

void workload_copy_sdf() {
  const std::string base = data_name();
  Pair p = interleave(repeats(), {nullptr, ours("copy")},
                      {nullptr, sqlite_run(base + ".db", ".mode csv\n.output '" + path_of("copied.csv") + "'\nSELECT * FROM t;\n")});
  bench_pair("engine: copy to SDF", p, "qzrix: text file fdatasync at the end; sqlite3 .output: not synced");
}

void workload_csvread() {
  {
    ExprRuntime e;
    e.use(data_name(), OpenMode::Shared);
    Workspace::TransferCounts counts;
    must(e.rt.db().copy_to("CSVREAD", Workspace::Transfer::in(Workspace::TransferForm::kCsv), &counts));
  }
  const std::string script = path_of("csvread.py");
  std::ofstream(script) << "import csv, sys\nrecords = fields = 0\n"
                           "with open(sys.argv[1], encoding='utf-8', newline='') as f:\n"
                           "    for row in csv.reader(f):\n        records += 1\n        fields += len(row)\n"
                           "print(records, fields)\n";
  Pair p = interleave(repeats(), {nullptr, ours("csvread", path_of("ours.out"))},
                      {nullptr, [&] { return run_process({"python3", script, path_of("CSVREAD.CSV")}, "", path_of("theirs.out")); }});
  std::string a, b;
  std::getline(std::ifstream(path_of("ours.out")), a);
  std::getline(std::ifstream(path_of("theirs.out")), b);
  std::printf("  records and fields: qzrix %s, python3 %s\n", a.c_str(), b.c_str());
  if (a != b) p.failed = true;
  bench_pair("engine: CSV read, records cut into fields", p, "read only; vs python3's csv module (a C reader), in the sqlite3 column");
}

}  // namespace

int main(int argc, char** argv) {
  take_common_options(argc, argv);
  g_dir = data_dir();
  g_records = records();
  fs::create_directories(g_dir);
  if (argc == 3 && !std::strcmp(argv[1], "--child")) return child(argv[2]);
  if (sh("command -v sqlite3 >/dev/null") != 0) {
    std::fprintf(stderr, "bench_engine: sqlite3 is needed for the comparison\n");
    return 1;
  }
  if (argc == 3 && !std::strcmp(argv[1], "--make-data")) {
    g_records = static_cast<uint32_t>(std::atol(argv[2]));
    generate();
    return 0;
  }
  std::string only;
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--only") && i + 1 < argc) only = argv[++i];
  generate();
  auto want = [&](const char* name) { return only.empty() || ("," + only + ",").find(std::string(",") + name + ",") != std::string::npos; };
  std::printf("records: %u, record length 83, file %s, %d runs a side\n", g_records, data_name().c_str(), repeats());
  if (want("scan")) workload_scan();
  if (want("index")) workload_index();
  if (want("seek")) workload_seek();
  if (want("replace")) workload_replace_all();
  if (want("pack")) workload_pack();
  if (want("append")) workload_append_sdf();
  if (want("copy")) workload_copy_sdf();
  if (want("csvread")) workload_csvread();
  return 0;
}
