// The rounding floor and the classes of unusual samples (common/findings.h)
// on curves small enough to work by hand, and the summary line that shows
// the classes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/findings.h"
#include "common/summary.h"
#include "unusual_curve.h"

namespace {

using flow::CurveSummary;
using flow::FindingClass;

// Three knots 10 degrees apart, values 1, 2, 4; the model of a spline in
// single precision.
CurveSummary three_knots() {
  CurveSummary c;
  c.control_thetas = {0, 10, 20};
  c.control_values = {1, 2, 4};
  c.mean = 0.01f;
  c.factor = 1;
  c.std_dev = 0.001f;
  c.end_low = 5;
  c.end_high = 15;
  return c;
}

flow::RoundingModel spline_model() {
  flow::RoundingModel m;
  m.values_single = true;
  m.value_roundings = 1;
  m.d2_gain = 12;
  m.spacing = 10;
  m.d2_roundings = 8;
  return m;
}

TEST(RoundingFloor, FollowsFromTheValuesTheSpacingAndTheSecondDerivatives) {
  // Y = 4, X = 20, S = 2 / 10 = 0.2: e = u (4 + 20 x 0.2) = 8u with
  // u = 2^-24; 12 e / 10^2 = 0.96u; 8u x D (D = 0.02) = 0.16u; the mean's
  // sum over N = 4 samples of mean |d2| 0.02 adds 4 x 0.02u = 0.08u:
  // 2 (0.96u + 0.16u) + 0.08u = 2.32u.
  const std::vector<float> d2 = {0.02f, -0.02f, 0.02f, -0.02f};
  EXPECT_NEAR(flow::rounding_floor(three_knots(), spline_model(), d2), 2.32 * 0x1p-24,
              1e-6 * 0x1p-24);
  // Double-precision values (u = 2^-53) with 4 roundings each, a cut of
  // 1e-10 and 2 roundings of each d2: e = 4 x 8 x 2^-53 = 2^-48;
  // 4 e / 1^2 = 2^-46; 2 (2^-46 + 1e-10 + 2 D 2^-24) + 4 A 2^-24.
  flow::RoundingModel bezier;
  bezier.values_single = false;
  bezier.value_roundings = 4;
  bezier.d2_gain = 4;
  bezier.spacing = 1;
  bezier.d2_cut = 1e-10;
  bezier.d2_roundings = 2;
  // D and A are the float 0.02f, a little below 0.02.
  const double d = double(0.02f);
  EXPECT_NEAR(flow::rounding_floor(three_knots(), bezier, d2),
              2 * (0x1p-46 + 1e-10 + 2 * d * 0x1p-24) + 4 * d * 0x1p-24, 1e-22);
}

TEST(ClassifyUnusual, NoiseBelowTheFloorThenEndZonesThenFindings) {
  CurveSummary c = three_knots();
  // Floor 2.32u (as above) = 1.38e-7.  Deviations from the mean 0.01:
  struct Case {
    double theta;
    float d2;
    FindingClass kind;
  };
  const Case cases[] = {
      {3, 0.01f + 1e-7f, FindingClass::rounding_noise},  // below the floor, even in an end zone
      {10, 0.01f - 1e-7f, FindingClass::rounding_noise},
      {5, 0.02f, FindingClass::end_effect},  // at end_low
      {15, 0.0f, FindingClass::end_effect},  // at end_high
      {17, 0.03f, FindingClass::end_effect},
      {6, 0.02f, FindingClass::finding},
      {14, 0.01f + 2e-7f, FindingClass::finding},  // just above the floor
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    c.unusual_samples.push_back(int(2 * i));
    c.unusual_thetas.push_back(cases[i].theta);
    c.unusual_d2.push_back(cases[i].d2);
  }
  flow::classify_unusual(c, spline_model(), std::vector<float>{0.02f, -0.02f, 0.02f, -0.02f});
  ASSERT_EQ(c.unusual_classes.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(int(c.unusual_classes[i]), int(cases[i].kind)) << cases[i].theta;
  }
  const flow::ClassCounts counts = flow::count_classes(c);
  EXPECT_EQ(counts[FindingClass::finding], 2);
  EXPECT_EQ(counts[FindingClass::rounding_noise], 2);
  EXPECT_EQ(counts[FindingClass::end_effect], 3);
  // The findings' largest |d2 - mean| / (factor x std_dev): 0.01 / 0.001.
  EXPECT_NEAR(flow::largest_excess(c), double(0.02f - 0.01f) / double(0.001f), 1e-12);
}

CurveSummary classed(std::vector<int> samples, std::vector<double> thetas,
                     std::vector<FindingClass> classes) {
  CurveSummary c = flow_test::unusual_curve(std::move(samples), std::move(thetas));
  c.unusual_classes = std::move(classes);
  return c;
}

TEST(DescribeUnusual, ListsFindingRangesThenCountsTheRest) {
  const FindingClass F = FindingClass::finding, N = FindingClass::rounding_noise,
                     E = FindingClass::end_effect;
  // Ten findings two samples apart, ten ranges: eight shown.
  std::vector<int> samples;
  std::vector<double> thetas;
  std::vector<FindingClass> classes;
  for (int i = 1; i <= 10; ++i) {
    samples.push_back(2 * i);
    thetas.push_back(20.0 * i);
    classes.push_back(F);
  }
  samples.insert(samples.end(), {30, 31, 35});
  thetas.insert(thetas.end(), {300, 310, 350});
  classes.insert(classes.end(), {N, N, E});
  EXPECT_EQ(flow::describe_unusual("Area", classed(samples, thetas, classes)),
            "Area: 13 unusual samples, 10 findings in 10 ranges: 20.00, 40.00, 60.00, 80.00, "
            "100.00, 120.00, 140.00, 160.00 and 2 more (see the report); 2 rounding noise, 1 end "
            "effect\n");
  // Every one a finding: the line as it has always been, past eight cut.
  samples.resize(10);
  thetas.resize(10);
  classes.resize(10);
  EXPECT_EQ(flow::describe_unusual("A/R", classed(samples, thetas, classes)),
            "A/R: 10 unusual samples in 10 ranges: 20.00, 40.00, 60.00, 80.00, 100.00, 120.00, "
            "140.00, 160.00 and 2 more (see the report)\n");
  // A noise sample splits a run of consecutive samples into two ranges.
  EXPECT_EQ(flow::describe_unusual("Area", classed({5, 6, 7}, {50, 60, 70}, {F, N, F})),
            "Area: 3 unusual samples, 2 findings in 2 ranges: 50.00, 70.00; 1 rounding noise, 0 "
            "end effects\n");
  EXPECT_EQ(flow::describe_unusual("Area", classed({0, 1}, {0, 1.5}, {E, E})),
            "Area: 2 unusual samples, no findings; 0 rounding noise, 2 end effects\n");
}

}  // namespace
