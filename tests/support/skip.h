// Skipping a test for want of a tool of the machine: reported as skipped
// with the reason outside CI, a failure under CI, where every test must run.
#pragma once

#include <cstdlib>

#include <gtest/gtest.h>

#define SKIP_OUTSIDE_CI(reason)                                             \
  do {                                                                      \
    if (std::getenv("CI") != nullptr) FAIL() << "needed in CI: " << reason; \
    GTEST_SKIP() << reason;                                                 \
  } while (false)
