// Fair values and suspect stations (common/station_fairing.h): the stencils and
// their weights worked by hand, the floor of the typed digits, a table of
// slipped stations on smooth curves, and the end effects a suspect turns
// into findings (common/findings.h).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/findings.h"
#include "common/station_fairing.h"
#include "common/summary.h"
#include "reference_fairing.h"

namespace {

using flow::Stencil;

std::vector<double> even_thetas(int n, double step) {
  std::vector<double> theta(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) theta[std::size_t(i)] = step * i;
  return theta;
}

Stencil weighted(const std::vector<double>& theta, int i, const std::vector<char>& skip = {}) {
  Stencil s;
  EXPECT_TRUE(flow::nearest_stencil(i, int(theta.size()), skip, &s)) << i;
  flow::lagrange_weights(theta, i, &s);
  return s;
}

TEST(Stencil, TwoEachSideInsideOneSidedAtTheEndsWithHandWorkedWeights) {
  // On even spacing the cubic through the four others gives, by Lagrange's
  // formula: inside -1/6, 2/3, 2/3, -1/6; at the first station (from
  // 1..4) 4, -6, 4, -1; at the second (from 0, 2, 3, 4) 1/4, 3/2, -1, 1/4;
  // mirrored at the last two.
  const std::vector<double> theta = even_thetas(10, 10);
  struct Case {
    int station;
    std::array<int, 4> from;
    std::array<double, 4> weight;
  };
  const Case cases[] = {
      {5, {3, 4, 6, 7}, {-1.0 / 6, 2.0 / 3, 2.0 / 3, -1.0 / 6}},
      {0, {1, 2, 3, 4}, {4, -6, 4, -1}},
      {1, {0, 2, 3, 4}, {0.25, 1.5, -1, 0.25}},
      {8, {5, 6, 7, 9}, {0.25, -1, 1.5, 0.25}},
      {9, {5, 6, 7, 8}, {-1, 4, -6, 4}},
  };
  for (const Case& c : cases) {
    const Stencil s = weighted(theta, c.station);
    EXPECT_EQ(s.station, c.from) << c.station;
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(s.weight[k], c.weight[k], 1e-14) << c.station;
  }
  // Uneven: station at 3 from 0, 1, 4 and 6: (3-1)(3-4)(3-6) / ((0-1)(0-4)(0-6))
  // = -1/4, then 9/15, -18/-24 and -6/60.
  const std::vector<double> uneven = {0, 1, 3, 4, 6};
  const Stencil s = weighted(uneven, 2);
  EXPECT_EQ(s.station, (std::array<int, 4>{0, 1, 3, 4}));
  const double want[] = {-0.25, 0.6, 0.75, -0.1};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(s.weight[k], want[k], 1e-15);
}

TEST(Stencil, SkipsMarkedStationsAndNeedsFourOthers) {
  std::vector<char> skip(10, 0);
  skip[6] = 1;
  Stencil s;
  ASSERT_TRUE(flow::nearest_stencil(5, 10, skip, &s));
  EXPECT_EQ(s.station, (std::array<int, 4>{3, 4, 7, 8}));
  skip[6] = 0;
  skip[0] = 1;
  ASSERT_TRUE(flow::nearest_stencil(1, 10, skip, &s));
  EXPECT_EQ(s.station, (std::array<int, 4>{2, 3, 4, 5}));
  // Five stations, one of them skipped: three others are left.
  EXPECT_FALSE(flow::nearest_stencil(2, 5, std::vector<char>{0, 1, 0, 0, 0}, &s));
}

TEST(ResolutionFloor, TypedDigitsThroughTheWeightsAndThePrecisionHeld) {
  // Inside on even spacing sum |w| = 5/3; values typed to two decimals
  // (half unit 0.005) at 1000: typed 0.005 (1 + 5/3); held in single
  // precision 2^-24 x 1000 (1 + 5/3), plus the double arithmetic's 64 x
  // 2^-53 of the same; thetas, with no slope, add nothing.
  const std::vector<double> theta = even_thetas(10, 10);
  const std::vector<double> value(10, 1000.0), half(10, 0.005);
  const flow::StationTable table{theta, value, half, true};
  const Stencil s = weighted(theta, 5);
  const double sum = 1 + 5.0 / 3;
  EXPECT_NEAR(flow::resolution_floor(table, 5, s, 0),
              0.005 * sum + (0x1p-24 + 64 * 0x1p-53) * 1000 * sum, 1e-12);
  // At the first station sum |w| = 15; in double precision, 2^-53 each.
  const flow::StationTable doubles{theta, value, half, false};
  EXPECT_NEAR(flow::resolution_floor(doubles, 0, weighted(theta, 0), 0),
              0.005 * 16 + 65 * 0x1p-53 * 1000 * 16, 1e-12);
}

// A smooth base, typed to four decimals as a deck gives it.
double typed(double v) { return std::round(v * 1e4) / 1e4; }

struct Base {
  const char* name;
  double (*at)(double theta);
};
const Base kBases[] = {
    {"linear", [](double t) { return 100 + 5 * t; }},
    {"quadratic", [](double t) { return 100 + 2 * t + 0.01 * t * t; }},
    {"cubic", [](double t) { return 100 + 2 * t + 0.01 * t * t + 2e-5 * t * t * t; }},
    {"sinusoid", [](double t) { return 1000 + 100 * std::sin(t * M_PI / 180); }},
};

std::vector<double> uneven_thetas(int n) {
  std::vector<double> theta;
  for (int i = 0; i < n; ++i) {
    const double t = 360.0 * i / (n - 1) + (i > 0 && i < n - 1 ? 3 * std::sin(1.7 * i) : 0);
    theta.push_back(std::round(t * 100) / 100);
  }
  return theta;
}

TEST(FindSuspects, TheMovedStationFirstWithItsValueBeforeTheMoveAsFair) {
  const int n = 37;
  for (bool single : {true, false}) {
    for (const auto& theta : {even_thetas(n, 10), uneven_thetas(n)}) {
      for (const Base& base : kBases) {
        std::vector<double> clean;
        for (double t : theta) {
          const double v = typed(base.at(t));
          clean.push_back(single ? double(float(v)) : v);
        }
        const std::vector<double> half(std::size_t(n), 0.00005);
        const flow::StationTable table{theta, clean, half, single};
        const flow::SuspectStations none = flow::find_suspects(table);
        EXPECT_TRUE(none.stations.empty()) << base.name << " single " << single;
        for (int moved : {0, 1, n / 2, n - 2, n - 1}) {
          for (double by : {0.005, 0.05}) {
            std::vector<double> value = clean;
            value[std::size_t(moved)] = typed(clean[std::size_t(moved)] * (1 + by));
            const flow::StationTable slipped{theta, value, half, single};
            const flow::SuspectStations found = flow::find_suspects(slipped);
            const std::string what = std::string(base.name) + " station " + std::to_string(moved) +
                                     " by " + std::to_string(by);
            ASSERT_FALSE(found.stations.empty()) << what;
            EXPECT_EQ(found.stations.front(), moved) << what;
            EXPECT_EQ(found.stations.size(), 1u) << what;
            const double before = clean[std::size_t(moved)];
            EXPECT_NEAR(found.fair[std::size_t(moved)], before, 2e-4 * std::fabs(before)) << what;
          }
        }
      }
    }
  }
}

// A curve for the passes' comparison: a smooth rise with slips at some
// stations and, where a case asks, stations that are not numbers or that
// stand on the theta before them.
struct BlockCase {
  const char* name;
  int n;
  std::vector<int> slipped;  // stations moved by 5 %
  bool typed, single;
  std::vector<int> not_numbers, repeated_thetas;
};

// The passes over every station, in blocks on several threads, give the
// fair values and the suspects, in their order, of the passes one station
// after another, bit for bit.
TEST(FindSuspects, BlocksOnAnyThreadsGiveTheStationByStationBits) {
  const BlockCase cases[] = {
      {"five stations", 5, {2}, true, true, {}, {}},
      {"short, a slip at each end", 12, {0, 11}, true, false, {}, {}},
      {"end slips within a stencil's reach", 37, {1, 4, 5, 31, 35}, false, true, {}, {}},
      {"long, clean", 40000, {}, true, true, {}, {}},
      {"long, slips at block edges", 40000, {0, 9999, 10000, 20001, 39999}, true, true, {}, {}},
      {"long, neighbouring slips", 40000, {500, 501, 503, 30000}, false, false, {}, {}},
      {"long, not numbers", 40000, {7000}, true, true, {3, 10000, 25000}, {}},
      {"long, repeated thetas", 40000, {12345}, true, true, {}, {100, 20000}},
  };
  for (const BlockCase& c : cases) {
    std::vector<double> theta(std::size_t(c.n)), value(std::size_t(c.n));
    for (int i = 0; i < c.n; ++i) {
      const double t = 360.0 * i / (c.n - 1);
      theta[std::size_t(i)] = c.single ? double(float(t)) : t;
      const double v =
          4 + 1796 * std::pow(t / 360, 1.08) + 38 * std::exp(-std::pow((t - 200) / 10, 2));
      value[std::size_t(i)] = c.single ? double(float(v)) : v;
    }
    for (int j : c.slipped) value[std::size_t(j)] *= 1.05;
    for (int j : c.not_numbers) value[std::size_t(j)] = std::nan("");
    for (int j : c.repeated_thetas) theta[std::size_t(j)] = theta[std::size_t(j - 1)];
    const std::vector<double> half(c.typed ? std::size_t(c.n) : 0, 0.00005);
    const flow::StationTable table{theta, value, half, c.single};
    const flow::SuspectStations reference = fairing_reference::find_suspects(table);
    for (int threads : {1, 3, 7}) {
      const flow::SuspectStations found = flow::find_suspects(table, threads);
      const std::string what = std::string(c.name) + " on " + std::to_string(threads);
      EXPECT_EQ(found.stations, reference.stations) << what;
      ASSERT_EQ(found.fair.size(), reference.fair.size()) << what;
      EXPECT_EQ(
          std::memcmp(found.fair.data(), reference.fair.data(), found.fair.size() * sizeof(double)),
          0)
          << what;
    }
    if (c.n >= 37 && !c.slipped.empty() &&
        c.not_numbers.empty()) {  // short curves' scatter hides 5 %
      EXPECT_FALSE(reference.stations.empty()) << c.name;
    }
  }
}

TEST(FindSuspects, FewerThanFiveStationsGiveNoFairValue) {
  const std::vector<double> theta = {0, 120, 240, 360}, value = {1, 2, 40, 3};
  const flow::SuspectStations found = flow::find_suspects({theta, value, {}, true});
  ASSERT_EQ(found.fair.size(), 4u);
  for (double f : found.fair) EXPECT_TRUE(std::isnan(f));
  EXPECT_TRUE(found.stations.empty());
}

// Nine stations 45 degrees apart on a straight line, the unusual samples
// at both ends and in the middle; end zones up to 90 and from 270.
flow::CurveSummary line_with_flags(double slip, int at) {
  flow::CurveSummary c;
  c.control_thetas = even_thetas(9, 45);
  for (double t : c.control_thetas) c.control_values.push_back(10 + t);
  c.control_values[std::size_t(at)] += slip;
  c.typed_resolution.assign(9, 0.005);
  c.mean = 0;
  c.factor = 1;
  c.std_dev = 1;
  c.unusual_samples = {0, 1, 50, 98, 99};
  c.unusual_thetas = {0, 45, 180, 315, 360};
  c.unusual_d2 = {5, 5, 5, 5, 5};
  return c;
}

TEST(FindSuspects, AnEndZoneWithASuspectInOrNextToItHasFindingsNotEndEffects) {
  flow::FindingRules rules;
  rules.end_low = 90;
  rules.end_high = 270;
  const flow::FindingClass E = flow::FindingClass::end_effect, F = flow::FindingClass::finding;
  struct Case {
    double slip;
    int at;
    std::vector<flow::FindingClass> classes;
  };
  // Stations 0..2 lie in the low zone, 3 next to it; 6..8 in the high zone,
  // 5 next to it; 4 next to neither.
  const Case cases[] = {
      {0, 0, {E, E, F, E, E}},  {20, 3, {F, F, F, E, E}}, {20, 4, {E, E, F, E, E}},
      {20, 5, {E, E, F, F, F}}, {20, 8, {E, E, F, F, F}}, {20, 0, {F, F, F, E, E}},
  };
  for (const Case& c : cases) {
    flow::CurveSummary curve = line_with_flags(c.slip, c.at);
    flow::classify_unusual(curve, rules);
    if (c.slip != 0) {
      ASSERT_EQ(curve.suspect_stations, std::vector<int>{c.at});
      EXPECT_NEAR(curve.suspect_fairs[0], 10 + 45 * c.at, 1e-9);
      EXPECT_EQ(curve.suspect_values[0], 10 + 45 * c.at + c.slip);
      EXPECT_EQ(curve.suspect_thetas[0], 45 * c.at);
    } else {
      EXPECT_TRUE(curve.suspect_stations.empty());
    }
    EXPECT_EQ(curve.unusual_classes, c.classes) << c.at;
  }
}

TEST(DescribeSuspects, MostSuspectFirstAtMostThreeThenHowManyMore) {
  flow::CurveSummary c;
  EXPECT_EQ(flow::describe_suspects("Area", c), "");
  c.suspect_stations = {35};
  c.suspect_thetas = {350};
  c.suspect_values = {1746.18};
  c.suspect_fairs = {1663.03};
  // 83.15 / 1663.03 = 5.0000 %.
  EXPECT_EQ(flow::describe_suspects("Area", c),
            "Area: suspect station 350: 1746.18, fair 1663.03 (+5.0 %)\n");
  c.suspect_stations = {35, 1, 2, 3, 4};
  c.suspect_thetas = {350, 10, 20.5, 30, 40};
  c.suspect_values = {1746.18, 0.95, 2, 3, 4};
  c.suspect_fairs = {1663.03, 1, 0, 3, 4};
  // -0.05 / 1 = -5.0 %; a fair value of 0 has no per cent.
  EXPECT_EQ(flow::describe_suspects("A/R", c),
            "A/R: suspect stations 350: 1746.18, fair 1663.03 (+5.0 %); 10: 0.95, fair 1 "
            "(-5.0 %); 20.5: 2, fair 0; and 2 more\n");
}

}  // namespace
