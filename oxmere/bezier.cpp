// Bezier evaluation and the sampling pass of a curve.
//
// The last bits of every point matter (the second derivatives difference
// neighbouring samples), so the Bernstein sum is formed in one fixed order:
// pow for the starting power of 1 - t, powers carried from term to term,
// the binomial factor as an interleaved chain of multiplications and
// divisions, and each product added to its running sum.
#include <cfloat>
#include <cmath>
#include <vector>

#include "stages.h"

namespace oxmere {

namespace {

// Repeated linear interpolation between neighbouring control points.  It
// needs no power of 1 - t, so it holds where that power underflows.
CurvePoint de_casteljau(const CurvePoint* points, int count, double t) {
  // A working copy of its own per call, so that runs on several threads
  // share nothing; its allocation is small beside the count^2 steps.
  std::vector<CurvePoint> b(points, points + count);
  const double u = 1.0 - t;
  for (int r = 1; r < count; ++r) {
    for (int i = 0; i < count - r; ++i) {
      b[i].theta = u * b[i].theta + t * b[i + 1].theta;
      b[i].value = u * b[i].value + t * b[i + 1].value;
    }
  }
  return b[0];
}

}  // namespace

CurvePoint bezier_point(const CurvePoint* points, int count, double t) {
  const int n = count - 1;
  const double u = 1.0 - t;
  if (u == 0.0) return points[n];

  double power_t = 1.0;
  double power_u = std::pow(u, static_cast<double>(n));
  // Below the smallest normal double every power carried from this one is
  // wrong, and where it is 0 every weight is 0 and the point (0, 0).
  if (!(std::fabs(power_u) >= DBL_MIN)) return de_casteljau(points, count, t);

  double theta = 0.0;
  double value = 0.0;
  double weight_sum = 0.0;
  double weight_magnitude = 0.0;
  for (int i = 0; i <= n; ++i) {
    const double weight = times_binomial(power_t * power_u, n, i);
    power_t = power_t * t;
    power_u = power_u / u;
    theta = weight * points[i].theta + theta;
    value = weight * points[i].value + value;
    weight_sum = weight_sum + weight;
    weight_magnitude = weight_magnitude + std::fabs(weight);
  }
  // The weights add up to 1.  Past about 335 control points the partial
  // products of the binomial chain of the middle terms sink below the
  // smallest normal double and lose their weight; the sum then falls short
  // by far more than rounding accounts for.
  if (std::fabs(weight_sum - 1.0) > 1e-12 * weight_magnitude) {
    return de_casteljau(points, count, t);
  }
  return CurvePoint{theta, value};
}

std::vector<double> sample_parameters(int intervals) {
  const int s = 11 * intervals;
  std::vector<double> t(s);
  const double step = 1.0 / s;
  double tk = 0.0;
  for (int k = 0; k < s; ++k) {
    t[k] = tk;
    tk = tk + step;
  }
  return t;
}

std::vector<CurvePoint> sample_curve(std::span<const CurvePoint> control) {
  const int intervals = static_cast<int>(control.size()) - 1;
  const std::vector<double> t = sample_parameters(intervals);
  std::vector<CurvePoint> samples(t.size() + 1);
  for (std::size_t k = 0; k < t.size(); ++k) {
    samples[k] = bezier_point(control.data(), intervals + 1, t[k]);
  }
  samples.back() = CurvePoint{360.0, control[intervals].value};
  return samples;
}

std::vector<CurvePoint> sample_curve(std::span<const CurvePoint> control, int threads) {
  return sample_curve_with(Lanes::automatic, control, threads);
}

double value_at_position(double position, std::span<const CurvePoint> samples,
                         std::span<const CurvePoint> control) {
  const CurvePoint& end = samples.back();
  if (position == end.theta) return end.value;
  const double t = position / 360.0;
  CurvePoint point;
  bezier_points(control.data(), static_cast<int>(control.size()), &t, 1, &point, 1);
  return point.value;
}

std::optional<double> position_theta(double position, std::span<const CurvePoint> control) {
  const double last = control.back().theta;
  if (last == 360.0) return std::nullopt;
  return position / 360.0 * last;
}

}  // namespace oxmere
