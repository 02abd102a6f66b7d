// Memo editor benchmark: what a keystroke costs in a memo of a megabyte, with the window drawn again,
// for a text that is one paragraph (every row moves when a word is typed at its top) and for one of
// short lines.
//
//   in process   memo_edit() on a console over a terminal that times each key from its return to the
//                next wait (the work and the redraw); the median, best of the repeats, and the slowest
//   pty          the real program on a pseudo-terminal (bench/pty_session.h): the memo of a data file
//                opened with ? LEN(MEMOEDIT(NOTES, 5, 5, 20, 70, .T.)) at the prompt, then keys sent
//                one at a time, each timed until its drawing has arrived; the median and the slowest
//
// Prints one line per workload: BENCH <tab> workload <tab> seconds <tab> - <tab> peak MB <tab> - <tab>
// note.   bench_memoedit [--keys N (default 300)] [--repeat N (default 3)]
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

#include "bench/pty_session.h"
#include "lib/library.h"
#include "runtime/console/headless.h"
#include "runtime/console/keys.h"
#include "runtime/console/memoedit.h"
#include "runtime/error.h"
#include "runtime/runtime.h"

namespace {

using namespace qz;
namespace fs = std::filesystem;

int g_keys = 300;
int g_repeat = 3;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_memoedit: %s\n", what.c_str());
  std::exit(1);
}

// 1,000,000 bytes in one paragraph of equal words (every row full, so a word typed at the top moves a
// word on every row), and about as many in numbered lines of 27 bytes with CR LF.
std::string paragraph() {
  std::string t;
  for (int i = 0; i < 200000; ++i) t += "word ";
  return t;
}
std::string lines() {
  std::string t;
  char line[40];
  for (int i = 1; i <= 37037; ++i) {
    std::snprintf(line, sizeof line, "some words on line %06d\r\n", i);
    t += line;
  }
  return t;
}

void bench_line(const std::string& workload, double seconds, double peak_mb, const std::string& note) {
  char mb[32] = "-";
  if (peak_mb >= 0) std::snprintf(mb, sizeof mb, "%.1f", peak_mb);
  std::printf("BENCH\t%s\t%.9f\t-\t%s\t-\t%s\n", workload.c_str(), seconds, mb, note.c_str());
  std::fflush(stdout);
}

struct Workload {
  const char* name;
  const std::string* text;
  std::vector<int> to_place;  // keys that bring the cursor where the timed keys act
  int key;                    // the timed key, g_keys times
};

// A terminal that hands out a list of keys and times each: from returning a key to the next wait
// for one, which is the editor's work on that key and the redraw (the console draws and presents
// before it waits).
class TimedTerminal final : public Terminal {
 public:
  TimedTerminal(std::vector<int> keys, std::size_t timed_from) : keys_(std::move(keys)), timed_from_(timed_from) {}
  void present(const Screen& screen) override { shown_ = screen; }  // as the headless terminal copies it
  int wait_key(int64_t) override {
    const double t = bench::PtySession::now();
    if (next_ > timed_from_) times_.push_back(t - returned_);
    if (next_ >= keys_.size()) throw QuitProgram{};
    returned_ = bench::PtySession::now();
    return keys_[next_++];
  }
  bool has_colour() const override { return true; }
  Clock& clock() override { return clock_; }
  std::vector<double>& times() { return times_; }

 private:
  std::vector<int> keys_;
  std::size_t timed_from_;
  std::size_t next_ = 0;
  double returned_ = 0;
  std::vector<double> times_;
  Screen shown_;
  VirtualClock clock_;
};

void in_process(const Workload& w) {
  std::vector<int> keys = w.to_place;
  keys.insert(keys.end(), static_cast<std::size_t>(g_keys), w.key);
  keys.push_back(key::ctrl('w'));
  std::vector<double> all;
  double median = -1;
  for (int i = 0; i < g_repeat; ++i) {
    TimedTerminal term(keys, w.to_place.size());
    Settings settings;
    Console con(term, settings);
    con.set_insert_mode(true);
    if (memo_edit(con, *w.text, 5, 5, 20, 70, true).empty()) die("the editor gave nothing back");
    std::vector<double>& t = term.times();
    std::sort(t.begin(), t.end());
    if (median < 0 || t[t.size() / 2] < median) median = t[t.size() / 2];
    all.insert(all.end(), t.begin(), t.end());
  }
  std::sort(all.begin(), all.end());
  char note[160];
  std::snprintf(note, sizeof note, "median of %d keys with their redraw, 1 MB memo, on the headless console; slowest %.6f s",
                g_keys, all.back());
  bench_line(std::string("memoedit/headless/") + w.name, median, -1, note);
}

