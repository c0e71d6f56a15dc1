// Natural cubic spline: interval search, system solve, the fit, evaluation,
// the failure messages, and the fitted spline against the call that refits
// for every evaluation.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "capture.h"
#include "messages.h"
#include "reference_spline.h"
#include "stages.h"

using namespace tarnwick;
using flow_test::StdoutCapture;
using flow_test::written_by;

namespace {

const char* const kOutOfRange =
    "\n Error:- cubic_spline: x_value out of range returned by locate function \n";

std::string messages_of(Status status, int knots) {
  return written_by([&](std::FILE* out) { print_spline_failure(out, status, knots); });
}

Spline fitted(std::vector<float> x, std::vector<float> y) {
  Spline spline;
  EXPECT_EQ(fit_spline(std::move(x), std::move(y), &spline).status, Status::ok);
  return spline;
}

struct LocateCase {
  float x;
  int expected_j;
};

TEST(Locate, ResolvesIntervalsKnotsAndTolerance) {
  const float knots[] = {0.0f, 10.0f, 20.0f, 30.0f};
  const LocateCase cases[] = {
      {0.0f, 0},        // first knot
      {5.0f, 0},        // inside the first interval
      {10.0f, 1},       // an interior knot resolves to the interval on its right
      {10.000005f, 1},  // within 1e-05 of a knot
      {9.999995f, 1},  {19.99f, 1},
      {-0.000005f, 0},                   // just below the first knot, within the tolerance
      {-0.5f, -1},                       // below the first knot
      {29.99f, 2},     {29.999995f, 3},  // within 1e-05 of the last knot counts as the last knot
      {30.0f, 3},      {35.0f, 3},       // above the last knot
  };
  for (const LocateCase& c : cases) {
    int j = 99;
    EXPECT_EQ(locate(knots, c.x, 4, &j), Status::ok);
    EXPECT_EQ(j, c.expected_j) << "x = " << c.x;
  }
  // Not a number stops the bisection at its first probe, knot 2 of 1..4.
  int j = 99;
  EXPECT_EQ(locate(knots, std::numeric_limits<float>::quiet_NaN(), 4, &j), Status::ok);
  EXPECT_EQ(j, 1);
}

TEST(Locate, RefusesFewerThanTwoKnots) {
  const float knots[] = {0.0f};
  int j = 0;
  EXPECT_EQ(locate(knots, 0.0f, 1, &j), Status::too_few_knots);
  EXPECT_EQ(
      messages_of(Status::too_few_knots, 1),
      "\n Error: locate : Improper value of n=1\n\n Error:- cubic_spline: error by locate \n");
}

TEST(FitSpline, ThreeKnotsSolveOneRow) {
  // rhs = (0 - 10) * 6 / 10 + (0 - 10) * 6 / 10 = -12, diag = 2 * 20 = 40,
  // so y2[1] = -12 / 40 = -0.3.
  const Spline spline = fitted({0.0f, 10.0f, 20.0f}, {0.0f, 10.0f, 0.0f});
  ASSERT_EQ(spline.y2.size(), 3u);
  EXPECT_EQ(spline.y2[0], 0.0f);
  EXPECT_EQ(spline.y2[1], -0.3f);
  EXPECT_EQ(spline.y2[2], 0.0f);
  // At 5: A = B = 5, h = 10; T2 = 5 * -0.3 * 25 / 60 = -0.625,
  // T4 = (10 / 10 + 10 * 0.3 / 6) * 5 = 7.5; the value is 6.875.
  float value = 0;
  ASSERT_EQ(spline_value(spline, 5.0f, &value), Status::ok);
  EXPECT_NEAR(value, 6.875f, 1e-6);
  // Knot values come back at the knots.
  ASSERT_EQ(spline_value(spline, 10.0f, &value), Status::ok);
  EXPECT_NEAR(value, 10.0f, 1e-6);
  ASSERT_EQ(spline_value(spline, 0.0f, &value), Status::ok);
  EXPECT_EQ(value, 0.0f);
}

TEST(FitSpline, KnotsOnAStraightLineGiveTheLine) {
  const Spline spline = fitted({0.0f, 90.0f, 180.0f, 360.0f}, {0.0f, 45.0f, 90.0f, 180.0f});
  for (float at : {45.0f, 100.0f, 300.0f}) {
    float value = 0;
    ASSERT_EQ(spline_value(spline, at, &value), Status::ok);
    EXPECT_FLOAT_EQ(value, at / 2);
  }
  for (float v : spline.y2) EXPECT_EQ(v, 0.0f);
  // Every sample up to the last (the running theta ends at 359.999939,
  // inside the last interval) lies on the line.
  const int c = sample_count(4);
  std::vector<float> d2(c + 1, 7.0f), slopes(c + 1, 7.0f), curvature(c + 1);
  const ThetaGrid grid = theta_grid_of(spline);
  sample_second_derivatives(spline, grid, d2);
  sample_slopes(spline, grid, slopes);
  compute_curvature(slopes, d2, curvature);
  for (int k = 0; k <= c; ++k) {
    EXPECT_EQ(d2[k], 0.0f) << k;
    EXPECT_FLOAT_EQ(slopes[k], 0.5f) << k;
    EXPECT_EQ(curvature[k], 0.0f) << k;
  }
}

TEST(FitSpline, TwoKnotsAreTheStraightLineWithoutASolve) {
  const Spline spline = fitted({0.0f, 360.0f}, {10.0f, 370.0f});
  EXPECT_EQ(spline.y2, (std::vector<float>{0.0f, 0.0f}));
  float value = 0;
  ASSERT_EQ(spline_value(spline, 90.0f, &value), Status::ok);
  EXPECT_FLOAT_EQ(value, 100.0f);
  std::vector<float> slopes(12);
  sample_slopes(spline, theta_grid_of(spline), slopes);
  EXPECT_FLOAT_EQ(slopes[5], 1.0f);
}

struct FailureCase {
  const char* name;
  std::vector<float> x, y;
  float at;
  Status status;
  std::string messages;
  bool fit_fails;
  int narrow_pair;  // the first knot pair that does not increase, as the fit names it
};

TEST(Spline, FailuresGiveTheirStatusMessagesAndLeaveTheResult) {
  const FailureCase cases[] = {
      {"equal thetas",
       {0, 10, 10, 30},
       {1, 2, 3, 4},
       5.0f,
       Status::narrow_interval,
       "\n Error: tria_diag_matrix: value get less then TINY=1.000000e-20\n Error: cubic spline",
       true,
       1},
      {"falling thetas",
       {0, 20, 10},
       {1, 2, 3},
       5.0f,
       Status::narrow_interval,
       "\n Error: tria_diag_matrix: value get less then TINY=1.000000e-20\n Error: cubic spline",
       true,
       1},
      {"first pair equal",
       {5, 5, 10, 20},
       {1, 2, 3, 4},
       7.0f,
       Status::narrow_interval,
       "\n Error: tria_diag_matrix: value get less then TINY=1.000000e-20\n Error: cubic spline",
       true,
       0},
      {"last pair falls",
       {0, 10, 20, 30, 25},
       {1, 2, 3, 4, 5},
       7.0f,
       Status::narrow_interval,
       "\n Error: tria_diag_matrix: value get less then TINY=1.000000e-20\n Error: cubic spline",
       true,
       3},
      {"below the first knot",
       {0, 10, 20},
       {1, 2, 3},
       -1.0f,
       Status::outside_knots,
       kOutOfRange,
       false,
       -1},
      {"the last knot",
       {0, 10, 20},
       {1, 2, 3},
       20.0f,
       Status::outside_knots,
       kOutOfRange,
       false,
       -1},
      {"above the last knot",
       {0, 10, 20},
       {1, 2, 3},
       25.0f,
       Status::outside_knots,
       kOutOfRange,
       false,
       -1},
      {"one knot",
       {0},
       {1},
       0.0f,
       Status::too_few_knots,
       "\n Error: locate : Improper value of n=1\n\n Error:- cubic_spline: error by locate \n",
       false,
       -1},
      {"two equal knots",
       {10, 10},
       {1, 2},
       10.0f,
       Status::equal_knots,
       " Error: cubic_spline: Bad input of x values, they should be distinct \n",
       false,
       0},
      // Two knots solve no system: the fit succeeds and still names the pair.
      {"two falling knots", {360, 0}, {1, 2}, 10.0f, Status::outside_knots, kOutOfRange, false, 0},
  };
  for (const FailureCase& c : cases) {
    const int n = static_cast<int>(c.x.size());
    Spline spline{{7}, {7}, {7}};
    const FitResult result = fit_spline(c.x, c.y, &spline);
    const Status fit = result.status;
    EXPECT_EQ(result.narrow_pair, c.narrow_pair) << c.name;
    float value = 42.0f;
    const Status st = fit != Status::ok ? fit : spline_value(spline, c.at, &value);
    EXPECT_EQ(fit != Status::ok, c.fit_fails) << c.name;
    EXPECT_EQ(st, c.status) << c.name;
    EXPECT_EQ(messages_of(st, n), c.messages) << c.name;
    EXPECT_EQ(value, 42.0f) << c.name;
    if (c.fit_fails) {
      EXPECT_EQ(spline.x, std::vector<float>{7}) << c.name;  // left as it was
    }
  }
}

TEST(Spline, PivotFailureMessages) {
  const char* const solver = "\n error:- cubic_spline: error by tria_diag fucntion \n";
  EXPECT_EQ(messages_of(Status::zero_first_pivot, 3),
            std::string("\n error by tria_diag :- b[0] == 0 \n") + solver);
  EXPECT_EQ(messages_of(Status::small_pivot, 3),
            std::string("\n error by tria_diag :- f[k] < TINY \n") + solver);
  EXPECT_EQ(messages_of(Status::ok, 3), "");
  EXPECT_EQ(messages_of(Status::missing, 3), "");
}

TEST(TriaDiag, ReportsZeroPivots) {
  {
    std::vector<float> sub = {0, 1}, diag = {0, 1}, sup = {1, 0}, rhs = {1, 1}, sol(2);
    EXPECT_EQ(tria_diag(sub.data(), diag.data(), sup.data(), rhs.data(), sol.data(), 2),
              Status::zero_first_pivot);
  }
  {
    // diag[1] - sub[1] / diag[0] * sup[0] = 1 - 1 * 1 = 0.
    std::vector<float> sub = {0, 1}, diag = {1, 1}, sup = {1, 0}, rhs = {1, 1}, sol(2);
    EXPECT_EQ(tria_diag(sub.data(), diag.data(), sup.data(), rhs.data(), sol.data(), 2),
              Status::small_pivot);
  }
}

TEST(TriaDiag, SolvesATwoRowSystem) {
  // [4 1; 1 4] s = [5; 5]  ->  s = [1; 1].
  std::vector<float> sub = {0, 1}, diag = {4, 4}, sup = {1, 0}, rhs = {5, 5}, sol(2);
  ASSERT_EQ(tria_diag(sub.data(), diag.data(), sup.data(), rhs.data(), sol.data(), 2), Status::ok);
  EXPECT_FLOAT_EQ(sol[0], 1.0f);
  EXPECT_FLOAT_EQ(sol[1], 1.0f);
}

// A spline fitted once and evaluated many times must have exactly the
// effects of one refitting call per evaluation: status, result, messages,
// knot second derivatives and, after the first success, the dense samples.
TEST(FittedSpline, MatchesOneRefittingCallPerEvaluation) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> step(0.5f, 30.0f), value(-50.0f, 50.0f);
  for (int trial = 0; trial < 300; ++trial) {
    const int n = trial % 5 == 0 ? 2 + trial % 397 : 2 + trial % 9;
    std::vector<float> x(n), y(n);
    float theta = trial % 3 == 0 ? 0.0f : -step(rng) / 4;
    for (int i = 0; i < n; ++i) {
      x[i] = theta;
      y[i] = value(rng);
      theta += trial % 5 == 0 ? step(rng) / 30 : step(rng);
    }
    if (trial % 4 == 1) x[n - 1] = 360.0f;
    if (trial % 7 == 3 && n > 2) x[1] = x[2];  // a fit that fails
    if (trial % 11 == 5 && n > 3) std::swap(x[n - 2], x[n - 3]);
    const int c = sample_count(n);
    std::vector<float> y2a(n, 1.0f), d2a(c + 1, 2.0f), d2b(c + 1, 2.0f), sa(c + 1, 4.0f),
        sb(c + 1, 4.0f);
    Spline spline;
    const Status fit = fit_spline(x, y, &spline).status;
    bool sampled = false;
    std::uniform_real_distribution<float> where(x[0] - 10.0f, x[n - 1] + 10.0f);
    for (int call = 0; call < 25; ++call) {
      const float at = call < 3 ? x[std::min(call, n - 1)] : where(rng);
      float ra = -1.0f, rb = -1.0f;
      StdoutCapture first;
      const int sa_status = tarnwick_reference::cubic_spline(x.data(), y.data(), n, y2a.data(), at,
                                                             &ra, d2a.data(), sa.data());
      const std::string ma = first.text();
      const Status st = fit != Status::ok ? fit : spline_value(spline, at, &rb);
      if (st == Status::ok && !sampled) {
        const ThetaGrid grid = theta_grid_of(spline);
        sample_second_derivatives(spline, grid, d2b);
        sample_slopes(spline, grid, sb);
        sampled = true;
      }
      ASSERT_EQ(sa_status, st == Status::ok ? 0 : 1) << trial << " " << at;
      ASSERT_EQ(ma, messages_of(st, n)) << trial << " " << at;
      ASSERT_EQ(std::memcmp(&ra, &rb, sizeof ra), 0) << trial << " " << at;
      if (fit == Status::ok) {
        ASSERT_EQ(std::memcmp(y2a.data(), spline.y2.data(), n * sizeof(float)), 0) << trial;
      }
      ASSERT_EQ(std::memcmp(d2a.data(), d2b.data(), (c + 1) * sizeof(float)), 0) << trial;
      ASSERT_EQ(std::memcmp(sa.data(), sb.data(), (c + 1) * sizeof(float)), 0) << trial;
    }
  }
}

