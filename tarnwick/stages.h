// Stage operations of Tarnwick, the cubic-spline analyser.
//
// Every real value is held in single precision; arithmetic inside one
// formula is carried out in double precision and rounded to float where the
// value is held.  A stage that can fail returns a Status; none of them
// prints: the run driver turns a status into the program's message.
#pragma once

#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/deck_reader.h"
#include "common/program.h"
#include "report_text.h"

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
  too_few_knots,     // fewer than two knots to search
  outside_knots,     // the abscissa below the first knot, above or at the last
  equal_knots,       // the located interval narrower than TINY
};

// Smallest admissible knot interval width and pivot of the spline system.
constexpr double TINY = 1e-20;

// Sample intervals of a curve with `points` control points: 11 per interval.
constexpr int sample_count(int points) { return 11 * (points - 1); }

// A list of thetas and their values, in step.
struct PointList {
  std::vector<float> thetas, values;
  int size() const { return static_cast<int>(thetas.size()); }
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
Status read_point_pairs(std::FILE* deck, float* thetas, float* values, int count,
                        int* failed_index, bool* failed_theta, long* failed_start = nullptr);
Status read_label_count(std::FILE* deck, int* count, int min_count, int max_count,
                        long* start = nullptr);
Status read_label_value(std::FILE* deck, float* value, long* start = nullptr);

// The shared reader's status as a stage status, and back for a deck status.
inline Status to_status(flow::ReadStatus status) { return static_cast<Status>(status); }
inline flow::ReadStatus to_read_status(Status status) {
  return status <= Status::read_error ? static_cast<flow::ReadStatus>(status)
                                      : flow::ReadStatus::read_error;
}

using flow::deck_place;
using flow::DeckPlace;
using flow::kPlaceWordLength;

// ---------------------------------------------------------------------------
// Natural cubic spline (spline.cpp)

// A fitted natural cubic spline: knot thetas, knot values and knot second
// derivatives (zero at both ends).
struct Spline {
  std::vector<float> x, y, y2;
  // The curve's sample thetas are k × 360 / c rather than the running theta
  // (set by fit_spline where the running theta strays, see sampling.cpp).
  bool exact_sample_thetas = false;
  int knots() const { return static_cast<int>(x.size()); }
};

// Builds the tridiagonal system of the interior knots, rows 0..n-3.
Status tria_diag_matrix(float* sub, float* diag, float* sup, float* rhs,
                        const float* x, const float* y, int n);
// Solves the m-row system in place into sol[0..m-1].
Status tria_diag(float* sub, float* diag, float* sup, float* rhs, float* sol, int m);
// Bisection for the interval of x_value; j = -1 below the knots, n - 1
// above the last knot or within 1e-05 of it.
Status locate(const float* x, float x_value, int n, int* j);

// Fits the spline through the knots (taken over).  *spline is written on
// success only.
Status fit_spline(std::vector<float> x, std::vector<float> y, Spline* spline);

// The spline's value at x_value; *value is written on success only.
Status spline_value(const Spline& spline, float x_value, float* value);

// The curve's value at theta: the last knot value within 1e-05 of the last
// knot, else the spline's value.
Status curve_value(const Spline& spline, float theta, float* value);

// Second derivative and slope magnitude on knot interval i at t.
float second_derivative(const Spline& spline, int i, float t);
float slope_magnitude(const Spline& spline, int i, float t);

// ---------------------------------------------------------------------------
// Curve sampling pass (sampling.cpp)

// One step of a running theta over s sample intervals.
float advance_theta(float theta, int s);

// Whether the running theta over s intervals strays, at some sample k < s,
// from k × 360 / s by more than one step, 360 / s (from about 797 points per
// curve on).  Such a curve takes the thetas k × 360 / s instead, its last
// (k = s) exactly 360.
bool running_theta_strays(int s);

// The theta of sample k (k >= 1) of s intervals, from that of sample k - 1:
// the running theta's next step, or with `exact` k × 360 / s (the product
// and the division in double, rounded to single precision).
float next_sample_theta(float previous, int k, int s, bool exact);

// Samples the spline at the s = sample_count running thetas from 0, writing
// a report row per sample: sample_thetas gets s + 1 entries, sample_values
// s.  Stops at the first sample the spline cannot be evaluated at, its rows
// so far written.  Then closes the table: the last sample becomes
// (360, last knot value) and its end row is written.  The rows are written
// out as one section on either path.
Status sample_curve(SectionWriter& report, const Spline& spline, std::span<float> sample_thetas,
                    std::span<float> sample_values);

// The curve's value at the TT section position: the closing sample's value
// at exactly 360, else the spline's value.
Status value_at_position(const Spline& spline, std::span<const float> sample_thetas,
                         std::span<const float> sample_values, float tt_position, float* q);

// Each writer below writes its header and rows as one section.

// Writes a list of values, one "%f\n" row each, after a header.
void write_values(SectionWriter& report, const char* header, std::span<const float> values);

// Writes a second-derivative section: header, then rows k = 0..c labelled
// by a running theta of their own (k × 360 / c with `exact_thetas`).
void write_d2_section(SectionWriter& report, const char* header,
                      std::span<const float> d2_samples, bool exact_thetas = false);

// Writes a list of points, one "%f \t \t %f\n" row each, after a header.
void write_list(SectionWriter& report, const char* header, std::span<const float> thetas,
                std::span<const float> values);
inline void write_list(SectionWriter& report, const char* header, const PointList& list) {
  write_list(report, header, list.thetas, list.values);
}

// ---------------------------------------------------------------------------
// Dense derivative sampling and curvature (derivatives.cpp)

// Second derivatives at the running thetas k = 0..c of the spline's sample
// count (c + 1 entries); a theta outside the knots leaves its entry alone.
void sample_second_derivatives(const Spline& spline, std::span<float> d2_samples);
// Slope magnitudes at the same thetas, on the last interval holding each.
void sample_slopes(const Spline& spline, std::span<float> slope_samples);

// curvature[i] = d2[i] / (1 + slope[i]^2)^1.5 for every entry.
void compute_curvature(std::span<const float> slope_samples, std::span<const float> d2_samples,
                       std::span<float> curvature);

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
PointList find_extra(const PointList& own, std::span<const float> other_thetas);
// The Total list merged with the other curve's Extra thetas, each valued
// on the own curve (`extra`); a Total theta within 1e-10 above goes first.
PointList merge_unified(const PointList& total, const PointList& extra);
// Of two equal neighbouring thetas the later entry stays.
void remove_duplicates(PointList& list);

// Two thetas are the same row of the unified data file within this
// tolerance (held in single precision, compared in double).
constexpr float kPairingTolerance = 0.001f;

// For each row theta, the record of the other list that its row takes:
// record i when its theta lies within kPairingTolerance of row i's; else
// the record nearest to the row's theta within it (the earliest in list
// order among equally near ones); else record i; else (the other list is
// shorter) -1.
std::vector<int> pair_by_theta(std::span<const float> row_thetas, std::span<const float> other_thetas);

// The unified data file: one row per Unified Area entry with both curves
// normalised by their values at the TT section, then the absolute values.
// Row k takes the A/R value ratio_values[ratio_rows[k]] (record k when
// ratio_rows is empty); a row without a record (-1, or beyond the list)
// shows nan.  Written as one section.
void write_unified_data(SectionWriter& file, const PointList& area,
                        std::span<const float> ratio_values, float tt_position, float q1_area,
                        float q2_ratio, std::span<const int> ratio_rows = {});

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

// The deck and the two outputs, by their plain names in the run's folder.
inline constexpr flow::FileNames kFiles = {"InputForTarnwickflow.dat",
                                           "Area_A_overR_Tarnwickflow.dat",
                                           "UnifiedData_Tarnwickflow.dat"};

// Exit statuses of a run.
inline constexpr int kRunComplete = 0;
inline constexpr int kRunFailed = 1;

// Where a run reads and writes, and where its messages go; `threads` is
// present for the shared interface and unused.
struct RunSetup : flow::RunRequest {
  RunLimits limits;
};

using flow::CurveSummary;
using flow::RunSummary;

// Prints what the spline says when it cannot be fitted or evaluated: the
// failing step's message, then that of the spline call (`knots`: the knot
// count, which one message names).  Prints nothing for other statuses.
void print_spline_failure(std::FILE* messages, Status status, int knots);

// Reads "InputForTarnwickflow.dat" in setup.folder, writes
// "Area_A_overR_Tarnwickflow.dat" and "UnifiedData_Tarnwickflow.dat" there
// and returns the exit status: kRunComplete after a complete run, kRunFailed
// after any error (its message has gone to setup.messages).  Prints only to
// setup.messages; touches no global mutable state and never changes the
// working directory.
int run(const RunSetup& setup = RunSetup{}, RunSummary* summary = nullptr);

}  // namespace tarnwick
