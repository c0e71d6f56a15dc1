// Oxmere: the Bezier analyser of the Area and A/R curves of a flow passage.
//
// Each curve is one Bezier curve whose control points are the deck's values
// at equally spaced control thetas.  The stages below sample it, take
// finite-difference second derivatives, flag unusual points and unify the
// point lists of the two curves.  A stage that cannot fail returns its
// result; one that can returns a Status.  No stage prints: the run driver
// says what went wrong.
#pragma once

#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "common/deck_reader.h"
#include "common/program.h"
#include "format.h"

namespace oxmere {

// A point of a curve: the abscissa in degrees and the ordinate there.  In a
// list of unusual points, `value` holds the second derivative at `theta`.
struct CurvePoint {
  double theta;
  double value;
};

// A curve's control values as the deck typed them (flow::typed_number):
// what the rounding of the run is measured against, and the resolution the
// suspect stations' floor takes in.  Empty for values given as numbers,
// which are taken as exact.
struct TypedValues {
  std::vector<long double> values;
  std::vector<double> resolution;  // of each: half a unit of its last typed digit
};

// What became of a stage that can fail.
enum class Status {
  // Reading the deck: the shared reader's statuses, value for value.
  ok = int(flow::ReadStatus::ok),
  missing = int(flow::ReadStatus::missing),            // the deck ended first
  not_a_number = int(flow::ReadStatus::not_a_number),  // text where a number belongs, or a
                                                       // number run on into other text
  not_finite = int(flow::ReadStatus::not_finite),      // not finite: nan, an infinity, or too
                                                       // large for its type
  out_of_range = int(flow::ReadStatus::out_of_range),  // an integer beyond the int range
  read_error = int(flow::ReadStatus::read_error),      // the stream reported an error
  no_memory,                                           // a working copy could not be allocated
};

// The shared reader's status as a stage status, and back for a deck status.
inline Status to_status(flow::ReadStatus status) { return static_cast<Status>(status); }
inline flow::ReadStatus to_read_status(Status status) {
  return status <= Status::read_error ? static_cast<flow::ReadStatus>(status)
                                      : flow::ReadStatus::read_error;
}

// ---------------------------------------------------------------------------
// Run driver

// The two curves of a run.
enum class CurveId { area, ratio };

// Largest interval count accepted for either curve.  The control theta step
// is the whole number 360 div n, so above 360 intervals every control theta
// would be 0.  The run time grows with the cube of the interval count.
inline constexpr int kMaxIntervals = 360;

// Limits of one run.  A smaller interval limit keeps runs short (each run
// costs time that grows with the cube of the interval count); a larger one
// than kMaxIntervals counts as kMaxIntervals.
struct RunLimits {
  int max_intervals = kMaxIntervals;
};

// The longest deck read, in bytes: every line of the largest deck at its
// longest, a line read's 1023 characters and a line end.  The largest deck
// has 2 max_intervals + 14 lines: three title lines, a count line, a line
// per control value (max_intervals + 1), a title line and a count line, a
// line per control value, and a title line and a value line for each factor
// and the TT section position.  At kMaxIntervals that is 751,616 bytes.
constexpr std::uintmax_t max_deck_bytes(int max_intervals) {
  return flow::kDeckLineBytes * (2 * std::uintmax_t(max_intervals) + 14);
}
static_assert(max_deck_bytes(kMaxIntervals) == kFormat.largest_deck,
              "the output format states the largest deck the program reads");

// The deck and the two outputs, by their plain names in the run's folder.
inline constexpr flow::FileNames kFiles = {kFormat.deck, kFormat.report, kFormat.unified,
                                           kFormat.results};

// Exit statuses of a run.
inline constexpr int kRunComplete = 1;
inline constexpr int kRunFailed = 2;

// Where a run reads and writes, and where its messages go; `threads`
// bounds the threads each batch of curve points may use (the output does
// not depend on it).
struct RunSetup : flow::RunRequest {
  RunLimits limits;
};

using flow::CurveSummary;
using flow::RunSummary;

// Reads "InputForOxmereflow.dat" in setup.folder, writes
// "Area_A_overR_Oxmereflow.dat" and "UnifiedData_Oxmereflow.dat" there and
// returns the exit status: kRunComplete after a complete run, kRunFailed
// after any error (its message has gone to setup.messages).  Never exits the
// process, never changes the working directory and keeps no state between
// runs, so several runs may go at once on different folders.
int run(const RunSetup& setup = RunSetup{}, RunSummary* summary = nullptr);

// The values a deck gives: each curve's control values (its interval count
// + 1 of them, at the implicit thetas control_theta), the two deviation
// factors and the TT section position.
struct DeckValues {
  std::vector<double> area, ratio;
  float area_factor = 0, ratio_factor = 0;
  double tt_position = 0;
  TypedValues area_typed, ratio_typed;  // as a deck typed them; empty for values given as numbers
  bool exact_thetas = false;            // control thetas exact_control_theta, not control_theta
};

// Theta of control point i of `count`: i * (360 div (count - 1)); a single
// point has no step.
inline double control_theta(int i, int count) {
  const int step = count > 1 ? 360 / (count - 1) : 0;
  return static_cast<double>(i * step);
}

// Theta of control point i of `count` at the true step (--exact-thetas):
// i * 360 / (count - 1) in double, the product exact and the quotient
// rounded once, so the last is 360 and, where count - 1 divides 360, every
// theta is control_theta's.
inline double exact_control_theta(int i, int count) {
  return count > 1 ? double(i) * 360.0 / double(count - 1) : 0.0;
}

// Control point i's theta at the step `exact` chooses.
inline double control_theta(int i, int count, bool exact) {
  return exact ? exact_control_theta(i, count) : control_theta(i, count);
}

// The theta of the curve's point where value_at_position takes the value
// at `position`, when that is not `position` itself: over control thetas
// equally spaced from 0 the curve's theta is t times the last control
// theta, at the parameter t = position / 360 (at 360 the last control
// point).  Empty when the last control theta is 360.
std::optional<double> position_theta(double position, std::span<const CurvePoint> control);

// Reads a deck's text as a run reads its deck file (`text` as
// flow::read_whole left it, so a deck refused for its size or a failed
// read give their lines too).  False after the error line, which goes to
// `messages`.
bool read_deck_text(const flow::DeckText& text, std::FILE* messages, const RunLimits& limits,
                    DeckValues* deck);

// The same at the program's own limits, each control value at its theta:
// what the descriptor's read_deck gives.
bool read_deck_curves(const flow::DeckText& text, std::FILE* messages, flow::DeckCurves* deck);

// What the finding classes of one curve are judged by (finding_rules.cpp):
// the first and the last sample, where the second derivative is 0 by rule.
flow::FindingRules finding_rules(const flow::CurveSummary& curve);

// The analysis of a run after its deck is read, in memory: the same stages,
// the same messages on `messages` and the same status as run(), with the
// report formatted nowhere and no file touched.  Fills *summary (when not
// null; `detail` as RunRequest::detail) after a complete analysis.  Each
// curve must have 1 to kMaxIntervals intervals, as the deck reader checks.
int analyse_deck(const DeckValues& deck, std::FILE* messages, int threads = 1,
                 flow::Detail detail = flow::Detail::summary, RunSummary* summary = nullptr);

// ---------------------------------------------------------------------------
// Deck readers.  Each reads the next item of the deck at its current
// position and reports what became of the read.  A number must end at white
// space or at the end of the deck (Status::not_a_number otherwise, also
// when the conversion took a part of the text, as "350" of "350,5"), and a
// value, factor or position must be finite (Status::not_finite).  When
// `start` is given it receives the stream position where the read of the
// item began, after the line skips and words before it (for control values,
// that of the value that failed), so that a caller can show what stands
// there.

// Three line skips, then an integer.
Status read_header_count(std::FILE* deck, int* count, long* start = nullptr);
// `count` numbers, each with the white space after it, into the `value`s of
// points[0..count-1]; point i gets the theta i * (360 div (count - 1)).
// *values_read receives the number of values read before any failure.
// `typed` (when given) gets each value as `text`, the text `deck` reads,
// typed it.
Status read_control_values(std::FILE* deck, CurvePoint* points, int count, int* values_read,
                           long* start = nullptr, TypedValues* typed = nullptr,
                           const std::string* text = nullptr);
// One line skip, then an integer.
Status read_line_count(std::FILE* deck, int* count, long* start = nullptr);
// One line skip, then a single-precision number.
Status read_line_value(std::FILE* deck, float* value, long* start = nullptr);
// A word and the white space after it, the rest of that line, then a number.
Status read_label_line_value(std::FILE* deck, float* value, long* start = nullptr);
// A word, the rest of its line, then a number.
Status read_label_value(std::FILE* deck, float* value, long* start = nullptr);

// ---------------------------------------------------------------------------
// Bezier evaluation and sampling

// weight * n! / (i! (n - i)!), one factor at a time: times m for m = n
// down to 1, each followed by a division by the next factor of i! and of
// (n - i)! while those remain above 1.  The order decides the last bit of
// every Bernstein weight, so bezier_point and the batches' look-ahead both
// take it from here.
inline double times_binomial(double weight, int n, int i) {
  int a = i;
  int b = n - i;
  for (int m = n; m >= 1; --m) {
    weight = weight * m;
    if (a > 1) {
      weight = weight / a;
      --a;
    }
    if (b > 1) {
      weight = weight / b;
      --b;
    }
  }
  return weight;
}

// The point of the Bezier curve over points[0..count-1] at parameter t, as
// the Bernstein sum of the control points.  Where that sum loses its
// weights to underflow ((1 - t)^n below the smallest normal double, or the
// weights no longer adding up to 1), the point is found by repeated linear
// interpolation instead, which needs no small numbers.
CurvePoint bezier_point(const CurvePoint* points, int count, double t);

// The parameters of the s = 11 n samples of n intervals: t = 0, 1/s, 2/s,
// ..., carried by repeated addition of 1/s.
std::vector<double> sample_parameters(int intervals);

// The samples of the curve over `control` (n + 1 points, n intervals):
// s + 1 = 11 n + 1 records, the curve at each of sample_parameters(n), then
// the end record (360, last value).  One bezier_point after another: the
// reference the batched pass is held to.
std::vector<CurvePoint> sample_curve(std::span<const CurvePoint> control);

// The same samples through bezier_points on at most `threads` threads, as
// the run takes them.
std::vector<CurvePoint> sample_curve(std::span<const CurvePoint> control, int threads);

// The curve's value at the theta `position`: the end record's value
// (samples.back()) at 360, the curve at position / 360 elsewhere (a batch
// of one parameter, so one thread).
double value_at_position(double position, std::span<const CurvePoint> samples,
                         std::span<const CurvePoint> control);

// ---------------------------------------------------------------------------
// Second derivatives, statistics and unusual points

// d2[0..s]: d2[i] for i = 1..s-1 by the central difference over sample i's
// backward spacing; d2[0] and d2[s] are 0.
std::vector<float> taylor_d2(std::span<const CurvePoint> samples);

// Cuts each value to ten decimals in place: v * 1e10 truncated toward zero,
// over 1e10.  A value that is not finite, or cut to zero, becomes +0.  The
// statistics and the unusual-point test both read the cut values.
void cut_to_ten_decimals(std::span<float> values);

struct Statistics {
  float mean = 0.0f;
  float std_dev = 0.0f;  // variance over count - 1
};

// The rounding the run cannot exclude from the band test of a curve
// (rounding.cpp): the samples, the second differences and their statistics
// worked in long double from `typed` (the held values, taken as exact,
// where it does not match them) beside the held, cut `tested_d2` and
// `statistics`, and the typed digits' resolution carried through the
// Bernstein weights; the allowances of the tested samples `unusual`.  The
// samples are spread over at most `threads` threads, the result the same
// for any number.
flow::RoundingAllowances measure_rounding(std::span<const CurvePoint> control,
                                          std::span<const float> tested_d2, Statistics statistics,
                                          const TypedValues& typed, std::span<const int> unusual,
                                          int threads = 1);

// What measure_rounding takes of one curve.
struct RoundingInput {
  std::span<const CurvePoint> control;
  std::span<const float> tested_d2;
  Statistics statistics;
  const TypedValues* typed;
  std::span<const int> unusual;
};

// measure_rounding of two curves at once: where their control points have
// the same thetas (same_thetas) and their samples are as many, the
// Bernstein weights and the reference thetas are had once for both.  Each
// result is the one measure_rounding gives its curve.
std::array<flow::RoundingAllowances, 2> measure_twin_rounding(const RoundingInput& first,
                                                              const RoundingInput& twin,
                                                              int threads);

// The mean and standard deviation of `values`, every sum rounded to single
// precision where it is held.
Statistics mean_and_std(std::span<const float> values);

// The samples whose second derivative lies strictly outside
// mean -/+ factor * std_dev, in sample order.
struct UnusualPoints {
  std::vector<int> samples;        // index of each in the sample list
  std::vector<CurvePoint> points;  // its theta and its second derivative
};
UnusualPoints find_unusual_points(std::span<const CurvePoint> samples, std::span<const float> d2,
                                  Statistics statistics, float factor);

// Whether a batch looks ahead at the weight check of each parameter (see
// sample_curve_with): only for the parameters the look ahead is proven on,
// those of the sampling pass, of the control thetas, of the samples'
// thetas as the unusual points take them, and, between twin curves, of the
// Unified list's Extra thetas.
enum class Foresight { none, look_ahead };

// The precision in which theta / 360 is held before the curve is evaluated.
enum class CurveParameter { double_precision, single_precision };

// The curve over `control` at points[k].theta / 360, k = 0..size-1, in one
// batch on at most `threads` threads.  Foresight::look_ahead only where the
// thetas are the curve's own sample thetas (its unusual points').
std::vector<CurvePoint> evaluate_at_thetas(std::span<const CurvePoint> points,
                                           std::span<const CurvePoint> control,
                                           CurveParameter parameter, int threads,
                                           Foresight foresight = Foresight::none);

// ---------------------------------------------------------------------------
// Point-list unification

// The Total list: the control points, each as the curve point at its theta,
// merged by theta with the curve points at the unusual thetas (control first
// on a tie); the record made for the last control point is then the last
// control point as read.  The curve points at the control thetas are made in
// one batch on at most `threads` threads.
std::vector<CurvePoint> merge_total(std::span<const CurvePoint> at_unusual,
                                    std::span<const CurvePoint> control, int threads);
// The same from the curve points at the control thetas, made before
// (on_control_thetas, or one batch with a twin curve's).
std::vector<CurvePoint> merge_total(std::span<const CurvePoint> at_unusual,
                                    std::span<const CurvePoint> control,
                                    std::span<const CurvePoint> on_curve);

// t = theta / 360 at each control theta, in control order.
std::vector<double> control_parameters(std::span<const CurvePoint> control);
// The curve at every control theta, in control order, in one batch on at
// most `threads` threads.  Foresight::look_ahead only where the control
// thetas are the run's, in either layout.
std::vector<CurvePoint> on_control_thetas(std::span<const CurvePoint> control, int threads,
                                          Foresight foresight = Foresight::none);

// Every record of `scanned` whose theta is not exactly the theta of a record
// of `other`.
std::vector<CurvePoint> find_extra(std::span<const CurvePoint> scanned,
                                   std::span<const CurvePoint> other);

// The own Total list merged by theta with the other curve's Extra thetas,
// each evaluated on the own curve (over `control`) at the single-precision
// t = theta / 360; all of them in one batch on at most `threads` threads.
// Foresight::look_ahead only where the two curves are twins (same_thetas):
// their Extra records are then the other curve's points at its unusual
// thetas, whose parameters the look ahead is proven on.
std::vector<CurvePoint> merge_unified(std::span<const CurvePoint> total,
                                      std::span<const CurvePoint> extra,
                                      std::span<const CurvePoint> control, int threads,
                                      Foresight foresight = Foresight::none);

// Drops near-duplicate thetas (within 0.001, taken in pairs left to right)
// from `list` in place.  Status::no_memory when its working copy cannot be
// allocated; the list is then unchanged.
Status remove_duplicates(std::vector<CurvePoint>& list);

// The unified data file's rows pair and order by the shared rule
// (common/unified_rows.h).

// ---------------------------------------------------------------------------
// Batched Bezier evaluation: many parameters of one curve at once, each
// result bit for bit the result of bezier_point.

// The width of the lanes that run the Bernstein sums side by side:
// `automatic` takes the widest this processor has; `portable` is plain
// double arithmetic for any processor; `sse2` two, `avx2` four and `avx512`
// eight doubles a vector register (x86-64 only).
enum class Lanes { automatic, portable, sse2, avx2, avx512 };

// Whether `lanes` can run on this processor (automatic and portable always).
bool lanes_available(Lanes lanes);
// What `automatic` runs here.
Lanes lanes_selected();

// out[k] = bezier_point(control, count, t[k]) for k = 0..n_t-1, spread over
// at most `threads` threads (threads <= 1: the calling thread alone; fewer
// where the work is too small to share).  The results do not depend on the
// thread count or on the lanes.
void bezier_points(const CurvePoint* control, int count, const double* t, int n_t, CurvePoint* out,
                   int threads);
enum class Route : unsigned char;

// The same on the lanes chosen; lanes this processor lacks run as portable.
// routes, when given, receives the route of each parameter.
void bezier_points_with(Lanes lanes, const CurvePoint* control, int count, const double* t, int n_t,
                        CurvePoint* out, int threads, Foresight foresight = Foresight::none,
                        Route* routes = nullptr);

// Whether the look ahead can foresee any parameter of a curve of `count`
// control points (at few control points no weight can fail the check).
bool look_ahead_applies(int count);

// How the batched evaluation reaches the point at one parameter.
enum class Route : unsigned char {
  last_point,     // 1 - t = 0: the last control point
  bernstein,      // the Bernstein sum, its weights adding up to 1
  interpolation,  // the repeated linear interpolation
  foreseen,       // the interpolation, the look ahead having foreseen that the
                  // weights would not add up to 1
};

// sample_curve(control, threads) on the lanes chosen.  The pass looks ahead
// at the weight check of each sample: one whose weights certainly fail it
// goes to the interpolation without the Bernstein sum first (its route is
// `foreseen`).  look_ahead false leaves that out (every sample tries the sum
// first), for the tests that hold the two to the same routes.  routes, when given, receives the
// route of each of the 11 n samples (the end record has none).
std::vector<CurvePoint> sample_curve_with(Lanes lanes, std::span<const CurvePoint> control,
                                          int threads, bool look_ahead = true,
                                          std::vector<Route>* routes = nullptr);

// Two curves whose control points have the same thetas, bit for bit (the
// Area and A/R curves of a deck with one interval count): the weights of
// a parameter, their check and its theta are the same for both, so one
// evaluation serves both curves, each result with the bits of its own
// curve's evaluation alone.
bool same_thetas(std::span<const CurvePoint> a, std::span<const CurvePoint> b);

// bezier_points_with for both curves of count control points at once:
// first_out[k] and twin_out[k] are the first curve's and the twin's point
// at t[k].
void twin_bezier_points_with(Lanes lanes, const CurvePoint* first, const CurvePoint* twin,
                             int count, const double* t, int n_t, CurvePoint* first_out,
                             CurvePoint* twin_out, int threads,
                             Foresight foresight = Foresight::none);

// sample_curve_with for both curves at once (the same size, same_thetas).
struct TwinSamples {
  std::vector<CurvePoint> first, twin;
};
TwinSamples twin_samples_with(Lanes lanes, std::span<const CurvePoint> first,
                              std::span<const CurvePoint> twin, int threads, bool look_ahead = true,
                              std::vector<Route>* routes = nullptr);

}  // namespace oxmere
