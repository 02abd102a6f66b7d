// The work area's filter against a model: every move (go_top, go_bottom, skip forward and back, seek,
// and go_to, which ignores it) stands where a list of the records the filter and the deleted setting
// keep says it must, in record order and in an index's order, for filters whose record test is the
// whole condition, a part of it, or nothing; and scan() visits exactly the kept records that pass its
// test, or declines where the bytes alone cannot tell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "runtime/value/text.h"
#include "support/seed.h"
#include "support/status.h"
#include "tests/unit/db/db_fixture.h"
#include "tests/unit/expr/expr_fixture.h"

namespace qz::test {
namespace {

struct Row {
  std::string name, city;
  int age;
  bool deleted;
};

class Filter : public ExprFixture {
 protected:
  Filter() : dir(testing_db::scratch_dir()) { rt.settings().default_dir = dir; }

  // F.DBF of n random records with an index on NAME, open shared in area 1.
  void make(std::mt19937_64& rng, int n) {
    rows.clear();
    Workspace& ws = rt.db();
    ASSERT_TRUE(ws.create_table("F", {{"NAME", 'C', 6, 0}, {"CITY", 'C', 4, 0}, {"AGE", 'N', 3, 0}}).ok());
    ASSERT_TRUE(ws.use("F", OpenMode::Exclusive).ok());
    WorkArea& a = ws.current();
    const char* cities[] = {"ROME", "OSLO", "LIMA"};
    for (int i = 0; i < n; ++i) {
      Row r;
      for (int k = 0; k < 3; ++k) r.name += static_cast<char>('W' + rng() % 4);  // W X Y Z
      r.city = cities[rng() % 3];
      r.age = static_cast<int>(rng() % 90);
      r.deleted = rng() % 5 == 0;
      EXPECT_OK(a.append_blank());
      EXPECT_OK(a.replace("NAME", Value::text(r.name)));
      EXPECT_OK(a.replace("CITY", Value::text(r.city)));
      EXPECT_OK(a.replace("AGE", Value::number(r.age, 3, 0)));
      if (r.deleted) EXPECT_OK(a.delete_record());
      rows.push_back(r);
    }
    physical.resize(rows.size());
    for (uint32_t i = 0; i < physical.size(); ++i) physical[i] = i + 1;
    EXPECT_OK(a.create_index("FNAME", "NAME"));
    EXPECT_OK(ws.close_area());
    EXPECT_OK(ws.use("F", OpenMode::Shared));
    EXPECT_OK(a.open_index("FNAME"));
  }

  // The records in the order given (1-based numbers) that the model keeps.
  std::vector<uint32_t> kept(const std::vector<uint32_t>& order, bool (*keep)(const Row&), bool deleted) const {
    std::vector<uint32_t> out;
    for (uint32_t r : order)
      if (!(deleted && rows[r - 1].deleted) && keep(rows[r - 1])) out.push_back(r);
    return out;
  }

