// The walk that finds each sample's knot interval from the one before,
// against the searches from scratch that it stands in for: the bisection
// (locate) of the sampling pass and the lower and upper bounds of the dense
// passes, on every sample of many generated curves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "reference_spline.h"
#include "stages.h"

using namespace tarnwick;

namespace {

// Knots within the search's tolerance of theta (increasing knots: they
// stand together around theta's place).
int knots_near(const std::vector<float>& x, float theta) {
  const auto near = [&](std::size_t i) { return std::fabs(double(theta) - x[i]) < 1e-05; };
  const std::size_t at = std::lower_bound(x.begin(), x.end(), theta) - x.begin();
  int count = 0;
  for (std::size_t i = at; i < x.size() && near(i); ++i) ++count;
  for (std::size_t i = at; i > 0 && near(i - 1); --i) ++count;
  return count;
}

struct Coverage {
  long samples = 0;
  long on_knot = 0;    // a sample theta equal to a knot
  long one_near = 0;   // exactly one knot within the tolerance, not equal
  long many_near = 0;  // two or more knots within the tolerance
};

// Every theta in turn through one walk, each answer against the searches.
void expect_walk_matches(const std::vector<float>& x, const std::vector<float>& thetas,
                         const std::string& label, Coverage* coverage) {
  const int n = static_cast<int>(x.size());
  KnotWalk walk(x);
  for (std::size_t k = 0; k < thetas.size(); ++k) {
    const float theta = thetas[k];
    int searched = -7, walked = -9;
    const Status searched_status = locate(x.data(), theta, n, &searched);
    const Status walked_status = walk.locate(theta, &walked);
    ASSERT_EQ(walked_status, searched_status) << label << " sample " << k << " theta " << theta;
    if (searched_status == Status::ok) {
      ASSERT_EQ(walked, searched) << label << " sample " << k << " theta " << theta;
    }
    if (n >= 2) {
      const int first =
          static_cast<int>(std::lower_bound(x.begin() + 1, x.end(), theta) - (x.begin() + 1));
      const int last =
          static_cast<int>(std::upper_bound(x.begin(), x.end() - 1, theta) - x.begin()) - 1;
      ASSERT_EQ(walk.first_interval(theta), first) << label << " sample " << k;
      ASSERT_EQ(walk.last_interval(theta), last) << label << " sample " << k;
    }
    if (coverage) {
      ++coverage->samples;
      const int near = knots_near(x, theta);
      if (std::binary_search(x.begin(), x.end(), theta))
        ++coverage->on_knot;
      else if (near == 1)
        ++coverage->one_near;
      if (near >= 2) ++coverage->many_near;
    }
  }
}

// Strictly increasing, duplicates dropped.
std::vector<float> increasing(std::vector<float> x) {
  std::sort(x.begin(), x.end());
  x.erase(std::unique(x.begin(), x.end()), x.end());
  return x;
}

// The curve families: even spacing, knots on sample thetas, uneven random
// spacing that may leave the ends of the samples uncovered, clusters of
// knots closer than the tolerance, and knots a hair off sample thetas.
std::vector<float> curve(int family, int n, const ThetaGrid& grid, std::mt19937& rng) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const int s = grid.intervals();
  std::vector<float> x;
  switch (family) {
    case 0:  // even, the knots as a deck writes them
      for (int i = 0; i < n; ++i) x.push_back(static_cast<float>(360.0 * i / (n - 1)));
      break;
    case 1:  // on every eleventh sample theta of the grid, the last at its end
      for (int i = 0; i < n; ++i) x.push_back(grid.running[std::min(11 * i, s)]);
      break;
    case 2: {  // uneven, from a little below 0 (or above) to near 360
      const float start = unit(rng) < 0.5f ? 0.0f : unit(rng) * 40.0f - 20.0f;
      const float end = unit(rng) < 0.5f ? 360.0f : 300.0f + unit(rng) * 80.0f;
      x.push_back(start);
      x.push_back(end);
      for (int i = 2; i < n; ++i) {
        const float u = unit(rng);
        x.push_back(start + (end - start) * u * u);  // denser near the start
      }
      break;
    }
    case 3: {  // clusters: neighbouring floats and knots a few millionths apart
      for (int i = 0; i < n; ++i) x.push_back(static_cast<float>(360.0 * i / (n - 1)));
      for (int c = 0; c < 1 + n / 8; ++c) {
        const float at = unit(rng) < 0.5f ? grid.running[rng() % (s + 1)] : 360.0f * unit(rng);
        x.push_back(std::nextafter(at, 1000.0f));
        x.push_back(at + 3e-06f);
        x.push_back(at - 8e-06f);
        x.push_back(at + 1.2e-05f);
      }
      break;
    }
    default: {  // a hair off sample thetas, some inside the tolerance, some just outside
      const float offsets[] = {1e-06f, -1e-06f, 9.5e-06f, -9.5e-06f, 1.05e-05f, -1.05e-05f, 0.0f};
      x.push_back(0.0f);
      x.push_back(360.0f);
      for (int i = 2; i < n; ++i) {
        const float at = grid.running[rng() % (s + 1)];
        x.push_back(at + offsets[rng() % std::size(offsets)]);
      }
      break;
    }
  }
  return increasing(std::move(x));
}

