// Stage operations of Tarnwick, the cubic-spline analyser.
//
// Every real value is held in single precision; arithmetic inside one
// formula is carried out in double precision and rounded to float where the
// value is held.  A stage that can fail returns a Status; none of them
// prints or writes: the run driver turns a status into the program's
// message (messages.h) and the report formats what the stages computed
// (report.h).
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/deck_reader.h"
#include "common/program.h"
#include "format.h"

namespace tarnwick {

// What a fallible stage found.
enum class Status {
  // Reading the deck: the shared reader's statuses, value for value.
  ok = int(flow::ReadStatus::ok),
  missing = int(flow::ReadStatus::missing),            // the file ended before the number
  not_a_number = int(flow::ReadStatus::not_a_number),  // something else stands where the number
                                                       // belongs, or the number runs on into
                                                       // other characters ("2,5", "37.0")
  not_finite = int(flow::ReadStatus::not_finite),      // nan, inf, infinity, or beyond the float
                                                       // range
  out_of_range = int(flow::ReadStatus::out_of_range),  // a count outside its admissible range
  read_error = int(flow::ReadStatus::read_error),      // the file could not be read
  // Fitting the spline.
  narrow_interval,   // a knot interval narrower than TINY (or not a number)
  zero_first_pivot,  // the system's first pivot below TINY in magnitude
  small_pivot,       // a later pivot below TINY in magnitude
  // Evaluating the spline.
  too_few_knots,  // fewer than two knots to search
  outside_knots,  // the abscissa below the first knot, above or at the last
  equal_knots,    // the located interval narrower than TINY
};

// Smallest admissible knot interval width and pivot of the spline system.
constexpr double TINY = 1e-20;

// Sample intervals of a curve with `points` control points: 11 per interval.
constexpr int sample_count(int points) { return kFormat.samples_per_interval * (points - 1); }

// The two curves of a run.
enum class CurveId { area, ratio };

// A list of thetas and their values, in step.
struct PointList {
  std::vector<float> thetas, values;
  int size() const { return static_cast<int>(thetas.size()); }
};

// A curve's stations as the deck typed them (flow::typed_number): what the
// rounding of the run is measured against, and the resolution the suspect
// stations' floor takes in.  Empty for stations given as
// numbers, which are taken as exact.
struct TypedPoints {
  std::vector<long double> thetas, values;
  std::vector<double> resolution;  // of each value: half a unit of its last typed digit
};

// ---------------------------------------------------------------------------
// Input deck (deck.cpp)

// Each reader consumes its part of the deck and reports whether its number
// could be read.  Counts are checked against [min_count, max_count].  A
// number must end at white space or the end of the deck and be finite.
// `start` (when given) gets the stream position at which the read of the
// item began, after the lines it skips: of the failing item for the pairs.
Status read_header_count(std::FILE* deck, int* count, int min_count, int max_count,
                         long* start = nullptr);
// `typed` (when given) gets each pair as `text`, the text `deck` reads,
// typed it.
Status read_point_pairs(std::FILE* deck, float* thetas, float* values, int count, int* failed_index,
                        bool* failed_theta, long* failed_start = nullptr,
                        TypedPoints* typed = nullptr, const std::string* text = nullptr);
Status read_label_count(std::FILE* deck, int* count, int min_count, int max_count,
                        long* start = nullptr);
Status read_label_value(std::FILE* deck, float* value, long* start = nullptr);

// The shared reader's status as a stage status, and back for a deck status.
inline Status to_status(flow::ReadStatus status) { return static_cast<Status>(status); }
inline flow::ReadStatus to_read_status(Status status) {
  return status <= Status::read_error ? static_cast<flow::ReadStatus>(status)
                                      : flow::ReadStatus::read_error;
}

// ---------------------------------------------------------------------------
// Natural cubic spline (spline.cpp)

// A fitted natural cubic spline: knot thetas, knot values and knot second
// derivatives (zero at both ends).
struct Spline {
  std::vector<float> x, y, y2;
  int knots() const { return static_cast<int>(x.size()); }
};

// What a fit found: its status and the first pair of neighbouring knots j,
// j + 1 whose thetas do not increase by at least TINY (or are not numbers),
// -1 when every theta lies that far above the one before.  A fit of two
// knots solves no system and succeeds whatever their thetas (its evaluation
// fails instead); it names a pair that does not increase all the same.
struct FitResult {
  Status status = Status::ok;
  int narrow_pair = -1;
};

// Builds the tridiagonal system of the interior knots, rows 0..n-3.  On
// Status::narrow_interval, *narrow_pair (when given) gets the first knot
// pair found narrower than TINY.
Status tria_diag_matrix(float* sub, float* diag, float* sup, float* rhs, const float* x,
                        const float* y, int n, int* narrow_pair = nullptr);
// Solves the m-row system in place into sol[0..m-1].
Status tria_diag(float* sub, float* diag, float* sup, float* rhs, float* sol, int m);
// Bisection for the interval of x_value; j = -1 below the knots, n - 1
// above the last knot or within 1e-05 of it.
Status locate(const float* x, float x_value, int n, int* j);

// The knot intervals of a pass over abscissas that come (mostly) in
// increasing order, found by walking on from where the last one lay instead
// of searching all the knots again.  Over strictly increasing knots each
// answer is the one of a fresh search: `locate` gives what the bisection
// gives, a knot within 1e-05 of the abscissa included (when two or more
// knots lie that near, the bisection's own path decides which, so it is
// asked); `first_interval` and `last_interval` give the first interval
// i = 0..n-2 with x[i+1] >= t and the last with x[i] <= t, as the searches
// of the dense passes do.  Over other knots (two knots in any order, which
// a fit admits), and for an abscissa that is not a number, every answer
// comes from the searches themselves.
class KnotWalk {
 public:
  KnotWalk(const float* x, int n);
  explicit KnotWalk(const std::vector<float>& x) : KnotWalk(x.data(), static_cast<int>(x.size())) {}
  Status locate(float x_value, int* j);
  int first_interval(float t);
  int last_interval(float t);
  // Puts the walk where an answer for t stands, by bisection: a pass that
  // starts far from the first knot need not walk there (the answers are
  // the same from wherever the walk starts).
  void seek(float t);

