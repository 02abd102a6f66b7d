// What a user at a terminal waits for: the real qzrix binary on a pseudo-terminal of 80 x 25 with
// TERM=xterm-256color, against sqlite3's command-line program on the same rows driven the same way.
// This side plays the terminal emulator: everything the program writes is read at once and fed to a
// screen (libvterm), and the lines are pasted as fast as the program takes them. Workloads:
//   startup  from fork to the first prompt drawn | from fork to the end of `sqlite3 db 'select 1'`
//            (the start-up a user waits for; bench_startup times only the in-process part)
//   typed    N lines of SET EXCL OFF pasted at the prompt: the prompt loop's own cost per line (the
//            time of N lines less the time of none, over N); and N/10 lines typed key by key, each key
//            sent when the screen shows the one before: qzrix's processor time per line; no comparison
//   seek     10,000 SEEK lines pasted at the prompt, the index open | the matching SELECTs pasted
//            into sqlite3's interactive prompt, and (seek-script) read by one sqlite3 process from
//            a file with its output on the terminal
//   list     LIST NAME of every record to the terminal | SELECT name FROM t pasted into sqlite3
//   locate   LOCATE FOR a condition that about 5% of the records meet, then CONTINUE pasted once
//            for every further hit | the count(*) of the same condition in sqlite3's prompt
//   liststr  LIST NAME + " " + CITY + STR(AGE, 4) + STR(BALANCE, 13, 2) to the terminal | the same
//            columns (printf's %4d and %13.2f) from SELECT pasted into sqlite3
//   builds   a session of 8 index builds (INDEX ON, then REINDEX, on four keys) at 4,000,000 records
//            (the --records count in quick mode) | 8 CREATE INDEX in one sqlite3 session; besides the
//            times and peaks, the shell's resident memory at the prompt before the first build and
//            after each (the growth a build leaves behind)
//   memo     ? of a memo of 1 MB and of 4 MB without line breaks (linear in the length); no comparison
//   run      a program run by RUN on its terminal inside the screen, against the same program run
//            straight on this terminal: `seq 1 200000` from Enter to the prompt back | from fork to
//            its exit with the output drawn; and keys typed to `cat` one at a time, each sent when
//            the screen shows the one before: the time per key until its echo is seen
// Each pasted workload ends with a line that shows a text computed from two pieces ('DO'+'NE'), so
// it is seen on the screen only when everything before it has run. Repeats are interleaved (ours,
// theirs, ours, ...); the figures are medians, the peak memory the largest of the child's runs.
//
//   bench_pty [--records N] [--only startup,typed,seek,locate,list,liststr,builds,memo,run] [--repeat N (default 5)]
//             [--lines N (typed, default 10000)] [--binary path/to/qzrix]
// BENCH_QUICK=1 (bench/timing.h) makes the defaults 100,000 records, 2 repeats and 1,000 lines.
//
// Besides one human-readable line per workload it prints, for the benchmark table,
//   BENCH <tab> workload <tab> qzrix s <tab> sqlite3 s or - <tab> qzrix MB or - <tab> sqlite3 MB or - <tab> note
// The data are bench_engine's (in $BENCH_DIR): when they are missing, bench_engine beside this
// program makes them. BENCH_PTY_SHOW=1 prints qzrix's final screen of each pasted run on stderr.
#include <signal.h>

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
int g_lines = 0;

std::string data_name() { return "PEOPLE" + std::to_string(g.records); }
std::string path_of(const std::string& f) { return g.dir + "/" + f; }

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_pty: %s\n", what.c_str());
  std::exit(1);
}

// qzrix at its first prompt, then the set-up lines (each followed by a marker that shows when they
// have run), then the workload's lines with the end marker: the time from the first workload byte to
// the end marker on the screen.
Run qzrix_pasted(const std::string& setup, const std::string& lines) {
  PtySession s({g.binary}, g.dir);
  if (s.until([&] { return at_qzrix_prompt(s); }) < 0) return Run{};
  if (!setup.empty()) {
    s.type(setup + "? 'RE'+'ADY'\r");
    if (s.until([&] { return s.any_row_is("READY") && at_qzrix_prompt(s); }) < 0) return Run{};
  }
  const double t0 = now();
  s.type(lines + "? 'DO'+'NE'\r");
  const double t1 = s.until([&] { return s.any_row_is("DONE"); });
  if (t1 < 0) return Run{};
  if (std::getenv("BENCH_PTY_SHOW")) std::fprintf(stderr, "%s", s.dump().c_str());
  return finish(s, "QUIT\r", t1 - t0);
}

