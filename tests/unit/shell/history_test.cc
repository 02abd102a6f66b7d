// The history's slots as QZRADDHST moves them: push_history gives what ten set_history(i,
// history(i - 1)) from 10 down and set_history(1, line) give, whatever the user left in XHISTQZR.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/settings.h"
#include "runtime/vars/memvars.h"
#include "shell/common/state.h"

namespace qz {
namespace {

// Slots as text: "-" for an unset one.
std::vector<std::string> slots(const ShellState& st, int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) {
    const Value v = st.history(i);
    out.push_back(v.unset() ? "-" : v.str());
  }
  return out;
}

TEST(History, PushMovesTheSlotsAsSettingEachWould) {
  struct Case {
    std::size_t size;
    std::vector<const char*> filled;  // slot i + 1 holds this ("" leaves it unset)
  } cases[] = {
      {10, {}},
      {10, {"A", "B", "C"}},
      {10, {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"}},
      {10, {"A", "", "C", "", "", "F"}},  // holes the user made: a slot after one keeps its value
      {10, {"", "B", "", "D"}},
      {3, {"A", "B", "C"}},  // XHISTQZR replaced by a shorter array, or a longer one
      {12, {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L"}},
      {0, {}},
  };
  for (const Case& c : cases) {
    Settings settings;
    MemVars ours_vars, theirs_vars;
    ShellState ours(ours_vars, settings), theirs(theirs_vars, settings);
    for (ShellState* st : {&ours, &theirs}) {
      st->set(ShellVar::History, Value::array(c.size));
      for (std::size_t i = 0; i < c.filled.size(); ++i)
        if (*c.filled[i]) st->set_history(static_cast<int>(i) + 1, Value::text(c.filled[i]));
    }
    for (const char* line : {"NEW", "NEWER"}) {
      ours.push_history(Value::text(line));
      for (int slot = ShellState::kHistorySlots; slot >= 2; --slot) theirs.set_history(slot, theirs.history(slot - 1));
      theirs.set_history(1, Value::text(line));
      const int n = static_cast<int>(c.size) + 1;
      EXPECT_EQ(slots(ours, n), slots(theirs, n)) << "size " << c.size << " after " << line;
    }
  }
}

}  // namespace
}  // namespace qz
