// The sampling passes on vector lanes give the one-sample-at-a-time passes'
// bits: the sampled values (with the status and the count taken where a
// curve cannot be evaluated throughout), the second derivatives and the
// slope magnitudes, entries outside the knots left alone; on fitted curves
// and on knots with arbitrary second derivatives, over grids of every
// length from a few samples to many blocks, and on several threads, the
// samples in parts, where a curve fails in any part.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "skip.h"
#include "stages.h"

namespace {

using tarnwick::SampleLanes;
using tarnwick::Spline;
using tarnwick::Status;
using tarnwick::ThetaGrid;

// The bits of each entry, so that a NaN or a signed zero compares exactly.
std::vector<std::uint32_t> bits(const std::vector<float>& values) {
  std::vector<std::uint32_t> out;
  out.reserve(values.size());
  for (float v : values) out.push_back(std::bit_cast<std::uint32_t>(v));
  return out;
}

void expect_same_passes(SampleLanes lanes, const Spline& spline, const ThetaGrid& grid,
                        const std::string& name, int threads = 1) {
  const std::size_t c = grid.running.size();
  std::vector<float> want(c - 1, -7.0f), got(c - 1, -7.0f);
  int want_count = -1, got_count = -1;
  const Status want_status = tarnwick::sample_curve_portable(spline, grid, want, &want_count);
  const Status got_status =
      tarnwick::sample_curve_with(lanes, spline, grid, got, &got_count, threads);
  EXPECT_EQ(got_status, want_status) << name;
  EXPECT_EQ(got_count, want_count) << name;
  EXPECT_EQ(bits(got), bits(want)) << name << ": sampled values";

  std::vector<float> want_d2(c, -7.0f), got_d2(c, -7.0f);
  tarnwick::sample_second_derivatives_portable(spline, grid, want_d2);
  tarnwick::sample_second_derivatives_with(lanes, spline, grid, got_d2, threads);
  EXPECT_EQ(bits(got_d2), bits(want_d2)) << name << ": second derivatives";

  std::vector<float> want_slopes(c, -7.0f), got_slopes(c, -7.0f);
  tarnwick::sample_slopes_portable(spline, grid, want_slopes);
  tarnwick::sample_slopes_with(lanes, spline, grid, got_slopes, threads);
  EXPECT_EQ(bits(got_slopes), bits(want_slopes)) << name << ": slopes";
}

// Knots from `first` to `last`, evenly spaced or jittered, with values of
// the given spread; fitted, or given random second derivatives of up to
// `d2_size` (which need not belong to any fit).
Spline knots(std::mt19937& rng, int n, float first, float last, bool jitter, float spread,
             float d2_size) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<float> x(n), y(n), y2(n, 0.0f);
  for (int i = 0; i < n; ++i) {
    const float step = (last - first) / float(n - 1);
    x[i] = first + step * float(i) + (jitter && i > 0 && i < n - 1 ? step * 0.4f * unit(rng) : 0);
    y[i] = spread * (unit(rng) - 0.5f) + 100.0f;
  }
  if (d2_size == 0) {
    Spline fitted;
    if (tarnwick::fit_spline(x, y, &fitted).status == Status::ok) return fitted;
  }
  for (float& d : y2) d = d2_size * (unit(rng) - 0.5f);
  return Spline{x, y, y2};
}

class SamplingLanes : public testing::TestWithParam<SampleLanes> {
 protected:
  void SetUp() override {
    if (!tarnwick::sample_lanes_available(GetParam())) {
      SKIP_OUTSIDE_CI("this processor lacks the lanes");
    }
  }
};

TEST_P(SamplingLanes, FittedCurvesGiveTheScalarBits) {
  std::mt19937 rng(3601);
  for (int n : {2, 3, 5, 37, 181, 361, 800, 3601}) {
    for (bool jitter : {false, true}) {
      const Spline spline = knots(rng, n, 0.0f, 360.0f, jitter, 50.0f, 0.0f);
      const std::string name = std::to_string(n) + (jitter ? " jittered" : " even");
      expect_same_passes(GetParam(), spline, tarnwick::theta_grid_of(spline), name);
    }
  }
}