Run sqlite_pasted(const std::string& db, const std::string& lines) {
  PtySession s({"sqlite3", db}, g.dir);
  if (s.until([&] { return at_sqlite_prompt(s); }) < 0) return Run{};
  const double t0 = now();
  s.type(lines + "SELECT 'DO'||'NE';\n");
  const double t1 = s.until([&] { return s.any_row_is("DONE"); });
  if (t1 < 0) return Run{};
  return finish(s, ".quit\n", t1 - t0);
}

// Ours and theirs run turn about, `times` times each (default: the --repeat count).
void interleave(const std::function<Run()>& ours, const std::function<Run()>& theirs, Runs& a, Runs& b,
                int times = 0) {
  for (int i = 0; i < (times > 0 ? times : g.repeat); ++i) {
    a.add(ours());
    if (theirs) b.add(theirs());
  }
}

void workload_startup() {
  const std::string db = data_name() + ".db";
  Runs ours, theirs;
  interleave(
      [&] {
        PtySession s({g.binary}, g.dir);
        const double t = s.until([&] { return at_qzrix_prompt(s); });
        return finish(s, "QUIT\r", t < 0 ? -1 : t - s.started());
      },
      [&] {
        PtySession s({"sqlite3", db, "select 1"}, g.dir);
        const double t = s.until_exit();
        if (!s.succeeded() || s.row(0).compare(0, 2, "1 ") != 0) return Run{};
        return Run{t - s.started(), s.peak_mb()};
      },
      ours, theirs, std::max(21, 4 * g.repeat));  // a few milliseconds each: more runs, a steadier median
  report("pty-startup", ours, &theirs, "fork to the first prompt drawn | fork to exit of sqlite3 db 'select 1'");
}

void workload_typed() {
  std::string lines;
  for (int i = 0; i < g_lines; ++i) lines += "SET EXCL OFF\r";
  Runs none, many, per_line;
  interleave([&] { return qzrix_pasted("", lines); }, [&] { return qzrix_pasted("", ""); }, many, none);
  for (std::size_t i = 0; i < many.seconds.size(); ++i)
    per_line.add(Run{many.seconds[i] < 0 || none.seconds[i] < 0 ? -1 : (many.seconds[i] - none.seconds[i]) / g_lines,
                     many.peak_mb});
  std::printf("typed: %d lines %.4f s, none %.4f s: %.2f us per line\n", g_lines, many.median(), none.median(),
              per_line.median() * 1e6);
  report("pty-typed-line", per_line, nullptr,
         "seconds per pasted line of SET EXCL OFF: (" + std::to_string(g_lines) + " lines - none) / " +
             std::to_string(g_lines));

  // Typed as a person types: each key sent once the screen shows the one before it. What counts is
  // the processor time qzrix spent, less that of a run with no lines, per line.
  const int keyed = std::max(1, g_lines / 10);
  double user = 0;
  auto by_key = [&](int count) {
    PtySession s({g.binary}, g.dir);
    if (s.until([&] { return at_qzrix_prompt(s); }) < 0) return Run{};
    const std::string line = "SET EXCL OFF";
    for (int i = 0; i < count; ++i) {
      for (std::size_t k = 0; k <= line.size(); ++k) {
        s.type(k < line.size() ? std::string(1, line[k]) : "\r");
        const int col = k < line.size() ? 4 + static_cast<int>(k) : 3;
        if (s.until([&] { return s.cursor().row == 23 && s.cursor().col == col; }) < 0) return Run{};
      }
    }
    const Run r = finish(s, "QUIT\r", 0);
    user = s.user_seconds();
    return r.peak_mb > 0 ? Run{s.cpu_seconds(), r.peak_mb} : Run{};
  };
  Runs keyed_runs, keyed_none, keyed_per_line, user_per_line;
  for (int i = 0; i < g.repeat; ++i) {
    const Run many_keys = by_key(keyed);
    const double many_user = user;
    const Run no_keys = by_key(0);
    const bool ok = many_keys.seconds >= 0 && no_keys.seconds >= 0;
    keyed_per_line.add(Run{ok ? (many_keys.seconds - no_keys.seconds) / keyed : -1, many_keys.peak_mb});
    user_per_line.add(Run{ok ? (many_user - user) / keyed : -1, 0});
  }
  std::printf("typed key by key: %.1f us of processor time per line, %.1f us of it in qzrix's own code\n",
              keyed_per_line.median() * 1e6, user_per_line.median() * 1e6);
  report("pty-typed-keys", keyed_per_line, nullptr,
         "processor seconds per line of SET EXCL OFF typed key by key, each key after the screen showed the last: (" +
             std::to_string(keyed) + " lines - none) / " + std::to_string(keyed));
}

