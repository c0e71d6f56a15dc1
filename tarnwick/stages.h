// Stage operations of Tarnwick, the cubic-spline analyser.
//
// Every real value is held in single precision; arithmetic inside one
// formula is carried out in double precision and rounded to float where the
// value is held.  Operations return 0 on success and 1 on failure, after
// printing their own message to standard output.
#pragma once

#include <cstdio>
#include <vector>

namespace tarnwick {

// Smallest admissible knot interval width and pivot of the spline system.
constexpr double TINY = 1e-20;

// Sample intervals of a curve with `points` control points: 11 per interval.
constexpr int sample_count(int points) { return 11 * (points - 1); }

// ---------------------------------------------------------------------------
// Natural cubic spline (spline.cpp)

// Index-ranged float array: valid indices nl..nh, one spare element below nl.
struct IndexedVector {
  std::vector<float> block;
  float* data = nullptr;  // data[nl] is block[1]
};

// Allocates indices nl..nh, zero-filled.  On allocation failure prints its
// message and throws std::bad_alloc.
IndexedVector vector(int nl, int nh);
void release_vector(IndexedVector& v, int nl);

int tria_diag_matrix(float* sub, float* diag, float* sup, float* rhs,
                     const float* x, const float* y, int n);
int tria_diag(float* sub, float* diag, float* sup, float* rhs, float* sol, int m);
int locate(const float* x, float x_value, int n, int* j);

// Fits the spline and writes the knot second derivatives y2[0..n-1]
// (the first four steps of cubic_spline, with their messages).
int fit_spline(const float* x, const float* y, int n, float* y2);

// Locates x_value and evaluates the fitted spline there (steps 5 to 8 of
// cubic_spline, with their messages).  Writes *result on success only.
int evaluate_spline(const float* x, const float* y, int n, const float* y2,
                    float x_value, float* result);

// One complete spline call: fit, evaluate at x_value, and on success refill
// the dense second-derivative and slope samples (c + 1 each).
int cubic_spline(const float* x, const float* y, int n, float* y2, float x_value,
                 float* result, float* d2_samples, float* slope_samples);

// The inputs of every spline call on one curve.
struct SplineCurve {
  const float* x;         // knot thetas
  const float* y;         // knot values
  int n;                  // knot count
  float* y2;              // knot second derivatives (written)
  float* d2_samples;      // dense second derivatives, c + 1 (written)
  float* slope_samples;   // dense slope magnitudes, c + 1 (written)
};

// A run of spline calls on one curve.  Each call of spline_value has exactly
// the effects of one cubic_spline call on the same curve (messages, status,
// result, knot second derivatives and samples), but the system is solved
// once and the dense samples are written once, since every call on the same
// knots produces the same ones.
struct SplineSession {
  SplineCurve curve;
  bool fitted = false;
  int fit_status = 0;
  bool samples_written = false;
};

SplineSession begin_session(const SplineCurve& curve);
int spline_value(SplineSession& session, float x_value, float* result);

// ---------------------------------------------------------------------------
// Dense derivative sampling and curvature (derivatives.cpp)

// One step of a running theta over s sample intervals.
float advance_theta(float theta, int s);

int interpolate_d2(const float* x, int n, float* d2_samples, const float* y2,
                   float t, int k);
int slope_magnitude(const float* x, const float* y, int n, const float* y2,
                    float t, int k, float* slope_samples);

// Samples k = 0..c at the running thetas by interval scans.
void sample_derivatives(const float* x, const float* y, int n, const float* y2,
                        float* d2_samples, float* slope_samples);
// The same samples, located by bisection; requires strictly increasing knots
// (which any successful evaluation guarantees).
void sample_derivatives_sorted(const float* x, const float* y, int n, const float* y2,
                               float* d2_samples, float* slope_samples);

int compute_curvature(const float* slope_samples, const float* d2_samples,
                      float* curvature, int c);

// ---------------------------------------------------------------------------
// Curve sampling pass (sampling.cpp)

enum class Curve { Area, AoverR };

// Samples one curve into the report, replaces the last sample by
// (360, last control value), writes the end row, takes the value at
// tt_position into *q and, for the Area curve, writes the knot second
// derivatives.  sample_thetas holds s + 1 entries, sample_values s.
// Returns 0, or 1 after printing the run's error message.
int sampling_pass(Curve curve, const SplineCurve& spline, float tt_position,
                  std::FILE* report, float* sample_thetas, float* sample_values,
                  float* q);

// Writes a second-derivative section: header, then rows k = 0..c labelled
// by a running theta of their own.
void write_d2_section(std::FILE* report, const char* header, const float* d2_samples, int c);

// ---------------------------------------------------------------------------
// Statistics and unusual points (statistics.cpp)

int mean_and_std(const float* values, float* mean, float* std_dev, int count);
int find_unusual_points(float std_dev, float mean, const float* d2_samples, int count,
                        int* unusual_count, float* unusual_d2, float* unusual_thetas,
                        const float* sample_thetas, float factor);
int evaluate_at_thetas(int count, const float* thetas, float* values,
                       const float* x, const float* y, int n, float* y2,
                       float* d2_samples, float* slope_samples);

// ---------------------------------------------------------------------------
// Point-list unification (unification.cpp)

int merge_total(const float* control_thetas, const float* control_values, int control_count,
                const float* unusual_thetas, const float* unusual_values, int unusual_count,
                float* total_thetas, float* total_values);
int find_extra(const float* a_thetas, const float* a_values, int a_count,
               const float* b_thetas, int b_count,
               float* extra_thetas, float* extra_values, int* extra_count);
int merge_unified(const float* total_thetas, const float* total_values, int total_count,
                  const float* extra_thetas, int extra_count,
                  const float* x, const float* y, int n, float* y2,
                  float* d2_samples, float* slope_samples,
                  float* unified_thetas, float* unified_values, int* unified_count);
int remove_duplicates(float* thetas, float* values, int* count);

// ---------------------------------------------------------------------------
// Input deck (deck.cpp)

enum class ReadStatus { Ok, Missing, NotANumber, OutOfRange, ReadError };

// Each reader consumes its part of the deck and reports whether its number
// could be read.  Counts are checked against [min_count, max_count].
ReadStatus read_header_count(std::FILE* deck, int* count, int min_count, int max_count);
ReadStatus read_point_pairs(std::FILE* deck, float* thetas, float* values, int count,
                            int* failed_index, bool* failed_theta);
ReadStatus read_label_count(std::FILE* deck, int* count, int min_count, int max_count);
ReadStatus read_label_value(std::FILE* deck, float* value);

// ---------------------------------------------------------------------------
// Run driver (driver.cpp)

// The most control points a curve may have: keeps every count and list
// length of the run far inside a 32-bit int.
constexpr int kMaxPoints = 1000000;

struct RunLimits {
  int max_points = kMaxPoints;
};

// The unified data file: one row per Unified Area entry with both curves
// normalised by their values at the TT section, then the absolute values.
// Where the Unified AoverR list is shorter its column shows nan.
void write_unified_data(std::FILE* file, const float* area_thetas, const float* area_values,
                        int area_count, const float* ratio_values, int ratio_count,
                        float tt_position, float q1_area, float q2_ratio);

// The whole program: reads the deck from the working directory, writes the
// report and the unified data file, returns the exit status.
int run(const RunLimits& limits = RunLimits{});

}  // namespace tarnwick
