// Running theta, dense derivative samples, curvature and the sampling pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "capture.h"
#include "reference_spline.h"
#include "report.h"
#include "stages.h"

using namespace tarnwick;
using flow_test::written_by;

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

Spline fitted(std::vector<float> x, std::vector<float> y) {
  Spline spline;
  EXPECT_EQ(fit_spline(std::move(x), std::move(y), &spline).status, Status::ok);
  return spline;
}

TEST(RunningTheta, TheGridHoldsEveryStepOfTheRunningTheta) {
  for (int s : {11, 22, 396, 8745}) {
    const ThetaGrid grid = theta_grid(s);
    ASSERT_EQ(grid.intervals(), s);
    EXPECT_FALSE(grid.exact) << s;
    float theta = 0.0f;
    for (int k = 0; k <= s; ++k) {
      ASSERT_EQ(grid.running[k], theta) << s << " " << k;
      theta = static_cast<float>(1.0 / s * 360.0 + double(theta));
    }
  }
  // A running theta that strays: k × 360 / s, in double, held in single.
  const int s = sample_count(3601);
  const ThetaGrid grid = theta_grid(s);
  ASSERT_TRUE(grid.exact);
  for (int k = 0; k <= s; ++k) ASSERT_EQ(grid.running[k], static_cast<float>(k * 360.0 / s)) << k;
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
  // chord.  The middle knot sits on the first running theta (c = 22), so
  // that sample lies on both intervals: chord 1 on the left, 2 on the right.
  const float knot = run_theta(22, 1);
  const Spline spline{{0, knot, 360}, {0, knot, knot + 2 * (360 - knot)}, {0, 0, 0}};
  EXPECT_EQ(slope_magnitude(spline, 0, 5.0f), 1.0f);
  EXPECT_EQ(slope_magnitude(spline, 1, 100.0f), 2.0f);
  std::vector<float> slopes(23, -1);
  sample_slopes(spline, theta_grid(22), slopes);
  EXPECT_EQ(slopes[0], 1.0f);
  EXPECT_EQ(slopes[1], 2.0f);  // the interval right of the knot
  EXPECT_EQ(slopes[2], 2.0f);
  // A falling curve still gives a positive magnitude.
  const Spline falling{{0, 10, 20}, {30, 20, 0}, {0, 0, 0}};
  EXPECT_EQ(slope_magnitude(falling, 0, 5.0f), 1.0f);
}

TEST(DenseSamples, SecondDerivativeInterpolatesTheKnotValues) {
  const Spline spline{{0, 10, 20}, {0, 0, 0}, {0, 6, -2}};
  EXPECT_EQ(second_derivative(spline, 0, 5.0f), 3.0f);   // half way to 6
  EXPECT_EQ(second_derivative(spline, 1, 15.0f), 2.0f);  // half way from 6 to -2
  EXPECT_EQ(second_derivative(spline, 0, 10.0f), 6.0f);
  EXPECT_EQ(second_derivative(spline, 1, 10.0f), 6.0f);
}

TEST(DenseSamples, SlotsBeyondTheKnotsKeepTheirContent) {
  // Three knots: the last running theta is 360.000061, past the last knot.
  const Spline spline = fitted({0, 180, 360}, {0, 50, 0});
  std::vector<float> d2(23, 9.0f), slopes(23, 9.0f);
  sample_second_derivatives(spline, theta_grid_of(spline), d2);
  sample_slopes(spline, theta_grid_of(spline), slopes);
  EXPECT_EQ(d2[0], 0.0f);  // first knot: y2[0]
  EXPECT_EQ(d2[22], 9.0f);
  EXPECT_EQ(slopes[22], 9.0f);
  EXPECT_NE(d2[21], 9.0f);
  // Knots that start above 0 leave the early slots alone too.
  const Spline late = fitted({40, 180, 360}, {0, 50, 0});
  std::vector<float> d2b(23, 9.0f), slopesb(23, 9.0f);
  sample_second_derivatives(late, theta_grid_of(late), d2b);
  sample_slopes(late, theta_grid_of(late), slopesb);
  EXPECT_EQ(d2b[0], 9.0f);
  EXPECT_EQ(d2b[2], 9.0f);  // 32.7 < 40
  EXPECT_NE(d2b[3], 9.0f);  // 49.1 > 40
  EXPECT_EQ(slopesb[2], 9.0f);
  EXPECT_NE(slopesb[3], 9.0f);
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
    tarnwick_reference::sample_derivatives(x.data(), y.data(), n, y2.data(), da.data(), sa.data());
    const Spline spline{x, y, y2};
    const ThetaGrid grid = theta_grid(c);
    sample_second_derivatives(spline, grid, db);
    sample_slopes(spline, grid, sb);
    ASSERT_EQ(std::memcmp(da.data(), db.data(), da.size() * sizeof(float)), 0) << trial;
    ASSERT_EQ(std::memcmp(sa.data(), sb.data(), sa.size() * sizeof(float)), 0) << trial;
  }
}

