// Total, Extra and Unified lists, duplicate removal and the unified data
// file's rows.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture.h"
#include "common/unified_rows.h"
#include "report.h"
#include "stages.h"

using namespace tarnwick;

namespace {

// Control values are positive and unusual ones negative, so the sign in the merged values shows
// which list an entry came from. At the shared thetas 0 and 360 the control entry comes first (1
// before -1, 4 before -3), and both entries stay: merging drops no duplicates.
TEST(MergeTotal, MergesByThetaControlPointFirstOnTies) {
  const PointList control{{0, 10, 20, 360}, {1, 2, 3, 4}};
  const PointList unusual{{0, 15, 360, 370}, {-1, -2, -3, -4}};
  const PointList total = merge_total(control, unusual);
  EXPECT_EQ(total.thetas, (std::vector<float>{0, 0, 10, 15, 20, 360, 360, 370}));
  // 370 lies past the last control point, so it arrives as the tail once the control list is used
  // up.
  EXPECT_EQ(total.values, (std::vector<float>{1, -1, 2, -2, 3, 4, -3, -4}));
  // Unusual points used up first: the control points follow.
  const PointList one = merge_total(control, PointList{{0}, {-1}});
  EXPECT_EQ(one.thetas, (std::vector<float>{0, 0, 10, 20, 360}));
  EXPECT_EQ(one.values, (std::vector<float>{1, -1, 2, 3, 4}));
}

// Matching is by exact float equality with no tolerance, and the kept entries stay in list order
// with their values.
TEST(FindExtra, KeepsEntriesWhoseThetaTheOtherListLacks) {
  const float next_to_10 = std::nextafter(10.0f, 11.0f);
  const PointList own{{0, 5, 5, 10, next_to_10, 360}, {1, 2, 3, 4, 5, 6}};
  const std::vector<float> other = {0, 10, 360};
  const PointList extra = find_extra(own, other);
  // Both equal entries go; a theta one bit from a partner is not equal.
  EXPECT_EQ(extra.thetas, (std::vector<float>{5, 5, next_to_10}));
  EXPECT_EQ(extra.values, (std::vector<float>{2, 3, 5}));
  // Empty lists.
  EXPECT_EQ(find_extra(PointList{}, other).size(), 0);
  // With nothing to match against, the whole own list comes back.
  EXPECT_EQ(find_extra(PointList{other, {1, 2, 3}}, {}).thetas, other);
  // A NaN theta equals no theta, not even a NaN.
  const float nan = std::nanf("");
  // The same thetas stand on both sides. 5 must still find its partner behind the leading NaN, so
  // one entry is left, the NaN.
  const std::vector<float> with_nan = {nan, 5};
  const PointList nan_own{{nan, 5}, {1, 2}};
  const PointList nan_extra = find_extra(nan_own, with_nan);
  ASSERT_EQ(nan_extra.size(), 1);
  EXPECT_TRUE(std::isnan(nan_extra.thetas[0]));
}

// Bit patterns, so that -0.0 and 0.0, and NaNs, are told apart.
std::vector<std::uint32_t> bits(const std::vector<float>& list) {
  std::vector<std::uint32_t> out;
  out.reserve(list.size());
  for (float v : list) out.push_back(std::bit_cast<std::uint32_t>(v));
  return out;
}

struct ExtraCase {
  const char* name;
  std::vector<float> own, other;
};

// The walk over two ascending lists gives the search's answers; lists that
// do not ascend go to the search, which the walk must not mistake them for.
TEST(FindExtra, WalkGivesTheSearchesEntriesOnEveryLayout) {
  const float nan = std::nanf("");
  const float up = std::nextafter(5.0f, 6.0f);
  const ExtraCase cases[] = {
      {"both ascend", {0, 5, 10, 20, 360}, {0, 10, 15, 360}},
      {"duplicates on both sides", {0, 5, 5, 10, 10, 10, 360}, {0, 0, 10, 10, 360}},
      {"one bit apart", {5, up, 10}, {up, 10}},
      {"own past the other's end", {0, 360, 370, 380}, {0, 360}},
      {"own before the other's start", {-20, -10, 0}, {0, 10}},
      {"NaNs in both", {nan, 0, nan, 10, nan, 20}, {nan, 0, nan, 20, nan}},
      {"NaN only in the other", {0, 10}, {nan, nan}},
      {"signed zeros", {-0.0f, 0.0f, -0.0f, 1}, {0.0f, 1}},
      {"signed zeros in the other", {0.0f, 1}, {-0.0f, 0.0f, -0.0f, 2}},
      {"own does not ascend", {10, 0, 5, 360, 20}, {0, 10, 20}},
      {"other does not ascend", {0, 5, 10, 20}, {20, 0, 10, nan, 5}},
      {"neither ascends", {20, 10, 0}, {10, 20, 0}},
      {"empty own", {}, {0, 10}},
      {"empty other", {0, 10}, {}},
  };
  for (const ExtraCase& c : cases) {
    PointList own{c.own, {}};
    own.values.reserve(c.own.size());
    for (std::size_t i = 0; i < c.own.size(); ++i) own.values.push_back(float(i) + 0.5f);
    const PointList walked = find_extra(own, c.other);
    const PointList searched = find_extra_by_search(own, c.other);
    EXPECT_EQ(bits(walked.thetas), bits(searched.thetas)) << c.name;
    EXPECT_EQ(walked.values, searched.values) << c.name;
  }
  // Signed zeros are equal: neither zero is extra.
  EXPECT_EQ(find_extra(PointList{{-0.0f, 0.0f}, {1, 2}}, std::vector<float>{0.0f}).size(), 0);
}

// Long Total lists as a run makes them: the control thetas and, between
// them, sample thetas that one curve has and the other lacks.
TEST(FindExtra, WalkGivesTheSearchesEntriesOnLongLists) {
  std::vector<float> a, b;
  for (int i = 0; i < 20000; ++i) {
    const float theta = float(360.0 * i / 19999);
    if (i % 3 != 1) a.push_back(theta);
    if (i % 5 != 2) b.push_back(theta);
    if (i % 7 == 0) b.push_back(theta);  // a duplicate
  }
  const PointList own{a, std::vector<float>(a.size(), 1.0f)};
  const PointList walked = find_extra(own, b);
  EXPECT_EQ(bits(walked.thetas), bits(find_extra_by_search(own, b).thetas));
  EXPECT_GT(walked.size(), 0);
}

// Both entries at 360 survive here, since repeated thetas are left for a separate step. An extra
// theta below the first Total theta (-10) leads the result and one above the last (400) ends it.
TEST(MergeUnified, MergesTheOtherCurvesExtraThetasByTheta) {
  // The Total list of a straight line and the other curve's Extra thetas,
  // valued on this curve beforehand (0 where it could not be evaluated).
  const PointList total{{0, 180, 360}, {1, 91, 181}};
  const PointList extra{{-10, 90, 360, 400}, {0, 46, 181, 0}};
  const PointList unified = merge_unified(total, extra);
  EXPECT_EQ(unified.thetas, (std::vector<float>{-10, 0, 90, 180, 360, 360, 400}));
  EXPECT_EQ(unified.values, (std::vector<float>{0, 1, 46, 91, 181, 181, 0}));
}

// Thetas closer than 1e-10 count as a tie, and a tie goes to the Total list. The result can
// therefore step back slightly: 5e-11 stands before 0.
TEST(MergeUnified, TotalThetaWithinTheToleranceGoesFirst) {
  const PointList total{{5e-11f, 1e-9f}, {7, 8}};
  const PointList extra{{0}, {1}};
  const PointList unified = merge_unified(total, extra);
  // 5e-11 - 0 < 1e-10: the Total entry first; 1e-9 - 0 is not.
  EXPECT_EQ(unified.thetas, (std::vector<float>{5e-11f, 0, 1e-9f}));
  EXPECT_EQ(unified.values, (std::vector<float>{7, 1, 8}));
}

struct DuplicateCase {
  std::vector<float> thetas;
  std::vector<float> kept_thetas;
  // Using positions as values shows which of several equal thetas survived, which the thetas alone
  // cannot tell.
  std::vector<float> kept_values;  // values are the input positions
};

// Pairs do not overlap: once the first of a pair is dropped, the second is kept and comparison
// resumes after it. Three 5s lose position 0, keep 1, and then 2 is compared with 7 and kept, so
// two remain. Four 3s are two pairs and keep positions 1 and 3. A run longer than two is thus not
// reduced to a single entry.
TEST(RemoveDuplicates, DropsTheFirstOfEachEqualPair) {
  const DuplicateCase cases[] = {
      {{5, 5, 5, 7}, {5, 5, 7}, {1, 2, 3}},
      {{1, 2, 2}, {1, 2}, {0, 2}},
      {{3, 3, 3, 3}, {3, 3}, {1, 3}},
      {{0, 0, 10, 20, 360, 360}, {0, 10, 20, 360}, {1, 2, 3, 5}},
      {{4}, {4}, {0}},
      {{}, {}, {}},
  };
  for (const DuplicateCase& c : cases) {
    PointList list{c.thetas, {}};
    for (size_t i = 0; i < c.thetas.size(); ++i) list.values.push_back(float(i));
    remove_duplicates(list);
    EXPECT_EQ(list.thetas, c.kept_thetas);
    EXPECT_EQ(list.values, c.kept_values);
  }
}

std::string unified_text(const PointList& area, const std::vector<float>& ratio, float tt, float q1,
                         float q2) {
  return flow_test::written_by([&](std::FILE* out) {
    flow::SectionWriter file(out);
    write_unified_data(file, area, ratio, tt, q1, q2);
  });
}

// Area is divided by q1 and the ratio by q2: at 180, 50 / 200 = 0.25 and 2 / 4 = 0.5. The closing
// row repeats tt, q1 and q2 undivided.
TEST(UnifiedData, NormalisesBothColumnsByTheirTTValues) {
  const PointList area{{0, 180, 360}, {0, 50, 200}};
  EXPECT_EQ(unified_text(area, {1, 2, 4}, 360, 200, 4),
            "C Normalized values\n"
            "Theta\t\tArea(Q1)\tArea/R(Q2)\n"
            "0.000000 \t 0.000000\t0.250000\n"
            "180.000000 \t 0.250000\t0.500000\n"
            "360.000000 \t 1.000000\t1.000000\n"
            "C absolute values at TT section\n"
            "C Theta\t\tArea(Q1)\tA/R(Q2)\n"
            "360.000000 \t 200.000000 \t 4.000000\n");
}

// A q1 of 0 gives inf for both areas, as 1 / 0 and 2 / 0. The nan in the second row has another
// cause: the ratio list has no entry 1 to show.
TEST(UnifiedData, ShorterAoverRListAndZeroDivisors) {
  const PointList area{{0, 10}, {1, 2}};
  const std::string text = unified_text(area, {3}, 5, 0, 3);
  EXPECT_NE(text.find("0.000000 \t inf\t1.000000\n"), std::string::npos) << text;
  EXPECT_NE(text.find("10.000000 \t inf\tnan\n"), std::string::npos) << text;
}

TEST(UnifiedData, EachRowShowsTheAoverRValueOfItsRecord) {
  const PointList area{{0, 210, 270}, {0, 50, 100}};
  const std::vector<float> ratio{1, 2, 3, 4};
  const std::vector<int> rows{0, 2, -1};
  const std::string text = flow_test::written_by([&](std::FILE* file) {
    flow::SectionWriter writer(file);
    write_unified_data(writer, area, ratio, 270, 100, 4, rows);
  });
  EXPECT_NE(text.find("0.000000 \t 0.000000\t0.250000\n"
                      "210.000000 \t 0.500000\t0.750000\n"
                      "270.000000 \t 1.000000\tnan\n"),
            std::string::npos)
      << text;
}

TEST(UnifiedData, RowsGoInTheOrderGivenEachWithItsOwnPairing) {
  // Entry 2 (theta 200) is written first; entry 1 repeats entry 0's theta
  // and is left out; each written row keeps the A/R record it was paired
  // with.
  const PointList area{{210, 210, 200}, {50, 51, 40}};
  const std::vector<float> ratio{1, 2, 3};
  const std::vector<int> picks{1, 0, 2};
  const std::string text = flow_test::written_by([&](std::FILE* file) {
    flow::SectionWriter writer(file);
    const std::vector<double> thetas(area.thetas.begin(), area.thetas.end());
    write_unified_data(writer, area, ratio, 200, 100, 4, picks, flow::order_unified_rows(thetas));
  });
  EXPECT_EQ(text,
            "C Normalized values\n"
            "Theta\t\tArea(Q1)\tArea/R(Q2)\n"
            "200.000000 \t 0.400000\t0.750000\n"
            "210.000000 \t 0.500000\t0.500000\n"
            "C absolute values at TT section\n"
            "C Theta\t\tArea(Q1)\tA/R(Q2)\n"
            "200.000000 \t 100.000000 \t 4.000000\n");
}

}  // namespace
