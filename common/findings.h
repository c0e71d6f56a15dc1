// Tells the unusual samples of a curve apart: a finding, the spread that
// rounding alone gives (rounding noise), or the pull of the curve's end
// condition near an end (end effect).  Each program measures the rounding
// its run cannot exclude and supplies the end zones; the allowances and the
// classes are worked out here, alike for both programs.  The derivation is
// written out in docs/results-file.md.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "program.h"

namespace flow {

// The mean and the standard deviation of second derivatives worked in
// long double, as the program's statistics define them.
struct ReferenceStatistics {
  long double mean = 0, std_dev = 0;
};
ReferenceStatistics reference_statistics(std::span<const long double> d2);

// What a program measured of one curve's tested samples: the second
// derivatives it held and those the same formulas give in long double from
// the typed digits (the reference), the typed digits' bound on each sample
// (|W| r: empty when the values are taken as exact) and on the mean, and the
// first-order bound on the standard deviation (sum over the values of
// |d std / d v| r).
struct MeasuredRounding {
  std::span<const float> held_d2;
  std::span<const long double> reference_d2;
  ReferenceStatistics reference;
  float held_mean = 0, held_std_dev = 0;
  std::span<const double> typed_d2;
  double typed_mean = 0, typed_std_dev_first_order = 0;
};

// The allowances of a curve's band test from what was measured, for the
// tested samples `unusual` (indices into the spans):
//
//   sample  |held d2 - reference d2| + typed bound of the sample
//   mean    |held mean - reference mean| + typed bound of the mean
//   std     |held std - reference std| + typed bound of the std
RoundingAllowances rounding_allowances(const MeasuredRounding& measured,
                                       std::span<const int> unusual);

// Fills curve.rounding_floor and curve.unusual_classes.  An unusual sample
// stands outside the band mean -/+ factor x std_dev by its margin
// |d2 - mean| - factor x std_dev; when the margin is at most the sample's
// allowance plus the mean's plus |factor| times the standard deviation's,
// exact arithmetic on some value within the typed digits may put it inside:
// rounding noise.  Otherwise one at or below end_low or at or above
// end_high is an end effect; the rest are findings.
void classify_unusual(CurveSummary& curve, const FindingRules& rules);

// The margin by which unusual sample i stands outside the band, and the
// allowance rounding leaves it.
double band_margin(const CurveSummary& curve, std::size_t i);
double band_allowance(const CurveSummary& curve, const RoundingAllowances& rounding,
                      std::size_t i);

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
