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
#include "common/thread_pool.h"
#include "stages.h"

namespace oxmere {

namespace {

// u^n by squaring: a few roundings of 2^-64 each, and no call of powl,
// which costs far more than all the rest of a weight.
long double power(long double u, int n) {
  long double result = 1.0L;
  for (; n > 0; n >>= 1) {
    if (n & 1) result *= u;
    u *= u;
  }
  return result;
}

// The Bernstein weights of degree n at one parameter after another, in
// long double (the power of 1 - t cannot underflow there for any degree a
// deck may give); the binomial steps (n - j) / (j + 1) are had once.
class Bernstein {
 public:
  explicit Bernstein(int n) : n_(n), weight_(static_cast<std::size_t>(n) + 1) {
    for (int j = 0; j < n; ++j) step_.push_back(static_cast<long double>(n - j) / (j + 1));
  }
  const std::vector<long double>& at(long double t) {
    const long double u = 1.0L - t;
    if (u == 0.0L) {
      std::fill(weight_.begin(), weight_.end(), 0.0L);
      weight_[n_] = 1.0L;
      return weight_;
    }
    long double b = power(u, n_);
    const long double ratio = t / u;
    for (int j = 0; j < n_; ++j) {
      weight_[j] = b;
      b = b * ratio * step_[j];
    }
    weight_[n_] = b;
    return weight_;
  }

