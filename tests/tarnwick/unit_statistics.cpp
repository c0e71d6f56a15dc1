// Mean, standard deviation and unusual points.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "stages.h"

using namespace tarnwick;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(MeanAndStd, SampleStandardDeviation) {
  const float values[] = {1, 2, 3, 4, 1000};
  // Only the first four values are counted: mean 2.5, squares 2.25 + 0.25 +
  // 0.25 + 2.25 = 5, divided by 3.
  const Statistics four = mean_and_std(std::span<const float>(values).first(4));
  EXPECT_EQ(four.mean, 2.5f);
  EXPECT_FLOAT_EQ(four.std_dev, std::sqrt(5.0f / 3.0f));
  const float zeros[] = {0, 0, 0};
  const Statistics flat = mean_and_std(zeros);
  EXPECT_EQ(flat.mean, 0.0f);
  EXPECT_EQ(flat.std_dev, 0.0f);
}

struct UnusualCase {
  const char* name;
  float mean, std_dev, factor;
  std::vector<float> samples;
  std::vector<int> unusual;  // indices
};

TEST(FindUnusualPoints, FlagsSamplesOutsideTheBounds) {
  const UnusualCase cases[] = {
      // Bounds -1 and 1: a sample on a bound is usual, one just past it is not.
      {"bounds", 0, 1, 1, {-1, 1, 1.0000001f, -2, 0.5f, kNaN}, {2, 3, 5}},
      {"all zero", 0, 0, 2, {0, 0, 0, 0}, {}},
      {"factor 0", 1, 3, 0, {1, 1.5f, 1, 0}, {1, 3}},
      {"negative factor", 0, 1, -1, {0, 0.5f, -0.5f}, {0, 1, 2}},
      {"bound not a number", kNaN, 1, 1, {0, 1}, {0, 1}},
  };
  for (const UnusualCase& c : cases) {
    EXPECT_EQ(find_unusual_points(c.samples, Statistics{c.mean, c.std_dev}, c.factor), c.unusual)
        << c.name;
  }
}

}  // namespace
