// Second derivatives of a sampled curve, their statistics, the unusual
// points and the curve at the unusual thetas.
//
// Second derivatives and statistics are single-precision values; every
// formula is worked in double precision and rounded where its result is
// stored, and later steps read the rounded value.
#include <cmath>
#include <vector>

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

std::vector<float> taylor_d2(std::span<const CurvePoint> samples) {
  const int s = static_cast<int>(samples.size()) - 1;
  std::vector<float> d2(s + 1, 0.0f);
  for (int i = 1; i < s; ++i) {
    const double numerator = samples[i + 1].value - 2.0 * samples[i].value + samples[i - 1].value;
    const double spacing = samples[i].theta - samples[i - 1].theta;
    d2[i] = static_cast<float>(numerator / (spacing * spacing));
  }
  return d2;
}

void cut_to_ten_decimals(std::span<float> values) {
  for (float& v : values) v = cut_ten_decimals(v);
}

Statistics mean_and_std(std::span<const float> values) {
  const int count = static_cast<int>(values.size());
  Statistics result;
  float mean = 0.0f;
  for (const float v : values) mean = static_cast<float>(double(mean) + double(v));
  mean = static_cast<float>(double(mean) / count);
  // Each deviation and its square are held in single precision before the
  // square joins the sum.
  float sum_squares = 0.0f;
  for (const float v : values) {
    const float deviation = static_cast<float>(double(v) - double(mean));
    const float square = static_cast<float>(double(deviation) * double(deviation));
    sum_squares = static_cast<float>(double(sum_squares) + double(square));
  }
  result.mean = mean;
  result.std_dev = static_cast<float>(std::sqrt(double(sum_squares) / (count - 1)));
  return result;
}

UnusualPoints find_unusual_points(std::span<const CurvePoint> samples, std::span<const float> d2,
                                  Statistics statistics, float factor) {
  const double mean = statistics.mean;
  const double spread = double(factor) * double(statistics.std_dev);
  const float lower = static_cast<float>(mean - spread);
  const float upper = static_cast<float>(spread + mean);
  UnusualPoints unusual;
  for (int i = 0; i < static_cast<int>(d2.size()); ++i) {
    if (d2[i] < lower || d2[i] > upper) {
      unusual.samples.push_back(i);
      unusual.points.push_back(CurvePoint{samples[i].theta, double(d2[i])});
    }
  }
  return unusual;
}

std::vector<CurvePoint> evaluate_at_thetas(std::span<const CurvePoint> points,
                                           std::span<const CurvePoint> control,
                                           CurveParameter parameter, int threads,
                                           Foresight foresight) {
  std::vector<double> t(points.size());
  for (std::size_t k = 0; k < points.size(); ++k) {
    t[k] = points[k].theta / 360.0;
    if (parameter == CurveParameter::single_precision) t[k] = static_cast<float>(t[k]);
  }
  std::vector<CurvePoint> out(points.size());
  bezier_points_with(Lanes::automatic, control.data(), static_cast<int>(control.size()), t.data(),
                     static_cast<int>(t.size()), out.data(), threads, foresight);
  return out;
}

}  // namespace oxmere
