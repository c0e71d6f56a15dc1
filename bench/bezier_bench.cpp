// Oxmere's sampling pass: the scalar pass against the batched one on one
// thread and on fifteen, for 120 and 360 intervals, and each lane width on
// one thread with and without the look ahead at the weight check, for 120,
// 345 and 360 intervals (one curve; a run samples two).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "stages.h"

namespace {

using oxmere::CurvePoint;
using oxmere::Lanes;

// The rising Area curve of the benchmark decks, at the control thetas.
std::vector<CurvePoint> control_points(int n) {
  std::vector<CurvePoint> points;
  for (int i = 0; i <= n; ++i) {
    const double theta = double(i * (360 / n));
    const double value = 4.0 + 1796.0 * std::pow(theta / 360.0, 1.08) +
                         38.0 * std::exp(-std::pow((theta - 200.0) / 10.0, 2));
    points.push_back({theta, value});
  }
  return points;
}

void scalar_pass(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto control = control_points(n);
  std::vector<CurvePoint> samples(11 * n + 1);
  for (auto _ : state) {
    samples = oxmere::sample_curve(control);
    benchmark::DoNotOptimize(samples.data());
  }
}

void batched_pass(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  const auto control = control_points(n);
  std::vector<CurvePoint> samples(11 * n + 1);
  for (auto _ : state) {
    samples = oxmere::sample_curve(control, threads);
    benchmark::DoNotOptimize(samples.data());
  }
}

// range(1): the Lanes value; range(2): 1 to look ahead at the weight check,
// 0 to try every sample's Bernstein sum first; one thread.
void lanes_pass(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto lanes = static_cast<Lanes>(state.range(1));
  const bool look_ahead = state.range(2) != 0;
  if (!oxmere::lanes_available(lanes)) {
    state.SkipWithError("lanes not available here");
    return;
  }
  const auto control = control_points(n);
  std::vector<CurvePoint> samples(11 * n + 1);
  for (auto _ : state) {
    samples = oxmere::sample_curve_with(lanes, control, 1, look_ahead);
    benchmark::DoNotOptimize(samples.data());
  }
}

BENCHMARK(scalar_pass)->ArgName("intervals")->Arg(120)->Arg(360)->Unit(benchmark::kMillisecond);
BENCHMARK(batched_pass)
    ->ArgNames({"intervals", "threads"})
    ->ArgsProduct({{120, 360}, {1, 15}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(lanes_pass)
    ->ArgNames({"intervals", "lanes", "look_ahead"})
    ->ArgsProduct({{120, 345, 360},
                   {int(Lanes::portable), int(Lanes::sse2), int(Lanes::avx2), int(Lanes::avx512)},
                   {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
