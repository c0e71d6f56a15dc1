// The rounding a run cannot exclude from a curve's band test (stages.h):
// the Bezier samples and their second differences worked again in long
// double from the deck's typed digits beside the held arithmetic, and the
// typed digits' resolution carried through the Bernstein weights.
//
// A sample's second derivative is (v[k+1] - 2 v[k] + v[k-1]) / h[k]^2 with
// h[k] = theta[k] - theta[k-1], each v[k] = sum_j B_j(t[k]) v_j: linear in
// the control values v_j, with the weights
// w[k][j] = (B_j(t[k+1]) - 2 B_j(t[k]) + B_j(t[k-1])) / h[k]^2.  Every
// weight is known, so the typed digits' worst case is sum_j |w[k][j]| r_j
// exactly.
#include <algorithm>
#include <cmath>
#include <vector>

#include "common/findings.h"
#include "stages.h"

namespace oxmere {

namespace {

// The Bernstein weights of degree n at t in long double (the power of
// 1 - t cannot underflow there for any degree a deck may give).
void bernstein(int n, long double t, std::vector<long double>& weight) {
  weight.assign(static_cast<std::size_t>(n) + 1, 0.0L);
  const long double u = 1.0L - t;
  if (u == 0.0L) {
    weight[n] = 1.0L;
    return;
  }
  long double b = std::pow(u, static_cast<long double>(n));
  const long double ratio = t / u;
  for (int j = 0; j <= n; ++j) {
    weight[j] = b;
    b = b * ratio * static_cast<long double>(n - j) / static_cast<long double>(j + 1);
  }
}

struct ReferenceCurve {
  std::vector<long double> theta, value, d2;  // s + 1 samples; d2 of the tested s
  std::vector<double> weights;                // (s + 1) x (n + 1) Bernstein weights
};

// The samples at the held parameters, the end record (360, last value) as
// the run closes the curve, and their second differences; the first is 0
// by rule.
ReferenceCurve reference_curve(std::span<const CurvePoint> control,
                               const std::vector<long double>& values, bool keep_weights) {
  const int n = static_cast<int>(control.size()) - 1;
  const std::vector<double> t = sample_parameters(n);
  const std::size_t s = t.size();
  ReferenceCurve ref;
  ref.theta.resize(s + 1);
  ref.value.resize(s + 1);
  if (keep_weights) ref.weights.assign((s + 1) * (n + 1), 0.0);
  std::vector<long double> weight;
  for (std::size_t k = 0; k < s; ++k) {
    bernstein(n, t[k], weight);
    long double theta = 0, value = 0;
    for (int j = 0; j <= n; ++j) {
      theta += weight[j] * static_cast<long double>(control[j].theta);
      value += weight[j] * values[j];
      if (keep_weights) ref.weights[k * (n + 1) + j] = double(weight[j]);
    }
    ref.theta[k] = theta;
    ref.value[k] = value;
  }
  ref.theta[s] = 360.0L;
  ref.value[s] = values[n];
  if (keep_weights) ref.weights[s * (n + 1) + n] = 1.0;
  ref.d2.assign(s, 0.0L);
  for (std::size_t k = 1; k < s; ++k) {
    const long double h = ref.theta[k] - ref.theta[k - 1];
    ref.d2[k] = (ref.value[k + 1] - 2 * ref.value[k] + ref.value[k - 1]) / (h * h);
  }
  return ref;
}

// The typed digits' bounds: sum_j |w[k][j]| r_j on each tested sample, on
// the mean sum_j |sum_k w[k][j]| r_j / N, and the first order of the
// standard deviation sum_j |sum_k (d2[k] - mean) w[k][j]| r_j / ((N - 1) std).
void typed_bounds(const ReferenceCurve& ref, const std::vector<double>& r,
                  flow::ReferenceStatistics stats, std::vector<double>& per_sample,
                  flow::MeasuredRounding& m) {
  const std::size_t s = ref.d2.size();
  const std::size_t columns = r.size();
  per_sample.assign(s, 0.0);
  std::vector<double> on_mean(columns, 0.0), on_spread(columns, 0.0);
  for (std::size_t k = 1; k < s; ++k) {
    const double h = double(ref.theta[k] - ref.theta[k - 1]);
    const double scale = 1 / (h * h);
    const double centred = double(ref.d2[k] - stats.mean);
    const double* before = &ref.weights[(k - 1) * columns];
    const double* at = before + columns;
    const double* after = at + columns;
    double bound = 0;
    for (std::size_t j = 0; j < columns; ++j) {
      const double w = (after[j] - 2 * at[j] + before[j]) * scale;
      bound += std::fabs(w) * r[j];
      on_mean[j] += w;
      on_spread[j] += w * centred;
    }
    per_sample[k] = bound;
  }
  for (std::size_t j = 0; j < columns; ++j) m.typed_mean += std::fabs(on_mean[j]) * r[j];
  m.typed_mean /= double(s);
  if (stats.std_dev > 0 && s > 1) {
    double first = 0;
    for (std::size_t j = 0; j < columns; ++j) first += std::fabs(on_spread[j]) * r[j];
    m.typed_std_dev_first_order = first / (double(s - 1) * double(stats.std_dev));
  }
}

// The typed values are those the curve holds, each within a unit of the
// double's last place (a library caller may change the numbers after they
// were read from a deck).
bool typed_as_held(const TypedValues& typed, std::span<const CurvePoint> control) {
  if (typed.values.size() != control.size() || typed.resolution.size() != control.size()) {
    return false;
  }
  for (std::size_t i = 0; i < control.size(); ++i) {
    const double held = control[i].value;
    if (!(std::fabs(typed.values[i] - held) <= std::fabs(held) * 0x1p-52L)) return false;
  }
  return true;
}

}  // namespace

flow::RoundingAllowances measure_rounding(std::span<const CurvePoint> control,
                                          std::span<const float> tested_d2, Statistics statistics,
                                          const TypedValues& given, std::span<const int> unusual) {
  TypedValues typed = given;
  if (!typed_as_held(typed, control)) {  // numbers, taken as exact
    typed.values.clear();
    for (const CurvePoint& p : control) typed.values.push_back(static_cast<long double>(p.value));
    typed.resolution.assign(control.size(), 0.0);
  }
  const bool any_resolution =
      std::any_of(typed.resolution.begin(), typed.resolution.end(), [](double r) { return r > 0; });
  const ReferenceCurve ref = reference_curve(control, typed.values, any_resolution);
  const std::size_t s = std::min(tested_d2.size(), ref.d2.size());
  flow::MeasuredRounding measured;
  measured.held_d2 = tested_d2.first(s);
  measured.reference_d2 = std::span<const long double>(ref.d2).first(s);
  measured.reference = flow::reference_statistics(measured.reference_d2);
  measured.held_mean = statistics.mean;
  measured.held_std_dev = statistics.std_dev;
  std::vector<double> per_sample;
  if (any_resolution) typed_bounds(ref, typed.resolution, measured.reference, per_sample, measured);
  measured.typed_d2 = per_sample;
  return flow::rounding_allowances(measured, unusual);
}

}  // namespace oxmere
