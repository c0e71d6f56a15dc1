// The run interface in process: a run reads and writes in the folder it is
// given, prints only to its message stream, reports what it found, and
// several runs may go at once on threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture.h"
#include "program_run.h"
#include "report_sections.h"
#include "stages.h"

namespace {

namespace fs = std::filesystem;
using flow_test::read_file;
using flow_test::StdoutCapture;
using flow_test::written_by;

fs::path fixture(const std::string& name) { return fs::path(OXMERE_FIXTURES) / name; }

// A fresh folder for one test holding a copy of `deck`.
fs::path folder_with(const std::string& name, const fs::path& deck) {
  const fs::path dir = fs::path(SCRATCH_ROOT) / ("run." + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(deck, dir / "InputForOxmereflow.dat");
  return dir;
}

// A run in `dir` with its messages caught; stdout must stay untouched.
struct InProcess {
  int status;
  std::string messages;
  std::string out;
};

InProcess run_in(const fs::path& dir, oxmere::RunSummary* summary, int threads = 1) {
  InProcess r{-1, "", ""};
  oxmere::RunSetup setup;
  setup.folder = dir;
  setup.threads = threads;
  StdoutCapture out;
  r.messages = written_by([&](std::FILE* messages) {
    setup.messages = messages;
    r.status = oxmere::run(setup, summary);
  });
  r.out = out.text();
  return r;
}

std::string fixed(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", v);
  return text;
}

// The golden deck (Area 10 intervals, A/R 7) run in a folder of its own.
TEST(Run, WritesIntoItsFolderAndSummarisesWhatItFound) {
  const fs::path dir = folder_with("summary", fixture("golden_10_7.dat"));
  oxmere::RunSummary summary;
  const InProcess r = run_in(dir, &summary);
  EXPECT_EQ(r.status, oxmere::kRunComplete);
  EXPECT_EQ(r.messages, "");
  EXPECT_EQ(r.out, "");

  const std::string report = read_file(dir / "Area_A_overR_Oxmereflow.dat");
  EXPECT_EQ(report, read_file(fixture("expected/golden_10_7.report")));
  EXPECT_EQ(read_file(dir / "UnifiedData_Oxmereflow.dat"),
            read_file(fixture("expected/golden_10_7.unified")));
  EXPECT_EQ(summary.report, dir / "Area_A_overR_Oxmereflow.dat");
  EXPECT_EQ(summary.unified, dir / "UnifiedData_Oxmereflow.dat");

  // The absolute row of the unified data file: 288, Q1, Q2.
  EXPECT_EQ(summary.tt_position, 288.0);
  EXPECT_EQ(fixed(summary.q1), "2801.759642");
  EXPECT_EQ(fixed(summary.q2), "48.846655");

  const std::size_t ratio_part = report.find("Control Points of A/R are:\n");
  struct Expected {
    const oxmere::CurveSummary* curve;
    int intervals;
    double step;
    double last_theta;
    std::size_t part;
  };
  for (const Expected& e : {Expected{&summary.area, 10, 36.0, 360.0, 0},
                            Expected{&summary.ratio, 7, 51.0, 357.0, ratio_part}}) {
    const oxmere::CurveSummary& c = *e.curve;
    EXPECT_EQ(c.intervals, e.intervals);
    EXPECT_EQ(c.control_points, e.intervals + 1);
    EXPECT_EQ(c.sample_count, 11 * e.intervals);
    EXPECT_EQ(c.control_step, e.step);
    EXPECT_EQ(c.last_control_theta, e.last_theta);
    const auto shown =
        oxmere_report::section_thetas(report, "\nUnusual Derivative points\n", e.part);
    ASSERT_FALSE(shown.empty());
    ASSERT_EQ(c.unusual_thetas.size(), shown.size());
    ASSERT_EQ(c.unusual_samples.size(), shown.size());
    for (std::size_t k = 0; k < shown.size(); ++k) {
      EXPECT_EQ(fixed(c.unusual_thetas[k]), fixed(shown[k])) << k;
      EXPECT_GE(c.unusual_samples[k], 0);
      EXPECT_LT(c.unusual_samples[k], c.sample_count);
      if (k > 0) {
        EXPECT_GT(c.unusual_samples[k], c.unusual_samples[k - 1]);
      }
    }
  }
}

// A failed run prints to its message stream only and leaves the summary as
// it was.
TEST(Run, PrintsOnlyToItsMessageStream) {
  const fs::path dir = fs::path(SCRATCH_ROOT) / "run.messages";
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "InputForOxmereflow.dat") << "one\ntwo\nthree\n0\n";
  oxmere::RunSummary summary;
  summary.tt_position = -7.0;
  const InProcess r = run_in(dir, &summary);
  EXPECT_EQ(r.status, oxmere::kRunFailed);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.messages,
            "\n Error:- main() - the Area interval count must be a whole number from 1 to 360 in "
            "InputForOxmereflow.dat (line 4: \"0\") \n");
  EXPECT_EQ(summary.tt_position, -7.0);
  EXPECT_TRUE(summary.area.unusual_samples.empty());
}

