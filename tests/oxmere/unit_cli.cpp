// The lines Oxmere's descriptor gives the shared summary: the control thetas
// where the interval count does not divide 360, and a run's closing lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli.h"
#include "common/summary.h"
#include "unusual_curve.h"

namespace {

using oxmere::CurveSummary;

const auto curve = flow_test::unusual_curve;

// Control thetas lie 360 div n apart, the last at n (360 div n).
TEST(DescribeControlThetas, OnlyWhereTheIntervalCountDoesNotDivide360) {
  // The step and last theta are written out by hand, not computed from n, so each row states the
  // layout independently; an empty line means that nothing is to be reported.
  struct Case {
    int n;
    double step, last;
    const char* line;
  };
  // With 17 intervals, 360 div 17 = 21 and 17 * 21 = 357, short of 360, so a line is due; with 36,
  // 36 * 10 = 360 and the text is empty. Above 360 intervals the division gives 0, which puts
  // every control theta at 0.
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
  // This assignment replaces the whole area summary, so the interval fields must be set after it.
  s.area = curve({42}, {194.73});
  s.area.intervals = 7;
  s.area.control_step = 51;
  s.area.last_control_theta = 357;
  // The ratio gets no unusual samples, and 10 * 36 reaches 360, so its closing text is one line
  // where Area has two.
  s.ratio.intervals = 10;
  s.ratio.control_step = 36;
  s.ratio.last_control_theta = 360;
  // The whole text is compared at once, which also fixes the order of the lines and the six
  // decimals of the position, Q1 and Q2.
  EXPECT_EQ(flow::describe_run(oxmere::kProgram, s),
            "Report: o7/Area_A_overR_Oxmereflow.dat\n"
            "Unified data: o7/UnifiedData_Oxmereflow.dat\n"
            "TT position 255.000000: Q1 = 2537.224267, Q2 = 42.432309\n"
            "Area: 1 unusual sample in 1 range: 194.73\n"
            "Area: 7 intervals, control thetas every 51 degrees, the last at 357\n"
            "A/R: no unusual samples\n");
}

}  // namespace
