// Second derivatives of a sampled curve, their statistics, the unusual
// points and the curve at the unusual thetas.
//
// Second derivatives and statistics are single-precision values; every
// formula is worked in double precision and rounded where its result is
// stored, and later steps read the rounded value.
#include <cmath>

#include "stages.h"

namespace oxmere {

namespace {

// v cut to ten decimal places: v * 1e10 truncated toward zero to a whole
// number, divided by 1e10.  A value that is not finite counts as 0, and so
// does a whole number 0 of either sign (it prints as 0.000000, never as
// -0.000000).
float cut_ten_decimals(float v) {
  if (!std::isfinite(v)) return 0.0f;
  double whole = std::trunc(double(v) * 1e10);
  if (whole == 0.0) whole = 0.0;
  return static_cast<float>(whole / 1e10);
}

}  // namespace

void taylor_d2(const CurvePoint* samples, int sample_count, float* d2, float* d2_control,
               int control_count) {
  for (int i = 1; i < sample_count; ++i) {
    const double numerator = samples[i + 1].value - 2.0 * samples[i].value + samples[i - 1].value;
    const double spacing = samples[i].theta - samples[i - 1].theta;
    d2[i] = static_cast<float>(numerator / (spacing * spacing));
  }
  for (int j = 0; j < control_count; ++j) d2_control[j] = d2[11 * j];
}

void mean_and_std(float* values, float* deviations, float* mean, float* squares,
                  float* sum_squares, float* std_dev, int count) {
  for (int i = 0; i < count; ++i) {
    values[i] = cut_ten_decimals(values[i]);
    *mean = static_cast<float>(double(*mean) + double(values[i]));
  }
  *mean = static_cast<float>(double(*mean) / count);
  for (int i = 0; i < count; ++i) {
    deviations[i] = static_cast<float>(double(values[i]) - double(*mean));
    squares[i] = static_cast<float>(double(deviations[i]) * double(deviations[i]));
  }
  for (int i = 0; i < count; ++i) {
    *sum_squares = static_cast<float>(double(*sum_squares) + double(squares[i]));
  }
  *std_dev = static_cast<float>(std::sqrt(double(*sum_squares) / (count - 1)));
}

void find_unusual_points(float* lower, float* upper, float std_dev, float mean, const float* d2,
                         int count, int* unusual_count, CurvePoint* unusual,
                         const CurvePoint* samples, float factor) {
  *lower = static_cast<float>(double(mean) - double(factor) * double(std_dev));
  *upper = static_cast<float>(double(factor) * double(std_dev) + double(mean));
  for (int i = 0; i < count; ++i) {
    if (d2[i] < *lower || d2[i] > *upper) {
      unusual[*unusual_count] = CurvePoint{samples[i].theta, double(d2[i])};
      ++*unusual_count;
    }
  }
}

void evaluate_at_thetas(int count, const CurvePoint* points, CurvePoint* out,
                        const CurvePoint* control, int control_count, CurveParameter parameter) {
  for (int k = 0; k < count; ++k) {
    double t = points[k].theta / 360.0;
    if (parameter == CurveParameter::single_precision) t = static_cast<float>(t);
    out[k] = bezier_point(control, control_count, t);
  }
}

}  // namespace oxmere
