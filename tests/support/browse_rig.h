// The browse on the headless console: a shell harness with a file open in area 1, keys delivered one
// at a time as a user types them (each when the browse waits for a key, so the type-ahead it discards
// loses none of them), and a look at the screen after each.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/console/keys.h"
#include "support/keys.h"
#include "support/screen_rows.h"
#include "support/shell_harness.h"
#include "tools/browse/browse.h"

namespace qz::test {

struct BrowseRig {
  explicit BrowseRig(const std::string& dir, bool colour = true) : h(dir, colour) {
    h.rt.settings().exclusive = false;
    h.state.set_text(ShellVar::Colour, colour ? "Y" : "N");
  }

  // Opens name shared in area 1 (with the index when given) as USE would, on record at (0: the first
  // in the order).
  void use(const std::string& name, const std::string& index = {}, uint32_t at = 0) {
    Workspace& ws = h.rt.db();
    ws.select(1);
    ASSERT_TRUE(ws.use(name).ok());
    if (!index.empty()) ASSERT_TRUE(ws.current().open_index(index).ok());
    ASSERT_TRUE(ws.current().go_top().ok());
    if (at) ASSERT_TRUE(ws.current().go_to(at).ok());
    h.state.set_text(ShellVar::Dbf, name);
  }

  // Runs BROWSE with keys; after(i) runs once key i has been handled (the browse waits for the next
  // key, or, after the last, has returned). A browse still running when the keys are used up ends as
  // at the end of input (QuitProgram, caught here).
  void browse(const std::vector<int>& keys, const std::function<void(std::size_t)>& after = {}) {
    auto next = std::make_shared<std::size_t>(0);
    auto feed = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> self = feed;
    *feed = [this, keys, after, next, self] {
      if (*next > 0 && after) after(*next - 1);
      if (*next >= keys.size()) return;
      script_key(h.term(), keys[(*next)++]);
      if (auto f = self.lock()) h.term().on_idle(*f);
    };
    h.term().on_idle(*feed);
    try {
      BROWSE(h.rt, h.state, ShellVar::Dbf);
    } catch (const QuitProgram&) {
      return;
    }
    if (after && *next > 0) after(*next - 1);
  }

  const Screen& screen() { return h.rt.console().screen(); }
  WorkArea& area() { return h.rt.db().current(); }
  int64_t now() { return h.term().vclock().now_ms(); }

  // Keys as text: one key per byte.
  static std::vector<int> typed(const std::string& text) {
    std::vector<int> out;
    for (unsigned char c : text) out.push_back(c);
    return out;
  }

  ShellHarness h;
};

// The cells in rows first..last that are drawn in the enhanced colour: (row, first column, count) of
// each run, so a test sees where the highlight stands and that it stands alone.
struct CellRun {
  int row, col, len;
  bool operator==(const CellRun&) const = default;
};
inline std::vector<CellRun> enhanced_runs(const Screen& s, uint8_t enhanced, int first = 0, int last = kRows - 1) {
  std::vector<CellRun> out;
  for (int r = first; r <= last; ++r)
    for (int c = 0; c < kCols; ++c) {
      if (s.at(r, c).attr != enhanced) continue;
      int e = c;
      while (e < kCols && s.at(r, e).attr == enhanced) ++e;
      out.push_back({r, c, e - c});
      c = e;
    }
  return out;
}
inline std::ostream& operator<<(std::ostream& os, const CellRun& r) {
  return os << "(" << r.row << "," << r.col << "," << r.len << ")";
}

}  // namespace qz::test
