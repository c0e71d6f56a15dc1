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
//
// Two curves whose control points have the same thetas (the Area and A/R
// curves of one deck with one interval count) are evaluated together: the
// weights, their check, the route and the theta sum of a parameter are the
// same for both, so each is worked out once and each curve adds only its
// own value sum.  Every result keeps the bits of its curve alone.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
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
  double twin_value[kMaxGroup];  // the twin curve's, when there is one
  double weight_sum[kMaxGroup];
  double weight_magnitude[kMaxGroup];
};

// Parameters that take the interpolation instead, one vector of them.
constexpr int kMaxFallbackGroup = 8;
struct FallbackGroup {
  int count = 0;
  int index[kMaxFallbackGroup];
  unsigned char wanted[kMaxFallbackGroup];  // which curves take the lane's points
  double t[kMaxFallbackGroup];
  double theta[kMaxFallbackGroup];
  double value[kMaxFallbackGroup];
  double twin_value[kMaxFallbackGroup];
};

// The curves of one evaluation: the first, and the twin whose control
// points have the same thetas, or none.
struct Curves {
  const CurvePoint* first;
  const CurvePoint* twin;  // null for one curve
};

// The bits of FallbackGroup::wanted.
constexpr unsigned char kFirst = 1;
constexpr unsigned char kTwin = 2;

// Interpolations waiting or under way.  A Bernstein chain keeps the divider
// busy while the multipliers and adders have room, so each step of a chain
// also makes a few points of the interpolation at the head of this queue
// (interpolation_points); the two kinds of work then share the processor's
// time instead of taking turns.  Job j's working copy is work[j]: the
// vector 1 - t, the vector t, then the points of the level it has reached,
// C vectors each (C = 2, or 3 with a twin: see interpolation_levels).
constexpr int kMaxJobs = 32;
constexpr int kMinJobsPerThread = 4;
struct Interpolations {
  int count = 0;   // control points
  int jobs = 0;    // jobs queued: [0, jobs)
  int done = 0;    // of them finished: [0, done)
  int length = 0;  // elements of the level the job at `done` reads
  int next = 0;    // the element of the next level it makes next
  double* work[kMaxJobs];
  FallbackGroup lanes[kMaxJobs];
};

// Points of the interpolation made in each step of a Bernstein chain that
// divides twice, and once.  Each step's quotients take the divider about 8
// and 4 times as long as one point takes the multipliers.
constexpr int kPointsBesideTwoQuotients = 4;
constexpr int kPointsBesideOneQuotient = 2;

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
// products of a lane count (at most 8) and an index below three times the
// control points (at most 361), far inside int; and W = sizeof(V) / sizeof(double)
// is the lanes of a vector, 1 where V is double itself.
// NOLINTBEGIN(bugprone-implicit-widening-of-multiplication-result, bugprone-sizeof-expression)

// x in every lane (a copy, so -0.0 and NaN payloads stay as they are).
OXMERE_ALWAYS_INLINE void broadcast(double& v, double x) { v = x; }
template <class V>
OXMERE_ALWAYS_INLINE void broadcast(V& v, double x) {
  double lanes[sizeof(V) / sizeof(double)];
  for (double& lane : lanes) lane = x;
  std::memcpy(&v, lanes, sizeof(V));
}

// The next `points` points of the queued interpolations, level by level:
// element i of the next level is u times element i plus t times element
// i + 1 of the level before, the product and sum of the sweeps of
// interpolation_levels, made in place in increasing i.
template <class V, int C>
OXMERE_ALWAYS_INLINE void interpolation_points(Interpolations& q, int points) {
  constexpr int W = sizeof(V) / sizeof(double);
  while (points > 0 && q.done < q.jobs) {
    const int last = q.length - 1;  // the points of the level being made
    if (last <= 0) {                // one control point: nothing to make
      ++q.done;
      q.length = q.count;
      continue;
    }
    const double* work = q.work[q.done];
    V u, t;
    std::memcpy(&u, work, sizeof(V));
    std::memcpy(&t, work + W, sizeof(V));
    double* b = q.work[q.done] + 2 * W;
    int i = q.next;
    const int stop = std::min(last, i + points);
    points -= stop - i;
    for (; i < stop; ++i) {
      double* lower = b + (C * i) * W;
#pragma GCC unroll 3
      for (int c = 0; c < C; ++c) {
        V low, high;
        std::memcpy(&low, lower + c * W, sizeof(V));
        std::memcpy(&high, lower + (C + c) * W, sizeof(V));
        const V mixed = u * low + t * high;
        std::memcpy(lower + c * W, &mixed, sizeof(V));
      }
      // Read every point from memory again: carrying the last one in
      // registers takes them from the chains beside.
      asm volatile("" ::: "memory");
    }
    if (i == last) {
      i = 0;
      if (--q.length <= 1) {  // the job's last level is made
        ++q.done;
        q.length = q.count;
      }
    }
    q.next = i;
  }
}

