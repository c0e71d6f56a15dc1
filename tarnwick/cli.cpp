// Tarnwick's descriptor for the shared command line.
#include "cli.h"

#include "common/output_format.h"

namespace tarnwick {

namespace {

int run_request(const flow::RunRequest& request, RunSummary* summary) {
  RunSetup setup;
  static_cast<flow::RunRequest&>(setup) = request;
  return run(setup, summary);
}

}  // namespace

const flow::ProgramInfo kProgram = {
    "Tarnwick",
    "Analyses the Area and A/R curves of a flow passage with natural cubic splines.\n",
    kFiles,
    "  0  every run complete\n"
    "  1  a run ended with an error (its message is on standard output)\n"
    "  2  the command line is wrong; nothing was run\n",
    kRunComplete,
    kRunFailed,
    2,
    run_request,
    nullptr,
    flow::kTarnwickFormat.results,
    "points",
};

}  // namespace tarnwick
