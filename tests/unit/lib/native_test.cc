// The native routines: CURSOR on the terminal's cursor, DISKSPACE, GETE and the header facts.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cstdlib>

#include "lib/cursor.h"
#include "tests/unit/expr/expr_fixture.h"

namespace qz::test {
namespace {

// Checks the native routines by evaluating calls to them and comparing the result, or the cursor
// shape left on the screen, with the expected one. The cursor keyword table is also tested
// directly, without a console. Expected disk space and environment values are read from the
// running system, so those tests follow the machine they run on. The derived fixture changes only
// the kind of display, which selects the other column of cursor values.
class Native : public ExprFixture {
 protected:
  CursorShape shape() { return rt.console().screen().cursor_shape(); }
};

class NativeMono : public Native {
 protected:
  bool colour_display() const override { return false; }
};

// A keyword matches as a whole word in any case: a prefix, a longer word or a leading blank gives
// no value at all, which differs from a value of zero.
TEST(CursorTable, KeywordsGiveTheirModesValues) {
  struct Case {
    const char* word;
    bool mono;
    std::optional<uint16_t> value;
  } cases[] = {
      {"std", false, 0x0607}, {"STD", true, 0x0B0C},  {"off", false, 0x2020}, {"Off", true, 0x2020},
      {"half", false, 0x0407}, {"HaLf", true, 0x070C}, {"full", false, 0x0007}, {"FULL", true, 0x000C},
      {"st", false, std::nullopt}, {"stdx", false, std::nullopt}, {"", true, std::nullopt},
      {" std", false, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(cursor_value(c.word, c.mono), c.value) << c.word << c.mono;
}

TEST(CursorTable, ShapesMapToTheTerminalsCursors) {
  for (const CursorKeyword& k : kCursorKeywords) {
    // The last branch takes whatever is not named before it, so a keyword added to the table would
    // be expected to give Block.
    const CursorShape want = k.word == "std"    ? CursorShape::Underline
                             : k.word == "off"  ? CursorShape::Hidden
                             : k.word == "half" ? CursorShape::Half
                                                : CursorShape::Block;
    EXPECT_EQ(cursor_shape_for(k.mono, true), want) << k.word;
    EXPECT_EQ(cursor_shape_for(k.colour, false), want) << k.word;
  }
  // 0x2607 has the same scan lines as the colour "std" value 0x0607, but its high byte 0x26 is
  // 0x20 + 6, and the 0x20 bit alone hides the cursor.
  EXPECT_EQ(cursor_shape_for(0x2607, false), CursorShape::Hidden);  // bit 5 of the first line
}

TEST_F(Native, CursorOffThenStdOnAColourDisplay) {
  eval("CURSOR('OFF')");
  EXPECT_EQ(shape(), CursorShape::Hidden);
  EXPECT_TRUE(eval("CURSOR('STD')").unset());  // no result
  EXPECT_EQ(shape(), CursorShape::Underline);
  eval("CURSOR('full')");
  EXPECT_EQ(shape(), CursorShape::Block);
}

TEST_F(Native, CursorWithoutAKeywordChangesNothing) {
  eval("CURSOR('HALF')");
  // The loop proves something only if the shape is already Half, so a failure here ends the test.
  ASSERT_EQ(shape(), CursorShape::Half);
  for (const char* t : {"CURSOR(5)", "CURSOR()", "CURSOR('HA')", "CURSOR('')", "CURSOR('OFFX')"}) {
    eval(t);
    EXPECT_EQ(shape(), CursorShape::Half) << t;
  }
  eval("CURSOR('off', 'extra', 3)");  // arguments past the first are ignored
  EXPECT_EQ(shape(), CursorShape::Hidden);
}

TEST_F(NativeMono, HalfInAnyCaseOnAMonochromeDisplay) {
  eval("CURSOR('hAlF')");
  EXPECT_EQ(shape(), CursorShape::Half);
  eval("CURSOR('std')");
  EXPECT_EQ(shape(), CursorShape::Underline);
}

// EXPECT is used because ASSERT cannot return from a function with a result. If statvfs fails, the
// zeroed struct makes the product 0. Multiplying as doubles keeps a large count from overflowing
// an integer.
double free_bytes(const char* dir) {
  struct statvfs st {};
  EXPECT_EQ(statvfs(dir, &st), 0);
  return static_cast<double>(st.f_bavail) * static_cast<double>(st.f_frsize);
}

TEST_F(Native, DiskspaceOfTheCurrentAndSystemDrives) {
  const double here = free_bytes(".");
  constexpr double kSlack = 256.0 * 1024 * 1024;  // other programs write meanwhile
  // No argument, 0, a text, a logical or a second argument all mean the current drive; only a
  // single drive number selects another, as the 3 below does for the root.
  for (const char* t : {"DISKSPACE()", "DISKSPACE(0)", "DISKSPACE('C')", "DISKSPACE(3, 1)", "DISKSPACE(.T.)"})
    EXPECT_NEAR(eval(t).num(), here, kSlack) << t;
  EXPECT_NEAR(eval("DISKSPACE(3)").num(), free_bytes("/"), kSlack);
  // Far more than 32 bits can count on today's disks: the count is not cut.
  EXPECT_EQ(eval("DISKSPACE(1)").num(), 0);   // A: does not exist
  // Drives count from 1 for A:, so 27 lies past Z: and gives 0, as a negative number does.
  EXPECT_EQ(eval("DISKSPACE(27)").num(), 0);
  EXPECT_EQ(eval("DISKSPACE(-1)").num(), 0);
}

TEST_F(Native, GeteFindsTheUpperCasedName) {
  ASSERT_EQ(setenv("QZ_GETE_TEST", "some value", 1), 0);
  ASSERT_EQ(setenv("qz_gete_lower", "hidden", 1), 0);
  // Fetched after the setenv calls, since changing the environment may invalidate a pointer from
  // getenv. The table then copies the text into a std::string.
  const char* path = std::getenv("PATH");
  ASSERT_NE(path, nullptr);
  struct {
    const char* call;
    std::string want;
  } cases[] = {
      {"GETE('qz_gete_test')", "some value"}, {"GETE('QZ_GETE_TEST')", "some value"},
      {"GETE('path')", path},                 {"GETE('PAT')", ""},
      {"GETE('qz_gete_lower')", ""},          // the name is upper-cased before the search
      {"GETE(5)", ""},                        {"GETE()", ""},
      {"GETE('PATH', 'x')", ""},              {"GETE('')", ""},
  };
  // The name must match in full, so 'PAT' does not find PATH, and a call with two arguments gives
  // an empty text even for a name that exists.
  for (const auto& c : cases) EXPECT_EQ(show(c.call), c.want) << c.call;
  // The environment belongs to the process, so these names would otherwise stay visible to later
  // tests.
  unsetenv("QZ_GETE_TEST");
  unsetenv("qz_gete_lower");
}

TEST_F(Native, HeaderFactsWithNoFileOpen) {
  EXPECT_EQ(show("HEADER()"), "         0");
  EXPECT_EQ(show("RECSIZE()"), "         0");
  // With no file the year, month and day count as zero: 1900 + 0, then 00 and 00.
  EXPECT_EQ(show("LUPDATE()"), "19000000");
  EXPECT_EQ(show("LUPDATE(1, 2)"), "19000000");
}

}  // namespace
}  // namespace qz::test