// The Bernstein sums of bezier_point for the lanes of g, K vectors of V at
// a time; every operation is applied to the K vectors in turn, so K
// independent chains are in flight.  With kBeside, each step of a chain
// also makes points of the interpolations queued in *side.  Compiled into
// each lane width's kernel.
template <class V, int K, bool kWithTwin, bool kBeside>
OXMERE_ALWAYS_INLINE void bernstein_sums(Curves curves, int n, LaneGroup& g, Interpolations* side) {
  constexpr int C = kWithTwin ? 3 : 2;
  constexpr int W = sizeof(V) / sizeof(double);
  V t[K], u[K], power_t[K], power_u[K], theta[K], value[K], twin_value[K], weight_sum[K],
      weight_magnitude[K];
  for (int k = 0; k < K; ++k) {
    std::memcpy(&t[k], g.t + k * W, sizeof(V));
    std::memcpy(&u[k], g.u + k * W, sizeof(V));
    std::memcpy(&power_u[k], g.power_u + k * W, sizeof(V));
    const V zero{};
    power_t[k] = zero + 1.0;
    theta[k] = zero;
    value[k] = zero;
    twin_value[k] = zero;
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
      if constexpr (kBeside) interpolation_points<V, C>(*side, kPointsBesideTwoQuotients);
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
        if constexpr (kBeside) interpolation_points<V, C>(*side, kPointsBesideOneQuotient);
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
        if constexpr (kBeside) interpolation_points<V, C>(*side, kPointsBesideOneQuotient);
      }
    }
    for (; j < n; ++j) {
      const double m = n - j;
#pragma GCC unroll 4
      for (int k = 0; k < K; ++k) weight[k] = weight[k] * m;
    }
    const double point_theta = curves.first[i].theta;
    const double point_value = curves.first[i].value;
    const double twin_point_value = kWithTwin ? curves.twin[i].value : 0.0;
#pragma GCC unroll 4
    for (int k = 0; k < K; ++k) {
      theta[k] = weight[k] * point_theta + theta[k];
      value[k] = weight[k] * point_value + value[k];
      if constexpr (kWithTwin) twin_value[k] = weight[k] * twin_point_value + twin_value[k];
      weight_sum[k] = weight_sum[k] + weight[k];
      V magnitude = weight[k];
      absolute(magnitude);
      weight_magnitude[k] = weight_magnitude[k] + magnitude;
    }
  }
  for (int k = 0; k < K; ++k) {
    std::memcpy(g.theta + k * W, &theta[k], sizeof(V));
    std::memcpy(g.value + k * W, &value[k], sizeof(V));
    if constexpr (kWithTwin) std::memcpy(g.twin_value + k * W, &twin_value[k], sizeof(V));
    std::memcpy(g.weight_sum + k * W, &weight_sum[k], sizeof(V));
    std::memcpy(g.weight_magnitude + k * W, &weight_magnitude[k], sizeof(V));
  }
}

// As many vectors of V as the group's lanes fill, at most four.
template <class V, bool kWithTwin, bool kBeside>
OXMERE_ALWAYS_INLINE void group_sums(Curves curves, int n, LaneGroup& g, Interpolations* side) {
  constexpr int W = sizeof(V) / sizeof(double);
  switch ((g.count + W - 1) / W) {
    case 1:
      bernstein_sums<V, 1, kWithTwin, kBeside>(curves, n, g, side);
      break;
    case 2:
      bernstein_sums<V, 2, kWithTwin, kBeside>(curves, n, g, side);
      break;
    case 3:
      bernstein_sums<V, 3, kWithTwin, kBeside>(curves, n, g, side);
      break;
    default:
      bernstein_sums<V, 4, kWithTwin, kBeside>(curves, n, g, side);
      break;
  }
}