// 10,000 names that exist, spread over the file (the generator's rows, as bench_engine wrote them).
std::vector<std::string> seek_names() {
  std::vector<std::string> names;
  gen::People people;
  const uint32_t step = std::max<uint32_t>(1, g.records / 10000);
  for (uint32_t i = 1; i <= g.records && names.size() < 10000; ++i) {
    const gen::Person p = people.next();
    if (i % step == 1 || step == 1) names.push_back(p.name);
  }
  return names;
}

// The index both sides look up through, made once.
void ensure_indexes() {
  if (!fs::exists(path_of("PTYSEEK.NTX"))) {
    Runtime rt(std::make_unique<HeadlessTerminal>());
    register_library(rt.functions());
    rt.settings().default_dir = g.dir;
    Status st = rt.db().use(data_name(), OpenMode::Exclusive);
    if (st.ok()) st = rt.db().current().create_index("PTYSEEK", "NAME");
    if (!st.ok()) die("index: " + st.message());
  }
  if (!fs::exists(path_of("ptyseek.db"))) {
    copy_file(path_of(data_name() + ".db"), path_of("ptyseek.tmp"));
    if (sh("sqlite3 '" + path_of("ptyseek.tmp") + "' 'CREATE INDEX byname ON t(name);'") != 0) die("sqlite index");
    fs::rename(path_of("ptyseek.tmp"), path_of("ptyseek.db"));
  }
}

void workload_seek() {
  ensure_indexes();
  const std::vector<std::string> names = seek_names();
  std::string ours_lines, theirs_lines;
  for (const std::string& n : names) {
    ours_lines += "SEEK '" + n + "'\r";
    theirs_lines += "SELECT id FROM t WHERE name = '" + n + "' LIMIT 1;\n";
  }
  std::ofstream(path_of("ptyseek.sql")) << theirs_lines << "SELECT 'DO'||'NE';\n";
  const std::string setup = "USE " + data_name() + " INDEX PTYSEEK\r";
  Runs ours, pasted, script;
  for (int i = 0; i < g.repeat; ++i) {
    ours.add(qzrix_pasted(setup, ours_lines));
    pasted.add(sqlite_pasted("ptyseek.db", theirs_lines));
    PtySession s({"sh", "-c", "exec sqlite3 ptyseek.db < ptyseek.sql"}, g.dir);
    const double t = s.until_exit();
    script.add(s.succeeded() && s.any_row_is("DONE") ? Run{t - s.started(), s.peak_mb()} : Run{});
  }
  const std::string count = std::to_string(names.size());
  report("pty-seek", ours, &pasted, count + " SEEK lines pasted | " + count + " SELECTs pasted into sqlite3's prompt");
  report("pty-seek-script", ours, &script,
         count + " SEEK lines pasted | one sqlite3 process reading " + count + " SELECTs from a file, output on the pty");
}

