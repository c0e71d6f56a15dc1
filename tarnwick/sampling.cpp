// The thetas of a curve's samples, worked out once per curve, and the
// sampling pass (the sample table and the value at the TT section position).
#include <cmath>

#include "common/large_buffers.h"
#include "stages.h"

namespace tarnwick {

float advance_theta(float theta, int s) {
  // (1.0 / s) * 360, not 360 / s: the float error of every step carries on.
  return static_cast<float>(1.0 / s * 360.0 + double(theta));
}

float next_sample_theta(float previous, int k, int s, bool exact) {
  if (exact) return static_cast<float>(double(k) * 360.0 / s);
  return advance_theta(previous, s);
}

ThetaGrid theta_grid(int s) {
  ThetaGrid grid;
  flow::resize_large(grid.running, static_cast<std::size_t>(s) + 1);
  float* const theta = grid.running.data();
  // The running theta, each sum k < s checked against k × 360 / s.
  const double step = 360.0 / s;
  theta[0] = 0.0f;
  for (int k = 1; k <= s; ++k) {
    theta[k] = next_sample_theta(theta[k - 1], k, s, false);
    if (k < s && std::fabs(double(theta[k]) - double(k) * 360.0 / s) > step) {
      grid.exact = true;
      break;
    }
  }
  if (grid.exact) {
    for (int k = 1; k <= s; ++k) theta[k] = next_sample_theta(theta[k - 1], k, s, true);
  }
  return grid;
}

bool running_theta_strays(int s) { return theta_grid(s).exact; }

Status sample_curve(const Spline& spline, const ThetaGrid& grid, std::span<float> sample_values,
                    int* evaluated, int threads) {
  return sample_curve_with(SampleLanes::automatic, spline, grid, sample_values, evaluated, threads);
}

Status sample_curve_portable(const Spline& spline, const ThetaGrid& grid,
                             std::span<float> sample_values, int* evaluated) {
  const int s = grid.intervals();
  KnotWalk walk(spline.x);  // the thetas increase
  for (int i = 0; i < s; ++i) {
    if (Status st = spline_value(spline, walk, grid.running[i], &sample_values[i]);
        st != Status::ok) {
      *evaluated = i;
      return st;
    }
  }
  *evaluated = s;
  return Status::ok;
}

Status value_at_position(const Spline& spline, float tt_position, float* q) {
  if (tt_position == kClosingTheta) {
    *q = spline.y.back();  // not evaluated: the spline may end below 360
    return Status::ok;
  }
  return spline_value(spline, tt_position, q);
}

}  // namespace tarnwick
