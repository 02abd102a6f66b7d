// The engine's statuses in tests: a status a test does not examine must still be ok. EXPECT_OK(st)
// is an expression (it fits a for-loop's header too); a status that is not ok fails the test at that
// line with its message.
#pragma once

#include <gtest/gtest.h>

#include "runtime/db/ntx.h"
#include "runtime/db/status.h"

namespace qz {

template <typename S>
void expect_ok_at(const S& st, const char* file, int line) {
  if (!st.ok()) ADD_FAILURE_AT(file, line) << st.message();
}

}  // namespace qz

#define EXPECT_OK(expr) ::qz::expect_ok_at((expr), __FILE__, __LINE__)