 private:
  int below(float t);      // the knots below t
  int not_above(float t);  // the knots not above t
  const float* x_;
  int n_;
  bool increasing_;
  int below_ = 0;      // where the last count of knots below stopped
  int not_above_ = 0;  // where the last count of knots not above stopped
};

// Fits the spline through the knots (taken over).  *spline is written on
// success only.
FitResult fit_spline(std::vector<float> x, std::vector<float> y, Spline* spline);

// The spline's value at x_value; *value is written on success only.
Status spline_value(const Spline& spline, float x_value, float* value);
// The same, the interval found by a walk over the spline's knots.
Status spline_value(const Spline& spline, KnotWalk& walk, float x_value, float* value);

// The curve's value at theta: the last knot value within 1e-05 of the last
// knot, else the spline's value.
Status curve_value(const Spline& spline, float theta, float* value);

// Whether the thetas that are numbers never decrease (-0.0 and 0.0 count
// as equal): a walk over them meets every answer a search would give.
bool ascending(std::span<const float> thetas);

// curve_value at each theta into values[i], which keeps what it held where
// the curve cannot be valued; `failed` hears each such status in the order
// of the thetas.  When the thetas ascend a walk over the knots finds their
// intervals (the ones a search gives), else a search each
// (curve_values_by_search).
using ValueFailed = std::function<void(Status)>;
void curve_values(const Spline& spline, std::span<const float> thetas, std::span<float> values,
                  const ValueFailed& failed);
void curve_values_by_search(const Spline& spline, std::span<const float> thetas,
                            std::span<float> values, const ValueFailed& failed);

// Second derivative and slope magnitude on knot interval i at t.
float second_derivative(const Spline& spline, int i, float t);
float slope_magnitude(const Spline& spline, int i, float t);

// ---------------------------------------------------------------------------
// The thetas of a curve's samples and the sampling pass (sampling.cpp)

// One step of a running theta over s sample intervals.
float advance_theta(float theta, int s);

// The theta of sample k (k >= 1) of s intervals, from that of sample k - 1:
// the running theta's next step, or with `exact` k × 360 / s (the product
// and the division in double, rounded to single precision).
float next_sample_theta(float previous, int k, int s, bool exact);

// The theta at which the sample table closes: its entry s - 1.
inline constexpr float kClosingTheta = 360.0f;

// The thetas of a curve's s sample intervals, worked out once per curve and
// read by every stage that samples it: running[k] for k = 0..s, from 0 by
// next_sample_theta.  The dense samples and the labels of the
// second-derivative section stand at these thetas; the sample table's own
// thetas are the same but for entry s - 1, which the closing sample puts at
// 360 (sample_theta).
struct ThetaGrid {
  std::vector<float> running;
  // The running theta strays (see running_theta_strays): the thetas are
  // k × 360 / s instead.
  bool exact = false;
  int intervals() const { return static_cast<int>(running.size()) - 1; }
  // Entry k of the sample table's thetas.
  float sample_theta(int k) const { return k == intervals() - 1 ? kClosingTheta : running[k]; }
};

// The grid of s sample intervals.
ThetaGrid theta_grid(int s);
// The grid of a spline's sample count.
inline ThetaGrid theta_grid_of(const Spline& spline) {
  return theta_grid(sample_count(spline.knots()));
}

// Whether the running theta over s intervals strays, at some sample k < s,
// from k × 360 / s by more than one step, 360 / s (from about 797 points per
// curve on).  Such a curve takes the thetas k × 360 / s instead, its last
// (k = s) exactly 360.
bool running_theta_strays(int s);

// Samples the spline at the grid's running thetas 0..s-1 into
// sample_values[0..s-1], stopping at the first theta the spline cannot be
// evaluated at.  *evaluated gets the samples taken before it stopped (s on
// success).  The sample table then closes at 360 with the last knot value
// (kClosingTheta, spline.y.back()).
Status sample_curve(const Spline& spline, const ThetaGrid& grid, std::span<float> sample_values,
                    int* evaluated, int threads = 1);

// The curve's value at the TT section position: the closing sample's value
// (the last knot value) at exactly 360, else the spline's value.
Status value_at_position(const Spline& spline, float tt_position, float* q);

// ---------------------------------------------------------------------------
// The sampling passes across vector lanes (sampling_lanes.cpp)

// How the sampling passes run their arithmetic: one sample at a time
// (portable), or four side by side in the baseline processor's registers or
// in AVX2's, bit for bit the same; automatic takes the widest this
// processor has.
enum class SampleLanes { automatic, portable, baseline, avx2 };

// Whether `lanes` can run on this processor (all but avx2 always).
bool sample_lanes_available(SampleLanes lanes);
// The lanes automatic stands for here.
SampleLanes sample_lanes_selected();

// sample_curve, sample_second_derivatives and sample_slopes on the lanes
// chosen; lanes this processor lacks run as baseline.  The vector lanes
// take the samples in parts on up to `threads` threads, bit for bit one
// thread's pass.
Status sample_curve_with(SampleLanes lanes, const Spline& spline, const ThetaGrid& grid,
                         std::span<float> sample_values, int* evaluated, int threads = 1);
void sample_second_derivatives_with(SampleLanes lanes, const Spline& spline, const ThetaGrid& grid,
                                    std::span<float> d2_samples, int threads = 1);
void sample_slopes_with(SampleLanes lanes, const Spline& spline, const ThetaGrid& grid,
                        std::span<float> slope_samples, int threads = 1);

// The passes one sample at a time: what every other lanes must give.
Status sample_curve_portable(const Spline& spline, const ThetaGrid& grid,
                             std::span<float> sample_values, int* evaluated);
void sample_second_derivatives_portable(const Spline& spline, const ThetaGrid& grid,
                                        std::span<float> d2_samples);
void sample_slopes_portable(const Spline& spline, const ThetaGrid& grid,
                            std::span<float> slope_samples);

// ---------------------------------------------------------------------------
// Dense derivative sampling and curvature (derivatives.cpp)

// Second derivatives at the grid's running thetas k = 0..c (c + 1 entries);
// a theta outside the knots leaves its entry alone.
void sample_second_derivatives(const Spline& spline, const ThetaGrid& grid,
                               std::span<float> d2_samples, int threads = 1);
// Slope magnitudes at the same thetas, on the last interval holding each.
void sample_slopes(const Spline& spline, const ThetaGrid& grid, std::span<float> slope_samples,
                   int threads = 1);

// curvature[i] = d2[i] / (1 + slope[i]^2)^1.5 for every entry.
void compute_curvature(std::span<const float> slope_samples, std::span<const float> d2_samples,
                       std::span<float> curvature);
// Whether compute_curvature gives only finite values over second
// derivatives that are all finite, without working them out: exactly when
// every slope is a number (an infinite slope gives a curvature of 0).
bool curvature_finite(std::span<const float> slope_samples);

// ---------------------------------------------------------------------------
// Statistics and unusual points (statistics.cpp)

struct Statistics {
  float mean = 0, std_dev = 0;
};

// Mean and sample standard deviation.
Statistics mean_and_std(std::span<const float> values);

// The indices of the samples whose second derivative lies outside
// mean -/+ factor x standard deviation (or is not a number), ascending.
std::vector<int> find_unusual_points(std::span<const float> d2_samples, Statistics statistics,
                                     float factor);

// ---------------------------------------------------------------------------
// Point-list unification (unification.cpp)

// Control points and unusual points merged by theta, control point first
// on ties.
PointList merge_total(const PointList& control, const PointList& unusual);
// The entries of `own` whose theta `other_thetas` lacks (bit-equal match).
// When both lists ascend, one walk over the two; else a bisection per entry
// (find_extra_by_search, the same answers).
PointList find_extra(const PointList& own, std::span<const float> other_thetas);
PointList find_extra_by_search(const PointList& own, std::span<const float> other_thetas);
// The Total list merged with the other curve's Extra thetas, each valued
// on the own curve (`extra`); a Total theta within 1e-10 above goes first.
PointList merge_unified(const PointList& total, const PointList& extra);
// Of two equal neighbouring thetas the later entry stays.
void remove_duplicates(PointList& list);

// The unified data file's rows pair and order by the shared rule
// (common/unified_rows.h).

// ---------------------------------------------------------------------------
// Run driver (driver.cpp)

// The most control points a curve may have: keeps every count and list
// length of the run far inside a 32-bit int.
constexpr int kMaxPoints = 1000000;

struct RunLimits {
  int max_points = kMaxPoints;
};

// The longest deck read, in bytes: every line of the largest deck at its
// longest, a line read's 1023 characters and a line end.  The largest deck
// has 2 max_points + 12 lines: three title lines, a count line, a line per
// point, a label line and a count line, a line per point, and a label line
// and a value line for each factor and the TT section position.  At
// kMaxPoints that is 2,048,012,288 bytes.
constexpr std::uintmax_t max_deck_bytes(int max_points) {
  return flow::kDeckLineBytes * (2 * std::uintmax_t(max_points) + 12);
}
static_assert(max_deck_bytes(kMaxPoints) == kFormat.largest_deck,
              "the output format states the largest deck the program reads");

// The deck and the two outputs, by their plain names in the run's folder.
inline constexpr flow::FileNames kFiles = {kFormat.deck, kFormat.report, kFormat.unified,
                                           kFormat.results};

// Exit statuses of a run.
inline constexpr int kRunComplete = 0;
inline constexpr int kRunFailed = 1;

// Where a run reads and writes, and where its messages go; `threads` is how
// many threads a long report section is formatted on.
struct RunSetup : flow::RunRequest {
  RunLimits limits;
};

using flow::CurveSummary;
using flow::RunSummary;

// One curve as the deck gives it, and the whole deck.
struct CurveInput {
  PointList control;
  float factor = 0;
  TypedPoints typed;  // as the deck typed them; empty for points that came from no deck text
};

struct Deck {
  CurveInput area, ratio;
  float tt_position = 0;
};

// Reads a deck's text as a run reads its deck file (`text` as
// flow::read_whole left it, so a deck refused for its size or a failed
// read give their lines too).  False after the error line, which goes to
// `messages`.
bool read_deck_text(const flow::DeckText& text, std::FILE* messages, const RunLimits& limits,
                    Deck* deck);

// The same at the program's own limits, each value widened: what the
// descriptor's read_deck gives.
bool read_deck_curves(const flow::DeckText& text, std::FILE* messages, flow::DeckCurves* deck);

// What the finding classes of one curve are judged by (finding_rules.cpp):
// the end zones of the natural spline, from the curve's knots.
flow::FindingRules finding_rules(const flow::CurveSummary& curve);

// The rounding the run cannot exclude from the band test of a fitted curve
// (rounding.cpp): the same spline and samples worked in long double from
// `typed` (the held knots, taken as exact, where it does not match them)
// beside the held second derivatives `tested_d2` and their statistics, and
// the typed digits' resolution carried through the spline to every sample,
// the mean and the standard deviation; the allowances of the tested samples
// `unusual`.
// The samples are worked on up to `threads` threads, in parts, where the
// curve is long enough to pay for them; the allowances do not depend on it.
flow::RoundingAllowances measure_rounding(const Spline& spline, const ThetaGrid& grid,
                                          std::span<const float> tested_d2, Statistics statistics,
                                          const TypedPoints& typed, std::span<const int> unusual,
                                          int threads = 1);
// The same with the samples in parts of `part_samples` on up to `threads`
// threads, whatever the curve's length: the parts a long curve is worked
// in, reached on a short one.
flow::RoundingAllowances measure_rounding_in_parts(const Spline& spline, const ThetaGrid& grid,
                                                   std::span<const float> tested_d2,
                                                   Statistics statistics, const TypedPoints& typed,
                                                   std::span<const int> unusual, int threads,
                                                   int part_samples);

// The analysis of a run after its deck is read, in memory: the same stages,
// the same messages on `messages` and the same status as run(), with the
// report formatted nowhere and no file touched, on up to `threads` threads
// (the curves side by side, and the samples of each in parts), which
// change nothing of what it gives.  Fills *summary (when not null;
// `detail` as RunRequest::detail) after a complete analysis.  The deck's
// point counts must lie within the program's limits, as the deck reader
// checks them.
int analyse_deck(Deck deck, std::FILE* messages, int threads = 1,
                 flow::Detail detail = flow::Detail::summary, RunSummary* summary = nullptr);

// Reads "InputForTarnwickflow.dat" in setup.folder, writes
// "Area_A_overR_Tarnwickflow.dat" and "UnifiedData_Tarnwickflow.dat" there
// and returns the exit status: kRunComplete after a complete run, kRunFailed
// after any error (its message has gone to setup.messages).  Prints only to
// setup.messages; touches no global mutable state and never changes the
// working directory.
int run(const RunSetup& setup = RunSetup{}, RunSummary* summary = nullptr);

}  // namespace tarnwick