TEST(CurveValue, ValuesOnTheSplineAndAtTheLastKnot) {
  Spline spline;
  ASSERT_EQ(fit_spline({0, 180, 360}, {0, 90, 175}, &spline).status, Status::ok);
  // 360 and a theta within 1e-05 of it take the last knot value; -5 and
  // 360.5 lie outside the knots, fail and keep their slot.
  struct Case {
    float theta;
    Status status;
    float value;
  };
  const Case cases[] = {
      {0, Status::ok, 0.0f},
      {-5, Status::outside_knots, -1.0f},
      {360, Status::ok, 175.0f},
      {359.999995f, Status::ok, 175.0f},
      {360.5f, Status::outside_knots, -1.0f},
  };
  for (const Case& c : cases) {
    float value = -1;
    EXPECT_EQ(curve_value(spline, c.theta, &value), c.status) << c.theta;
    EXPECT_EQ(value, c.value) << c.theta;
  }
  float value = -1;
  EXPECT_EQ(curve_value(spline, 90, &value), Status::ok);
  EXPECT_GT(value, 40.0f);
  EXPECT_LT(value, 50.0f);
}

// The curve valued at many thetas by a walk over the knots against one
// search each: the same values, bit for bit, and the same failures in the
// same order (the run prints one message per failure as it comes).
struct ValuedCase {
  const char* name;
  std::vector<float> knots, thetas;
};

