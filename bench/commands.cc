// Command benchmark: commands typed at the shell's own prompt on the headless console, each run a
// whole process (this program again, in its child mode), beside sqlite3's command-line program doing
// the same work on the same rows, timed the same way (bench/timing.h).
//
//   LOCATE FOR, no record found      a whole scan with a two-condition predicate, vs count(*)
//   LOCATE FOR with 5% found, and    the same predicate hitting about 5% of the records, the CONTINUE
//   CONTINUE typed while found       lines typed one after the other, vs count(*) of the same
//   INDEX ON NAME                    at 100k, 1M and (not in quick mode) 4M records, vs CREATE INDEX
//   INDEX ON BALANCE                 a numeric key at the main record count, vs CREATE INDEX
//   REINDEX                          vs REINDEX
//   REPLACE ALL                      vs UPDATE of every row
//   PACK, and PACK with an index     vs DELETE of the marked rows and VACUUM (with the index)
//   APPEND FROM ... SDF              vs .import of the same rows as CSV
//   COPY TO ... SDF                  vs .output of every row as CSV
//   COPY TO ... CSV                  vs .output of every row as CSV with a header row (.mode csv)
//   APPEND FROM ... CSV              vs .import --csv of the same file (its header row skipped)
//   COPY TO / APPEND FROM ... CSV of a UTF-8 file (every name and city holding a character of more
//                                    than one byte) vs the same of sqlite3 on the same text
//   COPY TO name                     vs VACUUM INTO a new database
//   10,000 SEEKs                     typed one by one, vs 10,000 indexed lookups in one sqlite3 run
//   COUNT FOR (two fields, a logical  the totals into a variable, vs count(*) and sum() with the same where
//   field), SUM, SUM FOR
//
// The data are bench_engine's (in $BENCH_DIR): when missing, bench_engine beside this program makes
// them. Hits, sums and counts of both sides go to the log and must agree, or the workload fails.
// A shell run fails when it ends in an error report or with a message on row 24.
//
//   bench_commands [--only locate,count,index,reindex,replace,pack,append,copy,copycsv,appendcsv,csvutf8,copydbf,seek]
//                  [--records N] [--repeat N]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/generator.h"
#include "bench/timing.h"
#include "lib/library.h"
#include "runtime/console/headless.h"
#include "runtime/runtime.h"
#include "runtime/value/format.h"
#include "runtime/value/text.h"
#include "shell/qzrix.h"

namespace {

using namespace qz;
using namespace qz::bench;
namespace fs = std::filesystem;

std::string g_dir;
std::string g_program_dir;

std::string path_of(const std::string& f) { return g_dir + "/" + f; }
std::string data_name(uint32_t n) { return "PEOPLE" + std::to_string(n); }

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_commands: %s\n", what.c_str());
  std::exit(1);
}

// The rows of n records, made by the engine benchmark's program when missing.
void ensure_data(uint32_t n) {
  const std::string base = data_name(n);
  for (const char* ext : {".DBF", ".TXT", ".csv", ".db"})
    if (!fs::exists(path_of(base + ext))) {
      const std::string gen = g_program_dir + "/bench_engine --make-data " + std::to_string(n) + " > /dev/null";
      if (sh(gen) != 0 || !fs::exists(path_of(base + ".DBF"))) die("bench_engine could not make the data");
      return;
    }
}

