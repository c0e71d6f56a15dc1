// What the shared shell needs to know of a program: its name, its files, its
// statuses and help, the run of one deck and any extra line of its summary.
// Each program fills one ProgramInfo; its main hands it to
// run_command_line (command_line.h).
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "finding_class.h"

namespace flow {

// The files of a run, by their plain names in the run's folder: the deck,
// the two outputs and the results file (--json).
struct FileNames {
  const char* deck;
  const char* report;
  const char* unified;
  const char* results;
};

// Deck values given on the command line, each as the deck reader would
// hold it ("%f"); they replace the deck's values once it is read.
struct Overrides {
  std::optional<float> area_factor, ratio_factor, tt_position;
  bool any() const { return area_factor || ratio_factor || tt_position; }
};

// How much of a run the shell wants back in the summary.
enum class Detail {
  summary,       // what the summary, the note and the table need
  results,       // and the unified rows of the results file (--json)
  every_sample,  // and every sample of both curves (--json=full)
};

// Writes a run's results file to `file` when its outputs are committed:
// `complete` tells a complete run from one a deck or analysis error ended.
// False when it could not be made (errno tells why).
using ResultsWriter = std::function<bool(std::FILE* file, bool complete)>;

// Where one run reads and writes, and where its messages go.
struct RunRequest {
  std::filesystem::path folder;    // the deck is read from it and both outputs written into it;
                                   // empty: the working directory
  std::FILE* messages = stdout;    // every line the run prints
  int threads = 1;                 // at most this many threads for the run's own work
  bool sync_outputs = true;        // each output reaches the disk before its rename
  bool* outputs_placed = nullptr;  // set when the run put its outputs in place (complete, or
                                   // a deck or analysis error), not after the environment's
                                   // failure
  Overrides overrides;             // deck values from the command line
  // Implicit control thetas at i x 360 / n, not the whole-degree step
  // (ProgramInfo::exact_thetas_option); ignored by a program whose deck
  // gives its thetas.
  bool exact_thetas = false;
  Detail detail = Detail::summary;
  // Writes the run's results file, committed with its other outputs; empty:
  // the run writes none.
  ResultsWriter results;
};

// What a complete run found about one curve.  Every value is the one the
// program held, widened to double; RunSummary::values_single says which
// were held in single precision.
struct CurveSummary {
  int control_points = 0;              // the curve's control points (stations)
  int intervals = 0;                   // control points - 1
  int sample_count = 0;                // sample intervals: 11 per interval
  std::vector<int> unusual_samples;    // sample index of each unusual point, ascending
  std::vector<double> unusual_thetas;  // its theta, as the report shows it
  double control_step = 0;             // theta step of implicit control thetas; 0: none
  double last_control_theta = 0;       // theta of the last control point

  std::vector<double> control_thetas, control_values;
  // Suspect stations (station_fairing.h): the fair value of every control point
  // (nan where there is none) and the suspects, most suspect first: their
  // control point index, theta, value and fair value.
  std::vector<double> fair_values;
  std::vector<int> suspect_stations;
  std::vector<double> suspect_thetas, suspect_values, suspect_fairs;
  float factor = 0, mean = 0, std_dev = 0;  // the deviation factor and the statistics
  std::vector<float> unusual_d2;            // second derivative of each unusual sample
  std::vector<double> unusual_values;       // the curve's value there
  // The samples the statistics see, filled for Detail::every_sample.
  std::vector<double> sample_thetas, sample_values;
  std::vector<float> sample_d2;

