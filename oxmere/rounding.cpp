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
#include <array>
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

// The Bernstein weights of degree n at a few parameters at once, in long
// double (the power of 1 - t cannot underflow there for any degree a deck
// may give); the binomial steps (n - j) / (j + 1) are had once.  Each
// parameter's weights come out of the same operations as one parameter's
// alone; the parameters only run side by side, so that the products of one
// do not wait for those of the one before.
class Bernstein {
 public:
  static constexpr int kAtOnce = 2;

  explicit Bernstein(int n) : n_(n), weight_((static_cast<std::size_t>(n) + 1) * kAtOnce) {
    for (int j = 0; j < n; ++j) step_.push_back(static_cast<long double>(n - j) / (j + 1));
  }

  // The weights at t[0..count-1] (count at most kAtOnce): weight(j, l) is
  // weight j at t[l].
  void at(const double* t, int count) {
    long double b[kAtOnce], ratio[kAtOnce];
    bool last[kAtOnce];
    for (int l = 0; l < kAtOnce; ++l) {
      const long double tl = l < count ? static_cast<long double>(t[l]) : 0.0L;
      const long double u = 1.0L - tl;
      last[l] = u == 0.0L;
      b[l] = last[l] ? 0.0L : power(u, n_);
      ratio[l] = last[l] ? 0.0L : tl / u;
    }
    for (int j = 0; j < n_; ++j) {
      long double* w = &weight_[static_cast<std::size_t>(j) * kAtOnce];
      for (int l = 0; l < kAtOnce; ++l) {
        w[l] = b[l];
        b[l] = b[l] * ratio[l] * step_[j];
      }
    }
    long double* w = &weight_[static_cast<std::size_t>(n_) * kAtOnce];
    for (int l = 0; l < kAtOnce; ++l) w[l] = last[l] ? 1.0L : b[l];
  }

