// Finding classes (see findings.h).
#include "findings.h"

#include <algorithm>
#include <cmath>

namespace flow {

ReferenceStatistics reference_statistics(std::span<const long double> d2) {
  ReferenceStatistics stats;
  const std::size_t count = d2.size();
  if (count == 0) return stats;
  long double sum = 0;
  for (long double v : d2) sum += v;
  stats.mean = sum / static_cast<long double>(count);
  long double squares = 0;
  for (long double v : d2) squares += (v - stats.mean) * (v - stats.mean);
  stats.std_dev = count > 1 ? std::sqrt(squares / static_cast<long double>(count - 1)) : 0.0L;
  return stats;
}

namespace {

// The typed digits' bound on the standard deviation.  With b the change
// they make in the samples (|b_k| <= typed_d2[k]) and a the reference
// samples, std(a + b) <= std(a) + <grad, b> + std(b)^2 / (2 std(a)) (the
// square root lies under its tangent), and std(a + b) <= std(a) + std(b)
// (the triangle inequality); std(b) <= sqrt(sum typed_d2^2 / (N - 1)).
double typed_std_dev(const MeasuredRounding& m) {
  if (m.typed_d2.empty() || m.typed_d2.size() < 2) return m.typed_std_dev_first_order;
  double squares = 0;
  for (double b : m.typed_d2) squares += b * b;
  const double spread = std::sqrt(squares / double(m.typed_d2.size() - 1));
  const double reference = double(m.reference.std_dev);
  if (!(reference > 0)) return spread;
  return std::min(spread, m.typed_std_dev_first_order + spread * spread / (2 * reference));
}

double sample_allowance(const MeasuredRounding& m, std::size_t k) {
  const double arithmetic = std::fabs(double(m.held_d2[k]) - double(m.reference_d2[k]));
  return arithmetic + (k < m.typed_d2.size() ? m.typed_d2[k] : 0.0);
}

}  // namespace

RoundingAllowances rounding_allowances(const MeasuredRounding& m, std::span<const int> unusual) {
  RoundingAllowances out;
  out.mean = std::fabs(double(m.held_mean) - double(m.reference.mean)) + m.typed_mean;
  out.std_dev = std::fabs(double(m.held_std_dev) - double(m.reference.std_dev)) + typed_std_dev(m);
  const std::size_t count = std::min(m.held_d2.size(), m.reference_d2.size());
  for (std::size_t k = 0; k < count; ++k) out.largest = std::max(out.largest, sample_allowance(m, k));
  for (int k : unusual) {
    const bool tested = k >= 0 && std::size_t(k) < count;
    out.unusual.push_back(tested ? sample_allowance(m, std::size_t(k)) : 0.0);
  }
  return out;
}

double band_margin(const CurveSummary& curve, std::size_t i) {
  const double deviation = std::fabs(double(curve.unusual_d2[i]) - double(curve.mean));
  return deviation - double(curve.factor) * double(curve.std_dev);
}

double band_allowance(const CurveSummary& curve, const RoundingAllowances& rounding,
                      std::size_t i) {
  const double sample = i < rounding.unusual.size() ? rounding.unusual[i] : 0.0;
  return sample + rounding.mean + std::fabs(double(curve.factor)) * rounding.std_dev;
}

void classify_unusual(CurveSummary& curve, const FindingRules& rules) {
  curve.end_low = rules.end_low;
  curve.end_high = rules.end_high;
  const RoundingAllowances& rounding = rules.rounding;
  curve.rounding_floor = rounding.largest + rounding.mean +
                         std::fabs(double(curve.factor)) * rounding.std_dev;
  curve.unusual_classes.clear();
  const std::size_t count = std::min(curve.unusual_d2.size(), curve.unusual_thetas.size());
  for (std::size_t i = 0; i < count; ++i) {
    const double theta = curve.unusual_thetas[i];
    FindingClass kind = FindingClass::finding;
    if (band_margin(curve, i) <= band_allowance(curve, rounding, i)) {
      kind = FindingClass::rounding_noise;
    } else if (theta <= curve.end_low || theta >= curve.end_high) {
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
