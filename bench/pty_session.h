// A program on a pseudo-terminal of 80 x 25 with TERM=xterm-256color, this side playing the terminal
// emulator: everything the program writes is read at once and fed to a screen (libvterm), what a
// terminal answers to the program's queries goes back to it, and typed bytes go out as the program
// takes them. A benchmark types keys as a terminal sends them and pumps until the screen shows what
// it waits for, timing what a user waits for.
//
//   PtySession s({"/path/to/qzrix"}, data_dir);
//   s.until([&] { return s.row(23).compare(0, 3, " . ") == 0; });  // the prompt
//   const double t0 = bench::now();
//   s.type(std::string(pty_keys::kCtrlPgDn));
//   const double waited = s.until([&] { return s.row(24).find("Record No.") != std::string::npos; }) - t0;
//
// After the session, what the programs that time sessions share: the two prompts they wait for (the
// shell's and sqlite3's), a Run and the Runs of one side with their median, the clean way out of a
// session (finish), the human and BENCH lines of a workload (report), and bench_engine's data made
// when missing.
//
// Link with libvterm (and util, for forkpty before glibc 2.34).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/timing.h"

namespace qz::bench {

// Keys as xterm sends them.
namespace pty_keys {
constexpr std::string_view kEnter = "\r";
constexpr std::string_view kEsc = "\x1b";
constexpr std::string_view kPgUp = "\x1b[5~";
constexpr std::string_view kPgDn = "\x1b[6~";
constexpr std::string_view kCtrlPgUp = "\x1b[5;5~";
constexpr std::string_view kCtrlPgDn = "\x1b[6;5~";
}  // namespace pty_keys

class PtySession {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;
  static constexpr double kTimeout = 300;  // the longest until() waits

  // Starts argv[0] (looked up on PATH) in dir with TERM=xterm-256color on an 80 x 25 terminal.
  PtySession(const std::vector<std::string>& argv, const std::string& dir) {
    vt_ = vterm_new(kRows, kCols);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &PtySession::answer, this);  // what a terminal answers to queries
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
    struct winsize ws {};
    ws.ws_row = kRows;
    ws.ws_col = kCols;
    started_ = now();
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ < 0) {
      std::perror("forkpty");
      std::exit(1);
    }
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      setenv("TERM", "xterm-256color", 1);
      unsetenv("NO_COLOR");
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~PtySession() {
    if (!exited_) {
      kill(pid_, SIGKILL);
      reap();
    }
    close(master_);
    vterm_free(vt_);
  }
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  double started() const { return started_; }
  // The program's resident memory now, in MB (from /proc; negative once it has ended).
  double resident_mb() const {
    if (exited_) return -1;
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid_) + "/statm").c_str(), "r");
    if (!f) return -1;
    long size = 0, resident = -1;
    const int got = std::fscanf(f, "%ld %ld", &size, &resident);
    std::fclose(f);
    return got == 2 ? static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20) : -1;
  }

  // Queues bytes to be typed; they go out while until() pumps.
  void type(const std::string& s) { input_ += s; }

  // Pumps input and output until done() holds on the screen (checked whenever all the output written
  // so far has been read) or, with done empty, until the program ended. Returns the time it happened,
  // or a negative number when the program ended first or the time ran out.
  double until(const std::function<bool()>& done) {
    const double deadline = now() + kTimeout;
    char buf[65536];
    for (;;) {
      if (done && done()) return now();
      if (exited_) return done ? -1 : exit_time_;
      const bool writing = sent_ < input_.size();
      struct pollfd p = {master_, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0};
      const int ms = static_cast<int>(std::max(0.0, deadline - now()) * 1000);
      const int r = poll(&p, 1, ms);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return -1;
      if (p.revents & POLLOUT) {
        const ssize_t n = write(master_, input_.data() + sent_, std::min<std::size_t>(input_.size() - sent_, 4096));
        if (n > 0) sent_ += static_cast<std::size_t>(n);
        if (sent_ == input_.size()) {
          input_.clear();
          sent_ = 0;
        }
      }
      if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
        for (;;) {
          const ssize_t n = read(master_, buf, sizeof buf);
          if (n > 0) {
            vterm_input_write(vt_, buf, static_cast<std::size_t>(n));
            continue;
          }
          if (n < 0 && errno == EAGAIN) break;
          if (n < 0 && errno == EINTR) continue;
          exit_time_ = now();  // EIO: the program closed its terminal
          reap();
          break;
        }
      }
    }
  }

  double until_exit() { return until({}); }

  // Row r of the screen as text (characters outside ASCII as '?'), and the cursor.
  std::string row(int r) const {
    std::string s;
    for (int c = 0; c < kCols; ++c) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
      const uint32_t ch = cell.chars[0];
      s += ch == 0 ? ' ' : ch < 0x80 ? static_cast<char>(ch) : '?';
    }
    return s;
  }
  bool any_row_is(const std::string& text) const {
    for (int r = 0; r < kRows; ++r) {
      std::string s = row(r);
      s.erase(s.find_last_not_of(' ') + 1);
      if (s == text) return true;
    }
    return false;
  }
  VTermPos cursor() const {
    VTermPos p;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return p;
  }
  std::string dump() const {
    std::string s;
    for (int r = 0; r < kRows; ++r) s += row(r) + "\n";
    return s;
  }

  bool succeeded() const { return exited_ && WIFEXITED(status_) && WEXITSTATUS(status_) == 0; }
  double peak_mb() const { return usage_.ru_maxrss / 1024.0; }
  // The processor time the program used once it has ended: in its own code, and in the kernel (most
  // of that is the pseudo-terminal's work for each write and read).
  double user_seconds() const { return seconds(usage_.ru_utime); }
  double cpu_seconds() const { return seconds(usage_.ru_utime) + seconds(usage_.ru_stime); }

 private:
  static double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  }
  static void answer(const char* s, std::size_t len, void* self) {
    static_cast<PtySession*>(self)->input_.append(s, len);
  }
  void reap() {
    wait4(pid_, &status_, 0, &usage_);
    exited_ = true;
  }

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  pid_t pid_ = -1;
  int master_ = -1;
  double started_ = 0;
  std::string input_;
  std::size_t sent_ = 0;
  bool exited_ = false;
  double exit_time_ = -1;
  int status_ = 0;
  struct rusage usage_ {};
};

