// Oxmere's 360-interval sampling pass against the bound of its own
// operations: the IEEE products, quotients and sums the pass of both
// curves of the benchmark deck must do in the order their bits require
// (counted from the route each sample takes; the two curves have the same
// control thetas, so a sample's weights and theta are worked out once for
// both and each curve adds its own value), the machine's peak rate of
// each kind on 256-bit and on 512-bit lanes (independent chains of the one
// instruction, measured here), and the time the passes take on one thread
// on those lanes.  The bound is the slowest kind alone at its peak (the
// divider, the multipliers and the adders work side by side); the fraction
// is that bound over the measured time.
//
//   cmake --build build/release --target oxmere_bound && build/release/bench/oxmere_bound
//
// Not a Google Benchmark: it prints one table, every figure measured in the
// same process.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "benchmark_curves.h"
#include "stages.h"

namespace {

using oxmere::CurvePoint;
using oxmere::Lanes;
using oxmere::Route;

constexpr int kIntervals = 360;

std::vector<CurvePoint> control(double (*curve)(double)) {
  std::vector<CurvePoint> points;
  const int step = 360 / kIntervals;  // whole degrees, as the deck's control thetas
  for (int i = 0; i <= kIntervals; ++i) {
    const double theta = double(i * step);
    points.push_back({theta, curve(theta)});
  }
  return points;
}

struct Counts {
  double divisions = 0, products = 0, sums = 0;
  int bernstein = 0, interpolated = 0, summed_then_interpolated = 0, foreseen = 0, last = 0;
};

// One Bernstein sum of degree n for both curves (bernstein_sums in
// oxmere/bezier_batch.cpp): per term the weight product, the power of t,
// the power of 1 - t divided, the binomial chain (n products, a quotient
// for every factor of i! and of (n - i)! above 1), the theta sum and each
// curve's value sum with their products, and the two sums of the weights.
void add_bernstein(Counts& c, int n) {
  for (int i = 0; i <= n; ++i) {
    c.products += 2 + n + 3;
    c.divisions += 1 + std::max(i - 1, 0) + std::max(n - i - 1, 0);
    c.sums += 5;
  }
  c.sums += 1;  // 1 - t
}

// The repeated linear interpolation of n + 1 points of three coordinates
// (the theta and both curves' values): level r makes n + 1 - r points, each
// coordinate u a + t b.
void add_interpolation(Counts& c, int n) {
  const double points = double(n) * (n + 1) / 2;
  c.products += 6 * points;
  c.sums += 3 * points + 1;
}

Counts count_operations(const std::vector<CurvePoint>& a, const std::vector<CurvePoint>& b) {
  std::vector<Route> routes;
  (void)oxmere::twin_samples_with(Lanes::portable, a, b, 1, true, &routes);
  const std::vector<double> t = oxmere::sample_parameters(kIntervals);
  Counts c;
  for (std::size_t k = 0; k < routes.size(); ++k) {
    switch (routes[k]) {
      case Route::last_point:
        ++c.last;
        break;
      case Route::bernstein:
        ++c.bernstein;
        add_bernstein(c, kIntervals);
        break;
      case Route::foreseen:  // the look ahead's one chain left out: under 1 % of a sum
        ++c.foreseen;
        add_interpolation(c, kIntervals);
        break;
      case Route::interpolation:
        // Straight there where (1 - t)^n is below the smallest normal
        // double, else after a sum whose weights failed the check.
        if (std::fabs(std::pow(1.0 - t[k], double(kIntervals))) >= 2.2250738585072014e-308) {
          ++c.summed_then_interpolated;
          add_bernstein(c, kIntervals);
        } else {
          ++c.interpolated;
        }
        add_interpolation(c, kIntervals);
        break;
    }
  }
  return c;
}

typedef double Double4 __attribute__((vector_size(32)));
typedef double Double8 __attribute__((vector_size(64)));

enum class Op { divide, multiply, add };

// Operations a second of one kind on vectors V: twelve independent chains,
// each operation waiting only for its own chain's last.
template <typename V, Op kOp>
__attribute__((always_inline)) inline double peak_of() {
  constexpr int kChains = 12;
  constexpr int kLanes = sizeof(V) / sizeof(double);
  constexpr long kRounds = 2'000'000;
  V x[kChains];
  for (int c = 0; c < kChains; ++c) {
    for (int l = 0; l < kLanes; ++l) x[c][l] = 1.0 + 0.01 * (c * kLanes + l);
  }
  const double factor = kOp == Op::add ? 1e-12 : 1.0000000001;
  const auto start = std::chrono::steady_clock::now();
  for (long r = 0; r < kRounds; ++r) {
#pragma GCC unroll 12
    for (int c = 0; c < kChains; ++c) {
      if constexpr (kOp == Op::divide) x[c] = x[c] / factor;
      if constexpr (kOp == Op::multiply) x[c] = x[c] * factor;
      if constexpr (kOp == Op::add) x[c] = x[c] + factor;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double keep = 0;
  for (int c = 0; c < kChains; ++c) keep += x[c][0];
  if (keep == 0) std::puts("");  // keeps the chains
  return double(kRounds) * kChains * kLanes / seconds;
}

struct Peaks {
  double divisions, products, sums;
};

__attribute__((target("avx2"))) Peaks peaks_256() {
  return {peak_of<Double4, Op::divide>(), peak_of<Double4, Op::multiply>(),
          peak_of<Double4, Op::add>()};
}
__attribute__((target("avx512f"))) Peaks peaks_512() {
  return {peak_of<Double8, Op::divide>(), peak_of<Double8, Op::multiply>(),
          peak_of<Double8, Op::add>()};
}

// The pass of both curves on one thread, the best of several runs.
double pass_seconds(Lanes lanes, const std::vector<CurvePoint>& a,
                    const std::vector<CurvePoint>& b) {
  double best = 1e30;
  for (int run = 0; run < 7; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const auto both = oxmere::twin_samples_with(lanes, a, b, 1);
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (both.first.empty() || both.twin.empty()) std::puts("");
  }
  return best;
}

void report(const char* name, Lanes lanes, const Counts& c, const Peaks& p,
            const std::vector<CurvePoint>& a, const std::vector<CurvePoint>& b) {
  const double seconds = pass_seconds(lanes, a, b);
  const double divider = c.divisions / p.divisions;
  const double multipliers = c.products / p.products;
  const double adders = c.sums / p.sums;
  const double bound = std::max({divider, multipliers, adders});
  std::printf("%s lanes: peak %.3g quotients/s, %.3g products/s, %.3g sums/s\n", name, p.divisions,
              p.products, p.sums);
  std::printf(
      "  bound: quotients %.1f ms, products %.1f ms, sums %.1f ms; measured %.1f ms;"
      " fraction of the bound reached %.2f\n",
      divider * 1e3, multipliers * 1e3, adders * 1e3, seconds * 1e3, bound / seconds);
}

}  // namespace

int main() {
  const auto a = control(bench::area);
  const auto b = control(bench::ratio);
  const Counts c = count_operations(a, b);
  std::printf("Oxmere, %d intervals, the sampling pass of both curves (%d samples each):\n",
              kIntervals, 11 * kIntervals);
  std::printf(
      "  routes: %d Bernstein sums, %d sums then the interpolation, %d foreseen and %d"
      " straight to the interpolation, %d last points\n",
      c.bernstein, c.summed_then_interpolated, c.foreseen, c.interpolated, c.last);
  std::printf("  IEEE operations: %.4g quotients, %.4g products, %.4g sums (%.4g in all)\n",
              c.divisions, c.products, c.sums, c.divisions + c.products + c.sums);
  if (oxmere::lanes_available(Lanes::avx2)) report("256-bit", Lanes::avx2, c, peaks_256(), a, b);
  if (oxmere::lanes_available(Lanes::avx512)) {
    report("512-bit", Lanes::avx512, c, peaks_512(), a, b);
  } else {
    std::printf("512-bit lanes: not on this processor\n");
  }
  return 0;
}
