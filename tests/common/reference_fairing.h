// The suspect stations worked one station after another, as they were
// before their passes ran in blocks: the reference the blocked passes must
// match bit for bit (tests/common/unit_station_fairing.cpp).
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "common/station_fairing.h"

namespace fairing_reference {

using flow::kFairStations;
using flow::kSuspectFactor;
using flow::lagrange_weights;
using flow::nearest_stencil;
using flow::resolution_floor;
using flow::StationTable;
using flow::Stencil;
using flow::SuspectStations;

namespace detail {

constexpr double kRobustScale = 1.4826;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

inline double fair_of(std::span<const double> value, const Stencil& stencil) {
  double sum = 0;
  for (int k = 0; k < 4; ++k) sum += stencil.weight[k] * value[stencil.station[k]];
  return sum;
}

// How much a station's residual spreads noise of one standard deviation in
// every value: sqrt(1 + sum of w^2).
inline double noise_gain(const Stencil& stencil) {
  double sum = 1;
  for (double w : stencil.weight) sum += w * w;
  return std::sqrt(sum);
}

// The steepest |dv / dtheta| between neighbouring stations.
inline double steepest_slope(std::span<const double> theta, std::span<const double> value) {
  double steepest = 0;
  for (std::size_t i = 1; i < value.size(); ++i) {
    const double h = theta[i] - theta[i - 1];
    if (h > 0) steepest = std::max(steepest, std::fabs(value[i] - value[i - 1]) / h);
  }
  return steepest;
}

// One station against a stencil: its residual and the least residual that
// makes it suspect.
struct Judgement {
  double fair = kNaN, residual = kNaN, threshold = 0;
  bool suspect() const { return std::isfinite(residual) && std::fabs(residual) > threshold; }
};

// The least residual that makes station i suspect under a stencil whose
// weights are known.
inline double threshold_of(const StationTable& table, int i, const Stencil& stencil, double sigma,
                           double slope) {
  return std::max(kSuspectFactor * sigma * noise_gain(stencil),
                  resolution_floor(table, i, stencil, slope));
}

inline Judgement judge(const StationTable& table, int i, Stencil& stencil, double sigma,
                       double slope) {
  lagrange_weights(table.theta, i, &stencil);
  Judgement out;
  out.fair = fair_of(table.value, stencil);
  out.residual = table.value[i] - out.fair;
  out.threshold = threshold_of(table, i, stencil, sigma, slope);
  return out;
}

// How well a slip at station j alone explains the residuals: the residual
// pattern a slip at j leaves is its own station at +1 and each station
// whose stencil uses j at -w; the score is the residuals' projection on
// that pattern, |a . r| / |a|.  The slipped station scores highest even at
// the ends, where a slip at the second station leaves four times its size
// in the first station's residual.
inline std::vector<double> slip_scores(const std::vector<double>& residual,
                                       const std::vector<Stencil>& stencils) {
  std::vector<double> dot = residual, norm2(residual.size(), 1.0);
  for (std::size_t i = 0; i < residual.size(); ++i) {
    for (int k = 0; k < 4; ++k) {
      const auto j = std::size_t(stencils[i].station[k]);
      dot[j] -= stencils[i].weight[k] * residual[i];
      norm2[j] += stencils[i].weight[k] * stencils[i].weight[k];
    }
  }
  for (std::size_t j = 0; j < dot.size(); ++j) dot[j] = std::fabs(dot[j]) / std::sqrt(norm2[j]);
  return dot;
}

inline bool uses_any(const Stencil& stencil, const std::vector<char>& marked) {
  return std::any_of(stencil.station.begin(), stencil.station.end(),
                     [&](int j) { return marked[std::size_t(j)] != 0; });
}

// The robust scale of the curve's scatter: 1.4826 times the median of
// |residual| / gain over the stations, with the station a slip most likely
// explains (`left_out`) left out and the stations whose stencil used it
// judged by a stencil that skips it.  A slip moves the residuals of up to
// six stations, most of a short curve; so left out, it cannot widen the
// scale that judges it.
inline double robust_sigma(const StationTable& table, const std::vector<double>& residual,
                           const std::vector<Stencil>& stencils, int left_out) {
  const int n = int(residual.size());
  std::vector<char> skip(residual.size(), 0);
  skip[std::size_t(left_out)] = 1;
  std::vector<double> scaled;
  scaled.reserve(residual.size());
  for (int i = 0; i < n; ++i) {
    if (i == left_out) continue;
    Stencil stencil = stencils[std::size_t(i)];
    double r = residual[std::size_t(i)];
    if (uses_any(stencil, skip) && nearest_stencil(i, n, skip, &stencil)) {
      lagrange_weights(table.theta, i, &stencil);
      r = table.value[std::size_t(i)] - fair_of(table.value, stencil);
    }
    const double z = std::fabs(r) / noise_gain(stencil);
    scaled.push_back(std::isfinite(z) ? z : std::numeric_limits<double>::infinity());
  }
  const auto middle = scaled.begin() + std::ptrdiff_t(scaled.size() / 2);
  std::nth_element(scaled.begin(), middle, scaled.end());
  return kRobustScale * *middle;
}

}  // namespace detail

using namespace detail;

inline SuspectStations find_suspects(const StationTable& table) {
  SuspectStations out;
  const int n = int(std::min(table.theta.size(), table.value.size()));
  out.fair.assign(std::size_t(n), kNaN);
  if (n < kFairStations) return out;

  // A skip list that marks nothing: the general search, not its shortcut.
  const std::vector<char> none(std::size_t(n), 0);
  std::vector<Stencil> stencils(static_cast<std::size_t>(n));
  std::vector<double> residual(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    Stencil& stencil = stencils[std::size_t(i)];
    nearest_stencil(i, n, none, &stencil);
    lagrange_weights(table.theta, i, &stencil);
    out.fair[std::size_t(i)] = fair_of(table.value, stencil);
    residual[std::size_t(i)] = table.value[std::size_t(i)] - out.fair[std::size_t(i)];
  }
  const std::vector<double> score = slip_scores(residual, stencils);
  const int likeliest = int(std::max_element(score.begin(), score.end()) - score.begin());
  const double sigma = robust_sigma(table, residual, stencils, likeliest);
  const double slope = steepest_slope(table.theta, table.value);

  // The first test, each station against its own stencil, whose weights,
  // fair value and residual are those worked out above.
  std::vector<int> flagged;
  for (int i = 0; i < n; ++i) {
    const Stencil& stencil = stencils[std::size_t(i)];
    const Judgement first{out.fair[std::size_t(i)], residual[std::size_t(i)],
                          threshold_of(table, i, stencil, sigma, slope)};
    if (first.suspect()) flagged.push_back(i);
  }
  if (flagged.empty()) return out;

  // Then in the order of their slip scores, each judged again by a stencil
  // that skips the suspects accepted before it, so that a slip's
  // neighbours, whose residuals it moved, are not named with it.
  std::stable_sort(flagged.begin(), flagged.end(),
                   [&](int a, int b) { return score[std::size_t(a)] > score[std::size_t(b)]; });
  std::vector<char> suspect(std::size_t(n), 0);
  for (int j : flagged) {
    Stencil stencil;
    if (!nearest_stencil(j, n, suspect, &stencil)) continue;
    if (!judge(table, j, stencil, sigma, slope).suspect()) continue;
    suspect[std::size_t(j)] = 1;
    out.stations.push_back(j);
  }

  // The fair values of the stations whose stencil used a suspect, and of
  // the suspects themselves, from the nearest stations that are not.
  for (int i = 0; i < n; ++i) {
    if (!suspect[std::size_t(i)] && !uses_any(stencils[std::size_t(i)], suspect)) continue;
    Stencil stencil;
    if (!nearest_stencil(i, n, suspect, &stencil)) continue;
    lagrange_weights(table.theta, i, &stencil);
    out.fair[std::size_t(i)] = fair_of(table.value, stencil);
  }
  return out;
}

}  // namespace fairing_reference
