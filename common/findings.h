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

// The mean and the standard deviation (over count - 1) of second
// derivatives, summed in long double.
struct ReferenceStatistics {
  double mean = 0, std_dev = 0;
};
ReferenceStatistics reference_statistics(std::span<const double> d2);

// What a program measured of one curve's tested samples.  The reference
// is the same formulas worked from the typed digits in a precision well
// beyond the held one; the typed bound of a sample is sum_j |W[k][j]| r_j,
// the most values within their typed digits can move it.
struct MeasuredRounding {
  // Of each unusual sample: its reference second derivative and its typed
  // bound.
  std::vector<double> unusual_reference, unusual_typed;
  ReferenceStatistics reference;
  float held_mean = 0, held_std_dev = 0;
  double largest_sample = 0;  // the largest |held d2 - reference d2| + typed bound of any sample
  // The typed bound of the mean (sum_j |c_j| r_j), the first order of the
  // standard deviation's (sum_j |d std / d v_j| r_j), and
  // sqrt(sum_k bound_k^2 / (N - 1)), which bounds the standard deviation of
  // the change values within their digits make in the samples.
  double typed_mean = 0, typed_std_dev_first_order = 0, typed_spread = 0;
  double reference_error = 0;  // the reference's own rounding in one sample's margin
};

// The allowances of a curve's band test from what was measured.
RoundingAllowances rounding_allowances(const MeasuredRounding& measured);

// A bound on the rounding of a reference worked in long double, in one
// sample's margin, from the curve's control points and the reference
// samples: the long-double form of the worst-case bound a sample's second
// derivative carries, with `roundings` long-double roundings in each value,
// `gain` / spacing^2 the second derivative's gain on a value error, and
// `d2_roundings` in each second derivative, for samples whose largest |d2|
// is `largest_d2` and whose |d2| sum to `sum_d2`; the sample, the mean and
// the standard deviation each carry it (docs/results-file.md).
struct ReferenceRounding {
  double roundings = 0, gain = 0, spacing = 0, d2_roundings = 0;
};
double reference_error(std::span<const double> thetas, std::span<const double> values,
                       const ReferenceRounding& model, double largest_d2, double sum_d2);

// Fills curve.fair_values and the suspect lists (station_fairing.h) from its
// control points and their typed digits, the values held in single
// precision when `values_single`, on up to `threads` threads.
void find_suspect_stations(CurveSummary& curve, bool values_single, int threads = 1);

// Fills curve.rounding_floor and curve.unusual_classes, the end zones from
// `rules` and the suspect stations first.  An unusual sample stands outside
// the band by its margin |d2 - mean| - factor x std_dev, taken on the
// reference (the held arithmetic's own error is thereby measured out); when
// that margin is at most the typed digits' bound on the sample plus the
// mean's plus |factor| times the standard deviation's, plus the reference's
// own rounding, values within the typed digits may put it inside the band:
// rounding noise.  Otherwise one at or below end_low or at or above
// end_high is an end effect, unless a suspect station lies in that end zone
// or next to it (the end condition does not explain a slip); the rest are
// findings.  Without a reference the held values stand in for it.  The
// suspects are found on up to `threads` threads, with the bits of one.
void classify_unusual(CurveSummary& curve, const FindingRules& rules, int threads = 1);

// The margin by which unusual sample i stands outside the reference band,
// and the allowance the typed digits and the reference's rounding leave it.
double band_margin(const CurveSummary& curve, const RoundingAllowances& rounding, std::size_t i);
double band_allowance(const CurveSummary& curve, const RoundingAllowances& rounding, std::size_t i);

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
