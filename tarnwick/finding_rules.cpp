// What Tarnwick's finding classes are judged by (see stages.h).
#include <algorithm>

#include "stages.h"

namespace tarnwick {

flow::FindingRules finding_rules(const flow::CurveSummary& curve) {
  flow::FindingRules rules;
  const std::vector<double>& x = curve.control_thetas;
  const int n = static_cast<int>(x.size());
  if (n == 0) return rules;
  // The natural ends hold the second derivative at 0 at the first and the
  // last knot; its pull reaches through the first two and the last two
  // intervals.
  rules.end_low = x[std::min(2, n - 1)];
  rules.end_high = x[std::max(n - 3, 0)];
  // Values and thetas held in single precision; the spline's system turns
  // a value error e into at most 12 e / h^2 in a knot second derivative
  // (h the narrowest interval), and each second derivative is rounded to
  // single precision in the solve, the knot store and the two halves of
  // its interpolation.
  flow::RoundingModel& model = rules.model;
  model.values_single = true;
  model.value_roundings = 1;
  model.d2_gain = 12;
  model.spacing = 0;
  for (int i = 0; i + 1 < n; ++i) {
    const double h = x[i + 1] - x[i];
    if (i == 0 || h < model.spacing) model.spacing = h;
  }
  model.d2_roundings = 8;
  return rules;
}

}  // namespace tarnwick