 private:
  int n_;
  std::vector<long double> weight_, step_;
};

// The samples at the held parameters, closed by the end record (360, last
// value) as the run closes the curve, and their second differences; the
// first is 0 by rule.
struct ReferenceCurve {
  std::vector<long double> theta, value;
  std::vector<double> d2;  // of the s tested samples
};

// The samples go in chunks of a fixed size, so that the sums gathered over
// them are added in one order whatever the number of threads.
constexpr std::size_t kChunk = 64;

std::size_t chunks(std::size_t count) { return (count + kChunk - 1) / kChunk; }

ReferenceCurve reference_curve(std::span<const CurvePoint> control,
                               const std::vector<long double>& values, int threads) {
  const int n = static_cast<int>(control.size()) - 1;
  const std::vector<double> t = sample_parameters(n);
  const std::size_t s = t.size();
  ReferenceCurve ref;
  ref.theta.resize(s + 1);
  ref.value.resize(s + 1);
  flow::parallel_for(static_cast<int>(chunks(s)), threads, [&](int chunk) {
    Bernstein bernstein(n);
    const std::size_t end = std::min(s, (chunk + 1) * kChunk);
    for (std::size_t k = chunk * kChunk; k < end; ++k) {
      const std::vector<long double>& weight = bernstein.at(t[k]);
      long double theta = 0, value = 0;
      for (int j = 0; j <= n; ++j) {
        theta += weight[j] * static_cast<long double>(control[j].theta);
        value += weight[j] * values[j];
      }
      ref.theta[k] = theta;
      ref.value[k] = value;
    }
  });
  ref.theta[s] = 360.0L;
  ref.value[s] = values[n];
  ref.d2.assign(s, 0.0);
  for (std::size_t k = 1; k < s; ++k) {
    const long double h = ref.theta[k] - ref.theta[k - 1];
    ref.d2[k] = double((ref.value[k + 1] - 2 * ref.value[k] + ref.value[k - 1]) / (h * h));
  }
  return ref;
}

// What one chunk of samples gathers: the columns' sums of the weights and
// of the centred weights, and the sum of the squared bounds.
struct ChunkSums {
  std::vector<double> on_mean, on_spread;
  double spread = 0;
};

// The typed digits' bounds over samples [begin, end): sum_j |w[k][j]| r_j
// into per_sample, the weights' column sums into `sums`; the weights are
// had again, three parameters at a time.
void typed_chunk(std::span<const CurvePoint> control, const ReferenceCurve& ref,
                 const std::vector<double>& r, double mean, std::size_t begin, std::size_t end,
                 std::vector<double>& per_sample, ChunkSums& sums) {
  const int n = static_cast<int>(control.size()) - 1;
  const std::size_t columns = r.size();
  const std::vector<double> t = sample_parameters(n);
  const std::size_t s = t.size();
  sums.on_mean.assign(columns, 0.0);
  sums.on_spread.assign(columns, 0.0);
  std::vector<double> before(columns), at(columns), after(columns);
  Bernstein bernstein(n);
  const auto weights = [&](std::size_t k, std::vector<double>& out) {
    if (k == s) {
      std::fill(out.begin(), out.end(), 0.0);
      out[n] = 1.0;
      return;
    }
    const std::vector<long double>& w = bernstein.at(t[k]);
    for (std::size_t j = 0; j < columns; ++j) out[j] = double(w[j]);
  };
  begin = std::max<std::size_t>(begin, 1);  // the first sample is 0 by rule
  if (begin >= end) return;
  weights(begin - 1, before);
  weights(begin, at);
  for (std::size_t k = begin; k < end; ++k) {
    weights(k + 1, after);
    const double h = double(ref.theta[k] - ref.theta[k - 1]);
    const double scale = 1 / (h * h);
    const double centred = ref.d2[k] - mean;
    double bound = 0;
    for (std::size_t j = 0; j < columns; ++j) {
      const double w = (after[j] - 2 * at[j] + before[j]) * scale;
      bound += std::fabs(w) * r[j];
      sums.on_mean[j] += w;
      sums.on_spread[j] += w * centred;
    }
    per_sample[k] = bound;
    sums.spread += bound * bound;
    std::swap(before, at);
    std::swap(at, after);
  }
}

// The typed digits' bounds: sum_j |w[k][j]| r_j on each tested sample, on
// the mean sum_j |sum_k w[k][j]| r_j / N, and the first order of the
// standard deviation sum_j |sum_k (d2[k] - mean) w[k][j]| r_j / ((N - 1)
// std).
void typed_bounds(std::span<const CurvePoint> control, const ReferenceCurve& ref,
                  const std::vector<double>& r, int threads, std::vector<double>& per_sample,
                  flow::MeasuredRounding& m) {
  const std::size_t s = ref.d2.size();
  const std::size_t columns = r.size();
  per_sample.assign(s, 0.0);
  std::vector<ChunkSums> partial(chunks(s));
  flow::parallel_for(static_cast<int>(partial.size()), threads, [&](int chunk) {
    typed_chunk(control, ref, r, m.reference.mean, chunk * kChunk,
                std::min(s, (chunk + 1) * kChunk), per_sample, partial[chunk]);
  });
  std::vector<double> on_mean(columns, 0.0), on_spread(columns, 0.0);
  double spread = 0;
  for (const ChunkSums& sums : partial) {  // in the chunks' order
    for (std::size_t j = 0; j < sums.on_mean.size(); ++j) {
      on_mean[j] += sums.on_mean[j];
      on_spread[j] += sums.on_spread[j];
    }
    spread += sums.spread;
  }
  for (std::size_t j = 0; j < columns; ++j) m.typed_mean += std::fabs(on_mean[j]) * r[j];
  m.typed_mean /= double(s);
  if (s > 1) {
    m.typed_spread = std::sqrt(spread / double(s - 1));
    if (m.reference.std_dev > 0) {
      double first = 0;
      for (std::size_t j = 0; j < columns; ++j) first += std::fabs(on_spread[j]) * r[j];
      m.typed_std_dev_first_order = first / (double(s - 1) * m.reference.std_dev);
    }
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

// The reference's own rounding: a Bernstein sum of about 3n + 4 roundings
// in each weight and n + 1 in the sum, each typed value parsed to long
// double, and a second difference (gain 4 over the squared sample spacing).
double reference_rounding(std::span<const CurvePoint> control, const TypedValues& typed,
                          const ReferenceCurve& ref) {
  std::vector<double> x, y(typed.values.begin(), typed.values.end());
  for (const CurvePoint& p : control) x.push_back(p.theta);
  const int n = static_cast<int>(control.size()) - 1;
  const double spacing = ref.theta.size() > 1 ? double(ref.theta[1] - ref.theta[0]) : 0.0;
  double largest = 0, sum = 0;
  for (double v : ref.d2) {
    largest = std::max(largest, std::fabs(v));
    sum += std::fabs(v);
  }
  return flow::reference_error(x, y, {4.0 * n + 9, 4, spacing, 2}, largest, sum);
}

}  // namespace

flow::RoundingAllowances measure_rounding(std::span<const CurvePoint> control,
                                          std::span<const float> tested_d2, Statistics statistics,
                                          const TypedValues& given, std::span<const int> unusual,
                                          int threads) {
  TypedValues typed = given;
  if (!typed_as_held(typed, control)) {  // numbers, taken as exact
    typed.values.clear();
    for (const CurvePoint& p : control) typed.values.push_back(static_cast<long double>(p.value));
    typed.resolution.assign(control.size(), 0.0);
  }
  // Threads only where the weights are many: starting them costs more than
  // a small curve's whole reference.
  const double weights = double(control.size()) * double(tested_d2.size());
  if (weights < 1e5) threads = 1;
  const ReferenceCurve ref = reference_curve(control, typed.values, threads);
  const std::size_t s = std::min(tested_d2.size(), ref.d2.size());
  flow::MeasuredRounding m;
  m.reference = flow::reference_statistics(std::span<const double>(ref.d2).first(s));
  m.held_mean = statistics.mean;
  m.held_std_dev = statistics.std_dev;
  std::vector<double> per_sample;
  const bool any_resolution =
      std::any_of(typed.resolution.begin(), typed.resolution.end(), [](double r) { return r > 0; });
  if (any_resolution) typed_bounds(control, ref, typed.resolution, threads, per_sample, m);
  const auto bound = [&](std::size_t k) { return k < per_sample.size() ? per_sample[k] : 0.0; };
  for (std::size_t k = 0; k < s; ++k) {
    m.largest_sample =
        std::max(m.largest_sample, std::fabs(double(tested_d2[k]) - ref.d2[k]) + bound(k));
  }
  for (int k : unusual) {
    const bool tested = k >= 0 && std::size_t(k) < s;
    m.unusual_reference.push_back(tested ? ref.d2[std::size_t(k)] : 0.0);
    m.unusual_typed.push_back(tested ? bound(std::size_t(k)) : 0.0);
  }
  m.reference_error = reference_rounding(control, typed, ref);
  return flow::rounding_allowances(m);
}

}  // namespace oxmere
