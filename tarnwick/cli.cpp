// Tarnwick's descriptor for the shared command line.
#include "cli.h"

#include "format.h"

namespace tarnwick {

namespace {

// Bridges the shell's request type to run(), whose status comes back unchanged; summary may be
// null, since run() tests it before use.
int run_request(const flow::RunRequest& request, RunSummary* summary) {
  RunSetup setup;
  // Assigns only the base part, so whatever RunSetup adds keeps its initial value.
  static_cast<flow::RunRequest&>(setup) = request;
  return run(setup, summary);
}

}  // namespace

// The designated initialisers must stay in the order ProgramInfo declares its members. The
// statuses in the help text are typed by hand, so changing usage_status from 2 means editing that
// text too.
const flow::ProgramInfo kProgram = {
    .name = "Tarnwick",
    .description =
        "Analyses the Area and A/R curves of a flow passage with natural cubic splines.\n",
    .format = &kFormat,
    .exit_statuses =
        "  0  every run complete\n"
        "  1  a run ended with an error (its message is on standard output)\n"
        "  2  the command line is wrong; nothing was run\n",
    .complete_status = kRunComplete,
    .failed_status = kRunFailed,
    .usage_status = 2,
    .run = run_request,
    .curve_note = nullptr,
    .count_name = "points",
    .values_single = true,
    .end_samples_zero_by_rule = false,
    .read_deck = read_deck_curves,
    .finding_rules = finding_rules,
};

}  // namespace tarnwick
