// What the benchmark programs share.
//
// Fairness: both sides of a comparison are timed the same way, as whole processes: the clock runs in
// this program from before fork() to after the child has been reaped, so start-up (exec, linking, the
// program's own set-up) and exit are counted on both sides, and the child's peak resident memory comes
// from the same wait4(). Our side is this very program run again in a child mode (run_self), sqlite3
// is its command-line program given a script on standard input, with its default settings. Repeats
// are interleaved (ours, theirs, theirs, ours, ...) so that a machine growing busier or a cache
// warming up favours neither side, and the figure is the median.
//
// Output: besides whatever a program prints for people, each figure is one line
//   BENCH <TAB> workload <TAB> qzrix seconds <TAB> sqlite3 seconds or - <TAB> qzrix peak MB or -
//         <TAB> sqlite3 peak MB or - <TAB> note
// which bench/run.sh gathers from every program into one table (the ratio is computed there).
//
// Settings from the environment: BENCH_DIR (the data, default build/bench-data), BENCH_RECORDS (the
// records of the main data file, default 1,000,000), BENCH_REPEAT (repeats per side, default 5),
// BENCH_QUICK=1 (fewer records and repeats, and no 4M-record case: a check that everything runs).
#pragma once

#include <fcntl.h>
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
#include <string>
#include <vector>

namespace qz::bench {

inline double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A step of the set-up or of a timed loop that must work: a benchmark of a failing step measures
// nothing, so it says what failed and stops.
template <typename S>
void must(const S& st) {
  if (st.ok()) return;
  std::fprintf(stderr, "bench: %s\n", st.message().c_str());
  std::exit(1);
}

inline int sh(const std::string& cmd) { return std::system(cmd.c_str()); }

inline void copy_file(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

inline long env_number(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atol(v) : fallback;
}
inline bool quick() { return env_number("BENCH_QUICK", 0) != 0; }
inline uint32_t records() { return static_cast<uint32_t>(env_number("BENCH_RECORDS", quick() ? 100000 : 1000000)); }
inline int repeats() { return static_cast<int>(std::max(1L, env_number("BENCH_REPEAT", quick() ? 2 : 5))); }
// The options every program takes: --records N and --repeat N, which set the two variables above for
// this program and the children it runs.
inline void take_common_options(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (!std::strcmp(argv[i], "--records")) setenv("BENCH_RECORDS", argv[i + 1], 1);
    if (!std::strcmp(argv[i], "--repeat")) setenv("BENCH_REPEAT", argv[i + 1], 1);
  }
}
inline std::string data_dir() {
  const char* d = std::getenv("BENCH_DIR");
  return std::filesystem::absolute(d && *d ? d : "build/bench-data").string();
}
// Whether the workload name is in only, a comma-separated list of names (empty: every workload).
inline bool listed(const std::string& only, const char* name) {
  return only.empty() || ("," + only + ",").find(std::string(",") + name + ",") != std::string::npos;
}
// v with digits after the point; "-" for a negative v, which stands for no figure.
inline std::string fixed(double v, int digits) {
  if (v < 0) return "-";
  char b[32];
  std::snprintf(b, sizeof b, "%.*f", digits, v);
  return b;
}

struct Result {
  double seconds = -1;  // negative: the run failed
  long peak_kb = 0;
};

// Runs argv as a child process, standard input from in_file and output to out_file ("" leaves them
// as they are), and times it whole. A child that fails (exit status not 0) gives no time.
inline Result run_process(const std::vector<std::string>& argv, const std::string& in_file = "",
                          const std::string& out_file = "") {
  Result r;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  const double t0 = now();
  const pid_t pid = fork();
  if (pid < 0) return r;
  if (pid == 0) {
    if (!in_file.empty()) {
      const int fd = ::open(in_file.c_str(), O_RDONLY);
      if (fd < 0 || dup2(fd, 0) < 0) _exit(126);
    }
    if (!out_file.empty()) {
      const int fd = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, 1) < 0) _exit(126);
    }
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  const double took = now() - t0;
  r.seconds = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took : -1;
  r.peak_kb = ru.ru_maxrss;
  return r;
}

