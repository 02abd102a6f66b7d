// Index upkeep benchmark: the bulk commands that keep an index up to date as they go, typed at the
// shell's prompt on the headless console, each run a whole process (this program again, in its child
// mode) timed from fork to reaped (bench/timing.h). What the index costs them shows beside the same
// command on a file without one, and REPLACE ALL of the indexed field beside sqlite3's UPDATE of an
// indexed column on the same rows, interleaved.
//
//   bench_index_upkeep [--records N] [--only replace,replace-key,append,single] [--repeat N]
//
// The file holds a fifth of the benchmark's record count (BENCH_RECORDS, --records: 200,000 of the
// default 1,000,000), as every key moving is slow work.
//
// Each figure is the median of the repeats (bench/timing.h: BENCH_REPEAT, BENCH_QUICK).
//
//   replace      REPLACE ALL AGE WITH AGE % 900 + 1: no index / with an index on NAME open (AGE is
//                not part of the key: the index is only kept in step)
//   replace-key  REPLACE ALL NAME WITH CITY + NAME with an index on NAME open: every key moves; vs
//                UPDATE t SET name = (city padded to 20) || name, cut to 30, with an index on name.
//                The key at a fixed place in each side's index order must agree.
//   append       APPEND FROM ... SDF into an empty file: no index / with an index on NAME open
//   single       200 single-record changes typed one after the other, each a command of its own:
//                GO r and REPLACE NAME WITH 'ZZ' + NAME (the key moves) and APPEND BLANK in turn,
//                100 of each; no index / with the index on NAME open; vs the same 100 UPDATEs and
//                100 INSERTs of one row in sqlite3, every statement its own transaction.
//
// The data (bench/generator.h rows, DBF, SDF, CSV and an sqlite3 database with the index) are made
// once per record count in $BENCH_DIR.
#include <unistd.h>

#include <algorithm>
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
#include "runtime/runtime.h"
#include "runtime/value/text.h"
#include "runtime/value/date.h"
#include "runtime/value/format.h"
#include "shell/qzrix.h"

namespace {

using namespace qz;
using namespace qz::bench;
namespace fs = std::filesystem;

std::string g_dir;
uint32_t g_records = 200000;

std::string path_of(const std::string& f) { return g_dir + "/" + f; }
std::string data_name() { return "UPKEEP" + std::to_string(g_records); }

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_index_upkeep: %s\n", what.c_str());
  std::exit(1);
}

std::string sqlite_name() { return "upkeep" + std::to_string(g_records) + ".db"; }

// The data file, its rows as SDF text and CSV, and an sqlite3 database of the same rows indexed on name.
void ensure_data() {
  const std::string base = data_name();
  if (fs::exists(path_of(base + ".DBF")) && fs::exists(path_of(base + ".TXT")) && fs::exists(path_of(sqlite_name())))
    return;
  Settings settings;
  settings.default_dir = g_dir;
  Workspace ws(settings);
  if (!ws.create_table(base, gen::person_fields()).ok()) die("create " + base);
  if (!ws.use(base, OpenMode::Exclusive).ok()) die("open " + base);
  WorkArea& a = ws.current();
  a.set_buffered(true);
  std::ofstream sdf(path_of(base + ".TXT"), std::ios::binary);
  std::ofstream csv(path_of(base + ".csv"), std::ios::binary);
  gen::People people;
  for (uint32_t i = 1; i <= g_records; ++i) {
    const gen::Person p = people.next();
    if (!gen::append_person(a, p).ok()) die("append");
    std::string name = p.name, city = p.city;
    name.resize(30, ' ');
    city.resize(20, ' ');
    sdf << format_number(i, 8, 0) << name << city << format_number(p.age, 3, 0)
        << format_number(p.balance, 12, 2) << format_dtos(p.joined) << (p.active ? "T" : "F") << "\r\n";
    csv << i << ',' << p.name << ',' << p.city << ',' << p.age << '\n';
  }
  sdf << '\x1A';
  if (!a.close().ok()) die("close " + base);
  csv.close();
  const std::string db = path_of(sqlite_name());
  fs::remove(db);
  std::ofstream(path_of("upkeep_load.sql")) << "CREATE TABLE t(id INTEGER, name TEXT, city TEXT, age INTEGER);\n"
                                            << ".mode csv\n.import '" << path_of(base + ".csv") << "' t\n"
                                            << "CREATE INDEX byname ON t(name);\n";
  if (sh("sqlite3 '" + db + "' < '" + path_of("upkeep_load.sql") + "'") != 0) die("sqlite3 load");
}

