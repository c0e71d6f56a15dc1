// Running theta, dense derivative samples, curvature and the sampling pass.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "capture.h"
#include "stages.h"

using namespace tarnwick;
using tarnwick_test::StdoutCapture;
using tarnwick_test::written_by;

namespace {

std::string format(const char* fmt, double value) {
  char text[64];
  std::snprintf(text, sizeof text, fmt, value);
  return text;
}

float run_theta(int s, int steps) {
  float theta = 0.0f;
  for (int i = 0; i < steps; ++i) theta = advance_theta(theta, s);
  return theta;
}

TEST(RunningTheta, DriftsAsTheSingleRoundedSumDoes) {
  EXPECT_EQ(format("%f", run_theta(22, 22)), "360.000061");
  EXPECT_EQ(format("%f", run_theta(33, 33)), "359.999939");
  EXPECT_EQ(run_theta(11, 11), 360.0f);
  EXPECT_EQ(format("%0.4f", run_theta(22, 1)), "16.3636");
  EXPECT_EQ(format("%0.4f", run_theta(22, 2)), "32.7273");
  EXPECT_EQ(format("%0.4f", run_theta(22, 21)), "343.6364");
  for (int n = 2; n <= 37; ++n) {
    const int s = sample_count(n);
    EXPECT_NEAR(run_theta(s, s), 360.0, 0.002) << n;
  }
}

TEST(DenseSamples, SlopeComesFromTheLastMatchingInterval) {
  // With all knot second derivatives 0 the slope on each interval is its
  // chord: 1 on [0, 10], 2 on [10, 20].
  const float x[] = {0, 10, 20};
  const float y[] = {0, 10, 30};
  const float y2[] = {0, 0, 0};
  float slopes[3] = {-1, -1, -1};
  slope_magnitude(x, y, 3, y2, 0.0f, 0, slopes);
  slope_magnitude(x, y, 3, y2, 10.0f, 1, slopes);
  slope_magnitude(x, y, 3, y2, 20.0f, 2, slopes);
  EXPECT_EQ(slopes[0], 1.0f);
  EXPECT_EQ(slopes[1], 2.0f);  // the interval right of the knot
  EXPECT_EQ(slopes[2], 2.0f);
  // A falling curve still gives a positive magnitude.
  const float falling[] = {30, 20, 0};
  slope_magnitude(x, falling, 3, y2, 5.0f, 0, slopes);
  EXPECT_EQ(slopes[0], 1.0f);
}

TEST(DenseSamples, SecondDerivativeInterpolatesTheKnotValues) {
  const float x[] = {0, 10, 20};
  const float y2[] = {0, 6, -2};
  float d2[4] = {-1, -1, -1, -1};
  interpolate_d2(x, 3, d2, y2, 5.0f, 0);    // half way to 6
  interpolate_d2(x, 3, d2, y2, 15.0f, 1);   // half way from 6 to -2
  interpolate_d2(x, 3, d2, y2, 25.0f, 2);   // outside: unchanged
  interpolate_d2(x, 3, d2, y2, std::numeric_limits<float>::quiet_NaN(), 3);
  EXPECT_EQ(d2[0], 3.0f);
  EXPECT_EQ(d2[1], 2.0f);
  EXPECT_EQ(d2[2], -1.0f);
  EXPECT_EQ(d2[3], -1.0f);
}

TEST(DenseSamples, SlotsBeyondTheKnotsKeepTheirContent) {
  // Three knots: the last running theta is 360.000061, past the last knot.
  const float x[] = {0, 180, 360};
  const float y[] = {0, 50, 0};
  float y2[3];
  std::vector<float> d2(23, 9.0f), slopes(23, 9.0f);
  float value;
  ASSERT_EQ(cubic_spline(x, y, 3, y2, 90.0f, &value, d2.data(), slopes.data()), 0);
  EXPECT_EQ(d2[0], 0.0f);  // first knot: y2[0]
  EXPECT_EQ(d2[22], 9.0f);
  EXPECT_EQ(slopes[22], 9.0f);
  EXPECT_NE(d2[21], 9.0f);
  // Knots that start above 0 leave the early slots alone too.
  const float late[] = {40, 180, 360};
  std::vector<float> d2b(23, 9.0f), slopesb(23, 9.0f);
  ASSERT_EQ(cubic_spline(late, y, 3, y2, 90.0f, &value, d2b.data(), slopesb.data()), 0);
  EXPECT_EQ(d2b[0], 9.0f);
  EXPECT_EQ(d2b[2], 9.0f);   // 32.7 < 40
  EXPECT_NE(d2b[3], 9.0f);   // 49.1 > 40
}

TEST(DenseSamples, BisectionMatchesTheIntervalScans) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> value(-100, 100);
  for (int trial = 0; trial < 60; ++trial) {
    const int n = 2 + trial % 12;
    std::vector<float> x(n), y(n), y2(n);
    // Knots on the sample grid and between it, sometimes not covering it.
    const float start = trial % 5 == 0 ? 20.0f : 0.0f;
    const float end = trial % 3 == 0 ? 330.0f : 360.0f;
    for (int i = 0; i < n; ++i) {
      x[i] = start + (end - start) * i / (n - 1);
      y[i] = value(rng);
      y2[i] = value(rng) / 100;
    }
    const int c = sample_count(n);
    std::vector<float> da(c + 1, 5.0f), db(c + 1, 5.0f), sa(c + 1, 5.0f), sb(c + 1, 5.0f);
    sample_derivatives(x.data(), y.data(), n, y2.data(), da.data(), sa.data());
    sample_derivatives_sorted(x.data(), y.data(), n, y2.data(), db.data(), sb.data());
    ASSERT_EQ(std::memcmp(da.data(), db.data(), da.size() * sizeof(float)), 0) << trial;
    ASSERT_EQ(std::memcmp(sa.data(), sb.data(), sa.size() * sizeof(float)), 0) << trial;
  }
}

