// The structure tool through the real binary on a pseudo-terminal (bench/pty_session.h), timing what
// the user waits for. Workloads:
//   change        MODI STRU on the benchmark file of --records records: NAME widened from 30 to 40 and a
//                 field EMAIL C(30) added; from the Ctrl-End that saves to the prompt drawn again (the
//                 records copied, the files put in place, the file reopened) | sqlite3 making the same
//                 change the way its documentation recommends (create the new table, insert from the
//                 old, drop, rename, in one transaction), pasted at its prompt, to the line after
//   change-index  the same with the NAME index named at opening (built again over the new records) |
//                 sqlite3 with an index on name, made again after the rename
//   disp-1000     DISP STRU of a file of 1,000 fields: from the Enter to the first page drawn
//   modi-1000     MODI STRU of the same: from the Enter to the first page with its bar
// Repeats are interleaved (ours, theirs, ours, ...); each run starts from a fresh copy of the data,
// written out to the disk before the run (untimed), so that neither side waits for the copy's
// writeback. The figures are medians; the peak memory is the largest of the program's runs.
//
//   bench_structure [--records N] [--only change,change-index,disp-1000,modi-1000] [--repeat N (default 5)]
//                   [--binary path/to/qzrix]
// BENCH_QUICK=1 (bench/timing.h) makes the defaults 100,000 records and 2 repeats.
//
// Prints one human-readable line and one BENCH line per workload:
//   BENCH <tab> workload <tab> qzrix s <tab> sqlite3 s or - <tab> qzrix MB <tab> sqlite3 MB or - <tab> note
// The data are bench_engine's (in $BENCH_DIR): when they are missing, bench_engine beside this
// program makes them.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/pty_session.h"
#include "bench/timing.h"
#include "lib/library.h"
#include "runtime/console/headless.h"
#include "runtime/runtime.h"

namespace {

using namespace qz;
using namespace qz::bench;
namespace fs = std::filesystem;

PtyBench g;
std::string g_work;

constexpr int kWideFields = 1000;
constexpr const char* kDown = "\x1b[B";
constexpr const char* kCtrlW = "\x17";  // Ctrl-W: Ctrl-End's key code, 23

std::string data_name() { return "PEOPLE" + std::to_string(g.records); }
std::string data_path(const std::string& f) { return g.dir + "/" + f; }
std::string work_path(const std::string& f) { return g_work + "/" + f; }

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_structure: %s\n", what.c_str());
  std::exit(1);
}

bool row_has(const PtySession& s, int r, const std::string& text) { return s.row(r).find(text) != std::string::npos; }

// A fresh copy of a data file, on the disk before the timed part begins (as a user's file at rest).
void fresh_copy(const std::string& from, const std::string& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  ::sync();
}

// --- change, change-index ----------------------------------------------------------------------------

// The change typed at the editing screen: NAME (the second line) to 40, then past the last field
// (ACTIVE, the seventh) a new field EMAIL C(30).
std::string edit_keys() {
  std::string k = std::string(kDown) + "E\r\r40\r\r";
  for (int i = 0; i < 6; ++i) k += kDown;
  return k + "EMAIL\rC\r30\r\r";
}

// One run of ours: the time from Ctrl-End to the prompt again.
Run ours_change(bool indexed) {
  if (indexed) fs::copy_file(work_path("BYNAME.ntx.keep"), work_path("BYNAME.NTX"), fs::copy_options::overwrite_existing);
  fresh_copy(data_path(data_name() + ".DBF"), work_path("STRU.DBF"));
  PtySession s({g.binary}, g_work);
  if (s.until([&] { return at_qzrix_prompt(s); }) < 0) return Run{};
  s.type(std::string(indexed ? "USE STRU INDEX BYNAME\r" : "USE STRU\r") + "MODI STRU\r");
  if (s.until([&] { return row_has(s, 7, "FIELDNAME") && row_has(s, 14, "ACTIVE"); }) < 0) return Run{};
  s.type(edit_keys());
  if (s.until([&] { return row_has(s, 15, "EMAIL") && row_has(s, 9, " 40 "); }) < 0) return Run{};
  const double t0 = now();
  s.type(kCtrlW);
  const double t1 =
      s.until([&] { return at_qzrix_prompt(s) && s.row(7).find_first_not_of(' ') == std::string::npos; });
  if (t1 < 0) return Run{};
  return finish(s, "QUIT\r", t1 - t0);
}

Run theirs_change(bool indexed) {
  fresh_copy(data_path(data_name() + (indexed ? ".indexed.db" : ".db")), work_path("stru.db"));
  PtySession s({"sqlite3", work_path("stru.db")}, g_work);
  if (s.until([&] { return at_sqlite_prompt(s); }) < 0) return Run{};
  std::string sql =
      "BEGIN;\n"
      "CREATE TABLE t_new(id INTEGER, name VARCHAR(40), city TEXT, age INTEGER, balance REAL, joined TEXT, "
      "active INTEGER, del INTEGER, email VARCHAR(30));\n"
      "INSERT INTO t_new SELECT id, name, city, age, balance, joined, active, del, NULL FROM t;\n"
      "DROP TABLE t;\n"
      "ALTER TABLE t_new RENAME TO t;\n";
  if (indexed) sql += "CREATE INDEX byname ON t(name);\n";
  sql += "COMMIT;\nSELECT 'DO'||'NE';\n";
  const double t0 = now();
  s.type(sql);
  const double t1 = s.until([&] { return s.any_row_is("DONE"); });
  if (t1 < 0) return Run{};
  return finish(s, ".quit\n", t1 - t0);
}

