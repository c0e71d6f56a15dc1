// The analyses of Tarnwick (natural cubic splines) and Oxmere (one Bezier
// curve) as functions from curves and settings to a result value, and the
// programs' deck reader.  No function here touches a file but the deck
// readers that are given a path; each call is independent of every other,
// so calls may run at once on several threads.
//
// The numbers are those the programs compute, bit for bit: the values each
// program holds in single precision (every Tarnwick value, the second
// derivatives, the statistics and the factors of both) come back as float
// or as a double widened from one (Result::values_single says which), the
// rest as the doubles Oxmere holds.  The error texts are the programs' own
// lines: a deck error names the deck file by the name the program reads
// (InputForTarnwickflow.dat, InputForOxmereflow.dat).
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace flowpassage {

// The project's version, "1.1.0".
const char* version();

// ---------------------------------------------------------------------------
// Inputs

// A Tarnwick curve: its stations (theta in degrees, value), in deck order,
// held in single precision as the deck reader holds them.
struct TarnwickCurve {
  std::vector<float> theta, value;
};

// Numbers as a deck typed them: each to the 64 bits of a long double, and
// half a unit of its last typed digit (a value typed 993.95 is known to
// +/-0.005).  The deck readers fill them; the finding classes measure the
// run's rounding against them and the suspect stations' floor takes in the
// resolution.  Left empty, the numbers given are taken as exact.
struct TypedNumbers {
  std::vector<long double> theta, value;  // theta: Tarnwick's stations only
  std::vector<double> resolution;         // of each value
};

struct TarnwickInput {
  TarnwickCurve area, ratio;
  float area_factor = 0, ratio_factor = 0;  // deviation factors
  float tt_position = 0;                    // the TT section position, degrees
  TypedNumbers area_typed, ratio_typed;     // the stations as typed, when read from a deck
};

// An Oxmere curve is its control values, interval count + 1 of them, at the
// implicit thetas i * (360 div intervals), or with `exact_thetas` (the
// programs' --exact-thetas) at i * 360 / intervals, so the last is at 360.
struct OxmereInput {
  std::vector<double> area, ratio;
  float area_factor = 0, ratio_factor = 0;
  double tt_position = 0;
  TypedNumbers area_typed, ratio_typed;  // the values as typed, when read from a deck
  bool exact_thetas = false;
};

// The most stations of a Tarnwick curve and the most intervals of an Oxmere
// curve (the programs' deck limits); at least 2 stations and 1 interval.
inline constexpr int kMaxTarnwickStations = 1000000;
inline constexpr int kMaxOxmereIntervals = 360;

// ---------------------------------------------------------------------------
// Results

enum class Status { complete, error };

// What an unusual sample is: a feature of the curve, the spread rounding
// alone gives, or the natural end condition's pull near an end.
enum class FindingClass { finding, rounding_noise, end_effect };

// "finding", "rounding noise", "end effect" (as the results file writes them).
const char* class_name(FindingClass finding_class);

// Unusual samples with consecutive sample indices, by their first and last
// theta.
struct ThetaRange {
  double first = 0, last = 0;
  int samples = 0;
};

struct CurveResult {
  int control_points = 0, intervals = 0;
  int sample_count = 0;  // samples the statistics see: 11 per interval
  std::vector<double> control_theta, control_value;
  // Every sample the statistics see, as the report's sample table shows it,
  // and its second derivative.
  std::vector<double> sample_theta, sample_value;
  std::vector<float> sample_d2;
  float factor = 0, mean = 0, std_dev = 0;
  // mean -/+ factor x std_dev as the unusual-sample test holds them.
  float band_lower = 0, band_upper = 0;
  // The most by which the held arithmetic and the deck's typed digits can
  // move a sample against the band (docs/results-file.md); the end zones: a
  // sample at or below end_low or at or above end_high lies where the end
  // condition holds the second derivative.
  double rounding_floor = 0, end_low = 0, end_high = 0;
  // The unusual samples, ascending: sample index, theta, second derivative,
  // the curve's value there and the class.
  std::vector<int> unusual_sample;
  std::vector<double> unusual_theta;
  std::vector<float> unusual_d2;
  std::vector<double> unusual_value;
  std::vector<FindingClass> unusual_class;
  std::vector<ThetaRange> ranges;          // of every unusual sample
  std::vector<ThetaRange> finding_ranges;  // of the findings alone
  // |d2 - mean| / (factor x std_dev) of the findings, the largest; negative
  // when there is no finding or the band has no width.
  double largest_excess = -1;
  // The fair value of every station (control point), from the cubic through
  // the four nearest other stations that are not suspect; nan for a curve
  // of fewer than five stations.
  std::vector<double> fair;
  // The suspect stations, most suspect first: station index, theta, value
  // and fair value.
  std::vector<int> suspect_station;
  std::vector<double> suspect_theta, suspect_value, suspect_fair;
};

// The rows of the unified data file, in its order; nan where a curve has no
// record for the row.
struct UnifiedRows {
  std::vector<double> theta, area, ratio, area_over_q1, ratio_over_q2;
};

struct Result {
  Status status = Status::error;
  // The lines the program prints for the analysis, blank ones left out: the
  // error's lines, or on a complete run any warning (none, mostly).
  std::vector<std::string> messages;
  bool values_single = true;  // Tarnwick: thetas, values, Q1, Q2 held as float
  double tt_position = 0, q1 = 0, q2 = 0;
  // The theta of each curve's point where Q1 (Q2) was taken: the TT
  // position, but on an Oxmere curve whose whole-degree control thetas end
  // short of 360, where it is tt_position / 360 x the last control theta.
  double q1_theta = 0, q2_theta = 0;
  bool exact_thetas = false;  // Oxmere's control thetas at i * 360 / intervals
  // An error of the analysis that came from a value it worked out from the
  // finite inputs growing too large for its precision (the lines call that
  // value not finite).
  bool overflowed = false;
  CurveResult area, ratio;  // filled when complete
  UnifiedRows unified;
  bool complete() const { return status == Status::complete; }
};

// ---------------------------------------------------------------------------
// Analyses

// The analysis of a deck with these values: the programs' stages without
// their files.  An error of the analysis (a spline that cannot be fitted, a
// TT section position outside the curve, ...) is a Result with status error
// and the program's lines.  Inputs a deck cannot give throw
// std::invalid_argument: lists of unequal length, a count outside the
// limits above, a value that is not finite.
// `threads`: at most this many threads for the analysis (Tarnwick: both
// curves side by side and the samples of each in parts; Oxmere: the curve
// evaluation), 0 for one per core (the result does not depend on it);
// below 0 throws std::invalid_argument.
Result analyse_tarnwick(const TarnwickInput& input, int threads);
Result analyse_tarnwick(const TarnwickInput& input);  // on one thread
Result analyse_oxmere(const OxmereInput& input, int threads = 1);

// ---------------------------------------------------------------------------
// Decks

// A deck read by a program's own reader: the inputs, or the error lines the
// program prints for it.
template <typename Input>
struct Deck {
  Status status = Status::error;  // complete: the whole deck was read
  std::vector<std::string> messages;
  std::string title;  // the deck's first line
  Input input;
  bool complete() const { return status == Status::complete; }
};
using TarnwickDeck = Deck<TarnwickInput>;
using OxmereDeck = Deck<OxmereInput>;

// A deck from its text, or from a file (whose open or read failure gives
// the program's lines for it, naming `path`).
TarnwickDeck read_tarnwick_deck(std::string_view text);
TarnwickDeck read_tarnwick_deck_file(const std::filesystem::path& path);
OxmereDeck read_oxmere_deck(std::string_view text);
OxmereDeck read_oxmere_deck_file(const std::filesystem::path& path);

}  // namespace flowpassage