// For a measurement without a comparison: fn run in a forked child and timed inside it (the fork not
// counted), with the child's own peak memory. A child that fails (exit status not 0) gives no time.
inline Result run_child(const std::function<void()>& fn) {
  Result r;
  int fds[2];
  if (pipe(fds) != 0) return r;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const double t0 = now();
    fn();
    const double took = now() - t0;
    std::fflush(stdout);
    if (write(fds[1], &took, sizeof took) != sizeof took) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  double took = -1;
  if (read(fds[0], &took, sizeof took) != sizeof took) took = -1;
  close(fds[0]);
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  r.seconds = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took : -1;
  r.peak_kb = ru.ru_maxrss;
  return r;
}

// The best of repeat runs (prepare runs untimed before each), for a measurement without a
// comparison; the peak memory is the largest seen.
inline Result best_of(int repeat, const std::function<void()>& prepare, const std::function<Result()>& run) {
  Result best;
  for (int i = 0; i < repeat; ++i) {
    if (prepare) prepare();
    const Result r = run();
    if (r.seconds < 0) return r;
    if (best.seconds < 0 || r.seconds < best.seconds) best.seconds = r.seconds;
    best.peak_kb = std::max(best.peak_kb, r.peak_kb);
  }
  return best;
}

// This program again, with args (a child mode of its own).
inline Result run_self(const std::vector<std::string>& args, const std::string& out_file = "") {
  std::vector<std::string> argv = {"/proc/self/exe"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, "", out_file);
}

// sqlite3's command-line program on db with the script sql (written to script_file first).
inline Result run_sqlite(const std::string& db, const std::string& sql, const std::string& script_file,
                         const std::string& out_file) {
  std::ofstream(script_file) << sql;
  return run_process({"sqlite3", db}, script_file, out_file);
}

// The figures of one workload: the median of each side's repeats and the largest peak seen.
struct Pair {
  Result ours, theirs;
  bool failed = false;
};

inline double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs the two sides repeat times each, interleaved, prepare (untimed; may be empty) and a sync of
// everything unwritten before each run. theirs may be empty: a workload without a comparison.
struct Side {
  std::function<void()> prepare;
  std::function<Result()> run;
};

inline Pair interleave(int repeat, const Side& ours, const Side& theirs) {
  Pair p;
  std::vector<double> a, b;
  auto one = [&](const Side& s, std::vector<double>& times, Result& keep) {
    if (!s.run || p.failed) return;
    if (s.prepare) s.prepare();
    // What earlier runs and the preparation left unwritten goes to the disk first (untimed): a sync
    // in the run would otherwise wait for it too (a journalling file system commits it together).
    ::sync();
    const Result r = s.run();
    if (r.seconds < 0) {
      p.failed = true;
      return;
    }
    times.push_back(r.seconds);
    keep.peak_kb = std::max(keep.peak_kb, r.peak_kb);
  };
  for (int i = 0; i < repeat; ++i) {
    if (i % 2 == 0) {
      one(ours, a, p.ours);
      one(theirs, b, p.theirs);
    } else {
      one(theirs, b, p.theirs);
      one(ours, a, p.ours);
    }
  }
  p.ours.seconds = p.failed ? -1 : median(a);
  p.theirs.seconds = p.failed || !theirs.run ? -1 : median(b);
  return p;
}

// One line of the table. A negative figure prints as "-".
inline void bench_line(const std::string& workload, double ours_s, double theirs_s, double ours_mb,
                       double theirs_mb, const std::string& note) {
  std::printf("BENCH\t%s\t%s\t%s\t%s\t%s\t%s\n", workload.c_str(), fixed(ours_s, 4).c_str(),
              fixed(theirs_s, 4).c_str(), fixed(ours_mb, 1).c_str(), fixed(theirs_mb, 1).c_str(), note.c_str());
  std::fflush(stdout);
}

// The line of a compared workload; a failed run prints "FAILED" in the note (and no figures).
inline void bench_pair(const std::string& workload, const Pair& p, const std::string& note) {
  if (p.failed) {
    bench_line(workload, -1, -1, -1, -1, "FAILED; " + note);
    return;
  }
  bench_line(workload, p.ours.seconds, p.theirs.seconds, p.ours.peak_kb / 1024.0,
             p.theirs.seconds < 0 ? -1 : p.theirs.peak_kb / 1024.0, note);
}

// Durability notes for the table, beside each figure.
inline constexpr const char* kSqliteDurable = "sqlite3 defaults: rollback journal, synchronous=FULL";
inline constexpr const char* kReadOnly = "read only";

}  // namespace qz::bench
