// Bezier evaluation, the sampling pass and the value at the TT section.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "stages.h"

namespace {

using oxmere::CurvePoint;

// Control points of n intervals at the implicit thetas i * (360 div n).
std::vector<CurvePoint> control_points(const std::vector<double>& values) {
  const int n = static_cast<int>(values.size()) - 1;
  const int step = n > 0 ? 360 / n : 0;
  std::vector<CurvePoint> points;
  for (int i = 0; i <= n; ++i) points.push_back({double(i * step), values[i]});
  return points;
}

// Values on a straight line in the control index: the curve is then the
// same straight line in t, value = first + slope * n * t.
std::vector<double> linear_values(int n, double first, double slope) {
  std::vector<double> values;
  for (int i = 0; i <= n; ++i) values.push_back(first + slope * i);
  return values;
}

std::vector<CurvePoint> sampled(const std::vector<CurvePoint>& control) {
  return oxmere::sample_curve(control);
}

std::string fixed(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", v);
  return text;
}

TEST(BezierPoint, EndsOfTheParameterRangeGiveTheEndControlPointsExactly) {
  const std::vector<std::vector<double>> decks = {
      {2.5, 7.25},
      {0.1, 3.7, -2.2, 9.9, 4.4, 1.3, 8.8, 0.3},
      {4.0, 87.5, 176.9, 268.4, 361.7, 457.0, 554.1, 653.0, 753.7, 856.1, 960.3},
      linear_values(36, 4.0, 99.7),
  };
  for (const auto& values : decks) {
    const auto control = control_points(values);
    const int count = static_cast<int>(control.size());
    const CurvePoint start = oxmere::bezier_point(control.data(), count, 0.0);
    const CurvePoint end = oxmere::bezier_point(control.data(), count, 1.0);
    EXPECT_EQ(start.theta, control.front().theta) << count;
    EXPECT_EQ(start.value, control.front().value) << count;
    EXPECT_EQ(end.theta, control.back().theta) << count;
    EXPECT_EQ(end.value, control.back().value) << count;
  }
}

TEST(BezierPoint, OneControlPointIsTheWholeCurve) {
  const CurvePoint only{0.0, 42.125};
  for (double t : {0.0, 0.3, 0.5, 0.999, 1.0}) {
    const CurvePoint p = oxmere::bezier_point(&only, 1, t);
    EXPECT_EQ(p.theta, only.theta);
    EXPECT_EQ(p.value, only.value);
  }
}

// With two control points at 0 and 360 the curve is the straight line
// between them, and the sample theta is exactly 360 t.  t advances by
// repeated addition of 1/11, which differs in the last bits from k / 11.
TEST(SampleCurve, TwoControlPointsLieOnTheStraightLineAtRepeatedlyAddedT) {
  const auto control = control_points({2.0, 8.0});
  const auto samples = sampled(control);
  ASSERT_EQ(samples.size(), 12u);
  const char* printed[] = {"0.000000",   "32.727273",  "65.454545",  "98.181818",
                           "130.909091", "163.636364", "196.363636", "229.090909",
                           "261.818182", "294.545455", "327.272727"};
  double t = 0.0;
  bool differs_from_k_over_s = false;
  for (int k = 0; k < 11; ++k) {
    EXPECT_EQ(samples[k].theta, 360.0 * t) << k;
    EXPECT_NEAR(samples[k].value, 2.0 + 6.0 * t, 1e-14) << k;
    EXPECT_EQ(fixed(samples[k].theta), printed[k]) << k;
    if (t != double(k) / 11.0) differs_from_k_over_s = true;
    t = t + 1.0 / 11.0;
  }
  EXPECT_TRUE(differs_from_k_over_s);
  EXPECT_EQ(samples[11].theta, 360.0);
  EXPECT_EQ(samples[11].value, 8.0);
}

// Sample thetas of a deck of n intervals: the last control theta times k/s
// as printed, then the end record at 360 with the last control value.
struct SampleThetaCase {
  int intervals;
  double last_control_theta;
  const char* second_sample;
  const char* last_regular_sample;
};

class SampleThetas : public ::testing::TestWithParam<SampleThetaCase> {};

TEST_P(SampleThetas, FollowTheLastControlThetaAndEndAt360) {
  const SampleThetaCase& c = GetParam();
  const auto control = control_points(linear_values(c.intervals, 10.0, 3.5));
  ASSERT_EQ(control.back().theta, c.last_control_theta);
  const auto samples = sampled(control);
  const int s = 11 * c.intervals;
  ASSERT_EQ(static_cast<int>(samples.size()), s + 1);
  EXPECT_EQ(fixed(samples[1].theta), c.second_sample);
  EXPECT_EQ(fixed(samples[s - 1].theta), c.last_regular_sample);
  for (int k = 0; k < s; ++k) {
    EXPECT_EQ(fixed(samples[k].theta), fixed(c.last_control_theta * k / s)) << k;
  }
  EXPECT_EQ(fixed(samples[s].theta), "360.000000");
  EXPECT_EQ(samples[s].value, control.back().value);
}

INSTANTIATE_TEST_SUITE_P(Decks, SampleThetas,
                         ::testing::Values(SampleThetaCase{10, 360.0, "3.272727", "356.727273"},
                                           SampleThetaCase{7, 357.0, "4.636364", "352.363636"}));

// Past about 100 intervals (1 - t)^n underflows near t = 1.  Past about 335
// intervals the binomial chain of the middle terms underflows too, although
// (1 - t)^n does not.  A deck holds at most 360 intervals.
// Values linear in the control index make the curve a straight line in t,
// so every point is known by hand.
TEST(BezierPoint, UnderflowingPowersStillGiveThePointOnTheCurve) {
  struct Case {
    int intervals;
    double t;
  };
  const Case cases[] = {{120, 1319.0 / 1320.0},
                        {120, 1318.0 / 1320.0},
                        {200, 0.995},
                        {360, 0.5},
                        {360, 0.3},
                        {360, 0.75},
                        {336, 0.5},
                        {340, 0.4},
                        {360, 1e-3}};
  for (const Case& c : cases) {
    const auto control = control_points(linear_values(c.intervals, 100.0, 1.0));
    const double last_theta = control.back().theta;
    const CurvePoint p = oxmere::bezier_point(control.data(), c.intervals + 1, c.t);
    EXPECT_NEAR(p.value, 100.0 + c.intervals * c.t, 1e-9) << c.intervals << " " << c.t;
    EXPECT_NEAR(p.theta, last_theta * c.t, 1e-9) << c.intervals << " " << c.t;
  }
}

// 102 intervals: at the last regular sample (k = 1121, t the sum of 1121
// additions of 1/1122) (1 - t)^102 is about 8e-312, a subnormal that still
// holds about 40 bits.  A Bernstein sum started from it would pass its
// weight check and be off in the last bits; below the smallest normal
// double the point comes from repeated linear interpolation.  The expected
// bits were made by running that recurrence, b[i] = u b[i] + t b[i + 1]
// for r = 1..102 and i = 0..102-r with u = 1 - t, in Python doubles on the
// same control points and the same t.
TEST(SampleCurve, ASampleWhosePowerIsSubnormalIsInterpolatedBitForBit) {
  std::vector<double> values;
  for (int i = 0; i <= 102; ++i) values.push_back(100.0 + 7.0 * i + 0.03125 * i * i);
  const auto control = control_points(values);
  ASSERT_EQ(control.back().theta, 306.0);
  const auto samples = sampled(control);
  ASSERT_EQ(samples.size(), 1123u);
  EXPECT_EQ(samples[1121].theta, 0x1.31ba2e8ba2e44p+8);
  EXPECT_EQ(samples[1121].value, 0x1.1c7a6147e46efp+10);
}

TEST(SampleCurve, OneHundredTwentyIntervalsEndNearTheLastControlPoint) {
  const auto control = control_points(linear_values(120, 100.0, 1.0));
  const auto samples = sampled(control);
  const int s = 1320;
  double t = 0.0;
  for (int k = 0; k < s; ++k) {
    EXPECT_NEAR(samples[k].theta, 360.0 * t, 1e-9) << k;
    EXPECT_NEAR(samples[k].value, 100.0 + 120.0 * t, 1e-9) << k;
    t = t + 1.0 / s;
  }
  // The last regular samples lie just below P120, not at the origin.
  EXPECT_GT(samples[s - 1].value, 219.8);
  EXPECT_GT(samples[s - 1].theta, 359.7);
  EXPECT_EQ(samples[s].value, 220.0);
}

TEST(ValueAtPosition, EndsGiveTheControlValuesAndInnerPositionsTheCurve) {
  const auto control = control_points({3.0, 5.0, 11.0});  // thetas 0, 180, 360
  const auto samples = sampled(control);
  EXPECT_EQ(oxmere::value_at_position(360.0, samples, control), 11.0);
  EXPECT_EQ(oxmere::value_at_position(0.0, samples, control), 3.0);
  // t = 1/2: weights 1/4, 1/2, 1/4.
  EXPECT_EQ(oxmere::value_at_position(180.0, samples, control), 6.0);
  // t = -1/2, on the polynomial continued below theta 0: weights 9/4, -3/2, 1/4.
  EXPECT_EQ(oxmere::value_at_position(-180.0, samples, control), 2.0);
}

}  // namespace