// Runs on different folders at once give each folder its own deck's files.
TEST(Run, SeveralRunsMayGoAtOnce) {
  const std::vector<std::string> decks = {"golden_10_7", "small_area_curve", "golden_10_7",
                                          "small_area_curve"};
  std::vector<fs::path> dirs;
  for (std::size_t i = 0; i < decks.size(); ++i) {
    dirs.push_back(folder_with("threads" + std::to_string(i), fixture(decks[i] + ".dat")));
  }
  std::vector<int> statuses(decks.size(), 0);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < decks.size(); ++i) {
    threads.emplace_back([&, i] {
      oxmere::RunSetup setup;
      setup.folder = dirs[i];
      statuses[i] = oxmere::run(setup);
    });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < decks.size(); ++i) {
    EXPECT_EQ(statuses[i], oxmere::kRunComplete) << i;
    const std::string stem = "expected/" + decks[i];
    EXPECT_EQ(read_file(dirs[i] / "Area_A_overR_Oxmereflow.dat"),
              read_file(fixture(stem + ".report")))
        << i;
    EXPECT_EQ(read_file(dirs[i] / "UnifiedData_Oxmereflow.dat"),
              read_file(fixture(stem + ".unified")))
        << i;
  }
}

// A deck of a rising curve with a bump for each curve, as the examples
// have: `area` and `ratio` intervals, both deviation factors `factor`.
std::string passage_deck(int area, int ratio, const char* factor) {
  std::string deck = "passage deck\nrising curves with a bump\ncontrol values\n";
  auto values = [&deck](int n, double scale, double bump_at) {
    deck += std::to_string(n) + "\n";
    for (int i = 0; i <= n; ++i) {
      const double theta = double(i * (360 / n));
      const double v = scale * (0.002 + std::pow(theta / 360.0, 1.08)) +
                       0.02 * scale * std::exp(-std::pow((theta - bump_at) / 10.0, 2));
      char text[32];
      std::snprintf(text, sizeof text, "%.5f\n", v);
      deck += text;
    }
  };
  values(area, 1800.0, 200.0);
  deck += "A/R title\n";
  values(ratio, 18.0, 120.0);
  deck +=
      std::string("Area factor\n") + factor + "\nRatio factor\n" + factor + "\nTT position\n350\n";
  return deck;
}

// The thread count of a run changes no byte of either file.  Past about 105
// intervals the last samples take the interpolation fallback; with a
// deviation factor of 0 every sample is unusual, so each batch of scattered
// points (unusual thetas, Extra thetas) is as large as the sampling pass;
// at 340 intervals the weight check sends points to the fallback all along
// the curve.
TEST(Run, TheThreadCountChangesNoByte) {
  struct ThreadCase {
    const char* name;
    std::string deck;
    const char* expected;  // stem of the expected files, or nullptr
  };
  const std::vector<ThreadCase> cases = {
      {"fallback_107_113", passage_deck(107, 113, "2.5"), nullptr},
      {"factor0_120_107", passage_deck(120, 107, "0"), nullptr},
      {"golden_340_20", read_file(fixture("golden_340_20.dat")), "expected/golden_340_20"},
  };
  for (const ThreadCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string report, unified;
    for (int threads : {1, 4, 15}) {
      SCOPED_TRACE(threads);
      const fs::path dir = fs::path(SCRATCH_ROOT) / ("run.threads." + std::string(c.name));
      fs::remove_all(dir);
      fs::create_directories(dir);
      std::ofstream(dir / "InputForOxmereflow.dat", std::ios::binary) << c.deck;
      oxmere::RunSummary summary;
      const InProcess r = run_in(dir, &summary, threads);
      ASSERT_EQ(r.status, oxmere::kRunComplete) << r.messages;
      EXPECT_EQ(r.messages, "");
      if (c.deck.find("factor\n0\n") != std::string::npos) {
        // Nearly every sample unusual (those exactly at the mean are not).
        EXPECT_GT(summary.area.unusual_samples.size(), 9u * summary.area.sample_count / 10);
        EXPECT_GT(summary.ratio.unusual_samples.size(), 9u * summary.ratio.sample_count / 10);
      }
      const std::string this_report = read_file(dir / "Area_A_overR_Oxmereflow.dat");
      const std::string this_unified = read_file(dir / "UnifiedData_Oxmereflow.dat");
      if (threads == 1) {
        report = this_report;
        unified = this_unified;
        if (c.expected != nullptr) {
          EXPECT_EQ(report, read_file(fixture(std::string(c.expected) + ".report")));
          EXPECT_EQ(unified, read_file(fixture(std::string(c.expected) + ".unified")));
        }
        continue;
      }
      EXPECT_TRUE(this_report == report);  // no dump of the whole report
      EXPECT_TRUE(this_unified == unified);
    }
  }
}

}  // namespace
