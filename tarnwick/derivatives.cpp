// Dense sampling of the spline's second derivative and slope magnitude, and
// the curvature of a curve from those samples.
#include <algorithm>
#include <cmath>

#include "stages.h"

namespace tarnwick {

// The knot intervals are found by a walk along the increasing thetas (a
// fitted spline that could be evaluated has strictly increasing knots, each
// interval at least TINY wide); it gives what a search from scratch gives.

void sample_second_derivatives(const Spline& spline, const ThetaGrid& grid,
                               std::span<float> d2_samples, int threads) {
  sample_second_derivatives_with(SampleLanes::automatic, spline, grid, d2_samples, threads);
}

void sample_slopes(const Spline& spline, const ThetaGrid& grid, std::span<float> slope_samples,
                   int threads) {
  sample_slopes_with(SampleLanes::automatic, spline, grid, slope_samples, threads);
}

void sample_second_derivatives_portable(const Spline& spline, const ThetaGrid& grid,
                                        std::span<float> d2_samples) {
  const int n = spline.knots();
  if (n < 2) return;
  const float* x = spline.x.data();
  const int c = grid.intervals();
  KnotWalk walk(spline.x);
  for (int k = 0; k <= c; ++k) {
    const float theta = grid.running[k];
    // A theta outside [x[0], x[n-1]] (or not a number) lies in no interval.
    if (theta >= x[0] && theta <= x[n - 1]) {
      // First interval that holds theta: the first i with x[i+1] >= theta.
      d2_samples[k] = second_derivative(spline, walk.first_interval(theta), theta);
    }
  }
}

void sample_slopes_portable(const Spline& spline, const ThetaGrid& grid,
                            std::span<float> slope_samples) {
  const int n = spline.knots();
  if (n < 2) return;
  const float* x = spline.x.data();
  const int c = grid.intervals();
  KnotWalk walk(spline.x);
  for (int k = 0; k <= c; ++k) {
    const float theta = grid.running[k];
    if (theta >= x[0] && theta <= x[n - 1]) {
      // Last interval that holds theta: the last i <= n-2 with x[i] <= theta.
      slope_samples[k] = slope_magnitude(spline, walk.last_interval(theta), theta);
    }
  }
}

void compute_curvature(std::span<const float> slope_samples, std::span<const float> d2_samples,
                       std::span<float> curvature) {
  for (std::size_t i = 0; i < curvature.size(); ++i) {
    const double s = slope_samples[i];
    curvature[i] = static_cast<float>(double(d2_samples[i]) / std::pow(1.0 + s * s, 1.5));
  }
}

bool curvature_finite(std::span<const float> slope_samples) {
  // 1 + s^2 lies in [1, inf] for any slope that is a number, so its power
  // 1.5 does too, and a finite second derivative over it is finite.
  return std::none_of(slope_samples.begin(), slope_samples.end(),
                      [](float s) { return std::isnan(s); });
}

}  // namespace tarnwick
