// Links and files planted by another user (uid 65534, which only root can make them belong to).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "unit/db/db_fixture.h"

namespace qz::testing_planted {

constexpr uid_t kOther = 65534;

// A symbolic link at link to target, owned by owner.
inline void plant_link(const std::string& target, const std::string& link, uid_t owner) {
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
  if (owner != ::geteuid()) ASSERT_EQ(::lchown(link.c_str(), owner, owner), 0) << link;
}

}  // namespace qz::testing_planted
