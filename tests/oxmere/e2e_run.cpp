// Complete runs of the Oxmere binary: whole output files of fixture and
// example decks, the TT section position and the unified data file.
//
// The expected files under fixtures/expected were derived by
// tools/reference_model.py, a separate model of the pipeline.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "report_sections.h"

namespace {

using namespace oxmere_e2e;
using oxmere_report::section_thetas;

struct GoldenCase {
  const char* name;
  std::string deck;
  const char* expected;  // stem of the expected files
};

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

class GoldenDecks : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenDecks, CompleteRunWritesBothFilesByteForByte) {
  const GoldenCase& c = GetParam();
  const Outcome r = run_deck_file(c.deck);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  const std::string stem = std::string("expected/") + c.expected;
  EXPECT_EQ(r.report, read_file(fixture(stem + ".report")));
  EXPECT_EQ(r.unified, read_file(fixture(stem + ".unified")));
}

INSTANTIATE_TEST_SUITE_P(
    Decks, GoldenDecks,
    ::testing::Values(
        // Area 10 intervals against A/R 7: Extra records on both sides, a
        // Unified A/R list that runs out of Total records first.
        GoldenCase{"ten_against_seven", fixture("golden_10_7.dat"), "golden_10_7"},
        // An Area curve of 11 samples against an A/R curve whose Extra list
        // holds over a hundred records.
        GoldenCase{"small_area_curve", fixture("small_area_curve.dat"), "small_area_curve"},
        // The same numbers in every layout the readers allow.
        GoldenCase{"layout_variants", fixture("layout_variants.dat"), "golden_10_7"},
        // 340 Area intervals: past about 335 the binomial chains of the
        // middle terms underflow and only the weight check of the Bernstein
        // sum sends those points to repeated interpolation.
        GoldenCase{"three_hundred_forty", fixture("golden_340_20.dat"), "golden_340_20"},
        // Area 28 intervals against A/R 2: the Unified Area list ends below
        // 360 and one record short.
        GoldenCase{"area_ends_below_360", fixture("area_ends_below_360.dat"),
                   "area_ends_below_360"},
        // The cleaned Unified A/R list holds 219.999998 twice (the same
        // double): one data row there.
        GoldenCase{"example_36", std::string(OXMERE_EXAMPLES) + "/oxmere/InputForOxmereflow.dat",
                   "example_36"},
        // The 7-interval example: where a record the other curve's Extra
        // theta gave (scaled by 357 / 360) lies below the record before it,
        // the data rows still go in increasing theta (202.299999 after
        // 200.614160).
        GoldenCase{"example_7", std::string(OXMERE_EXAMPLES) + "/oxmere-7/InputForOxmereflow.dat",
                   "example_7"},
        // Two records 1.5e-7 degrees apart at theta 20, both written
        // 20.000000: one data row there.
        GoldenCase{"theta_written_twice", fixture("theta_written_twice.dat"),
                   "theta_written_twice"}),
    [](const ::testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

// The 36-interval example has a bulge near 200 degrees; both curves flag
// the samples there and nothing else.
TEST(ExampleDeck, FlagsTheLocalBulgeOfBothCurves) {
  const Outcome r = run_deck_file(std::string(OXMERE_EXAMPLES) + "/oxmere/InputForOxmereflow.dat");
  ASSERT_EQ(r.status, 1);
  const std::string& report = r.report;
  const std::size_t ratio_part = report.find("Control Points of A/R are:\n");
  ASSERT_NE(ratio_part, std::string::npos);
  const auto area = section_thetas(report.substr(0, ratio_part), "\nUnusual Derivative points\n");
  const auto ratio = section_thetas(report.substr(ratio_part), "\nUnusual Derivative points\n");
  for (const auto* thetas : {&area, &ratio}) {
    ASSERT_GT(thetas->size(), 10u);
    for (double theta : *thetas) {
      EXPECT_GT(theta, 170.0);
      EXPECT_LT(theta, 230.0);
    }
  }
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// The three numbers of each data row of a unified data file, and its last
// row (the absolute values at the TT section).
std::vector<oxmere_report::Row> data_rows(const std::string& unified, double* q1) {
  std::vector<oxmere_report::Row> rows;
  const auto all = lines(unified);
  for (std::size_t k = 2; k + 3 < all.size(); ++k) {
    char* rest = nullptr;
    const double theta = std::strtod(all[k].c_str(), &rest);
    rows.push_back({theta, std::strtod(rest, nullptr)});
  }
  char* rest = nullptr;
  std::strtod(all.back().c_str(), &rest);
  *q1 = std::strtod(rest, nullptr);
  return rows;
}

class PairedByTheta : public ::testing::TestWithParam<GoldenCase> {};

// The records of the cleaned Unified A/R list (report section 23) in the
// order the unified data file writes them: by theta, equal thetas in list
// order, each written theta once (the first record of it; on these decks
// the one of least theta).  Insertion into a list kept in order, on the
// printed thetas.
std::vector<std::size_t> written_order(const std::vector<oxmere_report::Row>& ratio) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < ratio.size(); ++i) {
    std::size_t at = order.size();
    while (at > 0 && ratio[order[at - 1]].theta > ratio[i].theta) --at;
    if (at > 0 && ratio[order[at - 1]].theta == ratio[i].theta) continue;
    order.insert(order.begin() + std::ptrdiff_t(at), i);
  }
  return order;
}

// Each data row is a record i of the cleaned Unified A/R list, in the
// order above, and takes its Area value from the cleaned Unified Area list
// (report section 24) at record i's own theta: position i when the theta
// there lies within 0.001, else the nearest record within 0.001, else
// position i, else nan.  Checked here on the printed numbers by a plain
// scan of the whole list.
TEST_P(PairedByTheta, EveryRowTakesTheAreaValueAtItsOwnTheta) {
  const GoldenCase& c = GetParam();
  const Outcome r = run_deck_file(c.deck);
  ASSERT_EQ(r.status, 1);
  const auto ratio =
      oxmere_report::section_rows(r.report, "\nUnified AoverR After removing duplicates\n");
  const auto area =
      oxmere_report::section_rows(r.report, "\nUnified Area After removing duplicates\n");
  double q1 = 0;
  const auto rows = data_rows(r.unified, &q1);
  const std::vector<std::size_t> order = written_order(ratio);
  ASSERT_EQ(rows.size(), order.size());
  ASSERT_GT(q1, 0.0);
  int by_position = 0, by_nearest = 0;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const std::size_t i = order[k];
    ASSERT_EQ(rows[k].theta, ratio[i].theta) << k;
    int expected = -1;
    if (i < area.size() && std::fabs(area[i].theta - ratio[i].theta) <= 0.001) {
      expected = int(i);
      ++by_position;
    } else {
      for (std::size_t j = 0; j < area.size(); ++j) {
        const double d = std::fabs(area[j].theta - ratio[i].theta);
        if (d <= 0.001 && (expected < 0 || d < std::fabs(area[expected].theta - ratio[i].theta))) {
          expected = int(j);
        }
      }
      if (expected >= 0) {
        ++by_nearest;
      } else if (i < area.size()) {
        expected = int(i);
      }
    }
    if (expected < 0) {
      EXPECT_TRUE(std::isnan(rows[k].value)) << k;
    } else {
      EXPECT_NEAR(rows[k].value, area[expected].value / q1, 2e-6) << k << " " << rows[k].theta;
    }
  }
  // Each deck has rows that pairing by position alone would mismatch.
  EXPECT_GT(by_position, 0);
  EXPECT_GT(by_nearest, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Decks, PairedByTheta,
    ::testing::Values(
        // A control point and an unusual point at 210 in the Area Total list.
        GoldenCase{"example_36", std::string(OXMERE_EXAMPLES) + "/oxmere/InputForOxmereflow.dat",
                   ""},
        // Last control thetas 360 and 357: rows with no Area record near
        // them keep their position.
        GoldenCase{"ten_against_seven", fixture("golden_10_7.dat"), ""},
        GoldenCase{"example_7", std::string(OXMERE_EXAMPLES) + "/oxmere-7/InputForOxmereflow.dat",
                   ""},
        // A Unified Area list two records shorter than the A/R list.
        GoldenCase{"lengths_differ", fixture("unified_lengths_differ.dat"), ""}),
    [](const ::testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

// Past the end of a shorter Unified Area list a row with no Area record
// near its theta shows nan: the Area curve (28 intervals) ends at 336, the
// A/R curve (2 intervals) at 360.
TEST(UnifiedData, ARowPastTheAreaListWithNoAreaThetaNearShowsNan) {
  const Outcome r = run_deck_file(fixture("area_ends_below_360.dat"));
  ASSERT_EQ(r.status, 1);
  const auto ratio = section_thetas(r.report, "\nUnified AoverR After removing duplicates\n");
  const auto area = section_thetas(r.report, "\nUnified Area After removing duplicates\n");
  ASSERT_EQ(area.size() + 1, ratio.size());
  EXPECT_EQ(area.back(), 336.0);
  const auto rows = lines(r.unified);
  ASSERT_EQ(rows.size(), ratio.size() + 5);
  EXPECT_EQ(rows[rows.size() - 4].rfind("360.000000 \t nan \t ", 0), 0u);
  EXPECT_EQ(r.unified.find("nan"), r.unified.rfind("nan"));  // that row only
}

// The TT section row of the example: both columns are the curve's value
// at 270 over itself.
TEST(UnifiedData, TheTtSectionRowOfTheExampleReadsOneInBothColumns) {
  const Outcome r = run_deck_file(std::string(OXMERE_EXAMPLES) + "/oxmere/InputForOxmereflow.dat");
  ASSERT_EQ(r.status, 1);
  EXPECT_NE(r.unified.find("\n270.000000 \t 1.000000 \t 1.000000\n"), std::string::npos);
  EXPECT_EQ(r.unified.substr(r.unified.rfind("\n", r.unified.size() - 2) + 1, 11), "270.000000 ");
}

// The Unified Area list two records shorter than the A/R list: the rows
// still follow the A/R list, and each finds its Area record by theta.
TEST(UnifiedData, AShorterAreaListStillGivesEveryRowItsAreaValue) {
  const Outcome r = run_deck_file(fixture("unified_lengths_differ.dat"));
  ASSERT_EQ(r.status, 1);
  EXPECT_EQ(r.unified, read_file(fixture("expected/unified_lengths_differ.unified")));
  const auto ratio = section_thetas(r.report, "\nUnified AoverR After removing duplicates\n");
  const auto area = section_thetas(r.report, "\nUnified Area After removing duplicates\n");
  ASSERT_EQ(area.size() + 2, ratio.size());
  EXPECT_EQ(r.unified.find("nan"), std::string::npos);
}

// The golden deck with another TT section position.
std::string deck_at(const std::string& tt_position) {
  std::string deck = read_file(fixture("golden_10_7.dat"));
  const std::size_t at = deck.rfind("288");
  return deck.substr(0, at) + tt_position + "\n";
}

struct PositionCase {
  const char* tt_position;
  const char* absolute_row;  // the last line of the unified data file
};

class TtPosition : public ::testing::TestWithParam<PositionCase> {};

// At 360 both curves give their last control values (3600 and 60, though
// the A/R curve's last control theta is 357), at 0 their first ones.
TEST_P(TtPosition, GivesTheValuesOfBothCurvesThere) {
  const PositionCase& c = GetParam();
  const Outcome r = run_deck(deck_at(c.tt_position));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  const auto rows = lines(r.unified);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back().substr(0, std::string(c.absolute_row).size()), c.absolute_row);
}

INSTANTIATE_TEST_SUITE_P(Positions, TtPosition,
                         ::testing::Values(PositionCase{"360",
                                                        "360.000000 \t 3600.000000 \t 60.000000"},
                                           PositionCase{"0", "0.000000 \t 5.000000 \t 0.500000"}));

class TtOutOfRange : public ::testing::TestWithParam<const char*> {};

// Beyond 360 or below 0 nothing is computed: the report keeps its first two
// lines and the unified data file stays empty, and the run fails.
TEST_P(TtOutOfRange, EndsTheRunWithStatus2) {
  const Outcome r = run_deck(deck_at(GetParam()));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "\n Error:- main() - Area(Q1) - Q1 position is exceeding the range \n");
  EXPECT_EQ(r.report, "Control Points are:\nTheta\t\tA\n");
  EXPECT_EQ(r.unified, "");
}

INSTANTIATE_TEST_SUITE_P(Positions, TtOutOfRange,
                         ::testing::Values("360.5", "1e30", "-36", "-0.001", "-1e-30"));

}  // namespace
