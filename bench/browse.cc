// The browse on a file of a million records with an index on NAME: what each key costs with its
// redraw, and what the start costs, measured two ways in one run.
//   pty      the real qzrix binary on a pseudo-terminal (bench/pty_session.h): USE ... INDEX, BROW,
//            then one key at a time, each sent once the screen shows the one before it handled (the
//            browse discards keys typed ahead, as a user's held key); a key's cost is the time from
//            sending it to the screen showing its effect (the title's record number, the headings
//            after a pan, the GoTo prompt's input)
//   inproc   the same keys into BROWSE on the headless console over the same file, timed from the
//            key's delivery to the browse waiting for the next
// Workloads: start (BROW to the table drawn), down and up (a page turn every twelfth down, every up a
// page shift, as the highlight starts on the top row), pgdn, pgup, ctrl-pgdn (alternating with
// ctrl-pgup), goto (G, a record number, Enter: the Enter's cost), pan (ctrl-right alternating with
// ctrl-left); in process only, pgdn under a filter that keeps 1% of the records (in record and in
// NAME order), and the search key (/) for the last record's NAME beside LOCATE FOR NAME = the same
// text typed at the prompt. Figures are medians over the keys, with the slowest in the note.
//
//   bench_browse [--records N (default 1000000; 100000 with BENCH_QUICK=1)] [--keys N (per workload,
//                default 60)] [--only pty,inproc] [--binary path/to/qzrix] [--utf8]
// --utf8 browses the same records as a UTF-8 file (gen::utf8_copy: every name and city holds
// characters of more than one byte), its workloads named browse-utf8-...
//
// Prints, for the benchmark table,
//   BENCH <tab> workload <tab> qzrix s <tab> - <tab> qzrix MB <tab> - <tab> note
// The data (in $BENCH_DIR): PEOPLE<N>.DBF from bench/generator.h, made when missing, and BRNAME<N>.NTX
// (with --utf8: PEOPLE<N>U8.DBF and BRNAME<N>U8.NTX).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include "runtime/console/key_decoder.h"
#include "runtime/console/headless.h"
#include "runtime/console/keys.h"
#include "runtime/runtime.h"
#include "runtime/value/text.h"
#include "shell/common/state.h"
#include "shell/qzrix.h"
#include "tools/browse/browse.h"

namespace {

using namespace qz;
using qz::bench::now;
using qz::bench::PtySession;
namespace fs = std::filesystem;

std::string g_dir;
uint32_t g_records = 0;
int g_keys = 60;
std::string g_binary;
bool g_utf8 = false;

std::string people_name() { return "PEOPLE" + std::to_string(g_records); }
std::string data_name() { return people_name() + (g_utf8 ? "U8" : ""); }
// The index of that file: one a record count, so that a quick run never opens the index of another file.
std::string index_name() { return "BRNAME" + std::to_string(g_records) + (g_utf8 ? "U8" : ""); }
// A workload's name in the table.
std::string named(const std::string& w) { return g_utf8 ? "browse-utf8-" + w.substr(std::string("browse-").size()) : w; }

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_browse: %s\n", what.c_str());
  std::exit(1);
}

void make_data() {
  Runtime rt(std::make_unique<HeadlessTerminal>(true));
  rt.settings().default_dir = g_dir;
  Workspace& ws = rt.db();
  const std::string name = people_name();
  if (!fs::exists(g_dir + "/" + name + ".DBF")) {
    std::printf("generating %u records in %s ...\n", g_records, g_dir.c_str());
    std::fflush(stdout);
    Status st = ws.create_table(name, gen::person_fields());
    if (st.ok()) st = ws.use(name, OpenMode::Exclusive);
    if (!st.ok()) die(st.message());
    ws.current().set_buffered(true);
    gen::People people;
    for (uint32_t i = 1; i <= g_records && st.ok(); ++i) st = gen::append_person(ws.current(), people.next());
    if (st.ok()) st = ws.close_area();
    if (!st.ok()) die(st.message());
  }
  if (g_utf8 && !gen::utf8_copy(g_dir, name, data_name())) die("the UTF-8 copy of " + name);
  if (!fs::exists(g_dir + "/" + index_name() + ".NTX")) {
    Status st = ws.use(data_name(), OpenMode::Exclusive);
    if (st.ok()) st = ws.current().create_index(index_name(), "NAME");
    if (st.ok()) st = ws.close_area();
    if (!st.ok()) die(st.message());
  }
}

// One workload: the keys typed, and which of them are timed.
struct Workload {
  std::string name;
  std::vector<int> keys;
  std::vector<bool> timed;
};

