// Fuzz target of Oxmere: the fuzzer's bytes are the input deck, and the
// real run driver reads it and runs the whole pipeline, writing the report
// and the unified data file into a scratch directory.
#include <cstddef>
#include <cstdint>

#include "scratch.h"
#include "stages.h"

namespace {

// Intervals per curve accepted here, far below the program's own limit, so
// that one input cannot take seconds.  Every Bezier point costs work
// proportional to the square of the interval count, and a run evaluates up
// to about 40 points per interval (samples, unusual points, merges), so it
// grows with the cube of the count: at 120 intervals a deck whose every
// sample is unusual runs in about a second under the sanitizers and the
// coverage instrumentation.  The count stays above the point (about 102
// intervals) where powers of 1 - t underflow near the curve's end, so the
// Bezier evaluation's other path stays reachable.
oxmere::RunSetup fuzz_setup() {
  oxmere::RunSetup setup;
  setup.limits.max_intervals = 120;
  return setup;
}

flow_fuzz::Scratch& scratch() {
  static flow_fuzz::Scratch dir("oxmere_fuzz",
                                {"InputForOxmereflow.dat", "Area_A_overR_Oxmereflow.dat",
                                 "UnifiedData_Oxmereflow.dat"});
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  scratch().run("InputForOxmereflow.dat", data, size, [] { oxmere::run(fuzz_setup()); });
  return 0;
}
