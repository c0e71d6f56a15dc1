// Tarnwick's two serial steps after the sampling passes, on the benchmark
// deck (bench/decks.py) at 3,601 and 100,001 stations: the unification (the
// unusual points valued, the Total, Extra and Unified lists of both curves,
// as the run's unify builds them) and the finding classes of one curve
// (classify_unusual, its suspect stations included), each at 1 thread and
// at 7 (what each curve gets of 15).  The curves are analysed once, outside
// the timed loops.
//
//   cmake --build build/release --target unify_bench && build/release/bench/unify_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "benchmark_curves.h"
#include "common/deck_reader.h"
#include "common/findings.h"
#include "stages.h"

namespace {

using tarnwick::PointList;

// One curve analysed as far as the unification and the finding classes
// start.
struct Analysed {
  tarnwick::Spline spline;
  tarnwick::ThetaGrid grid;
  std::vector<float> d2;
  tarnwick::Statistics statistics;
  std::vector<int> unusual;
  PointList control, unusual_d2;
  tarnwick::TypedPoints typed;
  float factor = 0;
};

Analysed analysed(tarnwick::CurveInput input) {
  Analysed out;
  out.control = input.control;
  out.typed = input.typed;
  out.factor = input.factor;
  (void)tarnwick::fit_spline(input.control.thetas, input.control.values, &out.spline);
  const int s = tarnwick::sample_count(out.control.size());
  out.grid = tarnwick::theta_grid(s);
  out.d2.resize(s + 1);
  tarnwick::sample_second_derivatives(out.spline, out.grid, out.d2, 1);
  const std::span<const float> tested = std::span<const float>(out.d2).first(s);
  out.statistics = tarnwick::mean_and_std(tested);
  out.unusual = tarnwick::find_unusual_points(tested, out.statistics, out.factor);
  for (int i : out.unusual) {
    out.unusual_d2.thetas.push_back(out.grid.sample_theta(i));
    out.unusual_d2.values.push_back(out.d2[i]);
  }
  return out;
}

struct Curves {
  Analysed area, ratio;
};

const Curves& curves(int stations) {
  static std::map<int, Curves> made;
  auto [at, fresh] = made.try_emplace(stations);
  if (fresh) {
    flow::DeckText text;
    text.bytes = bench::tarnwick_deck(stations);
    tarnwick::Deck deck;
    if (!tarnwick::read_deck_text(text, stderr, tarnwick::RunLimits{}, &deck)) std::abort();
    at->second.area = analysed(deck.area);
    at->second.ratio = analysed(deck.ratio);
  }
  return at->second;
}

// The curve's value at each theta, 0 where it cannot be evaluated.
PointList values_at(const tarnwick::Spline& spline, const std::vector<float>& thetas) {
  PointList valued{thetas, std::vector<float>(thetas.size(), 0.0f)};
  tarnwick::curve_values(spline, thetas, valued.values, [](tarnwick::Status) {});
  return valued;
}

void unify(benchmark::State& state) {
  const Curves& both = curves(int(state.range(0)));
  for (auto _ : state) {
    const Analysed* own[] = {&both.area, &both.ratio};
    PointList total[2], extra[2], unified[2];
    for (int c = 0; c < 2; ++c) {
      total[c] = tarnwick::merge_total(own[c]->control,
                                       values_at(own[c]->spline, own[c]->unusual_d2.thetas));
    }
    for (int c = 0; c < 2; ++c) extra[c] = tarnwick::find_extra(total[c], total[1 - c].thetas);
    for (int c = 0; c < 2; ++c) {
      unified[c] =
          tarnwick::merge_unified(total[c], values_at(own[c]->spline, extra[1 - c].thetas));
      tarnwick::remove_duplicates(unified[c]);
    }
    benchmark::DoNotOptimize(unified[0].thetas.data());
    benchmark::DoNotOptimize(unified[1].thetas.data());
  }
}

// The summary classify_unusual reads of the Area curve, and its rules.
struct Classified {
  flow::CurveSummary summary;
  flow::FindingRules rules;
};

Classified classified(const Analysed& curve) {
  Classified out;
  flow::CurveSummary& s = out.summary;
  s.control_points = curve.control.size();
  s.intervals = s.control_points - 1;
  s.sample_count = int(curve.d2.size()) - 1;
  s.unusual_samples = curve.unusual;
  for (float theta : curve.unusual_d2.thetas) s.unusual_thetas.push_back(double(theta));
  s.last_control_theta = double(curve.control.thetas.back());
  s.control_thetas.assign(curve.control.thetas.begin(), curve.control.thetas.end());
  s.control_values.assign(curve.control.values.begin(), curve.control.values.end());
  s.factor = curve.factor;
  s.mean = curve.statistics.mean;
  s.std_dev = curve.statistics.std_dev;
  s.unusual_d2 = curve.unusual_d2.values;
  s.sample_step = curve.grid.sample_theta(1) - curve.grid.sample_theta(0);
  s.typed_resolution = curve.typed.resolution;
  out.rules = tarnwick::finding_rules(s);
  const std::span<const float> tested = std::span<const float>(curve.d2).first(s.sample_count);
  out.rules.rounding = tarnwick::measure_rounding(curve.spline, curve.grid, tested,
                                                  curve.statistics, curve.typed, curve.unusual, 7);
  return out;
}

// range(0): stations; range(1): threads.
void classify(benchmark::State& state) {
  static std::map<int, Classified> made;
  const int stations = int(state.range(0));
  auto [at, fresh] = made.try_emplace(stations);
  if (fresh) at->second = classified(curves(stations).area);
  // classify_unusual writes each of its outputs afresh.
  flow::CurveSummary& summary = at->second.summary;
  for (auto _ : state) {
    flow::classify_unusual(summary, at->second.rules, int(state.range(1)));
    benchmark::DoNotOptimize(summary.unusual_classes.data());
  }
}

BENCHMARK(unify)->ArgNames({"stations"})->Arg(3601)->Arg(100001)->Unit(benchmark::kMicrosecond);
BENCHMARK(classify)
    ->ArgNames({"stations", "threads"})
    ->ArgsProduct({{3601, 100001}, {1, 7}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
