// The rounding allowances of two curves measured together, where their
// control thetas are the same, against each curve measured alone: every
// field bit for bit, with typed digits on both curves, on one of them and
// on neither, and for curves whose thetas differ (measured one by one).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "same_allowances.h"
#include "stages.h"

namespace {

using oxmere::CurvePoint;

// One curve as a run holds it after its analysis: the control points at
// the whole-degree thetas (or shifted by `shift` degrees), the values typed
// to two decimals (resolution 0.005) or given as numbers, the cut second
// derivatives, their statistics and the unusual samples at factor 1.
struct Analysed {
  std::vector<CurvePoint> control;
  oxmere::TypedValues typed;
  std::vector<float> d2;
  oxmere::Statistics statistics;
  std::vector<int> unusual;

  Analysed(int n, double scale, bool typed_digits, double shift = 0.0) {
    for (int i = 0; i <= n; ++i) {
      const double theta = oxmere::control_theta(i, n + 1) + (i > 0 ? shift : 0.0);
      const double x = theta / 360.0;
      const double value =
          std::round(100.0 * scale *
                     (4.0 + 1796.0 * x * x + 38.0 * std::exp(-900 * (x - 0.5) * (x - 0.5)))) /
          100.0;
      control.push_back({theta, value});
      typed.values.push_back(static_cast<long double>(value));
      typed.resolution.push_back(typed_digits ? 0.005 : 0.0);
    }
    const std::vector<CurvePoint> samples = oxmere::sample_curve(control, 1);
    d2 = oxmere::taylor_d2(samples);
    std::span<float> tested = std::span(d2).first(d2.size() - 1);
    oxmere::cut_to_ten_decimals(tested);
    statistics = oxmere::mean_and_std(tested);
    unusual = oxmere::find_unusual_points(samples, tested, statistics, 1.0f).samples;
  }

  oxmere::RoundingInput input() const {
    return {control, std::span<const float>(d2).first(d2.size() - 1), statistics, &typed, unusual};
  }

  flow::RoundingAllowances alone(int threads) const {
    return oxmere::measure_rounding(control, std::span<const float>(d2).first(d2.size() - 1),
                                    statistics, typed, unusual, threads);
  }
};

TEST(TwinRounding, EachCurveGetsWhatItGetsAlone) {
  struct Case {
    int n;
    bool first_typed, twin_typed;
    double twin_shift;  // degrees added to the twin's thetas: not twins then
  };
  const Case cases[] = {
      {36, true, true, 0.0},   {36, true, false, 0.0}, {36, false, true, 0.0},
      {36, false, false, 0.0}, {120, true, true, 0.0}, {36, true, true, 0.5},
  };
  for (const Case& c : cases) {
    for (int threads : {1, 4}) {
      SCOPED_TRACE(testing::Message()
                   << c.n << " intervals, typed " << c.first_typed << "/" << c.twin_typed
                   << ", shift " << c.twin_shift << ", " << threads << " threads");
      const Analysed first(c.n, 1.0, c.first_typed);
      const Analysed twin(c.n, 0.01, c.twin_typed, c.twin_shift);
      const auto both = oxmere::measure_twin_rounding(first.input(), twin.input(), threads);
      expect_same_allowances(both[0], first.alone(threads));
      expect_same_allowances(both[1], twin.alone(threads));
    }
  }
}

}  // namespace
