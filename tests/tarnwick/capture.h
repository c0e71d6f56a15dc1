// Captures what a stage prints to standard output.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace tarnwick_test {

class StdoutCapture {
 public:
  StdoutCapture() {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
  }
  std::string text() {
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }
};

}  // namespace tarnwick_test