// --- What the benchmarks that time sessions share ---------------------------------------------------

// The shell's prompt: " ." at the start of row 23, the cursor in the field at column 3.
inline bool at_qzrix_prompt(const PtySession& s) {
  const VTermPos p = s.cursor();
  return s.row(23).compare(0, 3, " . ") == 0 && p.row == 23 && p.col == 3;
}

// sqlite3's interactive prompt on the cursor's row.
inline bool at_sqlite_prompt(const PtySession& s) {
  const VTermPos p = s.cursor();
  return s.row(p.row).compare(0, 8, "sqlite> ") == 0 && p.col == 8;
}

// One timed session: the seconds the workload took (negative: the run failed) and the program's peak
// resident memory.
struct Run {
  double seconds = -1;
  double peak_mb = 0;
};

// Ends a session that must leave through its own way out (QUIT, .quit): took with the program's peak
// memory, or a failed run, its screen on stderr, when the program does not end cleanly.
inline Run finish(PtySession& s, const std::string& quit, double took) {
  s.type(quit);
  if (s.until_exit() < 0 || !s.succeeded()) {
    std::fprintf(stderr, "%s: the program did not end cleanly; its screen:\n%s", program_invocation_short_name,
                 s.dump().c_str());
    return Run{};
  }
  return Run{took, s.peak_mb()};
}

// The runs of one side of a workload: the median of their times (none once a run failed), their
// range, and the largest peak memory.
struct Runs {
  std::vector<double> seconds;
  double peak_mb = 0;
  bool failed = false;
  void add(const Run& r) {
    if (r.seconds < 0) failed = true;
    seconds.push_back(r.seconds);
    peak_mb = std::max(peak_mb, r.peak_mb);
  }
  double median() const { return failed ? -1 : bench::median(seconds); }
  double lowest() const { return seconds.empty() ? -1 : *std::min_element(seconds.begin(), seconds.end()); }
  double highest() const { return seconds.empty() ? -1 : *std::max_element(seconds.begin(), seconds.end()); }
};

