// Memo editor benchmark: what a keystroke costs in a memo of a megabyte, with the window drawn again,
// for a text that is one paragraph (every row moves when a word is typed at its top) and for one of
// short lines.
//
//   in process   memo_edit() on a console over a terminal that times each key from its return to the
//                next wait (the work and the redraw); the median, best of the repeats, and the slowest
//   pty          the real program on a pseudo-terminal (bench/pty_session.h): the memo of a data file
//                opened with ? LEN(MEMOEDIT(NOTES, 5, 5, 20, 70, .T.)) at the prompt, then keys sent
//                one at a time, each timed until the screen shows its effect (the cells and the
//                cursor's place); the median, the 90th percentile and the slowest, beside a character
//                typed at the prompt
//
// Prints one line per workload: BENCH <tab> workload <tab> seconds <tab> - <tab> peak MB <tab> - <tab>
// note.   bench_memoedit [--keys N (default 300)] [--repeat N (default 3)]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/pty_session.h"
#include "bench/timing.h"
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
  void take_arrived(std::deque<int>&) override {}                   // a key comes only when waited for
  int wait_key(int64_t) override {
    const double t = bench::now();
    if (next_ > timed_from_) times_.push_back(t - returned_);
    if (next_ >= keys_.size()) throw QuitProgram{};
    returned_ = bench::now();
    return keys_[next_++];
  }
  // A key is always there (or none ever comes again): no descriptor is waited for.
  int wait_key_or(int64_t timeout_ms, std::span<const int>) override { return wait_key(timeout_ms); }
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


// The shell's prompt: row 23 shows " ." and nothing typed.
bool at_prompt(const bench::PtySession& s) {
  std::string r = s.row(23);
  r.erase(r.find_last_not_of(' ') + 1);
  return r == " .";
}

// Row r from column c holds text, and the cursor stands at (cr, cc): the drawing of a key has come
// (the tty back end sends the cells first, the cursor's place last).
bool shows(const bench::PtySession& s, int r, int c, const std::string& text, int cr, int cc) {
  const VTermPos p = s.cursor();
  return p.row == cr && p.col == cc && s.row(r).compare(static_cast<std::size_t>(c), text.size(), text) == 0;
}

