// Runs that stop: broken decks, spline and range errors, files that cannot
// be opened or written.  Each ends with status 1 and one clear message, and
// leaves the unified data file empty.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "e2e_support.h"

using namespace tarnwick_e2e;

namespace {

const std::string kHeader = "title\nsecond\nthird\n";
const std::string kArea = "3\n0 0\n180 90\n360 180\n";
const std::string kRatio = "AoverR\n2\n0 2\n360 2\n";
const std::string kTail = "Area_factor\n1\nRatio_factor\n1\nTT_position\n";

std::string deck(const std::string& area, const std::string& ratio, const std::string& tt) {
  return kHeader + area + ratio + kTail + tt + "\n";
}

std::string message(const std::string& text) { return "\n Error:- main() - " + text + " \n"; }

const std::string kCountRange = " must be a whole number from 2 to 1000000 in InputForTarnwickflow.dat";

struct DeckCase {
  const char* name;
  std::string deck;
  std::string out;
};

TEST(BrokenDeck, StopsBeforeAnyStageWithOneMessage) {
  const DeckCase cases[] = {
      {"empty deck", "", message("the Area point count is missing in InputForTarnwickflow.dat")},
      {"count not a number", kHeader + "three\n",
       message("the Area point count is not a number in InputForTarnwickflow.dat")},
      {"count 1", kHeader + "1\n0 0\n", message("the Area point count" + kCountRange)},
      {"count 0", kHeader + "0\n", message("the Area point count" + kCountRange)},
      {"count -1", kHeader + "-1\n", message("the Area point count" + kCountRange)},
      {"count 2147483647", kHeader + "2147483647\n", message("the Area point count" + kCountRange)},
      {"count 99999999999", kHeader + "99999999999\n", message("the Area point count" + kCountRange)},
      {"count 1000001", kHeader + "1000001\n", message("the Area point count" + kCountRange)},
      {"A/R count 0", deck(kArea, "AoverR\n0\n", "360"), message("the A/R point count" + kCountRange)},
      {"Area theta not a number", kHeader + "3\n0 0\nx 90\n",
       message("the theta of Area control point 2 is not a number in InputForTarnwickflow.dat")},
      {"A/R value missing", kHeader + kArea + "AoverR\n2\n0 2\n360",
       message("the value of A/R control point 2 is missing in InputForTarnwickflow.dat")},
      {"factor not a number", kHeader + kArea + kRatio + "Area_factor\nlarge\n",
       message("the Area deviation factor is not a number in InputForTarnwickflow.dat")},
      {"ratio factor missing", kHeader + kArea + kRatio + "Area_factor\n1\nRatio_factor\n",
       message("the A/R deviation factor is missing in InputForTarnwickflow.dat")},
      {"position missing", kHeader + kArea + kRatio + kTail,
       message("the TT section position is missing in InputForTarnwickflow.dat")},
      {"number on the label line", kHeader + kArea + kRatio + kTail.substr(0, kTail.size() - 1) + " 360\n",
       message("the TT section position is missing in InputForTarnwickflow.dat")},
  };
  for (const DeckCase& c : cases) {
    const Outcome run = run_deck(c.deck);
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.out, c.out) << c.name;
    EXPECT_EQ(run.report, "") << c.name;
    EXPECT_EQ(run.unified, "") << c.name;
  }
}

const std::string kOutOfRange = "\n Error:- cubic_spline: x_value out of range returned by locate function \n";
const std::string kTiny = "\n Error: tria_diag_matrix: value get less then TINY=1.000000e-20\n Error: cubic spline";

struct StageCase {
  const char* name;
  std::string deck;
  std::string out;
  std::string report_start;  // what the report holds: its start, and
  int report_lines;          // its number of lines
};

TEST(StageError, EndsTheRunAndKeepsTheReportSoFar) {
  const std::string area_rows = "0.0000 \t \t 0.000000  \n16.3636 \t \t 8.181818  \n";
  const StageCase cases[] = {
      {"first Area theta above 0", deck("3\n10 0\n180 90\n360 180\n", kRatio, "360"),
       kOutOfRange + message("returned by cubic spline"), "", 0},
      {"equal Area thetas", deck("3\n0 0\n0 90\n360 180\n", kRatio, "360"),
       kTiny + message("returned by cubic spline"), "", 0},
      {"position above 360", deck(kArea, kRatio, "360.5"),
       message("Area(Q1) - Q1 position is exceeding the range"), area_rows, 23},
      {"position below the Area knots", deck(kArea, kRatio, "-1"),
       kOutOfRange + message("Area(Q1) - cubic_spline() - returned by cubic spline"), area_rows, 23},
      {"A/R knots end before 360", deck(kArea, "AoverR\n2\n0 2\n300 2\n", "100"),
       kOutOfRange + message("returned by cubic spline"), area_rows, 0},
      {"position beyond the A/R knots", deck(kArea, "AoverR\n2\n0 2\n350 2\n", "355"),
       kOutOfRange + message("Area/R(Q2) - cubic_spline() - returned by cubic spline"), area_rows, 0},
  };
  for (const StageCase& c : cases) {
    const Outcome run = run_deck(c.deck);
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.out, c.out) << c.name;
    EXPECT_EQ(run.report.substr(0, c.report_start.size()), c.report_start) << c.name;
    if (c.report_lines > 0) {
      int lines = 0;
      for (char ch : run.report) lines += ch == '\n';
      EXPECT_EQ(lines, c.report_lines) << c.name;
    }
    EXPECT_EQ(run.unified, "") << c.name;
  }
}

