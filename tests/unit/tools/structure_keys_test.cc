// The structure editor's line loop tests its keys in the order of its key table.
#include <gtest/gtest.h>

#include "runtime/console/keys.h"
#include "tools/structure/editor.h"

namespace qz {
namespace {

TEST(StructureKeys, InTheOrderOfTheKeyTable) {
  const int want[] = {key::kCtrlY,  key::kCtrlEnd, key::kEsc,      'E',          key::kDown,
                      key::kUp,     key::kPgUp,    key::kPgDn,     key::kCtrlPgUp, key::kCtrlPgDn};
  const auto rows = line_keys();
  ASSERT_EQ(rows.size(), std::size(want));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].number, static_cast<int>(i) + 1);
    EXPECT_EQ(rows[i].code, want[i]) << "row " << i + 1;
    EXPECT_NE(rows[i].act, nullptr);
  }
}

}  // namespace
}  // namespace qz