  long double weight(int j, int l) const {
    return weight_[static_cast<std::size_t>(j) * kAtOnce + l];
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

// The reference samples of one curve, or of two whose control points have
// the same thetas (values[1] the second's values): the weights and the
// theta of a parameter serve both, each value sum is the curve's own.
std::vector<ReferenceCurve> reference_curves(
    std::span<const CurvePoint> control, std::span<const std::vector<long double>* const> values,
    int threads) {
  const int n = static_cast<int>(control.size()) - 1;
  const std::vector<double> t = sample_parameters(n);
  const std::size_t s = t.size();
  const bool twin = values.size() == 2;
  std::vector<ReferenceCurve> refs(values.size());
  for (ReferenceCurve& ref : refs) {
    ref.theta.resize(s + 1);
    ref.value.resize(s + 1);
  }
  const std::vector<long double>& first = *values[0];
  const std::vector<long double>& second = *values[twin ? 1 : 0];
  flow::parallel_for(static_cast<int>(chunks(s)), threads, [&](int chunk) {
    constexpr int kAtOnce = Bernstein::kAtOnce;
    Bernstein bernstein(n);
    const std::size_t end = std::min(s, (chunk + 1) * kChunk);
    for (std::size_t k = chunk * kChunk; k < end; k += kAtOnce) {
      const int count = static_cast<int>(std::min<std::size_t>(kAtOnce, end - k));
      bernstein.at(&t[k], count);
      long double theta[kAtOnce] = {}, value[kAtOnce] = {}, twin_value[kAtOnce] = {};
      for (int j = 0; j <= n; ++j) {
        const long double point_theta = static_cast<long double>(control[j].theta);
        for (int l = 0; l < kAtOnce; ++l) {
          theta[l] += bernstein.weight(j, l) * point_theta;
          value[l] += bernstein.weight(j, l) * first[j];
        }
        if (twin) {
          for (int l = 0; l < kAtOnce; ++l) twin_value[l] += bernstein.weight(j, l) * second[j];
        }
      }
      for (int l = 0; l < count; ++l) {
        refs[0].theta[k + l] = theta[l];
        refs[0].value[k + l] = value[l];
        if (twin) {
          refs[1].theta[k + l] = theta[l];
          refs[1].value[k + l] = twin_value[l];
        }
      }
    }
  });
  for (std::size_t c = 0; c < refs.size(); ++c) {
    ReferenceCurve& ref = refs[c];
    ref.theta[s] = 360.0L;
    ref.value[s] = (*values[c])[n];
    ref.d2.assign(s, 0.0);
    for (std::size_t k = 1; k < s; ++k) {
      const long double h = ref.theta[k] - ref.theta[k - 1];
      ref.d2[k] = double((ref.value[k + 1] - 2 * ref.value[k] + ref.value[k - 1]) / (h * h));
    }
  }
  return refs;
}

// What one chunk of samples gathers: the columns' sums of the weights and
// of the centred weights, and the sum of the squared bounds.
struct ChunkSums {
  std::vector<double> on_mean, on_spread;
  double spread = 0;
};

// One curve's part in the typed digits' bounds: its reference, the
// resolution of each control value, the reference mean, and where its
// bounds and sums go.
struct TypedPart {
  const ReferenceCurve* ref;
  const std::vector<double>* r;
  flow::MeasuredRounding* m;
  std::vector<double>* per_sample;
  std::vector<ChunkSums> partial;  // one a chunk
};

// The typed digits' bounds over samples [begin, end) of chunk `chunk`, for
// each part: sum_j |w[k][j]| r_j into per_sample, the weights' column sums
// into the chunk's sums.  The weights w[k][j] depend on the parameters and
// the thetas alone, so the parts (curves with the same thetas) share them;
// they are had again, a few parameters at a time.
void typed_chunk(std::span<const CurvePoint> control, std::span<TypedPart> parts, int chunk,
                 std::size_t begin, std::size_t end) {
  const int n = static_cast<int>(control.size()) - 1;
  const std::size_t columns = control.size();
  const std::vector<double> t = sample_parameters(n);
  const std::size_t s = t.size();
  for (TypedPart& part : parts) {
    part.partial[chunk].on_mean.assign(columns, 0.0);
    part.partial[chunk].on_spread.assign(columns, 0.0);
  }
  std::vector<double> before(columns), at(columns), after(columns), w(columns);
  // The weights are had a few parameters at a time, as k goes up.
  Bernstein bernstein(n);
  std::size_t held = s;  // the first parameter of the weights held
  const auto weights = [&](std::size_t k, std::vector<double>& out) {
    if (k == s) {
      std::fill(out.begin(), out.end(), 0.0);
      out[n] = 1.0;
      return;
    }
    if (held == s || k < held || k >= held + Bernstein::kAtOnce) {
      held = k;
      bernstein.at(&t[k], static_cast<int>(std::min<std::size_t>(Bernstein::kAtOnce, s - k)));
    }
    const int l = static_cast<int>(k - held);
    for (std::size_t j = 0; j < columns; ++j) out[j] = double(bernstein.weight(int(j), l));
  };
  begin = std::max<std::size_t>(begin, 1);  // the first sample is 0 by rule
  if (begin >= end) return;
  const ReferenceCurve& thetas = *parts[0].ref;
  weights(begin - 1, before);
  weights(begin, at);
  for (std::size_t k = begin; k < end; ++k) {
    weights(k + 1, after);
    const double h = double(thetas.theta[k] - thetas.theta[k - 1]);
    const double scale = 1 / (h * h);
    for (std::size_t j = 0; j < columns; ++j) w[j] = (after[j] - 2 * at[j] + before[j]) * scale;
    for (TypedPart& part : parts) {
      ChunkSums& sums = part.partial[chunk];
      const std::vector<double>& r = *part.r;
      const double centred = part.ref->d2[k] - part.m->reference.mean;
      double bound = 0;
      for (std::size_t j = 0; j < columns; ++j) {
        bound += std::fabs(w[j]) * r[j];
        sums.on_mean[j] += w[j];
        sums.on_spread[j] += w[j] * centred;
      }
      (*part.per_sample)[k] = bound;
      sums.spread += bound * bound;
    }
    std::swap(before, at);
    std::swap(at, after);
  }
}

// The typed digits' bounds of each part: sum_j |w[k][j]| r_j on each
// tested sample, on the mean sum_j |sum_k w[k][j]| r_j / N, and the first
// order of the standard deviation sum_j |sum_k (d2[k] - mean) w[k][j]| r_j
// / ((N - 1) std).
void typed_bounds(std::span<const CurvePoint> control, std::span<TypedPart> parts, int threads) {
  if (parts.empty()) return;
  const std::size_t s = parts[0].ref->d2.size();
  const std::size_t columns = control.size();
  for (TypedPart& part : parts) {
    part.per_sample->assign(s, 0.0);
    part.partial.resize(chunks(s));
  }
  flow::parallel_for(static_cast<int>(chunks(s)), threads, [&](int chunk) {
    typed_chunk(control, parts, chunk, chunk * kChunk, std::min(s, (chunk + 1) * kChunk));
  });
  for (TypedPart& part : parts) {
    flow::MeasuredRounding& m = *part.m;
    const std::vector<double>& r = *part.r;
    std::vector<double> on_mean(columns, 0.0), on_spread(columns, 0.0);
    double spread = 0;
    for (const ChunkSums& sums : part.partial) {  // in the chunks' order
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

namespace {

// The allowances of one curve, or of two with the same thetas, each as if
// measured alone.
std::vector<flow::RoundingAllowances> measure(std::span<const RoundingInput> curves, int threads) {
  std::vector<TypedValues> typed;
  for (const RoundingInput& curve : curves) {
    typed.push_back(*curve.typed);
    if (!typed_as_held(typed.back(), curve.control)) {  // numbers, taken as exact
      typed.back().values.clear();
      for (const CurvePoint& p : curve.control) {
        typed.back().values.push_back(static_cast<long double>(p.value));
      }
      typed.back().resolution.assign(curve.control.size(), 0.0);
    }
  }
  const std::span<const CurvePoint> control = curves[0].control;
  // Threads only where the weights are many: starting them costs more than
  // a small curve's whole reference.
  const double weights = double(control.size()) * double(curves[0].tested_d2.size());
  if (weights < 1e5) threads = 1;
  std::vector<const std::vector<long double>*> values;
  values.reserve(typed.size());
  for (const TypedValues& t : typed) values.push_back(&t.values);
  const std::vector<ReferenceCurve> refs = reference_curves(control, values, threads);

  std::vector<flow::MeasuredRounding> measured(curves.size());
  std::vector<std::vector<double>> per_sample(curves.size());
  std::vector<TypedPart> parts;
  for (std::size_t c = 0; c < curves.size(); ++c) {
    const std::size_t s = std::min(curves[c].tested_d2.size(), refs[c].d2.size());
    flow::MeasuredRounding& m = measured[c];
    m.reference = flow::reference_statistics(std::span<const double>(refs[c].d2).first(s));
    m.held_mean = curves[c].statistics.mean;
    m.held_std_dev = curves[c].statistics.std_dev;
    const std::vector<double>& r = typed[c].resolution;
    if (std::any_of(r.begin(), r.end(), [](double x) { return x > 0; })) {
      parts.push_back({&refs[c], &r, &m, &per_sample[c], {}});
    }
  }
  typed_bounds(control, parts, threads);

  std::vector<flow::RoundingAllowances> allowances;
  for (std::size_t c = 0; c < curves.size(); ++c) {
    const RoundingInput& curve = curves[c];
    const ReferenceCurve& ref = refs[c];
    flow::MeasuredRounding& m = measured[c];
    const std::size_t s = std::min(curve.tested_d2.size(), ref.d2.size());
    const std::vector<double>& bounds = per_sample[c];
    const auto bound = [&](std::size_t k) { return k < bounds.size() ? bounds[k] : 0.0; };
    for (std::size_t k = 0; k < s; ++k) {
      m.largest_sample =
          std::max(m.largest_sample, std::fabs(double(curve.tested_d2[k]) - ref.d2[k]) + bound(k));
    }
    for (int k : curve.unusual) {
      const bool tested = k >= 0 && std::size_t(k) < s;
      m.unusual_reference.push_back(tested ? ref.d2[std::size_t(k)] : 0.0);
      m.unusual_typed.push_back(tested ? bound(std::size_t(k)) : 0.0);
    }
    m.reference_error = reference_rounding(curve.control, typed[c], ref);
    allowances.push_back(flow::rounding_allowances(m));
  }
  return allowances;
}

}  // namespace

flow::RoundingAllowances measure_rounding(std::span<const CurvePoint> control,
                                          std::span<const float> tested_d2, Statistics statistics,
                                          const TypedValues& given, std::span<const int> unusual,
                                          int threads) {
  const RoundingInput curve{control, tested_d2, statistics, &given, unusual};
  return measure(std::span(&curve, 1), threads)[0];
}

std::array<flow::RoundingAllowances, 2> measure_twin_rounding(const RoundingInput& first,
                                                              const RoundingInput& twin,
                                                              int threads) {
  if (!same_thetas(first.control, twin.control) ||
      first.tested_d2.size() != twin.tested_d2.size()) {
    return {measure(std::span(&first, 1), threads)[0], measure(std::span(&twin, 1), threads)[0]};
  }
  const RoundingInput both[2] = {first, twin};
  const std::vector<flow::RoundingAllowances> allowances = measure(both, threads);
  return {allowances[0], allowances[1]};
}

}  // namespace oxmere
