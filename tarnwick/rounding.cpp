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
#include <span>
#include <vector>

#include "common/findings.h"
#include "common/large_buffers.h"
#include "common/thread_pool.h"
#include "stages.h"

namespace tarnwick {

namespace {

// Thomas' elimination of A over the interior knots, which depends on the
// widths only: worked once and used by every solve over the same knots (A
// is diagonally dominant, so no pivoting is needed).
template <typename Real>
struct Elimination {
  std::vector<Real> factor, diag;  // factor[0] unused

  Elimination() = default;
  explicit Elimination(const std::vector<Real>& h) {
    const std::size_t m = h.size() > 1 ? h.size() - 1 : 0;
    factor.reserve(m);
    diag.reserve(m);
    for (std::size_t k = 0; k < m; ++k) {
      const Real full = 2 * (h[k] + h[k + 1]);
      if (k == 0) {
        factor.push_back(0);
        diag.push_back(full);
        continue;
      }
      factor.push_back(h[k] / diag[k - 1]);
      diag.push_back(full - factor[k] * h[k]);
    }
  }

  // Solves A y = rhs.
  std::vector<Real> solve(const std::vector<Real>& h, std::vector<Real> rhs) const {
    const std::size_t m = rhs.size();
    if (m == 0) return rhs;
    for (std::size_t k = 1; k < m; ++k) rhs[k] -= factor[k] * rhs[k - 1];
    rhs[m - 1] /= diag[m - 1];
    for (std::size_t k = m - 1; k-- > 0;) rhs[k] = (rhs[k] - h[k + 1] * rhs[k + 1]) / diag[k];
    return rhs;
  }
};

template <typename Real>
std::vector<Real> widths(const std::vector<Real>& x) {
  std::vector<Real> h;
  h.reserve(x.size() > 1 ? x.size() - 1 : 0);
  for (std::size_t i = 0; i + 1 < x.size(); ++i) h.push_back(x[i + 1] - x[i]);
  return h;
}

// The knot second derivatives in long double, 0 at both natural ends: the
// elimination of A and B v in one pass and the back substitution in
// another.  A store of a long double costs several adds, so each is stored
// once, and the widths are taken again where they are needed.
std::vector<double> reference_knot_d2(const TypedPoints& typed) {
  const std::vector<long double>& x = typed.thetas;
  const std::vector<long double>& y = typed.values;
  const std::size_t n = x.size();
  std::vector<double> m(n, 0.0);
  if (n < 3) return m;
  const std::size_t rows = n - 2;
  std::vector<long double> diag, rhs;
  diag.reserve(rows);
  rhs.reserve(rows);
  for (std::size_t k = 0; k < rows; ++k) {
    const long double below = x[k + 1] - x[k], above = x[k + 2] - x[k + 1];
    const long double full = 2 * (below + above);
    const long double row = (y[k + 2] - y[k + 1]) * 6 / above + (y[k] - y[k + 1]) * 6 / below;
    if (k == 0) {
      diag.push_back(full);
      rhs.push_back(row);
      continue;
    }
    const long double factor = below / diag[k - 1];
    diag.push_back(full - factor * below);
    rhs.push_back(row - factor * rhs[k - 1]);
  }
  long double next = rhs[rows - 1] / diag[rows - 1];
  m[rows] = double(next);
  for (std::size_t k = rows - 1; k-- > 0;) {
    next = (rhs[k] - (x[k + 2] - x[k + 1]) * next) / diag[k];
    m[k + 1] = double(next);
  }
  return m;
}

// The double widths of the knots and what every solve over them shares.
struct Knots {
  std::vector<double> h, inverse_h, six_over_h;
  Elimination<double> elimination;