TEST(StageError, AoverRFailureComesAfterTheAreaSections) {
  const Outcome run = run_deck(deck(kArea, "AoverR\n2\n0 2\n300 2\n", "100"));
  ASSERT_EQ(run.status, 1);
  // The A/R samples stop at the first theta past 300 (327.27).
  const size_t header = run.report.find("\n Data points of A_overR\n");
  ASSERT_NE(header, std::string::npos);
  EXPECT_NE(run.report.find("\nUnusual Derivative points\n"), std::string::npos);
  const std::string tail = run.report.substr(header);
  EXPECT_EQ(tail.substr(tail.size() - 24), "294.5455 \t \t 2.000000  \n");
}

TEST(Files, EachFailedOpenIsReportedAndNothingIsRead) {
  struct Case {
    const char* name;
    bool deck;
    bool report_dir;
    bool unified_dir;
    int messages;
  };
  const Case cases[] = {
      {"no deck", false, false, false, 1},
      {"report is a directory", true, true, false, 1},
      {"unified file is a directory", true, false, true, 1},
      {"all three", false, true, true, 3},
  };
  for (const Case& c : cases) {
    const fs::path dir = scratch_dir() / c.name;
    fs::create_directories(dir);
    if (c.deck) write_file(dir / kDeck, read_file(fs::path(TARNWICK_FIXTURES) / "line3.dat"));
    if (c.report_dir) fs::create_directory(dir / kReport);
    if (c.unified_dir) fs::create_directory(dir / kUnified);
    const Outcome run = run_in(dir);
    EXPECT_EQ(run.status, 1) << c.name;
    std::string expected;
    for (int i = 0; i < c.messages; ++i) expected += "File can't be open:\n";
    EXPECT_EQ(run.out, expected) << c.name;
    if (!c.report_dir) {
      EXPECT_EQ(run.report, "") << c.name;
    }
    if (!c.unified_dir) {
      EXPECT_EQ(run.unified, "") << c.name;
    }
  }
}

// A straight line through `points` evenly spaced stations: its report runs
// far past any stream or section buffer (11 samples per station), its
// unified data file past a stream buffer.
std::string long_line_deck(int points) {
  std::string text = kHeader + std::to_string(points) + "\n";
  char line[64];
  for (int i = 0; i < points; ++i) {
    std::snprintf(line, sizeof line, "%.6f %d\n", 360.0 * i / (points - 1), i);
    text += line;
  }
  return text + kRatio + kTail + "360\n";
}

TEST(Files, AFullDiskIsAnError) {
  const std::string decks[] = {read_file(fs::path(TARNWICK_FIXTURES) / "line3.dat"),
                               long_line_deck(400)};
  for (int d = 0; d < 2; ++d) {
    const Outcome complete = run_deck(decks[d]);
    ASSERT_EQ(complete.status, 0);
    for (const char* full : {kUnified, kReport}) {
      const std::string name = std::string(full) + (d ? " long" : " short");
      const fs::path dir = scratch_dir() / name;
      fs::create_directories(dir);
      write_file(dir / kDeck, decks[d]);
      fs::create_symlink("/dev/full", dir / full);
      const Outcome run = run_in(dir);
      EXPECT_EQ(run.status, 1) << name;
      EXPECT_EQ(run.out, message(std::string("could not write ") + full)) << name;
      if (full == kReport) {
        EXPECT_EQ(run.unified, "") << name;
      } else {
        EXPECT_EQ(run.report, complete.report) << name;  // the report is written whole
      }
    }
  }
}

}  // namespace

namespace {

// A deck within the point limit whose arrays do not fit the memory the
// process may have ends in an orderly way.  Not under the sanitizers, which
// need far more address space than the limit leaves.
TEST(Memory, AllocationFailureEndsTheRunWithAMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "address space limits do not apply under AddressSanitizer";
#else
  const int points = 400000;  // 4.4 million samples: about 18 MB per array
  std::string text = "memory limit\ndeck\nfixture\n" + std::to_string(points) + "\n";
  text.reserve(text.size() + points * 16);
  char line[48];
  for (int i = 0; i < points; ++i) {
    std::snprintf(line, sizeof line, "%.6f 1\n", 360.0 * i / (points - 1));
    text += line;
  }
  text += "AoverR\n2\n0 1\n360 1\nArea_factor\n1\nRatio_factor\n1\nTT_position\n360\n";
  const fs::path dir = scratch_dir();
  write_file(dir / kDeck, text);
  const std::string command = "cd '" + dir.string() + "' && ulimit -v 60000 && '" TARNWICK_BINARY
                              "' > stdout.txt 2>&1";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  EXPECT_EQ(read_file(dir / "stdout.txt"), "\n Error:- main() - not enough memory for this deck \n");
  EXPECT_EQ(read_file(dir / kReport), "");
  EXPECT_EQ(read_file(dir / kUnified), "");
#endif
}

}  // namespace
