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

TEST(RoundingAllowances, AddTheMeasuredErrorAndTheTypedDigitsBound) {
  // The reference samples 1, 2.25, 3, 6: mean 12.25 / 4 = 3.0625; squared
  // deviations 4.25390625 + 0.66015625 + 0.00390625 + 8.62890625 =
  // 13.546875, over 3 is 4.515625, whose root is 2.125.
  const std::vector<float> held = {1, 2, 3, 6};
  const std::vector<long double> reference = {1, 2.25L, 3, 6};
  const flow::ReferenceStatistics stats = flow::reference_statistics(reference);
  EXPECT_EQ(stats.mean, 3.0625L);
  EXPECT_NEAR(double(stats.std_dev), 2.125, 1e-15);
  const std::vector<double> typed = {0.5, 0.5, 0.5, 0.5};
  flow::MeasuredRounding m;
  m.held_d2 = held;
  m.reference_d2 = reference;
  m.reference = stats;
  m.held_mean = 3;
  m.held_std_dev = 2;
  m.typed_d2 = typed;
  m.typed_mean = 0.1;
  m.typed_std_dev_first_order = 0.2;
  const std::vector<int> unusual = {1, 3};
  const flow::RoundingAllowances a = flow::rounding_allowances(m, unusual);
  // Samples: |2 - 2.25| + 0.5 and 0 + 0.5; the largest of all four 0.75.
  ASSERT_EQ(a.unusual.size(), 2u);
  EXPECT_DOUBLE_EQ(a.unusual[0], 0.75);
  EXPECT_DOUBLE_EQ(a.unusual[1], 0.5);
  EXPECT_DOUBLE_EQ(a.largest, 0.75);
  // Mean: |3 - 3.0625| + 0.1.
  EXPECT_NEAR(a.mean, 0.1625, 1e-15);
  // Standard deviation: std(b) <= sqrt(4 x 0.25 / 3) = 0.57735; the first
  // order 0.2 + (1/3) / (2 x 2.125) = 0.278431 is smaller; with
  // |2 - 2.125| the allowance is 0.403431.
  EXPECT_NEAR(a.std_dev, 0.125 + 0.2 + (1.0 / 3) / 4.25, 1e-12);
  // Without a first order the spread bounds it alone: 0.125 + 0.57735.
  m.typed_std_dev_first_order = 10;
  EXPECT_NEAR(flow::rounding_allowances(m, unusual).std_dev, 0.125 + std::sqrt(1.0 / 3), 1e-12);
}

TEST(ClassifyUnusual, NoiseWithinTheAllowancesThenEndZonesThenFindings) {
  CurveSummary c = banded();
  flow::FindingRules rules;
  rules.end_low = 5;
  rules.end_high = 15;
  rules.rounding.mean = 1e-4;
  rules.rounding.std_dev = 1e-4;  // with factor 1: 2e-4 beside each sample's own
  rules.rounding.largest = 5e-4;
  // Band 0.009 to 0.011 (mean 0.01, std 0.001 as floats).
  struct Case {
    double theta;
    float d2;
    double allowance;  // of the sample's own second derivative
    FindingClass kind;
  };
  const Case cases[] = {
      // Margin 1e-4 within 2e-4 + 1e-4: noise, even in an end zone.
      {3, 0.0111f, 1e-4, FindingClass::rounding_noise},
      {10, 0.0088f, 1e-4, FindingClass::rounding_noise},  // margin 2e-4 within 3e-4
      {10, 0.0085f, 1e-4, FindingClass::finding},         // margin 5e-4 beyond 3e-4
      {10, 0.0085f, 4e-4, FindingClass::rounding_noise},  // the same within 6e-4
      {5, 0.02f, 0, FindingClass::end_effect},            // at end_low
      {15, 0.0f, 0, FindingClass::end_effect},            // at end_high
      {17, 0.03f, 1e-4, FindingClass::end_effect},
      {6, 0.02f, 1e-4, FindingClass::finding},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    c.unusual_samples.push_back(int(2 * i));
    c.unusual_thetas.push_back(cases[i].theta);
    c.unusual_d2.push_back(cases[i].d2);
    rules.rounding.unusual.push_back(cases[i].allowance);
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
  // The most rounding can put a sample outside the band: 5e-4 + 2e-4.
  EXPECT_NEAR(c.rounding_floor, 7e-4, 1e-15);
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
