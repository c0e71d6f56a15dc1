// The command line of Oxmere: options, runs in several folders at once and
// the summary that ends a complete run.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "stages.h"

namespace oxmere {

// Unusual samples with consecutive sample indices, by their first and last
// theta.
struct ThetaRange {
  double first = 0;
  double last = 0;
  int samples = 0;
};

std::vector<ThetaRange> group_ranges(const CurveSummary& curve);

// "Area: 31 unusual samples in 3 ranges: 175.45-182.27, 195.00-205.45, ..."
// or "Area: no unusual samples"; thetas with two decimals, a range of one
// sample as one theta.  Ends with a line end.
std::string describe_unusual(const char* curve_name, const CurveSummary& curve);

// "A/R: 17 intervals, control thetas every 21 degrees, the last at 357" when
// 360 is not a multiple of the curve's interval count n, else nothing.
std::string describe_control_thetas(const char* curve_name, const CurveSummary& curve);

// The lines that end a complete run: both files, Q1 and Q2, the unusual
// ranges of both curves and, where n does not divide 360, their control
// thetas.
std::string describe_run(const RunSummary& summary);

// The whole command line: parses argv, runs and returns the exit status.
// `out` takes the help, the version and the runs' messages; `err` the
// summaries, the status line of each folder and usage errors.
int run_command_line(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace oxmere
