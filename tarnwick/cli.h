// The command line of Tarnwick: the shared shell (common/) driven by
// Tarnwick's descriptor.
#pragma once

#include <cstdio>
#include <string>

#include "common/program.h"
#include "common/summary.h"
#include "stages.h"

namespace tarnwick {

// Tarnwick's name, files, statuses, help and run, for the shared shell.
extern const flow::ProgramInfo kProgram;

using flow::describe_unusual;
using flow::group_ranges;
using flow::ThetaRange;

// The lines that end a complete run: both files, Q1 and Q2, the unusual
// ranges of both curves.
std::string describe_run(const RunSummary& summary);

// The whole command line: parses argv, runs and returns the exit status.
int run_command_line(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace tarnwick