void add(Workload& w, int key, bool timed = true) {
  w.keys.push_back(key);
  w.timed.push_back(timed);
}

std::vector<Workload> workloads() {
  std::vector<Workload> out;
  auto simple = [&](const char* name, std::vector<int> cycle, std::vector<int> first = {}) {
    Workload w{name, {}, {}};
    for (int k : first) add(w, k, false);
    for (int i = 0; i < g_keys; ++i) add(w, cycle[static_cast<std::size_t>(i) % cycle.size()]);
    out.push_back(w);
  };
  simple("down", {key::kDown});
  simple("up", {key::kUp}, {key::kCtrlPgDn});
  simple("pgdn", {key::kPgDn});
  simple("pgup", {key::kPgUp}, {key::kCtrlPgDn});
  simple("ctrl-pgdn", {key::kCtrlPgDn, key::kCtrlPgUp});
  simple("pan", {key::kCtrlRight, key::kCtrlLeft});
  Workload go{"goto", {}, {}};
  gen::Rng rng{7};
  for (int i = 0; i < g_keys; ++i) {
    add(go, 'G', false);
    for (char c : std::to_string(1 + rng.below(g_records))) add(go, c, false);
    add(go, key::kEnter);
  }
  out.push_back(go);
  return out;
}

// The xterm bytes of a key.
std::string bytes_of(int k) {
  switch (k) {
    case key::kDown: return "\x1b[B";
    case key::kUp: return "\x1b[A";
    case key::kPgDn: return "\x1b[6~";
    case key::kPgUp: return "\x1b[5~";
    case key::kCtrlPgDn: return "\x1b[6;5~";
    case key::kCtrlPgUp: return "\x1b[5;5~";
    case key::kCtrlRight: return "\x1b[1;5C";
    case key::kCtrlLeft: return "\x1b[1;5D";
    case key::kEnter: return "\r";
    default: return std::string(1, static_cast<char>(k));
  }
}

struct Figure {
  double median = 0, slowest = 0;
  int count = 0;
};

Figure figure(std::vector<double> v) {
  Figure f;
  if (v.empty()) return f;
  std::sort(v.begin(), v.end());
  f.median = v[v.size() / 2];
  f.slowest = v.back();
  f.count = static_cast<int>(v.size());
  return f;
}

void print(const std::string& workload, const Figure& f, long peak_kb, const char* how, const char* order = "NAME index") {
  std::printf("%-22s %8.3f ms median, %8.3f ms slowest of %d, peak %.1f MB\n", named(workload).c_str(), f.median * 1e3,
              f.slowest * 1e3, f.count, peak_kb / 1024.0);
  std::printf("BENCH\t%s\t%.6f\t-\t%.1f\t-\t%s: median of %d, slowest %.3f ms, %u records, %s\n",
              named(workload).c_str(), f.median, peak_kb / 1024.0, how, f.count, f.slowest * 1e3, g_records, order);
  std::fflush(stdout);
}

// --- Through the real binary --------------------------------------------------------------------

std::string trimmed(std::string r) {
  r.erase(r.find_last_not_of(' ') + 1);
  return r;
}

// USE ... INDEX and BROW at the prompt; the seconds from BROW's Enter to the table drawn, negative
// when it did not come.
double open_browse(PtySession& s) {
  if (s.until([&] { return trimmed(s.row(23)) == " ."; }) < 0) return -1;
  s.type("USE " + data_name() + " INDEX " + index_name() + "\r");
  if (s.until([&] { return trimmed(s.row(23)) == " ." && s.row(24).find_first_not_of(' ') == std::string::npos; }) < 0)
    return -1;
  s.type("BROW\r");
  const double t0 = now();
  const double t = s.until([&] {
    return s.row(3).find("GoTo Rec #:") != std::string::npos && s.row(9).find_first_not_of(' ') != std::string::npos;
  });
  return t < 0 ? t : t - t0;
}

void leave(PtySession& s, long* peak_kb) {
  s.type("\x1b");
  s.until([&] { return trimmed(s.row(23)) == " ."; });
  s.type("QUIT\r");
  if (s.until_exit() >= 0) *peak_kb = std::max(*peak_kb, static_cast<long>(s.peak_mb() * 1024));
}

