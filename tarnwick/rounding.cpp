// The rounding a run cannot exclude from a curve's band test (stages.h):
// the spline worked again from the deck's typed digits beside the held
// arithmetic (its system in long double, the samples in double: both far
// beyond the single precision held), and the typed digits' resolution
// carried through the spline's system to every sample.
//
// With h[i] = x[i+1] - x[i], the knot second derivatives M of the interior
// knots solve A M = B v: A tridiagonal (h[i-1], 2 (h[i-1] + h[i]), h[i]),
// B the second differences 6 (v[i+1] - v[i]) / h[i] - 6 (v[i] - v[i-1]) /
// h[i-1].  A sample's second derivative is M interpolated linearly, so the
// curve's samples are W v with W = L A^-1 B.  The samples are visited in
// two passes and nothing is kept per sample but its knot interval.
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
std::vector<double> reference_knot_d2(const TypedPoints& typed) {
  const std::vector<long double>& x = typed.thetas;
  const std::vector<long double>& y = typed.values;
  const std::size_t n = x.size();
  std::vector<double> m(n, 0.0);
  if (n < 3) return m;
  const std::vector<long double> h = widths(x);
  std::vector<long double> rhs(n - 2);
  for (std::size_t i = 1; i + 1 < n; ++i) {
    rhs[i - 1] = (y[i + 1] - y[i]) * 6 / h[i] + (y[i - 1] - y[i]) * 6 / h[i - 1];
  }
  const std::vector<long double> inner = solve_interior(h, rhs);
  for (std::size_t i = 1; i + 1 < n; ++i) m[i] = double(inner[i - 1]);
  return m;
}

// B^T p over every station: the effect of each value on sum_i p[i] (B v)[i].
std::vector<double> second_differences_transposed(const std::vector<double>& h,
                                                  const std::vector<double>& p) {
  const std::size_t n = h.size() + 1;
  std::vector<double> out(n, 0.0);
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const double q = p[i - 1];
    out[i - 1] += 6 / h[i - 1] * q;
    out[i] -= (6 / h[i] + 6 / h[i - 1]) * q;
    out[i + 1] += 6 / h[i] * q;
  }
  return out;
}

// sum_j |(W^T w)[j]| r[j] / scale, with on_knots = L^T w the samples'
// weights gathered on the knots: W^T w = B^T A^-1 L^T w (A symmetric).
double transposed_resolution(const std::vector<double>& h, const std::vector<double>& on_knots,
                             const std::vector<double>& r, double scale) {
  const std::size_t n = on_knots.size();
  if (n < 3) return 0;
  const std::vector<double> p =
      solve_interior(h, std::vector<double>(on_knots.begin() + 1, on_knots.end() - 1));
  const std::vector<double> effect = second_differences_transposed(h, p);
  double sum = 0;
  for (std::size_t j = 0; j < n; ++j) sum += std::fabs(effect[j]) * r[j];
  return sum / scale;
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
    const double row =
        6 * (r[i + 1] / h[i] + r[i] * (1 / h[i] + 1 / h[i - 1]) + r[i - 1] / h[i - 1]);
    rhs[i - 1] = (i % 2 == 0) ? row : -row;
  }
  const std::vector<double> y = solve_interior(h, rhs);
  for (std::size_t i = 1; i + 1 < n; ++i) bound[i] = std::fabs(y[i - 1]);
  return bound;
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

// Samples worked at once: a block small enough to stay in the first-level
// cache.
constexpr int kSampleBlock = 256;

// One block of samples: the upper knot's weight, the reference second
// derivative and the typed bound of each.
struct SampleBlock {
  double upper[kSampleBlock], d2[kSampleBlock], bound[kSampleBlock];
};

// start + term(v[0]) + term(v[1]) + ... in long double, in that order.  A
// function of its own, so that the sum stays in a register: within the
// passes the compiler keeps each long double in memory between samples.
template <typename Term>
__attribute__((noinline)) long double add_in_order(long double start, const double* v, int count,
                                                   Term term) {
  for (int j = 0; j < count; ++j) start += term(v[j]);
  return start;
}