void workload_list() {
  Runs ours, theirs;
  interleave([&] { return qzrix_pasted("USE " + data_name() + "\r", "LIST NAME\r"); },
             [&] { return sqlite_pasted(data_name() + ".db", "SELECT name FROM t;\n"); }, ours, theirs);
  report("pty-list", ours, &theirs,
         "LIST NAME of " + std::to_string(g.records) + " records to the terminal | SELECT name FROM t in sqlite3's prompt");
}

// The records of the data that meet an sqlite3 condition, as sqlite3 counts them.
long sqlite_count(const std::string& where) {
  const std::string cmd = "sqlite3 '" + path_of(data_name() + ".db") + "' \"SELECT count(*) FROM t WHERE " + where + ";\"";
  std::FILE* p = popen(cmd.c_str(), "r");
  long n = -1;
  if (p && std::fscanf(p, "%ld", &n) != 1) n = -1;
  if (p) pclose(p);
  return n;
}

void workload_locate() {
  const long hits = sqlite_count("age > 70 AND city < 'CITY100'");
  if (hits < 1) die("sqlite3 could not count the hits");
  std::string lines = "LOCATE FOR AGE > 70 .AND. CITY < 'CITY100'\r";
  for (long i = 1; i < hits; ++i) lines += "CONTINUE\r";
  Runs ours, theirs;
  interleave([&] { return qzrix_pasted("USE " + data_name() + "\r", lines); },
             [&] { return sqlite_pasted(data_name() + ".db", "SELECT count(*) FROM t WHERE age > 70 AND city < 'CITY100';\n"); },
             ours, theirs);
  report("pty-locate-continue", ours, &theirs,
         "LOCATE FOR and " + std::to_string(hits - 1) + " CONTINUE lines pasted (one per hit) | count(*) of the same in sqlite3's prompt");
}

void workload_list_str() {
  Runs ours, theirs;
  interleave(
      [&] {
        return qzrix_pasted("USE " + data_name() + "\r", "LIST NAME + \" \" + CITY + STR(AGE, 4) + STR(BALANCE, 13, 2)\r");
      },
      [&] {
        return sqlite_pasted(data_name() + ".db",
                             "SELECT name || ' ' || city || printf('%4d', age) || printf('%13.2f', balance) FROM t;\n");
      },
      ours, theirs);
  report("pty-list-str", ours, &theirs,
         "LIST NAME + \" \" + CITY + STR(AGE, 4) + STR(BALANCE, 13, 2) of " + std::to_string(g.records) +
             " records to the terminal | the same columns with printf() in sqlite3's prompt");
}

// Eight builds in one session: INDEX ON, then REINDEX of what it opened, on four keys.
void workload_builds() {
  const uint32_t records = quick() ? g.records : 4000000;
  ensure_engine_data(g.program_dir, g.dir, records);
  const std::string base = "PEOPLE" + std::to_string(records);
  const std::string db = "builds" + std::to_string(records) + ".db";
  if (!fs::exists(path_of(db))) {
    copy_file(path_of(base + ".db"), path_of(db + ".tmp"));
    fs::rename(path_of(db + ".tmp"), path_of(db));
  }
  const char* keys[] = {"NAME", "CITY", "BALANCE", "STR(AGE, 3) + NAME"};
  const char* columns[] = {"name", "city", "balance", "age, name"};
  Runs ours, theirs;
  double before = 0, growth = 0;
  for (int i = 0; i < std::min(g.repeat, 3); ++i) {
    ours.add([&] {
      PtySession s({g.binary}, g.dir);
      if (s.until([&] { return at_qzrix_prompt(s); }) < 0) return Run{};
      int marks = 0;
      // Types a line, then waits for it to have run: a text computed at the prompt after it.
      auto run_line = [&](const std::string& line) {
        const std::string mark = "BUILT" + std::to_string(++marks);
        s.type(line + "\r? 'BUI'+'LT" + std::to_string(marks) + "'\r");
        return s.until([&] { return s.any_row_is(mark) && at_qzrix_prompt(s); }) >= 0;
      };
      if (!run_line("USE " + base)) return Run{};
      const double rss0 = s.resident_mb();
      double most = rss0;
      const double t0 = now();
      for (int k = 0; k < 4; ++k) {
        for (const std::string& line : {"INDEX ON " + std::string(keys[k]) + " TO BUILD" + std::to_string(k), std::string("REINDEX")}) {
          if (!run_line(line)) return Run{};
          most = std::max(most, s.resident_mb());
        }
      }
      const double took = now() - t0;
      before = rss0;
      growth = std::max(growth, most - rss0);
      return finish(s, "QUIT\r", took);
    }());
    std::string lines;
    for (int k = 0; k < 4; ++k)
      for (int twice = 0; twice < 2; ++twice)
        lines += "CREATE INDEX build" + std::to_string(k) + " ON t(" + columns[k] + "); DROP INDEX build" +
                 std::to_string(k) + ";\n";
    theirs.add(sqlite_pasted(db, lines));
  }
  std::printf("builds: resident at the prompt %.1f MB before the first build, at most %.1f MB more after any\n", before,
              growth);
  report("pty-builds-8", ours, &theirs,
         "8 builds (INDEX ON and REINDEX, 4 keys) in one session at " + std::to_string(records) +
             " records | 8 CREATE INDEX in one sqlite3 session; at the prompt " + fixed(before, 1) +
             " MB before, at most +" + fixed(growth, 1) + " MB after any build");
}