// One curve's sums, or both curves' with the weights had once; beside them
// the interpolations queued in *side, when there are any.
template <class V>
OXMERE_ALWAYS_INLINE void curves_sums(Curves curves, int n, LaneGroup& g, Interpolations* side) {
  const bool beside = side != nullptr && side->done < side->jobs;
  if (curves.twin == nullptr) {
    if (beside) {
      group_sums<V, false, true>(curves, n, g, side);
    } else {
      group_sums<V, false, false>(curves, n, g, side);
    }
  } else {
    if (beside) {
      group_sums<V, true, true>(curves, n, g, side);
    } else {
      group_sums<V, true, false>(curves, n, g, side);
    }
  }
}

// Levels of the interpolation worked out in one sweep over the working
// copy (see interpolation_levels).
constexpr int kLevelsPerSweep = 4;

// Levels r0 + 1 .. r0 + P of the repeated linear interpolation, from level
// r0 in b[0..length-1] (element i: coordinate c, the theta first and then
// each curve's value, in vector C i + c) to level r0 + P in
// b[0..length-P-1], in one sweep: step j reads level r0 at j and makes
// level k at j - k for k = 1..P, each from level k - 1 at j - k (kept from
// the step before) and at j - k + 1 (just made), by the same product and
// sum as one level at a time.  Every point comes out of the same
// operations on the same operands, so with the same bits; the working copy
// is read and written once per P levels instead of once per level.
template <class V, int P, int C>
OXMERE_ALWAYS_INLINE void interpolation_levels(const V& u, const V& t, int length, double* b) {
  constexpr int W = sizeof(V) / sizeof(double);
  V kept[P][C];  // kept[k]: level r0 + k at the step's j - k - 1
  // Steps 0..P-1 start the levels: step j makes levels 1..j and keeps
  // level j at 0.
  for (int j = 0; j < P; ++j) {
    V point[C];  // level r0 + k at j - k, for k = 0, 1, ... in turn
    for (int c = 0; c < C; ++c) std::memcpy(&point[c], b + (C * j + c) * W, sizeof(V));
    for (int k = 0; k < j; ++k) {
      for (int c = 0; c < C; ++c) {
        const V mixed = u * kept[k][c] + t * point[c];
        kept[k][c] = point[c];
        point[c] = mixed;
      }
    }
    for (int c = 0; c < C; ++c) kept[j][c] = point[c];
  }
  // Every later step makes all P levels and stores level r0 + P at j - P.
  const double* read = b + C * P * W;
  double* write = b;
  for (int j = P; j < length; ++j, read += C * W, write += C * W) {
    V point[C];
    for (int c = 0; c < C; ++c) std::memcpy(&point[c], read + c * W, sizeof(V));
#pragma GCC unroll 8
    for (int k = 0; k < P; ++k) {
#pragma GCC unroll 3
      for (int c = 0; c < C; ++c) {
        const V mixed = u * kept[k][c] + t * point[c];
        kept[k][c] = point[c];
        point[c] = mixed;
      }
    }
    for (int c = 0; c < C; ++c) std::memcpy(write + c * W, &point[c], sizeof(V));
  }
}

// Queues the lanes of f (one vector of V) for bezier_point's fallback, the
// repeated linear interpolation between neighbouring control points: the
// job's working copy gets 1 - t, t and the control points, lane j in
// element j of each vector (C vectors a point: the theta, the first
// curve's value and, with C = 3, the twin's).
template <class V, int C>
OXMERE_ALWAYS_INLINE void stage_coordinates(Curves curves, Interpolations& q,
                                            const FallbackGroup& f) {
  constexpr int W = sizeof(V) / sizeof(double);
  double* work = q.work[q.jobs];
  V t;
  std::memcpy(&t, f.t, sizeof(V));
  V one;
  broadcast(one, 1.0);
  const V u = one - t;
  std::memcpy(work, &u, sizeof(V));
  std::memcpy(work + W, &t, sizeof(V));
  double* b = work + 2 * W;
  for (int i = 0; i < q.count; ++i) {
    V point[C];
    broadcast(point[0], curves.first[i].theta);
    broadcast(point[1], curves.first[i].value);
    if constexpr (C == 3) broadcast(point[2], curves.twin[i].value);
    for (int c = 0; c < C; ++c) std::memcpy(b + (C * i + c) * W, &point[c], sizeof(V));
  }
  q.lanes[q.jobs] = f;
  ++q.jobs;
}