TEST(CurveValues, WalkGivesTheSearchesValuesAndFailuresInOrder) {
  const float nan = std::nanf("");
  const std::vector<float> knots = {0, 10, 10.000005f, 90, 180, 270, 360};
  const ValuedCase cases[] = {
      {"ascending, on and between knots", knots, {0, 5, 10, 10.000001f, 10.000005f, 45, 180, 360}},
      {"outside both ends", knots, {-5, -1e-6f, 0, 200, 359.99999f, 360.00002f, 361, 400}},
      {"within the tolerance of a knot", knots, {89.99999f, 90, 90.00001f, 179.999995f}},
      {"duplicates", knots, {45, 45, 45, 300, 300}},
      {"NaNs among ascending thetas", knots, {nan, 5, nan, 100, nan, 400}},
      {"signed zeros", knots, {-0.0f, 0.0f, -0.0f, 1}},
      {"not ascending", knots, {300, 5, 400, -5, 180, 10}},
      {"knots that do not ascend", {360, 0}, {-5, 0, 100, 360, 400}},
      {"equal knots", {5, 5}, {0, 5, 10}},
      {"no thetas", knots, {}},
  };
  for (const ValuedCase& c : cases) {
    std::vector<float> values;
    for (float k : c.knots) values.push_back(2 * k + 1);
    Spline spline;
    ASSERT_EQ(fit_spline(c.knots, values, &spline).status, Status::ok) << c.name;
    std::vector<float> walked(c.thetas.size(), -1.0f), searched(c.thetas.size(), -1.0f);
    std::vector<Status> walk_failed, search_failed;
    curve_values(spline, c.thetas, walked, [&](Status st) { walk_failed.push_back(st); });
    curve_values_by_search(spline, c.thetas, searched,
                           [&](Status st) { search_failed.push_back(st); });
    for (std::size_t i = 0; i < c.thetas.size(); ++i) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(walked[i]), std::bit_cast<std::uint32_t>(searched[i]))
          << c.name << " " << i;
      float one = -1.0f;
      (void)curve_value(spline, c.thetas[i], &one);
      EXPECT_EQ(std::bit_cast<std::uint32_t>(walked[i]), std::bit_cast<std::uint32_t>(one))
          << c.name << " " << i;
    }
    EXPECT_EQ(walk_failed, search_failed) << c.name;
  }
}

// Thousands of ascending thetas over a long curve, as the unusual points
// of a large deck come: each on its search's interval.
TEST(CurveValues, WalkGivesTheSearchesValuesOnALongCurve) {
  std::vector<float> x, y, thetas;
  for (int i = 0; i < 3001; ++i) {
    x.push_back(float(360.0 * i / 3000));
    y.push_back(float(4 + 1796 * std::pow(i / 3000.0, 1.08)));
  }
  for (int i = -50; i < 36050; i += 7) thetas.push_back(float(i / 100.0));
  Spline spline;
  ASSERT_EQ(fit_spline(x, y, &spline).status, Status::ok);
  std::vector<float> walked(thetas.size()), searched(thetas.size());
  int walk_failed = 0, search_failed = 0;
  curve_values(spline, thetas, walked, [&](Status) { ++walk_failed; });
  curve_values_by_search(spline, thetas, searched, [&](Status) { ++search_failed; });
  EXPECT_EQ(std::memcmp(walked.data(), searched.data(), walked.size() * sizeof(float)), 0);
  EXPECT_EQ(walk_failed, search_failed);
  EXPECT_GT(walk_failed, 0);  // the thetas below 0 and above 360
}

}  // namespace
