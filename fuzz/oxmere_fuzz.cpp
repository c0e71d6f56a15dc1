// Fuzz target of Oxmere: the fuzzer's bytes are the input deck, and the
// real run driver reads it and runs the whole pipeline, writing the report
// and the unified data file into a scratch directory.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "scratch.h"
#include "stages.h"

namespace {

// Intervals per curve accepted here: 200, below the program's own limit, so
// that no input comes near the fuzzer's 10 s timeout.  A run evaluates up
// to about 40 curve points per interval (samples, unusual points, control
// points, Extra thetas), each at a cost proportional to the square of the
// interval count.  The batched evaluation (bezier_points, in vector lanes)
// makes that cheap: with deviation factors of 0, so that every sample is
// unusual, and curves of 360 and 359 intervals, so that no theta of one
// curve is one of the other's, a run takes about 4 s on one thread under
// the sanitizers and the coverage instrumentation.  But a NaN among a
// curve's control values makes every point of that curve NaN, and each NaN
// point is made again by the scalar bezier_point (see bezier_batch.cpp):
// such a deck (two NaN patterns in the Area curve, an A/R curve whose every
// sample is unusual) takes about 25 s at 360 intervals and 2.3 s at 200,
// the slowest deck found.  200 keeps every path of the evaluation but the
// weight check of the Bernstein sum (past about 335 intervals) reachable,
// the underflow of the powers of 1 - t near the curve's end (past about
// 102) included.
constexpr int kFuzzMaxIntervals = std::min(200, oxmere::kMaxIntervals);

oxmere::RunSetup fuzz_setup() {
  oxmere::RunSetup setup;
  setup.limits.max_intervals = kFuzzMaxIntervals;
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
