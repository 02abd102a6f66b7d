// The progress line on row 24: when it appears, what it says, how often it asks the loop, and that
// the row is given back exactly as it was.
#include <gtest/gtest.h>

#include <string>

#include "runtime/console/progress_line.h"
#include "unit/console/rig.h"

namespace qz {
namespace {

using test::Rig;

struct ProgressLineTest : ::testing::Test {
  Rig r;
  // Must stay declared after r: members are built in order, and the line is bound to r's console.
  ProgressLine line{r.con};
  void advance(int64_t ms) { r.term.vclock().advance(ms); }
  // The row as the console holds it, which can be ahead of what shown24() sees, the row last
  // presented to the terminal.
  std::string model24() { return r.row(24); }
  std::string shown24() { return r.term.shown().row_text(24); }
  static std::string padded(std::string s) {
    s.resize(kCols, ' ');
    return s;
  }
};

// A done count above the total is shown as the total, and a total of 0 means unknown: the "of"
// part goes, and a percentage is left out altogether.
TEST_F(ProgressLineTest, Texts) {
  struct Case {
    uint64_t done, total;
    ProgressUnit unit;
    const char* text;
  } cases[] = {
      {412000, 1000000, ProgressUnit::Records, "Indexing X.DBF... 412,000 of 1,000,000 records"},
      {0, 999, ProgressUnit::Records, "Indexing X.DBF... 0 of 999 records"},
      {1002, 1000, ProgressUnit::Records, "Indexing X.DBF... 1,000 of 1,000 records"},  // appended meanwhile
      {12345, 0, ProgressUnit::Records, "Indexing X.DBF... 12,345 records"},
      {41, 100, ProgressUnit::Percent, "Indexing X.DBF... 41%"},
      {7, 0, ProgressUnit::Percent, "Indexing X.DBF..."},
      {3, 11, ProgressUnit::Attempts, "Indexing X.DBF... 3 of 11"},
      {3, 0, ProgressUnit::Attempts, "Indexing X.DBF... 3"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgressLine::text("Indexing X.DBF", c.done, c.total, c.unit), c.text);
}

TEST_F(ProgressLineTest, AppearsAfterHalfASecondAndGivesTheRowBack) {
  r.con.set_colour("W/B,W/R,B");
  r.con.say(24, 1, "An earlier message");
  // The colour changes after the message is written, so a row given back in the current colours
  // instead of its saved ones would fail the comparison at the end.
  r.con.set_colour("GR+/B");
  const Screen::Row before = r.con.screen().row(24);
  r.con.set_cursor(23, 7);
  r.con.refresh();
  const int presents = r.term.presents();
  {
    ProgressMeter m(&line, "Packing PEOPLE.DBF", 1000);
    for (uint64_t i = 0; i < 400; ++i) {
      advance(1);
      m.tick(i);
    }
    EXPECT_EQ(model24(), padded(" An earlier message"));  // 400 ms: nothing yet
    EXPECT_EQ(r.term.presents(), presents);
    for (uint64_t i = 400; i < 1000; ++i) {
      advance(1);
      m.tick(i);
    }
    // The text starts in column 1; column 0 stays blank.
    EXPECT_EQ(shown24().find("Packing PEOPLE.DBF... "), 1u);
    EXPECT_NE(shown24().find(" of 1,000 records"), std::string::npos);
    EXPECT_EQ(r.con.screen().at(24, 1).attr, r.con.colours().standard);
    // Brought to the screen on appearing, then at most ten times a second: 500 ms, 100 ms each after.
    EXPECT_GE(r.term.presents() - presents, 5);
    // One present at about 500 ms and one for each further 100 ms up to 1000 ms makes about six;
    // the bounds leave one either way.
    EXPECT_LE(r.term.presents() - presents, 7);
    EXPECT_EQ(r.con.row(), 23);
    EXPECT_EQ(r.con.col(), 7);
  }
  // The meter's destructor has run by now, and that alone gives the row back; there is no explicit
  // call to finish.
  EXPECT_EQ(r.con.screen().row(24), before);  // characters and colours
  EXPECT_EQ(r.con.row(), 23);
  EXPECT_EQ(r.con.col(), 7);
}

// A hundred ticks of 4 ms come to 400 ms, short of the half second, so neither the row nor the
// count of presents may change.
TEST_F(ProgressLineTest, WorkShorterThanHalfASecondIsNeverSeen) {
  r.con.refresh();
  const int presents = r.term.presents();
  {
    ProgressMeter m(&line, "Indexing PEOPLE.DBF", 100);
    for (uint64_t i = 0; i < 100; ++i) {
      advance(4);
      m.tick(i);
    }
  }
  EXPECT_EQ(r.term.presents(), presents);
  EXPECT_EQ(model24(), padded(""));
}

TEST_F(ProgressLineTest, CellsDrawnOverWhileShownStayAsDrawn) {
  {
    ProgressMeter m(&line, "Replacing NAME", 0);
    advance(600);
    m.tick(1);
    ASSERT_EQ(model24().substr(0, 18), " Replacing NAME...");
    // Column 60 lies beyond the progress text. When the meter ends, its own text must go, while
    // these cells keep both their characters and their colour.
    r.con.screen().put(24, 60, "MINE", 0x1E);
  }
  EXPECT_EQ(model24(), padded(std::string(60, ' ') + "MINE"));
  EXPECT_EQ(r.con.screen().at(24, 60).attr, 0x1E);
}

// The half second is not waited for again when work follows shown work with no time between, so
// the row does not blink off between the steps of one command. After a pause of 1000 ms the wait
// starts afresh, and a first tick draws nothing.
TEST_F(ProgressLineTest, WorkRightAfterShownWorkShowsAtOnceWorkLaterWaitsAgain) {
  {
    ProgressMeter pack(&line, "Packing PEOPLE.DBF", 10);
    advance(600);
    pack.tick(10);
  }
  EXPECT_EQ(model24(), padded(""));
  {
    ProgressMeter index(&line, "Indexing PEOPLE.DBF", 10);
    index.tick(1);
    EXPECT_EQ(model24(), padded(" Indexing PEOPLE.DBF... 1 of 10 records"));
  }
  advance(1000);  // the user typed another command meanwhile
  {
    ProgressMeter next(&line, "Searching PEOPLE.DBF", 10);
    next.tick(1);
    EXPECT_EQ(model24(), padded(""));
  }
}

// The outer line is already showing, so the inner one appears on its first tick. When the inner
// meter ends, the outer text returns with its last count, 40, without another outer tick; only the
// end of the outer meter uncovers "OLD".
TEST_F(ProgressLineTest, InnerWorkShowsThenTheOuterComesBack) {
  r.con.say(24, 1, "OLD");
  const Screen::Row before = r.con.screen().row(24);
  {
    ProgressMeter outer(&line, "Rebuilding PEOPLE.DBF", 100);
    advance(600);
    outer.tick(40);
    {
      ProgressMeter inner(&line, "Indexing PEOPLE.DBF", 50);
      inner.tick(5);
      EXPECT_EQ(model24(), padded(" Indexing PEOPLE.DBF... 5 of 50 records"));
    }
    EXPECT_EQ(model24(), padded(" Rebuilding PEOPLE.DBF... 40 of 100 records"));
  }
  EXPECT_EQ(r.con.screen().row(24), before);
}

// The delay runs from the start of the outermost work. At 300 + 150 = 450 ms nothing shows; at 550
// ms the inner line does, although the inner meter itself has run for only 250 ms.
TEST_F(ProgressLineTest, InnerWorkIsDueWhenTheOuterIs) {
  ProgressMeter outer(&line, "Packing PEOPLE.DBF", 100);
  advance(300);
  outer.tick(100);
  ProgressMeter inner(&line, "Indexing PEOPLE.DBF", 100);
  advance(150);
  inner.tick(10);
  EXPECT_EQ(model24(), padded(""));
  advance(100);  // half a second since the pack began
  inner.tick(20);
  EXPECT_EQ(model24(), padded(" Indexing PEOPLE.DBF... 20 of 100 records"));
}

TEST_F(ProgressLineTest, WorkSetUpLateCountsFromItsStart) {
  // The last argument is the time the work had already run before the meter was made: 450 + 40 =
  // 490 ms is still too early, 450 + 60 = 510 ms is due.
  ProgressMeter m(&line, "Searching PEOPLE.DBF", 100, ProgressUnit::Records, ProgressShow::AfterAMoment, 450);
  advance(40);
  m.tick(10);
  EXPECT_EQ(model24(), padded(""));
  advance(20);
  m.tick(20);
  EXPECT_EQ(model24(), padded(" Searching PEOPLE.DBF... 20 of 100 records"));
}

// With AtOnce neither the half second nor the spacing between updates applies: the clock never
// moves here, yet each tick rewrites the row. Only the console's copy changes; the count of
// presents stays the same.
TEST_F(ProgressLineTest, AWaitShowsAtOnceEveryAttemptAndLeavesPresentingToItsWait) {
  r.con.refresh();
  const int presents = r.term.presents();
  {
    ProgressMeter wait(&line, "Waiting for the file lock", 11, ProgressUnit::Attempts, ProgressShow::AtOnce);
    for (uint64_t attempt = 1; attempt <= 3; ++attempt) {
      wait.tick(attempt);  // back to back: each one counts
      EXPECT_EQ(model24(), padded(" Waiting for the file lock... " + std::to_string(attempt) + " of 11"));
    }
  }
  EXPECT_EQ(r.term.presents(), presents);
  EXPECT_EQ(model24(), padded(""));
}

// The meter asks the sink rarely on a fast loop and about every 10 ms on a slow one.
struct CountingSink final : ProgressSink {
  explicit CountingSink(ProgressSink& to) : to_(to) {}
  void begin(std::string_view what, uint64_t total, ProgressUnit unit, ProgressShow show, int64_t ran_ms) override {
    to_.begin(what, total, unit, show, ran_ms);
  }
  uint64_t report(uint64_t done) override {
    ++reports;
    // The answer is handed back unchanged, so the meter behaves as it would when talking to the
    // wrapped sink directly, and counting does not alter what is counted.
    return to_.report(done);
  }
  void end() override { to_.end(); }
  ProgressSink& to_;
  int reports = 0;
};

TEST_F(ProgressLineTest, TheLoopIsAskedRarely) {
  CountingSink fast(line);
  {
    ProgressMeter m(&fast, "Indexing PEOPLE.DBF", 1000000);
    for (uint64_t i = 0; i < 1000000; ++i) m.tick(i);  // the clock does not move
  }
  // At most 244 + 20 = 264 reports for a million ticks.
  EXPECT_LE(fast.reports, 1000000 / 4096 + 20);
  CountingSink slow(line);
  {
    ProgressMeter m(&slow, "Indexing PEOPLE.DBF", 2000);
    for (uint64_t i = 0; i < 2000; ++i) {  // a millisecond a record: two seconds
      advance(1);
      m.tick(i);
    }
  }
  // Two seconds at one report about every 10 ms gives some 200. The lower bound catches a meter
  // that skips too many ticks on a slow loop, the upper one a meter that asks nearly every time.
  EXPECT_GE(slow.reports, 100);
  EXPECT_LE(slow.reports, 250);
}

}  // namespace
}  // namespace qz
