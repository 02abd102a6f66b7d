// What the shell says on row 24 when a file opens or reads with something wrong: an index that may
// be out of date (and SEEK refused on it until REINDEX), an index whose header is damaged (REINDEX
// rebuilds it), records past the header's count, a memo that cannot be read as it stands.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "support/shell_harness.h"

namespace qz {
namespace {

using test::ShellHarness;
using testing_db::read_file;
using testing_db::write_file;
namespace fs = std::filesystem;

struct Damage : ::testing::Test {
  std::string dir = testing_db::scratch_dir();
  ShellHarness h{dir};
  void SetUp() override {
    h.make_people({"CID", "ANN", "BOB"});
    Workspace& ws = h.rt.db();
    ws.select(ShellHarness::kScratchArea);
    ASSERT_TRUE(ws.use("PEOPLE", OpenMode::Exclusive).ok());
    ASSERT_TRUE(ws.current().create_index("NAMES", "NAME").ok());
    ws.close_all();
  }
  std::string path(const std::string& f) const { return dir + "/" + f; }
  WorkArea& area() { return h.rt.db().current(); }
  std::string msg() { return h.model_row(24); }
  // Another program renames record 2 behind the index.
  void rename_behind() {
    std::string dbf = read_file(path("PEOPLE.DBF"));
    dbf.replace(32 + 2 * 32 + 1 + 14 + 1, 3, "ZOE");
    write_file(path("PEOPLE.DBF"), dbf);
    fs::last_write_time(path("NAMES.NTX"), fs::last_write_time(path("PEOPLE.DBF")) - std::chrono::seconds(2));
  }
};

TEST_F(Damage, AnIndexLeftBehindIsToldAtUseAndSeekWaitsForReindex) {
  rename_behind();
  h.line("USE PEOPLE INDEX NAMES").run([&] { EXPECT_EQ(msg(), " Index NAMES.NTX may be out of date...Reindex it"); });
  ShellHarness g(dir);
  g.line("USE PEOPLE INDEX NAMES").line("GO 3").line("SEEK 'ANN'").run([&] {
    EXPECT_EQ(g.model_row(24), " Index NAMES.NTX may be out of date...Seek not done");
    EXPECT_EQ(g.rt.db().current().recno(), 3u);
  });
  ShellHarness r(dir);
  r.line("USE PEOPLE INDEX NAMES").line("REINDEX").line("SEEK 'ZOE'").run([&] {
    EXPECT_EQ(r.model_row(24), "");
    EXPECT_TRUE(r.rt.db().current().found());
    EXPECT_EQ(r.rt.db().current().recno(), 2u);
  });
  ShellHarness again(dir);
  again.line("USE PEOPLE INDEX NAMES").run([&] { EXPECT_EQ(again.model_row(24), ""); });
}

// The row of the report: REINDEX of an index whose header is damaged failed.
TEST_F(Damage, ReindexRebuildsAnIndexWhoseHeaderIsDamaged) {
  std::string ntx = read_file(path("NAMES.NTX"));
  ntx[0] = 0x55;  // no signature
  write_file(path("NAMES.NTX"), ntx);
  h.line("USE PEOPLE INDEX NAMES").run([&] { EXPECT_EQ(msg(), " Index NAMES.NTX is damaged...Reindex it"); });
  ShellHarness r(dir);
  r.line("USE PEOPLE INDEX NAMES").line("REINDEX").line("SEEK 'BOB'").run([&] {
    EXPECT_EQ(r.row(0).find("QUIT?"), std::string::npos) << r.row(0);
    EXPECT_EQ(r.model_row(24), "");
    EXPECT_TRUE(r.rt.db().current().found());
    EXPECT_EQ(r.rt.db().current().recno(), 3u);
  });
}

TEST_F(Damage, RecordsPastTheCountAreToldAtUse) {
  std::string dbf = read_file(path("PEOPLE.DBF"));
  dbf[4] = 1;
  write_file(path("PEOPLE.DBF"), dbf);
  h.line("USE PEOPLE").line("APPEND BLANK").run([&] {
    EXPECT_EQ(area().recno(), 4u);  // after ANN and BOB, which stay
  });
  ShellHarness g(dir);
  g.make_people({"X"}, "OTHER");
  std::string other = read_file(path("OTHER.DBF"));
  other[4] = 0;
  write_file(path("OTHER.DBF"), other);
  g.line("USE OTHER").run([&] { EXPECT_EQ(g.model_row(24), " File OTHER.DBF holds records past its count...Appends go after them"); });
}

// An append cut short leaves records past the count and an index behind them: both are said, the
// one that matters most on row 24, the other listed above the prompt.
TEST_F(Damage, EveryNoticeThatHoldsAtUseIsSaid) {
  std::string dbf = read_file(path("PEOPLE.DBF"));
  dbf[4] = 1;  // two records past the count, as an append killed before it wrote the count leaves them
  write_file(path("PEOPLE.DBF"), dbf);
  fs::last_write_time(path("NAMES.NTX"), fs::last_write_time(path("PEOPLE.DBF")) - std::chrono::seconds(2));
  h.line("USE PEOPLE INDEX NAMES").run([&] {
    EXPECT_EQ(msg(), " File PEOPLE.DBF holds records past its count...Appends go after them");
    EXPECT_EQ(h.model_row(22), "Index NAMES.NTX may be out of date...Reindex it");
    EXPECT_EQ(h.model_row(23), " .");
  });
}

TEST_F(Damage, AMemoThatCannotBeReadIsToldAfterTheCommand) {
  h.make_table("NOTES", {{"NAME", 'C', 10, 0}, {"NOTE", 'M', 10, 0}},
               {{Value::text("ANN"), Value::memo("fine")}, {Value::text("BOB"), Value::memo("also fine")}});
  std::string dbf = read_file(path("NOTES.DBF"));
  dbf.replace(32 + 2 * 32 + 1 + 11, 10, "     99999");
  write_file(path("NOTES.DBF"), dbf);
  h.line("USE NOTES").line("? NOTE").run([&] {
    EXPECT_EQ(msg(), " A memo in NOTES.DBT is damaged...Shown as far as it reads");
  });
  ShellHarness g(dir);
  g.line("USE NOTES").line("GO 2").line("? NOTE").run([&] { EXPECT_EQ(g.model_row(24), ""); });
}

// A data file without fields opens; the tools that lay out fields say so on row 24 and leave nothing
// behind (MODI STRU opens with the message, structure_test shows its first field added).
TEST_F(Damage, AFileWithoutFieldsIsSaidByTheTools) {
  testing_db::write_fieldless(path("BARE.DBF"), 2);
  const std::string spool = path("PRN.TXT");
  ::setenv("QZRIX_PRINTER", spool.c_str(), 1);
  for (const char* line : {"BROW", "EDIT", "DISP STRU", "LIST STRU TO PRINT", "MODI STRU"}) {
    ShellHarness g(dir);
    g.rt.settings().exclusive = false;
    g.line("USE BARE").line(line).run([&] {
      EXPECT_EQ(g.model_row(24), " The file has no fields") << line;
      EXPECT_EQ(g.model_row(0).find("QUIT?"), std::string::npos) << line << ": " << g.model_row(0);
      if (std::string_view(line) == "MODI STRU") {
        EXPECT_NE(g.model_row(4).find("Quit/Save:  ^End"), std::string::npos);
        return;
      }
      EXPECT_EQ(g.model_row(23), " .") << line;
      EXPECT_EQ(g.rt.db().current().lastrec(), 2u) << line;
    });
    EXPECT_FALSE(fs::exists(path("XDBFQZR.DBF"))) << line;
  }
  ::unsetenv("QZRIX_PRINTER");
  EXPECT_FALSE(fs::exists(spool));  // nothing was listed
}

}  // namespace
}  // namespace qz
