// Indexes of a work area, with the real expression language evaluating the keys: creation, order,
// seeks, upkeep on every change against a model, reindex, and index files of the classic layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "db_fixture.h"
#include "runtime/console/headless.h"
#include "runtime/runtime.h"
#include "runtime/value/date.h"
#include "runtime/value/format.h"
#include "support/seed.h"
#include "support/status.h"

namespace qz {
namespace {

using testing_db::scratch_dir;

class AreaIndex : public ::testing::Test {
 protected:
  AreaIndex() : dir(scratch_dir()), rt(std::make_unique<HeadlessTerminal>()) {
    rt.settings().default_dir = dir;
    rt.settings().exclusive = false;
  }
  Workspace& ws() { return rt.db(); }
  WorkArea& area() { return rt.db().current(); }
  // People: NAME C10, AGE N(6,1), BORN D; rows of (name, age, yyyymmdd).
  void make(const std::vector<std::tuple<std::string, double, std::string>>& rows) {
    ASSERT_TRUE(ws().create_table("P", {{"NAME", 'C', 10, 0}, {"AGE", 'N', 6, 1}, {"BORN", 'D', 8, 0}}).ok());
    ASSERT_TRUE(ws().use("P", OpenMode::Exclusive).ok());
    for (auto& [n, a, b] : rows) {
      ASSERT_TRUE(area().append_blank().ok());
      EXPECT_OK(area().replace("NAME", Value::text(n)));
      EXPECT_OK(area().replace("AGE", Value::number(a, 6, 1)));
      EXPECT_OK(area().replace("BORN", Value::date(parse_dtos(b))));
    }
  }
  std::string walk() {
    std::string out;
    for (EXPECT_OK(area().go_top()); !area().eof(); EXPECT_OK(area().skip())) out += std::to_string(area().recno()) + " ";
    return out;
  }
  std::string walk_back() {
    std::string out;
    for (EXPECT_OK(area().go_bottom()); !area().bof(); EXPECT_OK(area().skip(-1))) {
      out += std::to_string(area().recno()) + " ";
      if (area().recno() == 0) break;
    }
    return out;
  }
  std::string dir;
  Runtime rt;
};

TEST_F(AreaIndex, CharacterNumericDateAndCompoundKeysOrderTheWalk) {
  make({{"MAY", 30, "20010101"}, {"ADA", -84.9, "19991231"}, {"ZED", 5, "20010101"}, {"BOB", 5, ""},
        {"ADA", 0, "20200202"}});
  struct Case {
    const char* expr;
    const char* order;
  } cases[] = {
      {"NAME", "2 5 4 1 3 "},
      {"AGE", "2 5 3 4 1 "},  // equal keys by record number
      {"BORN", "4 2 1 3 5 "},  // the blank date first
      {"NAME + DTOS(BORN)", "2 5 4 1 3 "},
      {"DTOS(BORN) + NAME", "4 2 1 3 5 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    ASSERT_TRUE(area().create_index("I", c.expr).ok());
    EXPECT_EQ(area().index_count(), 1);
    EXPECT_EQ(area().index_expression(1), c.expr);
    EXPECT_EQ(walk(), c.order);
    std::string back(c.order);
    std::vector<std::string> parts;
    for (std::size_t b = 0, e; (e = back.find(' ', b)) != std::string::npos; b = e + 1) parts.push_back(back.substr(b, e - b + 1));
    std::reverse(parts.begin(), parts.end());
    std::string rev;
    for (auto& p : parts) rev += p;
    EXPECT_EQ(walk_back(), rev);
  }
}

// A key expression of character fields (one, or several joined by +) takes its key bytes straight
// from the record; the index must be the one evaluating the expression builds, byte for byte. The
// parenthesised twin of each expression is evaluated. A variable named like a field does not count:
// the field comes first, as in the evaluator.
TEST_F(AreaIndex, KeysTakenFromTheRecordAreTheEvaluatedKeys) {
  ASSERT_TRUE(ws().create_table("F", {{"NAME", 'C', 10, 0}, {"AGE", 'N', 3, 0}, {"CITY", 'C', 7, 0}}).ok());
  ASSERT_TRUE(ws().use("F", OpenMode::Exclusive).ok());
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; ++i) {
    ASSERT_TRUE(area().append_blank().ok());
    std::string n, c;
    for (int k = static_cast<int>(rng() % 11); k > 0; --k) n += "AB z\x80\xE9"[rng() % 6];
    for (int k = static_cast<int>(rng() % 8); k > 0; --k) c += "XY "[rng() % 3];
    ASSERT_TRUE(area().replace("NAME", Value::text(n)).ok());
    ASSERT_TRUE(area().replace("CITY", Value::text(c)).ok());
    ASSERT_TRUE(area().replace("AGE", Value::number(rng() % 100, 3, 0)).ok());
  }
  rt.vars().assign("NAME", Value::text("a variable"));
  struct Case {
    const char* direct;
    const char* evaluated;
  } cases[] = {
      {"NAME", "(NAME)"},
      {" name + City ", "(NAME + CITY)"},
      {"CITY+NAME+CITY", "(CITY+NAME+CITY)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direct);
    ASSERT_TRUE(area().create_index("D", c.direct).ok());
    ASSERT_TRUE(area().create_index("E", c.evaluated).ok());
    std::string d = testing_db::read_file(dir + "/D.NTX"), e = testing_db::read_file(dir + "/E.NTX");
    ASSERT_EQ(d.size(), e.size());
    constexpr std::size_t kExpression = 22, kExpressionEnd = 278;
    EXPECT_EQ(d.substr(0, kExpression), e.substr(0, kExpression));
    EXPECT_TRUE(d.compare(kExpressionEnd, std::string::npos, e, kExpressionEnd) == 0) << "the trees differ";
    // Upkeep through the record bytes too: a change moves the record in the index.
    ASSERT_TRUE(area().create_index("D", c.direct).ok());
    ASSERT_TRUE(area().go_to(17).ok());
    ASSERT_TRUE(area().replace("NAME", Value::text("\x01FIRST")).ok());
    ASSERT_TRUE(area().replace("CITY", Value::text("\x01")).ok());
    ASSERT_TRUE(area().go_top().ok());
    EXPECT_EQ(area().recno(), 17u);
    ASSERT_TRUE(area().seek(Value::text(c.direct[0] == 'C' ? "\x01" : "\x01FIRST")).ok());
    EXPECT_TRUE(area().found());
    EXPECT_EQ(area().recno(), 17u);
  }
}

TEST_F(AreaIndex, SeekFindsThePrefixOrLeavesTheEnd) {
  make({{"SMITH", 1, ""}, {"SMALL", 2, ""}, {"JONES", 3, ""}, {"SMITH", 4, ""}});
  ASSERT_TRUE(area().create_index("NAMES", "NAME").ok());
  ASSERT_TRUE(area().seek(Value::text("SMITH")).ok());
  EXPECT_TRUE(area().found());
  EXPECT_EQ(area().recno(), 1u);
  EXPECT_OK(area().skip());
  EXPECT_EQ(area().recno(), 4u);
  ASSERT_TRUE(area().seek(Value::text("SM")).ok());  // the first key that begins with it
  EXPECT_EQ(area().recno(), 2u);
  ASSERT_TRUE(area().seek(Value::text("SMZ")).ok());
  EXPECT_FALSE(area().found());
  EXPECT_TRUE(area().eof());
  EXPECT_EQ(area().recno(), 5u);
  EXPECT_EQ(area().seek(Value::number(1, 1, 0)).kind(), ErrorKind::TypeMismatch);
  // The deleted setting passes over deleted records, also when they hold the key sought.
  EXPECT_OK(area().go_to(1));
  EXPECT_OK(area().delete_record());
  rt.settings().deleted = true;
  ASSERT_TRUE(area().seek(Value::text("SMITH")).ok());
  EXPECT_EQ(area().recno(), 4u);
  EXPECT_OK(area().go_to(4));
  EXPECT_OK(area().delete_record());
  ASSERT_TRUE(area().seek(Value::text("SMITH")).ok());
  EXPECT_FALSE(area().found());
  EXPECT_TRUE(area().eof());
  // Numeric and date keys.
  rt.settings().deleted = false;
  ASSERT_TRUE(area().create_index("AGES", "AGE").ok());
  ASSERT_TRUE(area().seek(Value::number(3, 6, 1)).ok());
  EXPECT_EQ(area().recno(), 3u);
  ASSERT_TRUE(area().seek(Value::number(3.5, 6, 1)).ok());
  EXPECT_FALSE(area().found());
  // Without an index a seek is refused.
  area().close_indexes();
  EXPECT_EQ(area().seek(Value::text("X")).kind(), ErrorKind::NotIndexed);
  EXPECT_EQ(area().order(), 0);
}

TEST_F(AreaIndex, EveryOpenIndexFollowsReplaceAppendPackAndZap) {
  make({{"C", 3, ""}, {"A", 1, ""}, {"B", 2, ""}});
  ASSERT_TRUE(area().create_index("BYNAME", "NAME").ok());
  ASSERT_TRUE(area().create_index("BYAGE", "AGE").ok());
  area().close_indexes();
  ASSERT_TRUE(area().open_index("BYNAME").ok());
  ASSERT_TRUE(area().open_index("byage.ntx").ok());
  EXPECT_EQ(area().order(), 1);
  EXPECT_OK(area().go_top());
  ASSERT_EQ(area().recno(), 2u);               // A
  ASSERT_TRUE(area().replace("NAME", Value::text("Z")).ok());
  EXPECT_EQ(area().recno(), 2u);               // the pointer stays on the record ...
  EXPECT_OK(area().skip());
  EXPECT_TRUE(area().eof());                   // ... which is now last in NAME order
  ASSERT_TRUE(area().append_blank().ok());     // a blank name sorts first
  ASSERT_TRUE(area().replace("AGE", Value::number(-1, 6, 1)).ok());
  EXPECT_EQ(walk(), "4 3 1 2 ");
  area().set_order(2);
  EXPECT_EQ(walk(), "4 2 3 1 ");
  EXPECT_OK(area().go_to(3));
  EXPECT_OK(area().delete_record());
  ASSERT_TRUE(area().pack().ok());
  EXPECT_EQ(walk(), "3 2 1 ");  // record numbers after the pack
  area().set_order(1);
  EXPECT_EQ(walk(), "3 1 2 ");
  ASSERT_TRUE(area().seek(Value::text("Z")).ok());
  EXPECT_EQ(area().recno(), 2u);
  ASSERT_TRUE(area().zap().ok());
  EXPECT_EQ(walk(), "");
  ASSERT_TRUE(area().append_blank().ok());
  EXPECT_EQ(walk(), "1 ");
}

TEST_F(AreaIndex, CreationNeedsALockAndBadKeysAreRefused) {
  make({{"A", 1, ""}});
  ws().close_all();
  ASSERT_TRUE(ws().use("P", OpenMode::Shared).ok());
  EXPECT_EQ(area().create_index("I", "NAME").kind(), ErrorKind::NotLocked);
  ASSERT_TRUE(area().flock().ok());
  EXPECT_TRUE(area().create_index("I", "NAME").ok());
  EXPECT_EQ(area().create_index("J", "BORN > BORN").kind(), ErrorKind::TypeMismatch);  // a logical key
  EXPECT_FALSE(std::filesystem::exists(dir + "/J.NTX"));
  EXPECT_EQ(area().reindex().kind(), ErrorKind::NotExclusive);
  EXPECT_EQ(area().open_index("NOSUCH").kind(), ErrorKind::FileOpen);
}

TEST_F(AreaIndex, AKeyAbandonedAtTheErrorReportLeavesNoWrongEntry) {
  make({{"A", 5, ""}, {"B", 4, ""}});
  ASSERT_TRUE(area().create_index("I", "STR(100 / AGE, 8, 2)").ok());
  static_cast<HeadlessTerminal&>(rt.terminal()).answer('A');  // abandon at the error report
  EXPECT_OK(area().go_top());
  const uint32_t r = area().recno();
  EXPECT_THROW(EXPECT_OK(area().replace("AGE", Value::number(0, 6, 1))), AbortCommand);
  EXPECT_EQ(walk(), std::to_string(r == 1 ? 2 : 1) + " ");
  area().close_indexes();  // with the index open, the record's key could not be worked out now
  EXPECT_OK(area().go_to(r));
  EXPECT_OK(area().replace("AGE", Value::number(2, 6, 1)));
  ASSERT_TRUE(area().open_index("I").ok());
  ASSERT_TRUE(area().reindex().ok());
  EXPECT_EQ(walk(), std::to_string(r == 1 ? 2 : 1) + " " + std::to_string(r) + " ");
}

// The model: the records' key values; the expected order is by (key, record number).
struct KeyCase {
  const char* name;
  FieldDesc field;
  const char* expr;  // over the field K and the date field D
};

TEST_F(AreaIndex, ModelOfRandomChangesOverKeyTypesAndSizes) {
  const KeyCase cases[] = {
      {"C1", {"K", 'C', 1, 0}, "K"},
      {"C10", {"K", 'C', 10, 0}, "K"},
      {"C30", {"K", 'C', 30, 0}, "K"},
      {"C250", {"K", 'C', 250, 0}, "K"},
      {"N8.2", {"K", 'N', 8, 2}, "K"},
      {"N5", {"K", 'N', 5, 0}, "K"},
      {"D", {"K", 'D', 8, 0}, "K"},
      {"C10+DTOS", {"K", 'C', 10, 0}, "K + DTOS(D)"},
  };
  const test::SeedScope seeded;
  std::mt19937 rng(seeded.seed());
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ws().close_all();
    std::string file = std::string("M") + std::to_string(&c - cases);
    ASSERT_TRUE(ws().create_table(file, {c.field, {"D", 'D', 8, 0}}).ok());
    ASSERT_TRUE(ws().use(file, OpenMode::Exclusive).ok());
    WorkArea& a = area();
    ASSERT_TRUE(a.create_index(file, c.expr).ok());
    // Values as the model compares them: text, or a number, or a day; plus the date field's text.
    std::vector<std::pair<Value, int32_t>> rows;  // per record: K, D
    std::vector<bool> deleted;
    auto random_value = [&]() -> Value {
      switch (c.field.type) {
        case 'C': {
          std::string s;
          int n = static_cast<int>(rng() % (std::min(c.field.len, 4) + 1));
          for (int i = 0; i < n; ++i) s += static_cast<char>('A' + rng() % 3);
          return Value::text(s);
        }
        case 'N': {
          double lim = c.field.dec ? 9999.0 : 9999.0;
          double v = static_cast<double>(static_cast<int>(rng() % 20000) - 10000) / (c.field.dec ? 100.0 : 1.0);
          return Value::number(std::max(-lim, std::min(lim, v)), c.field.len, c.field.dec);
        }
        default:
          return Value::date(rng() % 5 == 0 ? kBlankDate : day_number(2000, 1, 1) + static_cast<int32_t>(rng() % 40));
      }
    };
    auto stored = [&](const Value& v) {
      // What the field gives back: C padded, N rounded to its decimals.
      if (c.field.type == 'C') {
        std::string s = v.str();
        s.resize(static_cast<std::size_t>(c.field.len), ' ');
        return Value::text(s);
      }
      return v;
    };
    auto less = [&](uint32_t x, uint32_t y) {
      const Value& a1 = rows[x - 1].first;
      const Value& b1 = rows[y - 1].first;
      if (c.field.type == 'C') {
        std::string ka = a1.str(), kb = b1.str();
        if (std::string(c.expr).find("DTOS") != std::string::npos) {
          ka += format_dtos(rows[x - 1].second);
          kb += format_dtos(rows[y - 1].second);
        }
        if (ka != kb) return ka < kb;
      } else if (c.field.type == 'N') {
        if (a1.num() != b1.num()) return a1.num() < b1.num();
      } else if (a1.day() != b1.day()) {
        return a1.day() < b1.day();
      }
      return x < y;
    };
    auto same_key = [&](uint32_t x, uint32_t y) {
      const Value& p = rows[x - 1].first;
      const Value& q = rows[y - 1].first;
      if (c.field.type == 'N') return p.num() == q.num();
      if (c.field.type == 'D') return p.day() == q.day();
      return p.str() == q.str() &&
             (std::string(c.expr).find("DTOS") == std::string::npos || rows[x - 1].second == rows[y - 1].second);
    };
    auto expected = [&] {
      std::vector<uint32_t> order;
      for (uint32_t r = 1; r <= rows.size(); ++r) order.push_back(r);
      std::sort(order.begin(), order.end(), less);
      std::string out;
      for (uint32_t r : order) out += std::to_string(r) + " ";
      return out;
    };
    for (int step = 0; step < 300; ++step) {
      const int op = static_cast<int>(rng() % 10);
      if (op < 4 || rows.empty()) {  // append
        Value v = random_value();
        int32_t d = day_number(2001, 1, 1) + static_cast<int32_t>(rng() % 3);
        ASSERT_TRUE(a.append_blank().ok());
        ASSERT_TRUE(a.replace("K", v).ok());
        ASSERT_TRUE(a.replace("D", Value::date(d)).ok());
        rows.push_back({stored(v), d});
        deleted.push_back(false);
      } else if (op < 7) {  // replace a random record's key
        uint32_t r = 1 + static_cast<uint32_t>(rng() % rows.size());
        Value v = random_value();
        ASSERT_TRUE(a.go_to(r).ok());
        ASSERT_TRUE(a.replace("K", v).ok());
        rows[r - 1].first = stored(v);
      } else if (op < 8) {  // delete, and now and then pack
        uint32_t r = 1 + static_cast<uint32_t>(rng() % rows.size());
        EXPECT_OK(a.go_to(r));
        EXPECT_OK(a.delete_record());
        deleted[r - 1] = true;
        if (rng() % 4 == 0) {
          ASSERT_TRUE(a.pack().ok());
          std::vector<std::pair<Value, int32_t>> kept;
          for (std::size_t i = 0; i < rows.size(); ++i)
            if (!deleted[i]) kept.push_back(rows[i]);
          rows = kept;
          deleted.assign(rows.size(), false);
        }
      } else {  // seek a value some record holds: the first of its key in order
        uint32_t r = 1 + static_cast<uint32_t>(rng() % rows.size());
        Value v = rows[r - 1].first;
        if (std::string(c.expr).find("DTOS") != std::string::npos)
          v = Value::text(v.str() + format_dtos(rows[r - 1].second));
        ASSERT_TRUE(a.seek(v).ok());
        ASSERT_TRUE(a.found());
        // The first record in order whose key equals r's: the lowest record number among them.
        uint32_t first = r;
        for (uint32_t k = 1; k < r && first == r; ++k)
          if (same_key(k, r)) first = k;
        EXPECT_EQ(a.recno(), first) << "seek at step " << step;
      }
      if (step % 25 == 0 || step == 299) {
        ASSERT_EQ(walk(), expected()) << "step " << step;
      }
    }
    ASSERT_TRUE(a.reindex().ok());
    ASSERT_EQ(walk(), expected());
  }
}

}  // namespace
}  // namespace qz
