// Finding classes (see findings.h).
#include "findings.h"

#include <algorithm>
#include <cmath>

#include "suspects.h"

namespace flow {

namespace {

constexpr double kSingleUnit = 0x1p-24;  // half an ulp, relative: single precision
constexpr double kDoubleUnit = 0x1p-53;  // and double precision

// Whether a suspect station lies in an end zone or next to it: the first
// station past the last in the low zone, the last before the first in the
// high zone.
struct SuspectEnds {
  bool low = false, high = false;
};

SuspectEnds suspect_ends(const CurveSummary& curve) {
  SuspectEnds ends;
  const std::vector<double>& x = curve.control_thetas;
  // Stations [0, in_low) lie in the low zone, [in_high, n) in the high one.
  std::size_t in_low = 0, in_high = x.size();
  while (in_low < x.size() && x[in_low] <= curve.end_low) ++in_low;
  while (in_high > 0 && x[in_high - 1] >= curve.end_high) --in_high;
  for (int j : curve.suspect_stations) {
    const auto station = std::size_t(j);
    if (station <= in_low) ends.low = true;        // in the zone, or the first past it
    if (station + 1 >= in_high) ends.high = true;  // in the zone, or the last before it
  }
  return ends;
}

}  // namespace

void find_suspect_stations(CurveSummary& curve, bool values_single) {
  const StationTable table{curve.control_thetas, curve.control_values, curve.control_half_units,
                           values_single};
  SuspectStations found = find_suspects(table);
  curve.fair_values = std::move(found.fair);
  curve.suspect_stations = std::move(found.stations);
  curve.suspect_thetas.clear();
  curve.suspect_values.clear();
  curve.suspect_fairs.clear();
  for (int j : curve.suspect_stations) {
    curve.suspect_thetas.push_back(curve.control_thetas[std::size_t(j)]);
    curve.suspect_values.push_back(curve.control_values[std::size_t(j)]);
    curve.suspect_fairs.push_back(curve.fair_values[std::size_t(j)]);
  }
}

double rounding_floor(const CurveSummary& curve, const RoundingModel& model,
                      std::span<const float> tested_d2) {
  const std::vector<double>& x = curve.control_thetas;
  const std::vector<double>& v = curve.control_values;
  double largest_value = 0, largest_theta = 0, steepest = 0;
  for (std::size_t i = 0; i < v.size() && i < x.size(); ++i) {
    largest_value = std::max(largest_value, std::fabs(v[i]));
    largest_theta = std::max(largest_theta, std::fabs(x[i]));
    if (i > 0 && x[i] > x[i - 1]) {
      steepest = std::max(steepest, std::fabs(v[i] - v[i - 1]) / (x[i] - x[i - 1]));
    }
  }
  double largest_d2 = 0, sum_d2 = 0;
  for (float d2 : tested_d2) {
    if (!std::isfinite(d2)) continue;
    largest_d2 = std::max(largest_d2, std::fabs(double(d2)));
    sum_d2 += std::fabs(double(d2));
  }
  const double count = double(tested_d2.size());
  const double mean_d2 = count > 0 ? sum_d2 / count : 0.0;

  const double unit = model.values_single ? kSingleUnit : kDoubleUnit;
  const double value_error =
      model.value_roundings * unit * (largest_value + largest_theta * steepest);
  const double from_values =
      model.spacing > 0 ? model.d2_gain * value_error / (model.spacing * model.spacing) : 0.0;
  const double one_sample =
      from_values + model.d2_cut + model.d2_roundings * kSingleUnit * largest_d2;
  // Both the sample and the mean carry it; the mean also carries the
  // rounding of its single-precision running sum.
  return 2 * one_sample + count * kSingleUnit * mean_d2;
}

void classify_unusual(CurveSummary& curve, const RoundingModel& model,
                      std::span<const float> tested_d2) {
  curve.rounding_floor = rounding_floor(curve, model, tested_d2);
  curve.unusual_classes.clear();
  const SuspectEnds suspects = suspect_ends(curve);
  const std::size_t count = std::min(curve.unusual_d2.size(), curve.unusual_thetas.size());
  for (std::size_t i = 0; i < count; ++i) {
    const double deviation = std::fabs(double(curve.unusual_d2[i]) - double(curve.mean));
    const double theta = curve.unusual_thetas[i];
    FindingClass kind = FindingClass::finding;
    if (deviation <= curve.rounding_floor) {
      kind = FindingClass::rounding_noise;
    } else if ((theta <= curve.end_low && !suspects.low) ||
               (theta >= curve.end_high && !suspects.high)) {
      kind = FindingClass::end_effect;
    }
    curve.unusual_classes.push_back(kind);
  }
}

void classify_unusual(CurveSummary& curve, const FindingRules& rules,
                      std::span<const float> tested_d2) {
  curve.end_low = rules.end_low;
  curve.end_high = rules.end_high;
  find_suspect_stations(curve, rules.model.values_single);
  classify_unusual(curve, rules.model, tested_d2);
}

ClassCounts count_classes(const CurveSummary& curve) {
  ClassCounts counts;
  for (std::size_t i = 0; i < curve.unusual_samples.size(); ++i) ++counts[class_of(curve, i)];
  return counts;
}

double largest_excess(const CurveSummary& curve) {
  const double band = double(curve.factor) * double(curve.std_dev);
  if (!(std::fabs(band) > 0)) return -1;
  double largest = -1;
  for (std::size_t i = 0; i < curve.unusual_d2.size(); ++i) {
    if (class_of(curve, i) != FindingClass::finding) continue;
    largest = std::max(
        largest, std::fabs(double(curve.unusual_d2[i]) - double(curve.mean)) / std::fabs(band));
  }
  return largest;
}

}  // namespace flow
