// Tarnwick's sampling passes (the sampled values, the second derivatives
// and the slope magnitudes) one sample at a time against the vector lanes,
// on the fitted Area curve of the benchmark deck at 3,601 and 100,001
// stations; the pairs run in one process, so their times compare directly.
//
//   cmake --build build/release --target sampling_bench && build/release/bench/sampling_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <vector>

#include "stages.h"

namespace {

using tarnwick::SampleLanes;

// The benchmark deck's Area curve (bench/decks.py), fitted.
const tarnwick::Spline& spline(int stations) {
  static std::map<int, tarnwick::Spline> fitted;
  auto [at, made] = fitted.try_emplace(stations);
  if (made) {
    std::vector<float> x(stations), y(stations);
    for (int i = 0; i < stations; ++i) {
      const double theta = 360.0 * i / (stations - 1);
      x[i] = float(theta);
      y[i] = float(4.0 + 1796.0 * std::pow(theta / 360.0, 1.08) +
                   38.0 * std::exp(-std::pow((theta - 200) / 10.0, 2)));
    }
    (void)tarnwick::fit_spline(x, y, &at->second);
  }
  return at->second;
}

// range(0): stations; range(1): the SampleLanes value.
void passes(benchmark::State& state) {
  const auto lanes = static_cast<SampleLanes>(state.range(1));
  if (!tarnwick::sample_lanes_available(lanes)) {
    state.SkipWithError("lanes not available here");
    return;
  }
  const tarnwick::Spline& s = spline(int(state.range(0)));
  const tarnwick::ThetaGrid grid = tarnwick::theta_grid_of(s);
  std::vector<float> values(grid.running.size()), d2(grid.running.size()),
      slopes(grid.running.size());
  for (auto _ : state) {
    int evaluated = 0;
    (void)tarnwick::sample_curve_with(lanes, s, grid, std::span(values).first(values.size() - 1),
                                      &evaluated);
    tarnwick::sample_second_derivatives_with(lanes, s, grid, d2);
    tarnwick::sample_slopes_with(lanes, s, grid, slopes);
    benchmark::DoNotOptimize(values.data());
    benchmark::DoNotOptimize(d2.data());
    benchmark::DoNotOptimize(slopes.data());
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(grid.running.size()));
}

BENCHMARK(passes)
    ->ArgNames({"stations", "lanes"})
    ->ArgsProduct({{3601, 100001},
                   {int(SampleLanes::portable), int(SampleLanes::baseline),
                    int(SampleLanes::avx2)}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
