// Suspect stations: each station of a curve against the value its
// neighbours predict for it (its fair value), and the stations that differ
// from it by more than the curve's own scatter and the deck's digits allow.
// Over double, alike for both programs; the method is written out in
// docs/results-file.md.
#pragma once

#include <array>
#include <span>
#include <vector>

namespace flow {

// Fewer stations than this give no fair value and no suspect: the cubic
// through four others needs a fifth station to judge.
constexpr int kFairStations = 5;

// A suspect's residual exceeds this many robust standard deviations of the
// curve's scatter, scaled by the spread its stencil gives to noise.
constexpr double kSuspectFactor = 6;

// The four stations a fair value is taken from and their Lagrange weights
// at the station judged: fair = sum of weight[k] * value[station[k]].
struct Stencil {
  std::array<int, 4> station{};
  std::array<double, 4> weight{};
};

// The stations of a curve as the program holds them, widened to double.
struct StationTable {
  std::span<const double> theta, value;
  // Half a unit of the last typed digit of each value (TypedNumber's
  // resolution); empty: unknown (0).
  std::span<const double> typed_resolution;
  bool single = true;  // thetas and values held in single precision (else double)
};

// Suspects, most suspect first, and the fair value of every station.
struct SuspectStations {
  std::vector<double> fair;   // per station; nan for fewer than kFairStations stations
  std::vector<int> stations;  // indices, most suspect first
};

// The four stations nearest to station i by index, other than i and any
// station `skip` marks (empty: none), two on each side where there are
// two, else as many more on the other side; false when there are not four.
bool nearest_stencil(int i, int count, const std::vector<char>& skip, Stencil* stencil);

// The cubic through the stencil's stations evaluated at theta[i]: fills
// the weights.
void lagrange_weights(std::span<const double> theta, int i, Stencil* stencil);

// The largest |value - fair| that the typed digits, the precision held and
// the double arithmetic alone can give at station i under `stencil`.
double resolution_floor(const StationTable& table, int i, const Stencil& stencil, double slope);

// The fair values and the suspect stations of one curve.  Linear in the
// stations, apart from the sort of the few that pass the first test; a long
// curve's passes over every station are shared among up to `threads`
// threads, with the bits of one.
SuspectStations find_suspects(const StationTable& table, int threads = 1);

// 100 * (value - fair) / |fair|; nan where the fair value is 0 or not finite.
double suspect_percent(double value, double fair);

}  // namespace flow