// Finishes the queued interpolations up to job `until`: a job not started
// in sweeps of several levels (interpolation_levels), the one under way
// point by point.  Either way every point comes from the same operations.
template <class V, int C>
OXMERE_ALWAYS_INLINE void drain_coordinates(Interpolations& q, int until) {
  constexpr int W = sizeof(V) / sizeof(double);
  while (q.done < until) {
    if (q.next != 0 || q.length != q.count) {
      // The rest of the level under way, then every shorter level.
      const int rest = (q.length - 1 - q.next) + (q.length - 2) * (q.length - 1) / 2;
      interpolation_points<V, C>(q, rest);
      continue;
    }
    const double* work = q.work[q.done];
    V u, t;
    std::memcpy(&u, work, sizeof(V));
    std::memcpy(&t, work + W, sizeof(V));
    double* b = q.work[q.done] + 2 * W;
    // count - 1 levels, each one element shorter than the one before.
    int length = q.count;
    for (; length - 1 >= kLevelsPerSweep; length -= kLevelsPerSweep) {
      interpolation_levels<V, kLevelsPerSweep, C>(u, t, length, b);
    }
    switch (length - 1) {
      case 3:
        interpolation_levels<V, 3, C>(u, t, length, b);
        break;
      case 2:
        interpolation_levels<V, 2, C>(u, t, length, b);
        break;
      case 1:
        interpolation_levels<V, 1, C>(u, t, length, b);
        break;
      default:
        break;
    }
    static_assert(kLevelsPerSweep == 4, "the switch covers the levels left after full sweeps");
    ++q.done;
  }
}

template <class V>
OXMERE_ALWAYS_INLINE void stage(Curves curves, Interpolations& q, const FallbackGroup& f) {
  if (curves.twin == nullptr) {
    stage_coordinates<V, 2>(curves, q, f);
  } else {
    stage_coordinates<V, 3>(curves, q, f);
  }
}

template <class V>
OXMERE_ALWAYS_INLINE void drain(Curves curves, Interpolations& q, int until) {
  if (curves.twin == nullptr) {
    drain_coordinates<V, 2>(q, until);
  } else {
    drain_coordinates<V, 3>(q, until);
  }
}
// NOLINTEND(bugprone-implicit-widening-of-multiplication-result, bugprone-sizeof-expression)

using GroupKernel = void (*)(Curves curves, int n, LaneGroup& g, Interpolations* side);
using StageKernel = void (*)(Curves curves, Interpolations& q, const FallbackGroup& f);
using DrainKernel = void (*)(Curves curves, Interpolations& q, int until);

// Each lane width's kernels: the sums (with interpolations beside them),
// the queueing of an interpolation and the finishing of queued ones.

// Plain double lanes: four chains at a time, on any processor.
void sums_portable(Curves curves, int n, LaneGroup& g, Interpolations* side) {
  curves_sums<double>(curves, n, g, side);
}
void stage_portable(Curves curves, Interpolations& q, const FallbackGroup& f) {
  stage<double>(curves, q, f);
}
void drain_portable(Curves curves, Interpolations& q, int until) {
  drain<double>(curves, q, until);
}

#if defined(__x86_64__)
// Two doubles a lane vector (the base instruction set of x86-64).
__attribute__((target("sse2"))) void sums_sse2(Curves curves, int n, LaneGroup& g,
                                               Interpolations* side) {
  curves_sums<Double2>(curves, n, g, side);
}
__attribute__((target("sse2"))) void stage_sse2(Curves curves, Interpolations& q,
                                                const FallbackGroup& f) {
  stage<Double2>(curves, q, f);
}
__attribute__((target("sse2"))) void drain_sse2(Curves curves, Interpolations& q, int until) {
  drain<Double2>(curves, q, until);
}