  Knots() = default;
  // The elimination is worked apart (eliminate), beside other work.
  explicit Knots(const std::vector<double>& x)
      : h(widths(x)), inverse_h(inverses(h, 1)), six_over_h(inverses(h, 6)) {}
  void eliminate() { elimination = Elimination<double>(h); }
  static std::vector<double> inverses(const std::vector<double>& h, double over) {
    std::vector<double> out;
    out.reserve(h.size());
    for (double w : h) out.push_back(over / w);
    return out;
  }
};

// B^T p over every station: the effect of each value on sum_i p[i] (B v)[i].
std::vector<double> second_differences_transposed(const Knots& knots,
                                                  const std::vector<double>& p) {
  const std::vector<double>& six = knots.six_over_h;
  const std::size_t n = knots.h.size() + 1;
  std::vector<double> out(n, 0.0);
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const double q = p[i - 1];
    out[i - 1] += six[i - 1] * q;
    out[i] -= (six[i] + six[i - 1]) * q;
    out[i + 1] += six[i] * q;
  }
  return out;
}

// sum_j |(W^T w)[j]| r[j], with on_knots = L^T w the samples' weights
// gathered on the knots: W^T w = B^T A^-1 L^T w (A symmetric).
double transposed_sum(const Knots& knots, const std::vector<double>& on_knots,
                      const std::vector<double>& r) {
  const std::size_t n = on_knots.size();
  if (n < 3) return 0;
  const std::vector<double> p = knots.elimination.solve(
      knots.h, std::vector<double>(on_knots.begin() + 1, on_knots.end() - 1));
  const std::vector<double> effect = second_differences_transposed(knots, p);
  double sum = 0;
  for (std::size_t j = 0; j < n; ++j) sum += std::fabs(effect[j]) * r[j];
  return sum;
}

// transposed_sum / scale: the typed bound of a statistic; none for fewer
// than 3 knots.
double transposed_resolution(std::size_t knots, double sum, double scale) {
  return knots < 3 ? 0.0 : sum / scale;
}

// |W| r at the knots.  A^-1 has the signs (-1)^(i+j) and B, under the same
// alternation, none but minus signs, so |A^-1 B| = |A^-1| |B| = S A^-1 S |B|
// (S the alternation): one solve gives the worst case at every knot exactly.
std::vector<double> typed_knot_d2(const Knots& knots, const std::vector<double>& r) {
  const std::vector<double>& h = knots.h;
  const std::size_t n = r.size();
  std::vector<double> bound(n, 0.0);
  if (n < 3) return bound;
  std::vector<double> rhs(n - 2);
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const double row =
        6 * (r[i + 1] / h[i] + r[i] * (1 / h[i] + 1 / h[i - 1]) + r[i - 1] / h[i - 1]);
    rhs[i - 1] = (i % 2 == 0) ? row : -row;
  }
  const std::vector<double> y = knots.elimination.solve(h, std::move(rhs));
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

// ---------------------------------------------------------------------------
// Work side by side

// Samples per part: parts run side by side, each long enough to pay for the
// thread it may start.
constexpr int kPart = 1 << 14;
// A curve of fewer samples runs on one thread: starting one costs about as
// much as a pass over a few thousand samples.
constexpr int kThreadedSamples = 1 << 17;

// first() beside rest(the threads left of `threads`): on one thread, one
// after the other.
template <typename First, typename Rest>
void beside(int threads, First first, Rest rest) {
  flow::parallel_for_passing_failures(2, threads, [&](int t) {
    if (t == 0) {
      first();
    } else {
      rest(std::max(1, threads - 1));
    }
  });
}

// The knots a part's samples reach: the interval of its first sample within
// the knots, the highest interval, and whether the intervals never fall.
struct PartReach {
  int lowest = -1, highest = -1;
  bool rising = true;
};

// The samples 0..s-1 in parts of `size`.  A gather adds into each knot in
// sample order: a part adds straight into the knots no earlier part
// reaches, and its terms on the others (its first interval or two, where
// the intervals rise) are added afterwards, part by part.
struct Parts {
  int samples = 0, size = 1, count = 0;
  std::vector<PartReach> reach;
  std::vector<int> held;  // of each part: the knots up to this one are added afterwards
  bool rising = true;     // the intervals of all samples never fall

  Parts(int s, int part_size)
      : samples(s),
        size(std::max(1, part_size)),
        count((s + size - 1) / size),
        reach(count),
        held(count) {}
  int first(int p) const { return p * size; }
  int end(int p) const { return p + 1 < count ? (p + 1) * size : samples; }

  // Once every part's reach is known.
  void settle() {
    int highest = -1;
    for (int p = 0; p < count; ++p) {
      const PartReach& r = reach[p];
      if (!r.rising || (r.lowest >= 0 && r.lowest < highest)) rising = false;
      held[p] = highest < 0 ? -1 : highest + 1;
      highest = std::max(highest, r.highest);
    }
  }
};

// ---------------------------------------------------------------------------
// The reference spline at the samples

// One curve's reference spline and the knot interval of each sample (the
// one the held evaluation took; -1 outside the knots, where the second
// derivative stays 0).
struct ReferenceSpline {
  std::vector<double> x, m, knot_bound;
  Knots knots;
  const std::vector<double>* r = nullptr;
  std::vector<int> interval;
  const ThetaGrid* grid = nullptr;
  bool typed = false;
};

// What the passes read of the reference spline, as pointers a loop keeps
// in registers, and each sample's upper knot weight, second derivative and
// typed bound, worked the same wherever they are needed.
struct SampleView {
  const float* theta;
  const int* interval;
  const double *x, *inverse_h, *m, *bound;
  bool typed;

