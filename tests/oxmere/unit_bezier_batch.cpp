// Batched Bezier evaluation against bezier_point, the scalar evaluation it
// must reproduce: every result compared bit for bit (both fields, NaN
// payloads included), on several thread counts and on each lane width, a
// test of its own per width: one the processor lacks is reported skipped
// by its name.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "lane_widths.h"
#include "stages.h"

namespace {

using oxmere::CurvePoint;
using oxmere::Lanes;

std::uint64_t bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

bool same_bits(const CurvePoint& a, const CurvePoint& b) {
  return bits(a.theta) == bits(b.theta) && bits(a.value) == bits(b.value);
}

std::string describe(const CurvePoint& p) {
  std::ostringstream text;
  text << std::hexfloat << "(" << p.theta << ", " << p.value << ")";
  return text.str();
}

// The position of a forced width among them, so that thread counts can
// take turns from width to width.
int lane_index(Lanes lanes) {
  int i = 0;
  while (lane_widths::kForced[i] != lanes) ++i;
  return i;
}

std::string lanes_test_name(Lanes lanes) { return lane_widths::test_name(lanes); }

// Pseudo-random numbers in [0, 1), the same on every run.
struct Sequence {
  std::uint64_t state;
  double next() {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return double(state >> 11) * 0x1.0p-53;
  }
};

enum class Deck {
  passage,    // a rising Area curve with a bump and a little noise
  wild,       // alternating signs over 600 decades, signed zeros, subnormals
  nonfinite,  // infinities and NaNs among ordinary values
};

const char* deck_name(Deck deck) {
  switch (deck) {
    case Deck::passage:
      return "passage";
    case Deck::wild:
      return "wild";
    case Deck::nonfinite:
      return "nonfinite";
  }
  return "?";
}

// Control points of n intervals at the thetas i * (360 div n).
std::vector<CurvePoint> control_points(int n, Deck deck) {
  Sequence random{std::uint64_t(n) * 977 + std::uint64_t(deck)};
  const int step = 360 / n;
  std::vector<CurvePoint> points;
  for (int i = 0; i <= n; ++i) {
    const double x = double(i) / n;
    double value = 0.0;
    switch (deck) {
      case Deck::passage:
        value = 4.0 + 1796.0 * std::pow(x, 1.08) +
                38.0 * std::exp(-std::pow((x - 0.55) * 36.0, 2)) + 0.01 * random.next();
        break;
      case Deck::wild: {
        const double r = random.next();
        if (r < 0.05) {
          value = -0.0;
        } else if (r < 0.1) {
          value = 5e-324 * (1 + i % 7);
        } else {
          value = std::pow(10.0, std::floor(600.0 * random.next()) - 300.0) * (1.0 + r);
          if (i % 2) value = -value;
        }
        break;
      }
      case Deck::nonfinite: {
        const double specials[] = {std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::quiet_NaN(), std::nan("42")};
        value = (i % 5 == 2) ? specials[(i / 5) % 4] : 100.0 * random.next();
        break;
      }
    }
    points.push_back({double(i * step), value});
  }
  return points;
}

// The reference costs about 11 n^3 chain steps for a whole pass, far too
// slow to run for every n up to 360 (about 2e10 steps).  Up to 40 intervals
// every parameter of the pass is taken; beyond, an even spread of about 24
// over the pass, 12 neighbours in the middle and the last 16, where (1 - t)^n
// falls below the smallest normal double.  OXMERE_FULL_SWEEP=1 in the
// environment takes every parameter for every n.
std::vector<double> swept_parameters(int n) {
  const std::vector<double> all = oxmere::sample_parameters(n);
  const int s = static_cast<int>(all.size());
  if (n <= 40 || std::getenv("OXMERE_FULL_SWEEP") != nullptr) return all;
  std::vector<double> t;
  for (int k = 0; k < s; k += s / 24) t.push_back(all[k]);
  for (int k = s / 2; k < s / 2 + 12; ++k) t.push_back(all[k]);
  for (int k = s - 16; k < s; ++k) t.push_back(all[k]);
  return t;
}

std::vector<CurvePoint> reference(const std::vector<CurvePoint>& control,
                                  const std::vector<double>& t) {
  std::vector<CurvePoint> out;
  for (double tk : t) out.push_back(oxmere::bezier_point(control.data(), int(control.size()), tk));
  return out;
}

// Empty when batched equals expected; otherwise the first difference.
std::string first_difference(const std::vector<CurvePoint>& expected,
                             const std::vector<CurvePoint>& batched, const std::vector<double>& t) {
  for (std::size_t k = 0; k < expected.size(); ++k) {
    if (!same_bits(expected[k], batched[k])) {
      std::ostringstream text;
      text << "parameter " << k << " (t = " << std::hexfloat << t[k] << "): expected "
           << describe(expected[k]) << ", got " << describe(batched[k]);
      return text.str();
    }
  }
  return "";
}

struct Sweep {
  int first_n;
  int last_n;
  Deck deck;
};

void PrintTo(const Sweep& sweep, std::ostream* out) {
  *out << deck_name(sweep.deck) << " deck, " << sweep.first_n << " to " << sweep.last_n
       << " intervals";
}

// The batched evaluation on one forced width.
std::vector<CurvePoint> batched_with(Lanes lanes, const std::vector<CurvePoint>& control,
                                     const std::vector<double>& t, int threads) {
  std::vector<CurvePoint> batched(t.size(), CurvePoint{-1.0, -1.0});
  oxmere::bezier_points_with(lanes, control.data(), int(control.size()), t.data(), int(t.size()),
                             batched.data(), threads);
  return batched;
}

// What a sweep holds a width's results to: bezier_point's own on the
// portable path, and on a vector width the portable path's results, which
// the portable test holds to bezier_point bit for bit; so each width is
// held to bezier_point, and the slow scalar reference, nearly all of a
// sweep's time, is worked out only once per sweep.
std::vector<CurvePoint> sweep_expected(Lanes lanes, const std::vector<CurvePoint>& control,
                                       const std::vector<double>& t) {
  return lanes == Lanes::portable ? reference(control, t)
                                  : batched_with(Lanes::portable, control, t, 1);
}

class BezierPointsSweep : public ::testing::TestWithParam<std::tuple<Sweep, Lanes>> {
 protected:
  void SetUp() override { SKIP_WIDTH_THE_PROCESSOR_LACKS(std::get<1>(GetParam())); }
};

// Every degree of the range on one lane width, the thread count taking
// turns among 1, 4 and 7 from degree to degree and from width to width.
// Past about 105 intervals the last parameters underflow the starting
// power and past 335 the weights of many parameters no longer add up to 1:
// both fall back to interpolation, lane by lane.
TEST_P(BezierPointsSweep, EqualsBezierPointBitForBit) {
  const auto [sweep, lanes] = GetParam();
  const int thread_counts[] = {1, 4, 7};
  for (int n = sweep.first_n; n <= sweep.last_n; ++n) {
    const auto control = control_points(n, sweep.deck);
    const auto t = swept_parameters(n);
    const int threads = thread_counts[(n + lane_index(lanes)) % 3];
    const std::string difference = first_difference(sweep_expected(lanes, control, t),
                                                    batched_with(lanes, control, t, threads), t);
    ASSERT_EQ(difference, "") << "n = " << n << ", " << threads << " threads";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Degrees, BezierPointsSweep,
    ::testing::Combine(
        ::testing::Values(Sweep{1, 100, Deck::passage}, Sweep{101, 200, Deck::passage},
                          Sweep{201, 260, Deck::passage}, Sweep{261, 300, Deck::passage},
                          Sweep{301, 330, Deck::passage}, Sweep{331, 345, Deck::passage},
                          Sweep{346, 360, Deck::passage}, Sweep{1, 100, Deck::wild},
                          Sweep{101, 200, Deck::wild}, Sweep{201, 260, Deck::wild},
                          Sweep{261, 300, Deck::wild}, Sweep{301, 330, Deck::wild},
                          Sweep{331, 345, Deck::wild}, Sweep{346, 360, Deck::wild},
                          Sweep{1, 40, Deck::nonfinite}, Sweep{101, 110, Deck::nonfinite},
                          Sweep{336, 338, Deck::nonfinite}),
        ::testing::ValuesIn(lane_widths::kForced)),
    [](const ::testing::TestParamInfo<std::tuple<Sweep, Lanes>>& info) {
      const Sweep& sweep = std::get<0>(info.param);
      return std::string(deck_name(sweep.deck)) + "_" + std::to_string(sweep.first_n) + "_to_" +
             std::to_string(sweep.last_n) + "_" + lanes_test_name(std::get<1>(info.param));
    });

// The tests of one lane width each.
class EachLaneWidth : public ::testing::TestWithParam<Lanes> {
 protected:
  void SetUp() override { SKIP_WIDTH_THE_PROCESSOR_LACKS(GetParam()); }
};

// Parameters as the rest of a run gives them, in no order: the ends, both
// sides of the range, the last double below 1, the smallest subnormal,
// infinities and NaN; the array lengths leave groups of lanes part full.
TEST_P(EachLaneWidth, ScatteredParametersIncludingTheEndsAndBeyond) {
  const Lanes lanes = GetParam();
  const double special[] = {0.0,
                            1.0,
                            0.5,
                            -0.25,
                            1.25,
                            1.0 - 0x1.0p-53,
                            0x1.0p-1074,
                            1e-300,
                            -0.0,
                            std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            0.999,
                            1.0 / 3.0,
                            350.0 / 360.0,
                            2.0};
  Sequence random{7};
  std::vector<double> t;
  for (int k = 0; k < 53; ++k) {
    t.push_back(k % 3 == 0 ? special[(k / 3) % 16] : random.next());
  }
  for (int n : {0, 1, 2, 5, 36, 107, 120, 337}) {
    const auto control =
        n == 0 ? std::vector<CurvePoint>{{0.0, 42.125}} : control_points(n, Deck::passage);
    for (int length : {1, 3, 17, 33, 53}) {
      const std::vector<double> part(t.begin(), t.begin() + length);
      const auto expected = reference(control, part);
      for (int threads : {1, 4}) {
        EXPECT_EQ(first_difference(expected, batched_with(lanes, control, part, threads), part), "")
            << "n = " << n << ", " << length << " parameters, " << threads << " threads";
      }
    }
  }
}

// Whole sampling passes on many threads: every thread count gives the
// samples of sample_curve, the end record included.
TEST(SampleCurveBatched, EqualsSampleCurveOnAnyThreadCount) {
  for (int n : {1, 7, 10, 36, 107, 120}) {
    const auto control = control_points(n, Deck::passage);
    const std::vector<CurvePoint> expected = oxmere::sample_curve(control);
    for (int threads : {1, 4, 7, 15}) {
      const std::vector<CurvePoint> batched = oxmere::sample_curve(control, threads);
      ASSERT_EQ(batched.size(), expected.size());
      const auto t = oxmere::sample_parameters(n);
      const std::vector<CurvePoint> regular(batched.begin(), batched.end() - 1);
      const std::vector<CurvePoint> regular_expected(expected.begin(), expected.end() - 1);
      EXPECT_EQ(first_difference(regular_expected, regular, t), "")
          << "n = " << n << ", " << threads << " threads";
      EXPECT_TRUE(same_bits(batched.back(), expected.back())) << n;
      EXPECT_EQ(batched.back().theta, 360.0) << n;
      EXPECT_EQ(batched.back().value, control.back().value) << n;
    }
  }
}

// The interval counts at which the look ahead can foresee any parameter:
// below them no term of the weights can meet its margins, so it foresees
// nothing and sends every parameter where it went without it.  One test
// for each, so that each stays short under the sanitizers.
std::vector<int> foreseeing_counts() {
  std::vector<int> counts;
  for (int n = 1; n <= oxmere::kMaxIntervals; ++n) {
    if (oxmere::look_ahead_applies(n + 1)) counts.push_back(n);
  }
  return counts;
}

// Only a long enough chain can sink far enough below the smallest
// subnormal while its term still weighs above the margin, so the counts
// that can foresee anything run from some count up to the largest.
TEST(LookAhead, CanForeseeOnlyFromSomeCountUpToTheLargest) {
  const std::vector<int> counts = foreseeing_counts();
  ASSERT_FALSE(counts.empty());
  EXPECT_GT(counts.front(), 100);
  EXPECT_EQ(counts.back(), oxmere::kMaxIntervals);
  for (std::size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(counts[i], counts.front() + int(i));
}

class LookAheadAt : public ::testing::TestWithParam<int> {};

// The look ahead at the weight check in the sampling pass: each sample it
// sends straight to the interpolation is one whose Bernstein weights,
// summed in full, fail the check, and every other sample takes the route
// it takes without the look ahead; the samples come out with the same bits
// either way.  At 360 intervals and t = 1/2 the middle term's chain
// multiplies 2^-360 by factors (360 - j) / (180 - j)^2 down to well below
// 2^-1100 (its first 179 steps alone give log2(360! / (181! 180!^2)) =
// -746), under the smallest subnormal double 2^-1074, so the term, about
// 2^-4.6 of the sum, comes out as 0 and the sum falls short of 1: that
// sample must be foreseen.
TEST_P(LookAheadAt, SamplesForeseenOnlyWhereTheWeightsFailTheCheck) {
  using oxmere::Route;
  const int n = GetParam();
  const auto control = control_points(n, Deck::passage);
  std::vector<Route> plain, ahead;
  const auto without = oxmere::sample_curve_with(Lanes::automatic, control, 4, false, &plain);
  const auto with = oxmere::sample_curve_with(Lanes::automatic, control, 4, true, &ahead);
  ASSERT_EQ(plain.size(), std::size_t(11 * n));
  ASSERT_EQ(ahead.size(), plain.size());
  for (std::size_t k = 0; k < plain.size(); ++k) {
    ASSERT_NE(plain[k], Route::foreseen) << "sample " << k;
    const Route expected = ahead[k] == Route::foreseen ? Route::interpolation : ahead[k];
    ASSERT_EQ(plain[k], expected) << "sample " << k;
    ASSERT_TRUE(same_bits(without[k], with[k]))
        << "sample " << k << ": " << describe(without[k]) << " against " << describe(with[k]);
  }
  if (n == 360) {
    EXPECT_EQ(ahead[1980], Route::foreseen) << "t = " << oxmere::sample_parameters(n)[1980];
  }
}

// The look ahead on the other parameters a run gives it: the control
// thetas over 360 and the sample thetas over 360, in double (the Area
// curve's unusual points) and rounded to float (the A/R curve's), and,
// between twin curves, the Extra thetas of the Unified lists: the theta of
// the curve at each of those unusual parameters, over 360, rounded to
// float.  In both layouts of the control thetas (whole degrees, and
// --exact-thetas), every parameter it foresees is one whose weights, summed
// in full without it, fail the check.  The routes and the thetas depend on
// the parameter and the control thetas alone, so the control values are 0.
TEST_P(LookAheadAt, OtherParametersForeseenOnlyWhereTheWeightsFailTheCheck) {
  using oxmere::Route;
  const int n = GetParam();
  const int count = n + 1;
  for (bool exact : {false, true}) {
    SCOPED_TRACE(exact ? "exact thetas" : "whole-degree thetas");
    std::vector<CurvePoint> control;
    for (int i = 0; i < count; ++i) {
      control.push_back(
          {exact ? oxmere::exact_control_theta(i, count) : oxmere::control_theta(i, count), 0.0});
    }
    const auto samples = oxmere::sample_curve_with(Lanes::automatic, control, 4);
    std::vector<double> t;
    for (const CurvePoint& p : control) t.push_back(p.theta / 360.0);
    for (std::size_t k = 0; k + 1 < samples.size(); ++k) {
      t.push_back(samples[k].theta / 360.0);
      t.push_back(double(static_cast<float>(samples[k].theta / 360.0)));
    }
    // The first parameters, then the Extra parameters from the thetas
    // there; the points there are right where the routes are, which the
    // test holds them to.
    std::vector<CurvePoint> out(t.size());
    std::vector<Route> ahead(t.size());
    oxmere::bezier_points_with(Lanes::automatic, control.data(), count, t.data(), int(t.size()),
                               out.data(), 4, oxmere::Foresight::look_ahead, ahead.data());
    const std::size_t first = t.size();
    for (std::size_t k = count; k < first; ++k) {
      t.push_back(double(static_cast<float>(out[k].theta / 360.0)));
    }
    out.resize(t.size());
    ahead.resize(t.size());
    oxmere::bezier_points_with(Lanes::automatic, control.data(), count, t.data() + first,
                               int(t.size() - first), out.data() + first, 4,
                               oxmere::Foresight::look_ahead, ahead.data() + first);
    std::vector<double> foreseen;
    for (std::size_t k = 0; k < t.size(); ++k) {
      if (ahead[k] == Route::foreseen) foreseen.push_back(t[k]);
    }
    if (n == 360) {
      EXPECT_GT(foreseen.size(), t.size() / 4) << "the look ahead foresees too little to test";
    }
    std::vector<Route> plain(foreseen.size());
    out.resize(foreseen.size());
    oxmere::bezier_points_with(Lanes::automatic, control.data(), count, foreseen.data(),
                               int(foreseen.size()), out.data(), 4, oxmere::Foresight::none,
                               plain.data());
    for (std::size_t k = 0; k < foreseen.size(); ++k) {
      ASSERT_EQ(plain[k], Route::interpolation) << "t = " << std::hexfloat << foreseen[k];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Intervals, LookAheadAt, ::testing::ValuesIn(foreseeing_counts()),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "_intervals";
                         });

// Two curves with the same control thetas evaluated together: each point,
// and each route, is the one its curve's own evaluation gives, bit for bit,
// on every lane width, on one thread or five by turns; among the decks, one
// whose NaNs make only one curve's point NaN and one of 1 to 4 intervals.
TEST_P(EachLaneWidth, TwinCurvesKeepTheBitsOfEachCurveAlone) {
  using oxmere::Route;
  const Lanes lanes = GetParam();
  const std::tuple<int, Deck, Deck> pairs[] = {
      {1, Deck::passage, Deck::wild},       {4, Deck::wild, Deck::passage},
      {36, Deck::passage, Deck::nonfinite}, {120, Deck::nonfinite, Deck::wild},
      {360, Deck::wild, Deck::nonfinite},
  };
  int turn = lane_index(lanes);
  for (const auto& [n, first_deck, twin_deck] : pairs) {
    const auto first = control_points(n, first_deck);
    const auto twin = control_points(n, twin_deck);
    const int threads = turn++ % 2 && n < 300 ? 1 : 5;  // the long deck on five
    SCOPED_TRACE(testing::Message() << "n = " << n << ", " << deck_name(first_deck) << " and "
                                    << deck_name(twin_deck) << ", " << threads << " threads");
    std::vector<Route> first_routes, twin_routes, both_routes;
    const auto alone = oxmere::sample_curve_with(lanes, first, threads, true, &first_routes);
    const auto twin_alone = oxmere::sample_curve_with(lanes, twin, threads, true, &twin_routes);
    const oxmere::TwinSamples both =
        oxmere::twin_samples_with(lanes, first, twin, threads, true, &both_routes);
    std::vector<double> t = oxmere::sample_parameters(n);
    t.push_back(1.0);  // the end record
    EXPECT_EQ(first_difference(alone, both.first, t), "");
    EXPECT_EQ(first_difference(twin_alone, both.twin, t), "");
    EXPECT_EQ(both_routes, first_routes);
    EXPECT_EQ(both_routes, twin_routes);

    std::vector<double> scattered;
    for (const CurvePoint& p : first) scattered.push_back(p.theta / 360.0);
    for (std::size_t k = 0; k < t.size(); k += 7) scattered.push_back(t[k]);
    const int m = int(scattered.size());
    std::vector<CurvePoint> first_out(m), twin_out(m);
    oxmere::twin_bezier_points_with(lanes, first.data(), twin.data(), n + 1, scattered.data(), m,
                                    first_out.data(), twin_out.data(), threads);
    EXPECT_EQ(
        first_difference(batched_with(lanes, first, scattered, threads), first_out, scattered), "");
    EXPECT_EQ(first_difference(batched_with(lanes, twin, scattered, threads), twin_out, scattered),
              "");
  }
}

// same_thetas holds for curves that differ in their values alone.
TEST(TwinCurves, SameThetasAskForEveryThetaBitForBit) {
  const auto a = control_points(36, Deck::passage);
  auto b = control_points(36, Deck::wild);
  EXPECT_TRUE(oxmere::same_thetas(a, b));
  b[17].theta = std::nextafter(b[17].theta, 1e9);
  EXPECT_FALSE(oxmere::same_thetas(a, b));
  EXPECT_FALSE(oxmere::same_thetas(a, control_points(35, Deck::passage)));
  auto c = a;
  c[0].theta = -0.0;
  EXPECT_FALSE(oxmere::same_thetas(a, c));
}

// The sampling pass with the look ahead, on one lane width and several
// thread counts: on the portable path against bezier_point at every ninth
// sample and at the ten around t = 1/2, where the interval counts make the
// look ahead send many samples to the interpolation; on a vector width
// against the portable pass, every sample of it (the scalar reference is
// slow here, so it is worked out once, in the portable test).
TEST_P(EachLaneWidth, SamplingWithTheLookAheadEqualsBezierPoint) {
  const Lanes lanes = GetParam();
  for (int n : {341, 350, 360}) {
    const auto control = control_points(n, Deck::passage);
    const auto all = oxmere::sample_parameters(n);
    std::vector<std::size_t> chosen;
    for (std::size_t k = 0; k < all.size(); k += 9) chosen.push_back(k);
    for (std::size_t k = all.size() / 2 - 5; k < all.size() / 2 + 5; ++k) chosen.push_back(k);
    std::vector<double> t;
    for (std::size_t k : chosen) t.push_back(all[k]);
    const int threads = (n + lane_index(lanes)) % 2 ? 1 : 7;
    const auto samples = oxmere::sample_curve_with(lanes, control, threads);
    if (lanes == Lanes::portable) {
      std::vector<CurvePoint> batched;
      for (std::size_t k : chosen) batched.push_back(samples[k]);
      EXPECT_EQ(first_difference(reference(control, t), batched, t), "")
          << "n = " << n << ", " << threads << " threads";
    } else {
      // On seven threads: the portable pass's bits do not depend on the
      // thread count, which the tests above hold it to.
      const auto portable = oxmere::sample_curve_with(Lanes::portable, control, 7);
      ASSERT_EQ(samples.size(), portable.size());
      std::vector<double> t_all = all;
      t_all.resize(samples.size(), 1.0);  // the end record, at t = 1
      EXPECT_EQ(first_difference(portable, samples, t_all), "")
          << "n = " << n << ", " << threads << " threads";
    }
  }
}

// Many threads sharing a pass where most parameters fall back to
// interpolation (each thread with its own working copy): every third
// parameter of a 340-interval pass, on one lane width, held to bezier_point
// as a sweep is (sweep_expected).
TEST_P(EachLaneWidth, FallbacksSharedAmongThreads) {
  const Lanes lanes = GetParam();
  const int n = 340;
  const auto control = control_points(n, Deck::passage);
  const auto all = oxmere::sample_parameters(n);
  std::vector<double> t;
  for (std::size_t k = 0; k < all.size(); k += 3) t.push_back(all[k]);
  EXPECT_EQ(
      first_difference(sweep_expected(lanes, control, t), batched_with(lanes, control, t, 7), t),
      "");
}

INSTANTIATE_TEST_SUITE_P(Widths, EachLaneWidth, ::testing::ValuesIn(lane_widths::kForced),
                         [](const ::testing::TestParamInfo<Lanes>& info) {
                           return lanes_test_name(info.param);
                         });

// The stages that evaluate scattered thetas, each in one batch, against
// bezier_point at the parameter formed as the stage describes it: the
// unusual thetas (theta / 360, or that rounded to single precision), the
// control thetas of the Total list and the Extra thetas of the Unified list
// (theta / 360 rounded to single precision).  The thetas are the 3960
// sample thetas of a 360-interval curve, as a deviation factor of 0 makes
// them all unusual; on 107 intervals the last of them take the
// interpolation fallback.  On 337 intervals, where the weight check sends
// points to the fallback all along the curve, every tenth of them and the
// last 40 (the scalar reference is slow there).
TEST(ScatteredEvaluations, EqualBezierPointOnAnyThreadCount) {
  std::vector<CurvePoint> all = oxmere::sample_curve(control_points(360, Deck::passage), 15);
  all.pop_back();  // the end record is never unusual
  for (int n : {107, 337}) {
    std::vector<CurvePoint> thetas;
    for (std::size_t k = 0; k < all.size(); ++k) {
      if (n < 300 || k % 10 == 0 || k + 40 >= all.size()) thetas.push_back(all[k]);
    }
    const auto control = control_points(n, Deck::passage);
    const int count = n + 1;
    std::vector<double> t_double, t_single;
    for (const CurvePoint& p : thetas) {
      t_double.push_back(p.theta / 360.0);
      t_single.push_back(double(static_cast<float>(p.theta / 360.0)));
    }
    const auto at_double = reference(control, t_double);
    const auto at_single = reference(control, t_single);
    std::vector<double> t_control;
    for (const CurvePoint& p : control) t_control.push_back(p.theta / 360.0);
    auto at_control = reference(control, t_control);
    at_control.back() = control.back();  // the last control point as read

    for (int threads : {1, 4, 15}) {
      SCOPED_TRACE(testing::Message() << "n = " << n << ", " << threads << " threads");
      EXPECT_EQ(
          first_difference(at_double,
                           oxmere::evaluate_at_thetas(
                               thetas, control, oxmere::CurveParameter::double_precision, threads),
                           t_double),
          "");
      EXPECT_EQ(
          first_difference(at_single,
                           oxmere::evaluate_at_thetas(
                               thetas, control, oxmere::CurveParameter::single_precision, threads),
                           t_single),
          "");
      // No unusual points: the Total list is the control records alone.
      const auto total = oxmere::merge_total({}, control, threads);
      ASSERT_EQ(total.size(), std::size_t(count));
      EXPECT_EQ(first_difference(at_control, total, t_control), "");
      // An empty Total list: the Unified list is every Extra theta evaluated.
      const auto unified = oxmere::merge_unified({}, thetas, control, threads);
      ASSERT_EQ(unified.size(), thetas.size());
      EXPECT_EQ(first_difference(at_single, unified, t_single), "");
    }
    // Only the end record of the samples is read.
    const CurvePoint end[1] = {{360.0, control.back().value}};
    EXPECT_EQ(bits(oxmere::value_at_position(350.0, end, control)),
              bits(oxmere::bezier_point(control.data(), count, 350.0 / 360.0).value));
  }
}

}  // namespace
