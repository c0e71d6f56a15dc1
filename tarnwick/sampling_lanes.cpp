// The sampling passes' arithmetic for many samples at once, bit for bit the
// scalar passes' (sampling.cpp, derivatives.cpp).
//
// Each pass first finds every sample's knot interval by the same walk, in
// the same order, as the scalar pass; the arithmetic on an interval then
// depends on the sample alone, so it runs for several samples side by side, one
// sample per lane, each lane seeing the same IEEE operations in the same
// order as the scalar expression (every float rounding kept as a conversion
// to float and back).  The kernels are compiled twice: for the baseline
// processor (SSE2, two lanes) and for AVX2 (four), chosen when the pass
// runs.
#include <algorithm>
#include <cstring>

#include "common/thread_pool.h"
#include "stages.h"

namespace tarnwick {

namespace {

#define TARNWICK_ALWAYS_INLINE inline __attribute__((always_inline))

// Samples whose intervals are found before their arithmetic runs: a block
// small enough to stay in the first-level cache.
constexpr int kBlock = 512;
// The most lanes of a vector.
constexpr int kMaxLanes = 4;

typedef double Double2 __attribute__((vector_size(16)));
typedef double Double4 __attribute__((vector_size(32)));
typedef float Float2 __attribute__((vector_size(8)));
typedef float Float4 __attribute__((vector_size(16)));
typedef long long Int2 __attribute__((vector_size(16)));
typedef long long Int4 __attribute__((vector_size(32)));

// The float and integer vectors of as many lanes as a double vector.
template <typename V>
struct LanesOf;
template <>
struct LanesOf<Double2> {
  using Float = Float2;
  using Int = Int2;
  static constexpr int kCount = 2;
};
template <>
struct LanesOf<Double4> {
  using Float = Float4;
  using Int = Int4;
  static constexpr int kCount = 4;
};

// The vectors pass by reference only: passed or returned by value, a
// vector wider than the baseline's registers would change the calling
// convention between the baseline and the AVX2 code.

// The float rounding of each lane, held as a double again.
template <typename V>
TARNWICK_ALWAYS_INLINE void to_float(V& v) {
  v = __builtin_convertvector(__builtin_convertvector(v, typename LanesOf<V>::Float), V);
}

// values[index[l] + offset] for each lane l, widened.  The floats are put
// together in a register and widened at once: lanes written one by one in
// memory and read back whole would stall the load.
template <typename V>
TARNWICK_ALWAYS_INLINE void gather(V& v, const float* values, const int* index, int offset) {
  using Float = typename LanesOf<V>::Float;
  Float f;
  if constexpr (LanesOf<V>::kCount == 4) {
    f = Float{values[index[0] + offset], values[index[1] + offset], values[index[2] + offset],
              values[index[3] + offset]};
  } else {
    f = Float{values[index[0] + offset], values[index[1] + offset]};
  }
  v = __builtin_convertvector(f, V);
}

template <typename V>
TARNWICK_ALWAYS_INLINE void widen(V& v, const float* t) {
  typename LanesOf<V>::Float f;
  std::memcpy(&f, t, sizeof f);
  v = __builtin_convertvector(f, V);
}

template <typename V>
TARNWICK_ALWAYS_INLINE void store(float* out, const V& v) {
  const typename LanesOf<V>::Float f = __builtin_convertvector(v, typename LanesOf<V>::Float);
  std::memcpy(out, &f, sizeof f);
}

// |v| with the sign bits cleared, as std::fabs does.
template <typename V>
TARNWICK_ALWAYS_INLINE void absolute(V& v) {
  using Int = typename LanesOf<V>::Int;
  v = (V)((Int)v & 0x7fffffffffffffffLL);
}

// The knots and values of a spline, as the kernels read them.
struct Knots {
  const float* x;
  const float* y;
  const float* y2;
};

// The knots and values of interval index[l] for each lane l, and the
// sample thetas.
template <typename V>
struct Interval {
  V x_lo, x_hi, y_lo, y_hi, d2_lo, d2_hi, theta;
  TARNWICK_ALWAYS_INLINE Interval(const Knots& k, const int* index, const float* t, bool values) {
    gather(x_lo, k.x, index, 0);
    gather(x_hi, k.x, index, 1);
    if (values) {
      gather(y_lo, k.y, index, 0);
      gather(y_hi, k.y, index, 1);
    }
    gather(d2_lo, k.y2, index, 0);
    gather(d2_hi, k.y2, index, 1);
    widen(theta, t);
  }
};

// The spline's value on interval j at t: value_on_interval's arithmetic.
template <typename V>
TARNWICK_ALWAYS_INLINE void value_lanes(V& out, const Knots& k, const int* j, const float* t) {
  const Interval<V> in(k, j, t, true);
  V h = in.x_hi - in.x_lo;
  to_float(h);
  V a = in.x_hi - in.theta;
  to_float(a);
  V b = in.theta - in.x_lo;
  to_float(b);
  V t1 = a * in.d2_lo * a * a / (6.0 * h);
  V t2 = b * in.d2_hi * b * b / (6.0 * h);
  V t3 = (in.y_lo / h - h * in.d2_lo / 6.0) * a;
  V t4 = (in.y_hi / h - h * in.d2_hi / 6.0) * b;
  to_float(t1);
  to_float(t2);
  to_float(t3);
  to_float(t4);
  out = t1 + t2 + t3 + t4;
}

// second_derivative's arithmetic on interval i at t.
template <typename V>
TARNWICK_ALWAYS_INLINE void d2_lanes(V& out, const Knots& k, const int* i, const float* t) {
  const Interval<V> in(k, i, t, false);
  V first = in.d2_lo / (in.x_hi - in.x_lo) * (in.x_hi - in.theta);
  to_float(first);
  out = in.d2_hi / (in.x_hi - in.x_lo) * (in.theta - in.x_lo) + first;
}

// slope_magnitude's arithmetic on interval i at t.
template <typename V>
TARNWICK_ALWAYS_INLINE void slope_lanes(V& out, const Knots& k, const int* i, const float* t) {
  const Interval<V> in(k, i, t, true);
  const V h = in.x_hi - in.x_lo;
  const V a = in.x_hi - in.theta;
  const V b = in.theta - in.x_lo;
  V s1 = -in.d2_lo / (2.0 * h) * a * a;
  V s2 = in.d2_hi / (2.0 * h) * b * b;
  V s3 = -(in.y_lo / h - h * in.d2_lo / 6.0);
  V s4 = in.y_hi / h - h * in.d2_hi / 6.0;
  to_float(s1);
  to_float(s2);
  to_float(s3);
  to_float(s4);
  out = s1 + s2 + s3 + s4;
  absolute(out);
}

enum class Pass { value, d2, slope };

// One vector of samples of a pass.
template <Pass kPass, typename V>
TARNWICK_ALWAYS_INLINE void pass_lanes(const Knots& k, const int* index, const float* t,
                                       float* out) {
  V v;
  if constexpr (kPass == Pass::value) value_lanes(v, k, index, t);
  if constexpr (kPass == Pass::d2) d2_lanes(v, k, index, t);
  if constexpr (kPass == Pass::slope) slope_lanes(v, k, index, t);
  store(out, v);
}

// Runs a pass's arithmetic over `count` samples with their intervals found:
// out[k] for sample k, from its interval index[k] and theta t[k].  The last
// vector is padded with its first sample, whose result is dropped.
template <Pass kPass, typename V>
TARNWICK_ALWAYS_INLINE void run_lanes(const Knots& k, const int* index, const float* t, int count,
                                      float* out) {
  constexpr int kLanes = LanesOf<V>::kCount;
  int s = 0;
  for (; s + kLanes <= count; s += kLanes) pass_lanes<kPass, V>(k, index + s, t + s, out + s);
  if (s == count) return;
  int index_rest[kMaxLanes];
  float t_rest[kMaxLanes], out_rest[kMaxLanes];
  for (int l = 0; l < kLanes; ++l) {
    index_rest[l] = index[s + std::min(l, count - s - 1)];
    t_rest[l] = t[s + std::min(l, count - s - 1)];
  }
  pass_lanes<kPass, V>(k, index_rest, t_rest, out_rest);
  std::copy(out_rest, out_rest + (count - s), out + s);
}

template <Pass kPass>
void lanes_baseline(const Knots& k, const int* index, const float* t, int count, float* out) {
  run_lanes<kPass, Double2>(k, index, t, count, out);
}

template <Pass kPass>
__attribute__((target("avx2"))) void lanes_avx2(const Knots& k, const int* index, const float* t,
                                                int count, float* out) {
  run_lanes<kPass, Double4>(k, index, t, count, out);
}

using Kernel = void (*)(const Knots&, const int*, const float*, int, float*);

template <Pass kPass>
Kernel kernel_for(SampleLanes lanes) {
  if (lanes == SampleLanes::automatic) lanes = sample_lanes_selected();
  if (lanes == SampleLanes::avx2 && sample_lanes_available(SampleLanes::avx2)) {
    return lanes_avx2<kPass>;
  }
  return lanes_baseline<kPass>;
}

Knots knots_of(const Spline& spline) {
  return {spline.x.data(), spline.y.data(), spline.y2.data()};
}

// One block of a pass: the samples' intervals, thetas and places in the
// output, gathered before their arithmetic runs.
struct Block {
  int count = 0;
  int index[kBlock];
  float t[kBlock];
  int place[kBlock];
  float out[kBlock];
};

// Samples of a part of a pass on several threads: enough that a part
// outweighs starting a thread for it.
constexpr int kPart = 1 << 16;

// Runs part(first, end) over the parts of samples 0..count-1 on up to
// `threads` threads.
template <typename Part>
void by_parts(int count, int threads, Part part) {
  const int parts = (count + kPart - 1) / kPart;
  if (threads <= 1 || parts <= 1) {
    part(0, count);
    return;
  }
  flow::parallel_for(parts, threads, [&](int p) {
    const int first = p * kPart;
    part(first, std::min(count, first + kPart));
  });
}

// A derivative pass (second derivatives or slopes) over the grid's samples
// first..end-1: the samples within the knots, their intervals found by
// `interval`, the results placed.
template <Pass kPass, typename Interval>
void derivative_pass(SampleLanes lanes, const Spline& spline, const ThetaGrid& grid,
                     std::span<float> samples, Interval interval, int first, int end) {
  const int n = spline.knots();
  if (n < 2) return;
  const float* x = spline.x.data();
  const Kernel kernel = kernel_for<kPass>(lanes);
  const Knots knots = knots_of(spline);
  KnotWalk walk(spline.x);
  if (first < end) walk.seek(grid.running[first]);
  Block block;
  const auto flush = [&] {
    kernel(knots, block.index, block.t, block.count, block.out);
    for (int s = 0; s < block.count; ++s) samples[block.place[s]] = block.out[s];
    block.count = 0;
  };
  for (int k = first; k < end; ++k) {
    const float theta = grid.running[k];
    if (!(theta >= x[0] && theta <= x[n - 1])) continue;  // in no interval
    block.index[block.count] = interval(walk, theta);
    block.t[block.count] = theta;
    block.place[block.count] = k;
    if (++block.count == kBlock) flush();
  }
  flush();
}

}  // namespace

bool sample_lanes_available(SampleLanes lanes) {
  if (lanes == SampleLanes::avx2) return __builtin_cpu_supports("avx2");
  return true;
}

SampleLanes sample_lanes_selected() {
  return sample_lanes_available(SampleLanes::avx2) ? SampleLanes::avx2 : SampleLanes::baseline;
}

// The interval of sample i as value_on_interval checks it.
Status checked_interval(const Spline& spline, const ThetaGrid& grid, KnotWalk& walk, int i,
                        int* j) {
  Status status = walk.locate(grid.running[i], j);
  if (status == Status::ok && (*j == -1 || *j == spline.knots() - 1)) {
    status = Status::outside_knots;
  }
  if (status == Status::ok && !(double(spline.x[*j + 1]) - spline.x[*j] >= TINY)) {
    status = Status::equal_knots;
  }
  return status;
}

// Whether every sample from..to-1 can be evaluated.
bool all_evaluate(const Spline& spline, const ThetaGrid& grid, int from, int to) {
  KnotWalk walk(spline.x);
  if (from < to) walk.seek(grid.running[from]);
  for (int i = from; i < to; ++i) {
    int j = 0;
    if (checked_interval(spline, grid, walk, i, &j) != Status::ok) return false;
  }
  return true;
}

// The value pass over samples from..to-1; *evaluated gets the samples
// before the first that cannot be evaluated (to when every one can).
Status sample_values_range(SampleLanes lanes, const Spline& spline, const ThetaGrid& grid,
                           std::span<float> sample_values, int from, int to, int* evaluated) {
  const Kernel kernel = kernel_for<Pass::value>(lanes);
  const Knots knots = knots_of(spline);
  KnotWalk walk(spline.x);
  if (from < to) walk.seek(grid.running[from]);
  Block block;
  for (int first = from; first < to; first += kBlock) {
    const int end = std::min(to, first + kBlock);
    Status status = Status::ok;
    int i = first;
    // Up to the first sample that cannot be evaluated.
    for (; i < end; ++i) {
      int j = 0;
      status = checked_interval(spline, grid, walk, i, &j);
      if (status != Status::ok) break;
      block.index[i - first] = j;
    }
    kernel(knots, block.index, grid.running.data() + first, i - first,
           sample_values.data() + first);
    if (status != Status::ok) {
      *evaluated = i;
      return status;
    }
  }
  *evaluated = to;
  return Status::ok;
}

Status sample_curve_with(SampleLanes lanes, const Spline& spline, const ThetaGrid& grid,
                         std::span<float> sample_values, int* evaluated, int threads) {
  if (lanes == SampleLanes::portable)
    return sample_curve_portable(spline, grid, sample_values, evaluated);
  const int s = grid.intervals();
  const int parts = (s + kPart - 1) / kPart;
  if (threads <= 1 || parts <= 1) {
    return sample_values_range(lanes, spline, grid, sample_values, 0, s, evaluated);
  }
  // The parts are evaluated at once only when every sample can be: a pass
  // that stops leaves every entry after its stop alone, so it runs in turn.
  std::vector<char> evaluates(parts, 0);
  by_parts(s, threads, [&](int first, int end) {
    evaluates[first / kPart] = all_evaluate(spline, grid, first, end) ? 1 : 0;
  });
  if (std::find(evaluates.begin(), evaluates.end(), 0) != evaluates.end()) {
    return sample_values_range(lanes, spline, grid, sample_values, 0, s, evaluated);
  }
  by_parts(s, threads, [&](int first, int end) {
    int stopped = 0;
    sample_values_range(lanes, spline, grid, sample_values, first, end, &stopped);
  });
  *evaluated = s;
  return Status::ok;
}

void sample_second_derivatives_with(SampleLanes lanes, const Spline& spline, const ThetaGrid& grid,
                                    std::span<float> d2_samples, int threads) {
  if (lanes == SampleLanes::portable) {
    sample_second_derivatives_portable(spline, grid, d2_samples);
    return;
  }
  // First interval that holds theta: the first i with x[i+1] >= theta.
  by_parts(grid.intervals() + 1, threads, [&](int first, int end) {
    derivative_pass<Pass::d2>(
        lanes, spline, grid, d2_samples,
        [](KnotWalk& walk, float theta) { return walk.first_interval(theta); }, first, end);
  });
}

void sample_slopes_with(SampleLanes lanes, const Spline& spline, const ThetaGrid& grid,
                        std::span<float> slope_samples, int threads) {
  if (lanes == SampleLanes::portable) {
    sample_slopes_portable(spline, grid, slope_samples);
    return;
  }
  // Last interval that holds theta: the last i <= n-2 with x[i] <= theta.
  by_parts(grid.intervals() + 1, threads, [&](int first, int end) {
    derivative_pass<Pass::slope>(
        lanes, spline, grid, slope_samples,
        [](KnotWalk& walk, float theta) { return walk.last_interval(theta); }, first, end);
  });
}

}  // namespace tarnwick