// ? of a memo of 1 MB and of 4 MB without a line break: the time must grow with the length, not its
// square.
void workload_memo() {
  const int sizes[] = {1, 4};
  for (int mb : sizes) {
    const std::string name = "PTYMEMO" + std::to_string(mb);
    if (!fs::exists(path_of(name + ".DBF")) || !fs::exists(path_of(name + ".DBT"))) {
      Runtime rt(std::make_unique<HeadlessTerminal>());
      rt.settings().default_dir = g.dir;
      Status st = rt.db().create_table(name, {{"TEXT", 'M', 10, 0}});
      if (st.ok()) st = rt.db().use(name, OpenMode::Exclusive);
      if (st.ok()) st = rt.db().current().append_blank();
      if (st.ok()) st = rt.db().current().replace(0, Value::memo(std::string(static_cast<std::size_t>(mb) << 20, 'M')));
      if (!st.ok()) die("memo file: " + st.message());
    }
  }
  Runs one, four;
  interleave([&] { return qzrix_pasted("USE PTYMEMO1\r", "? TEXT\r"); },
             [&] { return qzrix_pasted("USE PTYMEMO4\r", "? TEXT\r"); }, one, four);
  std::printf("memo: ? of 4 MB takes %.2f times ? of 1 MB\n", one.median() > 0 ? four.median() / one.median() : -1.0);
  report("pty-memo-1MB", one, nullptr, "? of a 1 MB memo without line breaks, to the terminal");
  report("pty-memo-4MB", four, nullptr, "? of a 4 MB memo without line breaks, to the terminal");
}

// Waits until the row the cursor is on ends with text.
bool cursor_row_ends_with(const PtySession& s, const std::string& text) {
  std::string r = s.row(s.cursor().row);
  r.erase(r.find_last_not_of(' ') + 1);
  return r.size() >= text.size() && r.compare(r.size() - text.size(), text.size(), text) == 0;
}

// Types keys to cat one at a time, each when the screen shows the echo of the one before; the
// seconds per key.
double keys_to_cat(PtySession& s, int keys) {
  const double t0 = now();
  std::string line;
  for (int i = 0; i < keys; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    line += c;
    s.type(std::string(1, c));
    if (s.until([&] { return cursor_row_ends_with(s, line); }) < 0) {
      std::fprintf(stderr, "bench_pty: the echo of key %d never showed; the screen:\n%s", i, s.dump().c_str());
      return -1;
    }
    if (line.size() == 60) {
      s.type("\r");
      const std::string copy = line;
      // The terminal's echo of the line and cat's copy of it, the cursor on the row below.
      auto trimmed = [&](int r) {
        std::string t = r >= 0 ? s.row(r) : std::string();
        return t.erase(t.find_last_not_of(' ') + 1);
      };
      if (s.until([&] {
            const VTermPos p = s.cursor();
            return p.col == 0 && trimmed(p.row - 1) == copy && trimmed(p.row - 2) == copy;
          }) < 0)
        return -1;
      line.clear();
    }
  }
  return (now() - t0) / keys;
}

