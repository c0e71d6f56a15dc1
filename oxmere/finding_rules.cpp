// What Oxmere's finding classes are judged by (see stages.h).
#include "stages.h"

namespace oxmere {

flow::FindingRules finding_rules(const flow::CurveSummary& curve) {
  flow::FindingRules rules;
  // The second derivative is 0 by rule at the first sample (the first
  // control theta) and at the end record (360).
  rules.end_low = curve.control_thetas.empty() ? 0.0 : curve.control_thetas.front();
  rules.end_high = 360.0;
  // Points in double precision from a Bernstein sum whose weights take
  // about 3n + 4 roundings and whose sum n + 1 more; a central second
  // difference (gain 4 over the squared sample spacing) held in single
  // precision and cut to ten decimals, then held again.
  flow::RoundingModel& model = rules.model;
  model.values_single = false;
  model.value_roundings = 4.0 * curve.intervals + 8;
  model.d2_gain = 4;
  model.spacing = curve.sample_step;
  model.d2_cut = 1e-10;
  model.d2_roundings = 2;
  return rules;
}

}  // namespace oxmere
