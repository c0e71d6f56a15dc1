// Bezier evaluation of many parameters at once, bit for bit equal to
// bezier_point at each of them.
//
// The operations that build one Bernstein weight depend on the degree and
// the term index only: the binomial chain multiplies by n, n - 1, ..., 1 and
// divides by i, i - 1, ..., 2 and by n - i, ..., 2 in one fixed interleaving,
// whatever t is.  So the same chain runs for several parameters side by
// side, one parameter per lane of a vector register, each lane seeing the
// same IEEE operations in the same order as the scalar evaluation.  Every
// division of a chain waits for the one before it; several vectors of lanes
// are carried through each chain together so that the divider always has
// independent work.
//
// Parameters that take a different route in bezier_point take it here too:
// 1 - t = 0 gives the last control point; a starting power below the
// smallest normal double, or weights that do not add up to 1, send the
// parameter to the repeated linear interpolation, which runs lane by lane
// in vectors as well.  A NaN result is made by bezier_point itself (see
// evaluate_range).
#include <algorithm>
#include <array>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "common/thread_pool.h"
#include "stages.h"

namespace oxmere {

namespace {

#define OXMERE_ALWAYS_INLINE inline __attribute__((always_inline))

// Most lanes of one group: four vectors of eight doubles.
constexpr int kMaxGroup = 32;

// The parameters of one group of lanes and the sums they come back with.
// Lanes past `count` hold t = 0 (a cheap, harmless chain) and are ignored.
struct LaneGroup {
  int count = 0;
  int index[kMaxGroup];
  double t[kMaxGroup];
  double u[kMaxGroup];
  double power_u[kMaxGroup];
  double theta[kMaxGroup];
  double value[kMaxGroup];
  double weight_sum[kMaxGroup];
  double weight_magnitude[kMaxGroup];
};

// Parameters that take the interpolation instead, one vector of them.
constexpr int kMaxFallbackGroup = 8;
struct FallbackGroup {
  int count = 0;
  int index[kMaxFallbackGroup];
  double t[kMaxFallbackGroup];
  double theta[kMaxFallbackGroup];
  double value[kMaxFallbackGroup];
};

typedef double Double2 __attribute__((vector_size(16)));
typedef double Double4 __attribute__((vector_size(32)));
typedef double Double8 __attribute__((vector_size(64)));
typedef std::int64_t Int2 __attribute__((vector_size(16)));
typedef std::int64_t Int4 __attribute__((vector_size(32)));
typedef std::int64_t Int8 __attribute__((vector_size(64)));

// |x| with the sign bit cleared, as std::fabs does.
OXMERE_ALWAYS_INLINE void absolute(double& x) { x = std::fabs(x); }
OXMERE_ALWAYS_INLINE void absolute(Double2& x) { x = (Double2)((Int2)x & INT64_MAX); }
OXMERE_ALWAYS_INLINE void absolute(Double4& x) { x = (Double4)((Int4)x & INT64_MAX); }
OXMERE_ALWAYS_INLINE void absolute(Double8& x) { x = (Double8)((Int8)x & INT64_MAX); }

// The kernels from here to interpolate's end offset their arrays by int
// products of a lane count (at most 8) and an index below twice the control
// points (at most 361), far inside int; and W = sizeof(V) / sizeof(double)
// is the lanes of a vector, 1 where V is double itself.
// NOLINTBEGIN(bugprone-implicit-widening-of-multiplication-result, bugprone-sizeof-expression)

// x in every lane (a copy, so -0.0 and NaN payloads stay as they are).
OXMERE_ALWAYS_INLINE void broadcast(double& v, double x) { v = x; }
template <class V>
OXMERE_ALWAYS_INLINE void broadcast(V& v, double x) {
  for (int j = 0; j < int(sizeof(V) / sizeof(double)); ++j) v[j] = x;
}

// The Bernstein sums of bezier_point for the lanes of g, K vectors of V at
// a time; every operation is applied to the K vectors in turn, so K
// independent chains are in flight.  Compiled into each lane width's kernel.
template <class V, int K>
OXMERE_ALWAYS_INLINE void bernstein_sums(const CurvePoint* points, int n, LaneGroup& g) {
  constexpr int W = sizeof(V) / sizeof(double);
  V t[K], u[K], power_t[K], power_u[K], theta[K], value[K], weight_sum[K], weight_magnitude[K];
  for (int k = 0; k < K; ++k) {
    std::memcpy(&t[k], g.t + k * W, sizeof(V));
    std::memcpy(&u[k], g.u + k * W, sizeof(V));
    std::memcpy(&power_u[k], g.power_u + k * W, sizeof(V));
    const V zero{};
    power_t[k] = zero + 1.0;
    theta[k] = zero;
    value[k] = zero;
    weight_sum[k] = zero;
    weight_magnitude[k] = zero;
  }
  for (int i = 0; i <= n; ++i) {
    V weight[K];
#pragma GCC unroll 4
    for (int k = 0; k < K; ++k) {
      weight[k] = power_t[k] * power_u[k];
      power_t[k] = power_t[k] * t[k];
      power_u[k] = power_u[k] / u[k];
    }
    // Step j of the chain multiplies by m = n - j, then divides by
    // a = i - j while that is above 1, then by b = n - i - j while that is
    // above 1: both divisions in the first `both` steps, one of them up to
    // step `either`, none after.
    const int a_steps = std::max(i - 1, 0);
    const int b_steps = std::max(n - i - 1, 0);
    const int both = std::min(a_steps, b_steps);
    const int either = std::max(a_steps, b_steps);
    int j = 0;
    for (; j < both; ++j) {
      const double m = n - j;
      const double a = i - j;
      const double b = n - i - j;
#pragma GCC unroll 4
      for (int k = 0; k < K; ++k) {
        weight[k] = weight[k] * m;
        weight[k] = weight[k] / a;
        weight[k] = weight[k] / b;
      }
    }
    if (a_steps > b_steps) {
      for (; j < either; ++j) {
        const double m = n - j;
        const double a = i - j;
#pragma GCC unroll 4
        for (int k = 0; k < K; ++k) {
          weight[k] = weight[k] * m;
          weight[k] = weight[k] / a;
        }
      }
    } else {
      for (; j < either; ++j) {
        const double m = n - j;
        const double b = n - i - j;
#pragma GCC unroll 4
        for (int k = 0; k < K; ++k) {
          weight[k] = weight[k] * m;
          weight[k] = weight[k] / b;
        }
      }
    }
    for (; j < n; ++j) {
      const double m = n - j;
#pragma GCC unroll 4
      for (int k = 0; k < K; ++k) weight[k] = weight[k] * m;
    }
    const double point_theta = points[i].theta;
    const double point_value = points[i].value;
#pragma GCC unroll 4
    for (int k = 0; k < K; ++k) {
      theta[k] = weight[k] * point_theta + theta[k];
      value[k] = weight[k] * point_value + value[k];
      weight_sum[k] = weight_sum[k] + weight[k];
      V magnitude = weight[k];
      absolute(magnitude);
      weight_magnitude[k] = weight_magnitude[k] + magnitude;
    }
  }
  for (int k = 0; k < K; ++k) {
    std::memcpy(g.theta + k * W, &theta[k], sizeof(V));
    std::memcpy(g.value + k * W, &value[k], sizeof(V));
    std::memcpy(g.weight_sum + k * W, &weight_sum[k], sizeof(V));
    std::memcpy(g.weight_magnitude + k * W, &weight_magnitude[k], sizeof(V));
  }
}

// As many vectors of V as the group's lanes fill, at most four.
template <class V>
OXMERE_ALWAYS_INLINE void group_sums(const CurvePoint* points, int n, LaneGroup& g) {
  constexpr int W = sizeof(V) / sizeof(double);
  switch ((g.count + W - 1) / W) {
    case 1:
      bernstein_sums<V, 1>(points, n, g);
      break;
    case 2:
      bernstein_sums<V, 2>(points, n, g);
      break;
    case 3:
      bernstein_sums<V, 3>(points, n, g);
      break;
    default:
      bernstein_sums<V, 4>(points, n, g);
      break;
  }
}

// Levels of the interpolation worked out in one sweep over the working
// copy (see interpolation_levels).
constexpr int kLevelsPerSweep = 4;

// Levels r0 + 1 .. r0 + P of the repeated linear interpolation, from level
// r0 in b[0..length-1] (element i: theta in vector 2 i, value in 2 i + 1)
// to level r0 + P in b[0..length-P-1], in one sweep: step j reads level r0
// at j and makes level k at j - k for k = 1..P, each from level k - 1 at
// j - k (kept from the step before) and at j - k + 1 (just made), by the
// same product and sum as one level at a time.  Every point comes out of
// the same operations on the same operands, so with the same bits; the
// working copy is read and written once per P levels instead of once per
// level.
template <class V, int P>
OXMERE_ALWAYS_INLINE void interpolation_levels(const V& u, const V& t, int length, double* b) {
  constexpr int W = sizeof(V) / sizeof(double);
  V kept_theta[P], kept_value[P];  // kept_*[k]: level r0 + k at the step's j - k - 1
  // Steps 0..P-1 start the levels: step j makes levels 1..j and keeps
  // level j at 0.
  for (int j = 0; j < P; ++j) {
    V theta, value;  // level r0 + k at j - k, for k = 0, 1, ... in turn
    std::memcpy(&theta, b + (2 * j) * W, sizeof(V));
    std::memcpy(&value, b + (2 * j + 1) * W, sizeof(V));
    for (int k = 0; k < j; ++k) {
      const V mixed_theta = u * kept_theta[k] + t * theta;
      const V mixed_value = u * kept_value[k] + t * value;
      kept_theta[k] = theta;
      kept_value[k] = value;
      theta = mixed_theta;
      value = mixed_value;
    }
    kept_theta[j] = theta;
    kept_value[j] = value;
  }
  // Every later step makes all P levels and stores level r0 + P at j - P.
  const double* read = b + 2 * P * W;
  double* write = b;
  for (int j = P; j < length; ++j, read += 2 * W, write += 2 * W) {
    V theta, value;
    std::memcpy(&theta, read, sizeof(V));
    std::memcpy(&value, read + W, sizeof(V));
#pragma GCC unroll 8
    for (int k = 0; k < P; ++k) {
      const V mixed_theta = u * kept_theta[k] + t * theta;
      const V mixed_value = u * kept_value[k] + t * value;
      kept_theta[k] = theta;
      kept_value[k] = value;
      theta = mixed_theta;
      value = mixed_value;
    }
    std::memcpy(write, &theta, sizeof(V));
    std::memcpy(write + W, &value, sizeof(V));
  }
}

// bezier_point's fallback, the repeated linear interpolation between
// neighbouring control points, for the lanes of f (one vector of V): the
// same operations in the same order as for one parameter, the working
// copy of lane j in element j of each vector of b (2 * count vectors).
template <class V>
OXMERE_ALWAYS_INLINE void interpolate(const CurvePoint* points, int count, FallbackGroup& f,
                                      double* b) {
  constexpr int W = sizeof(V) / sizeof(double);
  V t;
  std::memcpy(&t, f.t, sizeof(V));
  V one;
  broadcast(one, 1.0);
  const V u = one - t;
  for (int i = 0; i < count; ++i) {
    V theta, value;
    broadcast(theta, points[i].theta);
    broadcast(value, points[i].value);
    std::memcpy(b + (2 * i) * W, &theta, sizeof(V));
    std::memcpy(b + (2 * i + 1) * W, &value, sizeof(V));
  }
  // count - 1 levels, each one element shorter than the one before.
  int length = count;
  for (; length - 1 >= kLevelsPerSweep; length -= kLevelsPerSweep) {
    interpolation_levels<V, kLevelsPerSweep>(u, t, length, b);
  }
  switch (length - 1) {
    case 3:
      interpolation_levels<V, 3>(u, t, length, b);
      break;
    case 2:
      interpolation_levels<V, 2>(u, t, length, b);
      break;
    case 1:
      interpolation_levels<V, 1>(u, t, length, b);
      break;
    default:
      break;
  }
  static_assert(kLevelsPerSweep == 4, "the switch covers the levels left after full sweeps");
  std::memcpy(f.theta, b, sizeof(V));
  std::memcpy(f.value, b + W, sizeof(V));
}
// NOLINTEND(bugprone-implicit-widening-of-multiplication-result, bugprone-sizeof-expression)

using GroupKernel = void (*)(const CurvePoint* points, int n, LaneGroup& g);
using FallbackKernel = void (*)(const CurvePoint* points, int count, FallbackGroup& f, double* b);

// Plain double lanes: four chains at a time, on any processor.
void sums_portable(const CurvePoint* points, int n, LaneGroup& g) {
  group_sums<double>(points, n, g);
}
void interpolate_portable(const CurvePoint* points, int count, FallbackGroup& f, double* b) {
  interpolate<double>(points, count, f, b);
}

#if defined(__x86_64__)
// Two doubles a lane vector (the base instruction set of x86-64).
__attribute__((target("sse2"))) void sums_sse2(const CurvePoint* points, int n, LaneGroup& g) {
  group_sums<Double2>(points, n, g);
}
__attribute__((target("sse2"))) void interpolate_sse2(const CurvePoint* points, int count,
                                                      FallbackGroup& f, double* b) {
  interpolate<Double2>(points, count, f, b);
}

// Four doubles a lane vector.  Only the 256-bit registers are wanted: no
// fused multiply-add is enabled here, so none can be formed.
__attribute__((target("avx2"))) void sums_avx2(const CurvePoint* points, int n, LaneGroup& g) {
  group_sums<Double4>(points, n, g);
}
__attribute__((target("avx2"))) void interpolate_avx2(const CurvePoint* points, int count,
                                                      FallbackGroup& f, double* b) {
  interpolate<Double4>(points, count, f, b);
}

// Eight doubles a lane vector, in the 512-bit registers of the AVX-512
// foundation.  Every product, quotient and sum is the plain IEEE operation
// of its lane (contraction is off for the whole build), so the lanes give
// the bits of the narrower ones.
__attribute__((target("avx512f"))) void sums_avx512(const CurvePoint* points, int n, LaneGroup& g) {
  group_sums<Double8>(points, n, g);
}
__attribute__((target("avx512f"))) void interpolate_avx512(const CurvePoint* points, int count,
                                                           FallbackGroup& f, double* b) {
  interpolate<Double8>(points, count, f, b);
}
#endif

struct Kernel {
  GroupKernel sums;
  int group;  // lanes per group of sums: four vectors
  FallbackKernel interpolation;
  int width;  // lanes per vector, and so per interpolation
};

Kernel kernel_for(Lanes lanes) {
  if (!lanes_available(lanes)) lanes = Lanes::portable;
  if (lanes == Lanes::automatic) lanes = lanes_selected();
  switch (lanes) {
#if defined(__x86_64__)
    case Lanes::avx512:
      return {sums_avx512, 32, interpolate_avx512, 8};
    case Lanes::avx2:
      return {sums_avx2, 16, interpolate_avx2, 4};
    case Lanes::sse2:
      return {sums_sse2, 8, interpolate_sse2, 2};
#endif
    default:
      return {sums_portable, 4, interpolate_portable, 1};
  }
}

// A look ahead at the weight check of the sampling pass, so that a sample
// whose Bernstein weights will not add up to 1 goes to the interpolation
// without paying for the sums first.
//
// The chain of term i starts from t^i (1 - t)^(n - i) and, step by step,
// multiplies by n - j and divides by i - j and n - i - j.  In base-2
// logarithms its lowest partial product lies depth(i) = D[i] + i log t +
// (n - i) log(1 - t) below 1, where D[i], the lowest prefix of the chain's
// factors, depends on n and i alone; the term's true weight is
// L[i] + i log t + (n - i) log(1 - t), with L[i] = log C(n, i).  A term
// whose chain sinks well below the smallest subnormal double (2^-1074)
// comes out as exactly 0, and where its true weight is far above the
// check's tolerance of 1e-12, the sum of the weights cannot come within it
// of 1.  So for each sample the heaviest term whose estimated depth is below
// 2^-1078 is found; if its true weight is above 2^-30, its chain is run with
// the very operations of bezier_point, and a computed weight of exactly 0
// predicts the failure.  The estimate only chooses the term; the computed
// weight decides, and the margins (4 binary orders below the smallest
// subnormal, a weight 2^-30, about 930 times the tolerance) keep the
// rounding of the other terms from making up the loss.  The tests check,
// for every interval count the program accepts and every sample of its
// pass, that a predicted sample is one whose weights fail the check.
class WeightLookAhead {
 public:
  // Deepest estimated chain (log 2) and least true weight (log 2) of a
  // term that predicts a failure.
  static constexpr double kDepth = -1078.0;
  static constexpr double kWeight = -30.0;