// Four doubles a lane vector.  Only the 256-bit registers are wanted: no
// fused multiply-add is enabled here, so none can be formed.
__attribute__((target("avx2"))) void sums_avx2(Curves curves, int n, LaneGroup& g,
                                               Interpolations* side) {
  curves_sums<Double4>(curves, n, g, side);
}
__attribute__((target("avx2"))) void stage_avx2(Curves curves, Interpolations& q,
                                                const FallbackGroup& f) {
  stage<Double4>(curves, q, f);
}
__attribute__((target("avx2"))) void drain_avx2(Curves curves, Interpolations& q, int until) {
  drain<Double4>(curves, q, until);
}

// Eight doubles a lane vector, in the 512-bit registers of the AVX-512
// foundation.  Every product, quotient and sum is the plain IEEE operation
// of its lane (contraction is off for the whole build), so the lanes give
// the bits of the narrower ones.
__attribute__((target("avx512f"))) void sums_avx512(Curves curves, int n, LaneGroup& g,
                                                    Interpolations* side) {
  curves_sums<Double8>(curves, n, g, side);
}
__attribute__((target("avx512f"))) void stage_avx512(Curves curves, Interpolations& q,
                                                     const FallbackGroup& f) {
  stage<Double8>(curves, q, f);
}
__attribute__((target("avx512f"))) void drain_avx512(Curves curves, Interpolations& q, int until) {
  drain<Double8>(curves, q, until);
}
#endif

struct Kernel {
  GroupKernel sums;
  int group;  // lanes per group of sums: four vectors
  StageKernel stage;
  DrainKernel drain;
  int width;  // lanes per vector, and so per interpolation
};