TEST(Curvature, DividesBySlopeTermToThreeHalves) {
  const float slopes[] = {0.0f, 1.0f, 2.0f};
  const float d2[] = {0.25f, 2.0f, -5.0f};
  float curvature[3];
  compute_curvature(slopes, d2, curvature);
  EXPECT_EQ(curvature[0], 0.25f);
  EXPECT_FLOAT_EQ(curvature[1], 2.0f / 2.8284271f);   // 2^(3/2)
  EXPECT_FLOAT_EQ(curvature[2], -5.0f / 11.180340f);  // 5^(3/2)
}

// Without working the curvature out, curvature_finite tells whether every
// curvature over finite second derivatives is finite: a slope that is not
// a number makes its curvature not a number, while an infinite slope, the
// largest floats and the largest second derivative still give finite ones
// (an infinite slope: 0).
TEST(Curvature, FiniteExactlyWhereEverySlopeIsANumber) {
  constexpr float kInf = INFINITY, kBig = 3.4e38f;
  struct Case {
    const char* name;
    std::vector<float> slopes, d2;
    bool finite;
  };
  const Case cases[] = {
      {"ordinary", {0.0f, 1.0f, -2.0f}, {0.25f, 2.0f, -5.0f}, true},
      {"an infinite slope", {kInf, -kInf, 1.0f}, {kBig, -kBig, 1.0f}, true},
      {"the largest slopes", {kBig, -kBig}, {kBig, -kBig}, true},
      {"a slope not a number", {1.0f, NAN, 2.0f}, {1.0f, 1.0f, 1.0f}, false},
      {"no sample", {}, {}, true},
  };
  for (const Case& c : cases) {
    std::vector<float> curvature(c.slopes.size());
    compute_curvature(c.slopes, c.d2, curvature);
    const bool all_finite =
        std::all_of(curvature.begin(), curvature.end(), [](float v) { return std::isfinite(v); });
    EXPECT_EQ(all_finite, c.finite) << c.name;
    EXPECT_EQ(curvature_finite(c.slopes), c.finite) << c.name;
  }
}

// A sampling pass over a three-knot straight line and its sample table:
// every row is predictable by hand.
TEST(SamplingPass, WritesRowsEndRowAndTakesTheValueAtThePosition) {
  const Spline spline = fitted({0, 180, 360}, {0, 90, 180});
  const ThetaGrid grid = theta_grid(22);
  std::vector<float> values(22);
  int evaluated = -1;
  ASSERT_EQ(sample_curve(spline, grid, values, &evaluated), Status::ok);
  EXPECT_EQ(evaluated, 22);
  const std::string written = written_by([&](std::FILE* file) {
    flow::SectionWriter report(file);
    write_sample_table(report, grid, values, spline.y.back());
  });
  std::string expected;
  float theta = 0.0f;
  for (int k = 0; k < 22; ++k) {
    char row[64];
    std::snprintf(row, sizeof row, "%0.4f \t \t %f  \n", double(theta), double(theta) / 2);
    expected += row;
    theta = advance_theta(theta, 22);
  }
  expected += "360.000000 \t 180.000000  \n";
  EXPECT_EQ(written, expected);
  EXPECT_EQ(grid.sample_theta(21), 360.0f);  // the closing sample's theta
  EXPECT_EQ(format("%f", grid.running[21]), format("%f", run_theta(22, 21)));
  EXPECT_EQ(format("%f", grid.sample_theta(22)), "360.000061");
  float q = 0;
  EXPECT_EQ(value_at_position(spline, 100.0f, &q), Status::ok);
  EXPECT_EQ(q, 50.0f);
  EXPECT_EQ(value_at_position(spline, 360.0f, &q), Status::ok);
  EXPECT_EQ(q, 180.0f);  // the closing sample's value
  EXPECT_EQ(written_by([&](std::FILE* file) {
              flow::SectionWriter report(file);
              write_values(report, "\nd2x\n", spline.y2);
            }),
            "\nd2x\n0.000000\n0.000000\n0.000000\n");
}