void run_pty() {
  std::vector<double> starts;
  long peak = 0;
  for (int i = 0; i < 5; ++i) {
    PtySession s({g_binary}, g_dir);
    const double t = open_browse(s);
    if (t < 0) die("the browse did not start on the terminal:\n" + s.dump());
    starts.push_back(t);
    leave(s, &peak);
  }
  print("browse-start-pty", figure(starts), peak, "BROW to the table drawn, real binary on a pty");
  for (const Workload& w : workloads()) {
    PtySession s({g_binary}, g_dir);
    if (open_browse(s) < 0) die("the browse did not start on the terminal");
    std::vector<double> costs;
    std::string typed;  // the record number typed at the GoTo prompt
    for (std::size_t i = 0; i < w.keys.size(); ++i) {
      const int k = w.keys[i];
      if (k >= '0' && k <= '9') typed += static_cast<char>(k);
      // What shows that the key was taken: a GoTo jump the record typed; inside the prompt its row;
      // otherwise the title (another record) or the headings (a pan).
      const std::string title = s.row(0), headings = s.row(7), prompt = s.row(23);
      std::function<bool()> done;
      if (k == key::kEnter) done = [&] { return s.row(0).find("Record No. " + typed + " ") != std::string::npos; };
      else if (k == 'G' || (k >= '0' && k <= '9')) done = [&] { return s.row(23) != prompt; };
      else done = [&] { return s.row(0) != title || s.row(7) != headings; };
      s.type(bytes_of(k));
      const double t0 = now();
      const double t = s.until(done);
      if (t < 0) die(w.name + ": the key " + std::to_string(k) + " showed nothing:\n" + s.dump());
      if (w.timed[i]) costs.push_back(t - t0);
      if (k == key::kEnter) typed.clear();
    }
    long peak_kb = 0;
    leave(s, &peak_kb);
    print("browse-" + w.name + "-pty", figure(costs), peak_kb, "one key with its redraw, real binary on a pty");
  }
}

// --- In process ---------------------------------------------------------------------------------

// The last record's NAME, the text both searches look for.
std::string last_name() {
  Settings st;
  st.default_dir = g_dir;
  Workspace ws(st);
  bench::must(ws.use(data_name(), OpenMode::Shared));
  bench::must(ws.current().go_bottom());
  return std::string(rtrim(ws.current().value(ws.current().field_index("NAME")).str()));
}

// The browse's search for a text only the last record holds, Enter to the record shown, beside LOCATE
// FOR NAME = that text typed at the prompt, Enter to the prompt back: both on the headless console in
// record order, the median of a few runs each, interleaved.
using BrowseWith = std::function<void(const std::vector<int>&, std::vector<double>*, double*, bool, const std::string&,
                                      uint32_t*)>;
void search_vs_locate(const BrowseWith& browse_with) {
  const std::string name = last_name();
  std::vector<double> search, locate;
  bool last = true;
  for (int run = 0; run < 7; ++run) {
    {
      Runtime rt(std::make_unique<HeadlessTerminal>(true));
      register_library(rt.functions());
      rt.settings().default_dir = g_dir;
      auto& term = static_cast<HeadlessTerminal&>(rt.terminal());
      term.type("USE " + data_name() + "\r");
      double given = 0;
      int step = 0;
      std::function<void()> idle = [&] {
        if (step == 1) {
          locate.push_back(now() - given);
          if (rt.db().current().recno() != rt.db().current().lastrec()) last = false;
          return;
        }
        step = 1;
        term.on_idle(idle);
        term.type_utf8("LOCATE FOR NAME = '" + name + "'");  // as a terminal sends it
        given = now();
        term.key('\r');
      };
      term.on_idle(idle);
      QZRIX(rt);
    }
    std::vector<int> keys = {key::kRight, '/'};  // to the NAME column (ID is the first)
    for (int k : decode_keys(name)) keys.push_back(k);
    keys.push_back(key::kEnter);
    std::vector<double> costs;
    double t = 0;
    uint32_t at = 0;
    browse_with(keys, &costs, &t, true, "", &at);
    search.push_back(costs.back());
    if (at != g_records) last = false;
  }
  const Figure s = figure(search), l = figure(locate);
  std::printf("%-22s %8.3f ms median; LOCATE FOR NAME = the same %8.3f ms median; ratio %.2f%s\n", "browse-search-last",
              s.median * 1e3, l.median * 1e3, s.median / l.median, last ? "" : " (NOT on the last record)");
  std::printf("BENCH\t%s: / search, a text in the last record (%u records)\t%.4f\t-\t-\t-\t%.2fx LOCATE FOR NAME = "
              "the text (%.4f s), both headless, record order%s\n",
              g_utf8 ? "browse-utf8" : "browse", g_records, s.median, s.median / l.median, l.median, last ? "" : "; NOT on the last record");
}

