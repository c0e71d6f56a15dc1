// The rounding allowances and the classes of unusual samples
// (common/findings.h) on curves small enough to work by hand, and the summary line that shows
// the classes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/findings.h"
#include "common/summary.h"
#include "unusual_curve.h"

namespace {

using flow::CurveSummary;
using flow::FindingClass;

// A curve's statistics: mean 0.01, standard deviation 0.001, factor 1 (the
// band 0.009 to 0.011), end zones up to 5 and from 15 degrees.
CurveSummary banded() {
  CurveSummary c;
  c.mean = 0.01f;
  c.factor = 1;
  c.std_dev = 0.001f;
  c.end_low = 5;
  c.end_high = 15;
  return c;
}

TEST(RoundingAllowances, CarryTheReferenceAndTheTypedDigitsBounds) {
  // The reference samples 1, 2.25, 3, 6: mean 12.25 / 4 = 3.0625; squared
  // deviations 4.25390625 + 0.66015625 + 0.00390625 + 8.62890625 =
  // 13.546875, over 3 is 4.515625, whose root is 2.125.
  const std::vector<double> reference = {1, 2.25, 3, 6};
  const flow::ReferenceStatistics stats = flow::reference_statistics(reference);
  EXPECT_EQ(stats.mean, 3.0625);
  EXPECT_NEAR(stats.std_dev, 2.125, 1e-15);
  flow::MeasuredRounding m;
  m.unusual_reference = {2.25, 6};
  m.unusual_typed = {0.5, 0.5};
  m.reference = stats;
  m.held_mean = 3;
  m.held_std_dev = 2;
  m.largest_sample = 0.75;  // held 2 against 2.25, and a typed bound of 0.5
  m.typed_mean = 0.1;
  m.typed_std_dev_first_order = 0.2;
  m.typed_spread = std::sqrt(1.0 / 3);  // four bounds of 0.5: sqrt(4 x 0.25 / 3)
  m.reference_error = 0.01;
  const flow::RoundingAllowances a = flow::rounding_allowances(m);
  EXPECT_EQ(a.reference_d2, (std::vector<double>{2.25, 6}));
  EXPECT_EQ(a.typed_d2, (std::vector<double>{0.5, 0.5}));
  EXPECT_EQ(a.reference_mean, 3.0625);
  EXPECT_DOUBLE_EQ(a.typed_mean, 0.1);
  // Standard deviation: std(b) <= 0.57735; the first order 0.2 +
  // (1/3) / (2 x 2.125) = 0.278431 is smaller.
  const double typed_std = 0.2 + (1.0 / 3) / 4.25;
  EXPECT_NEAR(a.typed_std_dev, typed_std, 1e-12);
  // The floor: 0.75, with the mean's |3 - 3.0625| + 0.1 and the
  // reference's 0.01; per unit of the factor |2 - 2.125| and the typed bound.
  EXPECT_NEAR(a.floor_sample, 0.75 + 0.0625 + 0.1 + 0.01, 1e-12);
  EXPECT_NEAR(a.floor_std_dev, 0.125 + typed_std, 1e-12);
  // A large first order leaves the spread to bound it; without a reference
  // spread, the spread alone.
  m.typed_std_dev_first_order = 10;
  EXPECT_NEAR(flow::rounding_allowances(m).typed_std_dev, std::sqrt(1.0 / 3), 1e-12);
  m.reference.std_dev = 0;
  EXPECT_NEAR(flow::rounding_allowances(m).typed_std_dev, std::sqrt(1.0 / 3), 1e-12);
}

TEST(RoundingAllowances, TheReferenceRoundingFollowsFromTheCurve) {
  // Values 1, 2, 4 at 0, 10, 20: Y = 4, X = 20, S = 0.2, so a value error of
  // 2 x 2^-64 x (4 + 20 x 0.2) = 16 x 2^-64; 12 x 16 / 10^2 = 1.92 of
  // 2^-64; 8 roundings of D = 0.5 add 4; four times that, and the sum of
  // |d2| (1) once: (4 x 5.92 + 1) 2^-64.
  const std::vector<double> x = {0, 10, 20}, y = {1, 2, 4};
  EXPECT_NEAR(flow::reference_error(x, y, {2, 12, 10, 8}, 0.5, 1.0), (4 * 5.92 + 1) * 0x1p-64,
              1e-6 * 0x1p-64);
}

TEST(ClassifyUnusual, NoiseWithinTheTypedDigitsThenEndZonesThenFindings) {
  CurveSummary c = banded();
  flow::FindingRules rules;
  rules.end_low = 5;
  rules.end_high = 15;
  // The reference band: mean 0.0101, standard deviation 0.0009 at factor 1,
  // 0.0092 to 0.011; with factor 1 the mean's and the standard deviation's
  // typed bounds add 2e-4 beside each sample's own.
  flow::RoundingAllowances& r = rules.rounding;
  r.reference_mean = 0.0101;
  r.reference_std_dev = 0.0009;
  r.typed_mean = 1e-4;
  r.typed_std_dev = 1e-4;
  r.floor_sample = 5e-4;
  r.floor_std_dev = 2e-4;
  struct Case {
    double theta;
    float held;        // flagged against the held band 0.009 to 0.011
    double reference;  // as exact arithmetic on the typed digits gives it
    double typed;      // the typed digits' bound on the sample
    FindingClass kind;
  };
  const Case cases[] = {
      // Margin 2.5e-4 within 1e-4 + 2e-4: noise, even in an end zone.
      {3, 0.0112f, 0.01125, 1e-4, FindingClass::rounding_noise},
      {10, 0.0088f, 0.0088, 1e-4, FindingClass::finding},         // margin 4e-4 beyond 3e-4
      {10, 0.0088f, 0.0088, 3e-4, FindingClass::rounding_noise},  // the same within 5e-4
      {10, 0.0089f, 0.0100, 0, FindingClass::rounding_noise},     // inside the reference band
      {5, 0.02f, 0.02, 0, FindingClass::end_effect},              // at end_low
      {15, 0.0f, 0.0, 0, FindingClass::end_effect},               // at end_high
      {17, 0.03f, 0.03, 1e-4, FindingClass::end_effect},
      {6, 0.02f, 0.02, 1e-4, FindingClass::finding},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    c.unusual_samples.push_back(int(2 * i));
    c.unusual_thetas.push_back(cases[i].theta);
    c.unusual_d2.push_back(cases[i].held);
    r.reference_d2.push_back(cases[i].reference);
    r.typed_d2.push_back(cases[i].typed);
  }
  flow::classify_unusual(c, rules);
  ASSERT_EQ(c.unusual_classes.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(int(c.unusual_classes[i]), int(cases[i].kind)) << i;
  }
  const flow::ClassCounts counts = flow::count_classes(c);
  EXPECT_EQ(counts[FindingClass::finding], 2);
  EXPECT_EQ(counts[FindingClass::rounding_noise], 3);
  EXPECT_EQ(counts[FindingClass::end_effect], 3);
  // The most rounding can put a sample outside the band: 5e-4 + 1 x 2e-4.
  EXPECT_NEAR(c.rounding_floor, 7e-4, 1e-15);
  // The findings' largest |d2 - mean| / (factor x std_dev), on the held
  // values: 0.01 / 0.001.
  EXPECT_NEAR(flow::largest_excess(c), double(0.02f - 0.01f) / double(0.001f), 1e-12);

  // Without a reference the held values stand in: 0.0088 is 2e-4 outside
  // the held band, within the 2e-4 of the mean and the standard deviation.
  r.reference_d2.clear();
  flow::classify_unusual(c, rules);
  EXPECT_EQ(int(c.unusual_classes[1]), int(FindingClass::rounding_noise));
  EXPECT_EQ(int(c.unusual_classes[7]), int(FindingClass::finding));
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
