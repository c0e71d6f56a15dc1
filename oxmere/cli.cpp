// Oxmere's descriptor for the shared command line.
#include "cli.h"

#include "common/summary.h"
#include "format.h"

namespace oxmere {

namespace {

int run_request(const flow::RunRequest& request, RunSummary* summary) {
  RunSetup setup;
  // Only the part of RunSetup it shares with RunRequest is assigned here; whatever RunSetup adds
  // keeps the value its construction gave it.
  static_cast<flow::RunRequest&>(setup) = request;
  return run(setup, summary);
}

}  // namespace

std::string describe_control_thetas(const char* curve_name, const CurveSummary& curve) {
  const int n = curve.intervals;
  // The test for n <= 0 must come first, as it keeps the remainder from dividing by zero. With 12
  // intervals the step is a whole 30 degrees and there is nothing to say.
  if (n <= 0 || 360 % n == 0) return "";
  // Past the return above, whole-degree steps cannot end at 360: 17 steps of 21 stop at 357. An
  // end at 360 therefore marks exact thetas.
  const bool exact = curve.last_control_theta == 360.0;  // --exact-thetas
  // %g keeps six significant digits, so an exact step of 360 / 17 shows as 21.1765.
  return std::string(curve_name) + ": " + std::to_string(n) +
         (n == 1 ? " interval" : " intervals") +
         flow::format(exact ? ", control thetas every %g degrees, the last at %g (exact thetas)\n"
                            : ", control thetas every %g degrees, the last at %g\n",
                      curve.control_step, curve.last_control_theta);
}

// A complete run's usage status is the same as a run error's, as scripts
// have it.
const flow::ProgramInfo kProgram = {
    .name = "Oxmere",
    .description = "Analyses the Area and A/R curves of a flow passage as Bezier curves.\n",
    .format = &kFormat,
    .exit_statuses =
        "  0  the help or the version was shown\n"
        "  1  every run complete\n"
        "  2  a run ended with an error (its message is on standard output), or the\n"
        "     command line is wrong and nothing was run\n",
    .complete_status = kRunComplete,
    .failed_status = kRunFailed,
    .usage_status = 2,
    .run = run_request,
    .curve_note = describe_control_thetas,
    .count_name = "intervals",
    .values_single = false,
    .end_samples_zero_by_rule = true,
    .read_deck = read_deck_curves,
    .finding_rules = finding_rules,
    .exact_thetas_option = true,
};

}  // namespace oxmere
