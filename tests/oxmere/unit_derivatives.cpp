// Second derivatives, their statistics, the unusual points and the curve at
// the unusual thetas.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "stages.h"

namespace {

using oxmere::CurvePoint;

// Samples of y = x^2 at x = 0, 1, 2, 3, 4, 5, 7, 9, ..., 17: spacing 1,
// then 2.  Where the spacing is uniform the second difference is 2.  At
// x = 5 (index 5) the numerator is 49 - 50 + 16 = 15 over the backward
// spacing 1 squared: 15 (a forward spacing would give 3.75).
TEST(TaylorD2, UsesTheBackwardSpacingAndLeavesBothEndsAtZero) {
  std::vector<CurvePoint> samples;
  for (int i = 0; i <= 11; ++i) {
    const double x = i <= 5 ? i : 5 + 2 * (i - 5);
    samples.push_back({x, x * x});
  }
  const std::vector<float> d2 = oxmere::taylor_d2(samples);
  const float expected[12] = {0, 2, 2, 2, 2, 15, 2, 2, 2, 2, 2, 0};
  ASSERT_EQ(d2.size(), 12u);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(d2[i], expected[i]) << i;
}

TEST(TaylorD2, ABumpAtAControlSampleShowsThereAndBesideIt) {
  std::vector<CurvePoint> samples;
  for (int i = 0; i <= 22; ++i) samples.push_back({double(i), 0.5 * i * i + (i == 11 ? 1.0 : 0.0)});
  const std::vector<float> d2 = oxmere::taylor_d2(samples);
  // The bump of 1 at sample 11 gives 1 - 2 + 1 there and 1 + 1 beside it.
  EXPECT_EQ(d2[10], 2.0f);
  EXPECT_EQ(d2[11], -1.0f);
  EXPECT_EQ(d2[12], 2.0f);
  EXPECT_EQ(d2[0], 0.0f);
  EXPECT_EQ(d2[22], 0.0f);
}

TEST(TaylorD2, CoincidingSampleThetasGiveValuesThatTheCutTurnsIntoZero) {
  const std::vector<CurvePoint> samples(12, CurvePoint{0.0, 3.0});  // thetas all 0
  std::vector<float> d2 = oxmere::taylor_d2(samples);
  EXPECT_TRUE(std::isnan(d2[5]));  // 0 / 0
  const std::span<float> tested = std::span(d2).first(11);
  oxmere::cut_to_ten_decimals(tested);
  const oxmere::Statistics statistics = oxmere::mean_and_std(tested);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(d2[i], 0.0f) << i;
  EXPECT_EQ(statistics.mean, 0.0f);
  EXPECT_EQ(statistics.std_dev, 0.0f);
}

struct CutCase {
  float in;
  float out;
};

class TenDecimalCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(TenDecimalCut, TruncatesTowardZeroAtEveryMagnitude) {
  const CutCase& c = GetParam();
  std::vector<float> values = {c.in, 7.0f};
  oxmere::cut_to_ten_decimals(std::span(values).first(1));
  EXPECT_EQ(values[0], c.out);
  EXPECT_FALSE(std::signbit(values[0]) && c.out == 0.0f) << "a cut to zero is +0";
  EXPECT_EQ(values[1], 7.0f);  // outside the span
}

constexpr float kInf = std::numeric_limits<float>::infinity();
INSTANTIATE_TEST_SUITE_P(Examples, TenDecimalCut,
                         ::testing::Values(CutCase{0.5f, 0.5f}, CutCase{1.23456789e-9f, 1.2e-9f},
                                           CutCase{-2.5e-10f, -2e-10f}, CutCase{3e-11f, 0.0f},
                                           CutCase{-3e-11f, 0.0f}, CutCase{-7.25f, -7.25f},
                                           CutCase{123456.789f, 123456.789f}, CutCase{kInf, 0.0f},
                                           CutCase{-kInf, 0.0f},
                                           CutCase{std::numeric_limits<float>::quiet_NaN(), 0.0f}));

// Eleven values 0..10 (one interval): mean 55 / 11 = 5, squared deviations
// adding up to 110, variance 110 / 10 = 11.
TEST(MeanAndStd, MeanOverTheCountVarianceOverTheCountLessOne) {
  const std::vector<float> values = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const oxmere::Statistics statistics = oxmere::mean_and_std(values);
  EXPECT_EQ(statistics.mean, 5.0f);
  EXPECT_EQ(statistics.std_dev, static_cast<float>(std::sqrt(11.0)));
}

// The statistics are those of the cut values: ten values of 3e-11 cut to
// 0, so mean and standard deviation are 0 (uncut they would not be).
TEST(MeanAndStd, AreTakenOverTheCutValues) {
  std::vector<float> values(11, 3e-11f);
  values[0] = 0.0f;
  const oxmere::Statistics uncut = oxmere::mean_and_std(values);
  EXPECT_GT(uncut.mean, 0.0f);
  oxmere::cut_to_ten_decimals(values);
  const oxmere::Statistics cut = oxmere::mean_and_std(values);
  EXPECT_EQ(cut.mean, 0.0f);
  EXPECT_EQ(cut.std_dev, 0.0f);
}

struct BoundCase {
  float mean;
  float std_dev;
  float factor;
  std::vector<float> d2;  // d2[0..count-1] scanned, plus one end entry
  std::vector<int> unusual;
};

class UnusualPoints : public ::testing::TestWithParam<BoundCase> {};

TEST_P(UnusualPoints, AreStrictlyOutsideTheBounds) {
  const BoundCase& c = GetParam();
  const int count = static_cast<int>(c.d2.size()) - 1;
  std::vector<CurvePoint> samples;
  for (int i = 0; i <= count; ++i) samples.push_back({10.0 * i + 0.125, -1.0});
  const std::span<const float> scanned = std::span(c.d2).first(count);
  const oxmere::UnusualPoints unusual =
      oxmere::find_unusual_points(samples, scanned, {c.mean, c.std_dev}, c.factor);
  EXPECT_EQ(unusual.samples, c.unusual);
  ASSERT_EQ(unusual.points.size(), c.unusual.size());
  for (std::size_t k = 0; k < c.unusual.size(); ++k) {
    const int i = c.unusual[k];
    EXPECT_EQ(unusual.points[k].theta, samples[i].theta) << k;
    EXPECT_EQ(unusual.points[k].value, double(c.d2[i])) << k;
  }
}

const float kBelowMinus2 = std::nextafter(-2.0f, -3.0f);
const float kAbove2 = std::nextafter(2.0f, 3.0f);
INSTANTIATE_TEST_SUITE_P(
    Bounds, UnusualPoints,
    ::testing::Values(
        // bounds -2 and 2: equal values are usual, one step beyond is not;
        // the entry at the end record (100) is never scanned.
        BoundCase{0.0f, 1.0f, 2.0f, {-2, 2, kBelowMinus2, kAbove2, 0, 1.5f, -3, 100}, {2, 3, 6}},
        // the zero in d2[0] can itself be unusual
        BoundCase{1.0f, 0.25f, 1.0f, {0, 1, 1.1f, 1.25f, 1.3f, 100}, {0, 4}},
        // a standard deviation of 0: everything off the mean is unusual
        BoundCase{1.0f, 0.0f, 3.0f, {1, 1.0000001f, 1, 0.9999999f, 7}, {1, 3}},
        // bounds that land on the floats -0.2f and 0.4f
        BoundCase{0.1f, 0.1f, 3.0f, {0.4f, 0.41f, -0.2f, -0.21f, 9}, {1, 3}}));

// On the straight line from (0, 0) to (360, 720) the curve's theta at t is
// exactly 360 t, so the returned theta shows the parameter: theta / 360 in
// double for the Area curve, rounded to single precision for the A/R curve.
TEST(EvaluateAtThetas, TheTwoFormsDifferOnlyInThePrecisionOfTheParameter) {
  const CurvePoint control[2] = {{0.0, 0.0}, {360.0, 720.0}};
  const CurvePoint points[3] = {{100.0, -5.0}, {90.0, 7.0}, {359.5, 1.0}};
  const auto in_double =
      oxmere::evaluate_at_thetas(points, control, oxmere::CurveParameter::double_precision, 1);
  const auto in_single =
      oxmere::evaluate_at_thetas(points, control, oxmere::CurveParameter::single_precision, 1);
  for (int k = 0; k < 3; ++k) {
    const double t = points[k].theta / 360.0;
    const double t_single = static_cast<float>(points[k].theta / 360.0);
    EXPECT_EQ(in_double[k].theta, 360.0 * t) << k;
    EXPECT_EQ(in_single[k].theta, 360.0 * t_single) << k;
    EXPECT_DOUBLE_EQ(in_double[k].value, 2.0 * in_double[k].theta) << k;
  }
  EXPECT_NE(in_double[0].theta, in_single[0].theta);  // 100 / 360 is no float
  EXPECT_EQ(in_double[1].theta, in_single[1].theta);  // 90 / 360 = 0.25 is
  EXPECT_NEAR(in_double[0].theta, in_single[0].theta, 1e-5);
}

}  // namespace