// One curve's samples over the reference spline: the knot interval of each
// (the one the held evaluation took; -1 outside the knots, where the
// second derivative stays 0) and, per sample, the weight of its upper knot.
struct ReferenceSpline {
  std::vector<double> x, h, inverse_h, m, knot_bound, r;
  std::vector<int> interval;
  const ThetaGrid* grid = nullptr;
  bool typed = false;

  double upper(int k) const {
    const int i = interval[k];
    return (double(grid->running[k]) - x[i]) * inverse_h[i];
  }
  double d2(int k) const {
    const int i = interval[k];
    if (i < 0) return 0.0;
    const double w = upper(k);
    return m[i] * (1 - w) + m[i + 1] * w;
  }
  // An upper bound between the knots, exact at them.
  double typed_d2(int k) const {
    const int i = interval[k];
    if (i < 0 || !typed) return 0.0;
    const double w = upper(k);
    return std::fabs(1 - w) * knot_bound[i] + std::fabs(w) * knot_bound[i + 1];
  }
  // d2 and typed_d2 of samples first..first+count-1, with their upper
  // weights.
  void fill(int first, int count, SampleBlock& block) const {
    for (int j = 0; j < count; ++j) {
      const int k = first + j;
      const int i = interval[k];
      if (i < 0) {
        block.upper[j] = block.d2[j] = block.bound[j] = 0.0;
        continue;
      }
      const double w = upper(k);
      block.upper[j] = w;
      block.d2[j] = m[i] * (1 - w) + m[i + 1] * w;
      block.bound[j] =
          typed ? std::fabs(1 - w) * knot_bound[i] + std::fabs(w) * knot_bound[i + 1] : 0.0;
    }
  }
  // Gathers the weights of the block's samples (`weights`, or 1 each when
  // null) on their two knots, in sample order.
  void gather(int first, int count, const SampleBlock& block, const double* weights,
              std::vector<double>& on_knots) const {
    for (int j = 0; j < count; ++j) {
      const int i = interval[first + j];
      if (i < 0) continue;
      const double w = weights != nullptr ? weights[j] : 1.0;
      on_knots[i] += (1 - block.upper[j]) * w;
      on_knots[i + 1] += block.upper[j] * w;
    }
  }
};

ReferenceSpline reference_spline(const Spline& spline, const ThetaGrid& grid,
                                 const TypedPoints& typed, int s) {
  ReferenceSpline ref;
  ref.grid = &grid;
  ref.x.assign(typed.thetas.begin(), typed.thetas.end());
  ref.h = widths(ref.x);
  for (double w : ref.h) ref.inverse_h.push_back(1 / w);
  ref.m = reference_knot_d2(typed);
  ref.r = typed.resolution;
  ref.typed = std::any_of(ref.r.begin(), ref.r.end(), [](double r) { return r > 0; });
  if (ref.typed) ref.knot_bound = typed_knot_d2(ref.h, ref.r);
  ref.interval.assign(s, -1);
  const int n = spline.knots();
  if (n < 2) return ref;
  KnotWalk walk(spline.x);
  for (int k = 0; k < s; ++k) {
    const float theta = grid.running[k];
    if (theta >= spline.x[0] && theta <= spline.x[n - 1])
      ref.interval[k] = walk.first_interval(theta);
  }
  return ref;
}

// The reference's own rounding: each typed number parsed to long double,
// the spline's system (a value error e moves a knot second derivative by
// at most 12 e / h^2, h the narrowest interval), and the interpolation in
// double, whose 3 roundings of 2^-53 count 3 x 2^11 of the 2^-64 the
// bound is written in.
double reference_rounding(const ReferenceSpline& ref, const TypedPoints& typed, double largest_d2,
                          double sum_d2) {
  const std::vector<double> y(typed.values.begin(), typed.values.end());
  const double narrowest = ref.h.empty() ? 0.0 : *std::min_element(ref.h.begin(), ref.h.end());
  return flow::reference_error(ref.x, y, {8, 12, narrowest, 8 + 3 * 2048.0}, largest_d2, sum_d2);
}

}  // namespace