// Curves that start above 0 or stop short of 360 (samples outside the
// knots), knots closer than the fit allows (equal_knots on the interval),
// huge and tiny second derivatives, and grids not made for the curve.
TEST_P(SamplingLanes, CurvesTheSamplesOverrunGiveTheScalarBits) {
  std::mt19937 rng(797);
  struct Case {
    const char* name;
    int n;
    float first, last;
    float d2_size;
    int samples;
  };
  const Case cases[] = {
      {"starts above 0", 40, 5.0f, 360.0f, 0.0f, 429},
      {"stops short", 40, 0.0f, 300.0f, 0.0f, 429},
      {"both ends inside", 300, 10.0f, 350.0f, 3.0f, 3289},
      {"huge second derivatives", 120, 0.0f, 360.0f, 1e30f, 1309},
      {"tiny second derivatives", 120, 0.0f, 360.0f, 1e-38f, 1309},
      {"a few samples", 9, 0.0f, 360.0f, 0.5f, 7},
      {"many blocks", 5000, 0.0f, 360.0f, 0.0f, 54989},
  };
  for (const Case& c : cases) {
    const Spline spline = knots(rng, c.n, c.first, c.last, true, 80.0f, c.d2_size);
    expect_same_passes(GetParam(), spline, tarnwick::theta_grid(c.samples), c.name);
  }
  // Two knots nearer than the smallest interval the evaluation takes.
  Spline near = knots(rng, 50, 0.0f, 360.0f, false, 10.0f, 1.0f);
  near.x[20] = std::nextafter(near.x[21], 0.0f);
  expect_same_passes(GetParam(), near, tarnwick::theta_grid(539), "knots too near");
  // Knots out of order: the walk falls back to searching.
  Spline unordered = knots(rng, 50, 0.0f, 360.0f, false, 10.0f, 1.0f);
  std::swap(unordered.x[10], unordered.x[11]);
  expect_same_passes(GetParam(), unordered, tarnwick::theta_grid(539), "knots out of order");
}

// Passes long enough to run in several parts (65,536 samples each) on 2, 3
// and 7 threads: a curve sampled throughout, one the samples overrun at
// either end (the pass stops in the first or the last part), knots too near
// in a middle part (it stops there, with later parts that evaluate), and
// knots out of order.
TEST_P(SamplingLanes, PassesInPartsOnSeveralThreadsGiveTheScalarBits) {
  std::mt19937 rng(65536);
  constexpr int kSamples = 200001;  // four parts, the last short
  struct Case {
    std::string name;
    Spline spline;
  };
  std::vector<Case> cases;
  cases.push_back({"throughout", knots(rng, 18182, 0.0f, 360.0f, true, 80.0f, 0.0f)});
  cases.push_back({"stops short", knots(rng, 2000, 0.0f, 300.0f, true, 80.0f, 2.0f)});
  cases.push_back({"starts above 0", knots(rng, 2000, 5.0f, 360.0f, true, 80.0f, 2.0f)});
  Spline near = knots(rng, 4000, 0.0f, 360.0f, false, 10.0f, 1.0f);
  near.x[1700] = std::nextafter(near.x[1701], 0.0f);  // sample about 85,000: the second part
  cases.push_back({"knots too near", near});
  Spline unordered = knots(rng, 4000, 0.0f, 360.0f, false, 10.0f, 1.0f);
  std::swap(unordered.x[2500], unordered.x[2501]);
  cases.push_back({"knots out of order", unordered});
  const ThetaGrid grid = tarnwick::theta_grid(kSamples);
  for (const Case& c : cases) {
    for (int threads : {2, 3, 7}) {
      expect_same_passes(GetParam(), c.spline, grid,
                         c.name + " on " + std::to_string(threads) + " threads", threads);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Lanes, SamplingLanes,
                         testing::Values(SampleLanes::automatic, SampleLanes::baseline,
                                         SampleLanes::avx2),
                         [](const testing::TestParamInfo<SampleLanes>& info) {
                           switch (info.param) {
                             case SampleLanes::automatic:
                               return std::string("automatic");
                             case SampleLanes::baseline:
                               return std::string("baseline");
                             case SampleLanes::avx2:
                               return std::string("avx2");
                             case SampleLanes::portable:
                               break;
                           }
                           return std::string("portable");
                         });

}  // namespace
