// The summary's grouping of unusual samples into theta ranges and the lines
// it prints of them, on thetas as each program's samples lie.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "common/summary.h"
#include "unusual_curve.h"

namespace {

using flow::CurveSummary;
using flow::ThetaRange;

// Takes the sample indices first and their thetas second, two lists of equal length paired by
// position.
const auto curve = flow_test::unusual_curve;

// Each expected range is written as first theta, last theta and number of samples, so {10, 30, 3}
// is three samples from 10 to 30.
struct GroupCase {
  const char* name;
  CurveSummary curve;
  std::vector<ThetaRange> ranges;
};

void expect_groups(std::span<const GroupCase> cases) {
  for (const GroupCase& c : cases) {
    // The checks below are the same lines for every case, so the trace is what tells which row of
    // the table failed.
    SCOPED_TRACE(c.name);
    const std::vector<ThetaRange> got = flow::group_ranges(c.curve);
    // The sizes must match before the loop indexes both lists by got's length. A mismatch returns
    // from this helper, so the table's later cases are not run.
    ASSERT_EQ(got.size(), c.ranges.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first, c.ranges[i].first) << i;
      EXPECT_EQ(got[i].last, c.ranges[i].last) << i;
      EXPECT_EQ(got[i].samples, c.ranges[i].samples) << i;
    }
  }
}

TEST(GroupRangesOnTarnwickThetas, ConsecutiveSampleIndicesMakeOneRange) {
  const GroupCase cases[] = {
      {"none", curve({}, {}), {}},
      {"one sample", curve({4}, {12.5}), {{12.5, 12.5, 1}}},
      {"a run", curve({3, 4, 5}, {10, 20, 30}), {{10, 30, 3}}},
      {"a gap of one index", curve({3, 5}, {10, 30}), {{10, 10, 1}, {30, 30, 1}}},
      // Indices decide, not the theta spacing: the last sample sits at 360
      // however far it lies from the one before.
      {"last sample at 360", curve({19, 20, 21}, {310.9, 327.27, 360}), {{310.9, 360, 3}}},
      {"runs and singles",
       curve({0, 1, 7, 9, 10, 11, 30}, {0, 1, 7, 9, 10, 11, 30}),
       {{0, 1, 2}, {7, 7, 1}, {9, 11, 3}, {30, 30, 1}}},
  };
  expect_groups(cases);
}

// Samples first, first + 1, ..., count of them, with thetas spread evenly
// from first_theta to last_theta.
void add_run(CurveSummary& c, int first, int count, double first_theta, double last_theta) {
  for (int i = 0; i < count; ++i) {
    c.unusual_samples.push_back(first + i);
    // The last sample takes last_theta itself, free of rounding. This also covers a count of 1,
    // where the other branch would divide by count - 1 = 0.
    c.unusual_thetas.push_back(
        i + 1 == count ? last_theta : first_theta + (last_theta - first_theta) * i / (count - 1));
  }
}

// The runs take indices 100 to 110, 120 to 132 and 140 to 146. The gaps between them keep three
// ranges apart, and 11 + 13 + 7 gives the 31 samples.
TEST(DescribeUnusualOnTarnwickThetas, CountsSamplesAndRangesWithTwoDecimalThetas) {
  CurveSummary c;
  add_run(c, 100, 11, 175.454, 182.2727);
  add_run(c, 120, 13, 195.0, 205.4549);
  add_run(c, 140, 7, 218.1818, 225.0);
  EXPECT_EQ(flow::describe_unusual("Area", c),
            "Area: 31 unusual samples in 3 ranges: 175.45-182.27, 195.00-205.45, 218.18-225.00\n");

  // Added to the same curve: index 200 does not follow 146, so it opens a fourth range. A range of
  // one sample prints its theta once, with no dash, and 300.126 rounds up to 300.13.
  add_run(c, 200, 1, 300.126, 300.126);
  EXPECT_EQ(flow::describe_unusual("Area", c),
            "Area: 32 unusual samples in 4 ranges: 175.45-182.27, 195.00-205.45, 218.18-225.00, "
            "300.13\n");
  EXPECT_EQ(flow::describe_unusual("A/R", CurveSummary{}), "A/R: no unusual samples\n");
  EXPECT_EQ(flow::describe_unusual("A/R", curve({7}, {12.3456})),
            "A/R: 1 unusual sample in 1 range: 12.35\n");
  // The two nouns take their plural separately: two samples, yet one range.
  EXPECT_EQ(flow::describe_unusual("Area", curve({20, 21}, {327.27, 360})),
            "Area: 2 unusual samples in 1 range: 327.27-360.00\n");
}

TEST(GroupRangesOnOxmereThetas, ConsecutiveSampleIndicesMakeOneRange) {
  const GroupCase cases[] = {
      {"none", curve({}, {}), {}},
      {"one sample", curve({0}, {0}), {{0, 0, 1}}},
      {"a run", curve({40, 41, 42, 43}, {181.82, 182.64, 183.47, 184.29}), {{181.82, 184.29, 4}}},
      {"a gap of one index",
       curve({40, 42}, {181.82, 183.47}),
       {{181.82, 181.82, 1}, {183.47, 183.47, 1}}},
      {"two runs",
       curve({41, 42, 69, 70, 71}, {190.09, 194.73, 319.91, 324.55, 329.18}),
       {{190.09, 194.73, 2}, {319.91, 329.18, 3}}},
  };
  expect_groups(cases);
}

TEST(DescribeUnusualOnOxmereThetas, CountsSamplesAndRangesWithTwoDecimalThetas) {
  EXPECT_EQ(flow::describe_unusual("Area", CurveSummary{}), "Area: no unusual samples\n");
  EXPECT_EQ(flow::describe_unusual("A/R", curve({5}, {16.3636})),
            "A/R: 1 unusual sample in 1 range: 16.36\n");
  // Indices 42 and 69 are not consecutive, so the five samples split into two and three. Thetas
  // are rounded, not cut off: 194.734 gives 194.73 but 319.906 gives 319.91.
  EXPECT_EQ(flow::describe_unusual(
                "A/R", curve({41, 42, 69, 70, 71}, {190.09, 194.734, 319.906, 324.55, 329.18})),
            "A/R: 5 unusual samples in 2 ranges: 190.09-194.73, 319.91-329.18\n");
}

}  // namespace
