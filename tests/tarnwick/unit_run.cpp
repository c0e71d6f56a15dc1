// The run driver in process: a run reads and writes in the folder it is
// given, prints only to its messages stream, fills the summary, and runs on
// several folders at once give what one run at a time gives; and the lines
// the summary ends a run with.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture.h"
#include "cli.h"
#include "common/summary.h"
#include "program_run.h"
#include "stages.h"
#include "unusual_curve.h"

using namespace tarnwick;
using flow_test::read_file;
using flow_test::StdoutCapture;
using flow_test::written_by;

namespace {

namespace fs = std::filesystem;

const char* const kDeck = "InputForTarnwickflow.dat";
const char* const kReport = "Area_A_overR_Tarnwickflow.dat";
const char* const kUnified = "UnifiedData_Tarnwickflow.dat";

fs::path folder_with(const std::string& name, const std::string& deck) {
  const fs::path dir = fs::path(SCRATCH_ROOT) / "unit_run" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / kDeck, std::ios::binary) << deck;
  return dir;
}

struct InProcess {
  int status = -1;
  std::string messages, stdout_text, report, unified;
  RunSummary summary;
};

InProcess run_in(const fs::path& dir) {
  InProcess result;
  RunSetup setup;
  setup.folder = dir;
  StdoutCapture out;
  result.messages = written_by([&](std::FILE* messages) {
    setup.messages = messages;
    result.status = run(setup, &result.summary);
  });
  result.stdout_text = out.text();
  result.report = read_file(dir / kReport);
  result.unified = read_file(dir / kUnified);
  return result;
}

float running_theta(int s, int steps) {
  float theta = 0.0f;
  for (int i = 0; i < steps; ++i) theta = static_cast<float>(1.0 / s * 360.0 + double(theta));
  return theta;
}

TEST(Run, ReadsAndWritesInItsFolderAndFillsTheSummary) {
  const fs::path dir =
      folder_with("summary", read_file(fs::path(TARNWICK_FIXTURES) / "last_knot_unusual.dat"));
  const InProcess run = run_in(dir);
  ASSERT_EQ(run.status, kRunComplete);
  EXPECT_EQ(run.messages, "");
  EXPECT_EQ(run.stdout_text, "");
  EXPECT_NE(run.report, "");
  EXPECT_NE(run.unified, "");
  const RunSummary& s = run.summary;
  EXPECT_EQ(s.report, dir / kReport);
  EXPECT_EQ(s.unified, dir / kUnified);
  // TT at 360: both values are the last control values.
  EXPECT_EQ(s.tt_position, 360.0);
  EXPECT_EQ(s.q1, 5.0);
  EXPECT_EQ(s.q2, 1.0);
  EXPECT_EQ(s.area.control_points, 3);
  EXPECT_EQ(s.area.intervals, 2);
  EXPECT_EQ(s.area.sample_count, 22);
  EXPECT_EQ(s.ratio.control_points, 2);
  EXPECT_EQ(s.ratio.sample_count, 11);
  EXPECT_EQ(s.area.last_control_theta, 360.0);
  EXPECT_EQ(s.area.control_step, 0.0);
  // A constant with factor 0: every second derivative is the mean.
  EXPECT_TRUE(s.ratio.unusual_samples.empty());
  // Factor 0 on the bent curve: the last sample (index 21, theta 360) is
  // among the unusual ones; every theta is its sample's.
  ASSERT_FALSE(s.area.unusual_samples.empty());
  ASSERT_EQ(s.area.unusual_samples.size(), s.area.unusual_thetas.size());
  EXPECT_EQ(s.area.unusual_samples.back(), 21);
  EXPECT_EQ(s.area.unusual_thetas.back(), 360.0);
  for (size_t k = 0; k + 1 < s.area.unusual_samples.size(); ++k) {
    const int i = s.area.unusual_samples[k];
    EXPECT_LT(i, s.area.unusual_samples[k + 1]);
    EXPECT_EQ(s.area.unusual_thetas[k], double(running_theta(22, i))) << i;
  }
}