  explicit SampleView(const ReferenceSpline& ref)
      : theta(ref.grid->running.data()),
        interval(ref.interval.data()),
        x(ref.x.data()),
        inverse_h(ref.knots.inverse_h.data()),
        m(ref.m.data()),
        bound(ref.knot_bound.data()),
        typed(ref.typed) {}

  double upper(int k) const {
    const int i = interval[k];
    return (double(theta[k]) - x[i]) * inverse_h[i];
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
    return std::fabs(1 - w) * bound[i] + std::fabs(w) * bound[i + 1];
  }
};

// The intervals of part p's samples, as one walk over all the samples gives
// them (a walk's answers do not depend on where it starts).  The reach is
// kept on the stack until the end: the parts' reaches share cache lines.
PartReach find_intervals(const Spline& spline, KnotWalk walk, const Parts& parts, int p,
                         const float* theta, int* interval) {
  const int first = parts.first(p), end = parts.end(p);
  const int n = spline.knots();
  PartReach reach;
  if (n < 2) {
    std::fill(interval + first, interval + end, -1);
    return reach;
  }
  const float low = spline.x[0], high = spline.x[n - 1];
  if (first < end) walk.seek(theta[first]);
  for (int k = first; k < end; ++k) {
    const int i = theta[k] >= low && theta[k] <= high ? walk.first_interval(theta[k]) : -1;
    interval[k] = i;
    if (i < 0) continue;
    if (i < reach.highest) reach.rising = false;
    if (reach.lowest < 0) reach.lowest = i;
    reach.highest = std::max(reach.highest, i);
  }
  return reach;
}

// Every sample's interval, the parts side by side.
void find_all_intervals(const Spline& spline, Parts& parts, int threads, ReferenceSpline& ref) {
  const KnotWalk walk(spline.x);
  flow::parallel_for_passing_failures(parts.count, threads, [&](int p) {
    parts.reach[p] =
        find_intervals(spline, walk, parts, p, ref.grid->running.data(), ref.interval.data());
  });
  parts.settle();
}

// ---------------------------------------------------------------------------
// The sums and the gathers

// The long-double sums, each in sample order; each a function of its own,
// which keeps its sums in registers.
struct MeanSums {
  long double sum = 0, sum_magnitude = 0;
};

// The two chains side by side in one loop, so that each add waits on its
// own chain only.
__attribute__((noinline)) MeanSums mean_sums(const SampleView v, int s) {
  long double sum = 0, sum_magnitude = 0;
  for (int k = 0; k < s; ++k) {
    const double d2 = v.d2(k);
    sum += d2;
    sum_magnitude += std::fabs(d2);
  }
  return {sum, sum_magnitude};
}

__attribute__((noinline)) long double bound_squares(const SampleView v, int s) {
  long double spread = 0;
  for (int k = 0; k < s; ++k) {
    const double bound = v.typed_d2(k);
    spread += bound * bound;  // the square in double
  }
  return spread;
}

__attribute__((noinline)) long double centred_squares(const SampleView v, int s, double mean) {
  long double squares = 0;
  for (int k = 0; k < s; ++k) {
    const double centred = v.d2(k) - mean;
    squares += static_cast<long double>(centred) * centred;
  }
  return squares;
}

// Gathers weight(k) of samples first..end-1 on their two knots, in sample
// order, but for the knots up to `held`.
template <typename Weight>
void gather(const SampleView v, int first, int end, int held, Weight weight, double* on_knots) {
  for (int k = first; k < end; ++k) {
    const int i = v.interval[k];
    if (i < 0) continue;
    const double upper = v.upper(k);
    const double w = weight(v, k);
    if (i > held) on_knots[i] += (1 - upper) * w;
    if (i + 1 > held) on_knots[i + 1] += upper * w;
  }
}

// The terms the parts left on their held knots, part by part: where the
// intervals rise, those of each part's first samples.
template <typename Weight>
void gather_held(const SampleView v, const Parts& parts, Weight weight, double* on_knots) {
  for (int p = 0; p < parts.count; ++p) {
    const int held = parts.held[p];
    for (int k = parts.first(p); k < parts.end(p); ++k) {
      const int i = v.interval[k];
      if (i > held) break;  // as every later sample of the part
      if (i < 0) continue;
      const double upper = v.upper(k);
      const double w = weight(v, k);
      on_knots[i] += (1 - upper) * w;
      if (i + 1 <= held) on_knots[i + 1] += upper * w;
    }
  }
}

// Gathers weight(k) of every sample on its two knots, each knot's in
// sample order: the parts side by side where the intervals rise, else one
// pass over the samples.
template <typename Weight>
void gather_all(const SampleView v, const Parts& parts, int threads, Weight weight,
                std::vector<double>& on_knots) {
  if (!parts.rising || parts.count == 1) {
    gather(v, 0, parts.samples, -1, weight, on_knots.data());
    return;
  }
  flow::parallel_for_passing_failures(parts.count, threads, [&](int p) {
    gather(v, parts.first(p), parts.end(p), parts.held[p], weight, on_knots.data());
  });
  gather_held(v, parts, weight, on_knots.data());
}

// The largest |reference d2| and the largest error and bound of part p.
struct Largest {
  double d2 = 0, sample = 0;
};

Largest largest_of(const SampleView v, std::span<const float> tested_d2, const Parts& parts,
                   int p) {
  Largest out;
  for (int k = parts.first(p); k < parts.end(p); ++k) {
    const double d2 = v.d2(k);
    out.d2 = std::max(out.d2, std::fabs(d2));
    out.sample = std::max(out.sample, std::fabs(double(tested_d2[k]) - d2) + v.typed_d2(k));
  }
  return out;
}

// The reference's own rounding: each typed number parsed to long double,
// the spline's system (a value error e moves a knot second derivative by
// at most 12 e / h^2, h the narrowest interval), and the interpolation in
// double, whose 3 roundings of 2^-53 count 3 x 2^11 of the 2^-64 the
// bound is written in.
double reference_rounding(const ReferenceSpline& ref, const TypedPoints& typed, double largest_d2,
                          double sum_d2) {
  const std::vector<double> y(typed.values.begin(), typed.values.end());
  const std::vector<double>& h = ref.knots.h;
  const double narrowest = h.empty() ? 0.0 : *std::min_element(h.begin(), h.end());
  return flow::reference_error(ref.x, y, {8, 12, narrowest, 8 + 3 * 2048.0}, largest_d2, sum_d2);
}

// What the passes give before the allowances are worked out.
struct Passes {
  MeanSums mean;
  long double spread = 0, squares = 0;
  Largest largest;
  double on_mean_sum = 0, on_spread_sum = 0, reference_error = 0;
};

// (1) The knots' systems beside the samples' intervals and the mean's
// weights on the knots.
void knot_passes(const Spline& spline, const TypedPoints& typed, Parts& parts, int threads,
                 ReferenceSpline& ref, std::vector<double>& on_mean) {
  beside(
      threads, [&] { ref.m = reference_knot_d2(typed); },
      [&](int left) {
        ref.knots = Knots(ref.x);
        beside(
            left,
            [&] {
              ref.knots.eliminate();
              if (ref.typed) ref.knot_bound = typed_knot_d2(ref.knots, *ref.r);
            },
            [&](int rest) {
              find_all_intervals(spline, parts, rest, ref);
              if (ref.typed) {
                gather_all(
                    SampleView(ref), parts, rest, [](const SampleView&, int) { return 1.0; },
                    on_mean);
              }
            });
      });
}

// (2) The mean's sums beside the typed bounds' squares, the mean's typed
// bound and the largest values, part by part.
void mean_passes(const ReferenceSpline& ref, std::span<const float> tested_d2, const Parts& parts,
                 const std::vector<double>& on_mean, int threads, Passes& out) {
  const SampleView v(ref);
  std::vector<Largest> largest(parts.count);
  flow::parallel_for_passing_failures(3 + parts.count, threads, [&](int t) {
    if (t == 0) {
      out.mean = mean_sums(v, parts.samples);
    } else if (t == 1) {
      if (ref.typed) out.spread = bound_squares(v, parts.samples);
    } else if (t == 2) {
      if (ref.typed) out.on_mean_sum = transposed_sum(ref.knots, on_mean, *ref.r);
    } else {
      largest[t - 3] = largest_of(v, tested_d2, parts, t - 3);
    }
  });
  for (const Largest& part : largest) {
    out.largest.d2 = std::max(out.largest.d2, part.d2);
    out.largest.sample = std::max(out.largest.sample, part.sample);
  }
}

// (3) The centred squares beside the standard deviation's weights on the
// knots and the reference's own rounding.
void spread_passes(const ReferenceSpline& ref, const TypedPoints& typed, const Parts& parts,
                   double mean, int threads, Passes& out) {
  const SampleView v(ref);
  beside(
      threads, [&] { out.squares = centred_squares(v, parts.samples, mean); },
      [&](int left) {
        out.reference_error =
            reference_rounding(ref, typed, out.largest.d2, double(out.mean.sum_magnitude));
        if (!ref.typed) return;
        std::vector<double> on_spread(ref.x.size(), 0.0);
        gather_all(
            v, parts, left, [mean](const SampleView& w, int k) { return w.d2(k) - mean; },
            on_spread);
        out.on_spread_sum = transposed_sum(ref.knots, on_spread, *ref.r);
      });
}

}  // namespace

