// Signs of life on a real terminal: the qzrix binary on a pseudo-terminal of 80 x 25
// (bench/pty_session.h) runs the long commands over a large file, typed at its prompt, while this side
// (the terminal emulator) watches row 24: when the progress line first shows after the Enter, how
// many different lines it showed, how long the command took until the prompt was back, and the
// processor time of the whole run, in its own code and in all (steadier than the time, which the
// disk's writeback sways). With --baseline (another build of qzrix, such as one without the progress
// line), the same commands run by that binary too, interleaved with ours, so that the cost of the
// line shows as a difference.
// Workloads, each typed after USE BIG:
//   index    INDEX ON NAME TO BIGNAME
//   replace  REPLACE ALL AGE WITH AGE
//   locate   LOCATE FOR NAME = 'NOBODY' (no record has it: the search runs to the end)
//   copy     COPY TO BIGOUT SDF
//   pack     PACK (a fresh copy of the file before each run, untimed; every tenth record is deleted)
//
//   bench_progress [--records N] [--copies N (default 5; 1 with BENCH_QUICK)]
//                  [--only index,replace,locate,copy,pack] [--repeat N (default 3)]
//                  [--binary path/to/qzrix] [--baseline path/to/qzrix]
//
// BIG.DBF is bench_engine's file of N records (in $BENCH_DIR; bench_engine beside this program makes
// it when it is missing) repeated --copies times, so that the commands run past the half second after
// which the line appears. Prints one human-readable line and one BENCH line per workload (the
// baseline's time in the note: the table's second column is sqlite3's).
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "bench/pty_session.h"
#include "bench/timing.h"

namespace {

using namespace qz::bench;
namespace fs = std::filesystem;

PtyBench g;
std::string g_work;
std::string g_baseline;
int g_copies = 5;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_progress: %s\n", what.c_str());
  std::exit(1);
}

std::string data_name() { return "PEOPLE" + std::to_string(g.records); }
std::string work_path(const std::string& f) { return g_work + "/" + f; }

// BIG.DBF: the benchmark file's records --copies times over, and a pristine copy for PACK.
void make_big() {
  const std::string from = g.dir + "/" + data_name() + ".DBF";
  ensure_engine_data(g.program_dir, g.dir, g.records);
  const std::string big = work_path("BIG.ORIG");
  const uint64_t want = static_cast<uint64_t>(g.records) * static_cast<uint64_t>(g_copies);
  if (fs::exists(big)) {
    std::ifstream in(big, std::ios::binary);
    unsigned char h[8] = {};
    in.read(reinterpret_cast<char*>(h), 8);
    if (static_cast<uint64_t>(h[4] | h[5] << 8 | h[6] << 16 | static_cast<uint32_t>(h[7]) << 24) == want) return;
  }
  std::printf("making %s: %llu records ...\n", big.c_str(), static_cast<unsigned long long>(want));
  std::fflush(stdout);
  std::ifstream in(from, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto u16 = [&](std::size_t at) { return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at]) |
                                                                         static_cast<unsigned char>(bytes[at + 1]) << 8); };
  const std::size_t header = u16(8), length = u16(10);
  if (bytes.size() < header + static_cast<std::size_t>(g.records) * length) die(from + " is short");
  std::string head = bytes.substr(0, header);
  for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<char>(want >> (8 * i));
  std::ofstream out(big, std::ios::binary | std::ios::trunc);
  out.write(head.data(), static_cast<std::streamsize>(head.size()));
  for (int c = 0; c < g_copies; ++c)
    out.write(bytes.data() + header, static_cast<std::streamsize>(static_cast<std::size_t>(g.records) * length));
  out.put('\x1A');
  if (!out) die("cannot write " + big);
}

void fresh_big() {
  fs::copy_file(work_path("BIG.ORIG"), work_path("BIG.DBF"), fs::copy_options::overwrite_existing);
  ::sync();
}

struct Seen {
  double first = -1;  // seconds from the Enter to the progress line, -1 never
  int lines = 0;      // different progress lines shown
  double user = -1;   // the program's processor time in its own code, the whole run
  double cpu = -1;    // and with the kernel's work for it (the pseudo-terminal's, the writes and syncs)
};

