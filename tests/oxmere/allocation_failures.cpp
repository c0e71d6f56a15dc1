// In-process runs of the driver.  The global allocation functions of this
// program are replaced by ones that can be told to fail every allocation
// after a given number, so each allocation of a run can be made to fail in turn.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "stages.h"

namespace {

// -1: allocations succeed.  0 or more: that many more succeed, then every
// allocation fails.
long allocations_left = -1;
long allocations_made = 0;

void* allocate(std::size_t size) {
  if (allocations_left == 0) throw std::bad_alloc();
  if (allocations_left > 0) --allocations_left;
  ++allocations_made;
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// The forms that give null instead of throwing (std::stable_sort's
// temporary buffer), so that every allocation goes through the count and
// every release matches its allocation.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;

using oxmere::CurvePoint;

const char kMainMessage[] =
    "\n Error:- main() - Memory could not be allocated for the curves of InputForOxmereflow.dat \n";
const char kScratchMessage[] = "Memory Could not be allocted:\n";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stage only says what happened; the run prints the message (below).
TEST(RemoveDuplicatesScratch, AFailedAllocationLeavesTheListAndSaysSo) {
  std::vector<CurvePoint> list = {{0.0, 1.0}, {0.0005, 2.0}, {7.0, 3.0}};
  testing::internal::CaptureStdout();
  allocations_left = 0;
  const oxmere::Status status = oxmere::remove_duplicates(list);
  allocations_left = -1;
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, oxmere::Status::no_memory);
  EXPECT_EQ(out, "");
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].theta, 0.0005);
}

// A run in a scratch folder on a fixture deck, with every allocation after
// the first `allowed` failing (-1: none fails).
struct Outcome {
  int status;
  std::string out;
  std::string report;
  std::string unified;
};

class RunInScratch : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(SCRATCH_ROOT);
    std::string pattern = std::string(SCRATCH_ROOT) + "/allocation-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::copy_file(fs::path(OXMERE_FIXTURES) / "golden_10_7.dat", dir_ / "InputForOxmereflow.dat");
  }
  void TearDown() override { fs::remove_all(dir_); }

  Outcome run(long allowed, oxmere::RunLimits limits = {}) {
    oxmere::RunSetup setup;
    setup.folder = dir_;
    setup.limits = limits;
    testing::internal::CaptureStdout();
    allocations_made = 0;
    allocations_left = allowed;
    const int status = oxmere::run(setup);
    allocations_left = -1;
    allocations_in_run_ = allocations_made;
    Outcome o{status, testing::internal::GetCapturedStdout(), "", ""};
    o.report = read_file(dir_ / "Area_A_overR_Oxmereflow.dat");
    o.unified = read_file(dir_ / "UnifiedData_Oxmereflow.dat");
    return o;
  }

  fs::path dir_;
  long allocations_in_run_ = 0;
};

// Each allocation of a run fails in turn.  Every failure ends the run with
// status 2 and one message and, being the environment's fault, leaves the
// earlier outputs exactly as they were and no other file in the folder.
// The last eight allocations are the scratch copies of duplicates removal,
// then the rows' plan (the two lists of thetas, the two arrays that pair the
// rows of the unified data file by theta and the one that puts them in
// order of theta) and the one the writing of the outputs takes.
TEST_F(RunInScratch, EveryAllocationThatFailsEndsTheRunWithStatus2) {
  // In a folder without earlier outputs a failed run leaves none.
  const Outcome first = run(0);
  EXPECT_EQ(first.status, oxmere::kRunFailed);
  EXPECT_FALSE(fs::exists(dir_ / "Area_A_overR_Oxmereflow.dat"));
  EXPECT_FALSE(fs::exists(dir_ / "UnifiedData_Oxmereflow.dat"));

  const Outcome complete = run(-1);
  ASSERT_EQ(complete.status, oxmere::kRunComplete);
  ASSERT_EQ(complete.out, "");
  const long total = allocations_in_run_;
  ASSERT_GT(total, 10);
  const long scratch = total - 8;  // the first scratch copy

  for (long allowed = 0; allowed < total; ++allowed) {
    const Outcome o = run(allowed);
    EXPECT_EQ(o.status, oxmere::kRunFailed) << allowed;
    EXPECT_EQ(o.report, complete.report) << allowed;
    EXPECT_EQ(o.unified, complete.unified) << allowed;
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_)) ++entries;
    EXPECT_EQ(entries, 3u) << allowed;  // the deck and the two earlier outputs
    if (allowed == scratch || allowed == scratch + 1) {
      EXPECT_EQ(o.out, kScratchMessage) << allowed;
    } else {
      EXPECT_EQ(o.out, kMainMessage) << allowed;
    }
  }
}