// The human line and the BENCH line of one workload: ours, beside theirs when there is a comparison.
inline void report(const std::string& name, const Runs& ours, const Runs* theirs, const std::string& note,
                   const char* their_name = "sqlite3") {
  const double q = ours.median();
  const double s = theirs ? theirs->median() : -1;
  std::printf("%-20s qzrix %9.6f s (%s-%s)  peak %6.1f MB", name.c_str(), q, fixed(ours.lowest(), 6).c_str(),
              fixed(ours.highest(), 6).c_str(), ours.peak_mb);
  if (theirs)
    std::printf(" | %s %9.6f s (%s-%s)  peak %6.1f MB | ratio %s", their_name, s, fixed(theirs->lowest(), 6).c_str(),
                fixed(theirs->highest(), 6).c_str(), theirs->peak_mb, q > 0 && s > 0 ? fixed(q / s, 2).c_str() : "-");
  std::printf("%s\n", ours.failed || (theirs && theirs->failed) ? "  FAILED" : "");
  std::printf("BENCH\t%s\t%s\t%s\t%s\t%s\t%s\n", name.c_str(), fixed(q, 6).c_str(), theirs ? fixed(s, 6).c_str() : "-",
              fixed(ours.peak_mb, 1).c_str(), theirs ? fixed(theirs->peak_mb, 1).c_str() : "-", note.c_str());
  std::fflush(stdout);
}

// What every program that times sessions starts from.
struct PtyBench {
  std::string program_dir;  // this program's directory, where bench_engine is too
  std::string binary;       // the qzrix binary: --binary, else the one in the build above program_dir
  std::string dir;          // the data directory (bench/timing.h: data_dir), made when missing
  std::string only;         // --only: the workloads to run, comma-separated (empty: all)
  uint32_t records = 0;     // --records, BENCH_RECORDS, BENCH_QUICK (bench/timing.h: records)
  int repeat = 0;           // --repeat, BENCH_REPEAT, BENCH_QUICK (bench/timing.h: repeats)
};

// Reads the options every such program takes (--records, --repeat, --only, --binary; others are left
// to the program) and makes the data directory; exits when the binary is missing, or sqlite3 when
// with_sqlite asks for it. A program that a terminal closes under stays to report (SIGPIPE ignored).
inline PtyBench pty_bench(int argc, char** argv, bool with_sqlite) {
  PtyBench b;
  b.program_dir = std::filesystem::absolute(argv[0]).parent_path().string();
  b.binary = b.program_dir + "/../qzrix";
  take_common_options(argc, argv);
  b.records = records();
  b.repeat = repeats();
  for (int i = 1; i + 1 < argc; ++i) {
    if (!std::strcmp(argv[i], "--only")) b.only = argv[++i];
    else if (!std::strcmp(argv[i], "--binary")) b.binary = argv[++i];
  }
  b.binary = std::filesystem::absolute(b.binary).lexically_normal().string();
  b.dir = data_dir();
  std::filesystem::create_directories(b.dir);
  auto die = [](const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
    std::exit(1);
  };
  if (with_sqlite && sh("command -v sqlite3 >/dev/null") != 0) die("sqlite3 is needed for the comparison");
  if (!std::filesystem::exists(b.binary)) die(b.binary + " is missing (--binary)");
  signal(SIGPIPE, SIG_IGN);
  return b;
}

// The benchmark data of `records` records in dir (PEOPLE<records>.DBF and sqlite3's .db of the same
// rows), made by bench_engine in program_dir (this program's directory) when either is missing; exits
// when it cannot make them.
inline void ensure_engine_data(const std::string& program_dir, const std::string& dir, uint32_t records) {
  const std::string base = dir + "/PEOPLE" + std::to_string(records);
  if (std::filesystem::exists(base + ".DBF") && std::filesystem::exists(base + ".db")) return;
  const std::string gen = program_dir + "/bench_engine --records " + std::to_string(records) +
                          " --only none --repeat 1 > /dev/null";
  if (sh(gen) != 0 || !std::filesystem::exists(base + ".DBF")) {
    std::fprintf(stderr, "%s: bench_engine could not make the data\n", program_invocation_short_name);
    std::exit(1);
  }
}

}  // namespace qz::bench
