// The shell run from a script, against sqlite3's command-line program on the same rows, both timed as
// whole processes from fork to reaped (bench/timing.h), repeats interleaved, medians:
//   count   `qzrix -c 'USE PEOPLEn' -c '? RECCOUNT()'` | `sqlite3 PEOPLEn.db 'select count(*) from t'`,
//           on the main data file and on one of 1,000 records (where starting is nearly all of it)
// Each run's answer must be the file's record count (RECCOUNT() counts the deleted records too, as
// the rows of the table are all of them), or the workload fails.
//
//   bench_script [--records N] [--repeat N] [--binary path/to/qzrix]
// The data are bench_engine's (in $BENCH_DIR): when missing, bench_engine beside this program makes
// them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/timing.h"

namespace {

using namespace qz::bench;
namespace fs = std::filesystem;

std::string g_dir, g_program_dir, g_binary;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_script: %s\n", what.c_str());
  std::exit(1);
}

std::string path_of(const std::string& f) { return g_dir + "/" + f; }

void ensure_data(uint32_t n) {
  const std::string base = path_of("PEOPLE" + std::to_string(n));
  if (fs::exists(base + ".DBF") && fs::exists(base + ".db")) return;
  const std::string gen = g_program_dir + "/bench_engine --make-data " + std::to_string(n) + " > /dev/null";
  if (sh(gen) != 0 || !fs::exists(base + ".DBF")) die("bench_engine could not make the data");
}

std::string contents(const std::string& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A run whose answer is not the count counts as failed.
Result answered(Result r, const std::string& out, uint32_t n) {
  const std::string got = contents(out);
  if (std::strtoul(got.c_str(), nullptr, 10) != n) {
    std::fprintf(stderr, "bench_script: answered '%s', not %u\n", got.c_str(), n);
    r.seconds = -1;
  }
  return r;
}

void workload_count(uint32_t n) {
  ensure_data(n);
  const std::string name = "PEOPLE" + std::to_string(n);
  const std::string out = path_of("script.out");
  // Both work in the current directory, the data's (main() went there).
  const std::vector<std::string> ours = {g_binary, "-c", "USE " + name, "-c", "? RECCOUNT()"};
  const std::vector<std::string> theirs = {"sqlite3", name + ".db", "select count(*) from t"};
  const Pair p = interleave(
      std::max(11, 2 * repeats()),  // a few milliseconds each: more runs, a steadier median
      Side{{}, [&] { return answered(run_process(ours, "", out), out, n); }},
      Side{{}, [&] { return answered(run_process(theirs, "", out), out, n); }});
  std::printf("count of %u records: qzrix %.4f s, sqlite3 %.4f s\n", n, p.ours.seconds, p.theirs.seconds);
  bench_pair("script: qzrix -c 'USE' -c '? RECCOUNT()', " + std::to_string(n) + " records", p,
             "start to exit | sqlite3 db 'select count(*) from t'; " + std::string(kReadOnly));
}

}  // namespace

int main(int argc, char** argv) {
  take_common_options(argc, argv);
  g_program_dir = fs::absolute(argv[0]).parent_path().string();
  g_binary = g_program_dir + "/../qzrix";
  for (int i = 1; i + 1 < argc; ++i)
    if (!std::strcmp(argv[i], "--binary")) g_binary = argv[++i];
  g_binary = fs::absolute(g_binary).lexically_normal().string();
  if (!fs::exists(g_binary)) die(g_binary + " is missing (--binary)");
  if (sh("command -v sqlite3 >/dev/null") != 0) die("sqlite3 is needed for the comparison");
  g_dir = data_dir();
  fs::create_directories(g_dir);
  setenv("BENCH_DIR", g_dir.c_str(), 1);  // for bench_engine, which is started from there
  fs::current_path(g_dir);
  workload_count(records());
  workload_count(1000);
  return 0;
}
