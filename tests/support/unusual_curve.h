// A curve's summary with just its unusual samples: their sample indices and
// thetas, for the tests of what the summary makes of them.
#pragma once

#include <utility>
#include <vector>

#include "common/program.h"

namespace flow_test {

inline flow::CurveSummary unusual_curve(std::vector<int> samples, std::vector<double> thetas) {
  flow::CurveSummary c;
  c.unusual_samples = std::move(samples);
  c.unusual_thetas = std::move(thetas);
  return c;
}

}  // namespace flow_test
