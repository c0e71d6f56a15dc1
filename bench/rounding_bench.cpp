// Tarnwick's rounding check (measure_rounding) on the Area curve of the
// benchmark deck (bench/decks.py) at 3,601 and 100,001 stations, on 1 to 15
// threads: the curve is read from the deck's text, fitted, sampled and its
// unusual samples found once, as a run does, and only the check is timed.
//
//   cmake --build build/release --target rounding_bench && build/release/bench/rounding_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "benchmark_curves.h"
#include "common/deck_reader.h"
#include "stages.h"

namespace {

// The Area curve as the check receives it after the run's other stages.
struct Analysed {
  tarnwick::Spline spline;
  tarnwick::ThetaGrid grid;
  std::vector<float> d2;
  tarnwick::Statistics statistics;
  tarnwick::TypedPoints typed;
  std::vector<int> unusual;

  explicit Analysed(int points) {
    flow::DeckText text;
    text.bytes = bench::tarnwick_deck(points);
    tarnwick::Deck deck;
    if (!tarnwick::read_deck_text(text, stderr, {}, &deck)) std::abort();
    typed = deck.area.typed;
    (void)tarnwick::fit_spline(deck.area.control.thetas, deck.area.control.values, &spline);
    const int s = tarnwick::sample_count(spline.knots());
    grid = tarnwick::theta_grid(s);
    d2.resize(s + 1);
    tarnwick::sample_second_derivatives(spline, grid, d2);
    const std::span<const float> tested = std::span<const float>(d2).first(s);
    statistics = tarnwick::mean_and_std(tested);
    unusual = tarnwick::find_unusual_points(tested, statistics, deck.area.factor);
  }
};

const Analysed& analysed(int points) {
  static std::map<int, Analysed> made;
  auto at = made.find(points);
  if (at == made.end()) at = made.emplace(points, Analysed(points)).first;
  return at->second;
}

// range(0): stations; range(1): threads.
void measure_rounding(benchmark::State& state) {
  const Analysed& curve = analysed(int(state.range(0)));
  const std::span<const float> tested = std::span<const float>(curve.d2).first(curve.d2.size() - 1);
  for (auto _ : state) {
    flow::RoundingAllowances allowances =
        tarnwick::measure_rounding(curve.spline, curve.grid, tested, curve.statistics, curve.typed,
                                   curve.unusual, int(state.range(1)));
    benchmark::DoNotOptimize(allowances);
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(tested.size()));
}

BENCHMARK(measure_rounding)
    ->ArgNames({"stations", "threads"})
    ->ArgsProduct({{3601, 100001}, {1, 2, 4, 7, 15}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
