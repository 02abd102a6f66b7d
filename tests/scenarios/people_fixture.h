// The data the command scenarios share: PEOPLE with CID, ANN and BOB (records 1 to 3, ages 20 to 22),
// ANN marked deleted, and NAMES.NTX on NAME, in a scratch directory that is the shell's default one.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/shell_harness.h"

namespace qz::test {

constexpr const char* kUnidentified = " Unidentified Command ............... Please Reenter";

// Makes PEOPLE and NAMES.NTX in h's default directory.
inline void make_people_files(ShellHarness& h) {
  h.make_people({"CID", "ANN", "BOB"});
  Workspace& ws = h.rt.db();
  ws.select(ShellHarness::kScratchArea);
  ASSERT_TRUE(ws.use("PEOPLE", OpenMode::Exclusive).ok());
  ASSERT_TRUE(ws.current().go_to(2).ok());
  ASSERT_TRUE(ws.current().delete_record().ok());
  ASSERT_TRUE(ws.current().create_index("NAMES", "NAME").ok());
  ws.close_all();
}

struct PeopleFixture : ::testing::Test {
  std::string dir = testing_db::scratch_dir();
  ShellHarness h{dir};
  void SetUp() override { make_people_files(h); }
  WorkArea& area() { return h.rt.db().current(); }
};

}  // namespace qz::test
