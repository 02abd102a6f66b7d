// Scan benchmark: how near the engine's searches come to the speed of the memory, against the limit:
// a plain loop of our own that reads the CITY field of every record of the mapped data file and
// compares it with a constant (one thread, the file mapped whole and populated, then unmapped). Each
// side runs in a forked child and is timed inside it from the file's open to the search's end (the
// start of a process is bench_pty's and bench_commands' to count); repeats interleaved, medians.
//
//   locate   LOCATE FOR AGE > 30 .AND. CITY = 'CITY999' (no record has it: the search runs to the
//            end), the file opened shared, as the shell searches (CONTINUE searches the same way)
//   filter   SET FILTER TO the same condition, then GO TOP: the filtered move runs to the end
//   count    COUNT FOR the same condition: the records read in parts at once
// Each workload is run twice: as it runs, and with the child (ours and the limit's) bound to the
// first processor, as on a machine of one. A ratio of 2 or less is at least half the limit's speed.
//
//   bench_scan [--records N] [--repeat N] [--only locate,filter,count]
// At the main record count and (not in quick mode) at 4,000,000. The data are bench_engine's.
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "lib/library.h"
#include "runtime/console/headless.h"
#include "runtime/db/workspace.h"
#include "runtime/runtime.h"

namespace {

using namespace qz;
using namespace qz::bench;
namespace fs = std::filesystem;

constexpr const char* kNoneFor = "AGE > 30 .AND. CITY = 'CITY999'";
constexpr std::size_t kCityOffset = 1 + 8 + 30;  // after the flag, ID N(8) and NAME C(30)

std::string g_dir;
std::string g_program_dir;

std::string base_of(uint32_t n) { return "PEOPLE" + std::to_string(n); }

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_scan: %s\n", what.c_str());
  std::exit(1);
}

void ensure_data(uint32_t n) {
  if (fs::exists(g_dir + "/" + base_of(n) + ".DBF")) return;
  const std::string gen = g_program_dir + "/bench_engine --make-data " + std::to_string(n) + " > /dev/null";
  if (sh(gen) != 0 || !fs::exists(g_dir + "/" + base_of(n) + ".DBF")) die("bench_engine could not make the data");
}

void bind_to_first_processor() {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(0, &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) die("sched_setaffinity");
}

// The limit: every record's CITY compared with 'CITY999' straight from the mapped file.
void limit_loop(const std::string& path, bool one) {
  if (one) bind_to_first_processor();
  const int fd = ::open(path.c_str(), O_RDONLY);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) die("open " + path);
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  const char* p = static_cast<const char*>(::mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0));
  if (p == MAP_FAILED) die("mmap");
  uint16_t header = 0, length = 0;
  std::memcpy(&header, p + 8, 2);
  std::memcpy(&length, p + 10, 2);
  const std::size_t records = (size - header) / length;
  std::size_t hits = 0;
  for (std::size_t i = 0; i < records; ++i) hits += std::memcmp(p + header + i * length + kCityOffset, "CITY999", 7) == 0;
  ::munmap(const_cast<char*>(p), size);
  ::close(fd);
  if (hits != 0) die("the limit loop found records");
}

// Ours: the engine's search as the shell makes it, in rt (made before the child is forked, untimed).
void ours(Runtime* rt, const std::string& base, const std::string& workload, bool one) {
  if (one) bind_to_first_processor();
  WorkArea* a = nullptr;
  rt->db().select(1);
  must(rt->db().use(base, OpenMode::Shared));
  a = &rt->db().current();
  bool hit = false;
  if (workload == "locate") {
    must(a->set_locate_text(kNoneFor));
    must(a->go_top());
    must(a->skip_to_candidate(&hit));
    if (!a->eof()) must(a->locate_test(&hit));
    if (!a->eof()) die("locate found a record");
  } else if (workload == "filter") {
    must(a->set_filter(kNoneFor));
    must(a->go_top());
    if (!a->eof()) die("the filter showed a record");
  } else {
    ExprHost* host = rt->db().expr_host();
    auto compiled = host->compile(kNoneFor);
    bool whole = false;
    const RecordTest test = host->record_test(compiled.get(), *a, &whole);
    if (!test || !whole) die("the condition has no whole record test");
    std::vector<uint64_t> counts(8, 0);  // as many parts as the engine reads at once
    std::vector<WorkArea::Visitor> visitors;
    for (std::size_t i = 0; i < counts.size(); ++i) visitors.emplace_back([&counts, i](const char*) { ++counts[i]; });
    must(a->go_top());
    bool done = false;
    must(a->scan(test, visitors, &done));
    uint64_t total = 0;
    for (uint64_t c : counts) total += c;
    if (!done || total != 0) die("count counted records");
  }
  must(a->close());
}

}  // namespace

int main(int argc, char** argv) {
  take_common_options(argc, argv);
  g_dir = data_dir();
  g_program_dir = fs::path(argv[0]).parent_path().string();
  std::string only;
  for (int i = 1; i + 1 < argc; ++i)
    if (!std::strcmp(argv[i], "--only")) only = argv[i + 1];
  std::vector<uint32_t> sizes = {records()};
  if (!quick() && records() != 4000000) sizes.push_back(4000000);
  Runtime rt(std::make_unique<HeadlessTerminal>());
  register_library(rt.functions());
  rt.settings().default_dir = g_dir;
  for (uint32_t n : sizes) {
    ensure_data(n);
    const std::string base = base_of(n);
    const std::string path = g_dir + "/" + base + ".DBF";
    for (const char* workload : {"locate", "filter", "count"}) {
      if (!listed(only, workload)) continue;
      for (bool one : {false, true}) {
        Pair p = interleave(
            3 * repeats(),
            {nullptr,
             [&] {
               return run_child([&] { ours(&rt, base, workload, one); });
             }},
            {nullptr, [&] { return run_child([&] { limit_loop(path, one); }); }});
        const std::string label = std::string("scan: ") + workload + " with no record found, " + std::to_string(n) +
                                  " records" + (one ? ", one processor" : "");
        bench_pair(label, p, "vs the limit loop (one thread, the mapped file), not sqlite3; in process, from the open");
      }
    }
  }
  return 0;
}
