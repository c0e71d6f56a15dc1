// The rounding a run cannot exclude from a curve's band test (stages.h):
// the spline worked again in long double from the deck's typed digits beside
// the held arithmetic, and the typed digits' resolution carried through the
// spline's system to every sample.
//
// With h[i] = x[i+1] - x[i], the knot second derivatives M of the interior
// knots solve A M = B v: A tridiagonal (h[i-1], 2 (h[i-1] + h[i]), h[i]),
// B the second differences 6 (v[i+1] - v[i]) / h[i] - 6 (v[i] - v[i-1]) /
// h[i-1].  A sample's second derivative is M interpolated linearly, so the
// curve's samples are W v with W = L A^-1 B.
#include <algorithm>
#include <cmath>
#include <vector>

#include "common/findings.h"
#include "stages.h"

namespace tarnwick {

namespace {

// Solves A y = rhs over the interior knots (Thomas' elimination; A is
// diagonally dominant, so no pivoting is needed).
template <typename Real>
std::vector<Real> solve_interior(const std::vector<Real>& h, std::vector<Real> rhs) {
  const std::size_t m = rhs.size();
  if (m == 0) return rhs;
  std::vector<Real> diag(m), sup(m);
  for (std::size_t k = 0; k < m; ++k) {
    diag[k] = 2 * (h[k] + h[k + 1]);
    sup[k] = h[k + 1];
  }
  for (std::size_t k = 1; k < m; ++k) {
    const Real factor = h[k] / diag[k - 1];
    diag[k] -= factor * sup[k - 1];
    rhs[k] -= factor * rhs[k - 1];
  }
  rhs[m - 1] /= diag[m - 1];
  for (std::size_t k = m - 1; k-- > 0;) rhs[k] = (rhs[k] - sup[k] * rhs[k + 1]) / diag[k];
  return rhs;
}

template <typename Real>
std::vector<Real> widths(const std::vector<Real>& x) {
  std::vector<Real> h(x.size() > 1 ? x.size() - 1 : 0);
  for (std::size_t i = 0; i < h.size(); ++i) h[i] = x[i + 1] - x[i];
  return h;
}

// The knot second derivatives in long double, 0 at both natural ends.
std::vector<long double> reference_knot_d2(const TypedPoints& typed) {
  const std::vector<long double>& x = typed.thetas;
  const std::vector<long double>& y = typed.values;
  const std::size_t n = x.size();
  std::vector<long double> m(n, 0.0L);
  if (n < 3) return m;
  const std::vector<long double> h = widths(x);
  std::vector<long double> rhs(n - 2);
  for (std::size_t i = 1; i + 1 < n; ++i) {
    rhs[i - 1] = (y[i + 1] - y[i]) * 6 / h[i] + (y[i - 1] - y[i]) * 6 / h[i - 1];
  }
  const std::vector<long double> inner = solve_interior(h, rhs);
  std::copy(inner.begin(), inner.end(), m.begin() + 1);
  return m;
}

// Where each tested sample lies: the knot interval the held evaluation took
// (-1: outside the knots, where the second derivative stays 0) and the
// weight of its upper knot.
struct SamplePlace {
  int interval = -1;
  long double upper = 0;
};

std::vector<SamplePlace> sample_places(const Spline& spline, const ThetaGrid& grid,
                                       const std::vector<long double>& x, int s) {
  std::vector<SamplePlace> places(s);
  const int n = spline.knots();
  if (n < 2) return places;
  KnotWalk walk(spline.x);
  for (int k = 0; k < s; ++k) {
    const float theta = grid.running[k];
    if (!(theta >= spline.x[0] && theta <= spline.x[n - 1])) continue;
    const int i = walk.first_interval(theta);
    places[k] = {i, (static_cast<long double>(theta) - x[i]) / (x[i + 1] - x[i])};
  }
  return places;
}

// W^T applied to per-sample weights: the effect on sum_k weight[k] d2[k] of
// each value.
std::vector<double> transposed(const std::vector<SamplePlace>& places,
                               const std::vector<double>& weight, const std::vector<double>& h) {
  const std::size_t n = h.size() + 1;
  std::vector<double> on_knots(n, 0.0), out(n, 0.0);
  for (std::size_t k = 0; k < places.size(); ++k) {
    const int i = places[k].interval;
    if (i < 0) continue;
    const double upper = double(places[k].upper);
    on_knots[i] += (1 - upper) * weight[k];
    on_knots[i + 1] += upper * weight[k];
  }
  if (n < 3) return out;
  const std::vector<double> p =
      solve_interior(h, std::vector<double>(on_knots.begin() + 1, on_knots.end() - 1));
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const double q = p[i - 1];
    out[i - 1] += 6 / h[i - 1] * q;
    out[i] -= (6 / h[i] + 6 / h[i - 1]) * q;
    out[i + 1] += 6 / h[i] * q;
  }
  return out;
}

// |W| r at the knots.  A^-1 has the signs (-1)^(i+j) and B, under the same
// alternation, none but minus signs, so |A^-1 B| = |A^-1| |B| = S A^-1 S |B|
// (S the alternation): one solve gives the worst case at every knot exactly.
std::vector<double> typed_knot_d2(const std::vector<double>& h, const std::vector<double>& r) {
  const std::size_t n = r.size();
  std::vector<double> bound(n, 0.0);
  if (n < 3) return bound;
  std::vector<double> rhs(n - 2);
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const double row = 6 * (r[i + 1] / h[i] + r[i] * (1 / h[i] + 1 / h[i - 1]) + r[i - 1] / h[i - 1]);
    rhs[i - 1] = (i % 2 == 0) ? row : -row;
  }
  const std::vector<double> y = solve_interior(h, rhs);
  for (std::size_t i = 1; i + 1 < n; ++i) bound[i] = std::fabs(y[i - 1]);
  return bound;
}