// The second-derivative section is labelled by the running theta; the
// curvature section by the sample table's thetas, whose entry s - 1 is 360.
TEST(SamplingPass, DerivativeLabelsAreRunningThetasCurvatureLabelsSampleThetas) {
  const ThetaGrid grid = theta_grid(22);
  const std::vector<float> values(23, 0.5f);
  std::string d2_rows = "\nd2x By Analytical method:\n";
  std::string curvature_rows = "\nCurvature By Analytical method:\n";
  for (int k = 0; k <= 22; ++k) {
    const std::string at = format("%f", run_theta(22, k));
    d2_rows += at + " \t \t 0.500000\n";
    curvature_rows += (k == 21 ? std::string("360.000000") : at) + " \t \t 0.500000\n";
  }
  EXPECT_EQ(written_by([&](std::FILE* file) {
              Report report(file);
              report.d2(CurveId::area, grid, values);
            }),
            d2_rows);
  EXPECT_EQ(written_by([&](std::FILE* file) {
              Report report(file);
              report.curvature(grid, values);
            }),
            curvature_rows);
}

struct PassFailure {
  const char* name;
  std::vector<float> x, y;
  float tt;
  Status sampling, position;
  int rows_written;  // data rows before the failure
};

TEST(SamplingPass, FailuresStopThePassWithTheirStatus) {
  const PassFailure cases[] = {
      {"first knot above 0", {10, 180, 360}, {1, 2, 3}, 90, Status::outside_knots, Status::ok, 0},
      {"knots end early", {0, 100, 200}, {1, 2, 3}, 90, Status::outside_knots, Status::ok, 13},
      {"tt below the knots", {0, 180, 360}, {1, 2, 3}, -1, Status::ok, Status::outside_knots, 23},
      {"tt beyond the knots", {0, 100, 345}, {1, 2, 3}, 350, Status::ok, Status::outside_knots, 23},
  };
  for (const PassFailure& c : cases) {
    const Spline spline = fitted(c.x, c.y);
    const ThetaGrid grid = theta_grid_of(spline);
    std::vector<float> values(22);
    int evaluated = -1;
    const Status sampling = sample_curve(spline, grid, values, &evaluated);
    const std::string written = written_by([&](std::FILE* file) {
      flow::SectionWriter report(file);
      write_sample_table(
          report, grid, std::span<const float>(values).first(evaluated),
          sampling == Status::ok ? std::optional<float>(spline.y.back()) : std::nullopt);
    });
    EXPECT_EQ(sampling, c.sampling) << c.name;
    int rows = 0;
    for (char ch : written) rows += ch == '\n';
    EXPECT_EQ(rows, c.rows_written) << c.name;
    if (sampling != Status::ok) continue;
    float q = -7;
    EXPECT_EQ(value_at_position(spline, c.tt, &q), c.position) << c.name;
    EXPECT_EQ(q, -7.0f) << c.name;
  }
}

