// The exit statuses a call gives: the program's own (the default, which
// scripts already test for) or the conventional ones both programs share
// on request (--exit-status=conventional): 0 every run complete, 1 a deck
// or analysis error, 2 a wrong command line or a failure of the
// environment.
#pragma once

#include <string>
#include <vector>

#include "program.h"

namespace flow {

enum class StatusConvention { program, conventional };

inline constexpr int kConventionalComplete = 0;
inline constexpr int kConventionalRunError = 1;    // the deck or its analysis
inline constexpr int kConventionalUsageError = 2;  // the command line, or the environment

// "program" or "conventional", as the option and the results file say it.
const char* convention_name(StatusConvention convention);

// The convention a name gives; false for a name that is neither.
bool parse_convention(const std::string& name, StatusConvention* convention);

// The status of one run: `status` is what program.run returned and
// `placed` whether the run put its outputs in place.  A run that read its
// deck and stopped on it places them; a failure of the environment (the
// deck or an output that cannot be opened, written or renamed, memory)
// leaves the earlier outputs and places nothing.
int run_status(const ProgramInfo& program, StatusConvention convention, int status, bool placed);

// The status of a call from the status of each of its runs (each already
// as run_status gives it): the program's complete status when every run
// was complete, else its failed status; conventionally the largest, so an
// environment's failure anywhere outweighs a deck error elsewhere.
int call_status(const ProgramInfo& program, StatusConvention convention,
                const std::vector<int>& statuses);

// The descriptor with the convention's complete, failed and usage
// statuses, for what reports a run's status (results file, table).
ProgramInfo with_statuses(const ProgramInfo& program, StatusConvention convention);

// The summary's line saying which statuses the call gives ("" for the
// program's own).
std::string describe_convention(StatusConvention convention);

}  // namespace flow