double weighted_resolution(const std::vector<double>& effect, const std::vector<double>& r,
                           double scale) {
  double sum = 0;
  for (std::size_t j = 0; j < r.size(); ++j) sum += std::fabs(effect[j] * scale) * r[j];
  return sum;
}

// The typed digits' bounds: on each sample (the knot bounds interpolated,
// an upper bound between knots), on the mean (exact) and the first order of
// the standard deviation.
void typed_bounds(const std::vector<SamplePlace>& places, const TypedPoints& typed,
                  std::span<const long double> reference, flow::ReferenceStatistics stats,
                  std::vector<double>& per_sample, flow::MeasuredRounding& m) {
  std::vector<double> x(typed.thetas.begin(), typed.thetas.end());
  const std::vector<double> h = widths(x);
  const std::vector<double>& r = typed.resolution;
  const std::vector<double> knots = typed_knot_d2(h, r);
  const std::size_t count = places.size();
  per_sample.assign(count, 0.0);
  for (std::size_t k = 0; k < count; ++k) {
    const int i = places[k].interval;
    if (i < 0) continue;
    const double upper = double(places[k].upper);
    per_sample[k] = std::fabs(1 - upper) * knots[i] + std::fabs(upper) * knots[i + 1];
  }
  m.typed_mean = weighted_resolution(transposed(places, std::vector<double>(count, 1.0), h), r,
                                     1.0 / double(count));
  if (stats.std_dev > 0 && count > 1) {
    std::vector<double> centred(count);
    for (std::size_t k = 0; k < count; ++k) centred[k] = double(reference[k] - stats.mean);
    m.typed_std_dev_first_order = weighted_resolution(
        transposed(places, centred, h), r, 1.0 / (double(count - 1) * double(stats.std_dev)));
  }
}

// The typed stations are those the spline holds, each within a unit of the
// float's last place (a library caller may change the numbers after they
// were read from a deck).
bool typed_as_held(const TypedPoints& typed, const Spline& spline) {
  if (typed.thetas.size() != spline.x.size() || typed.values.size() != spline.y.size() ||
      typed.resolution.size() != spline.y.size()) {
    return false;
  }
  const auto near = [](long double typed_value, float held) {
    return std::fabs(typed_value - held) <= std::fabs(held) * 0x1p-23L;
  };
  for (std::size_t i = 0; i < typed.thetas.size(); ++i) {
    if (!near(typed.thetas[i], spline.x[i]) || !near(typed.values[i], spline.y[i])) return false;
  }
  return true;
}

}  // namespace

flow::RoundingAllowances measure_rounding(const Spline& spline, const ThetaGrid& grid,
                                          std::span<const float> tested_d2, Statistics statistics,
                                          const TypedPoints& given, std::span<const int> unusual) {
  TypedPoints typed = given;
  if (!typed_as_held(typed, spline)) {
    typed.thetas.assign(spline.x.begin(), spline.x.end());  // numbers, taken as exact
    typed.values.assign(spline.y.begin(), spline.y.end());
    typed.resolution.assign(spline.y.size(), 0.0);
  }
  const int s = static_cast<int>(tested_d2.size());
  const std::vector<long double> m = reference_knot_d2(typed);
  const std::vector<SamplePlace> places = sample_places(spline, grid, typed.thetas, s);
  std::vector<long double> reference(s, 0.0L);
  for (int k = 0; k < s; ++k) {
    const int i = places[k].interval;
    if (i >= 0) reference[k] = m[i] * (1 - places[k].upper) + m[i + 1] * places[k].upper;
  }
  flow::MeasuredRounding measured;
  measured.held_d2 = tested_d2;
  measured.reference_d2 = reference;
  measured.reference = flow::reference_statistics(reference);
  measured.held_mean = statistics.mean;
  measured.held_std_dev = statistics.std_dev;
  std::vector<double> per_sample;
  const bool any_resolution =
      std::any_of(typed.resolution.begin(), typed.resolution.end(), [](double r) { return r > 0; });
  if (any_resolution) typed_bounds(places, typed, reference, measured.reference, per_sample, measured);
  measured.typed_d2 = per_sample;
  return flow::rounding_allowances(measured, unusual);
}

}  // namespace tarnwick
