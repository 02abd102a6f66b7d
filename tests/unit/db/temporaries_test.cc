// Temporaries told from leftovers: one its writer holds, one held on by another after it, one open as
// a data file, one an unfinished rename set still has to move, one being made beside its name, stays;
// a temporary whose writer is gone goes, with what was being made for it and its data file's .cpg; a
// link is never taken for one. What the engine makes for a tool stays held until the tool lets it go.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "db_fixture.h"
#include "runtime/db/rename_set.h"
#include "runtime/db/temporaries.h"
#include "support/status.h"

namespace qz {
namespace {

using testing_db::DbTest;
namespace fs = std::filesystem;

class Temporaries : public DbTest {
 protected:
  void sweep() { remove_left_temporaries(dir, {"T.DBF", "T.DBT"}); }
  bool there(const std::string& name) const { return fs::exists(fs::symlink_status(path(name))); }
  void made(const std::string& name, OsFile* f) { ASSERT_EQ(create_temporary(path(name), CreatePolicy::Private, f), 0); }
};

TEST_F(Temporaries, OnlyThoseNobodyHoldsOrStillNeedsGo) {
  testing_db::write_file(path("VICTIM"), "precious");
  struct Case {
    const char* what;
    std::function<void(std::vector<OsFile>& open, TemporaryHold& hold, Workspace& ws)> make;
    std::vector<std::string> stay, go;
  } cases[] = {
      {"its writer gone", [&](auto&, auto&, auto&) { OsFile f; made("T.DBF", &f); }, {}, {"T.DBF"}},
      {"its writer at work", [&](auto& open, auto&, auto&) { made("T.DBF", &open.emplace_back()); }, {"T.DBF"}, {}},
      {"held on after its writer",
       [&](auto&, auto& hold, auto&) {
         OsFile f;
         made("T.DBF", &f);
         EXPECT_EQ(hold.add(path("T.DBF")), 0);
       },
       {"T.DBF"}, {}},
      {"open as a data file",
       [&](auto&, auto&, auto& ws) {
         EXPECT_OK(ws.create_table("T", {{"A", 'C', 1, 0}}));
         EXPECT_OK(ws.use("T", OpenMode::Shared));
       },
       {"T.DBF"}, {}},
      {"a link", [&](auto&, auto&, auto&) { fs::create_symlink(path("VICTIM"), path("T.DBF")); }, {"T.DBF", "VICTIM"}, {}},
      {"still to be moved by a set cut short",
       [&](auto&, auto&, auto&) {
         testing_db::write_file(path("T.DBT"), "rebuilt");
         struct stat st;
         ASSERT_EQ(::stat(path("T.DBT").c_str(), &st), 0);
         testing_db::write_file(path("X.DBT"), "old");
         testing_db::write_file(path("X.DBF.ren~"), "QZRIX rename set\nR " + std::to_string(st.st_dev) + " " +
                                                      std::to_string(st.st_ino) + "\n" + path("T.DBT") + "\n" +
                                                      path("X.DBT") + "\n.\n");
       },
       {"T.DBT"}, {}},
      {"being made beside its name",
       [&](auto& open, auto&, auto&) { EXPECT_EQ(create_beside(path("T.DBT"), &open.emplace_back()), 0); },
       {"T.DBT.new~"}, {}},
      {"made beside its name by a writer gone",
       [&](auto&, auto&, auto&) {
         OsFile f;
         EXPECT_EQ(create_beside(path("T.DBT"), &f), 0);
       },
       {}, {"T.DBT.new~"}},
      {"a .cpg whose data file is gone", [&](auto&, auto&, auto&) { testing_db::write_file(path("T.CPG"), "1252"); }, {},
       {"T.CPG"}},
      {"a .cpg whose data file is at work",
       [&](auto& open, auto&, auto&) {
         made("T.DBF", &open.emplace_back());
         testing_db::write_file(path("T.CPG"), "1252");
       },
       {"T.DBF", "T.CPG"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::vector<OsFile> open;
      TemporaryHold hold;
      Workspace ws(settings);
      c.make(open, hold, ws);
      sweep();
      for (const std::string& name : c.stay) EXPECT_TRUE(there(name)) << name;
      for (const std::string& name : c.go) EXPECT_FALSE(there(name)) << name;
    }
    EXPECT_EQ(testing_db::read_file(path("VICTIM")), "precious");
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename() != "VICTIM") fs::remove(e.path());
  }
}

// The structure file and a rebuild's new files, made for a tool: held from their creation, and by the
// tool's hold after the engine's call, until it lets them go.
TEST_F(Temporaries, WhatTheEngineMakesForAToolStaysHeldUntilItLetsGo) {
  Workspace ws(settings);
  EXPECT_OK(ws.create_table("OLD", {{"NAME", 'C', 10, 0}, {"NOTE", 'M', 10, 0}}));
  EXPECT_OK(ws.use("OLD", OpenMode::Exclusive));
  TemporaryHold hold;
  EXPECT_OK(ws.copy_structure_extended("T", CreatePolicy::Private, &hold));
  sweep();
  EXPECT_TRUE(there("T.DBF"));
  hold.release();
  sweep();
  EXPECT_FALSE(there("T.DBF"));

  Workspace::RestructureCounts counts;
  EXPECT_OK(ws.restructure(1, "T", {{"NAME", 'C', 12, 0}, {"NOTE", 'M', 10, 0}}, {}, &counts, &hold));
  sweep();
  EXPECT_TRUE(there("T.DBF"));
  EXPECT_TRUE(there("T.DBT"));
  hold.release();
  sweep();
  EXPECT_FALSE(there("T.DBF"));
  EXPECT_FALSE(there("T.DBT"));
}

}  // namespace
}  // namespace qz
