// Fuzz target of Oxmere: the fuzzer's bytes are the input deck, and the
// real run driver reads it and runs the whole pipeline, writing the report
// and the unified data file into a scratch directory.
#include <cstddef>
#include <cstdint>

#include "scratch.h"
#include "stages.h"

namespace {

// Intervals per curve accepted here: the program's own limit.  A run
// evaluates up to about 40 curve points per interval (samples, unusual
// points, control points, Extra thetas), each at a cost proportional to the
// square of the interval count; the batched evaluation (bezier_points, in
// vector lanes) makes that cheap.  The slowest decks found (deviation
// factors of 0, so that every sample is unusual, and curves of 360 and 359
// intervals, so that no theta of one curve is one of the other's) take
// about 4 s on one thread under the sanitizers and the coverage
// instrumentation, inside the fuzzer's 10 s timeout.  One thread: the
// coverage counters that every thread would share make more threads
// several times slower here, not faster.  The slow path of NaN points (each made
// again by the scalar bezier_point) needs a non-finite control value, which
// the deck reader refuses.
constexpr int kFuzzMaxIntervals = oxmere::kMaxIntervals;
constexpr int kFuzzThreads = 1;

oxmere::RunSetup fuzz_setup() {
  oxmere::RunSetup setup;
  setup.limits.max_intervals = kFuzzMaxIntervals;
  setup.threads = kFuzzThreads;
  setup.sync_outputs = false;  // the scratch outputs need not reach the disk
  return setup;
}

flow_fuzz::Scratch& scratch() {
  static flow_fuzz::Scratch dir(
      "oxmere_fuzz",
      {"InputForOxmereflow.dat", "Area_A_overR_Oxmereflow.dat", "UnifiedData_Oxmereflow.dat"});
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