// The rebuilt file as the change makes it: every record, NAME 40 wide, EMAIL last.
void check_changed() {
  Settings settings;
  settings.default_dir = g_work;
  Workspace ws(settings);
  if (!ws.use("STRU", OpenMode::Shared).ok()) die("the rebuilt file does not open");
  WorkArea& a = ws.current();
  const int name = a.field_index("NAME");
  if (a.lastrec() != g.records || a.field_count() != 8 || name < 0 || a.field(name).len != 40 ||
      a.field(7).name != "EMAIL")
    die("the rebuilt file is not the changed one");
}

void prepare_index() {
  if (!fs::exists(work_path("BYNAME.ntx.keep"))) {
    Runtime rt(std::make_unique<HeadlessTerminal>());
    register_library(rt.functions());
    rt.settings().default_dir = g_work;
    fs::copy_file(data_path(data_name() + ".DBF"), work_path("STRU.DBF"), fs::copy_options::overwrite_existing);
    if (!rt.db().use("STRU", OpenMode::Exclusive).ok() || !rt.db().current().create_index("BYNAME", "NAME").ok())
      die("the NAME index could not be made");
    rt.db().close_all();
    fs::rename(work_path("BYNAME.NTX"), work_path("BYNAME.ntx.keep"));
  }
  const std::string db = data_path(data_name() + ".indexed.db");
  if (!fs::exists(db)) {
    copy_file(data_path(data_name() + ".db"), db);
    if (sh("sqlite3 '" + db + "' 'CREATE INDEX byname ON t(name);'") != 0) die("sqlite3 could not index");
  }
}

void workload_change(bool indexed) {
  if (indexed) prepare_index();
  Runs ours, theirs;
  for (int i = 0; i < g.repeat; ++i) {
    const Run r = ours_change(indexed);
    if (i == 0 && r.seconds >= 0) check_changed();
    ours.add(r);
    theirs.add(theirs_change(indexed));
  }
  report(indexed ? "structure-change-index" : "structure-change", ours, &theirs,
         indexed ? "NAME 30->40 and EMAIL C30 added, NAME index built again; sqlite3: new table, insert, drop, "
                   "rename, create index"
                 : "NAME 30->40 and EMAIL C30 added, from Ctrl-End to the prompt; sqlite3: new table, insert, "
                   "drop, rename");
  const double q = ours.median(), s = theirs.median();
  if (q > 0 && s > 0) std::printf("  target: at most 0.5 x sqlite3: %s\n", q <= 0.5 * s ? "met" : "NOT MET");
}

// --- disp-1000, modi-1000 ------------------------------------------------------------------------------

void prepare_wide() {
  if (fs::exists(work_path("WIDE1000.DBF"))) return;
  Settings settings;
  settings.default_dir = g_work;
  Workspace ws(settings);
  std::vector<FieldDesc> fields;
  for (int i = 1; i <= kWideFields; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "F%04d", i);
    fields.push_back({name, 'C', 10, 0});
  }
  if (!ws.create_table("WIDE1000", fields).ok() || !ws.use("WIDE1000", OpenMode::Exclusive).ok()) die("WIDE1000");
  for (int r = 0; r < 10; ++r) must(ws.current().append_blank());
  ws.close_all();
}

Run ours_first_page(bool edit) {
  PtySession s({g.binary}, g_work);
  if (s.until([&] { return at_qzrix_prompt(s); }) < 0) return Run{};
  s.type("USE WIDE1000\r? 'RE'+'ADY'\r");
  if (s.until([&] { return s.any_row_is("READY") && at_qzrix_prompt(s); }) < 0) return Run{};
  const double t0 = now();
  s.type(edit ? "MODI STRU\r" : "DISP STRU\r");
  const double t1 = edit ? s.until([&] { return row_has(s, 7, "FIELDNAME") && row_has(s, 22, "F0015"); })
                         : s.until([&] { return row_has(s, 22, "F0020") && row_has(s, 24, "Press any key"); });
  if (t1 < 0) return Run{};
  s.type("\x1b");  // Esc leaves the editor (nothing changed) and ends the listing at its pause
  if (s.until([&] { return at_qzrix_prompt(s); }) < 0) return Run{};
  return finish(s, "QUIT\r", t1 - t0);
}

void workload_first_page(bool edit) {
  prepare_wide();
  Runs ours;
  for (int i = 0; i < g.repeat; ++i) ours.add(ours_first_page(edit));
  report(edit ? "structure-modi-1000" : "structure-disp-1000", ours, nullptr,
         edit ? "MODI STRU of 1,000 fields: Enter to the first page and its bar"
              : "DISP STRU of 1,000 fields: Enter to the first page and its pause");
}

}  // namespace

int main(int argc, char** argv) {
  g = pty_bench(argc, argv, true);
  g_work = g.dir + "/structure";
  fs::create_directories(g_work);
  std::printf("records: %u, file %s, through a pseudo-terminal 80 x 25; medians of %d; both sides sync what "
              "they write (qzrix before the renames, sqlite3 at COMMIT)\n",
              g.records, data_name().c_str(), g.repeat);
  ensure_engine_data(g.program_dir, g.dir, g.records);
  if (listed(g.only, "change")) workload_change(false);
  if (listed(g.only, "change-index")) workload_change(true);
  if (listed(g.only, "disp-1000")) workload_first_page(false);
  if (listed(g.only, "modi-1000")) workload_first_page(true);
  return 0;
}
