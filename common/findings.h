// Tells the unusual samples of a curve apart: a finding, the spread that
// rounding alone gives (rounding noise), or the pull of the curve's end
// condition near an end (end effect).  Each program supplies its rounding
// model, the end zones and the second derivatives its statistics saw; the
// floor and the classes are worked out here, alike for both programs.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "program.h"

namespace flow {

// The largest |d2 - mean| that rounding alone can give for `curve` (its
// control points, sample count and statistics filled) under `model`, with
// `tested_d2` the second derivatives the statistics were taken over.  The
// derivation is written out in docs/results-file.md:
//
//   e     = value_roundings * u * (Y + X * S)   error of one value
//   floor = 2 * (d2_gain * e / spacing^2 + d2_cut + d2_roundings * 2^-24 * D)
//           + N * 2^-24 * A
//
// u is 2^-24 for values held in single precision and 2^-53 in double; Y the
// largest |control value|, X the largest |control theta|, S the steepest
// control slope |dv / dtheta|; D the largest and A the mean |d2| of the N
// tested samples.
double rounding_floor(const CurveSummary& curve, const RoundingModel& model,
                      std::span<const float> tested_d2);

// Fills curve.fair_values and the suspect lists (suspects.h) from its
// control points and their typed digits, the values held in single
// precision when `values_single`.
void find_suspect_stations(CurveSummary& curve, bool values_single);

// Fills curve.rounding_floor and curve.unusual_classes: a sample whose
// |d2 - mean| is at most the floor is rounding noise; otherwise one at or
// below end_low or at or above end_high is an end effect, unless a suspect
// station lies in that end zone or next to it (the end condition does not
// explain a slip); the rest are findings.
void classify_unusual(CurveSummary& curve, const RoundingModel& model,
                      std::span<const float> tested_d2);
// The same under a program's rules: their end zones go into `curve` and its
// suspect stations are found first.
void classify_unusual(CurveSummary& curve, const FindingRules& rules,
                      std::span<const float> tested_d2);

// The class of unusual sample i (a finding when no classes were given).
inline FindingClass class_of(const CurveSummary& curve, std::size_t i) {
  return i < curve.unusual_classes.size() ? curve.unusual_classes[i] : FindingClass::finding;
}

// The number of unusual samples of each class.
ClassCounts count_classes(const CurveSummary& curve);

// |d2 - mean| / (factor * std_dev) of the findings, the largest; negative
// when there is no finding or the band has no width.
double largest_excess(const CurveSummary& curve);

}  // namespace flow
