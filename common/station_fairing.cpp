// Suspect stations (see station_fairing.h).
#include "station_fairing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "thread_pool.h"

namespace flow {

namespace {

constexpr double kSingleUnit = 0x1p-24;  // half an ulp, relative: single precision
constexpr double kDoubleUnit = 0x1p-53;  // and double precision
// The median of |x| times this is the standard deviation of normal noise.
constexpr double kRobustScale = 1.4826;
// Roundings of double arithmetic in four weights and their sum, generously.
constexpr double kArithmeticRoundings = 64;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double fair_of(std::span<const double> value, const Stencil& stencil) {
  double sum = 0;
  for (int k = 0; k < 4; ++k) sum += stencil.weight[k] * value[stencil.station[k]];
  return sum;
}

// How much a station's residual spreads noise of one standard deviation in
// every value: sqrt(1 + sum of w^2).
double noise_gain(const Stencil& stencil) {
  double sum = 1;
  for (double w : stencil.weight) sum += w * w;
  return std::sqrt(sum);
}

// One station against a stencil: its residual and the least residual that
// makes it suspect.
struct Judgement {
  double fair = kNaN, residual = kNaN, threshold = 0;
  bool suspect() const { return std::isfinite(residual) && std::fabs(residual) > threshold; }
};

// The least residual that makes station i suspect under a stencil whose
// weights are known, and whose noise gain is `gain`.
double threshold_of(const StationTable& table, int i, const Stencil& stencil, double gain,
                    double sigma, double slope) {
  return std::max(kSuspectFactor * sigma * gain, resolution_floor(table, i, stencil, slope));
}

Judgement judge(const StationTable& table, int i, Stencil& stencil, double sigma, double slope) {
  lagrange_weights(table.theta, i, &stencil);
  Judgement out;
  out.fair = fair_of(table.value, stencil);
  out.residual = table.value[i] - out.fair;
  out.threshold = threshold_of(table, i, stencil, noise_gain(stencil), sigma, slope);
  return out;
}

// A stencil of no skipped station holds stations within this many of its
// own.
constexpr int kReach = 4;

// Calls work(from, to, block) over consecutive blocks of the stations
// 0..n-1, on up to `threads` threads; a block is long enough to pay for
// its thread.  Each station's result is worked alone, so the blocks give
// the bits one pass gives.
constexpr int kBlockStations = 8192;

int block_count(int n, int threads) { return std::max(1, std::min(threads, n / kBlockStations)); }

template <typename Work>
void over_blocks(int n, int blocks, Work&& work) {
  parallel_for(blocks, blocks, [&](int b) {
    const auto bound = [&](int k) { return int(std::int64_t(n) * k / blocks); };
    work(bound(b), bound(b + 1), b);
  });
}

// What the first pass works out of each station with its own stencil.
struct FirstPass {
  std::vector<Stencil> stencils;
  std::vector<double> residual, gain;
  std::vector<double>
      scaled;        // |residual| / gain, infinite where not a number (robust_sigma takes it)
  double slope = 0;  // the steepest |dv / dtheta| between neighbouring stations
};

FirstPass first_pass(const StationTable& table, int n, int blocks, std::vector<double>& fair) {
  FirstPass pass;
  pass.stencils.resize(std::size_t(n));
  pass.residual.resize(std::size_t(n));
  pass.gain.resize(std::size_t(n));
  pass.scaled.resize(std::size_t(n));
  std::vector<double> steepest(static_cast<std::size_t>(blocks), 0.0);
  over_blocks(n, blocks, [&](int from, int to, int block) {
    double slope = 0;
    for (int i = from; i < to; ++i) {
      const auto at = std::size_t(i);
      Stencil& stencil = pass.stencils[at];
      nearest_stencil(i, n, {}, &stencil);
      lagrange_weights(table.theta, i, &stencil);
      fair[at] = fair_of(table.value, stencil);
      pass.residual[at] = table.value[at] - fair[at];
      pass.gain[at] = noise_gain(stencil);
      const double z = std::fabs(pass.residual[at]) / pass.gain[at];
      pass.scaled[at] = std::isfinite(z) ? z : std::numeric_limits<double>::infinity();
      if (i == 0) continue;
      const double h = table.theta[at] - table.theta[at - 1];
      if (h > 0) slope = std::max(slope, std::fabs(table.value[at] - table.value[at - 1]) / h);
    }
    steepest[std::size_t(block)] = slope;
  });
  for (double slope : steepest) pass.slope = std::max(pass.slope, slope);  // max: in any order
  return pass;
}

// How well a slip at station j alone explains the residuals: the residual
// pattern a slip at j leaves is its own station at +1 and each station
// whose stencil uses j at -w; the score is the residuals' projection on
// that pattern, |a . r| / |a|.  The slipped station scores highest even at
// the ends, where a slip at the second station leaves four times its size
// in the first station's residual.  Each station gathers the stencils
// that use it in increasing station order, the order their sums always
// took.
double slip_score(const FirstPass& pass, int n, int j) {
  double dot = pass.residual[std::size_t(j)], norm2 = 1.0;
  const auto use = [&](int i, std::size_t k) {
    const double w = pass.stencils[std::size_t(i)].weight[k];
    dot -= w * pass.residual[std::size_t(i)];
    norm2 += w * w;
  };
  if (j > kReach && j + kReach + 1 < n) {
    // Only the two stations on each side use j: theirs are the stencils
    // i - 2, i - 1, i + 1, i + 2, and no end station's reaches this far.
    use(j - 2, 3);
    use(j - 1, 2);
    use(j + 1, 1);
    use(j + 2, 0);
  } else {
    for (int i = std::max(0, j - kReach); i <= std::min(n - 1, j + kReach); ++i) {
      const std::array<int, 4>& station = pass.stencils[std::size_t(i)].station;
      for (std::size_t k = 0; k < 4; ++k) {
        if (station[k] == j) use(i, k);
      }
    }
  }
  return std::fabs(dot) / std::sqrt(norm2);
}

std::vector<double> slip_scores(const FirstPass& pass, int n, int blocks) {
  std::vector<double> score(static_cast<std::size_t>(n));
  over_blocks(n, blocks, [&](int from, int to, int) {
    for (int j = from; j < to; ++j) score[std::size_t(j)] = slip_score(pass, n, j);
  });
  return score;
}

bool uses_any(const Stencil& stencil, const std::vector<char>& marked) {
  return std::any_of(stencil.station.begin(), stencil.station.end(),
                     [&](int j) { return marked[std::size_t(j)] != 0; });
}

// The robust scale of the curve's scatter: 1.4826 times the median of
// |residual| / gain over the stations, with the station a slip most likely
// explains (`left_out`) left out and the stations whose stencil used it
// judged by a stencil that skips it.  A slip moves the residuals of up to
// six stations, most of a short curve; so left out, it cannot widen the
// scale that judges it.  The median is a value of the set, whatever the
// order it is gathered in.
double robust_sigma(const StationTable& table, FirstPass& pass, int left_out) {
  const int n = int(pass.residual.size());
  std::vector<char> skip(std::size_t(n), 0);
  skip[std::size_t(left_out)] = 1;
  std::vector<double> scaled = std::move(pass.scaled);
  for (int i = std::max(0, left_out - kReach); i <= std::min(n - 1, left_out + kReach); ++i) {
    Stencil stencil = pass.stencils[std::size_t(i)];
    if (i == left_out || !uses_any(stencil, skip) || !nearest_stencil(i, n, skip, &stencil)) {
      continue;
    }
    lagrange_weights(table.theta, i, &stencil);
    const double r = table.value[std::size_t(i)] - fair_of(table.value, stencil);
    const double z = std::fabs(r) / noise_gain(stencil);
    scaled[std::size_t(i)] = std::isfinite(z) ? z : std::numeric_limits<double>::infinity();
  }
  scaled[std::size_t(left_out)] = scaled.back();  // the order of the set does not matter
  scaled.pop_back();
  const auto middle = scaled.begin() + std::ptrdiff_t(scaled.size() / 2);
  std::nth_element(scaled.begin(), middle, scaled.end());
  return kRobustScale * *middle;
}

// The stations that pass the first test, each against its own stencil,
// in increasing order.
std::vector<int> first_test(const StationTable& table, const FirstPass& pass,
                            const std::vector<double>& fair, double sigma, int blocks) {
  std::vector<std::vector<int>> flagged(static_cast<std::size_t>(blocks));
  over_blocks(int(fair.size()), blocks, [&](int from, int to, int block) {
    for (int i = from; i < to; ++i) {
      const auto at = std::size_t(i);
      const Judgement first{
          fair[at], pass.residual[at],
          threshold_of(table, i, pass.stencils[at], pass.gain[at], sigma, pass.slope)};
      if (first.suspect()) flagged[std::size_t(block)].push_back(i);
    }
  });
  std::vector<int> all = std::move(flagged[0]);
  for (std::size_t b = 1; b < flagged.size(); ++b) {
    all.insert(all.end(), flagged[b].begin(), flagged[b].end());
  }
  return all;
}

}  // namespace

bool nearest_stencil(int i, int count, const std::vector<char>& skip, Stencil* stencil) {
  if (skip.empty() && i >= 2 && i + 2 < count) {  // two free on each side
    stencil->station = {i - 2, i - 1, i + 1, i + 2};
    return true;
  }
  const auto free_at = [&](int j) { return j != i && (skip.empty() || skip[std::size_t(j)] == 0); };
  std::array<int, 4> left{}, right{};
  int found_left = 0, found_right = 0;
  for (int j = i - 1; j >= 0 && found_left < 4; --j)
    if (free_at(j)) left[std::size_t(found_left++)] = j;
  for (int j = i + 1; j < count && found_right < 4; ++j)
    if (free_at(j)) right[std::size_t(found_right++)] = j;
  int take_left = std::min(2, found_left), take_right = std::min(2, found_right);
  while (take_left + take_right < 4 && take_left < found_left) ++take_left;
  while (take_left + take_right < 4 && take_right < found_right) ++take_right;
  if (take_left + take_right < 4) return false;
  std::size_t k = 0;
  for (int m = take_left - 1; m >= 0; --m) stencil->station[k++] = left[std::size_t(m)];
  for (int m = 0; m < take_right; ++m) stencil->station[k++] = right[std::size_t(m)];
  return true;
}

void lagrange_weights(std::span<const double> theta, int i, Stencil* stencil) {
  const double x = theta[std::size_t(i)];
  for (std::size_t k = 0; k < 4; ++k) {
    const double xk = theta[std::size_t(stencil->station[k])];
    double w = 1;
    for (std::size_t m = 0; m < 4; ++m) {
      if (m == k) continue;
      const double xm = theta[std::size_t(stencil->station[m])];
      w *= (x - xm) / (xk - xm);
    }
    stencil->weight[k] = w;
  }
}

double resolution_floor(const StationTable& table, int i, const Stencil& stencil, double slope) {
  const auto half_unit = [&](int j) {
    return table.typed_resolution.empty() ? 0.0 : table.typed_resolution[std::size_t(j)];
  };
  double typed = half_unit(i);
  double values = std::fabs(table.value[std::size_t(i)]);
  double thetas = std::fabs(table.theta[std::size_t(i)]);
  for (std::size_t k = 0; k < 4; ++k) {
    const int j = stencil.station[k];
    const double w = std::fabs(stencil.weight[k]);
    typed += w * half_unit(j);
    values += w * std::fabs(table.value[std::size_t(j)]);
    thetas += w * std::fabs(table.theta[std::size_t(j)]);
  }
  const double unit = table.single ? kSingleUnit : kDoubleUnit;
  // A theta held off by d moves the curve's value there by about slope * d;
  // twice the steepest secant stands for the steepest tangent.
  return typed + (unit + kArithmeticRoundings * kDoubleUnit) * values + unit * 2 * slope * thetas;
}

SuspectStations find_suspects(const StationTable& table, int threads) {
  SuspectStations out;
  const int n = int(std::min(table.theta.size(), table.value.size()));
  out.fair.assign(std::size_t(n), kNaN);
  if (n < kFairStations) return out;

  const int blocks = block_count(n, threads);
  FirstPass pass = first_pass(table, n, blocks, out.fair);
  const std::vector<double> score = slip_scores(pass, n, blocks);
  const int likeliest = int(std::max_element(score.begin(), score.end()) - score.begin());
  const double sigma = robust_sigma(table, pass, likeliest);
  std::vector<int> flagged = first_test(table, pass, out.fair, sigma, blocks);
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
    if (!judge(table, j, stencil, sigma, pass.slope).suspect()) continue;
    suspect[std::size_t(j)] = 1;
    out.stations.push_back(j);
  }

  // The fair values of the stations whose stencil used a suspect, and of
  // the suspects themselves, from the nearest stations that are not: all
  // lie within a stencil's reach of a suspect.
  std::vector<int> near = out.stations;
  std::sort(near.begin(), near.end());
  int next = 0;  // the stations below it are done
  for (int j : near) {
    const int last = std::min(n - 1, j + kReach);
    for (int i = std::max(next, j - kReach); i <= last; ++i) {
      if (!suspect[std::size_t(i)] && !uses_any(pass.stencils[std::size_t(i)], suspect)) continue;
      Stencil stencil;
      if (!nearest_stencil(i, n, suspect, &stencil)) continue;
      lagrange_weights(table.theta, i, &stencil);
      out.fair[std::size_t(i)] = fair_of(table.value, stencil);
    }
    next = std::max(next, last + 1);
  }
  return out;
}

double suspect_percent(double value, double fair) {
  if (!std::isfinite(fair) || fair == 0) return kNaN;
  return 100 * (value - fair) / std::fabs(fair);
}

}  // namespace flow