flow::RoundingAllowances measure_rounding(const Spline& spline, const ThetaGrid& grid,
                                          std::span<const float> tested_d2, Statistics statistics,
                                          const TypedPoints& typed, std::span<const int> unusual,
                                          int threads) {
  const int s = static_cast<int>(tested_d2.size());
  if (s < kThreadedSamples) threads = 1;
  return measure_rounding_in_parts(spline, grid, tested_d2, statistics, typed, unusual, threads,
                                   threads > 1 ? kPart : s);
}

flow::RoundingAllowances measure_rounding_in_parts(const Spline& spline, const ThetaGrid& grid,
                                                   std::span<const float> tested_d2,
                                                   Statistics statistics, const TypedPoints& given,
                                                   std::span<const int> unusual, int threads,
                                                   int part_samples) {
  TypedPoints numbers;  // the held knots, taken as exact, where the typed ones are not theirs
  const bool as_held = typed_as_held(given, spline);
  if (!as_held) {
    numbers.thetas.assign(spline.x.begin(), spline.x.end());
    numbers.values.assign(spline.y.begin(), spline.y.end());
    numbers.resolution.assign(spline.y.size(), 0.0);
  }
  const TypedPoints& typed = as_held ? given : numbers;
  const int s = static_cast<int>(tested_d2.size());
  Parts parts(s, part_samples);
  threads = std::max(1, std::min(threads, parts.count + 3));

  ReferenceSpline ref;
  ref.grid = &grid;
  ref.x.assign(typed.thetas.begin(), typed.thetas.end());
  ref.r = &typed.resolution;
  ref.typed = std::any_of(ref.r->begin(), ref.r->end(), [](double r) { return r > 0; });
  flow::resize_large(ref.interval, std::size_t(s));
  std::vector<double> on_mean(ref.x.size(), 0.0);
  knot_passes(spline, typed, parts, threads, ref, on_mean);
  Passes passes;
  mean_passes(ref, tested_d2, parts, on_mean, threads, passes);

  flow::MeasuredRounding m;
  m.reference.mean = s > 0 ? double(passes.mean.sum / s) : 0.0;
  spread_passes(ref, typed, parts, m.reference.mean, threads, passes);
  m.reference.std_dev = s > 1 ? double(std::sqrt(passes.squares / (s - 1))) : 0.0;
  m.held_mean = statistics.mean;
  m.held_std_dev = statistics.std_dev;
  m.largest_sample = passes.largest.sample;
  const std::size_t n = ref.x.size();
  if (ref.typed && s > 1) {
    m.typed_mean = transposed_resolution(n, passes.on_mean_sum, double(s));
    if (m.reference.std_dev > 0) {
      m.typed_std_dev_first_order =
          transposed_resolution(n, passes.on_spread_sum, double(s - 1) * m.reference.std_dev);
    }
    m.typed_spread = double(std::sqrt(passes.spread / (s - 1)));
  }
  const SampleView v(ref);
  for (int k : unusual) {
    const bool tested = k >= 0 && k < s;
    m.unusual_reference.push_back(tested ? v.d2(k) : 0.0);
    m.unusual_typed.push_back(tested ? v.typed_d2(k) : 0.0);
  }
  m.reference_error = passes.reference_error;
  return flow::rounding_allowances(m);
}

}  // namespace tarnwick
