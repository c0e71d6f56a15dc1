// Dense sampling of the spline's second derivative and slope magnitude, and
// the curvature of a curve from those samples.
#include <algorithm>
#include <cmath>

#include "stages.h"

namespace tarnwick {

float advance_theta(float theta, int s) {
  return static_cast<float>(1.0 / s * 360.0 + double(theta));
}

namespace {

// Second derivative on interval i: linear between the knot values.
float d2_on_interval(const float* x, const float* y2, int i, float t) {
  float value = static_cast<float>(double(y2[i]) / (double(x[i + 1]) - x[i]) * (double(x[i + 1]) - t));
  value = static_cast<float>(double(y2[i + 1]) / (double(x[i + 1]) - x[i]) * (double(t) - x[i]) + value);
  return value;
}

// Magnitude of the first derivative on interval i.
float slope_on_interval(const float* x, const float* y, const float* y2, int i, float t) {
  const double h = double(x[i + 1]) - x[i];
  const double a = double(x[i + 1]) - t;
  const double b = double(t) - x[i];
  const float s1 = static_cast<float>(-double(y2[i]) / (2 * h) * a * a);
  const float s2 = static_cast<float>(double(y2[i + 1]) / (2 * h) * b * b);
  const float s3 = static_cast<float>(-(double(y[i]) / h - h * y2[i] / 6));
  const float s4 = static_cast<float>(double(y[i + 1]) / h - h * y2[i + 1] / 6);
  return static_cast<float>(std::fabs(double(s1) + s2 + s3 + s4));
}

}  // namespace

int interpolate_d2(const float* x, int n, float* d2_samples, const float* y2, float t, int k) {
  for (int i = 0; i <= n - 2; ++i) {
    if (t >= x[i] && t <= x[i + 1]) {
      d2_samples[k] = d2_on_interval(x, y2, i, t);
      break;
    }
  }
  return 0;
}

int slope_magnitude(const float* x, const float* y, int n, const float* y2, float t, int k,
                    float* slope_samples) {
  for (int i = 0; i <= n - 2; ++i) {
    if (t >= x[i] && t <= x[i + 1]) {
      slope_samples[k] = slope_on_interval(x, y, y2, i, t);
    }
  }
  return 0;
}

void sample_derivatives(const float* x, const float* y, int n, const float* y2,
                        float* d2_samples, float* slope_samples) {
  const int c = sample_count(n);
  float theta = 0.0f;
  for (int k = 0; k <= c; ++k) {
    interpolate_d2(x, n, d2_samples, y2, theta, k);
    slope_magnitude(x, y, n, y2, theta, k, slope_samples);
    theta = advance_theta(theta, c);
  }
}

void sample_derivatives_sorted(const float* x, const float* y, int n, const float* y2,
                               float* d2_samples, float* slope_samples) {
  if (n < 2) return;
  const int c = sample_count(n);
  const float* const end = x + n;
  float theta = 0.0f;
  for (int k = 0; k <= c; ++k) {
    // A theta outside [x[0], x[n-1]] (or not a number) lies in no interval.
    if (theta >= x[0] && theta <= x[n - 1]) {
      // First interval that holds theta: the first i with x[i+1] >= theta.
      const int first = static_cast<int>(std::lower_bound(x + 1, end, theta) - (x + 1));
      d2_samples[k] = d2_on_interval(x, y2, first, theta);
      // Last interval that holds theta: the last i <= n-2 with x[i] <= theta.
      const int last = static_cast<int>(std::upper_bound(x, end - 1, theta) - x) - 1;
      slope_samples[k] = slope_on_interval(x, y, y2, last, theta);
    }
    theta = advance_theta(theta, c);
  }
}

int compute_curvature(const float* slope_samples, const float* d2_samples, float* curvature, int c) {
  for (int i = 0; i <= c; ++i) {
    const double s = slope_samples[i];
    curvature[i] = static_cast<float>(double(d2_samples[i]) / std::pow(1.0 + s * s, 1.5));
  }
  return 0;
}

}  // namespace tarnwick
