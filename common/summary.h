// The summary that ends a complete run: both files, Q1 and Q2, and the
// unusual samples of each curve grouped into theta ranges.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "deck_reader.h"
#include "program.h"

namespace flow {

// Unusual samples with consecutive sample indices, by their first and last
// theta.
struct ThetaRange {
  double first = 0;
  double last = 0;
  int samples = 0;
};

std::vector<ThetaRange> group_ranges(const CurveSummary& curve);

// The same of the findings alone (findings.h): consecutive samples that are
// both findings.
std::vector<ThetaRange> group_finding_ranges(const CurveSummary& curve);

// The summary lists at most this many finding ranges of a curve.
constexpr std::size_t kShownRanges = 8;

// "Area: 31 unusual samples in 3 ranges: 175.45-182.27, 195.00-205.45, ..."
// when every unusual sample is a finding, or "Area: no unusual samples";
// thetas with two decimals, a range of one sample as one theta.  Otherwise
// "Area: 40 unusual samples, 12 findings in 2 ranges: ..." or "..., no
// findings", and then "; 20 rounding noise, 8 end effects".  Past
// kShownRanges ranges the list ends "and N more (see the report)".  Ends
// with a line end.
std::string describe_unusual(const char* curve_name, const CurveSummary& curve);

// The summary lists at most this many suspect stations of a curve.
constexpr std::size_t kShownSuspects = 3;

// "Area: suspect station 350: 1746.18, fair 1663.03 (+5.0 %)" (theta, value
// and fair value with %g, the signed difference in per cent of the fair
// value), or for several "Area: suspect stations 350: ...; 10: ...; 20:
// ...; and 2 more", most suspect first; "" when the curve has none.  Ends
// with a line end.
std::string describe_suspects(const char* curve_name, const CurveSummary& curve);

// The deck values the command line replaced, as one line ("" for none).
std::string describe_overrides(const RunInputs& inputs);

// "TT position 270.000000: Q1 = 2523.950000, Q2 = 31.000000", each Q
// followed by " (taken at theta 262.500000)" where the curve's point it was
// taken at is not at the TT position; ends with a line end.
std::string describe_tt_values(const RunSummary& summary);

// The lines that end a complete run: both files, Q1 and Q2, the values
// from the command line, the unusual ranges of both curves, each followed
// by its suspect stations and the program's note on the curve.
std::string describe_run(const ProgramInfo& program, const RunSummary& summary);

// printf of up to three doubles into a string.
std::string format(const char* fmt, double a, double b = 0, double c = 0);

// The deck's first line, without its line end (CR LF included), into
// `inputs`; an empty deck has none.
void record_title(const DeckText& text, RunInputs& inputs);

// Puts the command line's values in place of the deck's (each already held
// as the deck reader would hold it) and, when `inputs` is given, records
// what the run uses and the deck values replaced.  `Position` is the type
// the program holds the TT section position in.
template <typename Position>
void apply_overrides(const Overrides& given, float& area_factor, float& ratio_factor,
                     Position& tt_position, int area_count, int ratio_count, RunInputs* inputs) {
  const float deck_area_factor = area_factor, deck_ratio_factor = ratio_factor;
  const double deck_tt_position = double(tt_position);
  if (given.area_factor) area_factor = *given.area_factor;
  if (given.ratio_factor) ratio_factor = *given.ratio_factor;
  if (given.tt_position) tt_position = *given.tt_position;
  if (inputs == nullptr) return;
  inputs->deck_area_factor = deck_area_factor;
  inputs->deck_ratio_factor = deck_ratio_factor;
  inputs->deck_tt_position = deck_tt_position;
  inputs->deck_read = true;
  inputs->area_count = area_count;
  inputs->ratio_count = ratio_count;
  inputs->area_factor = area_factor;
  inputs->ratio_factor = ratio_factor;
  inputs->tt_position = double(tt_position);
  inputs->overrides = given;
}

}  // namespace flow