void workload_run() {
  const int count = 200000;
  const std::string last = std::to_string(count - 1);  // on row 22; the prompt is drawn over row 23
  Runs ours, bare;
  interleave(
      [&] {
        PtySession s({g.binary}, g.dir);
        if (s.until([&] { return at_qzrix_prompt(s); }) < 0) return Run{};
        const double t0 = now();
        s.type("RUN seq 1 " + std::to_string(count) + "\r");
        const double t1 = s.until([&] {
          return s.cursor().row == 23 && s.cursor().col == 3 && s.row(22).compare(0, last.size(), last) == 0;
        });
        if (t1 < 0) std::fprintf(stderr, "bench_pty: RUN seq never ended; the screen:\n%s", s.dump().c_str());
        return t1 < 0 ? Run{} : finish(s, "QUIT\r", t1 - t0);
      },
      [&] {
        PtySession s({"seq", "1", std::to_string(count)}, g.dir);
        const double t = s.until_exit();
        if (!s.succeeded() || !s.any_row_is(std::to_string(count))) return Run{};
        return Run{t - s.started(), s.peak_mb()};
      },
      ours, bare);
  report("pty-run-output", ours, &bare,
         "RUN seq 1 " + std::to_string(count) + ": Enter to the prompt back | seq on this terminal, fork to exit",
         "bare");

  const int keys = 600;
  Runs ours_keys, bare_keys;
  interleave(
      [&] {
        PtySession s({g.binary}, g.dir);
        if (s.until([&] { return at_qzrix_prompt(s); }) < 0) return Run{};
        s.type("RUN cat\r");
        if (s.until([&] { return s.cursor().row == 1 && s.cursor().col == 0; }) < 0) {
          std::fprintf(stderr, "bench_pty: RUN cat never started; the screen:\n%s", s.dump().c_str());
          return Run{};
        }
        const double per_key = keys_to_cat(s, keys);
        s.type("\x04");  // Ctrl-D ends cat
        if (per_key < 0 || s.until([&] { return at_qzrix_prompt(s); }) < 0) {
          std::fprintf(stderr, "bench_pty: RUN cat did not end; the screen:\n%s", s.dump().c_str());
          return Run{};
        }
        return finish(s, "QUIT\r", per_key);
      },
      [&] {
        PtySession s({"cat"}, g.dir);
        const double per_key = keys_to_cat(s, keys);
        s.type("\x04");
        if (per_key < 0 || s.until_exit() < 0) return Run{};
        return Run{per_key, s.peak_mb()};
      },
      ours_keys, bare_keys);
  report("pty-run-key", ours_keys, &bare_keys,
         "seconds per key typed to RUN cat until its echo shows | the same to cat on this terminal", "bare");
}

}  // namespace

int main(int argc, char** argv) {
  g = pty_bench(argc, argv, true);
  g_lines = quick() ? 1000 : 10000;
  for (int i = 1; i + 1 < argc; ++i)
    if (!std::strcmp(argv[i], "--lines")) g_lines = std::max(1, std::atoi(argv[++i]));
  std::printf("records: %u, file %s, through a pseudo-terminal 80 x 25, TERM=xterm-256color; medians of %d\n",
              g.records, data_name().c_str(), g.repeat);
  std::printf("durability: nothing is written by these workloads (both sides only read)\n");
  ensure_engine_data(g.program_dir, g.dir, g.records);
  if (listed(g.only, "startup")) workload_startup();
  if (listed(g.only, "typed")) workload_typed();
  if (listed(g.only, "seek")) workload_seek();
  if (listed(g.only, "list")) workload_list();
  if (listed(g.only, "locate")) workload_locate();
  if (listed(g.only, "liststr")) workload_list_str();
  if (listed(g.only, "builds")) workload_builds();
  if (listed(g.only, "memo")) workload_memo();
  if (listed(g.only, "run")) workload_run();
  return 0;
}
