// Writes NTX files with our index module for an independent reader to check: usage
//   ntx_writer <dir>
// For each case <name> it leaves <dir>/<name>.ntx and <dir>/<name>.txt. The text file holds the
// header facts on its first line (key type letter, key expression, key size, unique 0/1) and then one
// line per entry in index order: the key (the number for N and D keys, the bytes for C keys), a tab,
// the record number. Each index is bulk built and then changed by inserts and removes, so that pages
// have been split, borrowed from and merged when the reader walks them.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "runtime/db/index_key.h"
#include "runtime/db/ntx.h"
#include "runtime/value/date.h"

namespace {

using qz::KeyKind;
using Entry = std::pair<std::string, uint32_t>;

struct Case {
  const char* name;
  const char* expression;
  KeyKind kind;
  int size, dec;
  bool unique;
  int bulk, inserts, removes;
};

const Case kCases[] = {
    {"names", "NAME", KeyKind::C, 30, 0, false, 3000, 800, 1200},
    {"ids", "ID", KeyKind::N, 8, 0, false, 2000, 500, 700},
    {"balance", "BALANCE", KeyKind::N, 12, 2, false, 2000, 500, 700},
    {"joined", "JOINED", KeyKind::D, 8, 0, false, 1500, 300, 400},
    {"unique", "CITY", KeyKind::C, 10, 0, true, 1500, 300, 300},
    {"long", "NOTE", KeyKind::C, 250, 0, false, 150, 60, 80},
};

class Gen {
 public:
  Gen(const Case& c, uint32_t seed) : c_(c), rng_(seed) {}
  std::string key() {
    switch (c_.kind) {
      case KeyKind::C: {
        static const char* kNames[] = {"SMITH", "JONES", "M\xDCLLER", "O'HARA", "ABEL", "ZED",
                                       "de la Cruz", "Ng"};
        std::string t = c_.size > 100 ? std::string(static_cast<std::size_t>(c_.size - 10), 'L') : "";
        t += kNames[pick(8)];
        if (pick(2)) t += " " + std::to_string(pick(c_.unique ? 40 : 400));
        return qz::char_key(t, c_.size);
      }
      case KeyKind::N: {
        double limit = std::pow(10.0, c_.size - c_.dec - 2) - 1;
        double v = std::uniform_real_distribution<double>(-limit, limit)(rng_);
        double scale = std::pow(10.0, c_.dec);
        return qz::number_key(std::round(v * scale) / scale, c_.size, c_.dec);
      }
      case KeyKind::D:
        return qz::date_key(pick(15) == 0 ? qz::kBlankDate : qz::day_number(1950, 1, 1) + pick(30000));
      case KeyKind::T: break;  // no case of the table: the reader it writes for takes these as text
    }
    return {};
  }
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

 private:
  const Case& c_;
  std::mt19937 rng_;
};

bool write_case(const std::string& dir, const Case& c) {
  Gen gen(c, 4242);
  std::set<Entry> model;
  auto has_key = [&](const std::string& k) {
    auto it = model.lower_bound({k, 0});
    return it != model.end() && it->first == k;
  };
  qz::NtxBuilder b(c.size);
  uint32_t recno = 1;
  for (int i = 0; i < c.bulk; ++i, ++recno) {
    std::string k = gen.key();
    b.add(k, recno);
    if (!c.unique || !has_key(k)) model.insert({k, recno});
  }
  const std::string base = dir + "/" + c.name;
  qz::NtxStatus st;
  std::unique_ptr<qz::NtxIndex> idx;
  st = qz::NtxIndex::build(qz::create_posix_file(base + ".ntx", &st),
                           {c.expression, c.size, c.dec, c.unique}, b, {}, &idx);
  for (int i = 0; st.ok() && i < c.inserts + c.removes; ++i) {
    if (gen.pick(c.inserts + c.removes) < c.inserts || model.empty()) {
      std::string k = gen.key();
      bool added;
      st = idx->insert(k, recno, &added);
      if (added) model.insert({k, recno});
      ++recno;
    } else {
      auto it = model.begin();
      std::advance(it, gen.pick(static_cast<int>(model.size())));
      st = idx->remove(it->first, it->second);
      model.erase(it);
    }
  }
  if (!st.ok()) {
    std::fprintf(stderr, "%s: %s\n", c.name, st.message().c_str());
    return false;
  }
  idx.reset();
  FILE* out = std::fopen((base + ".txt").c_str(), "wb");
  if (!out) return false;
  std::fprintf(out, "%c\t%s\t%d\t%d\n", static_cast<char>(c.kind), c.expression, c.size,
               c.unique ? 1 : 0);
  for (const Entry& e : model) {
    if (c.kind == KeyKind::C)
      std::fprintf(out, "%s\t%u\n", e.first.c_str(), e.second);
    else if (c.kind == KeyKind::N)
      std::fprintf(out, "%.*f\t%u\n", c.dec, qz::number_from_key(e.first), e.second);
    else
      std::fprintf(out, "%d\t%u\n", e.first[0] == ' ' ? 0 : std::atoi(e.first.c_str()), e.second);
  }
  return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ntx_writer <dir>\n");
    return 2;
  }
  for (const Case& c : kCases)
    if (!write_case(argv[1], c)) return 1;
  return 0;
}
