// Finding classes (see findings.h).
#include "findings.h"

#include <algorithm>
#include <cmath>

#include "station_fairing.h"

namespace flow {

ReferenceStatistics reference_statistics(std::span<const double> d2) {
  ReferenceStatistics stats;
  const std::size_t count = d2.size();
  if (count == 0) return stats;
  long double sum = 0;
  for (double v : d2) sum += v;
  const long double mean = sum / static_cast<long double>(count);
  long double squares = 0;
  for (double v : d2) squares += (v - mean) * (v - mean);
  stats.mean = double(mean);
  stats.std_dev =
      count > 1 ? double(std::sqrt(squares / static_cast<long double>(count - 1))) : 0.0;
  return stats;
}

// ---------------------------------------------------------------------------
// The allowances

namespace {

// The typed digits' bound on the standard deviation.  With b the change
// they make in the samples and a the reference samples,
// std(a + b) <= std(a) + <grad, b> + std(b)^2 / (2 std(a)) (the square root
// lies under its tangent), and std(a + b) <= std(a) + std(b) (the triangle
// inequality).
double typed_std_dev(const MeasuredRounding& m) {
  const double spread = m.typed_spread;
  const double reference = m.reference.std_dev;
  if (!(reference > 0)) return spread;
  return std::min(spread, m.typed_std_dev_first_order + spread * spread / (2 * reference));
}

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

void find_suspect_stations(CurveSummary& curve, bool values_single, int threads) {
  // The typed digits only where they cover every station.
  std::span<const double> typed;
  if (curve.typed_resolution.size() == curve.control_values.size()) typed = curve.typed_resolution;
  const StationTable table{curve.control_thetas, curve.control_values, typed, values_single};
  SuspectStations found = find_suspects(table, threads);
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

RoundingAllowances rounding_allowances(const MeasuredRounding& m) {
  RoundingAllowances out;
  out.reference_d2 = m.unusual_reference;
  out.typed_d2 = m.unusual_typed;
  out.reference_mean = m.reference.mean;
  out.reference_std_dev = m.reference.std_dev;
  out.typed_mean = m.typed_mean;
  out.typed_std_dev = typed_std_dev(m);
  out.reference_error = m.reference_error;
  out.floor_sample = m.largest_sample + std::fabs(double(m.held_mean) - m.reference.mean) +
                     out.typed_mean + m.reference_error;
  out.floor_std_dev = std::fabs(double(m.held_std_dev) - m.reference.std_dev) + out.typed_std_dev;
  return out;
}

double reference_error(std::span<const double> thetas, std::span<const double> values,
                       const ReferenceRounding& model, double largest_d2, double sum_d2) {
  constexpr double unit = 0x1p-64;  // half an ulp, relative, of a long double
  double largest_value = 0, largest_theta = 0, steepest = 0;
  for (std::size_t i = 0; i < values.size() && i < thetas.size(); ++i) {
    largest_value = std::max(largest_value, std::fabs(values[i]));
    largest_theta = std::max(largest_theta, std::fabs(thetas[i]));
    if (i > 0 && thetas[i] > thetas[i - 1]) {
      steepest =
          std::max(steepest, std::fabs(values[i] - values[i - 1]) / (thetas[i] - thetas[i - 1]));
    }
  }
  const double value_error = model.roundings * unit * (largest_value + largest_theta * steepest);
  const double from_values =
      model.spacing > 0 ? model.gain * value_error / (model.spacing * model.spacing) : 0.0;
  const double one_sample = from_values + model.d2_roundings * unit * largest_d2;
  // The sample, the mean and the standard deviation (at the factors decks
  // use) each carry it, and the mean its running sum besides.
  return 4 * one_sample + unit * sum_d2;
}

// ---------------------------------------------------------------------------
// The classes

namespace {

bool measured(const CurveSummary& curve, const RoundingAllowances& rounding) {
  return rounding.reference_d2.size() == curve.unusual_d2.size();
}

}  // namespace

double band_margin(const CurveSummary& curve, const RoundingAllowances& rounding, std::size_t i) {
  const bool reference = measured(curve, rounding);
  const double d2 = reference ? rounding.reference_d2[i] : double(curve.unusual_d2[i]);
  const double mean = reference ? rounding.reference_mean : double(curve.mean);
  const double std_dev = reference ? rounding.reference_std_dev : double(curve.std_dev);
  return std::fabs(d2 - mean) - double(curve.factor) * std_dev;
}

double band_allowance(const CurveSummary& curve, const RoundingAllowances& rounding,
                      std::size_t i) {
  const double sample = i < rounding.typed_d2.size() ? rounding.typed_d2[i] : 0.0;
  return sample + rounding.typed_mean + std::fabs(double(curve.factor)) * rounding.typed_std_dev +
         rounding.reference_error;
}

void classify_unusual(CurveSummary& curve, const FindingRules& rules, int threads) {
  curve.end_low = rules.end_low;
  curve.end_high = rules.end_high;
  find_suspect_stations(curve, rules.values_single, threads);
  const RoundingAllowances& rounding = rules.rounding;
  curve.rounding_floor =
      rounding.floor_sample + std::fabs(double(curve.factor)) * rounding.floor_std_dev;
  curve.unusual_classes.clear();
  const SuspectEnds suspects = suspect_ends(curve);
  const std::size_t count = std::min(curve.unusual_d2.size(), curve.unusual_thetas.size());
  for (std::size_t i = 0; i < count; ++i) {
    const double theta = curve.unusual_thetas[i];
    FindingClass kind = FindingClass::finding;
    if (band_margin(curve, rounding, i) <= band_allowance(curve, rounding, i)) {
      kind = FindingClass::rounding_noise;
    } else if ((theta <= curve.end_low && !suspects.low) ||
               (theta >= curve.end_high && !suspects.high)) {
      kind = FindingClass::end_effect;
    }
    curve.unusual_classes.push_back(kind);
  }
}

ClassCounts count_classes(const CurveSummary& curve) {
  ClassCounts counts;
  for (std::size_t i = 0; i < curve.unusual_samples.size(); ++i) ++counts[class_of(curve, i)];
  return counts;
}

double largest_excess(const CurveSummary& curve) {
  const double band = double(curve.factor) * double(curve.std_dev);
  // Written as a negated test so that a NaN band is refused along with a zero one. With factor 3
  // and std_dev 0.5 the band is 1.5, and a finding 3 away from the mean gives 2.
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