std::string first_line(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// --- The child: the shell on the headless console in the bench directory with the lines typed.
// While it waits at the prompt, at_idle may type more (it answers false when it typed nothing: the
// input ends, as QUIT). The child fails when the run ends in an error report or a message on row 24.

void type_line(Runtime& rt, const std::string& line) {
  auto& term = static_cast<HeadlessTerminal&>(rt.terminal());
  term.type(line);
  term.key('\r');
}

int shell(const std::vector<std::string>& lines, const std::function<bool(Runtime&)>& at_idle = {}) {
  Runtime rt(std::make_unique<HeadlessTerminal>(false));
  register_library(rt.functions());
  rt.settings().default_dir = g_dir;
  auto& term = static_cast<HeadlessTerminal&>(rt.terminal());
  for (const std::string& l : lines) type_line(rt, l);
  std::function<void()> idle = [&] {
    if (at_idle && at_idle(rt)) term.on_idle(idle);
  };
  term.on_idle(idle);
  QZRIX(rt);
  const std::string report(rtrim(term.shown().row_text(0)));
  const std::string message(rtrim(rt.console().screen().row_text(24)));
  if (report.find("QUIT?") != std::string::npos || !message.empty()) {
    std::fprintf(stderr, "bench_commands: %s%s\n", report.c_str(), message.c_str());
    return 1;
  }
  return 0;
}

// LOCATE FOR, then CONTINUE typed again while a record was found; prints the hits.
int child_locate(const std::string& base, const std::string& condition) {
  long hits = 0;
  const int rc = shell({"USE " + base, "LOCATE FOR " + condition}, [&](Runtime& rt) {
    if (rt.db().current().eof()) return false;
    ++hits;
    type_line(rt, "CONTINUE");
    return true;
  });
  std::printf("%ld\n", hits);
  return rc;
}

// A SEEK typed for every name of the file, the index opened at USE; each must be found. Prints the
// sum of the IDs found.
int child_seek(const std::string& base, const std::string& index, const std::string& names_file) {
  std::vector<std::string> names;
  std::ifstream in(names_file);
  for (std::string line; std::getline(in, line);) names.push_back(line);
  std::size_t next = 0;
  double sum = 0;
  bool missed = false;
  const int rc = shell({"USE " + base + " INDEX " + index}, [&](Runtime& rt) {
    WorkArea& a = rt.db().current();
    if (next > 0) {
      if (!a.found()) missed = true;
      sum += a.value(a.field_index("ID")).num();
    }
    if (next == names.size() || missed) return false;
    type_line(rt, "SEEK '" + names[next++] + "'");
    return true;
  });
  std::printf("%.0f\n", sum);
  return missed ? 1 : rc;
}

// The lines typed, then the value of a memory variable they left (COUNT ... TO N, SUM ... TO S),
// printed as ? shows it, trimmed.
int child_var(const std::string& name, const std::vector<std::string>& lines) {
  std::string shown = "-";
  const int rc = shell(lines, [&](Runtime& rt) {
    if (const Value* v = rt.vars().find(name)) shown = std::string(trim(display_text(*v)));
    return false;
  });
  std::printf("%s\n", shown.c_str());
  return rc;
}

int child(int argc, char** argv) {
  const std::string mode = argv[2];
  if (mode == "shell") return shell(std::vector<std::string>(argv + 3, argv + argc));
  if (mode == "locate" && argc == 5) return child_locate(argv[3], argv[4]);
  if (mode == "seek" && argc == 6) return child_seek(argv[3], argv[4], argv[5]);
  if (mode == "var" && argc >= 4) return child_var(argv[3], std::vector<std::string>(argv + 4, argv + argc));
  return 2;
}

// --- The parent: the workloads.

Result ours_shell(const std::vector<std::string>& lines, const std::string& out = "") {
  std::vector<std::string> args = {"--child", "shell"};
  args.insert(args.end(), lines.begin(), lines.end());
  return run_self(args, out);
}

// sqlite3 on db with sql; its output to sqlite.out.
std::function<Result()> sqlite_run(const std::string& db, const std::string& sql) {
  return [db, sql] { return run_sqlite(db, sql, path_of("commands.sql"), path_of("sqlite.out")); };
}

// A copy of the data file (and of sqlite's database) that a workload changes, made before each run.
std::function<void()> copy_of(const std::string& from, const std::string& to) {
  return [from, to] { copy_file(path_of(from), path_of(to)); };
}

// Fails the pair when the two sides' answers differ.
void agree(Pair& p, const std::string& what, const std::string& ours, const std::string& theirs) {
  std::printf("  %s: qzrix %s, sqlite3 %s\n", what.c_str(), ours.c_str(), theirs.c_str());
  if (ours != theirs) p.failed = true;
}

constexpr const char* kNoneFor = "AGE > 30 .AND. CITY = 'CITY999'";
constexpr const char* kNoneWhere = "age > 30 AND city = 'CITY999'";
// AGE 71-87 (17 of 70 ages) and CITY000-CITY099 (100 of 500 cities): about 4.9% of the records.
constexpr const char* kFiveFor = "AGE > 70 .AND. CITY < 'CITY100'";
constexpr const char* kFiveWhere = "age > 70 AND city < 'CITY100'";
constexpr const char* kWrote = "qzrix: fdatasync of what it wrote at the end; ";
constexpr const char* kRebuilt = "qzrix: new file synced, renamed, directory synced; ";

void workload_locate(uint32_t n) {
  const std::string base = data_name(n);
  struct Case {
    const char* label;
    const char* cond;
    const char* where;
  } cases[] = {{"shell: LOCATE FOR, no record found", kNoneFor, kNoneWhere},
               {"shell: LOCATE FOR + CONTINUE typed while found, 5% found", kFiveFor, kFiveWhere}};
  for (const Case& c : cases) {
    // Runs of a few tens of milliseconds: three times as many, for a steadier median.
    Pair p = interleave(3 * repeats(), {nullptr, [&] { return run_self({"--child", "locate", base, c.cond}, path_of("ours.out")); }},
                        {nullptr, sqlite_run(path_of(base + ".db"), std::string("SELECT count(*) FROM t WHERE ") + c.where + ";\n")});
    agree(p, "hits", first_line(path_of("ours.out")), first_line(path_of("sqlite.out")));
    bench_pair(c.label, p, std::string(kReadOnly) + "; two conditions, vs one count(*) query");
  }
}

// COUNT and SUM typed at the prompt, their results into a variable, beside sqlite3's count(*) and
// sum() of the same rows.
void workload_count_sum(uint32_t n) {
  const std::string base = data_name(n);
  struct Case {
    const char* label;
    std::string line;
    std::string sql;
    bool money;  // compared to the cent
  } cases[] = {
      {"shell: COUNT FOR two fields, 5% counted", std::string("COUNT FOR ") + kFiveFor + " TO N",
       std::string("SELECT count(*) FROM t WHERE ") + kFiveWhere + ";\n", false},
      {"shell: COUNT FOR ACTIVE (a logical field)", "COUNT FOR ACTIVE TO N", "SELECT count(*) FROM t WHERE active = 1;\n", false},
      {"shell: SUM BALANCE of every record", "SUM BALANCE TO N", "SELECT sum(balance) FROM t;\n", true},
      {"shell: SUM BALANCE FOR two fields, 5% summed", std::string("SUM BALANCE FOR ") + kFiveFor + " TO N",
       std::string("SELECT sum(balance) FROM t WHERE ") + kFiveWhere + ";\n", true},
  };
  for (const Case& c : cases) {
    Pair p = interleave(3 * repeats(), {nullptr, [&] { return run_self({"--child", "var", "N", "USE " + base, c.line}, path_of("ours.out")); }},
                        {nullptr, sqlite_run(path_of(base + ".db"), c.sql)});
    std::string theirs = first_line(path_of("sqlite.out"));
    if (c.money) {
      char cents[64];
      std::snprintf(cents, sizeof cents, "%.2f", std::atof(theirs.c_str()));
      theirs = cents;
    }
    agree(p, c.money ? "total" : "count", first_line(path_of("ours.out")), theirs);
    bench_pair(c.label, p, std::string(kReadOnly) + "; vs the same query in one sqlite3 run");
  }
}

void workload_index(uint32_t n, const char* field, const char* column) {
  ensure_data(n);
  const std::string base = data_name(n);
  const std::string on = std::string("INDEX ON ") + field;
  Pair p = interleave(repeats(), {nullptr, [&] { return ours_shell({"USE " + base, on + " TO CMDINDEX"}); }},
                      {copy_of(base + ".db", "cmdindex.db"),
                       sqlite_run(path_of("cmdindex.db"), std::string("CREATE INDEX bykey ON t(") + column + ");\n")});
  const std::string size = n >= 1000000 ? std::to_string(n / 1000000) + "M" : std::to_string(n / 1000) + "k";
  bench_pair("shell: " + on + ", " + size + " records", p, std::string(kRebuilt) + kSqliteDurable);
}

void workload_reindex(uint32_t n) {
  const std::string base = data_name(n);
  if (ours_shell({"USE " + base + " EXCL", "INDEX ON NAME TO CMDRIX"}).seconds < 0) die("index for REINDEX");
  copy_file(path_of(base + ".db"), path_of("cmdrix.db"));
  if (sh("sqlite3 '" + path_of("cmdrix.db") + "' 'CREATE INDEX byname ON t(name);'") != 0) die("sqlite index");
  Pair p = interleave(repeats(), {nullptr, [&] { return ours_shell({"USE " + base + " INDEX CMDRIX", "REINDEX"}); }},
                      {nullptr, sqlite_run(path_of("cmdrix.db"), "REINDEX byname;\n")});
  bench_pair("shell: REINDEX (NAME)", p, std::string(kRebuilt) + kSqliteDurable);
}

void workload_replace_all(uint32_t n) {
  const std::string base = data_name(n);
  Pair p = interleave(repeats(),
                      {copy_of(base + ".DBF", "CMDREPL.DBF"), [&] { return ours_shell({"USE CMDREPL", "REPLACE ALL AGE WITH AGE % 900 + 1"}); }},
                      {copy_of(base + ".db", "cmdrepl.db"), sqlite_run(path_of("cmdrepl.db"), "UPDATE t SET age = age % 900 + 1;\n")});
  bench_pair("shell: REPLACE ALL AGE WITH AGE % 900 + 1", p, std::string(kWrote) + kSqliteDurable);
}

void workload_pack(uint32_t n) {
  const std::string base = data_name(n);
  Pair p = interleave(repeats(), {copy_of(base + ".DBF", "CMDPACK.DBF"), [&] { return ours_shell({"USE CMDPACK", "PACK"}); }},
                      {copy_of(base + ".db", "cmdpack.db"), sqlite_run(path_of("cmdpack.db"), "DELETE FROM t WHERE del = 1;\nVACUUM;\n")});
  bench_pair("shell: PACK (10% deleted)", p, std::string(kRebuilt) + kSqliteDurable);

  // With an index, which the pack rebuilds.
  copy_file(path_of(base + ".DBF"), path_of("CMDPACKI.DBF"));
  if (ours_shell({"USE CMDPACKI EXCL", "INDEX ON NAME TO CMDPACKI"}).seconds < 0) die("index for PACK");
  copy_file(path_of("CMDPACKI.NTX"), path_of("CMDPACKI.NTX.orig"));
  copy_file(path_of(base + ".db"), path_of("cmdpacki.orig.db"));
  if (sh("sqlite3 '" + path_of("cmdpacki.orig.db") + "' 'CREATE INDEX byname ON t(name);'") != 0) die("sqlite index");
  p = interleave(repeats(),
                 {[&] {
                    copy_file(path_of(base + ".DBF"), path_of("CMDPACKI.DBF"));
                    copy_file(path_of("CMDPACKI.NTX.orig"), path_of("CMDPACKI.NTX"));
                  },
                  [&] { return ours_shell({"USE CMDPACKI INDEX CMDPACKI", "PACK"}); }},
                 {copy_of("cmdpacki.orig.db", "cmdpacki.db"), sqlite_run(path_of("cmdpacki.db"), "DELETE FROM t WHERE del = 1;\nVACUUM;\n")});
  bench_pair("shell: PACK with an index on NAME (rebuilt)", p, std::string(kRebuilt) + kSqliteDurable);
}

// Makes an empty file name of base's structure (untimed, before each run of an append).
std::function<void()> empty_like(const std::string& base, const std::string& name) {
  return [base, name] {
    Settings s;
    s.default_dir = g_dir;
    Workspace ws(s);
    if (!ws.use(base, OpenMode::Shared).ok()) die("open " + base);
    std::vector<FieldDesc> fields;
    for (int i = 0; i < ws.current().field_count(); ++i) fields.push_back(ws.current().field(i));
    if (!ws.create_table(name, fields).ok()) die("create " + name);
  };
}

void workload_append_sdf(uint32_t n) {
  const std::string base = data_name(n);
  Pair p = interleave(
      repeats(), {empty_like(base, "CMDAPP"), [&] { return ours_shell({"USE CMDAPP", "APPEND FROM " + base + " SDF"}); }},
      {[&] { fs::remove(path_of("cmdapp.db")); },
       sqlite_run(path_of("cmdapp.db"),
                  "CREATE TABLE t(id INTEGER, name TEXT, city TEXT, age INTEGER, balance REAL, joined TEXT, active INTEGER, "
                  "del INTEGER);\n.mode csv\n.import '" + path_of(base + ".csv") + "' t\n")});
  bench_pair("shell: APPEND FROM ... SDF", p, std::string(kWrote) + kSqliteDurable + "; .import of CSV");
}

void workload_copy_sdf(uint32_t n) {
  const std::string base = data_name(n);
  Pair p = interleave(repeats(), {nullptr, [&] { return ours_shell({"USE " + base, "COPY TO CMDCOPY SDF"}); }},
                      {nullptr, sqlite_run(path_of(base + ".db"), ".mode csv\n.output '" + path_of("cmdcopy.csv") + "'\nSELECT * FROM t;\n")});
  bench_pair("shell: COPY TO ... SDF", p, "qzrix: text file fdatasync at the end; sqlite3 .output: not synced");
}

// The columns both sides write and read: every field of the data file, in its order.
constexpr const char* kColumns = "id, name, city, age, balance, joined, active";

void workload_copy_csv(uint32_t n) {
  const std::string base = data_name(n);
  Pair p = interleave(repeats(), {nullptr, [&] { return ours_shell({"USE " + base, "COPY TO CMDCOPY CSV"}); }},
                      {nullptr, sqlite_run(path_of(base + ".db"), ".headers on\n.mode csv\n.output '" + path_of("cmdcopy.csv") +
                                                                      "'\nSELECT " + kColumns + " FROM t;\n")});
  bench_pair("shell: COPY TO ... CSV", p, "qzrix: UTF-8 from code page 437, fdatasync at the end; sqlite3 .output: not synced");
}

void workload_append_csv(uint32_t n) {
  const std::string base = data_name(n);
  // The CSV to read: our own copy's (untimed).
  if (ours_shell({"USE " + base, "COPY TO CMDIN CSV"}).seconds < 0) die("CSV for APPEND FROM");
  Pair p = interleave(
      repeats(), {empty_like(base, "CMDAPPC"), [&] { return ours_shell({"USE CMDAPPC", "APPEND FROM CMDIN CSV"}); }},
      {[&] { fs::remove(path_of("cmdappc.db")); },
       sqlite_run(path_of("cmdappc.db"),
                  "CREATE TABLE t(id INTEGER, name TEXT, city TEXT, age INTEGER, balance REAL, joined TEXT, active TEXT);\n"
                  ".import --csv --skip 1 '" + path_of("CMDIN.CSV") + "' t\n")});
  bench_pair("shell: APPEND FROM ... CSV", p, std::string(kWrote) + kSqliteDurable + "; .import --csv of the same file");
}

// COPY TO and APPEND FROM ... CSV of the data as a UTF-8 file (gen::utf8_copy, made once, untimed).
void workload_utf8_csv(uint32_t n) {
  const std::string base = data_name(n) + "U8";
  if (!gen::utf8_copy(g_dir, data_name(n), base)) die("the UTF-8 copy of " + data_name(n));
  // sqlite3's table holds the same text: our CSV of the file, imported (untimed).
  if (ours_shell({"USE " + base, "COPY TO CMDU8 CSV"}).seconds < 0) die("CSV of the UTF-8 file");
  const std::string table =
      "CREATE TABLE t(id INTEGER, name TEXT, city TEXT, age INTEGER, balance REAL, joined TEXT, active TEXT);\n";
  const std::string import = ".import --csv --skip 1 '" + path_of("CMDU8.CSV") + "' t\n";
  fs::remove(path_of("cmdu8.db"));
  if (sqlite_run(path_of("cmdu8.db"), table + import)().seconds < 0) die("sqlite3's UTF-8 table");
  Pair copy = interleave(repeats(), {nullptr, [&] { return ours_shell({"USE " + base, "COPY TO CMDCOPY8 CSV"}); }},
                         {nullptr, sqlite_run(path_of("cmdu8.db"), ".headers on\n.mode csv\n.output '" +
                                                                       path_of("cmdcopy8.csv") + "'\nSELECT " + kColumns + " FROM t;\n")});
  bench_pair("shell: COPY TO ... CSV of a UTF-8 file", copy, "qzrix: its bytes as they are, fdatasync at the end; sqlite3 .output: not synced");
  Pair append = interleave(
      repeats(), {empty_like(base, "CMDAPPU8"), [&] { return ours_shell({"USE CMDAPPU8", "APPEND FROM CMDU8 CSV"}); }},
      {[&] { fs::remove(path_of("cmdappu8.db")); }, sqlite_run(path_of("cmdappu8.db"), table + import)});
  bench_pair("shell: APPEND FROM ... CSV into a UTF-8 file", append, std::string(kWrote) + kSqliteDurable + "; .import --csv of the same file");
}

void workload_copy_dbf(uint32_t n) {
  const std::string base = data_name(n);
  Pair p = interleave(repeats(),
                      {[&] { fs::remove(path_of("CMDCOPYD.DBF")); }, [&] { return ours_shell({"USE " + base, "COPY TO CMDCOPYD"}); }},
                      {[&] { fs::remove(path_of("cmdvac.db")); },
                       sqlite_run(path_of(base + ".db"), "VACUUM INTO '" + path_of("cmdvac.db") + "';\n")});
  bench_pair("shell: COPY TO name", p, std::string(kRebuilt) + "sqlite3 VACUUM INTO a new file");
}

// 10,000 names that exist, spread over the file.
std::vector<std::string> seek_names(const std::string& base, uint32_t n) {
  Settings s;
  s.default_dir = g_dir;
  Workspace ws(s);
  if (!ws.use(base, OpenMode::Shared).ok()) die("open " + base);
  WorkArea& a = ws.current();
  std::vector<std::string> names;
  for (uint32_t i = 0; i < 10000; ++i) {
    must(a.go_to(1 + static_cast<int64_t>(i) * 7919 % n));
    names.emplace_back(rtrim(a.value(a.field_index("NAME")).str()));
  }
  return names;
}

void workload_seek(uint32_t n) {
  const std::string base = data_name(n);
  const std::vector<std::string> names = seek_names(base, n);
  {
    std::ofstream out(path_of("seek_names.txt"));
    for (const std::string& s : names) out << s << '\n';
  }
  if (ours_shell({"USE " + base + " EXCL", "INDEX ON NAME TO CMDSEEK"}).seconds < 0) die("index for SEEK");
  copy_file(path_of(base + ".db"), path_of("cmdseek.db"));
  if (sh("sqlite3 '" + path_of("cmdseek.db") + "' 'CREATE INDEX byname ON t(name);'") != 0) die("sqlite index");
  // The first ID of each name, as SEEK finds the first record of a key; summed below.
  std::string sql;
  for (const std::string& s : names) sql += "SELECT id FROM t WHERE name = '" + s + "' ORDER BY name, rowid LIMIT 1;\n";
  Pair p = interleave(repeats(), {nullptr, [&] { return run_self({"--child", "seek", base, "CMDSEEK", path_of("seek_names.txt")}, path_of("ours.out")); }},
                      {nullptr, sqlite_run(path_of("cmdseek.db"), sql)});
  double sum = 0;
  std::ifstream out(path_of("sqlite.out"));
  for (std::string line; std::getline(out, line);) sum += std::atof(line.c_str());
  char theirs[32];
  std::snprintf(theirs, sizeof theirs, "%.0f", sum);
  agree(p, "id sum", first_line(path_of("ours.out")), theirs);
  bench_pair("shell: 10,000 SEEKs typed (headless console)", p, std::string(kReadOnly) + "; vs 10,000 lookups in one sqlite3 run");
}

}  // namespace