TEST(KnotWalk, GivesTheSearchesAnswerOnEverySampleOfGeneratedCurves) {
  std::mt19937 rng(2024);
  Coverage coverage;
  bool running_grid = false, exact_grid = false;
  long largest = 0;
  const int sizes[] = {2, 3, 4, 7, 37, 181, 361, 797, 800, 3601, 5002};
  for (int n : sizes) {
    for (int family = 0; family < 5; ++family) {
      // The curve's own grid, and a coarser and a finer one.
      for (int s : {sample_count(n), 36, 11 * 3700}) {
        const ThetaGrid grid = theta_grid(s);
        (grid.exact ? exact_grid : running_grid) = true;
        const std::vector<float> x = curve(family, n, grid, rng);
        largest = std::max<long>(largest, static_cast<long>(x.size()));
        expect_walk_matches(x, grid.running,
                            "n " + std::to_string(n) + " family " + std::to_string(family) +
                                " grid " + std::to_string(s),
                            &coverage);
        if (testing::Test::HasFatalFailure()) return;
      }
    }
  }
  // The cases the walk must get right were all met.
  EXPECT_TRUE(running_grid);
  EXPECT_TRUE(exact_grid);
  EXPECT_GE(largest, 3601);
  EXPECT_GT(coverage.on_knot, 1000);
  EXPECT_GT(coverage.one_near, 100);
  EXPECT_GT(coverage.many_near, 100);
}

TEST(KnotWalk, WalksBackAndJumpsWhenTheThetasDoNotIncrease) {
  std::mt19937 rng(7);
  const ThetaGrid grid = theta_grid(sample_count(400));
  std::vector<float> x = curve(3, 400, grid, rng);
  // Random order, runs that go down, far jumps, values beyond both ends.
  std::vector<float> thetas(grid.running);
  std::shuffle(thetas.begin(), thetas.end(), rng);
  std::vector<float> descending(grid.running.rbegin(), grid.running.rend());
  thetas.insert(thetas.end(), descending.begin(), descending.end());
  const float extremes[] = {-1.0f,
                            1000.0f,
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::infinity(),
                            x.front(),
                            x.back(),
                            std::nextafter(x.back(), 0.0f),
                            std::nextafter(x.front(), -1.0f)};
  thetas.insert(thetas.end(), std::begin(extremes), std::end(extremes));
  thetas.insert(thetas.end(), grid.running.begin(), grid.running.end());
  expect_walk_matches(x, thetas, "unordered", nullptr);
}

TEST(KnotWalk, KnotsThatDoNotIncreaseAreSearched) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> thetas = {0.0f,  4.0f,  5.0f,   5.000001f, 7.5f,
                                     10.0f, 12.0f, 360.0f, nan,       -3.0f};
  // Two knots in any order, equal knots, a knot that is not a number, one knot.
  const std::vector<std::vector<float>> knot_sets = {
      {10.0f, 5.0f}, {5.0f, 5.0f}, {nan, 5.0f}, {5.0f, nan}, {0.0f, 10.0f, 5.0f}, {5.0f}, {}};
  for (const std::vector<float>& x : knot_sets) {
    expect_walk_matches(x, thetas, "knots " + std::to_string(x.size()), nullptr);
  }
  // Not a number as the abscissa over increasing knots.
  expect_walk_matches({0.0f, 10.0f, 20.0f, 30.0f}, {5.0f, nan, 25.0f, nan}, "nan theta", nullptr);
}

TEST(KnotWalk, DensePassesOnLargeCurvesMatchTheIntervalScans) {
  // The passes themselves, through the walk, against the scanning model.
  std::mt19937 rng(31);
  std::uniform_real_distribution<float> value(-100, 100);
  for (int family : {1, 2, 3}) {
    const int n = 800;
    const ThetaGrid own = theta_grid(sample_count(n));
    std::vector<float> x = curve(family, n, own, rng);
    const int m = static_cast<int>(x.size());
    std::vector<float> y(m), y2(m);
    for (int i = 0; i < m; ++i) {
      y[i] = value(rng);
      y2[i] = value(rng) / 100;
    }
    const Spline spline{x, y, y2};
    // Exact thetas over the curve's knots.
    const ThetaGrid grid = theta_grid(sample_count(797));
    const int c = grid.intervals();
    ASSERT_TRUE(grid.exact);
    std::vector<float> da(c + 1, 5.0f), db(c + 1, 5.0f), sa(c + 1, 5.0f), sb(c + 1, 5.0f);
    for (int k = 0; k <= c; ++k) {
      tarnwick_reference::interpolate_d2(x.data(), m, da.data(), y2.data(), grid.running[k], k);
      tarnwick_reference::slope_magnitude(x.data(), y.data(), m, y2.data(), grid.running[k], k,
                                          sa.data());
    }
    sample_second_derivatives(spline, grid, db);
    sample_slopes(spline, grid, sb);
    ASSERT_EQ(std::memcmp(da.data(), db.data(), da.size() * sizeof(float)), 0) << family;
    ASSERT_EQ(std::memcmp(sa.data(), sb.data(), sa.size() * sizeof(float)), 0) << family;
    // The sampling pass against one bisection per sample.
    std::vector<float> walked(c), searched(c);
    int evaluated = 0;
    const Status st = sample_curve(spline, grid, walked, &evaluated);
    int expected = c;
    Status expected_status = Status::ok;
    for (int k = 0; k < c; ++k) {
      expected_status = spline_value(spline, grid.running[k], &searched[k]);
      if (expected_status != Status::ok) {
        expected = k;
        break;
      }
    }
    ASSERT_EQ(st, expected_status) << family;
    ASSERT_EQ(evaluated, expected) << family;
    ASSERT_EQ(std::memcmp(walked.data(), searched.data(), expected * sizeof(float)), 0) << family;
  }
}

}  // namespace
