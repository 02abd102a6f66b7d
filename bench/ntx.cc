// NTX index workloads on a million keys, in this process: bulk build of C30 names and N8 ids, 10,000
// random seeks, 100,000 inserts into the built index (shared, so each takes the index-update lock).
// The comparison with sqlite3 is bench_commands' (INDEX ON as a whole process). Files go to
// $BENCH_DIR; each figure is also a BENCH line (bench/timing.h).
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "runtime/db/index_key.h"
#include "runtime/db/ntx.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

long peak_rss_mb() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss / 1024;
}

constexpr int kRecords = 1'000'000;
constexpr int kNameSize = 30;
constexpr int kIdSize = 8;

// Names like the generator's: a surname and a given name from pools, so keys repeat a little.
std::vector<std::string> make_names(std::mt19937& rng) {
  static const char* kFirst[] = {"ANNA", "BRUNO", "CARLA", "DIEGO", "EVA", "FRANZ", "GRETA",
                                 "HUGO", "IRIS", "JONAS", "KARIN", "LUKAS", "MARTA", "NILS"};
  std::vector<std::string> names;
  names.reserve(kRecords);
  std::uniform_int_distribution<int> letter('A', 'Z'), len(4, 12), first(0, 13);
  for (int i = 0; i < kRecords; ++i) {
    std::string s;
    for (int j = len(rng); j > 0; --j) s += static_cast<char>(letter(rng));
    s += std::string(", ") + kFirst[first(rng)];
    names.push_back(qz::char_key(s, kNameSize));
  }
  return names;
}

std::unique_ptr<qz::NtxIndex> build(const std::string& path, const char* expr, int size,
                                    const std::vector<std::string>& keys, const char* label) {
  qz::NtxBuilder b(size);
  auto t = Clock::now();
  b.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) b.add(keys[i], static_cast<uint32_t>(i + 1));
  qz::NtxStatus st;
  std::unique_ptr<qz::NtxIndex> idx;
  st = qz::NtxIndex::build_file(path, {expr, size, 0, false}, b, {}, &idx);
  if (!st.ok()) {
    std::fprintf(stderr, "%s\n", st.message().c_str());
    std::exit(1);
  }
  const double ms = ms_since(t);
  std::printf("%-34s %9.1f ms  (peak RSS %ld MB)\n", label, ms, peak_rss_mb());
  qz::bench::bench_line(std::string("ntx: ") + label + " (in process)", ms / 1000, -1, -1, -1,
                        "index synced and renamed; no comparison");
  return idx;
}

}  // namespace

int main() {
  const char* env = std::getenv("BENCH_DIR");
  const std::string dir = env ? env : ".";
  std::mt19937 rng(1);

  std::vector<std::string> names = make_names(rng);
  std::vector<std::string> ids;
  ids.reserve(kRecords);
  for (int i = 0; i < kRecords; ++i) ids.push_back(qz::number_key((i * 7919LL) % 10'000'000, kIdSize, 0));

  auto by_name = build(dir + "/ntx_name.ntx", "NAME", kNameSize, names, "bulk build 1M C30 names");
  build(dir + "/ntx_id.ntx", "ID", kIdSize, ids, "bulk build 1M N8 ids");

  // Random seeks by whole key, each one checked.
  std::uniform_int_distribution<int> any(0, kRecords - 1);
  auto t = Clock::now();
  int missing = 0;
  for (int i = 0; i < 10'000; ++i) {
    bool found;
    if (!by_name->seek(names[static_cast<std::size_t>(any(rng))], &found).ok() || !found) ++missing;
  }
  double seek_ms = ms_since(t);
  std::printf("%-34s %9.1f ms  (%.1f us each, %llu pages read%s)\n", "10,000 random seeks", seek_ms,
              seek_ms / 10, static_cast<unsigned long long>(by_name->stats().page_reads),
              missing ? ", SOME NOT FOUND" : "");
  qz::bench::bench_line("ntx: 10,000 random seeks (in process)", seek_ms / 1000, -1, -1, -1,
                        missing ? "FAILED: some not found" : "read only; no comparison");

  // Inserts into the built index, as appends of new records would make them.
  t = Clock::now();
  for (int i = 0; i < 100'000; ++i) {
    if (!by_name->insert(names[static_cast<std::size_t>(any(rng))], kRecords + 1 + i).ok()) {
      std::fprintf(stderr, "insert failed\n");
      return 1;
    }
  }
  double ins_ms = ms_since(t);
  std::printf("%-34s %9.1f ms  (%.1f us each)\n", "100,000 inserts (shared, locked)", ins_ms,
              ins_ms / 100);
  qz::bench::bench_line("ntx: 100,000 inserts, shared, locked (in process)", ins_ms / 1000, -1, -1, -1,
                        "not synced (no sync per change); no comparison");
  qz::NtxCheck c;
  if (!by_name->check(&c).ok() || c.entries != kRecords + 100'000u) {
    std::fprintf(stderr, "index check failed after the inserts\n");
    return 1;
  }
  std::printf("%-34s %9llu pages, depth %d\n", "index after inserts",
              static_cast<unsigned long long>(c.pages), c.depth);
  std::remove((dir + "/ntx_name.ntx").c_str());
  std::remove((dir + "/ntx_id.ntx").c_str());
  return 0;
}