TEST(Run, MessagesGoToTheGivenStream) {
  const std::string deck =
      "a\nb\nc\n3\n0 0\n180 90\n359 179.5\nAoverR\n3\n-1 2\n180 2\n360 2\n"
      "Area_factor\n100\nRatio_factor\n100\nTT_position\n360\n";
  const InProcess run = run_in(folder_with("messages", deck));
  ASSERT_EQ(run.status, kRunComplete);
  EXPECT_EQ(run.stdout_text, "");
  // The A/R thetas -1 and 360 lie outside the Area knots: valued there for
  // the Unified Area list they fail, each with the spline's message, and
  // take the value 0.  No sample is unusual under factor 100.
  const std::string out_of_range =
      "\n Error:- cubic_spline: x_value out of range returned by locate function \n";
  EXPECT_EQ(run.messages, out_of_range + out_of_range);
  EXPECT_NE(run.report.find("\nUnified Area \n"
                            "-1.000000 \t \t 0.000000\n"
                            "0.000000 \t \t 0.000000\n"
                            "180.000000 \t \t 90.000000\n"
                            "359.000000 \t \t 179.500000\n"
                            "360.000000 \t \t 0.000000\n"
                            "\nUnified AoverR \n"),
            std::string::npos)
      << run.report;
}

TEST(Run, AFailedRunLeavesTheSummaryAlone) {
  const InProcess run = run_in(folder_with("failed", "a\nb\nc\n1\n"));
  EXPECT_EQ(run.status, kRunFailed);
  EXPECT_EQ(run.stdout_text, "");
  EXPECT_EQ(run.messages,
            "\n Error:- main() - the Area point count must be a whole number from 2 to 1000000 in "
            "InputForTarnwickflow.dat (line 4: \"1\") \n");
  EXPECT_EQ(run.summary.area.control_points, 0);
  EXPECT_TRUE(run.summary.report.empty());
  // No deck at all: the folder is where the run looks.
  const fs::path empty = fs::path(SCRATCH_ROOT) / "unit_run" / "no deck";
  fs::remove_all(empty);
  fs::create_directories(empty);
  const InProcess missing = run_in(empty);
  EXPECT_EQ(missing.status, kRunFailed);
  EXPECT_EQ(missing.messages,
            "File can't be open:\nInputForTarnwickflow.dat: No such file or directory\n");
}

TEST(Run, RunsOnSeveralFoldersAtOnceGiveTheSameFiles) {
  const std::string deck = read_file(fs::path(TARNWICK_EXAMPLES) / kDeck);
  const InProcess alone = run_in(folder_with("alone", deck));
  ASSERT_EQ(alone.status, kRunComplete);
  constexpr int kRuns = 4;
  std::vector<fs::path> dirs;
  for (int i = 0; i < kRuns; ++i) dirs.push_back(folder_with("together" + std::to_string(i), deck));
  std::vector<int> statuses(kRuns, -1);
  std::vector<std::string> messages(kRuns);
  std::vector<std::thread> threads;
  for (int i = 0; i < kRuns; ++i) {
    threads.emplace_back([&, i] {
      messages[i] = written_by([&](std::FILE* stream) {
        RunSetup setup;
        setup.folder = dirs[i];
        setup.messages = stream;
        statuses[i] = run(setup);
      });
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kRuns; ++i) {
    EXPECT_EQ(statuses[i], kRunComplete) << i;
    EXPECT_EQ(messages[i], alone.messages) << i;
    EXPECT_EQ(read_file(dirs[i] / kReport), alone.report) << i;
    EXPECT_EQ(read_file(dirs[i] / kUnified), alone.unified) << i;
  }
}

const auto curve = flow_test::unusual_curve;

// The closing lines of a run as Tarnwick's descriptor has the shared summary
// print them.
TEST(DescribeRun, NamesBothFilesAndTheValuesAtTheTTPosition) {
  tarnwick::RunSummary s;
  s.report = "deck/Area_A_overR_Tarnwickflow.dat";
  s.unified = "deck/UnifiedData_Tarnwickflow.dat";
  s.tt_position = 350;
  s.q1 = 1746.180054;
  s.q2 = 17.5;
  s.ratio = curve({2, 3}, {10.5, 21});
  EXPECT_EQ(flow::describe_run(tarnwick::kProgram, s),
            "Report: deck/Area_A_overR_Tarnwickflow.dat\n"
            "Unified data: deck/UnifiedData_Tarnwickflow.dat\n"
            "TT position 350.000000: Q1 = 1746.180054, Q2 = 17.500000\n"
            "Area: no unusual samples\n"
            "A/R: 2 unusual samples in 1 range: 10.50-21.00\n");
}

}  // namespace