flow::RoundingAllowances measure_rounding(const Spline& spline, const ThetaGrid& grid,
                                          std::span<const float> tested_d2, Statistics statistics,
                                          const TypedPoints& given, std::span<const int> unusual,
                                          int /*threads*/) {
  TypedPoints typed = given;
  if (!typed_as_held(typed, spline)) {
    typed.thetas.assign(spline.x.begin(), spline.x.end());  // numbers, taken as exact
    typed.values.assign(spline.y.begin(), spline.y.end());
    typed.resolution.assign(spline.y.size(), 0.0);
  }
  const int s = static_cast<int>(tested_d2.size());
  const ReferenceSpline ref = reference_spline(spline, grid, typed, s);
  const std::size_t n = ref.x.size();

  // First pass: the mean, the largest error and bound, the bounds' spread
  // and the samples' weight on each knot.  Each block's samples are worked
  // in double first and then summed in long double in sample order, which
  // keeps the long-double sums in registers.
  long double sum = 0, sum_magnitude = 0, spread = 0;
  double largest = 0, largest_d2 = 0;
  std::vector<double> on_mean(n, 0.0), on_spread(n, 0.0);
  SampleBlock block;
  for (int first = 0; first < s; first += kSampleBlock) {
    const int count = std::min(kSampleBlock, s - first);
    ref.fill(first, count, block);
    for (int j = 0; j < count; ++j) {
      const double d2 = block.d2[j];
      largest_d2 = std::max(largest_d2, std::fabs(d2));
      largest = std::max(largest, std::fabs(double(tested_d2[first + j]) - d2) + block.bound[j]);
    }
    sum = add_in_order(sum, block.d2, count, [](double v) { return v; });
    sum_magnitude =
        add_in_order(sum_magnitude, block.d2, count, [](double v) { return std::fabs(v); });
    if (ref.typed) {
      spread = add_in_order(spread, block.bound, count, [](double v) { return v * v; });
      ref.gather(first, count, block, nullptr, on_mean);
    }
  }
  flow::MeasuredRounding m;
  m.reference.mean = s > 0 ? double(sum / s) : 0.0;
  // Second pass: the standard deviation and the samples' centred weights.
  long double squares = 0;
  for (int first = 0; first < s; first += kSampleBlock) {
    const int count = std::min(kSampleBlock, s - first);
    ref.fill(first, count, block);
    for (int j = 0; j < count; ++j) block.d2[j] -= m.reference.mean;  // centred
    squares = add_in_order(squares, block.d2, count,
                           [](double v) { return static_cast<long double>(v) * v; });
    if (ref.typed) ref.gather(first, count, block, block.d2, on_spread);
  }
  m.reference.std_dev = s > 1 ? double(std::sqrt(squares / (s - 1))) : 0.0;
  m.held_mean = statistics.mean;
  m.held_std_dev = statistics.std_dev;
  m.largest_sample = largest;
  if (ref.typed && s > 1) {
    m.typed_mean = transposed_resolution(ref.h, on_mean, ref.r, double(s));
    if (m.reference.std_dev > 0) {
      m.typed_std_dev_first_order =
          transposed_resolution(ref.h, on_spread, ref.r, double(s - 1) * m.reference.std_dev);
    }
    m.typed_spread = double(std::sqrt(spread / (s - 1)));
  }
  for (int k : unusual) {
    const bool tested = k >= 0 && k < s;
    m.unusual_reference.push_back(tested ? ref.d2(k) : 0.0);
    m.unusual_typed.push_back(tested ? ref.typed_d2(k) : 0.0);
  }
  m.reference_error = reference_rounding(ref, typed, largest_d2, double(sum_magnitude));
  return flow::rounding_allowances(m);
}

}  // namespace tarnwick
