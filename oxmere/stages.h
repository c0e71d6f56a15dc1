// Oxmere: the Bezier analyser of the Area and A/R curves of a flow passage.
//
// Each curve is one Bezier curve whose control points are the deck's values
// at equally spaced control thetas.  The stages below sample it, take
// finite-difference second derivatives, flag unusual points and unify the
// point lists of the two curves.  Every stage works on arrays that the run
// driver owns, passed as a pointer and a count; results come back through
// output parameters.
#ifndef OXMERE_STAGES_H
#define OXMERE_STAGES_H

#include <cstdio>

namespace oxmere {

// A point of a curve: the abscissa in degrees and the ordinate there.  In a
// list of unusual points, `value` holds the second derivative at `theta`.
struct CurvePoint {
  double theta;
  double value;
};

// ---------------------------------------------------------------------------
// Run driver

// Largest interval count accepted for either curve by default.  It keeps
// every list length far inside the int range (a Unified list holds at most
// about 24 times the larger interval count) and the working arrays to a few
// megabytes.  The run time grows with the cube of the interval count.
inline constexpr int kMaxIntervals = 10000;

// Limits of one run.  A smaller interval limit keeps runs short (each run
// costs time that grows with the cube of the interval count); a larger one
// than kMaxIntervals counts as kMaxIntervals.
struct RunLimits {
  int max_intervals = kMaxIntervals;
};

// Exit statuses of a run.
inline constexpr int kRunComplete = 1;
inline constexpr int kRunFailed = 2;

// Reads "InputForOxmereflow.dat" from the current working directory, writes
// "Area_A_overR_Oxmereflow.dat" and "UnifiedData_Oxmereflow.dat" there and
// returns the exit status: kRunComplete after a complete run, kRunFailed
// after any error (its message has gone to standard output).  Never exits
// the process.
int run(const RunLimits& limits);

// ---------------------------------------------------------------------------
// Deck readers.  Each reads the next item of the deck at its current
// position and reports what became of the read.

enum class ReadStatus {
  ok,
  missing,       // the deck ended first
  not_a_number,  // text where a number belongs
  out_of_range,  // an integer beyond the int range
  read_error,    // the stream reported an error
};

// Three line skips, then an integer.
ReadStatus read_header_count(int* count, std::FILE* deck);
// `count` numbers, each with the white space after it, into the `value`s of
// points[0..count-1]; point i gets the theta i * (360 div (count - 1)).
// *values_read receives the number of values read before any failure.
ReadStatus read_control_values(std::FILE* deck, CurvePoint* points, int count, int* values_read);
// One line skip, then an integer.
ReadStatus read_line_count(int* count, std::FILE* deck);
// One line skip, then a single-precision number.
ReadStatus read_line_value(float* value, std::FILE* deck);
// A word and the white space after it, the rest of that line, then a number.
ReadStatus read_label_line_value(float* value, std::FILE* deck);
// A word, the rest of its line, then a number.
ReadStatus read_label_value(float* value, std::FILE* deck);

// ---------------------------------------------------------------------------
// Bezier evaluation and sampling

// The point of the Bezier curve over points[0..count-1] at parameter t, as
// the Bernstein sum of the control points.  Where that sum loses its
// weights to underflow ((1 - t)^n below the smallest normal double, or the
// weights no longer adding up to 1), the point is found by repeated linear
// interpolation instead, which needs no small numbers.
CurvePoint bezier_point(const CurvePoint* points, int count, double t);

// Fills samples[0..11*intervals]: the curve at t = 0, 1/s, 2/s, ... (t
// carried by repeated addition), then the end record (360, last value).
void sample_curve(const CurvePoint* control, int intervals, CurvePoint* samples);

// The curve's value at the theta `position`: the end record's value
// (samples[sample_count]) at 360, the curve at position / 360 elsewhere.
double value_at_position(double position, const CurvePoint* samples, int sample_count,
                         const CurvePoint* control, int control_count);

// ---------------------------------------------------------------------------
// Second derivatives, statistics and unusual points

// d2[1..s-1] by the central difference over each sample's backward spacing;
// d2[0] and d2[s] are left as they are.  d2_control[j] = d2[11 j].
void taylor_d2(const CurvePoint* samples, int sample_count, float* d2, float* d2_control,
               int control_count);

// Cuts values[0..count-1] to ten decimals in place, then adds their mean
// into *mean and their sum of squared deviations into *sum_squares, and
// sets *std_dev (variance over count - 1).
void mean_and_std(float* values, float* deviations, float* mean, float* squares,
                  float* sum_squares, float* std_dev, int count);

// Appends to unusual[*unusual_count..] every sample among 0..count-1 whose
// second derivative lies strictly outside mean -/+ factor * std_dev.
void find_unusual_points(float* lower, float* upper, float std_dev, float mean, const float* d2,
                         int count, int* unusual_count, CurvePoint* unusual,
                         const CurvePoint* samples, float factor);

// The precision in which theta / 360 is held before the curve is evaluated.
enum class CurveParameter { double_precision, single_precision };

// out[k] = the curve at points[k].theta / 360, k = 0..count-1.
void evaluate_at_thetas(int count, const CurvePoint* points, CurvePoint* out,
                        const CurvePoint* control, int control_count, CurveParameter parameter);

// ---------------------------------------------------------------------------
// Point-list unification

// total[0..control_count+unusual_count-1]: the control points, each as the
// curve point at its theta, merged by theta with the curve points at the
// unusual thetas (control first on a tie); the record made for the last
// control point is then the last control point as read.
void merge_total(CurvePoint* total, const CurvePoint* unusual_curve, const CurvePoint* control,
                 int control_count, int unusual_count);

// Appends to extra[*extra_count..] every record of scanned[0..scanned_count-1]
// whose theta is not exactly the theta of a record of other[0..other_count-1].
void find_extra(const CurvePoint* scanned, int scanned_count, const CurvePoint* other,
                int other_count, CurvePoint* extra, int* extra_count);

// unified[0..total_count+extra_count-1]: the own Total list merged by theta
// with the other curve's Extra thetas, each evaluated on the own curve.
// total_count = control_count + unusual_count.
void merge_unified(const CurvePoint* extra, const CurvePoint* total, CurvePoint* unified,
                   int control_count, int unusual_count, int* unified_count, int extra_count,
                   const CurvePoint* control);

// Drops near-duplicate thetas (within 0.001, taken in pairs left to right)
// from list[0..*count-1] in place.  Returns false, after printing its
// message, when its scratch copy cannot be allocated; the list is then
// unchanged.
bool remove_duplicates(CurvePoint* list, int* count);

// ---------------------------------------------------------------------------
// Batched Bezier evaluation: many parameters of one curve at once, each
// result bit for bit the result of bezier_point.

// The width of the lanes that run the Bernstein sums side by side:
// `automatic` takes the widest this processor has; `portable` is plain
// double arithmetic for any processor; `sse2` two and `avx2` four doubles a
// vector register (x86-64 only).
enum class Lanes { automatic, portable, sse2, avx2 };

// Whether `lanes` can run on this processor (automatic and portable always).
bool lanes_available(Lanes lanes);
// What `automatic` runs here.
Lanes lanes_selected();

// out[k] = bezier_point(control, count, t[k]) for k = 0..n_t-1, spread over
// at most `threads` threads (threads <= 1: the calling thread alone; fewer
// where the work is too small to share).  The results do not depend on the
// thread count or on the lanes.
void bezier_points(const CurvePoint* control, int count, const double* t, int n_t,
                   CurvePoint* out, int threads);
// The same on the lanes chosen; lanes this processor lacks run as portable.
void bezier_points_with(Lanes lanes, const CurvePoint* control, int count, const double* t,
                        int n_t, CurvePoint* out, int threads);

// The same samples as sample_curve, with the parameters formed the same way
// and evaluated by bezier_points.
void sample_curve_batched(const CurvePoint* control, int intervals, CurvePoint* samples,
                          int threads);

}  // namespace oxmere

#endif  // OXMERE_STAGES_H
