// The command line of Oxmere: the shared shell (common/) driven by Oxmere's
// descriptor.
#pragma once

#include <string>

#include "common/program.h"
#include "stages.h"

namespace oxmere {

// Oxmere's name, files, statuses, help and run, for the shared shell.
extern const flow::ProgramInfo kProgram;

// "A/R: 17 intervals, control thetas every 21 degrees, the last at 357" when
// 360 is not a multiple of the curve's interval count n, else nothing.
std::string describe_control_thetas(const char* curve_name, const CurveSummary& curve);

}  // namespace oxmere