// MEMO1MB.DBF: record 1 holds the paragraph, record 2 the lines.
std::string make_data(const std::string& dir) {
  const std::string base = "MEMO1MB";  // made afresh each run: a few milliseconds
  for (const char* ext : {".DBF", ".DBT"}) fs::remove(dir + "/" + base + ext);
  Runtime rt(std::make_unique<HeadlessTerminal>(false));
  rt.settings().default_dir = dir;
  Workspace& ws = rt.db();
  if (!ws.create_table(base, {{"ID", 'N', 8, 0}, {"NOTES", 'M', 10, 0}}).ok()) die("create " + base);
  if (!ws.use(base, OpenMode::Exclusive).ok()) die("open " + base);
  WorkArea& a = ws.current();
  const std::string texts[] = {paragraph(), lines()};
  for (int i = 0; i < 2; ++i) {
    if (!a.append_blank().ok() || !a.replace(0, Value::number(i + 1, 8, 0)).ok() ||
        !a.replace(1, Value::memo(texts[i])).ok())
      die("write " + base);
  }
  if (!a.close().ok()) die("close " + base);
  return base;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The floor of the figures above: a character typed at the prompt, drawn in its field, through the
// same pseudo-terminal.
void prompt_floor(const std::string& qzrix, const std::string& dir) {
  bench::PtySession s(qzrix, dir);
  if (!s.started()) die("cannot start " + qzrix);
  s.settle(bench::PtySession::now(), 0.2);
  std::vector<double> times;
  for (int i = 0; i < std::min(g_keys, 70); ++i) times.push_back(s.key("x"));
  s.send("\r");
  s.settle();
  s.send("QUIT\r");
  const double peak = s.finish();
  std::sort(times.begin(), times.end());
  if (times.front() < 0) die("no drawing after a key at the prompt");
  bench_line("memoedit/pty/prompt-char-floor", times[times.size() / 2], peak,
             "median of a character typed at the prompt: what the terminal path costs without the editor");
}

struct PtyWorkload {
  const char* name;
  int record;
  std::string to_place;  // bytes sent untimed once the window is there
  std::string key;       // the timed key
};

void through_pty(const std::string& qzrix, const std::string& dir, const std::string& data, const PtyWorkload& w) {
  bench::PtySession s(qzrix, dir);
  if (!s.started()) die("cannot start " + qzrix);
  s.settle(bench::PtySession::now(), 0.2);
  s.send("USE " + data + "\r");
  s.settle();
  s.send("GO " + std::to_string(w.record) + "\r");
  s.settle();
  const double asked = bench::PtySession::now();
  s.send("? LEN(MEMOEDIT(NOTES, 5, 5, 20, 70, .T.))\r");
  const double opened = s.settle(asked);
  s.send("\x1b[2~");  // Ins: insert mode, where typing moves the rest of the paragraph
  s.settle();
  if (!w.to_place.empty()) {
    s.send(w.to_place);
    s.settle(bench::PtySession::now(), 0.1);
  }
  std::vector<double> times;
  for (int i = 0; i < g_keys; ++i) {
    const double t = s.key(w.key);
    if (t < 0) die(std::string("no drawing after a key in ") + w.name);
    times.push_back(t);
  }
  s.send("\x17");  // Ctrl-W: the length comes back at the prompt
  s.settle();
  s.send("QUIT\r");
  const double peak = s.finish();
  std::sort(times.begin(), times.end());
  char note[200];
  std::snprintf(note, sizeof note,
                "median of %d keys through the real binary; 90th percentile %.6f s, slowest %.6f s; opening the "
                "memo %.3f s",
                g_keys, times[times.size() * 9 / 10], times.back(), opened);
  bench_line(std::string("memoedit/pty/") + w.name, times[times.size() / 2], peak, note);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--keys") && i + 1 < argc) g_keys = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc) g_repeat = std::max(1, std::atoi(argv[++i]));
    else die(std::string("unknown argument ") + argv[i]);
  }
  const std::string para = paragraph(), text_lines = lines();
  using namespace key;
  const Workload workloads[] = {
      {"type-top-paragraph", &para, {}, 'x'},
      {"type-end-paragraph", &para, {kCtrlEndDistinct}, 'x'},
      {"backspace-end-paragraph", &para, {kCtrlEndDistinct}, kBackspace},
      {"type-middle-lines", &text_lines, std::vector<int>(1000, kPgDn), 'x'},
      {"enter-top-paragraph", &para, {}, kEnter},
      {"down-through-lines", &text_lines, {}, kDown},
  };
  for (const Workload& w : workloads) in_process(w);

  const char* bench_dir = std::getenv("BENCH_DIR");
  const std::string dir = fs::absolute(bench_dir && *bench_dir ? bench_dir : "build/bench-data").string();
  fs::create_directories(dir);
  const std::string qzrix = fs::absolute(fs::path(argv[0]).parent_path() / ".." / "qzrix").lexically_normal().string();
  if (!fs::exists(qzrix)) die(qzrix + " is missing");
  const std::string data = make_data(dir);
  const PtyWorkload pty_workloads[] = {
      {"type-top-paragraph", 1, "", "x"},
      {"type-end-paragraph", 1, "\x1b[1;5F", "x"},
      {"type-middle-lines", 2, repeat("\x1b[6~", 1000), "x"},  // PgDn
      {"down-through-lines", 2, "", "\x1b[B"},
  };
  prompt_floor(qzrix, dir);
  for (const PtyWorkload& w : pty_workloads) through_pty(qzrix, dir, data, w);
  return 0;
}
