// Mean, standard deviation, unusual points and curve values at them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "capture.h"
#include "stages.h"

using namespace tarnwick;
using tarnwick_test::StdoutCapture;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(MeanAndStd, SampleStandardDeviation) {
  const float values[] = {1, 2, 3, 4, 1000};
  float mean = -1, std_dev = -1;
  // Only the first four values are counted: mean 2.5, squares 2.25 + 0.25 +
  // 0.25 + 2.25 = 5, divided by 3.
  mean_and_std(values, &mean, &std_dev, 4);
  EXPECT_EQ(mean, 2.5f);
  EXPECT_FLOAT_EQ(std_dev, std::sqrt(5.0f / 3.0f));
  const float zeros[] = {0, 0, 0};
  mean_and_std(zeros, &mean, &std_dev, 3);
  EXPECT_EQ(mean, 0.0f);
  EXPECT_EQ(std_dev, 0.0f);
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
    const int count = static_cast<int>(c.samples.size());
    std::vector<float> thetas(count), d2(count, -9), at(count, -9);
    for (int i = 0; i < count; ++i) thetas[i] = 10.0f * i;
    int found = 0;
    find_unusual_points(c.std_dev, c.mean, c.samples.data(), count, &found, d2.data(), at.data(),
                        thetas.data(), c.factor);
    ASSERT_EQ(found, static_cast<int>(c.unusual.size())) << c.name;
    for (int k = 0; k < found; ++k) {
      EXPECT_EQ(at[k], 10.0f * c.unusual[k]) << c.name;
      const float expected = c.samples[c.unusual[k]];
      if (std::isnan(expected)) EXPECT_TRUE(std::isnan(d2[k])) << c.name;
      else EXPECT_EQ(d2[k], expected) << c.name;
    }
  }
}

TEST(FindUnusualPoints, CountsOnFromTheGivenCount) {
  const float samples[] = {5, 0};
  const float thetas[] = {1, 2};
  float d2[3] = {}, at[3] = {};
  int found = 1;
  find_unusual_points(1, 0, samples, 2, &found, d2, at, thetas, 1);
  EXPECT_EQ(found, 2);
  EXPECT_EQ(at[1], 1.0f);
  EXPECT_EQ(d2[1], 5.0f);
}

TEST(EvaluateAtThetas, ValuesOnTheSplineAndAtTheLastKnot) {
  const float x[] = {0, 180, 360};
  const float y[] = {0, 90, 175};
  float y2[3];
  std::vector<float> d2(23), slopes(23);
  // 360 and a theta within 1e-05 of it take the last knot value; -5 lies
  // outside the knots, fails with its message and keeps its slot; the
  // thetas after it are still evaluated.
  const float thetas[] = {0, -5, 360, 359.999995f, 360.5f, 90};
  float values[6] = {-1, -1, -1, -1, -1, -1};
  StdoutCapture out;
  evaluate_at_thetas(6, thetas, values, x, y, 3, y2, d2.data(), slopes.data());
  const std::string out_of_range =
      "\n Error:- cubic_spline: x_value out of range returned by locate function \n";
  EXPECT_EQ(out.text(), out_of_range + out_of_range);
  EXPECT_EQ(values[0], 0.0f);
  EXPECT_EQ(values[1], -1.0f);
  EXPECT_EQ(values[2], 175.0f);
  EXPECT_EQ(values[3], 175.0f);
  EXPECT_EQ(values[4], -1.0f);
  EXPECT_GT(values[5], 40.0f);
  EXPECT_LT(values[5], 50.0f);
}

TEST(EvaluateAtThetas, NoThetasTouchNothing) {
  const float x[] = {0, 360};
  const float y[] = {1, 2};
  float y2[2] = {7, 7};
  float d2[12] = {}, slopes[12] = {};
  float values[1] = {3};
  evaluate_at_thetas(0, nullptr, values, x, y, 2, y2, d2, slopes);
  EXPECT_EQ(values[0], 3.0f);
  EXPECT_EQ(y2[0], 7.0f);
}

}  // namespace