double median(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

std::string pty_note(const std::vector<double>& times, const std::string& what) {
  std::vector<double> t = times;
  std::sort(t.begin(), t.end());
  char note[240];
  std::snprintf(note, sizeof note, "median of %zu keys through the real binary, %s; 90th percentile %.6f s, slowest %.6f s",
                t.size(), what.c_str(), t[t.size() * 9 / 10], t.back());
  return note;
}

// One key sent, timed until the screen shows what it should.
double timed_key(bench::PtySession& s, const std::string& bytes, const std::function<bool()>& drawn) {
  const double t0 = bench::now();
  s.type(bytes);
  const double t = s.until(drawn);
  if (t < 0) die("the screen never showed the key's effect:\n" + s.dump());
  return t - t0;
}

// The shell with the memo of record n of the data file open in the MREAD window (rows 5-20, columns
// 5-70), in insert mode; the seconds the memo took to open.
double open_memo(bench::PtySession& s, const std::string& data, int record, const std::string& first_word) {
  if (s.until([&] { return at_prompt(s); }) < 0) die("no prompt");
  s.type("USE " + data + "\rGO " + std::to_string(record) + "\r? 'READY'\r");
  if (s.until([&] { return at_prompt(s) && s.any_row_is("READY"); }) < 0) die("USE and GO:\n" + s.dump());
  const double t0 = bench::now();
  s.type("? LEN(MEMOEDIT(NOTES, 5, 5, 20, 70, .T.))\r");
  const double t = s.until([&] { return shows(s, 5, 5, first_word, 5, 5); });
  if (t < 0) die("the memo window never showed");
  s.type("\x1b[2~");  // Ins
  return t - t0;
}

// The program ends; its peak memory.
double quit(bench::PtySession& s) {
  s.type("\x17");  // Ctrl-W: the length comes back at the prompt
  if (s.until([&] { return at_prompt(s); }) < 0) die("no prompt after the editor");
  s.type("QUIT\r");
  s.until_exit();
  return s.peak_mb();
}

void through_pty(const std::string& qzrix, const std::string& dir, const std::string& data) {
  std::vector<double> t;
  {  // The floor: a character typed at the prompt, drawn in its field.
    bench::PtySession s({qzrix}, dir);
    if (s.until([&] { return at_prompt(s); }) < 0) die("no prompt");
    for (int k = 1; k <= 70; ++k)
      t.push_back(timed_key(s, "x", [&] { return shows(s, 23, 3, std::string(k, 'x'), 23, 3 + k); }));
    s.type("\r");
    s.until([&] { return at_prompt(s); });
    s.type("QUIT\r");
    s.until_exit();
    bench_line("memoedit/pty/prompt-char-floor", median(t), s.peak_mb(),
               pty_note(t, "a character typed at the prompt: the terminal path without the editor"));
  }
  {  // Typing and deleting at the top of the paragraph: every row after the cursor moves.
    bench::PtySession s({qzrix}, dir);
    const double opened = open_memo(s, data, 1, "word");
    t.clear();
    for (int round = 0; round < std::max(1, g_keys / 120); ++round) {
      for (int k = 1; k <= 60; ++k)
        t.push_back(timed_key(s, "x", [&] { return shows(s, 5, 5, std::string(k, 'x') + "w", 5, 5 + k); }));
      for (int k = 59; k >= 0; --k)
        t.push_back(timed_key(s, "\x7f", [&] { return shows(s, 5, 5, std::string(k, 'x') + "w", 5, 5 + k); }));
    }
    char what[120];
    std::snprintf(what, sizeof what, "typing and Backspace at the top of a 1 MB paragraph (opened in %.3f s)", opened);
    const double peak = quit(s);
    bench_line("memoedit/pty/type-top-paragraph", median(t), peak, pty_note(t, what));
  }
  {  // Typing at the end of the paragraph (its last row holds 40 characters).
    bench::PtySession s({qzrix}, dir);
    open_memo(s, data, 1, "word");
    s.type("\x1b[1;5F");  // Ctrl-End
    if (s.until([&] { return s.cursor().row == 20 && s.cursor().col == 45; }) < 0) die("Ctrl-End:\n" + s.dump());
    t.clear();
    for (int round = 0; round < std::max(1, g_keys / 40); ++round) {
      for (int k = 1; k <= 20; ++k)
        t.push_back(timed_key(s, "x", [&] { return shows(s, 20, 45, std::string(k, 'x'), 20, 45 + k); }));
      for (int k = 19; k >= 0; --k)
        t.push_back(timed_key(s, "\x7f", [&] { return shows(s, 20, 45, std::string(k, 'x') + " ", 20, 45 + k); }));
    }
    const double peak = quit(s);
    bench_line("memoedit/pty/type-end-paragraph", median(t), peak, pty_note(t, "typing and Backspace at the end of a 1 MB paragraph"));
  }
  {  // Typing in the middle of the lines: PgDn 1,000 times, then at a line's start.
    bench::PtySession s({qzrix}, dir);
    open_memo(s, data, 2, "some");
    std::string pages;
    for (int i = 0; i < 1000; ++i) pages += "\x1b[6~";
    s.type(pages);
    char line[40];
    std::snprintf(line, sizeof line, "some words on line %06d", 16001);
    if (s.until([&] { return shows(s, 5, 5, line, 5, 5); }) < 0) die("PgDn:\n" + s.dump());
    t.clear();
    for (int round = 0; round < std::max(1, g_keys / 60); ++round) {
      for (int k = 1; k <= 30; ++k)
        t.push_back(timed_key(s, "x", [&] { return shows(s, 5, 5, std::string(k, 'x') + "s", 5, 5 + k); }));
      for (int k = 29; k >= 0; --k)
        t.push_back(timed_key(s, "\x7f", [&] { return shows(s, 5, 5, std::string(k, 'x') + "s", 5, 5 + k); }));
    }
    const double peak = quit(s);
    bench_line("memoedit/pty/type-middle-lines", median(t), peak,
               pty_note(t, "typing and Backspace amid 1 MB of lines, 16,000 lines down"));
  }
  {  // Down through the lines: the cursor to the window's last row, then the window scrolls a line.
    bench::PtySession s({qzrix}, dir);
    open_memo(s, data, 2, "some");
    t.clear();
    for (int k = 1; k <= g_keys; ++k) {
      char line[40];
      std::snprintf(line, sizeof line, "some words on line %06d", k + 1);
      const int row = std::min(5 + k, 20);
      t.push_back(timed_key(s, "\x1b[B", [&] { return shows(s, row, 5, line, row, 5); }));
    }
    const double peak = quit(s);
    bench_line("memoedit/pty/down-through-lines", median(t), peak, pty_note(t, "Down through 1 MB of lines, scrolling"));
  }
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
  through_pty(qzrix, dir, make_data(dir));
  return 0;
}
