// The record editor on the benchmark file (1,000,000 records unless --records says otherwise) with its
// NAME index, opened shared as a user opens it: what the user waits for once a key is pressed.
//   start  from EDIT at the prompt to the first page (the structure file written and opened, the
//          record locked, read and drawn); also on a file of 1,000 records: it must not grow with the
//          file
//   next   Ctrl-PgDn: the next record in name order locked, read and its page drawn
//   prev   Ctrl-PgUp: the same backwards
// Each twice: in process (the shell on the headless console, timed by the wall clock between the
// moments the editor waits for a key), and through the real binary on a pseudo-terminal (bench/
// pty_session.h), from the key sent to the screen showing the page's record number, one key at a
// time as a user presses them.
//
//   bench_record [--records N] [--moves N (default 20000; a tenth through the terminal)]
//                [--starts N (default 300; a tenth through the terminal)] [--binary path/to/qzrix]
// BENCH_QUICK=1 (bench/timing.h) makes the defaults 100,000 records, 2,000 moves and 30 starts.
//
// Prints one human-readable line and one BENCH line per workload:
//   BENCH <tab> workload <tab> seconds per operation <tab> - <tab> peak MB <tab> - <tab> note
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/generator.h"
#include "bench/pty_session.h"
#include "bench/timing.h"
#include "lib/library.h"
#include "runtime/console/headless.h"
#include "runtime/console/keys.h"
#include "runtime/runtime.h"
#include "shell/qzrix.h"

namespace {

using namespace qz;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string g_dir;
uint32_t g_records = 0;
int g_moves = 0;
int g_starts = 0;

void die(const char* what, const Status& st) {
  std::fprintf(stderr, "bench_record: %s: %s\n", what, st.message().c_str());
  std::exit(1);
}

// name.DBF with n generated people (bench_engine's file when it made one) and name's NAME index.
void generate(const std::string& name, uint32_t n, const std::string& index) {
  Runtime rt(std::make_unique<HeadlessTerminal>());
  register_library(rt.functions());
  rt.settings().default_dir = g_dir;
  Workspace& ws = rt.db();
  if (!fs::exists(g_dir + "/" + name + ".DBF")) {
    std::printf("generating %u records in %s ...\n", n, g_dir.c_str());
    std::fflush(stdout);
    Status st = ws.create_table(name, gen::person_fields());
    if (!st.ok()) die("create", st);
    if (!(st = ws.use(name, OpenMode::Exclusive)).ok()) die("open", st);
    ws.current().set_buffered(true);
    gen::People people;
    for (uint32_t i = 1; i <= n; ++i)
      if (!(st = gen::append_person(ws.current(), people.next())).ok()) die("append", st);
    if (!(st = ws.current().close()).ok()) die("close", st);
  }
  if (!fs::exists(g_dir + "/" + index + ".NTX")) {
    Status st = ws.use(name, OpenMode::Exclusive);
    if (!st.ok()) die("open", st);
    if (!(st = ws.current().create_index(index, "NAME")).ok()) die("index", st);
    if (!(st = ws.current().close()).ok()) die("close", st);
  }
}

double peak_mb() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss / 1024.0;
}

struct Figures {
  std::vector<double> starts;  // seconds each
  double next = 0, prev = 0;   // seconds per move
};