void run_inproc() {
  std::vector<double> starts;
  struct Result {
    std::string name;
    Figure f;
    std::string order = "NAME index";
  };
  std::vector<Result> results;
  // The browse of the file (in NAME order unless physical; under filter when given) with the keys;
  // at the end *at is the record it stood on.
  auto browse_with = [&](const std::vector<int>& keys, std::vector<double>* costs, double* start, bool physical = false,
                         const std::string& filter = "", uint32_t* at = nullptr) {
    Runtime rt(std::make_unique<HeadlessTerminal>(true));
    register_library(rt.functions());
    rt.settings().default_dir = g_dir;
    rt.settings().exclusive = false;
    ShellState state(rt.vars(), rt.settings());
    state.create_startup_variables();
    state.set_text(ShellVar::Colour, "Y");
    state.set_text(ShellVar::Dbf, data_name());
    if (!rt.db().use(data_name()).ok() || (!physical && !rt.db().current().open_index(index_name()).ok())) die("open");
    if (!filter.empty()) bench::must(rt.db().current().set_filter(filter));
    bench::must(rt.db().current().go_top());
    auto& term = static_cast<HeadlessTerminal&>(rt.terminal());
    std::size_t next = 0;
    double given = now();
    const double began = given;
    std::function<void()> feed = [&] {
      const double t = now();
      if (next == 0) *start = t - began;
      else costs->push_back(t - given);
      if (next >= keys.size()) {
        if (at) *at = rt.db().current().recno();
        term.key(key::kEsc);
        return;
      }
      term.on_idle(feed);
      given = now();
      term.key(keys[next++]);
    };
    term.on_idle(feed);
    BROWSE(rt, state, ShellVar::Dbf);
  };
  for (int i = 0; i < 20; ++i) {
    std::vector<double> none;
    double t = 0;
    browse_with({}, &none, &t);
    starts.push_back(t);
  }
  results.push_back({"browse-start-inproc", figure(starts)});
  for (const Workload& w : workloads()) {
    std::vector<double> all, timed;
    double t = 0;
    browse_with(w.keys, &all, &t);
    for (std::size_t i = 0; i < all.size() && i < w.timed.size(); ++i)
      if (w.timed[i]) timed.push_back(all[i]);
    results.push_back({"browse-" + w.name + "-inproc", figure(timed)});
  }
  // PgDn, and PgUp from the end, under a filter that keeps 1% of the records (5 cities of 500), in
  // record and in NAME order.
  const std::string filter = g_utf8 ? "CITY < '\xE4\xB8\xADY005'" : "CITY < 'CITY005'";
  for (bool physical : {true, false}) {
    for (int way : {key::kPgDn, key::kPgUp}) {
      std::vector<int> keys(static_cast<std::size_t>(g_keys) + 1, way);
      if (way == key::kPgUp) keys[0] = key::kCtrlPgDn;
      std::vector<double> costs;
      double t = 0;
      browse_with(keys, &costs, &t, physical, filter);
      if (costs.empty()) die("the filter " + filter + " keeps no record");
      if (way == key::kPgUp) costs.erase(costs.begin());
      results.push_back({std::string(way == key::kPgDn ? "browse-pgdn" : "browse-pgup") + "-filter-1%-" +
                             (physical ? "recno" : "name") + "-inproc",
                         figure(costs),
                         (physical ? "record order, SET FILTER TO " : "NAME index, SET FILTER TO ") + filter});
    }
  }
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  for (const Result& r : results) print(r.name, r.f, ru.ru_maxrss, "one key with its redraw, headless console", r.order.c_str());
  search_vs_locate(browse_with);
}

}  // namespace

int main(int argc, char** argv) {
  std::string only;
  bench::take_common_options(argc, argv);
  g_records = bench::records();
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--keys") && i + 1 < argc) g_keys = std::max(2, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) only = argv[++i];
    else if (!std::strcmp(argv[i], "--binary") && i + 1 < argc) g_binary = argv[++i];
    else if (!std::strcmp(argv[i], "--utf8")) g_utf8 = true;
  }
  g_dir = bench::data_dir();
  fs::create_directories(g_dir);
  if (g_binary.empty()) g_binary = (fs::path(argv[0]).parent_path().parent_path() / "qzrix").string();
  g_binary = fs::absolute(g_binary).string();
  make_data();
  // In a child of its own, so that its peak memory is the browse's and not the generator's.
  if (bench::listed(only, "inproc")) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
      run_inproc();
      std::fflush(stdout);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("the in-process run failed");
  }
  if (bench::listed(only, "pty")) {
    if (!fs::exists(g_binary)) die("no qzrix at " + g_binary + " (--binary)");
    run_pty();
  }
  return 0;
}
