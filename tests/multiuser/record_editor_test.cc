// The record editor against a second user in the same directory: the record locked while its page is
// shown, the five-second retries on the virtual clock, the lock-failure menu, appends refused, the
// other user's changes shown, and the structure file both meet at.
#include <gtest/gtest.h>

#include <map>

#include "runtime/console/keys.h"
#include "shell/common/helpers.h"
#include "support/record_editor.h"
#include "support/screen_rows.h"

namespace qz {
namespace {

using namespace key;
using namespace test::editor;
using test::keys;
using test::play;
using test::rows_are;
using test::ShellHarness;

struct EditorAgainstAnother : Editor {
  ShellHarness other{dir};
  void SetUp() override {
    Editor::SetUp();
    other.state.create_startup_variables();
    other.rt.settings().exclusive = false;
    ASSERT_TRUE(other.rt.db().use("STAFF", OpenMode::Shared).ok());
  }
  WorkArea& theirs() { return other.rt.db().current(); }
  // The waits of the editor's user from the index first on: when each began, how long it allowed.
  std::vector<std::pair<int64_t, int64_t>> waits_from(std::size_t first) {
    std::vector<std::pair<int64_t, int64_t>> out;
    const auto& w = h.term().waits();
    for (std::size_t i = first; i < w.size(); ++i) out.emplace_back(w[i].start_ms, w[i].timeout_ms);
    return out;
  }
  static std::vector<std::pair<int64_t, int64_t>> retries(int64_t from) {
    std::vector<std::pair<int64_t, int64_t>> out;
    for (int i = 0; i < 10; ++i) out.emplace_back(from + i * 500, 500);
    return out;
  }
};

TEST_F(EditorAgainstAnother, TheShownRecordIsLockedUntilTheEditorLeaves) {
  play(h, {{edit_at("ADA"), [&] {
              ASSERT_TRUE(theirs().go_to(2).ok());
              EXPECT_FALSE(theirs().rlock().ok());
              ASSERT_TRUE(theirs().go_to(4).ok());
              EXPECT_TRUE(theirs().rlock().ok());  // only the shown record
              theirs().unlock();
            }},
           {keys({kCtrlPgDn}), [&] {
              // The lock moved with the editor.
              ASSERT_TRUE(theirs().go_to(2).ok());
              EXPECT_TRUE(theirs().rlock().ok());
              theirs().unlock();
              ASSERT_TRUE(theirs().go_to(4).ok());
              EXPECT_FALSE(theirs().rlock().ok());
            }},
           {keys({kEsc, kEsc}), [&] {
              ASSERT_TRUE(theirs().go_to(4).ok());
              EXPECT_TRUE(theirs().rlock().ok());
            }}});
}

// The other user holds BOB: after five seconds of retries (eleven attempts) the lock-failure menu;
// Home goes to the first record, whose page comes back with the page legend.
TEST_F(EditorAgainstAnother, ARecordInUseGivesTheLockFailureMenu) {
  ASSERT_TRUE(theirs().go_to(4).ok());
  ASSERT_TRUE(theirs().rlock().ok());
  std::size_t before = 0;
  int64_t started = 0;
  play(h, {{edit_at("ADA"), [&] {
              before = h.term().waits().size();
              started = h.term().vclock().now_ms();
            }},
           {keys({kCtrlPgDn}), [&] {
              EXPECT_TRUE(test::screen_is(shown(), {{1, kNavLegend}, {24, " Record already in use"}}));
              EXPECT_TRUE(test::cells_have(shown(), 1, 1, 79, test::standard_attr("N/BG")));
              EXPECT_EQ(waits_from(before + 1), retries(started));  // after the wait that brought Ctrl-PgDn
            }},
           {keys({'x', kCtrlPgDn}), [&] {
              // Keys the menu does not name are discarded; it still waits.
              EXPECT_TRUE(rows_are(shown(), 1, {kNavLegend}));
            }},
           {keys({kHome}), [&] {
              EXPECT_TRUE(rows_are(shown(), 1, {kPageLegend}));
              EXPECT_TRUE(rows_are(shown(), 3, {field_row("NAME", "ADA")}));
              EXPECT_TRUE(rows_are(shown(), 24, {recno_row(2)}));
              theirs().unlock();
            }},
           {keys({kCtrlPgDn}), [&] { EXPECT_TRUE(rows_are(shown(), 3, {field_row("NAME", "BOB")})); }},
           {keys({kEsc, kEsc}), [&] { EXPECT_FALSE(structure_file_exists()); }}});
}

TEST_F(EditorAgainstAnother, EscInTheLockFailureMenuLeaves) {
  ASSERT_TRUE(theirs().go_to(2).ok());
  ASSERT_TRUE(theirs().rlock().ok());
  play(h, {{edit_at("ADA"), [&] { EXPECT_TRUE(rows_are(shown(), 24, {" Record already in use"})); }},
           {keys({kEsc}), [&] {
              EXPECT_EQ(row(1), "");
              EXPECT_EQ(row(23), " .");
              EXPECT_FALSE(structure_file_exists());
              EXPECT_EQ(h.rt.db().area(1).locked_record(), 0u);
            }}});
}

TEST_F(EditorAgainstAnother, TheOtherUsersChangeShowsWhenThePageIsDrawn) {
  play(h, {{edit_at("ADA"), [&] {
              ASSERT_TRUE(theirs().go_to(4).ok());
              ASSERT_TRUE(theirs().rlock().ok());
              ASSERT_TRUE(theirs().replace(1, Value::number(77, 3, 0)).ok());
              theirs().unlock();
            }},
           {keys({kCtrlPgDn}), [&] { EXPECT_TRUE(rows_are(shown(), 4, {field_row("AGE", " 77")})); }},
           {keys({kEsc, kEsc}), nullptr}});
}

// The other user holds BOB and changes it while the editor retries; the page drawn once the lock is
// taken shows the change, as the record is read again after its lock is taken.
TEST_F(EditorAgainstAnother, TheChangeOfTheUserWhoHeldTheLockShows) {
  ASSERT_TRUE(theirs().go_to(4).ok());
  ASSERT_TRUE(theirs().rlock().ok());
  play(h, {{edit_at("ADA"), [&] {
              h.term().at_time(h.term().vclock().now_ms() + 1200, [&] {
                ASSERT_TRUE(theirs().replace(1, Value::number(88, 3, 0)).ok());
                theirs().unlock();
              });
            }},
           {keys({kCtrlPgDn}), [&] {
              EXPECT_TRUE(rows_are(shown(), 3, {field_row("NAME", "BOB"), field_row("AGE", " 88")}));
              EXPECT_EQ(h.rt.db().area(1).locked_record(), 4u);
            }},
           {keys({kEsc, kEsc}), nullptr}});
}

// An append refused because the other user holds the file lock: back on the last record with the
// refusal after its number (here a record the holder appended meanwhile), or, with no record at all,
// out of the editor with the refusal; at the end of the file the last record is still held by the file
// lock, which is a refusal the lock-failure menu tells.
TEST_F(EditorAgainstAnother, AnAppendRefused) {
  h.make_table("EMPTY", {{"NAME", 'C', 10, 0}}, {});
  struct Case {
    const char* what;
    const char* table;
    std::vector<std::vector<int>> steps;  // the file lock is taken when the first are used up
    bool holder_appends;                  // ... and given up, with a record appended, before the retries end
    int64_t retried_ms;
    std::map<int, std::string> screen;
  } cases[] = {
      {"at the start", "EMPTY", {keys({"USE EMPTY\r"}), keys({"EDIT\r", "Y\r"})}, false, 5000,
       {{23, " ."}, {24, " Record cannot be appended"}}},
      {"at the start, appended meanwhile", "EMPTY", {keys({"USE EMPTY\r"}), keys({"EDIT\r", "Y\r"})}, true, 5000,
       {{1, kPageLegend}, {3, field_row("NAME", "HAL")}, {24, recno_row(1) + "  Record cannot be appended"}}},
      {"at the end", "STAFF", {keys({"USE STAFF INDEX NAMES\r", "GO BOTTOM\r"}), keys({"EDIT\r"}), keys({kPgDn, "Y\r"})},
       false, 15000, {{1, kNavLegend}, {24, " Record already in use"}}},
  };
  for (const Case& c : cases) {
    ShellHarness me(dir), holder(dir);
    holder.rt.settings().exclusive = false;
    WorkArea& theirs = holder.rt.db().current();
    ASSERT_TRUE(holder.rt.db().use(c.table, OpenMode::Shared).ok());
    const uint32_t count = theirs.lastrec() + (c.holder_appends ? 1 : 0);
    int64_t asked = 0;
    std::vector<test::Scene> scenes = {{c.steps[0], [&] {
                                          ASSERT_TRUE(theirs.flock().ok());
                                          asked = me.term().vclock().now_ms();
                                          if (!c.holder_appends) return;
                                          me.term().at_time(asked + 4800, [&] {
                                            ASSERT_TRUE(theirs.append_blank().ok());
                                            ASSERT_TRUE(theirs.replace(0, Value::text("HAL")).ok());
                                            theirs.unlock();
                                          });
                                        }}};
    for (std::size_t i = 1; i < c.steps.size(); ++i) scenes.push_back({c.steps[i], nullptr});
    scenes.back().look = [&] {
      EXPECT_TRUE(test::screen_is(me.term().shown(), c.screen)) << c.what;
      EXPECT_EQ(me.term().vclock().now_ms() - asked, c.retried_ms) << c.what;
    };
    scenes.push_back({keys({kEsc, kEsc}), [&] {
                        EXPECT_EQ(me.row(23), " .") << c.what;
                        EXPECT_EQ(theirs.lastrec(), count) << c.what;
                      }});
    play(me, scenes);
  }
}

// Two shells in one directory meet at XDBFQZR.DBF: the second is refused and the first keeps its file.
TEST_F(EditorAgainstAnother, TheStructureFileHeldByAnotherShell) {
  other.state.set_number(ShellVar::Select, 1);
  StructureFile held(other.rt, other.state);
  ASSERT_TRUE(held.open());
  play(h, {{keys({"USE STAFF\r", "EDIT\r"}), [&] {
              EXPECT_TRUE(test::screen_is(shown(), {{23, " ."}, {24, " File is already in use"}}));
              EXPECT_TRUE(structure_file_exists());
              EXPECT_EQ(h.rt.db().current_number(), 1);
              EXPECT_FALSE(h.rt.db().area(qz::kScratchArea).used());
            }}});
}

}  // namespace
}  // namespace qz