  explicit WeightLookAhead(int count) : n_(count - 1) {
    if (n_ < 1 || n_ > kMaxIntervals) return;
    // log2(k) and log2(k!) for k = 0..n.
    std::array<double, kMaxIntervals + 1> lg{}, lf{};
    for (int k = 1; k <= n_; ++k) {
      lg[k] = std::log2(static_cast<double>(k));
      lf[k] = lf[k - 1] + lg[k];
    }
    for (int i = 0; i <= n_; ++i) {
      // The chain's factors in bezier_point's order, the lowest prefix kept.
      double sum = 0.0;
      double lowest = 0.0;
      int a = i;
      int b = n_ - i;
      for (int m = n_; m >= 1; --m) {
        sum += lg[m];
        if (a > 1) sum -= lg[a--];
        if (b > 1) sum -= lg[b--];
        lowest = std::min(lowest, sum);
      }
      const double binomial = lf[n_] - lf[i] - lf[n_ - i];
      // No t gives this term both a depth below kDepth and a weight above
      // kWeight unless the two differ by more than their margins do.
      if (binomial - lowest > kWeight - kDepth) {
        terms_[eligible_] = i;
        binomial_[eligible_] = binomial;
        lowest_[eligible_] = lowest;
        ++eligible_;
      }
    }
  }

