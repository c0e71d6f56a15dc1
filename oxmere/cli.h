// The command line of Oxmere: the shared shell (common/) driven by Oxmere's
// descriptor.
#pragma once

#include <cstdio>
#include <string>

#include "common/program.h"
#include "common/summary.h"
#include "stages.h"

namespace oxmere {

// Oxmere's name, files, statuses, help and run, for the shared shell.
extern const flow::ProgramInfo kProgram;

using flow::describe_unusual;
using flow::group_ranges;
using flow::ThetaRange;

// "A/R: 17 intervals, control thetas every 21 degrees, the last at 357" when
// 360 is not a multiple of the curve's interval count n, else nothing.
std::string describe_control_thetas(const char* curve_name, const CurveSummary& curve);

// The lines that end a complete run: both files, Q1 and Q2, the unusual
// ranges of both curves and, where n does not divide 360, their control
// thetas.
std::string describe_run(const RunSummary& summary);

// The whole command line: parses argv, runs and returns the exit status.
int run_command_line(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace oxmere
