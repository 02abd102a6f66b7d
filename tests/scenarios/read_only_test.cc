// Files that cannot be opened, and files this user may read but not write, at the prompt: each says
// why on row 24 at once (no retries, no error report, no word of another user), the prompt comes
// back, and nothing is changed, closed or left locked. Permission bits count only for an ordinary
// user: the tests act as one (support/ordinary_user.h).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/console/keys.h"
#include "support/keys.h"
#include "support/ordinary_user.h"
#include "support/scenes.h"
#include "support/shell_harness.h"
#include "support/status.h"

namespace qz {
namespace {

using test::keys;
using test::OrdinaryUser;
using test::ShellHarness;
namespace fs = std::filesystem;

constexpr const char* kPeopleReadOnly = " File PEOPLE.DBF is read-only for you...Changes not possible";

// PEOPLE: NAME C10, AGE N3, NOTES M with CID, ANN, BOB (a note each); NAMES.NTX on NAME; OTHERS (one
// record) for APPEND FROM. All made by the user the tests start as.
struct ReadOnly : ::testing::Test {
  test::Reachable scratch;
  std::string dir = scratch.dir;

  void SetUp() override {
    for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());  // a case's files go
    ShellHarness maker(dir);
    maker.make_table("PEOPLE", {{"NAME", 'C', 10, 0}, {"AGE", 'N', 3, 0}, {"NOTES", 'M', 10, 0}},
                     {{Value::text("CID"), Value::number(20, 3, 0), Value::memo("one")},
                      {Value::text("ANN"), Value::number(21, 3, 0), Value::memo("two")},
                      {Value::text("BOB"), Value::number(22, 3, 0), Value::memo("three")}});
    maker.make_people({"DAN"}, "OTHERS");
    Workspace& ws = maker.rt.db();
    ASSERT_TRUE(ws.use("PEOPLE", OpenMode::Exclusive).ok());
    ASSERT_TRUE(ws.current().create_index("NAMES", "NAME").ok());
    ws.close_all();
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  // The file as the user acting now finds it: owned by owner, with mode.
  void give(const std::string& name, uid_t owner, mode_t mode) const {
    EXPECT_EQ(::chown(path(name).c_str(), owner, static_cast<gid_t>(-1)), 0) << name;
    EXPECT_EQ(::chmod(path(name).c_str(), mode), 0) << name;
  }
  std::string bytes() const { return testing_db::read_file(path("PEOPLE.DBF")) + testing_db::read_file(path("PEOPLE.DBT")); }
  // The error report's row when there was one, else the message row.
  static std::string said(ShellHarness& g) {
    const std::string report = g.term().shown().row_text(0);
    return report.find("QUIT? (Q/A/I)") != std::string::npos ? report : g.model_row(24);
  }
};

TEST_F(ReadOnly, WhatCannotBeOpenedSaysWhyAndNeverNotFound) {
  fs::create_directory(path("ADIR.DBF"));
  fs::create_directory(path("ADIR.NTX"));
  ASSERT_EQ(::mkfifo(path("PIPE.DBF").c_str(), 0644), 0);
  fs::create_symlink("/dev/null", path("DEV.DBF"));
  testing_db::write_file(path("TEXT.DBF"), "Dear customer,\nthis is a letter, not a table.\n");
  testing_db::write_file(path("EMPTY.DBF"), "");
  std::string broken = testing_db::read_file(path("OTHERS.DBF"));
  broken[10] = static_cast<char>(broken[10] + 1);  // a record length the fields do not add up to
  testing_db::write_file(path("BROKEN.DBF"), broken);
  fs::copy_file(path("OTHERS.DBF"), path("SECRET.DBF"));
  fs::copy_file(path("NAMES.NTX"), path("HIDDEN.NTX"));
  OrdinaryUser user;
  user.as_root([&] {
    give("SECRET.DBF", user.uid(), 0);
    give("HIDDEN.NTX", user.uid(), 0);
  });
  struct Case {
    const char* line;
    const char* message;
    bool tested_first;  // refused before the open: the area keeps its file
  } cases[] = {
      {"USE ADIR", " File ADIR.DBF is a directory...Not opened", true},
      {"USE PIPE", " File PIPE.DBF is a device or a pipe, not a file...Not opened", true},
      {"USE DEV", " File DEV.DBF is a device or a pipe, not a file...Not opened", true},
      {"USE PEOPLE INDEX ADIR", " File ADIR.NTX is a directory...Not opened", true},
      {"USE SECRET", " File SECRET.DBF cannot be read by you...Not opened", false},
      {"USE TEXT", " File TEXT.DBF is not a data file...Not opened", false},
      {"USE EMPTY", " File EMPTY.DBF is not a data file...Not opened", false},
      {"USE BROKEN", " File BROKEN.DBF is damaged or of an unknown kind...Not opened", false},
      {"USE BROKEN EXCL", " File BROKEN.DBF is damaged or of an unknown kind...Not opened", false},
      {"USE PEOPLE INDEX HIDDEN", " File HIDDEN.NTX cannot be read by you...Not opened", false},
  };
  for (const Case& c : cases) {
    ShellHarness g(dir);
    g.line("USE OTHERS").line(c.line).run([&] {
      WorkArea& area = g.rt.db().current();
      if (c.tested_first) EXPECT_EQ(area.alias(), "OTHERS") << c.line;
      else if (std::string(c.line).find("INDEX") == std::string::npos) EXPECT_FALSE(area.used()) << c.line;
      EXPECT_EQ(area.index_count(), 0) << c.line;
    });
    EXPECT_EQ(said(g), c.message) << c.line;
    EXPECT_EQ(g.text(ShellVar::Dbf), "OTHERS") << c.line;  // the shell's record of its file stands
    EXPECT_EQ(g.term().vclock().now_ms(), 0) << c.line;    // at once
  }
}

// The ways a file comes to be read-only for a user, each opening with the notice that names the file
// it may not write, shared whatever USE asked.
struct Way {
  const char* what;
  bool needs_root;  // another user's file: only root can make one
  std::function<void(ReadOnly&, const OrdinaryUser&)> make;
  const char* notice;
};

std::vector<Way> ways() {
  return {
      {"mode 444, the user's own", false,
       [](ReadOnly& t, const OrdinaryUser& u) {
         t.give("PEOPLE.DBF", u.uid(), 0444);
         t.give("PEOPLE.DBT", u.uid(), 0444);
       },
       kPeopleReadOnly},
      {"another user's 644 files", true, [](ReadOnly&, const OrdinaryUser&) {}, kPeopleReadOnly},
      {"only the memo file read-only", false,
       [](ReadOnly& t, const OrdinaryUser& u) {
         t.give("PEOPLE.DBF", u.uid(), 0644);
         t.give("PEOPLE.DBT", u.uid(), 0444);
       },
       " File PEOPLE.DBT is read-only for you...Changes not possible"},
  };
}

TEST_F(ReadOnly, AFileOnlyReadOpensSharedWithANotice) {
  for (const Way& way : ways()) {
    for (const char* use : {"USE PEOPLE INDEX NAMES", "USE PEOPLE INDEX NAMES EXCL"}) {
      SetUp();
      OrdinaryUser user;
      if (way.needs_root && !user.was_root()) continue;
      user.as_root([&] { way.make(*this, user); });
      ShellHarness g(dir);
      g.line(use).run([&] {
        WorkArea& area = g.rt.db().current();
        EXPECT_TRUE(area.used()) << way.what;
        EXPECT_FALSE(area.writable()) << way.what;
        EXPECT_EQ(area.recno(), 2u) << way.what;  // ANN first in the index
        // Exclusive use needs a data file open for writing: only where the memo file alone is read-only.
        const bool excl = std::string(use).find("EXCL") != std::string::npos;
        EXPECT_EQ(area.exclusive(), excl && std::string(way.what) == "only the memo file read-only") << way.what << use;
      });
      EXPECT_EQ(said(g), way.notice) << way.what << ": " << use;
      EXPECT_EQ(g.text(ShellVar::Dbf), "PEOPLE");
    }
  }
}

TEST_F(ReadOnly, EveryChangeSaysSoAtOnceAndLeavesTheFileAsItWas) {
  const char* changes[] = {
      "REPLACE NAME WITH 'X'", "REPLACE ALL AGE WITH 1", "APPEND BLANK", "APPEND FROM OTHERS", "DELETE",
      "RECALL", "PACK", "ZAP", "REINDEX", "EDIT", "MODI STRU", "@ 5,10 GET NAME",
  };
  for (const Way& way : ways()) {
    for (const char* change : changes) {
      SetUp();
      OrdinaryUser user;
      if (way.needs_root && !user.was_root()) continue;
      user.as_root([&] { way.make(*this, user); });
      const std::string before = bytes();
      ShellHarness g(dir);
      g.line("USE PEOPLE INDEX NAMES").line("GO 3").line(change);
      if (std::string(change).find("GET") != std::string::npos) g.term().type("ZOE\r");
      g.run([&] {
        WorkArea& area = g.rt.db().current();
        EXPECT_TRUE(area.used()) << change;
        EXPECT_EQ(area.recno(), 3u) << change;
        EXPECT_EQ(area.index_count(), 1) << change;
        EXPECT_FALSE(area.file_locked()) << change;
        EXPECT_EQ(area.locked_record(), std::string(change)[0] == '@' ? 3u : 0u) << change;  // GET's own lock
      });
      const std::string notice = std::string(way.notice);
      EXPECT_EQ(said(g), notice) << way.what << ": " << change;
      EXPECT_EQ(g.term().vclock().now_ms(), 0) << way.what << ": " << change;
      EXPECT_EQ(bytes(), before) << way.what << ": " << change;
    }
  }
}

// The protocol on a file only read that the area no longer holds (USE alone closed it): exclusive use
// is refused at once, and the file is opened again as USE EXCL left it, shared.
TEST_F(ReadOnly, PackOfTheClosedFileGivesUpAtOnceAndOpensItAgain) {
  OrdinaryUser user;
  user.as_root([&] { give("PEOPLE.DBF", user.uid(), 0444); });
  const std::string before = bytes();
  ShellHarness g(dir);
  g.line("USE PEOPLE INDEX NAMES EXCL").line("USE").line("PACK").run([&] {
    WorkArea& area = g.rt.db().current();
    EXPECT_TRUE(area.used());
    EXPECT_FALSE(area.exclusive());
    EXPECT_EQ(area.index_count(), 1);
    EXPECT_EQ(area.recno(), 2u);
  });
  EXPECT_EQ(said(g), " Exclusive use could not be obtained to pack file...Pack not done");
  EXPECT_EQ(g.term().vclock().now_ms(), 0);
  EXPECT_EQ(bytes(), before);
}

TEST_F(ReadOnly, BrowseShowsTheRecordsAndRefusesEachEdit) {
  OrdinaryUser user;
  user.as_root([&] { give("PEOPLE.DBF", user.uid(), 0444); });
  const std::string before = bytes();
  ShellHarness g(dir);
  g.state.set_text(ShellVar::Colour, "N");
  auto refused = [&] {
    EXPECT_EQ(g.row(24), std::string(kPeopleReadOnly).substr(0, 80));
    EXPECT_EQ(g.rt.db().current().locked_record(), 0u);
  };
  auto shows = [&](const std::string& text) {
    for (int r = 0; r < 24; ++r)
      if (g.row(r).find(text) != std::string::npos) return true;
    return false;
  };
  test::play(g, {{keys({"USE PEOPLE\rBROW\r"}), [&] { EXPECT_TRUE(shows("BOB")); }},
                 {keys({"E"}), refused},
                 {keys({key::kCtrlY}), refused},
                 {keys({key::ctrl('u')}), refused},
                 {keys({key::kEsc}), [&] { EXPECT_EQ(g.row(23).substr(0, 2), " ."); }}});
  EXPECT_EQ(g.term().vclock().now_ms(), 0);
  EXPECT_EQ(bytes(), before);
}

// INDEX ON builds the index of a file only read under its read lock, which holds writers off as a
// file lock does; where the index cannot be written, it says so.
TEST_F(ReadOnly, IndexOnBuildsWhereItMayWriteAndSaysWhyNotElsewhere) {
  ShellHarness writer(dir);
  ASSERT_TRUE(writer.rt.db().use("PEOPLE", OpenMode::Shared).ok());  // opened for writing while it could be
  OrdinaryUser user;
  user.as_root([&] {
    give("PEOPLE.DBF", user.uid(), 0444);
    give("PEOPLE.DBT", user.uid(), 0444);
    fs::create_directory(path("OWN"));
    give("OWN", user.uid(), 0755);
    fs::create_directory(path("SHUT"));  // a directory this user may not write, though its own
    give("SHUT", user.uid(), 0555);
  });
  const std::string before = bytes();
  ShellHarness g(dir);
  g.line("USE PEOPLE").line("INDEX ON AGE TO OWN/BYAGE").run([&] {
    WorkArea& area = g.rt.db().current();
    EXPECT_EQ(area.index_count(), 1);
    EXPECT_EQ(area.recno(), 1u);  // CID, the youngest
    EXPECT_TRUE(area.file_locked());
    EXPECT_TRUE(writer.rt.db().current().rlock().in_use());  // the reader's lock holds the writer off
  });
  writer.rt.db().close_all();
  EXPECT_EQ(said(g), "");
  EXPECT_TRUE(fs::exists(path("OWN/BYAGE.NTX")));
  EXPECT_EQ(bytes(), before);

  ShellHarness h(dir);
  h.line("USE PEOPLE").line("INDEX ON NAME TO SHUT\\BYNAME").run();
  EXPECT_EQ(said(h), " File SHUT/BYNAME.NTX is read-only for you...Changes not possible");
  EXPECT_TRUE(fs::is_empty(path("SHUT")));
}

}  // namespace
}  // namespace qz