  std::string dir;
  std::vector<Row> rows;
  std::vector<uint32_t> physical;  // the records in record order
};

struct Case {
  const char* text;
  bool (*keep)(const Row&);
};
const Case kCases[] = {
    {"AGE > 40", [](const Row& r) { return r.age > 40; }},                                        // bytes decide
    {"AGE > 40 .AND. CITY = 'OSLO'", [](const Row& r) { return r.age > 40 && r.city == "OSLO"; }},  // bytes decide
    {"AGE < 60 .AND. 'XY' $ NAME", [](const Row& r) { return r.age < 60 && r.name.find("XY") != std::string::npos; }},
    {"'Z' $ NAME .OR. AGE = 3", [](const Row& r) { return r.name.find('Z') != std::string::npos || r.age == 3; }},
    {"AGE > 200", [](const Row&) { return false; }},  // keeps nothing
};

TEST_F(Filter, MovesStandWhereTheModelSays) {
  SeedScope seed;
  std::mt19937_64 rng(seed.seed());
  make(rng, 300);
  WorkArea& a = rt.db().current();
  std::vector<uint32_t> by_name = physical;
  std::stable_sort(by_name.begin(), by_name.end(), [&](uint32_t x, uint32_t y) { return rows[x - 1].name < rows[y - 1].name; });

  for (const Case& c : kCases) {
    for (int order : {0, 1}) {
      for (bool deleted : {false, true}) {
        SCOPED_TRACE(std::string(c.text) + (order ? ", by name" : ", by number") + (deleted ? ", deleted on" : ""));
        rt.settings().deleted = deleted;
        a.set_order(order);
        EXPECT_OK(a.set_filter(c.text));
        EXPECT_EQ(a.filter(), c.text);
        const std::vector<uint32_t>& all = order ? by_name : physical;
        const std::vector<uint32_t> keep = kept(all, c.keep, deleted);
        auto place = [&](uint32_t r) { return static_cast<long>(std::find(all.begin(), all.end(), r) - all.begin()); };
        // The model's pointer: an index into keep, keep.size() at the end of file.
        long at = 0;
        uint32_t off_list = 0;  // a record go_to reached that the filter does not keep
        EXPECT_OK(a.go_top());
        for (int step = 0; step < 120; ++step) {
          const uint32_t want = at < static_cast<long>(keep.size()) ? keep[static_cast<std::size_t>(at)] : 0;
          if (off_list) {
            EXPECT_EQ(a.recno(), off_list);
          } else if (want == 0) {
            ASSERT_TRUE(a.eof()) << "step " << step << " at " << a.recno();
          } else {
            ASSERT_EQ(a.recno(), want) << "step " << step;
          }
          const int move = static_cast<int>(rng() % 6);
          if (move == 0) {
            EXPECT_OK(a.go_top());
            at = 0, off_list = 0;
          } else if (move == 1) {
            EXPECT_OK(a.go_bottom());
            at = keep.empty() ? 0 : static_cast<long>(keep.size()) - 1, off_list = 0;
          } else if (move == 2) {
            const uint32_t r = 1 + static_cast<uint32_t>(rng() % rows.size());
            EXPECT_OK(a.go_to(r));
            // Where the model stands from there: on r when kept, else before the next kept record.
            at = std::lower_bound(keep.begin(), keep.end(), r, [&](uint32_t x, uint32_t y) { return place(x) < place(y); }) -
                 keep.begin();
            off_list = at < static_cast<long>(keep.size()) && keep[static_cast<std::size_t>(at)] == r ? 0 : r;
          } else if (move == 3 && order == 1 && !keep.empty()) {
            const Row& target = rows[keep[rng() % keep.size()] - 1];
            const std::string prefix = target.name.substr(0, 2);
            EXPECT_OK(a.seek(Value::text(prefix)));
            at = std::find_if(keep.begin(), keep.end(), [&](uint32_t r) { return rows[r - 1].name.compare(0, 2, prefix) == 0; }) -
                 keep.begin();
            off_list = 0;
            EXPECT_TRUE(a.found());
          } else {
            const int n = static_cast<int>(rng() % 7) - 3;
            const bool at_end = !off_list && at >= static_cast<long>(keep.size());
            EXPECT_OK(a.skip(n));
            if (n > 0) {
              at = std::min<long>(static_cast<long>(keep.size()), at + n - (off_list ? 1 : 0));
              off_list = 0;
            } else if (n < 0) {
              // Short of kept records behind it the pointer stops on the first one reached, or stays
              // on the record it stood on when it reached none.
              const long size = static_cast<long>(keep.size());
              if (at_end) {
                if (size > 0) at = std::max(0L, size + n);
              } else if (!off_list || at > 0) {
                at = std::max(0L, at + n);
                off_list = 0;
              }
            }
          }
        }
      }
    }
  }
}

TEST_F(Filter, ScanVisitsTheKeptRecordsOrDeclines) {
  SeedScope seed;
  std::mt19937_64 rng(seed.seed());
  make(rng, 500);
  WorkArea& a = rt.db().current();
  const RecordTest young = [&a](const char* rec) { return rec[a.field_offset(2) + 2] < '5'; };  // AGE's last digit
  for (bool deleted : {false, true}) {
    rt.settings().deleted = deleted;
    a.set_order(0);
    EXPECT_OK(a.set_filter("CITY = 'ROME'"));
    EXPECT_OK(a.go_top());
    std::vector<uint32_t> seen;
    bool done = false;
    const uint32_t age_at = a.field_offset(2);
    const WorkArea::Visitor visit = [&](const char* rec) { seen.push_back(static_cast<uint32_t>(std::stoi(std::string(rec + age_at, 3)))); };
    EXPECT_OK(a.scan(young, {&visit, 1}, &done));
    EXPECT_TRUE(done);
    EXPECT_TRUE(a.eof());
    std::vector<uint32_t> want;
    for (uint32_t r : kept(physical, [](const Row& x) { return x.city == "ROME"; }, deleted))
      if (rows[r - 1].age % 10 < 5) want.push_back(static_cast<uint32_t>(rows[r - 1].age));
    EXPECT_EQ(seen, want);
  }
  // Where the bytes cannot tell (an index's order, a filter evaluated record by record): declined,
  // the pointer unmoved.
  for (const char* filter : {"CITY = 'ROME'", "'X' $ NAME"}) {
    a.set_order(std::string(filter)[0] == 'C' ? 1 : 0);
    EXPECT_OK(a.set_filter(filter));
    EXPECT_OK(a.go_top());
    const uint32_t was = a.recno();
    bool done = true;
    const WorkArea::Visitor visit = [](const char*) { ADD_FAILURE() << "visited"; };
    EXPECT_OK(a.scan({}, {&visit, 1}, &done));
    EXPECT_FALSE(done) << filter;
    EXPECT_EQ(a.recno(), was);
  }
}

// A file of 200,003 records (ID N7 = the record number, AGE N3 = ID % 100; every ninth marked
// deleted) written as bytes, so that a shared scan cuts it into parts read at once: the parts' records,
// taken in part order, are every chosen record once, in record order, under the deleted setting and a
// filter alike.
TEST_F(Filter, AScanInPartsVisitsEachChosenRecordOnceInOrder) {
  Workspace& ws = rt.db();
  ASSERT_TRUE(ws.create_table("BIG", {{"ID", 'N', 7, 0}, {"AGE", 'N', 3, 0}}).ok());
  constexpr uint32_t kRecords = 200003;
  std::vector<std::string> records;
  char rec[16];
  for (uint32_t i = 1; i <= kRecords; ++i) {
    std::snprintf(rec, sizeof rec, "%c%7u%3u", i % 9 == 0 ? '*' : ' ', i, i % 100);
    records.emplace_back(rec, 11);
  }
  testing_db::append_records(dir + "/BIG.DBF", records);
  EXPECT_OK(ws.use("BIG", OpenMode::Shared));
  WorkArea& a = ws.current();
  for (bool deleted : {false, true}) {
    for (const char* filter : {"", "AGE < 30"}) {
      SCOPED_TRACE(std::string(filter) + (deleted ? ", deleted on" : ""));
      rt.settings().deleted = deleted;
      EXPECT_OK(a.set_filter(filter));
      EXPECT_OK(a.go_top());
      std::vector<std::vector<uint32_t>> parts(8);
      std::vector<WorkArea::Visitor> visitors;
      for (auto& p : parts) visitors.push_back([&p](const char* r) { p.push_back(static_cast<uint32_t>(std::atoi(std::string(r + 1, 7).c_str()))); });
      const RecordTest odd = [](const char* r) { return (r[7] - '0') % 2 == 1; };  // ID's last digit
      bool done = false;
      EXPECT_OK(a.scan(odd, visitors, &done));
      EXPECT_TRUE(done);
      EXPECT_TRUE(a.eof());
      std::vector<uint32_t> seen, want;
      std::size_t used = 0;
      for (const auto& p : parts) {
        seen.insert(seen.end(), p.begin(), p.end());
        used += !p.empty();
      }
      for (uint32_t i = 1; i <= kRecords; ++i)
        if (i % 2 == 1 && !(deleted && i % 9 == 0) && (!*filter || i % 100 < 30)) want.push_back(i);
      EXPECT_EQ(seen, want);
      if (std::thread::hardware_concurrency() > 1) EXPECT_GT(used, 1u);
    }
  }
}

TEST_F(Filter, RefusedConditionsLeaveTheFilterAndCloseClearsIt) {
  std::mt19937_64 rng(1);
  make(rng, 20);
  WorkArea& a = rt.db().current();
  EXPECT_OK(a.set_filter("  AGE > 10  "));
  EXPECT_EQ(a.filter(), "AGE > 10");
  const Status not_logical = a.set_filter("AGE + 1");
  ASSERT_TRUE(not_logical.is_error());
  EXPECT_EQ(not_logical.kind(), ErrorKind::TypeMismatch);
  EXPECT_EQ(a.filter(), "AGE > 10");
  term().answer('I');
  EXPECT_TRUE(a.set_filter("AGE >").is_error());  // reported, and ignored
  EXPECT_EQ(a.filter(), "AGE > 10");
  EXPECT_OK(a.set_filter("   "));
  EXPECT_EQ(a.filter(), "");
  EXPECT_OK(a.set_filter("AGE > 10"));
  EXPECT_OK(a.close());
  EXPECT_EQ(a.filter(), "");
  EXPECT_TRUE(a.set_filter("AGE > 10").is_error());  // no file
}

}  // namespace
}  // namespace qz::test
