// The rounding check worked in parts on several threads against the same
// check on one thread, which walks the samples once in order: every field
// of the allowances bit for bit, on decks with and without typed digits,
// of 2, 3 and a few thousand stations, evenly and unevenly spaced, with
// knots short of 0 and 360 (samples outside them) and one interval holding
// most samples (parts that lie inside one interval), and unusual sample
// lists that reach outside the tested samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/deck_reader.h"
#include "same_allowances.h"
#include "stages.h"

namespace {

// A deck's stations: theta(i) for i = 0..n-1, the value typed to 4
// decimals.
struct Stations {
  const char* name;
  int n;
  std::function<double(int, int)> theta;
  bool typed;  // the typed digits kept, or the held numbers only
};

double value_at(double theta) {
  return 4.0 + 1796.0 * std::pow(theta / 360.0, 1.08) +
         38.0 * std::exp(-std::pow((theta - 200) / 10.0, 2));
}

// One curve as the check receives it after a run's other stages, its
// stations read from a deck's text as a run reads them.
struct Analysed {
  tarnwick::Spline spline;
  tarnwick::ThetaGrid grid;
  std::vector<float> d2;
  tarnwick::Statistics statistics;
  tarnwick::TypedPoints typed;
  std::vector<int> unusual;

  explicit Analysed(const Stations& stations) {
    std::string text = "rounding parts\ndeck\ntheta value\n" + std::to_string(stations.n) + "\n";
    char line[64];
    for (int i = 0; i < stations.n; ++i) {
      const double theta = stations.theta(i, stations.n);
      std::snprintf(line, sizeof line, "%.6f\t%.4f\n", theta, value_at(theta));
      text += line;
    }
    text += "AoverR_points\n2\n0\t1\n360\t2\nArea_factor\n1\nRatio_factor\n1\nTT_position\n350\n";
    flow::DeckText deck_text;
    deck_text.bytes = text;
    tarnwick::Deck deck;
    EXPECT_TRUE(tarnwick::read_deck_text(deck_text, stderr, {}, &deck));
    if (stations.typed) typed = deck.area.typed;
    (void)tarnwick::fit_spline(deck.area.control.thetas, deck.area.control.values, &spline);
    const int s = tarnwick::sample_count(spline.knots());
    grid = tarnwick::theta_grid(s);
    d2.assign(s + 1, 0.0f);
    tarnwick::sample_second_derivatives(spline, grid, d2);
    const std::span<const float> tested = this->tested();
    statistics = tarnwick::mean_and_std(tested);
    unusual = tarnwick::find_unusual_points(tested, statistics, 1.0f);
    // Indices a library caller may pass: outside the tested samples, the
    // ends, and repeats.
    for (int k : {-7, -1, 0, s - 1, s, s + 12, s / 2, s / 2}) unusual.push_back(k);
  }
  std::span<const float> tested() const { return std::span<const float>(d2).first(d2.size() - 1); }
};

double even(int i, int n) { return 360.0 * i / (n - 1); }
// Wide steps near 0 and fine ones near 360.
double uneven(int i, int n) { return 360.0 * std::pow(double(i) / (n - 1), 0.6); }
// From 20 to 340: the samples near 0 and 360 lie outside the knots.
double inside(int i, int n) { return 20.0 + 320.0 * i / (n - 1); }
// Most stations within the first 2 degrees, then one interval to 360.
double one_wide(int i, int n) { return i + 1 < n ? 2.0 * i / (n - 2) : 360.0; }

TEST(RoundingParts, EveryThreadCountGivesTheOneThreadAllowances) {
  const Stations table[] = {
      {"2 typed", 2, even, true},
      {"3 typed", 3, even, true},
      {"3 numbers", 3, even, false},
      {"2001 even typed", 2001, even, true},
      {"2001 even numbers", 2001, even, false},
      {"2500 uneven typed", 2500, uneven, true},
      {"1500 inside typed", 1500, inside, true},
      {"1200 one wide typed", 1200, one_wide, true},
  };
  for (const Stations& stations : table) {
    SCOPED_TRACE(stations.name);
    const Analysed curve(stations);
    const flow::RoundingAllowances one = tarnwick::measure_rounding(
        curve.spline, curve.grid, curve.tested(), curve.statistics, curve.typed, curve.unusual, 1);
    ASSERT_EQ(one.reference_d2.size(), curve.unusual.size());
    // A first check that the table reaches the typed bounds where it means to.
    EXPECT_EQ(one.typed_mean > 0, stations.typed && stations.n > 2);
    for (int threads : {2, 3, 4, 7, 8, 16}) {
      // Parts of a few samples, of about one interval and of many intervals.
      for (int part : {5, 11, 700}) {
        SCOPED_TRACE(testing::Message() << threads << " threads, parts of " << part);
        expect_same_allowances(one, tarnwick::measure_rounding_in_parts(
                                        curve.spline, curve.grid, curve.tested(), curve.statistics,
                                        curve.typed, curve.unusual, threads, part));
      }
    }
  }
}

}  // namespace