int main(int argc, char** argv) {
  take_common_options(argc, argv);
  g_dir = data_dir();
  g_program_dir = fs::absolute(argv[0]).parent_path().string();
  if (argc >= 3 && !std::strcmp(argv[1], "--child")) return child(argc, argv);
  std::string only;
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--only") && i + 1 < argc) only = argv[++i];
  fs::create_directories(g_dir);
  if (sh("command -v sqlite3 >/dev/null") != 0) die("sqlite3 is needed for the comparison");
  const uint32_t n = records();
  ensure_data(n);
  auto want = [&](const char* name) {
    return only.empty() || ("," + only + ",").find(std::string(",") + name + ",") != std::string::npos;
  };
  std::printf("records: %u, file %s, typed at the shell's prompt, %d runs a side\n", n, data_name(n).c_str(), repeats());
  if (want("locate")) workload_locate(n);
  if (want("count")) workload_count_sum(n);
  if (want("index")) {
    std::vector<uint32_t> sizes = {n};
    if (n == 1000000) {
      sizes.insert(sizes.begin(), 100000);
      if (!quick()) sizes.push_back(4000000);
    }
    for (uint32_t s : sizes) workload_index(s, "NAME", "name");
    workload_index(n, "BALANCE", "balance");  // numeric keys, each one formatted from its value
  }
  if (want("reindex")) workload_reindex(n);
  if (want("replace")) workload_replace_all(n);
  if (want("pack")) workload_pack(n);
  if (want("append")) workload_append_sdf(n);
  if (want("copy")) workload_copy_sdf(n);
  if (want("copycsv")) workload_copy_csv(n);
  if (want("appendcsv")) workload_append_csv(n);
  if (want("csvutf8")) workload_utf8_csv(n);
  if (want("copydbf")) workload_copy_dbf(n);
  if (want("seek")) workload_seek(n);
  return 0;
}