// The shell in process on file/index: starts EDIT `starts` times, then moves `moves` records forward
// and as many back.
Figures run_editor(const std::string& file, const std::string& index, int starts, int moves) {
  Runtime rt(std::make_unique<HeadlessTerminal>());
  register_library(rt.functions());
  rt.settings().default_dir = g_dir;
  auto& term = static_cast<HeadlessTerminal&>(rt.terminal());
  auto type = [&](const std::string& s) { term.type(s); };
  Figures f;
  Clock::time_point t0;
  int started = 0;
  // The steps, each run when the program next waits with nothing typed ahead.
  std::function<void()> at_prompt, in_editor, after_next, after_prev;
  at_prompt = [&] {
    t0 = Clock::now();
    type("EDIT\r");
    term.on_idle(in_editor);
  };
  in_editor = [&] {
    f.starts.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    if (++started < starts) {
      term.key(key::kEsc);
      term.key(key::kEsc);
      term.on_idle(at_prompt);
      return;
    }
    t0 = Clock::now();
    for (int i = 0; i < moves; ++i) term.key(key::kCtrlPgDn);
    term.on_idle(after_next);
  };
  after_next = [&] {
    f.next = std::chrono::duration<double>(Clock::now() - t0).count() / moves;
    t0 = Clock::now();
    for (int i = 0; i < moves; ++i) term.key(key::kCtrlPgUp);
    term.on_idle(after_prev);
  };
  after_prev = [&] {
    f.prev = std::chrono::duration<double>(Clock::now() - t0).count() / moves;
    const std::string row = rt.console().screen().row_text(24);
    std::printf("  last page: %s\n", row.substr(0, row.find_last_not_of(' ') + 1).c_str());
  };
  type("USE " + file + " INDEX " + index + "\r");
  term.on_idle(at_prompt);
  QZRIX(rt);  // ends when the keys are used up
  return f;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

// The first n + 1 record numbers of file in index order: the pages Ctrl-PgDn shows from the top.
std::vector<uint32_t> index_order(const std::string& file, const std::string& index, int n) {
  Runtime rt(std::make_unique<HeadlessTerminal>());
  register_library(rt.functions());
  rt.settings().default_dir = g_dir;
  WorkArea& a = rt.db().current();
  if (Status st = rt.db().use(file, OpenMode::Shared); !st.ok()) die("open", st);
  if (Status st = a.open_index(index); !st.ok()) die("index", st);
  if (Status st = a.go_top(); !st.ok()) die("top", st);
  std::vector<uint32_t> out;
  for (int i = 0; i <= n && !a.eof(); ++i, (void)a.skip()) out.push_back(a.recno());
  return out;
}

std::string recno_text(uint32_t n) {
  std::string s = std::to_string(n);
  return "Record No." + std::string(s.size() < 10 ? 10 - s.size() : 0, ' ') + s;
}

struct PtyFigures {
  std::vector<double> starts, next, prev;
  double peak_mb = -1;
  bool ok = true;
};

// The same through the binary on a terminal: EDIT started and left `starts` times, then `moves`
// records forward and as many back, each key sent when the page before it is on the screen.
PtyFigures run_on_terminal(const std::string& binary, const std::string& file, const std::string& index, int starts,
                           int moves) {
  namespace k = bench::pty_keys;
  PtyFigures f;
  const std::vector<uint32_t> order = index_order(file, index, moves);
  bench::PtySession s({binary}, g_dir);
  auto shows = [&s](int row, const std::string& text) {
    return [&s, row, text] { return s.row(row).find(text) != std::string::npos; };
  };
  // The time from typing keys to the screen showing what they lead to; negative when it never does.
  auto waited = [&s](std::string_view keys, const std::function<bool()>& done) {
    const double t0 = bench::now();
    s.type(std::string(keys));
    const double t1 = s.until(done);
    return t1 < 0 ? -1 : t1 - t0;
  };
  auto fail = [&](const char* what) {
    std::fprintf(stderr, "bench_record: on the terminal, %s; the screen:\n%s", what, s.dump().c_str());
    f.ok = false;
    return f;
  };
  if (s.until(shows(23, " . ")) < 0) return fail("no prompt");
  if (waited("USE " + file + " INDEX " + index + "\r", shows(23, " . ")) < 0) return fail("no prompt after USE");
  for (int i = 0; i < starts; ++i) {
    const double t = waited("EDIT\r", shows(24, recno_text(order[0])));
    if (t < 0) return fail("no first page");
    f.starts.push_back(t);
    if (waited(k::kEsc, shows(24, "(ESC)-QUIT")) < 0) return fail("no menu");
    if (waited(k::kEsc, [&s] { return s.row(24).find_first_not_of(' ') == std::string::npos; }) < 0)
      return fail("not back at the prompt");
  }
  if (waited("EDIT\r", shows(24, recno_text(order[0]))) < 0) return fail("no first page");
  const int n = static_cast<int>(order.size()) - 1;
  for (int i = 1; i <= n; ++i) {
    const double t = waited(k::kCtrlPgDn, shows(24, recno_text(order[i])));
    if (t < 0) return fail("no next page");
    f.next.push_back(t);
  }
  for (int i = n - 1; i >= 0; --i) {
    const double t = waited(k::kCtrlPgUp, shows(24, recno_text(order[i])));
    if (t < 0) return fail("no previous page");
    f.prev.push_back(t);
  }
  if (waited(k::kEsc, shows(24, "(ESC)-QUIT")) < 0 || waited(k::kEsc, shows(23, " . ")) < 0)
    return fail("the editor did not end");
  s.type("QUIT\r");
  if (s.until_exit() >= 0) f.peak_mb = s.peak_mb();
  return f;
}

void report(const std::string& workload, double seconds, double target, double peak, const char* note) {
  std::printf("%-48s %9.1f us  (target < %.0f us) %s\n", workload.c_str(), seconds * 1e6, target * 1e6,
              seconds >= 0 && seconds < target ? "met" : "MISSED");
  std::printf("BENCH\t%s\t%.6f\t-\t", workload.c_str(), seconds);
  if (peak >= 0) std::printf("%.1f", peak);
  else std::printf("-");
  std::printf("\t-\t%s\n", note);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const bench::PtyBench b = bench::pty_bench(argc, argv, false);
  const std::string& binary = b.binary;
  g_dir = b.dir;
  g_records = b.records;
  g_moves = bench::quick() ? 2000 : 20000;
  g_starts = bench::quick() ? 30 : 300;
  for (int i = 1; i + 1 < argc; ++i) {
    if (!std::strcmp(argv[i], "--moves")) g_moves = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--starts")) g_starts = std::max(1, std::atoi(argv[++i]));
  }
  const std::string big = "PEOPLE" + std::to_string(g_records);
  // Made in a child, so that this process's peak memory is the editor's own.
  bench::run_child([&] {
    generate(big, g_records, "EDITNAME");
    generate("EDIT1000", 1000, "EDIT1000N");
  });
  std::printf("record editor on %s (%u records, NAME index), opened shared\n", big.c_str(), g_records);
  // The large file in the workloads' names: "1M records" for the default.
  const std::string many = (g_records % 1000000 == 0   ? std::to_string(g_records / 1000000) + "M"
                            : g_records % 1000 == 0 ? std::to_string(g_records / 1000) + "k"
                                                    : std::to_string(g_records)) +
                           " records";

  const Figures small = run_editor("EDIT1000", "EDIT1000N", g_starts, 1);
  const Figures large = run_editor(big, "EDITNAME", g_starts, g_moves);
  const double peak = peak_mb();
  report("editor start, 1,000 records, in process", median(small.starts), 0.010, peak, "median; EDIT to the first page");
  report("editor start, " + many + ", in process", median(large.starts), 0.010, peak, "median; EDIT to the first page");
  report("editor next record, " + many + ", in process", large.next, 0.001, peak, "mean; Ctrl-PgDn: lock, read, draw");
  report("editor previous record, " + many + ", in process", large.prev, 0.001, peak, "mean; Ctrl-PgUp: lock, read, draw");

  const int starts = std::max(1, g_starts / 10), moves = std::max(1, g_moves / 10);
  const PtyFigures ts = run_on_terminal(binary, "EDIT1000", "EDIT1000N", starts, 1);
  const PtyFigures tl = run_on_terminal(binary, big, "EDITNAME", starts, moves);
  if (!ts.ok || !tl.ok) return 1;
  report("editor start, 1,000 records, on a terminal", median(ts.starts), 0.010, ts.peak_mb,
         "median; EDIT sent to the page's record number shown");
  report("editor start, " + many + ", on a terminal", median(tl.starts), 0.010, tl.peak_mb,
         "median; EDIT sent to the page's record number shown");
  report("editor next record, " + many + ", on a terminal", median(tl.next), 0.001, tl.peak_mb,
         "median; Ctrl-PgDn sent to the next record's number shown");
  report("editor previous record, " + many + ", on a terminal", median(tl.prev), 0.001, tl.peak_mb,
         "median; Ctrl-PgUp sent to the previous record's number shown");
  return 0;
}