  // Findings (findings.h): the class of each unusual sample, the most by
  // which rounding can put a tested sample outside the band (the largest
  // allowance), and the end zones: a sample at or below end_low or at or
  // above end_high lies where the curve's end condition holds its second
  // derivative.
  std::vector<FindingClass> unusual_classes;  // empty: every one a finding
  double rounding_floor = 0;
  // Of each control value: half a unit of its last typed digit, what the
  // deck leaves open, which the suspect stations' floor and the finding
  // classes take in; empty (or 0) where taken as exact, as values given as
  // numbers are.
  std::vector<double> typed_resolution;
  double end_low = 0, end_high = 0;
  double sample_step = 0;  // theta from the first sample to the second
};

// What a run measured of the rounding in one curve's band test
// (findings.h).  The reference is the same curve, its samples and their
// statistics worked in long double from the deck's typed digits: exact
// arithmetic on those digits, but for the reference's own rounding.  The
// typed bounds are the most that values anywhere within their typed digits
// can move each from the reference.
struct RoundingAllowances {
  // Of each unusual sample: the reference second derivative and its typed
  // bound.
  std::vector<double> reference_d2, typed_d2;
  double reference_mean = 0, reference_std_dev = 0;
  double typed_mean = 0, typed_std_dev = 0;
  double reference_error = 0;  // the most the reference's rounding can move a sample's margin
  // The most by which the held arithmetic and the typed digits together can
  // move any tested sample against the band, at factor 1 and at each unit
  // of the factor: rounding_floor = floor_sample + |factor| x floor_std_dev.
  double floor_sample = 0, floor_std_dev = 0;
};

// What the finding classes of one curve are judged by (findings.h): the
// rounding the run cannot exclude and the end zones, where its end
// condition holds the second derivative.  Each program works out the end
// zones from a curve's summary in one function its descriptor names, and
// measures the rounding as it analyses the curve.
struct FindingRules {
  RoundingAllowances rounding;
  double end_low = 0, end_high = 0;
  bool values_single = true;  // the control values held in single precision (the suspects' floor)
};

// A deck as a program's own reader reads it, each value as the program
// holds it, widened to double: the stations of each curve (thetas and
// values), the factors and the TT section position.
struct DeckCurves {
  std::vector<double> area_theta, area_value, ratio_theta, ratio_value;
  // Of each value: half a unit of its last typed digit.
  std::vector<double> area_typed_resolution, ratio_typed_resolution;
  double area_factor = 0, ratio_factor = 0, tt_position = 0;
};

// The deck's values as the run used them, filled as soon as the deck is
// read (also for runs that end with an error later).
struct RunInputs {
  bool title_read = false;
  std::string title;                    // the deck's first line
  bool deck_read = false;               // everything below is filled
  int area_count = 0, ratio_count = 0;  // the counts the deck gives (ProgramInfo::count_name)
  float area_factor = 0, ratio_factor = 0;
  double tt_position = 0;  // as held, in the precision the program holds it in
  // The deck's own values where the command line replaced them.
  float deck_area_factor = 0, deck_ratio_factor = 0;
  double deck_tt_position = 0;
  Overrides overrides;  // what the command line gave
};

// One row of the unified data file, the values as held before the division.
struct UnifiedRow {
  double theta = 0, area = 0, ratio = 0;  // nan where a list has no record for the row
  double area_over_q1 = 0, ratio_over_q2 = 0;
};

// What a run found.  The fields up to `ratio` are filled only after a
// complete run; `inputs` as soon as the deck is read.
struct RunSummary {
  std::filesystem::path report, unified;  // the two files written (folder / name)
  double tt_position = 0, q1 = 0, q2 = 0;
  // The theta of the curve's point where Q1 (Q2) was taken, where that is
  // not the TT position itself: Oxmere's curve over whole-degree control
  // thetas that end short of 360.
  std::optional<double> q1_theta, q2_theta;
  bool exact_thetas = false;  // control thetas at i x 360 / n (RunRequest::exact_thetas)
  CurveSummary area, ratio;

  bool complete = false;
  // The analysis ended because a value it worked out from the deck's
  // finite values was not finite (too large for its precision).
  bool overflowed = false;
  // A complete run whose summary did not fit in memory: its outputs are in
  // place, but nothing above is filled.
  bool summary_lost = false;
  bool values_single = true;  // points, Q1, Q2 and the TT position held in single precision
  RunInputs inputs;
  // The lines a complete run printed all the same (a curve's rules speaking
  // of a value they could not give), each once, in the order first printed,
  // without the line ends around them: the summary and the results file say
  // the run completed with them.
  std::vector<std::string> warnings;
  std::vector<UnifiedRow> unified_rows;

  // After the outputs were put in place, there was no memory to summarise
  // the run: what was summarised goes, the run stays complete.  Allocates
  // nothing.
  void lose() {
    area = {};
    ratio = {};
    unified_rows = {};
    warnings = {};
    complete = false;
    summary_lost = true;
  }
};

struct OutputFormat;
struct DeckText;

// Everything the shell, flowplot, the library and the tests know of one
// program.  Each program states its own in its cli.cpp; programs/registry.h
// lists them.
struct ProgramInfo {
  const char* name;         // in usage errors, the version line
  const char* description;  // the help's second line, with its line end
  // Its files (the deck, both outputs and the results file --json writes
  // in the run's folder) and their sections (output_format.h).
  const OutputFormat* format;
  const char* exit_statuses;  // the help's "Exit status:" lines
  int complete_status;        // every run complete
  int failed_status;          // a run ended with an error
  int usage_status;           // the command line is wrong; nothing was run
  // Runs the deck in request.folder; fills *summary after a complete run
  // when it is not null.  Returns complete_status or failed_status.
  int (*run)(const RunRequest& request, RunSummary* summary);
  // A further line of the summary for one curve ("" for none); may be null.
  std::string (*curve_note)(const char* curve_name, const CurveSummary& curve) = nullptr;
  // Names of the point counts in the results and the table ("points" or
  // "intervals").
  const char* count_name = "points";
  // Points, Q1, Q2 and the TT position held in single precision (else double).
  bool values_single = true;
  // The second derivative at the first and the last sample is 0 by rule,
  // not by the curve.
  bool end_samples_zero_by_rule = false;
  // Reads a deck as the program does; false after the program's lines for
  // a deck it refuses, written to `messages`.
  bool (*read_deck)(const DeckText& text, std::FILE* messages, DeckCurves* deck) = nullptr;
  // The finding classes' end zones for one curve (its rounding is measured
  // by the run).
  FindingRules (*finding_rules)(const CurveSummary& curve) = nullptr;
  // Its control thetas are implicit and --exact-thetas places them at
  // i x 360 / n (RunRequest::exact_thetas).
  bool exact_thetas_option = false;
};

}  // namespace flow
