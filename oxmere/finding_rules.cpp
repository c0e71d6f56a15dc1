// What Oxmere's finding classes are judged by (see stages.h).
#include "stages.h"

namespace oxmere {

flow::FindingRules finding_rules(const flow::CurveSummary& curve) {
  flow::FindingRules rules;
  // The second derivative is 0 by rule at the first sample (the first
  // control theta) and at the end record (360).
  rules.end_low = curve.control_thetas.empty() ? 0.0 : curve.control_thetas.front();
  rules.end_high = 360.0;
  rules.values_single = false;  // control values held in double precision
  return rules;
}

}  // namespace oxmere