TEST(Curvature, DividesBySlopeTermToThreeHalves) {
  const float slopes[] = {0.0f, 1.0f, 2.0f};
  const float d2[] = {0.25f, 2.0f, -5.0f};
  float curvature[3];
  compute_curvature(slopes, d2, curvature, 2);
  EXPECT_EQ(curvature[0], 0.25f);
  EXPECT_FLOAT_EQ(curvature[1], 2.0f / 2.8284271f);   // 2^(3/2)
  EXPECT_FLOAT_EQ(curvature[2], -5.0f / 11.180340f);  // 5^(3/2)
}

// A sampling pass over a three-knot straight line, written to a memory
// stream: every row is predictable by hand.
TEST(SamplingPass, WritesRowsEndRowAndKnotSecondDerivatives) {
  const float x[] = {0, 180, 360};
  const float y[] = {0, 90, 180};
  float y2[3];
  std::vector<float> d2(23), slopes(23), thetas(23), values(22);
  const SplineCurve curve{x, y, 3, y2, d2.data(), slopes.data()};
  float q = 0;
  int status = -1;
  const std::string written = written_by([&](std::FILE* report) {
    status = sampling_pass(Curve::Area, curve, 100.0f, report, thetas.data(), values.data(), &q);
  });
  ASSERT_EQ(status, 0);
  std::string expected;
  float theta = 0.0f;
  for (int k = 0; k < 22; ++k) {
    char row[64];
    std::snprintf(row, sizeof row, "%0.4f \t \t %f  \n", double(theta), double(theta) / 2);
    expected += row;
    theta = advance_theta(theta, 22);
  }
  expected += "360.000000 \t 180.000000  \n\nd2x\n0.000000\n0.000000\n0.000000\n";
  EXPECT_EQ(written, expected);
  EXPECT_EQ(q, 50.0f);
  EXPECT_EQ(thetas[21], 360.0f);   // replaced after its row was written
  EXPECT_EQ(values[21], 180.0f);
  EXPECT_EQ(format("%f", thetas[22]), "360.000061");
}

struct PassFailure {
  const char* name;
  Curve curve;
  std::vector<float> x, y;
  float tt;
  std::string messages;
  int rows_written;  // data rows before the failure
};

TEST(SamplingPass, FailuresEndThePassWithTheirMessages) {
  const PassFailure cases[] = {
      {"first knot above 0", Curve::Area, {10, 180, 360}, {1, 2, 3}, 90,
       "\n Error:- cubic_spline: x_value out of range returned by locate function \n"
       "\n Error:- main() - returned by cubic spline \n", 0},
      {"knots end early", Curve::Area, {0, 100, 200}, {1, 2, 3}, 90,
       "\n Error:- cubic_spline: x_value out of range returned by locate function \n"
       "\n Error:- main() - returned by cubic spline \n", 13},
      {"tt above 360", Curve::Area, {0, 180, 360}, {1, 2, 3}, 360.5f,
       "\n Error:- main() - Area(Q1) - Q1 position is exceeding the range \n", 23},
      {"tt below the Area knots", Curve::Area, {0, 180, 360}, {1, 2, 3}, -1,
       "\n Error:- cubic_spline: x_value out of range returned by locate function \n"
       "\n Error:- main() - Area(Q1) - cubic_spline() - returned by cubic spline \n", 23},
      {"tt beyond the A/R knots", Curve::AoverR, {0, 100, 345}, {1, 2, 3}, 350,
       "\n Error:- cubic_spline: x_value out of range returned by locate function \n"
       "\n Error:- main() - Area/R(Q2) - cubic_spline() - returned by cubic spline \n", 23},
      {"equal thetas", Curve::AoverR, {0, 0, 360}, {1, 2, 3}, 90,
       "\n Error: tria_diag_matrix: value get less then TINY=1.000000e-20\n Error: cubic spline"
       "\n Error:- main() - returned by cubic spline \n", 0},
  };
  for (const PassFailure& c : cases) {
    float y2[3];
    std::vector<float> d2(23), slopes(23), thetas(23), values(22);
    const SplineCurve curve{c.x.data(), c.y.data(), 3, y2, d2.data(), slopes.data()};
    float q = -7;
    StdoutCapture out;
    const std::string written = written_by([&](std::FILE* report) {
      EXPECT_EQ(sampling_pass(c.curve, curve, c.tt, report, thetas.data(), values.data(), &q), 1) << c.name;
    });
    EXPECT_EQ(out.text(), c.messages) << c.name;
    int rows = 0;
    for (char ch : written) rows += ch == '\n';
    if (c.curve == Curve::AoverR) rows -= 2;  // the header's two line ends
    EXPECT_EQ(rows, c.rows_written) << c.name;
    EXPECT_EQ(q, -7.0f) << c.name;
  }
}

TEST(SamplingPass, PositionAt360TakesTheLastValueWithoutEvaluating) {
  // The last A/R knot lies below 360: evaluating there would fail.
  const float x[] = {0, 100, 359};
  const float y[] = {1, 2, 3};
  float y2[3];
  std::vector<float> d2(23), slopes(23), thetas(23), values(22);
  const SplineCurve curve{x, y, 3, y2, d2.data(), slopes.data()};
  std::FILE* report = std::fopen("/dev/null", "w");
  float q = 0;
  StdoutCapture out;
  EXPECT_EQ(sampling_pass(Curve::AoverR, curve, 360.0f, report, thetas.data(), values.data(), &q), 0);
  EXPECT_EQ(out.text(), "");
  std::fclose(report);
  EXPECT_EQ(q, 3.0f);
}

}  // namespace
