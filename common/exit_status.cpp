// The exit statuses of a call (see exit_status.h).
#include "exit_status.h"

#include <algorithm>

namespace flow {

// Turns the status a program returns into the exit status of the chosen convention. Each run goes
// through run_status first, then call_status folds the results into one, so both need the same
// convention. A mapped status compares correctly only with the complete status that with_statuses
// gives for that convention.
const char* convention_name(StatusConvention convention) {
  return convention == StatusConvention::conventional ? "conventional" : "program";
}

bool parse_convention(const std::string& name, StatusConvention* convention) {
  // Matching against convention_name keeps parsing and printing to one spelling; an unknown name
  // leaves *convention untouched.
  for (StatusConvention c : {StatusConvention::program, StatusConvention::conventional}) {
    if (name == convention_name(c)) {
      *convention = c;
      return true;
    }
  }
  return false;
}

int run_status(const ProgramInfo& program, StatusConvention convention, int status, bool placed) {
  if (convention == StatusConvention::program) return status;
  if (status == program.complete_status) return kConventionalComplete;
  return placed ? kConventionalRunError : kConventionalUsageError;
}

int call_status(const ProgramInfo& program, StatusConvention convention,
                const std::vector<int>& statuses) {
  if (convention == StatusConvention::conventional) {
    // The constants rise with severity, so {0, 2, 1} gives 2. An empty list has no largest element
    // to dereference, hence its own case.
    return statuses.empty() ? kConventionalComplete
                            : *std::max_element(statuses.begin(), statuses.end());
  }
  // all_of is true of an empty list, so a call without runs counts as complete here too.
  const bool all_complete = std::all_of(statuses.begin(), statuses.end(),
                                        [&](int s) { return s == program.complete_status; });
  return all_complete ? program.complete_status : program.failed_status;
}

ProgramInfo with_statuses(const ProgramInfo& program, StatusConvention convention) {
  ProgramInfo shown = program;
  if (convention == StatusConvention::conventional) {
    shown.complete_status = kConventionalComplete;
    shown.failed_status = kConventionalRunError;
    shown.usage_status = kConventionalUsageError;
  }
  return shown;
}

std::string describe_convention(StatusConvention convention) {
  if (convention == StatusConvention::program) return "";
  return "Exit statuses: conventional (0 complete, 1 deck or analysis error, 2 usage or "
         "environment error)\n";
}

}  // namespace flow