TEST(SamplingPass, PositionAt360TakesTheLastValueWithoutEvaluating) {
  // The last knot lies below 360: evaluating there would fail.
  const Spline spline = fitted({0, 100, 359}, {1, 2, 3});
  std::vector<float> values(22);
  int evaluated = 0;
  EXPECT_EQ(sample_curve(spline, theta_grid_of(spline), values, &evaluated),
            Status::ok);  // samples end at 343.6
  float q = 0;
  EXPECT_EQ(value_at_position(spline, 360.0f, &q), Status::ok);
  EXPECT_EQ(q, 3.0f);
  EXPECT_EQ(value_at_position(spline, 359.5f, &q), Status::outside_knots);
}

}  // namespace

namespace {

// The running theta over s intervals, each sum against k × 360 / s.
double largest_stray(int s) {
  float theta = 0.0f;
  double largest = 0;
  for (int k = 1; k < s; ++k) {
    theta = static_cast<float>(1.0 / s * 360.0 + double(theta));
    largest = std::max(largest, std::fabs(double(theta) - double(k) * 360.0 / s));
  }
  return largest;
}

TEST(DenseDecks, OnlyARunningThetaThatStraysAStepTakesExactThetas) {
  // Below 797 points no running theta strays a whole step; 797 is the first
  // count whose does, and the counts of the dense decks do too.
  for (int n = 2; n < 797; n += 1) {
    ASSERT_FALSE(running_theta_strays(sample_count(n))) << n;
  }
  for (int n : {797, 1801, 3601, 10001}) {
    const int s = sample_count(n);
    EXPECT_TRUE(running_theta_strays(s)) << n;
    EXPECT_GT(largest_stray(s), 360.0 / s) << n;
  }
  // 798 strays less than a step: it keeps the running theta.
  EXPECT_FALSE(running_theta_strays(sample_count(798)));
  EXPECT_LE(largest_stray(sample_count(798)), 360.0 / sample_count(798));
}

TEST(DenseDecks, ExactThetasAreKTimes360OverSInDouble) {
  const int s = sample_count(10001);
  EXPECT_EQ(next_sample_theta(123.0f, 1, s, true), static_cast<float>(360.0 / s));
  EXPECT_EQ(next_sample_theta(0.0f, 77777, s, true), static_cast<float>(77777.0 * 360.0 / s));
  EXPECT_EQ(next_sample_theta(0.0f, s, s, true), 360.0f);
  // Without the rule: one step of the running theta.
  EXPECT_EQ(next_sample_theta(10.0f, 5, 22, false), advance_theta(10.0f, 22));
}

TEST(DenseDecks, EverySampleStandsWithinAStepOfItsPlace) {
  for (int n : {3601, 10001}) {
    std::vector<float> x(n), y(n);
    for (int i = 0; i < n; ++i) {
      x[i] = static_cast<float>(360.0 * i / (n - 1));
      y[i] = static_cast<float>(2.0 + x[i] / 2.0);
    }
    Spline spline;
    ASSERT_EQ(fit_spline(x, y, &spline).status, Status::ok) << n;
    const int s = sample_count(n);
    const ThetaGrid grid = theta_grid(s);
    EXPECT_TRUE(grid.exact) << n;
    std::vector<float> values(s);
    int evaluated = 0;
    EXPECT_EQ(sample_curve(spline, grid, values, &evaluated), Status::ok) << n;
    const double step = 360.0 / s;
    for (int k = 0; k <= s; ++k) {
      if (k == s - 1) continue;  // the closing sample: 360
      ASSERT_LE(std::fabs(double(grid.sample_theta(k)) - double(k) * step), step)
          << n << " sample " << k;
    }
    EXPECT_EQ(grid.sample_theta(s - 1), 360.0f);
    EXPECT_EQ(grid.sample_theta(s), 360.0f);  // the final theta
    // Every dense sample lies on the knots, the last at 360.
    std::vector<float> d2(s + 1, NAN), slopes(s + 1, NAN);
    sample_second_derivatives(spline, grid, d2);
    sample_slopes(spline, grid, slopes);
    for (int k = 0; k <= s; ++k) {
      ASSERT_FALSE(std::isnan(d2[k])) << n << " sample " << k;
      ASSERT_NEAR(slopes[k], 0.5, 1e-3) << n << " sample " << k;
    }
  }
}

}  // namespace
