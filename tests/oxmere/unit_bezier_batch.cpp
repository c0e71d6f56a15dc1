// Batched Bezier evaluation against bezier_point, the scalar evaluation it
// must reproduce: every result compared bit for bit (both fields, NaN
// payloads included), on every lane width this processor has and on
// several thread counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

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

const char* lane_name(Lanes lanes) {
  switch (lanes) {
    case Lanes::automatic:
      return "automatic";
    case Lanes::portable:
      return "portable";
    case Lanes::sse2:
      return "sse2";
    case Lanes::avx2:
      return "avx2";
    case Lanes::avx512:
      return "avx512";
  }
  return "?";
}

// The forced lane widths this processor can run; the portable one always.
std::vector<Lanes> forced_lanes() {
  std::vector<Lanes> lanes;
  for (Lanes l : {Lanes::portable, Lanes::sse2, Lanes::avx2, Lanes::avx512}) {
    if (oxmere::lanes_available(l)) lanes.push_back(l);
  }
  return lanes;
}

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

class BezierPointsSweep : public ::testing::TestWithParam<Sweep> {};

// Every degree of the range, every lane width, the thread count taking
// turns among 1, 4 and 7 from degree to degree and from lane to lane.
// Past about 105 intervals the last parameters underflow the starting
// power and past 335 the weights of many parameters no longer add up to 1:
// both fall back to interpolation, lane by lane.
TEST_P(BezierPointsSweep, EqualsBezierPointBitForBit) {
  const Sweep sweep = GetParam();
  const std::vector<Lanes> lanes = forced_lanes();
  const int thread_counts[] = {1, 4, 7};
  for (int n = sweep.first_n; n <= sweep.last_n; ++n) {
    const auto control = control_points(n, sweep.deck);
    const auto t = swept_parameters(n);
    const auto expected = reference(control, t);
    for (std::size_t l = 0; l < lanes.size(); ++l) {
      const int threads = thread_counts[(n + l) % 3];
      std::vector<CurvePoint> batched(t.size(), CurvePoint{-1.0, -1.0});
      oxmere::bezier_points_with(lanes[l], control.data(), n + 1, t.data(), int(t.size()),
                                 batched.data(), threads);
      const std::string difference = first_difference(expected, batched, t);
      ASSERT_EQ(difference, "") << "n = " << n << ", lanes " << lane_name(lanes[l]) << ", "
                                << threads << " threads";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Degrees, BezierPointsSweep,
    ::testing::Values(Sweep{1, 100, Deck::passage}, Sweep{101, 200, Deck::passage},
                      Sweep{201, 260, Deck::passage}, Sweep{261, 300, Deck::passage},
                      Sweep{301, 330, Deck::passage}, Sweep{331, 345, Deck::passage},
                      Sweep{346, 360, Deck::passage}, Sweep{1, 100, Deck::wild},
                      Sweep{101, 200, Deck::wild}, Sweep{201, 260, Deck::wild},
                      Sweep{261, 300, Deck::wild}, Sweep{301, 330, Deck::wild},
                      Sweep{331, 345, Deck::wild}, Sweep{346, 360, Deck::wild},
                      Sweep{1, 40, Deck::nonfinite}, Sweep{101, 110, Deck::nonfinite},
                      Sweep{336, 338, Deck::nonfinite}),
    [](const ::testing::TestParamInfo<Sweep>& info) {
      return std::string(deck_name(info.param.deck)) + "_" + std::to_string(info.param.first_n) +
             "_to_" + std::to_string(info.param.last_n);
    });

// Parameters as the rest of a run gives them, in no order: the ends, both
// sides of the range, the last double below 1, the smallest subnormal,
// infinities and NaN; the array lengths leave groups of lanes part full.
TEST(BezierPoints, ScatteredParametersIncludingTheEndsAndBeyond) {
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
      for (Lanes lanes : forced_lanes()) {
        for (int threads : {1, 4}) {
          std::vector<CurvePoint> batched(part.size(), CurvePoint{-1.0, -1.0});
          oxmere::bezier_points_with(lanes, control.data(), n + 1, part.data(), length,
                                     batched.data(), threads);
          EXPECT_EQ(first_difference(expected, batched, part), "")
              << "n = " << n << ", " << length << " parameters, lanes " << lane_name(lanes) << ", "
              << threads << " threads";
        }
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

// The look ahead at the weight check, on every interval count the program
// accepts: each sample it sends straight to the interpolation is one whose
// Bernstein weights, summed in full, fail the check, and every other sample
// takes the route it takes without the look ahead; the samples come out
// with the same bits either way.  At 360 intervals and t = 1/2 the middle
// term's chain multiplies 2^-360 by factors (360 - j) / (180 - j)^2 down to
// well below 2^-1100 (its first 179 steps alone give
// log2(360! / (181! 180!^2)) = -746), under the smallest subnormal double
// 2^-1074, so the term, about 2^-4.6 of the sum, comes out as 0 and the
// sum falls short of 1: that sample must be foreseen.
TEST(SampleCurveLookAhead, ForeseesOnlyWeightsThatFailTheCheck) {
  using oxmere::Route;
  for (int n = 1; n <= oxmere::kMaxIntervals; ++n) {
    const auto control = control_points(n, Deck::passage);
    std::vector<Route> plain, ahead;
    const auto without = oxmere::sample_curve_with(Lanes::automatic, control, 8, false, &plain);
    const auto with = oxmere::sample_curve_with(Lanes::automatic, control, 8, true, &ahead);
    ASSERT_EQ(plain.size(), std::size_t(11 * n));
    ASSERT_EQ(ahead.size(), plain.size());
    for (std::size_t k = 0; k < plain.size(); ++k) {
      ASSERT_NE(plain[k], Route::foreseen) << "n = " << n << ", sample " << k;
      const Route expected = ahead[k] == Route::foreseen ? Route::interpolation : ahead[k];
      ASSERT_EQ(plain[k], expected) << "n = " << n << ", sample " << k;
      ASSERT_TRUE(same_bits(without[k], with[k]))
          << "n = " << n << ", sample " << k << ": " << describe(without[k]) << " against "
          << describe(with[k]);
    }
    if (n == 360) {
      EXPECT_EQ(ahead[1980], Route::foreseen) << "t = " << oxmere::sample_parameters(n)[1980];
    }
  }
}

// The sampling pass with the look ahead, on every lane width and several
// thread counts, against bezier_point at every ninth sample and at the ten
// around t = 1/2, where the interval counts make the look ahead send many
// samples to the interpolation.
TEST(SampleCurveLookAhead, EqualsBezierPointOnEveryLaneWidth) {
  for (int n : {341, 350, 360}) {
    const auto control = control_points(n, Deck::passage);
    const auto all = oxmere::sample_parameters(n);
    std::vector<std::size_t> chosen;
    for (std::size_t k = 0; k < all.size(); k += 9) chosen.push_back(k);
    for (std::size_t k = all.size() / 2 - 5; k < all.size() / 2 + 5; ++k) chosen.push_back(k);
    std::vector<double> t;
    for (std::size_t k : chosen) t.push_back(all[k]);
    const auto expected = reference(control, t);
    const std::vector<Lanes> lanes = forced_lanes();
    for (std::size_t l = 0; l < lanes.size(); ++l) {
      const int threads = (n + int(l)) % 2 ? 1 : 7;
      const auto samples = oxmere::sample_curve_with(lanes[l], control, threads);
      std::vector<CurvePoint> batched;
      for (std::size_t k : chosen) batched.push_back(samples[k]);
      EXPECT_EQ(first_difference(expected, batched, t), "")
          << "n = " << n << ", lanes " << lane_name(lanes[l]) << ", " << threads << " threads";
    }
  }
}

// Many threads sharing a pass where most parameters fall back to
// interpolation (each thread with its own working copy): every third
// parameter of a 340-interval pass, on each lane width.
TEST(BezierPoints, FallbacksSharedAmongThreads) {
  const int n = 340;
  const auto control = control_points(n, Deck::passage);
  const auto all = oxmere::sample_parameters(n);
  std::vector<double> t;
  for (std::size_t k = 0; k < all.size(); k += 3) t.push_back(all[k]);
  const auto expected = reference(control, t);
  for (Lanes lanes : forced_lanes()) {
    std::vector<CurvePoint> batched(t.size(), CurvePoint{-1.0, -1.0});
    oxmere::bezier_points_with(lanes, control.data(), n + 1, t.data(), int(t.size()),
                               batched.data(), 7);
    EXPECT_EQ(first_difference(expected, batched, t), "") << lane_name(lanes);
  }
}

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
