// Signs of life typed at the prompt: a command that runs past half a second of the clock shows how
// far it got on row 24, and afterwards the screen is exactly what it is when the command is quick.
// The virtual clock moves only in waits, so the records are made slow by TICK(x), which gives x and
// advances the clock, and looks at row 24 as last shown.
#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "support/shell_harness.h"

namespace qz {
namespace {

using test::ShellHarness;

// What TICK does: the milliseconds each call costs, and row 24 as shown, with the time it changed.
struct Slow {
  static inline int64_t step_ms = 0;
  static inline std::vector<std::pair<int64_t, std::string>> seen;
};

Value fn_tick(Runtime& rt, std::span<Value> args) {
  auto& term = static_cast<HeadlessTerminal&>(rt.terminal());
  term.vclock().advance(Slow::step_ms);
  std::string row = term.shown().row_text(24);
  row.erase(row.find_last_not_of(' ') + 1);
  if (Slow::seen.empty() || Slow::seen.back().second != row) Slow::seen.emplace_back(term.vclock().now_ms(), row);
  return args[0];
}

constexpr int kRecords = 500;

std::string make_dir(const std::string& d) {
  std::filesystem::create_directories(d);
  return d;
}

struct Session {
  std::string dir;
  ShellHarness h;
  explicit Session(const std::string& d) : dir(make_dir(d)), h(d) {
    h.rt.functions().add("TICK", fn_tick, 1, 1);
    std::vector<std::vector<Value>> recs;
    for (int i = 1; i <= kRecords; ++i)
      recs.push_back({Value::text("N" + std::to_string(i)), Value::number(i % 400, 3, 0)});
    h.make_table("PEOPLE", {{"NAME", 'C', 10, 0}, {"AGE", 'N', 3, 0}}, recs);
    Workspace& ws = h.rt.db();
    ws.select(ShellHarness::kScratchArea);
    EXPECT_TRUE(ws.use("PEOPLE", OpenMode::Exclusive).ok());
    EXPECT_TRUE(ws.current().go_to(5).ok());
    EXPECT_TRUE(ws.current().delete_record().ok());
    EXPECT_TRUE(ws.current().create_index("BYTICK", "TICK(NAME)").ok());
    ws.close_all();
  }
  // Runs the setup lines quickly, then the observed lines with each TICK costing step_ms.
  void go(const std::vector<std::string>& setup, const std::vector<std::string>& observed, const std::string& answers,
          int64_t step_ms) {
    Slow::step_ms = 0;
    for (const auto& l : setup) h.line(l);
    h.run([&, observed, answers, step_ms] {
      Slow::step_ms = step_ms;
      Slow::seen.clear();
      start_ms = h.term().vclock().now_ms();
      for (const auto& l : observed) h.line(l);
      for (char k : answers) h.answer(k);
    });
    Slow::step_ms = 0;
  }
  int64_t start_ms = 0;
};

struct Case {
  const char* name;
  std::vector<std::string> setup;
  std::vector<std::string> observed;
  const char* shows;  // the start of the line shown while it runs
  std::string answers = {};  // to the error report
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Progress : public ::testing::TestWithParam<Case> {};

TEST_P(Progress, ShowsAfterHalfASecondAndLeavesTheScreenAsWithout) {
  const Case& c = GetParam();
  const std::string base = testing_db::scratch_dir();
  Session quick(base + "/quick");
  quick.go(c.setup, c.observed, c.answers, 0);
  ASSERT_FALSE(Slow::seen.empty()) << "TICK was not called";
  for (const auto& [at, row] : Slow::seen) EXPECT_EQ(row.find("..."), std::string::npos) << row;

  Session slow(base + "/slow");
  slow.go(c.setup, c.observed, c.answers, 3);
  bool showed = false;
  for (const auto& [at, row] : Slow::seen) {
    if (row.find(c.shows) != 1) continue;
    if (!showed) EXPECT_GE(at - slow.start_ms, 500) << row;
    showed = true;
    EXPECT_NE(row.find(" records"), std::string::npos) << row;
  }
  EXPECT_TRUE(showed) << c.shows;

  // The screen at the prompt afterwards, every cell and the cursor, as after the quick run.
  const Screen& a = quick.h.term().shown();
  const Screen& b = slow.h.term().shown();
  for (int r = 0; r < kRows; ++r) EXPECT_EQ(a.row(r), b.row(r)) << "row " << r << ": |" << b.row_text(r) << "|";
  EXPECT_EQ(a.cursor_row(), b.cursor_row());
  EXPECT_EQ(a.cursor_col(), b.cursor_col());
  EXPECT_EQ(quick.h.text(ShellVar::Cmd), slow.h.text(ShellVar::Cmd));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, Progress,
    ::testing::Values(
        Case{"IndexOn", {"USE PEOPLE"}, {"INDEX ON TICK(NAME) TO BYNAME"}, "Indexing PEOPLE.DBF... "},
        Case{"Reindex", {"USE PEOPLE INDEX BYTICK"}, {"REINDEX"}, "Indexing PEOPLE.DBF... "},
        Case{"PackRebuildsTheIndex", {"USE PEOPLE INDEX BYTICK"}, {"PACK"}, "Indexing PEOPLE.DBF... "},
        Case{"ReplaceAll", {"USE PEOPLE"}, {"REPLACE ALL AGE WITH TICK(AGE + 1)"}, "Replacing AGE... "},
        Case{"ReplaceAllInIndexOrder", {"USE PEOPLE INDEX BYTICK"}, {"REPLACE ALL AGE WITH TICK(AGE)"},
             "Replacing AGE... "},
        // Abandoned at the error report past the half second: row 0 and row 24 as after a quick failure.
        Case{"ReplaceAllAbandoned", {"USE PEOPLE"}, {"REPLACE ALL AGE WITH IIF(RECNO() < 300, TICK(AGE), 1/0)"},
             "Replacing AGE... ", "A"},
        Case{"Locate", {"USE PEOPLE"}, {"LOCATE FOR TICK(AGE) = 399"}, "Searching PEOPLE.DBF... "},
        Case{"Continue", {"USE PEOPLE"}, {"LOCATE FOR TICK(AGE) = 1", "CONTINUE"},
             "Searching PEOPLE.DBF... "}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qz
