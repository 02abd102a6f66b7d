// The per-area locate condition: a text compiled once, or a callable re-evaluated at each test (the
// shell's condition procedure), with FOUND following every test.
#include <gtest/gtest.h>

#include "db_fixture.h"
#include "runtime/console/headless.h"
#include "runtime/runtime.h"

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
      ws.current().append_blank();
      ws.current().replace("AGE", Value::number(a, 3, 0));
    }
  }
  // LOCATE then CONTINUE as the shell drives them: test, skip, test ...
  uint32_t locate_from_top() {
    WorkArea& a = rt.db().current();
    bool hit = false;
    for (a.go_top(); !a.eof(); a.skip()) {
      EXPECT_TRUE(a.locate_test(&hit).ok());
      if (hit) break;
    }
    return a.recno();
  }
  uint32_t continue_locate() {
    WorkArea& a = rt.db().current();
    bool hit = false;
    for (a.skip(); !a.eof(); a.skip()) {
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
  a.go_top();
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
  a.close();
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

}  // namespace
}  // namespace qz
