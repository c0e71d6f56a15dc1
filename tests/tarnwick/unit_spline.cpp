// Natural cubic spline: interval search, system solve, evaluation, failures,
// and the call session that fits once per curve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "capture.h"
#include "stages.h"

using namespace tarnwick;
using tarnwick_test::StdoutCapture;

namespace {

const char* const kOutOfRange =
    "\n Error:- cubic_spline: x_value out of range returned by locate function \n";

struct LocateCase {
  float x;
  int expected_j;
};

TEST(Locate, ResolvesIntervalsKnotsAndTolerance) {
  const float knots[] = {0.0f, 10.0f, 20.0f, 30.0f};
  const LocateCase cases[] = {
      {0.0f, 0},         // first knot
      {5.0f, 0},         // inside the first interval
      {10.0f, 1},        // an interior knot resolves to the interval on its right
      {10.000005f, 1},   // within 1e-05 of a knot
      {9.999995f, 1},
      {19.99f, 1},
      {-0.000005f, 0},   // just below the first knot, within the tolerance
      {-0.5f, -1},       // below the first knot
      {29.99f, 2},
      {29.999995f, 3},   // within 1e-05 of the last knot counts as the last knot
      {30.0f, 3},
      {35.0f, 3},        // above the last knot
  };
  for (const LocateCase& c : cases) {
    int j = 99;
    EXPECT_EQ(locate(knots, c.x, 4, &j), 0);
    EXPECT_EQ(j, c.expected_j) << "x = " << c.x;
  }
  // Not a number stops the bisection at its first probe, knot 2 of 1..4.
  int j = 99;
  EXPECT_EQ(locate(knots, std::numeric_limits<float>::quiet_NaN(), 4, &j), 0);
  EXPECT_EQ(j, 1);
}

TEST(Locate, RefusesFewerThanTwoKnots) {
  const float knots[] = {0.0f};
  StdoutCapture out;
  int j = 0;
  EXPECT_EQ(locate(knots, 0.0f, 1, &j), 1);
  EXPECT_EQ(out.text(), "\n Error: locate : Improper value of n=1\n");
}

TEST(CubicSpline, ThreeKnotsSolveOneRow) {
  // rhs = (0 - 10) * 6 / 10 + (0 - 10) * 6 / 10 = -12, diag = 2 * 20 = 40,
  // so y2[1] = -12 / 40 = -0.3.
  const float x[] = {0.0f, 10.0f, 20.0f};
  const float y[] = {0.0f, 10.0f, 0.0f};
  float y2[3] = {9, 9, 9};
  std::vector<float> d2(23), slopes(23);
  float value = 0;
  ASSERT_EQ(cubic_spline(x, y, 3, y2, 5.0f, &value, d2.data(), slopes.data()), 0);
  EXPECT_EQ(y2[0], 0.0f);
  EXPECT_EQ(y2[1], -0.3f);
  EXPECT_EQ(y2[2], 0.0f);
  // At 5: A = B = 5, h = 10; T2 = 5 * -0.3 * 25 / 60 = -0.625,
  // T4 = (10 / 10 + 10 * 0.3 / 6) * 5 = 7.5; the value is 6.875.
  EXPECT_NEAR(value, 6.875f, 1e-6);
  // Knot values come back at the knots.
  ASSERT_EQ(cubic_spline(x, y, 3, y2, 10.0f, &value, d2.data(), slopes.data()), 0);
  EXPECT_NEAR(value, 10.0f, 1e-6);
  ASSERT_EQ(cubic_spline(x, y, 3, y2, 0.0f, &value, d2.data(), slopes.data()), 0);
  EXPECT_EQ(value, 0.0f);
}

TEST(CubicSpline, KnotsOnAStraightLineGiveTheLine) {
  const float x[] = {0.0f, 90.0f, 180.0f, 360.0f};
  const float y[] = {0.0f, 45.0f, 90.0f, 180.0f};
  float y2[4];
  const int c = sample_count(4);
  std::vector<float> d2(c + 1, 7.0f), slopes(c + 1, 7.0f), curvature(c + 1);
  float value = 0;
  for (float at : {45.0f, 100.0f, 300.0f}) {
    ASSERT_EQ(cubic_spline(x, y, 4, y2, at, &value, d2.data(), slopes.data()), 0);
    EXPECT_FLOAT_EQ(value, at / 2);
  }
  for (float v : y2) EXPECT_EQ(v, 0.0f);
  // Every sample up to the last (the running theta ends at 359.999939,
  // inside the last interval) lies on the line.
  compute_curvature(slopes.data(), d2.data(), curvature.data(), c);
  for (int k = 0; k <= c; ++k) {
    EXPECT_EQ(d2[k], 0.0f) << k;
    EXPECT_FLOAT_EQ(slopes[k], 0.5f) << k;
    EXPECT_EQ(curvature[k], 0.0f) << k;
  }
}

TEST(CubicSpline, TwoKnotsAreTheStraightLineWithoutASolve) {
  const float x[] = {0.0f, 360.0f};
  const float y[] = {10.0f, 370.0f};
  float y2[2] = {5, 5};
  std::vector<float> d2(12), slopes(12);
  float value = 0;
  StdoutCapture out;
  ASSERT_EQ(cubic_spline(x, y, 2, y2, 90.0f, &value, d2.data(), slopes.data()), 0);
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(y2[0], 0.0f);
  EXPECT_EQ(y2[1], 0.0f);
  EXPECT_FLOAT_EQ(value, 100.0f);
  EXPECT_FLOAT_EQ(slopes[5], 1.0f);
}

struct FailureCase {
  const char* name;
  std::vector<float> x, y;
  float at;
  std::string messages;
  bool knot_d2_written;
};

TEST(CubicSpline, FailuresPrintTheirMessagesAndLeaveTheOutputs) {
  const FailureCase cases[] = {
      {"equal thetas", {0, 10, 10, 30}, {1, 2, 3, 4}, 5.0f,
       "\n Error: tria_diag_matrix: value get less then TINY=1.000000e-20\n Error: cubic spline", false},
      {"falling thetas", {0, 20, 10}, {1, 2, 3}, 5.0f,
       "\n Error: tria_diag_matrix: value get less then TINY=1.000000e-20\n Error: cubic spline", false},
      {"below the first knot", {0, 10, 20}, {1, 2, 3}, -1.0f, kOutOfRange, true},
      {"the last knot", {0, 10, 20}, {1, 2, 3}, 20.0f, kOutOfRange, true},
      {"above the last knot", {0, 10, 20}, {1, 2, 3}, 25.0f, kOutOfRange, true},
      {"one knot", {0}, {1}, 0.0f,
       "\n Error: locate : Improper value of n=1\n\n Error:- cubic_spline: error by locate \n", true},
      {"two equal knots", {10, 10}, {1, 2}, 10.0f,
       " Error: cubic_spline: Bad input of x values, they should be distinct \n", true},
  };
  for (const FailureCase& c : cases) {
    const int n = static_cast<int>(c.x.size());
    std::vector<float> y2(n, 7.0f), d2(64, 3.0f), slopes(64, 3.0f);
    float value = 42.0f;
    StdoutCapture out;
    EXPECT_EQ(cubic_spline(c.x.data(), c.y.data(), n, y2.data(), c.at, &value, d2.data(), slopes.data()), 1)
        << c.name;
    EXPECT_EQ(out.text(), c.messages) << c.name;
    EXPECT_EQ(value, 42.0f) << c.name;
    for (float v : d2) EXPECT_EQ(v, 3.0f) << c.name;
    for (float v : slopes) EXPECT_EQ(v, 3.0f) << c.name;
    if (c.knot_d2_written) EXPECT_EQ(y2[0], 0.0f) << c.name;
    else EXPECT_EQ(y2[0], 7.0f) << c.name;
  }
}

TEST(TriaDiag, ReportsZeroPivots) {
  {
    std::vector<float> sub = {0, 1}, diag = {0, 1}, sup = {1, 0}, rhs = {1, 1}, sol(2);
    StdoutCapture out;
    EXPECT_EQ(tria_diag(sub.data(), diag.data(), sup.data(), rhs.data(), sol.data(), 2), 1);
    EXPECT_EQ(out.text(), "\n error by tria_diag :- b[0] == 0 \n");
  }
  {
    // diag[1] - sub[1] / diag[0] * sup[0] = 1 - 1 * 1 = 0.
    std::vector<float> sub = {0, 1}, diag = {1, 1}, sup = {1, 0}, rhs = {1, 1}, sol(2);
    StdoutCapture out;
    EXPECT_EQ(tria_diag(sub.data(), diag.data(), sup.data(), rhs.data(), sol.data(), 2), 1);
    EXPECT_EQ(out.text(), "\n error by tria_diag :- f[k] < TINY \n");
  }
}

TEST(TriaDiag, SolvesATwoRowSystem) {
  // [4 1; 1 4] s = [5; 5]  ->  s = [1; 1].
  std::vector<float> sub = {0, 1}, diag = {4, 4}, sup = {1, 0}, rhs = {5, 5}, sol(2);
  ASSERT_EQ(tria_diag(sub.data(), diag.data(), sup.data(), rhs.data(), sol.data(), 2), 0);
  EXPECT_FLOAT_EQ(sol[0], 1.0f);
  EXPECT_FLOAT_EQ(sol[1], 1.0f);
}

TEST(IndexedVector, HoldsItsRangeZeroFilled) {
  IndexedVector v = vector(0, 4);
  EXPECT_EQ(v.block.size(), 6u);  // one spare element below index 0
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(v.data[i], 0.0f);
  v.data[4] = 1.0f;
  EXPECT_EQ(v.block[5], 1.0f);
  release_vector(v, 0);
  EXPECT_EQ(v.data, nullptr);
}

// The session must have exactly the effects of one cubic_spline call per
// evaluation: status, result, messages, knot second derivatives and samples.
TEST(SplineSession, MatchesOneFullSplineCallPerEvaluation) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> step(0.5f, 30.0f), value(-50.0f, 50.0f);
  for (int trial = 0; trial < 40; ++trial) {
    const int n = 2 + trial % 9;
    std::vector<float> x(n), y(n);
    float theta = trial % 3 == 0 ? 0.0f : -step(rng) / 4;
    for (int i = 0; i < n; ++i) {
      x[i] = theta;
      y[i] = value(rng);
      theta += step(rng);
    }
    if (trial % 4 == 1) x[n - 1] = 360.0f;
    if (trial % 7 == 3 && n > 2) x[1] = x[2];  // a fit that fails
    const int c = sample_count(n);
    std::vector<float> y2a(n, 1.0f), y2b(n, 1.0f), d2a(c + 1, 2.0f), d2b(c + 1, 2.0f),
        sa(c + 1, 4.0f), sb(c + 1, 4.0f);
    SplineSession session = begin_session(SplineCurve{x.data(), y.data(), n, y2b.data(), d2b.data(), sb.data()});
    std::uniform_real_distribution<float> where(x[0] - 10.0f, x[n - 1] + 10.0f);
    for (int call = 0; call < 25; ++call) {
      float at = call < 3 ? x[std::min(call, n - 1)] : where(rng);
      float ra = -1.0f, rb = -1.0f;
      StdoutCapture first;
      const int sa_status = cubic_spline(x.data(), y.data(), n, y2a.data(), at, &ra, d2a.data(), sa.data());
      const std::string ma = first.text();
      StdoutCapture second;
      const int sb_status = spline_value(session, at, &rb);
      const std::string mb = second.text();
      ASSERT_EQ(sa_status, sb_status) << trial << " " << at;
      ASSERT_EQ(ma, mb);
      ASSERT_EQ(std::memcmp(&ra, &rb, sizeof ra), 0);
      ASSERT_EQ(std::memcmp(y2a.data(), y2b.data(), n * sizeof(float)), 0);
      ASSERT_EQ(std::memcmp(d2a.data(), d2b.data(), (c + 1) * sizeof(float)), 0);
      ASSERT_EQ(std::memcmp(sa.data(), sb.data(), (c + 1) * sizeof(float)), 0);
    }
  }
}

}  // namespace
