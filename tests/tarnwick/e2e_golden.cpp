// Complete runs of the Tarnwick binary on the golden decks: standard output,
// exit status and both output files, byte for byte.
//
// Each deck lives in fixtures/golden/<name>/ with its expected files under
// expected/.  The expected files were derived by tools/reference_model.py, a
// separate model of the pipeline (its header gives the command that
// regenerates them); they were never copied from the program's output.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "e2e_support.h"

namespace {

using namespace tarnwick_e2e;

struct GoldenDeck {
  const char* name;  // folder under fixtures/golden
  const char* what;
};

void PrintTo(const GoldenDeck& deck, std::ostream* os) { *os << deck.name; }

class GoldenDecks : public ::testing::TestWithParam<GoldenDeck> {};

TEST_P(GoldenDecks, CompleteRunMatchesTheModelByteForByte) {
  const fs::path folder = fs::path(TARNWICK_FIXTURES) / "golden" / GetParam().name;
  const fs::path expected = folder / "expected";
  const std::string deck = read_file(folder / kDeck);
  ASSERT_FALSE(deck.empty()) << folder;
  const std::string report = read_file(expected / kReport);
  ASSERT_FALSE(report.empty()) << expected;

  const Outcome run = run_deck(deck);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, read_file(expected / "stdout.txt"));
  EXPECT_EQ(run.report, report);
  EXPECT_EQ(run.unified, read_file(expected / kUnified));
}

INSTANTIATE_TEST_SUITE_P(
    Decks, GoldenDecks,
    ::testing::Values(
        GoldenDeck{"example", "the shipped example deck: 37 stations every 10 degrees"},
        GoldenDeck{"uneven_stations",
                   "irregular station thetas, an Area knot just above a sample theta, "
                   "partly shared stations"},
        GoldenDeck{"flagged_both_curves",
                   "small deviation factors on wavy curves: dozens of unusual points, "
                   "most at thetas both curves share"},
        GoldenDeck{"convex_tt_at_360",
                   "unusual points at theta 0 and 360 and next to knots, duplicates in "
                   "the Unified lists, TT section at 360"},
        GoldenDeck{"alternating_thousands",
                   "values alternating by thousands around rising curves: curvature and "
                   "squared deviations large enough that single and double precision "
                   "print different digits"}),
    [](const ::testing::TestParamInfo<GoldenDeck>& info) { return std::string(info.param.name); });

}  // namespace
