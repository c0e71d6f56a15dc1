// Fuzz target of Tarnwick: the fuzzer's bytes are the input deck, and the
// real run driver reads it and runs the whole pipeline, writing the report
// and the unified data file into a scratch directory.
#include <cstddef>
#include <cstdint>

#include "scratch.h"
#include "stages.h"

namespace {

// Points per curve accepted here, far below the program's own limit, so
// that one input cannot take seconds: a curve whose every sample is unusual
// writes about a hundred report rows per point, and at 2000 points such a
// deck still runs in about a second under the sanitizers and the coverage
// instrumentation.  Every code path stays reachable at this size.
constexpr tarnwick::RunLimits kLimits{.max_points = 2000};

flow_fuzz::Scratch& scratch() {
  static flow_fuzz::Scratch dir("tarnwick_fuzz",
                                {"InputForTarnwickflow.dat", "Area_A_overR_Tarnwickflow.dat",
                                 "UnifiedData_Tarnwickflow.dat"});
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  scratch().run("InputForTarnwickflow.dat", data, size, [] {
    tarnwick::RunSetup setup;  // the scratch directory is the working directory
    setup.limits = kLimits;
    setup.sync_outputs = false;  // the scratch outputs need not reach the disk
    tarnwick::run(setup);
  });
  return 0;
}
