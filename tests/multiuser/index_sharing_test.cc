// Two users of one indexed file: each sees the other's index changes (the update counter moves and
// the page cache is dropped), and a rebuilt index renamed over the file is opened again.
#include <gtest/gtest.h>

#include "runtime/console/headless.h"
#include "runtime/runtime.h"
#include "support/status.h"
#include "unit/db/db_fixture.h"

namespace qz {
namespace {

class IndexSharing : public ::testing::Test {
 protected:
  IndexSharing()
      : dir(testing_db::scratch_dir()),
        a(std::make_unique<HeadlessTerminal>()),
        b(std::make_unique<HeadlessTerminal>()) {
    for (Runtime* r : {&a, &b}) {
      r->settings().default_dir = dir;
      r->settings().exclusive = false;
    }
  }
  static std::string walk(WorkArea& w) {
    std::string out;
    for (EXPECT_OK(w.go_top()); !w.eof(); EXPECT_OK(w.skip())) {
      std::string n = w.value(0).str();
      out += n.substr(0, n.find(' ')) + " ";
    }
    return out;
  }
  std::string dir;
  Runtime a, b;
};

TEST_F(IndexSharing, ChangesOfOneUserAreSeenThroughTheOthersIndex) {
  ASSERT_TRUE(a.db().create_table("P", {{"NAME", 'C', 10, 0}}).ok());
  ASSERT_TRUE(a.db().use("P").ok());
  WorkArea& x = a.db().current();
  ASSERT_TRUE(x.flock().ok());
  for (const char* n : {"MIKE", "ALFA", "TANGO"}) {
    ASSERT_TRUE(x.append_blank().ok());
    EXPECT_OK(x.replace("NAME", Value::text(n)));
  }
  ASSERT_TRUE(x.create_index("NAMES", "NAME").ok());
  x.unlock();
  ASSERT_TRUE(b.db().use("P").ok());
  WorkArea& y = b.db().current();
  ASSERT_TRUE(y.open_index("NAMES").ok());
  EXPECT_EQ(walk(y), "ALFA MIKE TANGO ");

  // x appends and renames under record locks; y's seeks and walks follow.
  ASSERT_TRUE(x.append_blank().ok());
  ASSERT_TRUE(x.replace("NAME", Value::text("BRAVO")).ok());
  ASSERT_TRUE(y.seek(Value::text("BRAVO")).ok());
  EXPECT_TRUE(y.found());
  EXPECT_EQ(y.recno(), 4u);
  EXPECT_OK(x.go_top());  // ALFA
  ASSERT_TRUE(x.rlock().ok());
  ASSERT_TRUE(x.replace("NAME", Value::text("ZULU")).ok());
  EXPECT_EQ(walk(y), "BRAVO MIKE TANGO ZULU ");
  ASSERT_TRUE(y.seek(Value::text("ALFA")).ok());
  EXPECT_FALSE(y.found());

  // A rebuild by x (under its file lock) writes a new file: y opens it again.
  x.unlock();
  ASSERT_TRUE(x.flock().ok());
  ASSERT_TRUE(x.create_index("NAMES", "NAME").ok());
  x.unlock();
  EXPECT_OK(x.go_bottom());
  ASSERT_TRUE(x.rlock().ok());
  ASSERT_TRUE(x.replace("NAME", Value::text("ECHO")).ok());
  EXPECT_EQ(walk(y), "BRAVO ECHO MIKE TANGO ");

  // Under its own file lock y trusts its pages without reading the header each move, so the lock
  // itself must read it: a change made just before the lock is seen.
  ASSERT_TRUE(x.replace("NAME", Value::text("YANKEE")).ok());
  x.unlock();
  ASSERT_TRUE(y.flock().ok());
  EXPECT_EQ(walk(y), "BRAVO MIKE TANGO YANKEE ");
}

}  // namespace
}  // namespace qz
