// The browse beside a second user of the same file: a record lock held by the other (the browse's
// five seconds of retries on the virtual clock, the messages, nothing changed), and the other's
// changes seen when a row is drawn again (as each change's lock draws it) and never overwritten with
// what the browse showed before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/browse_rig.h"

namespace qz {
namespace {

using test::BrowseRig;
using test::ShellHarness;
namespace k = key;

struct BrowseShared : ::testing::Test {
  std::string dir = testing_db::scratch_dir();
  BrowseRig b{dir};
  ShellHarness other{dir};
  void SetUp() override {
    other.rt.settings().exclusive = false;
    b.h.make_people({"ANN", "BOB", "CID", "DAN"});  // NAME C10, AGE N3
    b.use("PEOPLE");
    ASSERT_TRUE(other.rt.db().use("PEOPLE").ok());
  }
  WorkArea& theirs() { return other.rt.db().current(); }
  // The other user changes record r: field i to v, or the deletion mark, under the record's lock.
  void they_change(uint32_t r, int i, const Value& v) {
    ASSERT_TRUE(theirs().go_to(r).ok());
    ASSERT_TRUE(theirs().rlock().ok());
    ASSERT_TRUE(theirs().replace(i, v).ok());
    theirs().unlock();
  }
  void they_mark(uint32_t r, bool deleted) {
    ASSERT_TRUE(theirs().go_to(r).ok());
    ASSERT_TRUE(theirs().rlock().ok());
    ASSERT_TRUE((deleted ? theirs().delete_record() : theirs().recall()).ok());
    theirs().unlock();
  }
  Value on_file(uint32_t r, int i) {
    EXPECT_TRUE(theirs().go_to(r).ok());
    return theirs().value(i);
  }
  bool deleted_on_file(uint32_t r) {
    EXPECT_TRUE(theirs().go_to(r).ok());
    return theirs().deleted();
  }
  std::string message_row() { return test::trimmed_row(b.screen(), 24); }
};

TEST_F(BrowseShared, ARecordLockHeldByTheOtherUser) {
  ASSERT_TRUE(theirs().go_to(1).ok());
  ASSERT_TRUE(theirs().rlock().ok());
  struct Case {
    int key;
    const char* message;
  } cases[] = {
      {k::ctrl('u'), " Record already locked..........Delete not done"},
      {k::kCtrlY, " Record already locked..........Delete not done"},
      {'E', " Record already locked..........Edit cannot be done"},
  };
  std::vector<int> keys;
  for (const Case& c : cases) keys.push_back(c.key);
  keys.push_back('x');  // the next key clears the message
  keys.push_back(k::kEsc);
  std::vector<int64_t> ends;
  b.browse(keys, [&](std::size_t i) {
    ends.push_back(b.now());
    if (i < std::size(cases)) {
      EXPECT_EQ(message_row(), cases[i].message);
      EXPECT_EQ(b.screen().cursor_shape(), CursorShape::Hidden);  // no window opened, nothing edited
    }
    if (i == std::size(cases)) EXPECT_EQ(message_row(), "");
  });
  // Each key tried for five seconds: eleven attempts, half a second apart after the first two.
  EXPECT_EQ(ends[0], 5000);
  EXPECT_EQ(ends[1], 10000);
  EXPECT_EQ(ends[2], 15000);
  EXPECT_EQ(on_file(1, 0).str(), "ANN       ");
  EXPECT_FALSE(deleted_on_file(1));
  EXPECT_EQ(b.area().locked_record(), 0u);
}

TEST_F(BrowseShared, ARowDrawnAgainIsReadAgain) {
  b.browse({k::kDown, k::kHome, k::kCtrlPgUp, k::kEsc}, [&](std::size_t i) {
    if (i == 0) they_change(3, 0, Value::text("CLARA"));
    // Home restores the cell of record 2 and highlights record 1: rows 11 are not drawn again yet.
    if (i == 1) EXPECT_EQ(test::trimmed_row(b.screen(), 11).substr(0, 4), " CID");
    if (i == 2) EXPECT_EQ(test::trimmed_row(b.screen(), 11).substr(0, 6), " CLARA");
  });
}

TEST_F(BrowseShared, TheOthersChangesAreNeverOverwrittenWithWhatWasShown) {
  // While the browse stands on record 1, the other user renames it and changes its age; the edit
  // starts from their name, and their age stays.
  std::vector<int> keys = {'x', 'E'};
  for (char c : std::string("ZOE")) keys.push_back(c);
  keys.push_back(k::kEnter);
  // Record 2 deleted by the other while shown unmarked: Ctrl-U (mark) leaves it marked. Record 3
  // recalled by the other while shown marked: Ctrl-U (unmark) leaves it unmarked.
  keys.insert(keys.end(), {k::kDown, k::ctrl('u'), k::kDown, k::ctrl('u'), k::kEsc});
  bool entry_checked = false;
  auto title_mark = [&] { return b.screen().row_text(0).substr(50, 5); };
  b.browse(keys, [&](std::size_t i) {
    switch (i) {
      case 0:
        they_change(1, 0, Value::text("ANNABEL"));
        they_change(1, 1, Value::number(99, 3, 0));
        they_mark(3, true);
        break;
      case 1:  // the entry shows the record as read again under the lock
        EXPECT_EQ(b.screen().row_text(9).substr(1, 10), "ANNABEL   ");
        entry_checked = true;
        break;
      case 6:
        EXPECT_EQ(title_mark(), "     ");
        they_mark(2, true);
        break;
      case 7: EXPECT_EQ(title_mark(), "*DEL*"); break;
      case 8:
        EXPECT_EQ(title_mark(), "*DEL*");  // read when the browse moved onto it
        they_mark(3, false);
        break;
      case 9: EXPECT_EQ(title_mark(), "     "); break;
      default: break;
    }
  });
  EXPECT_TRUE(entry_checked);
  EXPECT_EQ(on_file(1, 0).str(), "ZOEABEL   ");
  EXPECT_EQ(on_file(1, 1).num(), 99);
  EXPECT_TRUE(deleted_on_file(2));
  EXPECT_FALSE(deleted_on_file(3));
}

// Each key that takes the record's lock draws its row again from the record the lock read, before
// the change: what the other user changed while the row was shown (an age, a deletion mark) stands on
// the row and in the title when the entry begins (E on record 1), when the field is blanked (Ctrl-Y on
// record 2) and when the mark is set (Ctrl-U on record 3).
TEST_F(BrowseShared, TheRowIsDrawnAgainFromTheFileOnceItIsLocked) {
  auto title_mark = [&] { return b.screen().row_text(0).substr(50, 5); };
  const std::vector<int> keys = {'x', 'E', k::kEsc, k::kDown, k::kCtrlY, k::kDown, k::ctrl('u'), k::kEsc};
  std::vector<std::string> rows, marks;
  b.browse(keys, [&](std::size_t i) {
    switch (i) {
      case 0:
        they_change(1, 1, Value::number(90, 3, 0));
        they_mark(1, true);
        they_change(2, 1, Value::number(91, 3, 0));
        break;
      case 5: they_change(3, 1, Value::number(93, 3, 0)); break;  // the browse stands on it, unlocked
      case 1:
      case 4:
      case 6:
        rows.push_back(test::trimmed_row(b.screen(), 9 + static_cast<int>(i) / 3));
        marks.push_back(title_mark());
        break;
      default: break;
    }
  });
  EXPECT_EQ(rows, (std::vector<std::string>{"*ANN         90", "             91", "*CID         93"}));
  EXPECT_EQ(marks, (std::vector<std::string>{"*DEL*", "     ", "*DEL*"}));
  EXPECT_EQ(on_file(2, 0).str(), "          ");
  EXPECT_TRUE(deleted_on_file(3));
}

}  // namespace
}  // namespace qz