Kernel kernel_for(Lanes lanes) {
  if (!lanes_available(lanes)) lanes = Lanes::portable;
  if (lanes == Lanes::automatic) lanes = lanes_selected();
  switch (lanes) {
#if defined(__x86_64__)
    case Lanes::avx512:
      return {sums_avx512, 32, stage_avx512, drain_avx512, 8};
    case Lanes::avx2:
      return {sums_avx2, 16, stage_avx2, drain_avx2, 4};
    case Lanes::sse2:
      return {sums_sse2, 8, stage_sse2, drain_sse2, 2};
#endif
    default:
      return {sums_portable, 4, stage_portable, drain_portable, 1};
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
// of 1.  So for each parameter the heaviest term whose estimated depth is
// below 2^-1078 is found; if its true weight is above 2^-30, its chain is
// run with the very operations of bezier_point, and a computed weight of
// exactly 0 predicts the failure.  The estimate only chooses the term; the
// computed weight decides, and the margins (4 binary orders below the
// smallest subnormal, a weight 2^-30, about 930 times the tolerance) keep
// the rounding of the other terms from making up the loss: at 2^-36 they
// no longer do (339 and 340 intervals have samples whose weights pass).  The tests check, for every
// interval count the program accepts, both layouts of the control thetas and every parameter the
// look ahead is used on (the samples of the pass, the control thetas, the thetas of the samples as
// the unusual points take them), that a predicted parameter is one whose weights fail the check.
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

  // Whether any parameter can be foreseen at this degree.
  bool applies() const { return eligible_ > 0; }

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

// Where evaluate_range puts its results: the first curve's points and,
// with a twin, the twin's.
struct Outputs {
  CurvePoint* first;
  CurvePoint* twin;  // null without a twin
};

// Evaluates parameters one at a time as they are added, for one thread:
// the parameters that take the Bernstein sum go in groups of the kernel's
// lanes, those that take the interpolation in vectors queued as jobs, and
// each group of sums runs with the queued interpolations beside it.  A
// job's working copy is made when the queue first holds that many jobs,
// so a thread that needs few makes few.  With look_ahead, samples it
// predicts to fail the weight
// check go straight to the interpolation; with routes, routes[k] receives
// the route of t[k] (the same for both curves: it depends on t alone).
// finish() completes every parameter added.
class Evaluator {
 public:
  Evaluator(const Kernel& kernel, Curves curves, int count, const double* t, Outputs out,
            const WeightLookAhead* look_ahead, Route* routes, int capacity)
      : capacity_(std::clamp(capacity, 1, kMaxJobs)),
        kernel_(kernel),
        curves_(curves),
        count_(count),
        t_(t),
        out_(out),
        look_ahead_(look_ahead),
        routes_(routes) {
    queue_.count = count;
    queue_.length = count;
    for (double*& work : queue_.work) work = nullptr;
    copies_.reserve(kMaxJobs);
  }

  // The doubles of one job's working copy.
  static std::size_t working_copy_room(int count, int width) {
    return (2 + std::size_t{3} * count) * width;
  }

  void add(int k) {
    const int n = count_ - 1;
    const double u = 1.0 - t_[k];
    if (u == 0.0) {
      note(k, Route::last_point);
      out_.first[k] = curves_.first[n];
      if (curves_.twin != nullptr) out_.twin[k] = curves_.twin[n];
      return;
    }
    const double power_u = std::pow(u, static_cast<double>(n));
    if (!(std::fabs(power_u) >= DBL_MIN)) {
      note(k, Route::interpolation);
      fall_back(k, t_[k], every_curve());
      return;
    }
    if (look_ahead_ != nullptr && look_ahead_->predicts_failure(t_[k], u, power_u)) {
      note(k, Route::foreseen);
      fall_back(k, t_[k], every_curve());
      return;
    }
    g_.index[g_.count] = k;
    g_.t[g_.count] = t_[k];
    g_.u[g_.count] = u;
    g_.power_u[g_.count] = power_u;
    if (++g_.count == kernel_.group) hold_group();
  }

  void finish() {
    if (g_.count > 0) hold_group();
    while (held_count_ > 0) sum_held();
    if (f_.count > 0) queue_group();
    kernel_.drain(curves_, queue_, queue_.jobs);
    deliver();
  }

 private:
  unsigned char every_curve() const { return curves_.twin == nullptr ? kFirst : kFirst | kTwin; }

  void note(int k, Route route) {
    if (routes_ != nullptr) routes_[k] = route;
  }

  // A result that is not NaN met no NaN on its way, and its bits do not
  // depend on the order of the operands of any product or sum.  Where two
  // NaNs meet, the processor passes on the first operand's, and which
  // operand comes first in bezier_point is the compiler's choice (it
  // differs from build to build): a NaN result is made again by
  // bezier_point itself.
  void put(const CurvePoint* points, CurvePoint* into, int k, double theta, double value) {
    if (std::isnan(theta) || std::isnan(value)) {
      into[k] = bezier_point(points, count_, t_[k]);
    } else {
      into[k] = CurvePoint{theta, value};
    }
  }

  void fall_back(int k, double tk, unsigned char wanted) {
    f_.index[f_.count] = k;
    f_.wanted[f_.count] = wanted;
    f_.t[f_.count] = tk;
    if (++f_.count == kernel_.width) queue_group();
  }

  // Queues the vector of parameters for the interpolation, first making
  // room by finishing the oldest job when the queue is full.
  void queue_group() {
    if (queue_.jobs == capacity_) {
      kernel_.drain(curves_, queue_, queue_.done + 1);
      deliver();
    }
    for (int l = f_.count; l < kernel_.width; ++l) f_.t[l] = 0.0;
    if (queue_.work[queue_.jobs] == nullptr) {
      copies_.emplace_back(working_copy_room(count_, kernel_.width));
      queue_.work[queue_.jobs] = copies_.back().data();
    }
    kernel_.stage(curves_, queue_, f_);
    f_.count = 0;
  }

  // Puts the points of every finished job and drops the jobs from the
  // queue; the one under way and those waiting move to its front.
  void deliver() {
    const int W = kernel_.width;
    for (int d = 0; d < queue_.done; ++d) {
      const FallbackGroup& f = queue_.lanes[d];
      const double* point = queue_.work[d] + std::ptrdiff_t{2} * W;
      for (int l = 0; l < f.count; ++l) {
        const int k = f.index[l];
        const double theta = point[l];
        if (f.wanted[l] & kFirst) put(curves_.first, out_.first, k, theta, point[W + l]);
        if (f.wanted[l] & kTwin) put(curves_.twin, out_.twin, k, theta, point[2 * W + l]);
      }
    }
    const int done = queue_.done;
    if (done == 0) return;
    std::rotate(queue_.work, queue_.work + done, queue_.work + capacity_);
    for (int j = done; j < queue_.jobs; ++j) queue_.lanes[j - done] = queue_.lanes[j];
    queue_.jobs -= done;
    queue_.done = 0;
  }

  // One curve's result of a Bernstein sum: NaN made again, a failed
  // weight check sent on to the interpolation (the curve's bit returned).
  unsigned char take_sum(const LaneGroup& g, const CurvePoint* points, CurvePoint* into, int l,
                         double value, bool weights_fail, unsigned char bit) {
    const int k = g.index[l];
    if (std::isnan(g.theta[l]) || std::isnan(value)) {
      put(points, into, k, g.theta[l], value);
    } else if (weights_fail) {
      return bit;
    } else {
      into[k] = CurvePoint{g.theta[l], value};
    }
    return 0;
  }

  // A full group of sums waits until enough interpolations are queued to
  // run beside it, or until kHeldGroups are waiting.
  static constexpr int kHeldGroups = 4;
  static constexpr int kJobsBesideGroup = 6;
  void hold_group() {
    held_[held_count_++] = g_;
    g_.count = 0;
    while (held_count_ > 0 &&
           (queue_.jobs - queue_.done >= kJobsBesideGroup || held_count_ == kHeldGroups)) {
      sum_held();
    }
  }

  // Runs the oldest waiting group.
  void sum_held() {
    LaneGroup group = held_[0];
    for (int h = 1; h < held_count_; ++h) held_[h - 1] = held_[h];
    --held_count_;
    sum_group(group);
  }

  void sum_group(LaneGroup& g) {
    for (int l = g.count; l < kernel_.group; ++l) {
      g.t[l] = 0.0;
      g.u[l] = 1.0;
      g.power_u[l] = 1.0;
    }
    kernel_.sums(curves_, count_ - 1, g, &queue_);
    deliver();
    for (int l = 0; l < g.count; ++l) {
      const bool weights_fail = std::fabs(g.weight_sum[l] - 1.0) > 1e-12 * g.weight_magnitude[l];
      note(g.index[l], weights_fail ? Route::interpolation : Route::bernstein);
      unsigned char wanted =
          take_sum(g, curves_.first, out_.first, l, g.value[l], weights_fail, kFirst);
      if (curves_.twin != nullptr) {
        wanted |= take_sum(g, curves_.twin, out_.twin, l, g.twin_value[l], weights_fail, kTwin);
      }
      if (wanted != 0) fall_back(g.index[l], g.t[l], wanted);
    }
    g.count = 0;
  }

  int capacity_;  // jobs queued at most
  const Kernel& kernel_;
  Curves curves_;
  int count_;
  const double* t_;
  Outputs out_;
  const WeightLookAhead* look_ahead_;
  Route* routes_;
  LaneGroup g_;  // the group being filled
  LaneGroup held_[kHeldGroups];
  int held_count_ = 0;
  FallbackGroup f_;
  Interpolations queue_;
  std::vector<std::vector<double>> copies_;  // the jobs' working copies, made as needed
};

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
void evaluate_batch(Lanes lanes, Curves curves, int count, const double* t, int n_t, Outputs out,
                    int threads, const WeightLookAhead* look_ahead, Route* routes) {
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

  // The jobs each thread may queue: enough on one thread to keep the
  // Bernstein chains company, fewer when many threads each hold a queue.
  const int capacity = std::max(kMinJobsPerThread, kMaxJobs / workers);
  std::atomic<int> next{0};
  // Blocks from the first half of the parameters and from the second half
  // in turn: the Bernstein sums lie towards the ends of [0, 1] and the
  // interpolations in the middle, so each thread's stream mixes the two.
  const int half = (blocks + 1) / 2;
  const auto block_at = [&](int i) { return i % 2 == 0 ? i / 2 : half + i / 2; };
  // A thread's working copies, and a NaN result made again by
  // bezier_point, are allocated on that thread: an exception ends its share
  // and is passed on to the caller.
  std::vector<std::exception_ptr> failures(workers);
  auto work = [&](int worker) {
    try {
      Evaluator evaluator(kernel, curves, count, t, out, look_ahead, routes, capacity);
      for (int i = next.fetch_add(1, std::memory_order_relaxed); i < blocks;
           i = next.fetch_add(1, std::memory_order_relaxed)) {
        const int begin = block_at(i) * block;
        const int end = std::min(begin + block, n_t);
        for (int k = begin; k < end; ++k) evaluator.add(k);
      }
      evaluator.finish();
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
                        CurvePoint* out, int threads, Foresight foresight, Route* routes) {
  const WeightLookAhead ahead(foresight == Foresight::look_ahead ? count : 0);
  evaluate_batch(lanes, {control, nullptr}, count, t, n_t, {out, nullptr}, threads,
                 foresight == Foresight::look_ahead ? &ahead : nullptr, routes);
}

void twin_bezier_points_with(Lanes lanes, const CurvePoint* first, const CurvePoint* twin,
                             int count, const double* t, int n_t, CurvePoint* first_out,
                             CurvePoint* twin_out, int threads, Foresight foresight) {
  const WeightLookAhead ahead(foresight == Foresight::look_ahead ? count : 0);
  evaluate_batch(lanes, {first, twin}, count, t, n_t, {first_out, twin_out}, threads,
                 foresight == Foresight::look_ahead ? &ahead : nullptr, nullptr);
}

bool look_ahead_applies(int count) { return WeightLookAhead(count).applies(); }

bool same_thetas(std::span<const CurvePoint> a, std::span<const CurvePoint> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Bit for bit, so that the theta sums of one are the other's.
    if (std::bit_cast<std::uint64_t>(a[i].theta) != std::bit_cast<std::uint64_t>(b[i].theta)) {
      return false;
    }
  }
  return true;
}

namespace {

// The samples of the first curve and, with a twin, of the twin.
void sample_into(Lanes lanes, Curves curves, int count, std::vector<CurvePoint>* first,
                 std::vector<CurvePoint>* twin, int threads, bool look_ahead,
                 std::vector<Route>* routes) {
  const int intervals = count - 1;
  const std::vector<double> t = sample_parameters(intervals);
  first->resize(t.size() + 1);
  if (twin != nullptr) twin->resize(t.size() + 1);
  if (routes != nullptr) routes->assign(t.size(), Route::bernstein);
  // The look ahead is proven on the sample parameters of every interval
  // count up to kMaxIntervals, and used on them alone.
  const WeightLookAhead ahead(count);
  evaluate_batch(lanes, curves, count, t.data(), static_cast<int>(t.size()),
                 {first->data(), twin != nullptr ? twin->data() : nullptr}, threads,
                 look_ahead ? &ahead : nullptr, routes != nullptr ? routes->data() : nullptr);
  first->back() = CurvePoint{360.0, curves.first[intervals].value};
  if (twin != nullptr) twin->back() = CurvePoint{360.0, curves.twin[intervals].value};
}

}  // namespace

std::vector<CurvePoint> sample_curve_with(Lanes lanes, std::span<const CurvePoint> control,
                                          int threads, bool look_ahead,
                                          std::vector<Route>* routes) {
  std::vector<CurvePoint> samples;
  sample_into(lanes, {control.data(), nullptr}, static_cast<int>(control.size()), &samples, nullptr,
              threads, look_ahead, routes);
  return samples;
}

TwinSamples twin_samples_with(Lanes lanes, std::span<const CurvePoint> first,
                              std::span<const CurvePoint> twin, int threads, bool look_ahead,
                              std::vector<Route>* routes) {
  TwinSamples samples;
  sample_into(lanes, {first.data(), twin.data()}, static_cast<int>(first.size()), &samples.first,
              &samples.twin, threads, look_ahead, routes);
  return samples;
}

void bezier_points(const CurvePoint* control, int count, const double* t, int n_t, CurvePoint* out,
                   int threads) {
  bezier_points_with(Lanes::automatic, control, count, t, n_t, out, threads);
}

}  // namespace oxmere
