// What flushing each output to the disk before its rename costs: one call
// of Tarnwick over 1000 folders (the example deck in each, 15 ways at once
// on a machine of 15 cores), with and without the flush.  Both benchmarks
// run in one process on the same folders, so their times compare side by
// side (--benchmark_enable_random_interleaving=true interleaves their
// repetitions).  The folders go under bench-sync/ in the working directory:
// run it from the build tree on the disk the real runs use.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "common/folder_runner.h"
#include "common/thread_pool.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string>& folders() {
  static const std::vector<std::string> list = [] {
    std::ifstream in(FLOW_EXAMPLE_DECK, std::ios::binary);
    std::ostringstream deck;
    deck << in.rdbuf();
    std::vector<std::string> made;
    for (int i = 0; i < 1000; ++i) {
      const fs::path dir = fs::path("bench-sync") / std::to_string(i);
      fs::create_directories(dir);
      std::ofstream(dir / tarnwick::kFiles.deck, std::ios::binary) << deck.str();
      made.push_back(dir.string());
    }
    return made;
  }();
  return list;
}

void ThousandFolders(benchmark::State& state) {
  const bool sync = state.range(0) != 0;
  std::FILE* null = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    flow::CallSettings settings;
    settings.cores = flow::core_count();
    settings.sync_outputs = sync;
    const int status =
        flow::run_folders(tarnwick::kProgram, folders(), settings, null, null, nullptr);
    if (status != tarnwick::kRunComplete) state.SkipWithError("a run failed");
  }
  std::fclose(null);
  state.SetLabel(sync ? "each output flushed to the disk before its rename" : "no flush");
}

BENCHMARK(ThousandFolders)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
