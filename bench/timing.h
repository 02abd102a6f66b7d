// What the benchmark programs share: a workload run in a child process (timed inside the child, so the
// fork is not counted, and with the child's own peak memory), the best of several runs, and a script
// run by sqlite3's command-line program.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace qz::bench {

inline double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline int sh(const std::string& cmd) { return std::system(cmd.c_str()); }

inline void copy_file(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

struct Result {
  double seconds = -1;  // negative: the run failed
  long peak_kb = 0;
};

// Runs fn in a child process. A child that fails (exit status not 0) gives no time.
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

// The best of repeat runs (prepare runs untimed before each), as the machine may be busy; the peak
// memory is the largest seen.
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

// Runs sql against db with sqlite3's program: the wall time of the whole run (its start-up is a few
// milliseconds). The script goes to script_file, the output to out_file.
inline Result run_sqlite(const std::string& db, const std::string& sql, const std::string& script_file,
                         const std::string& out_file) {
  std::ofstream(script_file) << sql;
  Result r;
  const double t0 = now();
  const int rc = sh("sqlite3 '" + db + "' < '" + script_file + "' > '" + out_file + "'");
  r.seconds = rc == 0 ? now() - t0 : -1;
  return r;
}

}  // namespace qz::bench
