// The analysis called in process against a process per run, side by side
// in one run: the library's Tarnwick analysis of the 37-station example
// deck (from its read inputs, and with the deck's text read each time), and
// the Tarnwick binary started on the same deck in a scratch folder, as a
// script that writes a deck per variant and starts the program would do
// (its outputs written and flushed to the disk as by default).  Oxmere's
// 36-interval example the same way.  bench/library.py runs it and prints
// the ratios, and the Python module's call beside the C++ call.
#include <benchmark/benchmark.h>
#include <flowpassage/flowpassage.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::string& tarnwick_text() {
  static const std::string text =
      read_text(fs::path(FLOW_EXAMPLES) / "tarnwick" / "InputForTarnwickflow.dat");
  return text;
}

const std::string& oxmere_text() {
  static const std::string text =
      read_text(fs::path(FLOW_EXAMPLES) / "oxmere" / "InputForOxmereflow.dat");
  return text;
}

void BM_TarnwickInProcess(benchmark::State& state) {
  const flowpassage::TarnwickInput input = flowpassage::read_tarnwick_deck(tarnwick_text()).input;
  for (auto _ : state) {
    flowpassage::Result result = flowpassage::analyse_tarnwick(input);
    if (!result.complete()) state.SkipWithError("the example did not complete");
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_TarnwickInProcess);
// The same call on several threads at once: items a second against one
// thread's show how far the calls scale.
BENCHMARK(BM_TarnwickInProcess)->Threads(1)->Threads(8)->UseRealTime();

void BM_TarnwickInProcessFromText(benchmark::State& state) {
  for (auto _ : state) {
    flowpassage::Result result =
        flowpassage::analyse_tarnwick(flowpassage::read_tarnwick_deck(tarnwick_text()).input);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_TarnwickInProcessFromText);

void BM_OxmereInProcess(benchmark::State& state) {
  const flowpassage::OxmereInput input = flowpassage::read_oxmere_deck(oxmere_text()).input;
  for (auto _ : state) {
    flowpassage::Result result = flowpassage::analyse_oxmere(input);
    if (!result.complete()) state.SkipWithError("the example did not complete");
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_OxmereInProcess);

// The deck written into a scratch folder and the binary started there, to
// its exit.
void process_per_run(benchmark::State& state, const char* binary, const char* deck_name,
                     const std::string& deck, int complete_status) {
  const fs::path folder = fs::path("bench-library") / deck_name;
  fs::create_directories(folder);
  const std::string dir = folder.string();
  const char* const argv[] = {binary, "--quiet", nullptr};
  posix_spawn_file_actions_t in_folder;
  posix_spawn_file_actions_init(&in_folder);
  posix_spawn_file_actions_addchdir_np(&in_folder, dir.c_str());
  for (auto _ : state) {
    std::ofstream(folder / deck_name, std::ios::binary) << deck;
    pid_t pid = 0;
    if (posix_spawn(&pid, binary, &in_folder, nullptr, const_cast<char* const*>(argv), environ) !=
        0) {
      state.SkipWithError("the binary could not be started");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != complete_status) {
      state.SkipWithError("the run did not complete");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&in_folder);
}

void BM_TarnwickProcessPerRun(benchmark::State& state) {
  process_per_run(state, FLOW_TARNWICK, "InputForTarnwickflow.dat", tarnwick_text(), 0);
}
BENCHMARK(BM_TarnwickProcessPerRun)->UseRealTime();

void BM_OxmereProcessPerRun(benchmark::State& state) {
  process_per_run(state, FLOW_OXMERE, "InputForOxmereflow.dat", oxmere_text(), 1);
}
BENCHMARK(BM_OxmereProcessPerRun)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
