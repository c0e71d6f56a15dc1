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
  return rules;
}

}  // namespace tarnwick
