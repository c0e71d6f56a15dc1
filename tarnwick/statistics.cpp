// Mean and standard deviation of a curve's second derivatives and the
// samples that lie outside mean -/+ factor x standard deviation.
#include <cmath>

#include "stages.h"

namespace tarnwick {

Statistics mean_and_std(std::span<const float> values) {
  const int count = static_cast<int>(values.size());
  float sum = 0.0f;
  for (float v : values) sum = static_cast<float>(double(sum) + v);
  const float mean = static_cast<float>(double(sum) / count);
  float squares = 0.0f;
  for (float v : values) {
    const float d = static_cast<float>(double(v) - mean);
    const float sq = static_cast<float>(double(d) * d);
    squares = static_cast<float>(double(squares) + sq);
  }
  return {mean, static_cast<float>(std::sqrt(double(squares) / (count - 1)))};
}

std::vector<int> find_unusual_points(std::span<const float> d2_samples, Statistics statistics,
                                     float factor) {
  const float lower =
      static_cast<float>(double(statistics.mean) - double(factor) * statistics.std_dev);
  const float upper =
      static_cast<float>(double(statistics.mean) + double(factor) * statistics.std_dev);
  std::vector<int> unusual;
  for (std::size_t i = 0; i < d2_samples.size(); ++i) {
    const float v = d2_samples[i];
    if (v >= lower && v <= upper)
      continue;  // a bound that is not a number makes every sample unusual
    unusual.push_back(static_cast<int>(i));
  }
  return unusual;
}

}  // namespace tarnwick