// The shell with the lines typed, then the end of input (QUIT). A run that ends in the error report
// or with a message on row 24 fails.
int shell(const std::vector<std::string>& lines) {
  Runtime rt(std::make_unique<HeadlessTerminal>(false));
  register_library(rt.functions());
  rt.settings().default_dir = g_dir;
  auto& term = static_cast<HeadlessTerminal&>(rt.terminal());
  for (const std::string& l : lines) {
    term.type(l);
    term.key('\r');
  }
  QZRIX(rt);
  const std::string report(rtrim(term.shown().row_text(0)));
  const std::string message(rtrim(rt.console().screen().row_text(24)));
  if (report.find("QUIT?") != std::string::npos || !message.empty()) {
    std::fprintf(stderr, "bench_index_upkeep: %s%s\n", report.c_str(), message.c_str());
    return 1;
  }
  return 0;
}

// The shell typing lines, as a whole process.
Result ours_shell(const std::vector<std::string>& lines) {
  std::vector<std::string> args = {"--child", "shell"};
  args.insert(args.end(), lines.begin(), lines.end());
  return run_self(args);
}

void prepared(const std::vector<std::string>& lines) {
  if (ours_shell(lines).seconds < 0) die("preparing: " + lines.back());
}

constexpr const char* kNoComparison = "no comparison; qzrix: fdatasync of what it wrote at the end";

// The median of the repeats of one workload, as a line of the table.
void measure(const std::string& name, const std::function<void()>& prepare, const std::vector<std::string>& lines) {
  const Pair p = interleave(repeats(), Side{prepare, [&] { return ours_shell(lines); }}, Side{});
  bench_pair(name + " (" + std::to_string(g_records) + " records)", p, kNoComparison);
}

// A copy of the data file, with a copy of an index on NAME built once (untimed) when indexed.
void prepare_copy(const std::string& file, bool indexed) {
  const std::string pristine = path_of(data_name() + "N.NTX");
  if (indexed && !fs::exists(pristine)) {
    copy_file(path_of(data_name() + ".DBF"), path_of(file + ".DBF"));
    prepared({"USE " + file + " EXCL", "INDEX ON NAME TO " + file + "N"});
    copy_file(path_of(file + "N.NTX"), pristine);
  }
  copy_file(path_of(data_name() + ".DBF"), path_of(file + ".DBF"));
  fs::remove(path_of(file + "N.NTX"));
  if (indexed) copy_file(pristine, path_of(file + "N.NTX"));  // after the data file: it is not older
}

// An empty file of the data's structure, with an empty index on NAME when indexed.
void prepare_empty(const std::string& file, bool indexed) {
  {
    Settings s;
    s.default_dir = g_dir;
    Workspace ws(s);
    if (!ws.create_table(file, gen::person_fields()).ok()) die("create " + file);
  }
  fs::remove(path_of(file + "N.NTX"));
  if (indexed) prepared({"USE " + file + " EXCL", "INDEX ON NAME TO " + file + "N"});
}

std::string use_line(const std::string& file, bool indexed) {
  return "USE " + file + (indexed ? " INDEX " + file + "N" : "");
}

void workload_replace(bool indexed) {
  const std::string f = "UPREPL";
  measure(indexed ? "REPLACE ALL AGE, index on NAME" : "REPLACE ALL AGE, no index", [&] { prepare_copy(f, indexed); },
          {use_line(f, indexed), "REPLACE ALL AGE WITH AGE % 900 + 1"});
}


// The key at place n (0 the first) of our index on NAME after the last run, trimmed.
std::string our_key_at(const std::string& file, uint32_t n) {
  Runtime rt(std::make_unique<HeadlessTerminal>(false));
  rt.settings().default_dir = g_dir;
  Workspace& ws = rt.db();
  if (!ws.use(file).ok() || !ws.current().open_index(file + "N").ok()) die("open " + file);
  WorkArea& a = ws.current();
  must(a.go_top());
  must(a.skip(n));
  return std::string(rtrim(a.value(a.field_index("NAME")).str()));
}

