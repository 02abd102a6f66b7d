// The seed of the randomised tests: QZ_TEST_SEED replays a run, and a failure says so.
#include "support/seed.h"

#include <gtest/gtest-spi.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace qz {
namespace {

TEST(TestSeed, TheVariableReplaysARunAndEachFailureSaysHow) {
  const char* given = std::getenv("QZ_TEST_SEED");
  const std::optional<std::string> kept = given ? std::optional<std::string>(given) : std::nullopt;
  ::setenv("QZ_TEST_SEED", "4242", 1);
  {
    const test::SeedScope seeded;
    EXPECT_EQ(seeded.seed(), 4242u);
    EXPECT_NONFATAL_FAILURE(ADD_FAILURE() << "a fault", "replay with QZ_TEST_SEED=4242");
  }
  ::setenv("QZ_TEST_SEED", "42x", 1);
  EXPECT_NONFATAL_FAILURE((void)test::test_seed(), "QZ_TEST_SEED=42x is not a number");  // its seed is not wanted
  if (kept) ::setenv("QZ_TEST_SEED", kept->c_str(), 1);
  else ::unsetenv("QZ_TEST_SEED");
}

}  // namespace
}  // namespace qz
