// A script against a second user: its lock helpers retry as at the prompt, then the command reports
// on the error stream and the run goes on, exit status 1.
#include <gtest/gtest.h>

#include <string>

#include "support/script_harness.h"
#include "support/shell_harness.h"
#include "support/status.h"

namespace qz {
namespace {

TEST(ScriptAgainstAnotherUser, WaitsForTheRecordLockThenReportsAndGoesOn) {
  const std::string dir = testing_db::scratch_dir();
  test::ShellHarness other{dir};
  other.make_people({"ANN", "BOB"});
  other.rt.settings().exclusive = false;
  EXPECT_OK(other.rt.db().use("PEOPLE"));
  EXPECT_OK(other.rt.db().current().rlock());  // record 1, where the script's file opens
  const test::ScriptRun r =
      test::run_script(dir, {"USE PEOPLE", "REPLACE AGE WITH 50", "? AGE", "SKIP", "REPLACE AGE WITH 51", "? AGE"});
  EXPECT_EQ(r.ms, 5000);  // the retries of five seconds, as at the prompt
  EXPECT_EQ(r.err, "Record already in use.....Replace not done\n");
  EXPECT_EQ(r.out, " 20\n 51\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace qz