void workload_replace_key() {
  const std::string f = "UPKEY";
  const std::string db = path_of("upkey.db");
  Pair p = interleave(repeats(), Side{[&] { prepare_copy(f, true); }, [&] { return ours_shell({use_line(f, true), "REPLACE ALL NAME WITH CITY + NAME"}); }},
                      Side{[&] { copy_file(path_of(sqlite_name()), db); },
                           [&] {
                             return run_sqlite(db, "UPDATE t SET name = substr(printf('%-20s', city) || name, 1, 30);\n",
                                               path_of("upkey.sql"), path_of("upkey.out"));
                           }});
  // Both sides' index order at one place (the records with equal names in record order).
  const uint32_t at = g_records / 3;
  const std::string ours = our_key_at(f, at);
  sh("sqlite3 '" + db + "' \"SELECT rtrim(name) FROM t ORDER BY name, rowid LIMIT 1 OFFSET " + std::to_string(at) +
     ";\" > '" + path_of("upkey.out") + "'");
  std::string theirs;
  std::getline(std::ifstream(path_of("upkey.out")), theirs);
  std::printf("  key at %u: qzrix '%s', sqlite3 '%s'\n", at, ours.c_str(), theirs.c_str());
  if (ours != theirs) p.failed = true;
  bench_pair("REPLACE ALL NAME, index on NAME (" + std::to_string(g_records) + " records)", p,
             std::string("qzrix: data synced, index rebuilt, synced, renamed; ") + kSqliteDurable);
}

void workload_append(bool indexed) {
  const std::string f = "UPAPP";
  measure(indexed ? "APPEND FROM SDF, index on NAME" : "APPEND FROM SDF, no index", [&] { prepare_empty(f, indexed); },
          {use_line(f, indexed), "APPEND FROM " + data_name() + " SDF"});
}

constexpr int kSingles = 200;

// kSingles single-record changes: replaces of the key in records spread over the file, and appends,
// in turn.
void workload_single(bool indexed) {
  const std::string f = "UPONE";
  std::vector<std::string> lines = {use_line(f, indexed)};
  std::string sql;
  for (int i = 0; i < kSingles; ++i) {
    const uint32_t r = 1 + static_cast<uint32_t>(i) * (g_records / kSingles);
    if (i % 2 == 0) {
      lines.push_back("GO " + std::to_string(r));
      lines.push_back("REPLACE NAME WITH 'ZZ' + NAME");
      sql += "UPDATE t SET name = 'ZZ' || name WHERE rowid = " + std::to_string(r) + ";\n";
    } else {
      lines.push_back("APPEND BLANK");
      sql += "INSERT INTO t(id) VALUES (NULL);\n";
    }
  }
  const std::string name = std::to_string(kSingles) + " single REPLACEs and APPEND BLANKs, " +
                           (indexed ? "index on NAME" : "no index") + " (" + std::to_string(g_records) + " records)";
  const std::string note = "qzrix: an index change synced with its marks and the data, an appended record before its count";
  const std::string db = path_of("upone.db");
  const Side theirs{[&] { copy_file(path_of(sqlite_name()), db); },
                    [&] { return run_sqlite(db, sql, path_of("upone.sql"), path_of("upone.out")); }};
  const Pair p = interleave(repeats(), Side{[&] { prepare_copy(f, indexed); }, [&] { return ours_shell(lines); }},
                            indexed ? theirs : Side{});
  bench_pair(name, p, indexed ? note + "; " + kSqliteDurable : note + "; no comparison");
}

}  // namespace

int main(int argc, char** argv) {
  take_common_options(argc, argv);
  g_dir = data_dir();
  if (argc >= 3 && !std::strcmp(argv[1], "--child") && !std::strcmp(argv[2], "shell"))
    return shell(std::vector<std::string>(argv + 3, argv + argc));
  if (sh("command -v sqlite3 >/dev/null") != 0) die("sqlite3 is needed for the comparison");
  std::string only;
  for (int i = 1; i + 1 < argc; ++i)
    if (!std::strcmp(argv[i], "--only")) only = argv[i + 1];
  // A fifth of the main data file's records: a key moving in every record is slow work.
  g_records = std::max<uint32_t>(1000, records() / 5);
  fs::create_directories(g_dir);
  ensure_data();
  auto want = [&](const char* name) {
    return only.empty() || ("," + only + ",").find(std::string(",") + name + ",") != std::string::npos;
  };
  std::printf("records: %u, file %s, typed at the shell's prompt\n", g_records, data_name().c_str());
  if (want("replace")) {
    workload_replace(false);
    workload_replace(true);
  }
  if (want("replace-key")) workload_replace_key();
  if (want("append")) {
    workload_append(false);
    workload_append(true);
  }
  if (want("single")) {
    workload_single(false);
    workload_single(true);
  }
  return 0;
}
