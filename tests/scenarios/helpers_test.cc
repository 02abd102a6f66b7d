// The shell's helpers the full-screen tools stand on: the structure file in the scratch area, and
// QZRLEN and QZRTYP reading it.
#include <filesystem>

#include <gtest/gtest.h>

#include "people_fixture.h"
#include "runtime/os/files.h"
#include "shell/common/helpers.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using test::PeopleFixture;
using test::ShellHarness;

struct StructureFileTest : PeopleFixture {
  void SetUp() override {
    PeopleFixture::SetUp();
    h.state.create_startup_variables();
    h.rt.settings().exclusive = false;
    h.rt.db().select(2);
    h.state.set_number(ShellVar::Select, 2);
    ASSERT_TRUE(h.rt.db().use("PEOPLE").ok());
  }
  bool structure_file_exists() { return fs::exists(fs::path(dir) / "XDBFQZR.DBF"); }
};

TEST_F(StructureFileTest, HoldsOneRecordPerFieldInAreaSevenAndGoesOnEveryWayOut) {
  {
    StructureFile sf(h.rt, h.state);
    ASSERT_TRUE(sf.open());
    EXPECT_EQ(h.rt.db().current_number(), kScratchArea);
    EXPECT_TRUE(structure_file_exists());
    // QZRLEN and QZRTYP read record ZQZR and go back to the shell's area.
    struct Case {
      int field;
      double len;
      std::string type;
    };
    for (const Case& c : {Case{1, 10, "C"}, Case{2, 3, "N"}}) {
      h.state.set_number(ShellVar::FieldNo, c.field);
      EXPECT_EQ(QZRLEN(h.rt, h.state).num(), c.len) << c.field;
      EXPECT_EQ(h.rt.db().current_number(), 2);
      EXPECT_EQ(QZRTYP(h.rt, h.state).str(), c.type) << c.field;
    }
    h.state.set_number(ShellVar::FieldNo, 3);
    EXPECT_EQ(QZRLEN(h.rt, h.state).num(), 0);
    // After a selection by alias XSELQZR is 0: area 7 stays current.
    h.state.set_number(ShellVar::Select, 0);
    h.state.set_number(ShellVar::FieldNo, 1);
    EXPECT_EQ(QZRTYP(h.rt, h.state).str(), "C");
    EXPECT_EQ(h.rt.db().current_number(), kScratchArea);
    h.state.set_number(ShellVar::Select, 2);
  }
  EXPECT_FALSE(structure_file_exists());
  EXPECT_FALSE(h.rt.db().area(kScratchArea).used());
  EXPECT_EQ(h.rt.db().current_number(), 2);

  // An abandoned tool (the error report's Abort) leaves the same way.
  try {
    StructureFile sf(h.rt, h.state);
    ASSERT_TRUE(sf.open());
    throw AbortCommand{};
  } catch (const AbortCommand&) {
  }
  EXPECT_FALSE(structure_file_exists());
  EXPECT_EQ(h.rt.db().current_number(), 2);
}

TEST_F(StructureFileTest, AnotherShellHoldingItIsRefusedAndKeepsItsFile) {
  ShellHarness other(dir);
  other.state.create_startup_variables();
  other.rt.settings().exclusive = false;
  other.rt.db().select(1);
  ASSERT_TRUE(other.rt.db().use("PEOPLE").ok());
  StructureFile theirs(other.rt, other.state);
  ASSERT_TRUE(theirs.open());

  {
    StructureFile mine(h.rt, h.state);
    EXPECT_FALSE(mine.open());
    EXPECT_EQ(h.rt.db().current_number(), 2);
  }
  EXPECT_TRUE(structure_file_exists());
  EXPECT_TRUE(other.rt.db().area(kScratchArea).used());
}

}  // namespace
}  // namespace qz
