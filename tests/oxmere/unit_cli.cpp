// The summary's grouping of unusual samples into theta ranges and the lines
// it prints, control thetas included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli.h"

namespace {

using oxmere::CurveSummary;
using oxmere::ThetaRange;

// The two lists run in parallel, one theta for each sample index. The interval count and control
// theta fields keep their defaults, so a test that needs them sets them afterwards.
CurveSummary curve(std::vector<int> samples, std::vector<double> thetas) {
  CurveSummary c;
  c.unusual_samples = std::move(samples);
  c.unusual_thetas = std::move(thetas);
  return c;
}

struct GroupCase {
  const char* name;
  CurveSummary curve;
  std::vector<ThetaRange> ranges;
};

// Grouping goes by sample index and not by distance in theta: 40 and 42 make two ranges of one
// sample each because 41 is absent, while 40 to 43 make one range of four.
TEST(GroupRanges, ConsecutiveSampleIndicesMakeOneRange) {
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
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ThetaRange> got = oxmere::group_ranges(c.curve);
    // A wrong count has to end the test here, since the loop below indexes the expected ranges by
    // the positions of the result.
    ASSERT_EQ(got.size(), c.ranges.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first, c.ranges[i].first) << i;
      EXPECT_EQ(got[i].last, c.ranges[i].last) << i;
      EXPECT_EQ(got[i].samples, c.ranges[i].samples) << i;
    }
  }
}

TEST(DescribeUnusual, CountsSamplesAndRangesWithTwoDecimalThetas) {
  EXPECT_EQ(oxmere::describe_unusual("Area", CurveSummary{}), "Area: no unusual samples\n");
  // A count of one takes the singular words, and a range of one sample prints its theta once,
  // without a dash.
  EXPECT_EQ(oxmere::describe_unusual("A/R", curve({5}, {16.3636})),
            "A/R: 1 unusual sample in 1 range: 16.36\n");
  // Thetas are rounded, not cut off: 319.906 prints as 319.91, and 194.734 as 194.73.
  EXPECT_EQ(oxmere::describe_unusual(
                "A/R", curve({41, 42, 69, 70, 71}, {190.09, 194.734, 319.906, 324.55, 329.18})),
            "A/R: 5 unusual samples in 2 ranges: 190.09-194.73, 319.91-329.18\n");
}

// Control thetas lie 360 div n apart, the last at n (360 div n).
TEST(DescribeControlThetas, OnlyWhereTheIntervalCountDoesNotDivide360) {
  struct Case {
    int n;
    double step, last;
    const char* line;
  };
  // With 17 intervals the step is 360 div 17 = 21 and the last theta 17 * 21 = 357, short of 360,
  // so a line is due. With 400 the step is 0 and every control theta falls on 0. Counts that
  // divide 360 give an empty string.
  const Case cases[] = {
      {17, 21, 357, "A/R: 17 intervals, control thetas every 21 degrees, the last at 357\n"},
      {7, 51, 357, "A/R: 7 intervals, control thetas every 51 degrees, the last at 357\n"},
      {359, 1, 359, "A/R: 359 intervals, control thetas every 1 degrees, the last at 359\n"},
      {400, 0, 0, "A/R: 400 intervals, control thetas every 0 degrees, the last at 0\n"},
      {36, 10, 360, ""},
      {1, 360, 360, ""},
      {360, 1, 360, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    CurveSummary s;
    s.intervals = c.n;
    s.control_step = c.step;
    s.last_control_theta = c.last;
    EXPECT_EQ(oxmere::describe_control_thetas("A/R", s), c.line);
  }
}

TEST(DescribeRun, NamesBothFilesTheValuesAtTheTTPositionAndBothCurves) {
  oxmere::RunSummary s;
  s.report = "o7/Area_A_overR_Oxmereflow.dat";
  s.unified = "o7/UnifiedData_Oxmereflow.dat";
  s.tt_position = 255;
  s.q1 = 2537.224267;
  s.q2 = 42.432309;
  // This assignment replaces the whole summary, so it must come before the interval fields are
  // set.
  s.area = curve({42}, {194.73});
  s.area.intervals = 7;
  s.area.control_step = 51;
  s.area.last_control_theta = 357;
  // Ten steps of 36 reach 360, so A/R gets no control theta line, unlike Area.
  s.ratio.intervals = 10;
  s.ratio.control_step = 36;
  s.ratio.last_control_theta = 360;
  EXPECT_EQ(oxmere::describe_run(s),
            "Report: o7/Area_A_overR_Oxmereflow.dat\n"
            "Unified data: o7/UnifiedData_Oxmereflow.dat\n"
            "TT position 255.000000: Q1 = 2537.224267, Q2 = 42.432309\n"
            "Area: 1 unusual sample in 1 range: 194.73\n"
            "Area: 7 intervals, control thetas every 51 degrees, the last at 357\n"
            "A/R: no unusual samples\n");
}

}  // namespace
