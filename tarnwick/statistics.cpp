// Mean and standard deviation of a curve's second derivatives, the samples
// that lie outside mean -/+ factor x standard deviation, and the curve's
// values at those samples.
#include <cmath>

#include "stages.h"

namespace tarnwick {

int mean_and_std(const float* values, float* mean, float* std_dev, int count) {
  float sum = 0.0f;
  for (int i = 0; i < count; ++i) sum = static_cast<float>(double(sum) + values[i]);
  const float m = static_cast<float>(double(sum) / count);
  float squares = 0.0f;
  for (int i = 0; i < count; ++i) {
    const float d = static_cast<float>(double(values[i]) - m);
    const float sq = static_cast<float>(double(d) * d);
    squares = static_cast<float>(double(squares) + sq);
  }
  *mean = m;
  *std_dev = static_cast<float>(std::sqrt(double(squares) / (count - 1)));
  return 0;
}

int find_unusual_points(float std_dev, float mean, const float* d2_samples, int count,
                        int* unusual_count, float* unusual_d2, float* unusual_thetas,
                        const float* sample_thetas, float factor) {
  const float lower = static_cast<float>(double(mean) - double(factor) * std_dev);
  const float upper = static_cast<float>(double(mean) + double(factor) * std_dev);
  for (int i = 0; i < count; ++i) {
    const float v = d2_samples[i];
    if (v >= lower && v <= upper) continue;
    unusual_d2[*unusual_count] = v;
    unusual_thetas[*unusual_count] = sample_thetas[i];
    ++*unusual_count;
  }
  return 0;
}

int evaluate_at_thetas(int count, const float* thetas, float* values,
                       const float* x, const float* y, int n, float* y2,
                       float* d2_samples, float* slope_samples) {
  SplineSession session = begin_session(SplineCurve{x, y, n, y2, d2_samples, slope_samples});
  for (int i = 0; i < count; ++i) {
    // At the last knot the spline's value is that knot's value; the spline
    // evaluation itself refuses the last knot as out of range.
    if (n >= 1 && std::fabs(double(thetas[i]) - x[n - 1]) < 1e-05) {
      values[i] = y[n - 1];
      continue;
    }
    spline_value(session, thetas[i], &values[i]);  // a failure leaves values[i] as it was
  }
  return 0;
}

}  // namespace tarnwick
