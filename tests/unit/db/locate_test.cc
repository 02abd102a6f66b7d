// The per-area locate condition: a text compiled once, or a callable re-evaluated at each test (the
// shell's condition procedure), with FOUND following every test.
#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "db_fixture.h"
#include "runtime/console/headless.h"
#include "runtime/expr/functions.h"
#include "runtime/runtime.h"
#include "support/status.h"

namespace qz {
namespace {

class Locate : public ::testing::Test {
 protected:
  Locate() : dir(testing_db::scratch_dir()), rt(std::make_unique<HeadlessTerminal>()) {
    rt.settings().default_dir = dir;
    Workspace& ws = rt.db();
    EXPECT_TRUE(ws.create_table("P", {{"NAME", 'C', 8, 0}, {"AGE", 'N', 3, 0}}).ok());
    EXPECT_TRUE(ws.use("P", OpenMode::Exclusive).ok());
    int ages[] = {25, 40, 31, 18, 33};
    for (int a : ages) {
      EXPECT_OK(ws.current().append_blank());
      EXPECT_OK(ws.current().replace("AGE", Value::number(a, 3, 0)));
    }
  }
  // LOCATE then CONTINUE as the shell drives them: test, skip, test ...
  uint32_t locate_from_top() {
    WorkArea& a = rt.db().current();
    bool hit = false;
    for (EXPECT_OK(a.go_top()); !a.eof(); EXPECT_OK(a.skip())) {
      EXPECT_TRUE(a.locate_test(&hit).ok());
      if (hit) break;
    }
    return a.recno();
  }
  uint32_t continue_locate() {
    WorkArea& a = rt.db().current();
    bool hit = false;
    for (EXPECT_OK(a.skip()); !a.eof(); EXPECT_OK(a.skip())) {
      EXPECT_TRUE(a.locate_test(&hit).ok());
      if (hit) break;
    }
    return a.recno();
  }
  std::string dir;
  Runtime rt;
};

TEST_F(Locate, TextConditionFindsAndContinues) {
  WorkArea& a = rt.db().current();
  ASSERT_TRUE(a.set_locate_text("AGE > 30").ok());
  EXPECT_EQ(locate_from_top(), 2u);
  EXPECT_TRUE(a.found());
  EXPECT_EQ(continue_locate(), 3u);
  EXPECT_EQ(continue_locate(), 5u);
  EXPECT_EQ(continue_locate(), 6u);  // end of file
  EXPECT_TRUE(a.eof());
  // The condition is evaluated in its own area even when another area is current.
  rt.db().select(2);
  EXPECT_OK(a.go_top());
  bool hit = true;
  ASSERT_TRUE(a.locate_test(&hit).ok());
  EXPECT_FALSE(hit);
  EXPECT_FALSE(a.found());
  EXPECT_EQ(rt.db().current_number(), 2);
}

TEST_F(Locate, NoConditionYieldsTrueAndANonLogicalOneIsATypeMismatch) {
  WorkArea& a = rt.db().current();
  bool hit = false;
  ASSERT_TRUE(a.locate_test(&hit).ok());
  EXPECT_TRUE(hit);
  EXPECT_TRUE(a.found());
  ASSERT_TRUE(a.set_locate_text("AGE + 1").ok());
  EXPECT_EQ(a.locate_test(&hit).kind(), ErrorKind::TypeMismatch);
  EXPECT_FALSE(a.found());
  // Closing the area forgets the condition.
  EXPECT_OK(a.close());
  ASSERT_TRUE(rt.db().use("P").ok());
  ASSERT_TRUE(rt.db().current().locate_test(&hit).ok());
  EXPECT_TRUE(hit);
}

TEST_F(Locate, ACallableIsEvaluatedAfreshAtEachTest) {
  WorkArea& a = rt.db().current();
  std::string text = "AGE > 30";
  a.set_locate([&] { return rt.expr().eval(text); });
  EXPECT_EQ(locate_from_top(), 2u);
  text = "AGE < 20";  // the condition is the text at the moment of the test
  EXPECT_EQ(continue_locate(), 4u);
}

int g_ticks = 0;  // calls of TICK(), a function with an effect: it counts them and gives .T.
Value tick(Runtime&, std::span<Value>) {
  ++g_ticks;
  return Value::logical(true);
}

// A search may pass over the records the condition's record test rejects (skip_to_candidate) before
// each test: it finds the same records, and what the condition runs is run as often, as testing every
// record, whatever the condition, the deleted setting and the way the file is open.
TEST(LocateRecordTest, PassesOverOnlyWhatTheConditionRejects) {
  const std::string dir = testing_db::scratch_dir();
  Runtime rt(std::make_unique<HeadlessTerminal>());
  rt.settings().default_dir = dir;
  rt.functions().add("TICK", tick, 0, 0);
  rt.vars().assign("LIMIT", Value::number(40, 2, 0));
  rt.vars().assign("ZZZ", Value::number(7, 1, 0));
  Workspace& ws = rt.db();
  ASSERT_TRUE(ws.create_table("R", {{"NAME", 'C', 8, 0}, {"AGE", 'N', 5, 1}, {"ID", 'N', 4, 0}, {"OK", 'L', 1, 0},
                                    {"TAG", 'C', 2, 0}}).ok());
  ASSERT_TRUE(ws.use("R", OpenMode::Exclusive).ok());
  static const char* kNames[] = {"AB", "ABC", "B", "", "MARY", "Z", "ab", "ABCDEFGH"};
  for (int i = 0; i < 400; ++i) {
    WorkArea& a = ws.current();
    ASSERT_TRUE(a.append_blank().ok());
    EXPECT_OK(a.replace("NAME", Value::text(kNames[i % 8])));
    if (i % 11) EXPECT_OK(a.replace("AGE", Value::number((i * 37 % 1000) / 10.0 - 20, 5, 1)));  // blank now and then
    if (i % 13) EXPECT_OK(a.replace("ID", Value::number(i % 5 == 0 ? -(i % 60) : i % 60, 4, 0)));
    EXPECT_OK(a.replace("OK", Value::logical(i % 3 == 0)));
    EXPECT_OK(a.replace("TAG", Value::text(i % 4 == 0 ? "X" : "YZ")));
    if (i % 7 == 3) EXPECT_OK(a.delete_record());
  }
  ASSERT_TRUE(ws.close_area().ok());

  struct Case {
    const char* condition;
    bool record_test;  // whether it has one
    bool whole = true;  // whether that is the whole condition
    bool none = false;  // no record meets it
  } cases[] = {
      {"AGE > 30", true},
      {"AGE >= 30.5 .AND. AGE < 31", true},
      {"30 < AGE", true},
      {"ID = 12", true},
      {"ID <> 12 .AND. ID > -30", true},
      {"ID >= 0.5", true},
      {"ID < 3", true},
      {"NAME = 'AB'", true},
      {"NAME == 'AB      '", true},
      {"NAME < 'M' .AND. NAME # 'B'", true},
      {"OK = .T.", true},
      {"NAME < 'ABD'", true},
      {"NAME < 'ABCDEFGHIJ'", true},
      {"NAME >= 'ab'", true},
      {"'B' < NAME", true},
      {"TAG = 'X' .AND. NAME <> 'Z'", true},
      {"TAG >= 'Y'", true},
      // The field shorter than the constant, under each relation; an empty constant; checks of
      // characters after others (tested first) and more than one of them.
      {"TAG = 'YZA'", true, true, true},
      {"TAG <> 'YZA'", true},
      {"TAG < 'YZA'", true},
      {"TAG <= 'YZA'", true},
      {"TAG > 'YZA'", true, true, true},
      {"NAME > 'ABCDEFGHI'", true},
      {"NAME >= 'ABCDEFGHI'", true},
      {"NAME <= 'ABCDEFGHI'", true},
      {"TAG > 'X'", true},
      {"NAME = ''", true},
      {"NAME > ''", true, true, true},
      {"AGE > 10 .AND. NAME = 'AB' .AND. TAG = 'X'", true},
      {"OK .AND. NAME >= 'B' .AND. TAG < 'YZ'", true},
      {"AGE > 30 .AND. TICK() .AND. NAME = 'AB'", true, false},
      {"TICK() .AND. AGE > 30", false, false},
      {"AGE > 30 .OR. NAME = 'B'", false, false},
      {".NOT. AGE > 30", false, false},
      {"AGE > LIMIT", false, false},
      {"ZZZ > 3 .AND. AGE > 3", false, false},
      {"OK", true},  // a logical field alone is the field = .T.
      {".NOT. OK .AND. AGE > 30", true},
      {"OK .AND. TICK()", true, false},
  };
  for (const bool shared : {false, true})
    for (const bool deleted : {false, true})
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.condition) + (shared ? ", shared" : ", exclusive") + (deleted ? ", SET DELETED ON" : ""));
        rt.settings().deleted = deleted;
        ASSERT_TRUE(ws.use("R", shared ? OpenMode::Shared : OpenMode::Exclusive).ok());
        WorkArea& a = ws.current();
        ASSERT_TRUE(a.set_locate_text(c.condition).ok());
        const auto compiled = rt.expr().host().compile(c.condition);
        bool whole = true;
        EXPECT_EQ(static_cast<bool>(rt.expr().host().record_test(compiled.get(), a, &whole)), c.record_test);
        EXPECT_EQ(whole, c.whole);
        // Each record tested; the rejected ones passed over first; and a record the pass over says
        // meets the condition taken as found without a test.
        enum class Way { kEvery, kPassOver, kTrustMet };
        auto search = [&](Way way, int* ticks, int* trusted) {
          std::vector<uint32_t> hits;
          g_ticks = 0;
          *trusted = 0;
          for (EXPECT_OK(a.go_top()); !a.eof(); EXPECT_OK(a.skip())) {
            bool hit = false;
            if (way != Way::kEvery) {
              EXPECT_TRUE(a.skip_to_candidate(way == Way::kTrustMet ? &hit : nullptr).ok());
              if (a.eof()) break;
              *trusted += hit;
            }
            if (!hit) EXPECT_TRUE(a.locate_test(&hit).ok());
            if (hit) hits.push_back(a.recno());
          }
          *ticks = g_ticks;
          return hits;
        };
        int ticks_every = 0, ticks_passing = 0, ticks_trusting = 0, trusted = 0;
        const std::vector<uint32_t> every = search(Way::kEvery, &ticks_every, &trusted);
        EXPECT_EQ(search(Way::kPassOver, &ticks_passing, &trusted), every);
        EXPECT_EQ(search(Way::kTrustMet, &ticks_trusting, &trusted), every);
        EXPECT_EQ(ticks_passing, ticks_every);
        EXPECT_EQ(ticks_trusting, ticks_every);
        EXPECT_EQ(every.empty(), c.none);
        EXPECT_EQ(trusted > 0, c.whole && !c.none);
      }
}

}  // namespace
}  // namespace qz
