// The spline call as the program first made it, kept as the reference the
// fitted spline is checked against: every call builds and solves the system
// afresh, evaluates, prints its own messages to standard output and, on
// success, refills the dense samples by scanning every knot interval.
#pragma once

#include <cmath>
#include <cstdio>
#include <vector>

#include "stages.h"

namespace tarnwick_reference {

using tarnwick::Status;
using tarnwick::TINY;

// Second derivative at t, from the first interval that holds it.
inline void interpolate_d2(const float* x, int n, float* d2_samples, const float* y2, float t,
                           int k) {
  // If no interval holds t, the loop ends without a write and d2_samples[k] keeps its earlier
  // content.
  for (int i = 0; i <= n - 2; ++i) {
    // Both ends are included, so an inner knot lies in two intervals. The break below picks the
    // left one: with knots 0, 10, 20, t = 10 uses 0 to 10.
    if (t >= x[i] && t <= x[i + 1]) {
      // Linear interpolation between the two knots' second derivatives. The first share is rounded
      // to float before the second is added in double, so regrouping the terms can change the last
      // bit.
      float value =
          static_cast<float>(double(y2[i]) / (double(x[i + 1]) - x[i]) * (double(x[i + 1]) - t));
      value = static_cast<float>(
          double(y2[i + 1]) / (double(x[i + 1]) - x[i]) * (double(t) - x[i]) + value);
      d2_samples[k] = value;
      break;
    }
  }
}

// Slope magnitude at t, from the last interval that holds it.
inline void slope_magnitude(const float* x, const float* y, int n, const float* y2, float t, int k,
                            float* slope_samples) {
  for (int i = 0; i <= n - 2; ++i) {
    // Without a break, a later match overwrites an earlier one: with knots 0, 10, 20, t = 10 ends
    // with the slope from 10 to 20.
    if (t >= x[i] && t <= x[i + 1]) {
      const double h = double(x[i + 1]) - x[i];
      const double a = double(x[i + 1]) - t;
      const double b = double(t) - x[i];
      // The four terms of the cubic's first derivative, each rounded to float before the sum. With
      // zero second derivatives, h = 10 and values 1 and 2, s3 = -0.1 and s4 = 0.2 give 0.1.
      const float s1 = static_cast<float>(-double(y2[i]) / (2 * h) * a * a);
      const float s2 = static_cast<float>(double(y2[i + 1]) / (2 * h) * b * b);
      const float s3 = static_cast<float>(-(double(y[i]) / h - h * y2[i] / 6));
      const float s4 = static_cast<float>(double(y[i + 1]) / h - h * y2[i + 1] / 6);
      slope_samples[k] = static_cast<float>(std::fabs(double(s1) + s2 + s3 + s4));
    }
  }
}

inline void sample_derivatives(const float* x, const float* y, int n, const float* y2,
                               float* d2_samples, float* slope_samples) {
  const int c = tarnwick::sample_count(n);
  float theta = 0.0f;
  // The bound is inclusive, so both sample arrays need c + 1 elements.
  for (int k = 0; k <= c; ++k) {
    interpolate_d2(x, n, d2_samples, y2, theta, k);
    slope_magnitude(x, y, n, y2, theta, k, slope_samples);
    // The rounded running sum may pass the last knot at the final step. No interval then holds
    // theta, and slot c is left as it was.
    theta = static_cast<float>(1.0 / c * 360.0 + double(theta));
  }
}

// One complete call: 0, or 1 after its messages.
inline int cubic_spline(const float* x, const float* y, int n, float* y2, float x_value,
                        float* result, float* d2_samples, float* slope_samples) {
  // Only the n - 2 inner knots have unknowns. The clamp avoids a negative size, and the extra
  // element keeps data() valid when n = 2 leaves no rows.
  const int rows = n - 2 > 0 ? n - 2 : 0;
  std::vector<float> sub(rows + 1), diag(rows + 1), sup(rows + 1), rhs(rows + 1), sol(rows + 1);
  const Status built =
      tarnwick::tria_diag_matrix(sub.data(), diag.data(), sup.data(), rhs.data(), x, y, n);
  if (built != Status::ok) {
    std::printf("\n Error: tria_diag_matrix: value get less then TINY=%12.6e", TINY);
    std::printf("\n Error: cubic spline");
    return 1;
  }
  const Status solved =
      tarnwick::tria_diag(sub.data(), diag.data(), sup.data(), rhs.data(), sol.data(), n - 2);
  if (solved != Status::ok) {
    std::printf(solved == Status::zero_first_pivot ? "\n error by tria_diag :- b[0] == 0 \n"
                                                   : "\n error by tria_diag :- f[k] < TINY \n");
    std::printf("\n error:- cubic_spline: error by tria_diag fucntion \n");
    return 1;
  }
  // Natural end conditions: the second derivative is zero at both ends. sol[0] belongs to knot 1,
  // hence the shift by one. y2 is filled before x_value is checked, so a call that fails below has
  // already changed it.
  y2[n - 1] = 0.0f;
  y2[0] = 0.0f;
  for (int i = 1; i <= n - 2; ++i) y2[i] = sol[i - 1];
  int j = 0;
  if (tarnwick::locate(x, x_value, n, &j) != Status::ok) {
    std::printf("\n Error: locate : Improper value of n=%d\n", n);
    std::printf("\n Error:- cubic_spline: error by locate \n");
    return 1;
  }
  // Either index means x_value lies outside the knots, and hi = j + 1 needs a knot on each side.
  if (j == -1 || j == n - 1) {
    std::printf("\n Error:- cubic_spline: x_value out of range returned by locate function \n");
    return 1;
  }
  const int lo = j, hi = j + 1;
  const double width = double(x[hi]) - x[lo];
  // The negated comparison also rejects a NaN width, which a plain width < TINY would let through.
  if (!(width >= TINY)) {
    std::printf(" Error: cubic_spline: Bad input of x values, they should be distinct \n");
    return 1;
  }
  const float h = static_cast<float>(width);
  const float a = static_cast<float>(double(x[hi]) - x_value);
  const float b = static_cast<float>(double(x_value) - x[lo]);
  // Cubic terms weighted by the distances to both knots, each rounded to float. With zero second
  // derivatives, knots 0 and 180, values 0 and 90 and x_value 60, only t4 = 90 / 180 * 60 = 30
  // remains.
  const float t1 = static_cast<float>(double(a) * y2[lo] * a * a / (6 * double(h)));
  const float t2 = static_cast<float>(double(b) * y2[hi] * b * b / (6 * double(h)));
  const float t3 = static_cast<float>((double(y[lo]) / h - double(h) * y2[lo] / 6) * a);
  const float t4 = static_cast<float>((double(y[hi]) / h - double(h) * y2[hi] / 6) * b);
  *result = static_cast<float>(double(t1) + t2 + t3 + t4);
  sample_derivatives(x, y, n, y2, d2_samples, slope_samples);
  return 0;
}

}  // namespace tarnwick_reference