// One run: the time from the Enter to the prompt back, and what row 24 showed meanwhile.
double run_once(const std::string& binary, const std::string& command, Seen* seen) {
  PtySession s({binary}, g_work);
  if (s.until([&] { return at_qzrix_prompt(s); }) < 0) die("no prompt from " + binary);
  s.type("USE BIG\r? 'RE'+'ADY'\r");
  if (s.until([&] { return s.any_row_is("READY") && at_qzrix_prompt(s); }) < 0) die("USE BIG failed:\n" + s.dump());
  std::set<std::string> lines;
  const double t0 = now();
  s.type(command + "\r? 'DO'+'NE'\r");
  const double done = s.until([&] {
    const std::string r = s.row(24);
    if (r.find("... ") != std::string::npos) {
      if (seen->first < 0) seen->first = now() - t0;
      lines.insert(r);
    }
    return s.any_row_is("DONE") && at_qzrix_prompt(s);
  });
  seen->lines = static_cast<int>(lines.size());
  s.type("QUIT\r");
  if (done < 0 || s.until_exit() < 0 || !s.succeeded()) {
    std::fprintf(stderr, "bench_progress: %s did not finish cleanly; its screen:\n%s", command.c_str(), s.dump().c_str());
    return -1;
  }
  seen->user = s.user_seconds();
  seen->cpu = s.cpu_seconds();
  return done - t0;
}

double median_of(std::vector<double> v) {
  if (v.empty() || std::find_if(v.begin(), v.end(), [](double x) { return x < 0; }) != v.end()) return -1;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void workload(const std::string& name, const std::string& command, bool fresh_each) {
  std::vector<double> ours, before, firsts, ours_user, before_user, ours_cpu, before_cpu;
  int most_lines = 0;
  auto ours_once = [&] {
    if (fresh_each) fresh_big();
    Seen seen;
    ours.push_back(run_once(g.binary, command, &seen));
    ours_user.push_back(seen.user);
    ours_cpu.push_back(seen.cpu);
    if (seen.first >= 0) firsts.push_back(seen.first);
    most_lines = std::max(most_lines, seen.lines);
  };
  auto before_once = [&] {
    if (g_baseline.empty()) return;
    if (fresh_each) fresh_big();
    Seen seen;
    before.push_back(run_once(g_baseline, command, &seen));
    before_user.push_back(seen.user);
    before_cpu.push_back(seen.cpu);
  };
  for (int i = 0; i < g.repeat; ++i) {
    if (i % 2 == 0) {
      ours_once();
      before_once();
    } else {
      before_once();
      ours_once();
    }
  }
  const double q = median_of(ours), b = median_of(before);
  const double first = firsts.empty() ? -1 : median_of(firsts);
  const std::string shown = "line after " + fixed(first, 2) + " s, " + std::to_string(most_lines) + " lines shown";
  std::string note = command + "; " + shown;
  const double qu = median_of(ours_user), bu = median_of(before_user);
  const double qc = median_of(ours_cpu), bc = median_of(before_cpu);
  auto processor = [](double user, double all) { return "user " + fixed(user, 3) + " s, all " + fixed(all, 3) + " s"; };
  note += "; processor " + processor(qu, qc);
  std::printf("%-8s qzrix %7.3f s (%s)", name.c_str(), q, processor(qu, qc).c_str());
  if (!g_baseline.empty()) {
    note += "; baseline " + fixed(b, 4) + " s, processor " + processor(bu, bc);
    std::printf(" | baseline %7.3f s (%s)", b, processor(bu, bc).c_str());
  }
  std::printf(" | %s (%zu of %d runs showed it)\n", shown.c_str(), firsts.size(), g.repeat);
  bench_line("progress-" + name, q, -1, -1, -1, note);
}

}  // namespace

int main(int argc, char** argv) {
  g = pty_bench(argc, argv, false);
  g.repeat = std::min(3, g.repeat);
  if (quick()) g_copies = 1;
  for (int i = 1; i + 1 < argc; ++i) {
    if (!std::strcmp(argv[i], "--copies")) g_copies = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--repeat")) g.repeat = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--baseline")) g_baseline = fs::absolute(argv[++i]).string();
  }
  g_work = g.dir + "/progress";
  fs::create_directories(g_work);
  if (!g_baseline.empty() && !fs::exists(g_baseline)) die(g_baseline + " is missing");
  make_big();
  fresh_big();
  std::printf("records: %llu (%s %d times), through a pseudo-terminal 80 x 25; medians of %d\n",
              static_cast<unsigned long long>(g.records) * static_cast<unsigned>(g_copies), data_name().c_str(),
              g_copies, g.repeat);
  if (listed(g.only, "index")) workload("index", "INDEX ON NAME TO BIGNAME", false);
  if (listed(g.only, "replace")) workload("replace", "REPLACE ALL AGE WITH AGE", false);
  if (listed(g.only, "locate")) workload("locate", "LOCATE FOR NAME = 'NOBODY'", false);
  if (listed(g.only, "copy")) workload("copy", "COPY TO BIGOUT SDF", false);
  if (listed(g.only, "pack")) workload("pack", "PACK", true);
  return 0;
}
