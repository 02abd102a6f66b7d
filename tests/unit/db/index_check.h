// An index walked entry by entry against its data file, as the kill and fault tests judge what a
// command left: either the next open knows the index may be out of date, or every entry's key is
// the key expression evaluated on the record it names and every record is named exactly once.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lib/library.h"
#include "runtime/console/headless.h"
#include "runtime/db/index_key.h"
#include "runtime/db/ntx.h"
#include "runtime/runtime.h"
#include "support/status.h"

namespace qz::testing_db {

struct IndexVerdict {
  bool stale = false;  // the open knows (notice kIndexStale or kIndexDamaged)
  std::string wrong;   // empty when the index is true to the data
};

inline std::unique_ptr<Runtime> make_runtime(const std::string& dir) {
  auto rt = std::make_unique<Runtime>(std::make_unique<HeadlessTerminal>());
  register_library(rt->functions());
  rt->settings().default_dir = dir;
  rt->settings().exclusive = false;
  return rt;
}

// Each of the indexes on dbf judged in one run time (opened alone, in turn). An index the open knows
// may be stale is walked too when walk_stale.
inline std::vector<IndexVerdict> check_indexes(const std::string& dir, const std::string& dbf,
                                               const std::vector<std::string>& ntxs, bool walk_stale = false) {
  std::vector<IndexVerdict> out;
  auto rt = make_runtime(dir);
  Workspace& ws = rt->db();
  for (const std::string& ntx : ntxs) {
    IndexVerdict& v = out.emplace_back();
    Status st = ws.use(dbf, OpenMode::Shared);
    if (!st.ok()) {
      v.wrong = "data file: " + st.message();
      continue;
    }
    WorkArea& a = ws.current();
    st = a.open_index(ntx);
    if (st.is_error()) {
      v.wrong = "index open: " + st.message();
      continue;
    }
    if (a.index_stale(1)) {
      v.stale = true;
      if (!walk_stale) continue;
    }
    NtxStatus ns;
    std::unique_ptr<NtxIndex> idx;
    ns = NtxIndex::open(open_posix_file(a.index_path(1), false, &ns), NtxOptions{}, &idx);
    if (!ns.ok()) {
      v.wrong = "walk: " + ns.message();
      continue;
    }
    const uint32_t count = a.lastrec();
    std::map<uint32_t, int> seen;
    for (ns = idx->first(); ns.ok() && !idx->eof() && v.wrong.empty(); ns = idx->next()) {
      const uint32_t r = idx->recno();
      const std::string key(idx->key());
      if (r < 1 || r > count) {
        v.wrong = "a key names record " + std::to_string(r) + " of " + std::to_string(count);
        break;
      }
      ++seen[r];
      EXPECT_OK(a.go_to(r));
      const Value value = rt->expr().eval(idx->expression());
      const KeyKind kind = value.type() == Type::N ? KeyKind::N : value.type() == Type::D ? KeyKind::D : KeyKind::C;
      std::string want;
      make_key(value, KeyShape{kind, idx->key_size(), idx->decimals()}, &want);
      if (want != key) v.wrong = "record " + std::to_string(r) + " is filed under '" + key + "', its key is '" + want + "'";
    }
    if (!ns.ok()) v.wrong = "walk: " + ns.message();
    for (uint32_t r = 1; r <= count && v.wrong.empty(); ++r)
      if (seen[r] != 1) v.wrong = "record " + std::to_string(r) + " is named " + std::to_string(seen[r]) + " times";
  }
  return out;
}

inline IndexVerdict check_index(const std::string& dir, const std::string& dbf, const std::string& ntx,
                                bool walk_stale = false) {
  return check_indexes(dir, dbf, {ntx}, walk_stale).front();
}

}  // namespace qz::testing_db