// Once the outputs are in place the run is complete, whatever the summary
// that follows could not allocate: each allocation of a run that is asked
// for its summary fails in turn, in a folder without earlier outputs.  A
// run that left no outputs failed and said so; one that left them is
// complete, printed nothing, and has its summary or has it marked lost.
TEST_F(RunInScratch, NoMemoryAfterTheOutputsArePlacedLeavesTheRunComplete) {
  const auto run_summarised = [&](long allowed, oxmere::RunSummary& summary) {
    fs::remove(dir_ / "Area_A_overR_Oxmereflow.dat");
    fs::remove(dir_ / "UnifiedData_Oxmereflow.dat");
    oxmere::RunSetup setup;
    setup.folder = dir_;
    setup.detail = flow::Detail::every_sample;
    testing::internal::CaptureStdout();
    allocations_made = 0;
    allocations_left = allowed;
    const int status = oxmere::run(setup, &summary);
    allocations_left = -1;
    allocations_in_run_ = allocations_made;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(status == oxmere::kRunComplete ? out.empty() : !out.empty()) << allowed << out;
    return status;
  };
  oxmere::RunSummary whole;
  ASSERT_EQ(run_summarised(-1, whole), oxmere::kRunComplete);
  ASSERT_TRUE(whole.complete);
  const long total = allocations_in_run_;
  const std::string report = read_file(dir_ / "Area_A_overR_Oxmereflow.dat");
  int lost = 0;
  for (long allowed = 0; allowed < total; ++allowed) {
    oxmere::RunSummary summary;
    const int status = run_summarised(allowed, summary);
    const bool placed = fs::exists(dir_ / "Area_A_overR_Oxmereflow.dat");
    EXPECT_EQ(status == oxmere::kRunComplete, placed) << allowed;
    if (!placed) continue;
    EXPECT_EQ(read_file(dir_ / "Area_A_overR_Oxmereflow.dat"), report) << allowed;
    EXPECT_NE(summary.complete, summary.summary_lost) << allowed;
    if (summary.summary_lost) {
      ++lost;
      EXPECT_TRUE(summary.unified_rows.empty() && summary.area.sample_thetas.empty()) << allowed;
    }
  }
  EXPECT_GT(lost, 0);  // the summary allocates after the outputs are placed
}

// A caller may accept fewer intervals than the program does (the deck has
// 10 and 7); run after run, the same driver gives the same result.
TEST_F(RunInScratch, ASmallerIntervalLimitRefusesLongerCurves) {
  const Outcome refused = run(-1, oxmere::RunLimits{9});
  EXPECT_EQ(refused.status, oxmere::kRunFailed);
  EXPECT_EQ(refused.out,
            "\n Error:- main() - the Area interval count must be a whole number from 1 to 9 in "
            "InputForOxmereflow.dat (line 4: \"10\") \n");
  EXPECT_EQ(refused.report, "");
  const Outcome first = run(-1, oxmere::RunLimits{10});
  const Outcome second = run(-1, oxmere::RunLimits{10});
  EXPECT_EQ(first.status, oxmere::kRunComplete);
  EXPECT_EQ(second.report, first.report);
  EXPECT_EQ(second.unified, first.unified);
}

}  // namespace
