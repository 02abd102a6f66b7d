// A neighbour in a shared directory plants symbolic links, owned by another user, under the names the
// shell is about to create, each aimed at a mode-600 file of the user: typed at the prompt, no
// command may write through one, and the shared data file never becomes a link. Links of the user's
// own under the names the user types are followed. Names typed with '>' or '*' in them reach the
// command processor as names.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/console/keys.h"
#include "scenarios/people_fixture.h"
#include "shell/common/helpers.h"
#include "unit/os/planted.h"

namespace qz {
namespace {

using test::ShellHarness;
using testing_db::read_file;
using testing_db::write_file;
using testing_planted::kOther;
using testing_planted::plant_link;
namespace fs = std::filesystem;

struct Planted : test::PeopleFixture {
  std::string victim = dir + "/victim.txt";
  void SetUp() override {
    PeopleFixture::SetUp();
    h.make_table("DTDIR.QZR", {{"TXT1", 'C', 23, 0}, {"DT", 'C', 8, 0}, {"TXT2", 'C', 48, 0}}, {});
    write_file(victim, "precious");
    ::chmod(victim.c_str(), 0600);
    ::setenv("QZRIX_PRINTER", (dir + "/PRN.TXT").c_str(), 1);
  }
  void TearDown() override { ::unsetenv("QZRIX_PRINTER"); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  static bool is_link(const std::string& p) { return fs::is_symlink(fs::symlink_status(p)); }
  // The error report's row, or the message row when there was none.
  static std::string said(ShellHarness& g) {
    const std::string report = g.term().shown().row_text(0);
    return report.find("QUIT? (Q/A/I)") != std::string::npos ? report : g.model_row(24);
  }
};

// The rows of the adversarial run's table, and the other names the shell makes for itself or is given.
TEST_F(Planted, NoCommandWritesThroughAnotherUsersLink) {
  if (::geteuid() != 0) GTEST_SKIP() << "a link of another user needs root to plant";
  struct Case {
    const char* planted;
    std::vector<const char*> lines;
    const char* said;  // found in the report (cut at its column 59) or the message
  } cases[] = {
      {"XDBFQZR.TXT", {"DTDIR", "", ""}, "Directory listing could not be written to XDBFQZR.TXT...Listing not done"},
      {"PEOPLE.DBF.new~", {"USE PEOPLE INDEX NAMES", "PACK"}, "cannot open \"PEOPLE.DBF.new~\": a link"},
      {"PEOPLE.DBF.new~", {"USE PEOPLE INDEX NAMES", "ZAP"}, "cannot open \"PEOPLE.DBF.new~\": a link"},
      {"NAMES.NTX.new~", {"USE PEOPLE", "INDEX ON NAME TO NAMES"}, "cannot open \"NAMES.NTX.new~\": a link"},
      {"NAMES.NTX.new~", {"USE PEOPLE INDEX NAMES", "REINDEX"}, "cannot open \"NAMES.NTX.new~\": a link"},
      {"PRN.TXT", {"EJECT"}, "EJECT step 0: read or write failed: printer"},
      {"OUT.TXT", {"USE PEOPLE", "COPY TO OUT SDF"}, "cannot open \"OUT.TXT\": another user's"},
      {"OUT.DBF", {"USE PEOPLE", "COPY TO OUT STRU EXTE"}, "cannot open \"OUT.DBF\": another user's"},
      {"BYAGE.NTX", {"USE PEOPLE", "INDEX ON AGE TO BYAGE"}, "cannot open \"BYAGE.NTX\": another user's"},
      {"NEW.TMP", {"CREATE NEW"}, "cannot open \"NEW.TMP\": a link or another"},
      {"NEW.DBF", {"USE PEOPLE", "COPY TO S STRU EXTE", "CREATE NEW FROM S"}, "cannot open \"NEW.DBF\": another user's"},
  };
  const std::string people = read_file(path("PEOPLE.DBF"));
  for (const Case& c : cases) {
    fs::remove(path(c.planted));
    plant_link(victim, path(c.planted), kOther);
    ShellHarness g(dir);
    for (const char* l : c.lines) g.line(l);
    g.run();  // the input ends at the report, when there is one
    EXPECT_NE(said(g).find(c.said), std::string::npos) << c.planted << ": " << said(g);
    EXPECT_EQ(read_file(victim), "precious") << c.planted;
    EXPECT_TRUE(is_link(path(c.planted))) << c.planted;  // left alone
    EXPECT_FALSE(is_link(path("PEOPLE.DBF"))) << c.planted;
    EXPECT_EQ(read_file(path("PEOPLE.DBF")), people) << c.planted;
    fs::remove(path(c.planted));
  }
  struct stat st;
  ASSERT_EQ(::stat(victim.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Another user's own spool file in a shared directory (mode 666, as the issue found it): nothing
// printed goes into it, and row 24 names it. The user's own spool and a new one take the print-out.
TEST_F(Planted, ThePrintOutGoesOnlyIntoTheUsersOwnSpool) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's file needs root to plant";
  const std::string spool = path("PRN.TXT");
  write_file(spool, "theirs");
  ASSERT_EQ(::chown(spool.c_str(), kOther, kOther), 0);
  ASSERT_EQ(::chmod(spool.c_str(), 0666), 0);
  for (const char* line : {"EJECT", "LIST STRU TO PRIN"}) {
    ShellHarness g(dir);
    g.line("USE PEOPLE").line(line).run();
    EXPECT_EQ(g.model_row(24), (" File " + spool + " belongs to another user...Not printed").substr(0, 80)) << line;
    EXPECT_EQ(read_file(spool), "theirs") << line;
  }
  fs::remove(spool);
  ShellHarness g(dir);
  g.line("EJECT").run();
  EXPECT_EQ(read_file(spool), "\f");
}

TEST_F(Planted, TheUsersOwnLinksAreFollowed) {
  struct Case {
    const char* link;
    std::vector<const char*> lines;
    std::string written;  // what the victim holds afterwards
  } cases[] = {
      {"OUT.TXT", {"USE PEOPLE", "COPY TO OUT SDF"}, "CID        20\r\nANN        21\r\nBOB        22\r\n\x1A"},
      {"PRN.TXT", {"EJECT"}, "precious\f"},
  };
  for (const Case& c : cases) {
    write_file(victim, "precious");
    plant_link(victim, path(c.link), ::geteuid());
    ShellHarness g(dir);
    for (const char* l : c.lines) g.line(l);
    g.run();
    EXPECT_EQ(read_file(victim), c.written) << c.link;
    EXPECT_TRUE(is_link(path(c.link))) << c.link;
  }
  // An index built through the user's own link is built where it leads, and opens by the link.
  plant_link(path("real.ntx"), path("BYAGE.NTX"), ::geteuid());
  ShellHarness g(dir);
  g.line("USE PEOPLE").line("INDEX ON AGE TO BYAGE").line("USE PEOPLE INDEX BYAGE").line("GO TOP").run([&] {
    EXPECT_EQ(g.rt.db().current().recno(), 1u);
  });
  EXPECT_TRUE(is_link(path("BYAGE.NTX")));
  EXPECT_EQ(fs::file_size(path("real.ntx")) % 1024, 0u);
}

TEST_F(Planted, TheShellsOwnStructureFilesAreMadeNew) {
  if (::geteuid() != 0) GTEST_SKIP() << "a link of another user needs root to plant";
  // The structure editor's XDBFQZR.DBF and the record editor's TDBFQZR.DBF and .DBT, as the tools
  // ask for them.
  Workspace& ws = h.rt.db();
  ASSERT_TRUE(ws.use("PEOPLE").ok());
  plant_link(victim, path("XDBFQZR.DBF"), kOther);
  EXPECT_EQ(ws.copy_structure_extended("XDBFQZR", CreatePolicy::Private).message(),
            "XDBFQZR.DBF: a link or another user's file is in the way");
  EXPECT_TRUE(is_link(path("XDBFQZR.DBF")));
  fs::remove(path("XDBFQZR.DBF"));
  // A leftover of the user's own is replaced; the file is the user's alone.
  ASSERT_TRUE(ws.copy_structure_extended("XDBFQZR", CreatePolicy::Private).ok());
  ASSERT_TRUE(ws.copy_structure_extended("XDBFQZR", CreatePolicy::Private).ok());
  struct stat st;
  ASSERT_EQ(::stat(path("XDBFQZR.DBF").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  plant_link(victim, path("TDBFQZR.DBF"), kOther);
  ASSERT_TRUE(ws.use_special("XDBFQZR").ok());
  EXPECT_EQ(ws.create_from_structure("TDBFQZR", CreatePolicy::Private).message(),
            "TDBFQZR.DBF: a link or another user's file is in the way");
  fs::remove(path("TDBFQZR.DBF"));
  // With a memo field: a planted memo file is refused, and no data file is left without it.
  ws.select(7);
  ASSERT_TRUE(ws.use("XDBFQZR", OpenMode::Exclusive).ok());
  ASSERT_TRUE(ws.current().append_blank().ok());
  ASSERT_TRUE(ws.current().replace(0, Value::text("NOTES")).ok());
  ASSERT_TRUE(ws.current().replace(1, Value::text("M")).ok());
  ASSERT_TRUE(ws.close_area().ok());
  ASSERT_TRUE(ws.use_special("XDBFQZR").ok());
  plant_link(victim, path("TDBFQZR.DBT"), kOther);
  EXPECT_EQ(ws.create_from_structure("TDBFQZR", CreatePolicy::Private).message(),
            "TDBFQZR.DBT: a link or another user's file is in the way");
  EXPECT_FALSE(fs::exists(path("TDBFQZR.DBF")));
  EXPECT_EQ(read_file(victim), "precious");
}

// The structure tools' guard: a name it cannot make its own is reported and not opened.
TEST_F(Planted, TheStructureFileGuardOpensNoPlantedFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "a link of another user needs root to plant";
  h.state.create_startup_variables();
  ASSERT_TRUE(h.rt.db().use("PEOPLE").ok());
  h.make_table("victim.dbf", {{"FIELD_NAME", 'C', 10, 0}}, {});  // a data file the link aims at
  plant_link(path("victim.dbf"), path("XDBFQZR.DBF"), kOther);
  const std::string before = read_file(path("victim.dbf"));
  h.term().answer('I');
  StructureFile sf(h.rt, h.state);
  EXPECT_FALSE(sf.open());
  EXPECT_NE(h.term().shown().row_text(0).find("\"XDBFQZR.DBF\": a link"), std::string::npos);
  EXPECT_FALSE(h.rt.db().area(7).used());
  EXPECT_EQ(read_file(path("victim.dbf")), before);
  EXPECT_TRUE(is_link(path("XDBFQZR.DBF")));
}

// CREATE erases its name.TMP through the command processor: the name typed reaches ERASE as a name.
TEST_F(Planted, CreateErasesOnlyItsOwnTemporaryFile) {
  struct Case {
    const char* name;
    std::vector<const char*> bystanders;  // files the typed name would reach as a command line
  } cases[] = {
      {"A>PWN", {"A", "PWN.TMP"}},
      {"B*", {"BOTHER.TMP"}},
      {"\"C", {"C.TMP"}},
  };
  for (const Case& c : cases) {
    for (const char* b : c.bystanders) write_file(path(b), "keep");
    ShellHarness g(dir);
    g.line(std::string("CREATE ") + c.name);
    for (int i = 0; i < 4; ++i) g.key(key::kEnter);  // an empty first row
    g.run();
    EXPECT_TRUE(fs::exists(path(std::string(c.name) + ".DBF"))) << c.name;
    EXPECT_FALSE(fs::exists(path(std::string(c.name) + ".TMP"))) << c.name;
    for (const char* b : c.bystanders) EXPECT_EQ(read_file(path(b)), "keep") << c.name << " " << b;
  }
}

// DTDIR's arguments reach DIR as arguments: a '>' among them is no redirection, and a quote does
// not swallow the redirection into the listing.
TEST_F(Planted, DtdirArgumentsAreNoRedirection) {
  for (const char* line : {"DTDIR *.DBF >PWN", "DTDIR \"*.DBF"}) {
    ShellHarness g(dir);
    std::vector<std::string> shown;
    g.line(line).line("").line("").run([&] {
      for (int r = 0; r < 25; ++r) shown.push_back(g.row(r));
      g.key(' ');
    });
    EXPECT_FALSE(fs::exists(path("PWN"))) << line;
    EXPECT_FALSE(fs::exists(path("XDBFQZR.TXT"))) << line;  // written, read and erased
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Press any key to continue..."), shown.end()) << line;
  }
}

}  // namespace
}  // namespace qz