  // Whether the weights of bezier_point at t (0 < t < 1, u = 1 - t,
  // power_u = pow(u, n) at or above the smallest normal double) will fail
  // its check.
  bool predicts_failure(double t, double u, double power_u) const {
    if (eligible_ == 0 || !(t > 0.0 && t < 1.0)) return false;
    const double log_t = std::log2(t);
    const double log_u = std::log2(u);
    int heaviest = -1;
    double heaviest_weight = kWeight;
    for (int e = 0; e < eligible_; ++e) {
      const int i = terms_[e];
      const double start = i * log_t + (n_ - i) * log_u;
      if (start + lowest_[e] < kDepth && binomial_[e] + start > heaviest_weight) {
        heaviest = i;
        heaviest_weight = binomial_[e] + start;
      }
    }
    return heaviest >= 0 && computed_weight(heaviest, t, u, power_u) == 0.0;
  }

 private:
  // Weight i exactly as bezier_point forms it: the powers carried from
  // term to term, then the binomial chain.
  double computed_weight(int i, double t, double u, double power_u) const {
    double power_t = 1.0;
    for (int k = 0; k < i; ++k) {
      power_t = power_t * t;
      power_u = power_u / u;
    }
    return times_binomial(power_t * power_u, n_, i);
  }

  int n_;
  int eligible_ = 0;
  std::array<int, kMaxIntervals + 1> terms_;
  std::array<double, kMaxIntervals + 1> binomial_;
  std::array<double, kMaxIntervals + 1> lowest_;
};

// Evaluates t[begin..end-1] into out[begin..end-1]; b is room for
// 2 * count vectors of the kernel's width, for the interpolation.  With
// look_ahead, samples it predicts to fail the weight check go straight to
// the interpolation; with routes, routes[k] receives the route of t[k].
void evaluate_range(const Kernel& kernel, const CurvePoint* points, int count, const double* t,
                    int begin, int end, CurvePoint* out, double* b,
                    const WeightLookAhead* look_ahead, Route* routes) {
  const int n = count - 1;
  auto note = [&](int k, Route route) {
    if (routes != nullptr) routes[k] = route;
  };
  // A result that is not NaN met no NaN on its way, and its bits do not
  // depend on the order of the operands of any product or sum.  Where two
  // NaNs meet, the processor passes on the first operand's, and which
  // operand comes first in bezier_point is the compiler's choice (it
  // differs from build to build): a NaN result is made again by
  // bezier_point itself.
  auto finish = [&](int k, double theta, double value) {
    if (std::isnan(theta) || std::isnan(value)) {
      out[k] = bezier_point(points, count, t[k]);
    } else {
      out[k] = CurvePoint{theta, value};
    }
  };
  FallbackGroup f;
  auto interpolate_group = [&] {
    for (int l = f.count; l < kernel.width; ++l) f.t[l] = 0.0;
    kernel.interpolation(points, count, f, b);
    for (int l = 0; l < f.count; ++l) finish(f.index[l], f.theta[l], f.value[l]);
    f.count = 0;
  };
  auto fall_back = [&](int k, double tk) {
    f.index[f.count] = k;
    f.t[f.count] = tk;
    if (++f.count == kernel.width) interpolate_group();
  };
  LaneGroup g;
  auto sum_group = [&] {
    for (int l = g.count; l < kernel.group; ++l) {
      g.t[l] = 0.0;
      g.u[l] = 1.0;
      g.power_u[l] = 1.0;
    }
    kernel.sums(points, n, g);
    for (int l = 0; l < g.count; ++l) {
      const bool weights_fail = std::fabs(g.weight_sum[l] - 1.0) > 1e-12 * g.weight_magnitude[l];
      note(g.index[l], weights_fail ? Route::interpolation : Route::bernstein);
      if (std::isnan(g.theta[l]) || std::isnan(g.value[l])) {
        finish(g.index[l], g.theta[l], g.value[l]);
      } else if (weights_fail) {
        fall_back(g.index[l], g.t[l]);
      } else {
        out[g.index[l]] = CurvePoint{g.theta[l], g.value[l]};
      }
    }
    g.count = 0;
  };
  for (int k = begin; k < end; ++k) {
    const double u = 1.0 - t[k];
    if (u == 0.0) {
      note(k, Route::last_point);
      out[k] = points[n];
      continue;
    }
    const double power_u = std::pow(u, static_cast<double>(n));
    if (!(std::fabs(power_u) >= DBL_MIN)) {
      note(k, Route::interpolation);
      fall_back(k, t[k]);
      continue;
    }
    if (look_ahead != nullptr && look_ahead->predicts_failure(t[k], u, power_u)) {
      note(k, Route::foreseen);
      fall_back(k, t[k]);
      continue;
    }
    g.index[g.count] = k;
    g.t[g.count] = t[k];
    g.u[g.count] = u;
    g.power_u[g.count] = power_u;
    if (++g.count == kernel.group) sum_group();
  }
  if (g.count > 0) sum_group();
  if (f.count > 0) interpolate_group();
}

// Threads for a batch, counted in vector steps: chain steps (parameters
// times control points squared) over the lanes of a vector.  A batch of
// fewer than kVectorStepsAlone runs on the calling thread: whole runs on
// every core of a 15-core machine took 1.14 to 1.34 times as long as on one
// thread at 72 and 96 intervals (up to 2^20.2 vector steps a sampling pass
// at eight lanes), and less from 120 intervals (2^21.2) on.  A larger batch
// gives each thread at least kVectorStepsPerThread.
constexpr std::int64_t kVectorStepsAlone = std::int64_t{1} << 21;
constexpr std::int64_t kVectorStepsPerThread = std::int64_t{1} << 17;

}  // namespace

bool lanes_available(Lanes lanes) {
  switch (lanes) {
    case Lanes::automatic:
    case Lanes::portable:
      return true;
#if defined(__x86_64__)
    case Lanes::sse2:
      return __builtin_cpu_supports("sse2");
    case Lanes::avx2:
      return __builtin_cpu_supports("avx2");
    case Lanes::avx512:
      return __builtin_cpu_supports("avx512f");
#endif
    default:
      return false;
  }
}

Lanes lanes_selected() {
  if (lanes_available(Lanes::avx512)) return Lanes::avx512;
  if (lanes_available(Lanes::avx2)) return Lanes::avx2;
  if (lanes_available(Lanes::sse2)) return Lanes::sse2;
  return Lanes::portable;
}

namespace {

// bezier_points_with, and the look ahead and the routes of evaluate_range.
void evaluate_batch(Lanes lanes, const CurvePoint* control, int count, const double* t, int n_t,
                    CurvePoint* out, int threads, const WeightLookAhead* look_ahead,
                    Route* routes) {
  if (n_t <= 0) return;
  const Kernel kernel = kernel_for(lanes);
  // Contiguous blocks of two groups, handed out in turn to whichever
  // thread is free, so that blocks of slow fallback points even out.
  const int block = 2 * kernel.group;
  const int blocks = (n_t + block - 1) / block;
  const std::int64_t vector_steps = std::int64_t{n_t} * count * count / kernel.width;
  const std::int64_t worth =
      vector_steps < kVectorStepsAlone ? 1 : vector_steps / kVectorStepsPerThread;
  const int workers =
      static_cast<int>(std::min<std::int64_t>({std::max(threads, 1), blocks, worth}));

  // Working copies for the interpolation, one per thread, made before any
  // thread starts so that a failed allocation reaches the caller.
  const std::size_t room = std::size_t{2} * count * kernel.width;
  std::vector<double> copies(workers * room);
  std::atomic<int> next{0};
  // A NaN result is made again by bezier_point, which may allocate: an
  // exception ends that thread's share and is passed on to the caller.
  std::vector<std::exception_ptr> failures(workers);
  auto work = [&](int worker) {
    double* b = copies.data() + worker * room;
    try {
      for (int i = next.fetch_add(1, std::memory_order_relaxed); i < blocks;
           i = next.fetch_add(1, std::memory_order_relaxed)) {
        const int begin = i * block;
        evaluate_range(kernel, control, count, t, begin, std::min(begin + block, n_t), out, b,
                       look_ahead, routes);
      }
    } catch (...) {
      failures[worker] = std::current_exception();
      next.store(blocks, std::memory_order_relaxed);
    }
  };
  // One share per worker on the shared pool; a worker that cannot be
  // started leaves its share to the others, whose loops have by then taken
  // every block.
  flow::parallel_for(workers, workers, work);
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace

void bezier_points_with(Lanes lanes, const CurvePoint* control, int count, const double* t, int n_t,
                        CurvePoint* out, int threads) {
  evaluate_batch(lanes, control, count, t, n_t, out, threads, nullptr, nullptr);
}

std::vector<CurvePoint> sample_curve_with(Lanes lanes, std::span<const CurvePoint> control,
                                          int threads, bool look_ahead,
                                          std::vector<Route>* routes) {
  const int intervals = static_cast<int>(control.size()) - 1;
  const std::vector<double> t = sample_parameters(intervals);
  std::vector<CurvePoint> samples(t.size() + 1);
  if (routes != nullptr) routes->assign(t.size(), Route::bernstein);
  // The look ahead is proven on the sample parameters of every interval
  // count up to kMaxIntervals, and used on them alone.
  const WeightLookAhead ahead(intervals + 1);
  evaluate_batch(lanes, control.data(), intervals + 1, t.data(), static_cast<int>(t.size()),
                 samples.data(), threads, look_ahead ? &ahead : nullptr,
                 routes != nullptr ? routes->data() : nullptr);
  samples.back() = CurvePoint{360.0, control[intervals].value};
  return samples;
}

void bezier_points(const CurvePoint* control, int count, const double* t, int n_t, CurvePoint* out,
                   int threads) {
  bezier_points_with(Lanes::automatic, control, count, t, n_t, out, threads);
}

}  // namespace oxmere
