// Leaving a full screen: what the one guard leaves as the stack unwinds, as each tool asks it.
#include "shell/common/screens.h"

#include <gtest/gtest.h>

#include "lib/cursor.h"
#include "runtime/error.h"
#include "shell/common/fields.h"
#include "support/screen_rows.h"
#include "unit/console/rig.h"

namespace qz {
namespace {

TEST(LeaveScreen, LeavesWhatEachToolAsksWhenTheErrorReportAborts) {
  struct Case {
    const char* tool;
    ScreenExit exit;
    std::string_view colours_after;  // what the next text is written in
  } cases[] = {
      {"BROWSE, the record editor", {}, kEditColours},
      {"the structure tools", {.colours = kShellColours, .clear = false}, kShellColours},
      {"the structure editor's finish", {.colours = kShellColours}, kShellColours},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    test::Rig r;
    r.con.set_colour(kEditColours);
    r.con.say(5, 10, "the tool's screen");
    Value answer = Value::text("N");
    r.con.add_get(value_field(answer, 24, 1));
    CURSOR(r.con, "OFF");
    bool unwound = false;
    try {
      LeaveScreen guard(r.con, c.exit);
      throw AbortCommand{};
    } catch (const AbortCommand&) {
      unwound = true;
    }
    ASSERT_TRUE(unwound);
    EXPECT_EQ(r.con.screen().cursor_shape(), CursorShape::Underline);
    EXPECT_EQ(r.con.colours().standard, test::standard_attr(c.colours_after));
    if (c.exit.clear) {
      EXPECT_TRUE(test::screen_is(r.con.screen(), {}));
      // Cleared in the colours set first.
      EXPECT_TRUE(test::cells_have(r.con.screen(), 5, 0, kCols, test::standard_attr(c.colours_after)));
      EXPECT_FALSE(r.con.has_gets());
    } else {
      EXPECT_EQ(test::trimmed_row(r.con.screen(), 5), "          the tool's screen");
      EXPECT_TRUE(r.con.has_gets());
    }
  }
}

}  // namespace
}  // namespace qz
