// Total, Extra and Unified lists, duplicate removal and the unified data
// file's rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "capture.h"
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

// Passes neither a pairing nor a row order, so row i shows ratio[i] and the rows go out in list
// order.
std::string unified_text(const PointList& area, const std::vector<float>& ratio, float tt, float q1,
                         float q2) {
  return flow_test::written_by([&](std::FILE* out) {
    tarnwick::SectionWriter file(out);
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

struct PairingCase {
  const char* name;
  std::vector<float> rows, other;
  // For each row, the index of its record in the other list, or -1 when there is none.
  std::vector<int> picks;
};

// The choice runs in steps: the record at the row's own index if it is within 0.001, else the
// nearest record within 0.001, else the record at that index however far away, else -1. With 210
// held twice in the other list, row 3 (270) meets 210 at index 3 and so takes index 4.
TEST(PairByTheta, EachRowTakesTheRecordOfItsOwnTheta) {
  // 2^-11 either side of 100: two records equally near, both exact floats.
  const float below = 100.0f - 0.00048828125f, above = 100.0f + 0.00048828125f;
  const PairingCase cases[] = {
      {"lists that line up", {0, 180, 360}, {0, 180, 360}, {0, 1, 2}},
      {"within the tolerance at the same index", {0, 180}, {0.0009f, 179.9995f}, {0, 1}},
      {"the other list holds 210 twice",
       {0, 180, 210, 270, 360},
       {0, 180, 210, 210, 270, 360},
       {0, 1, 2, 4, 5}},
      {"the row list holds 210 twice",
       {0, 210, 210, 270, 360},
       {0, 210, 270, 360},
       {0, 1, 1, 2, 3}},
      {"nearest of two within the tolerance", {50}, {1, 50.0008f, 49.9999f}, {2}},
      {"equally near: the earliest in list order", {100}, {5, above, below}, {1}},
      {"equally near, the lower first", {100}, {5, below, above}, {1}},
      {"equal thetas: the earliest", {7}, {5, 7, 7, 7}, {1}},
      {"no record near: record i", {0, 10, 20}, {0, 20}, {0, 1, 1}},
      {"no record near, none at i: nan", {0, 10, 20, 30}, {0, 10}, {0, 1, -1, -1}},
      {"the tolerance itself is near", {0, 1}, {0.001f, 5}, {0, 1}},
      {"just beyond the tolerance", {0, 20}, {0.0011f, 5}, {0, 1}},
      {"-0 and 0 are the same theta", {-0.0f, 90}, {5, 0.0f}, {1, 1}},
      {"a NaN row is near nothing", {0, NAN, NAN}, {0, 1}, {0, 1, -1}},
      {"NaN records are near nothing", {1, 2}, {NAN, 2}, {0, 1}},
      {"empty other list", {0, 1}, {}, {-1, -1}},
      {"empty rows", {}, {0, 1}, {}},
  };
  for (const PairingCase& c : cases) {
    EXPECT_EQ(pair_by_theta(c.rows, c.other), c.picks) << c.name;
  }
}

TEST(PairByTheta, BisectionMatchesAScanOverEveryRecord) {
  // Thetas on a coarse grid, so that many are equal or within the
  // tolerance of each other; the scan is the rule written plainly.
  std::mt19937 random(7);
  // Steps of 0.0004 put thetas up to two steps apart (0.0008) within the tolerance and three steps
  // (0.0012) beyond it. The lists are unsorted, and the other list is at times empty or shorter
  // than the rows.
  std::uniform_int_distribution<int> grid(0, 400);
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<float> rows(1 + trial % 23), other(trial % 19);
    for (float& t : rows) t = static_cast<float>(grid(random) * 0.0004);
    for (float& t : other) t = static_cast<float>(grid(random) * 0.0004);
    // Widened from the float 0.001f, which is slightly above the double 0.001. With the double, a
    // theta of 0.001f would not count as near 0.
    const double tolerance = double(0.001f);
    std::vector<int> scan;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // The row's own index wins even when another record is nearer.
      if (i < other.size() && std::fabs(double(other[i]) - double(rows[i])) <= tolerance) {
        scan.push_back(static_cast<int>(i));
        continue;
      }
      int best = -1;
      for (std::size_t j = 0; j < other.size(); ++j) {
        const double d = std::fabs(double(other[j]) - double(rows[i]));
        // The strict comparison keeps the earliest of equally near records. Testing best < 0 first
        // avoids indexing with -1.
        if (d <= tolerance && (best < 0 || d < std::fabs(double(other[best]) - double(rows[i])))) {
          best = static_cast<int>(j);
        }
      }
      scan.push_back(best >= 0 ? best : i < other.size() ? static_cast<int>(i) : -1);
    }
    ASSERT_EQ(pair_by_theta(rows, other), scan) << trial;
  }
}

TEST(UnifiedData, EachRowShowsTheAoverRValueOfItsRecord) {
  const PointList area{{0, 210, 270}, {0, 50, 100}};
  const std::vector<float> ratio{1, 2, 3, 4};
  // Row 1 skips record 1 and shows 3 / 4 = 0.75; the -1 is written as nan although ratio has an
  // entry 2.
  const std::vector<int> rows{0, 2, -1};
  const std::string text = flow_test::written_by([&](std::FILE* file) {
    SectionWriter writer(file);
    write_unified_data(writer, area, ratio, 270, 100, 4, rows);
  });
  EXPECT_NE(text.find("0.000000 \t 0.000000\t0.250000\n"
                      "210.000000 \t 0.500000\t0.750000\n"
                      "270.000000 \t 1.000000\tnan\n"),
            std::string::npos)
      << text;
}

struct OrderCase {
  const char* name;
  std::vector<float> thetas;
  // Indices into thetas in writing order; an index that does not appear is a row left out.
  std::vector<int> order;
};

// Two thetas are the same when their "%f" texts read back equal, not when their floats are equal.
// Of such a group the least theta stays, and among equal floats the first in the list.
TEST(OrderUnifiedRows, IncreasingThetaEachThetaOnceFirstInListOrder) {
  const float nan = std::nanf("");
  const OrderCase cases[] = {
      {"already increasing: list order", {0, 51, 102, 357}, {0, 1, 2, 3}},
      {"pairs swapped", {193.1f, 191.5f, 197.7f, 196.05f}, {1, 0, 3, 2}},
      {"an equal neighbour: the first stays", {0, 210, 210, 270}, {0, 1, 3}},
      {"three equal", {5, 5, 5, 7}, {0, 3}},
      {"equal thetas apart in the list", {10, 30, 20, 30, 40}, {0, 2, 1, 4}},
      {"a later smaller equal theta", {0, 20, 10, 10}, {0, 2, 1}},
      {"descending", {3, 2, 1}, {2, 1, 0}},
      // Written alike ("%f" read back): the least theta stays.
      {"one float step apart, written alike", {std::nextafter(1.0f, 2.0f), 1.0f}, {1}},
      {"-0 equals 0", {0.0f, -0.0f, 1}, {0, 2}},
      {"-0.000000 reads as 0", {0, -1e-11f, 360}, {1, 2}},
      // 180.000107 (the running theta) and 180 are written apart.
      {"written apart", {180.000107f, 180}, {1, 0}},
      // A float step near 10 is 9.5e-7: 10.0000019 and 10.0000010 are
      // written 10.000002 and 10.000001; 10.0000010 and 10 apart too.
      {"a step apart but written apart",
       {std::nextafter(std::nextafter(10.0f, 11.0f), 11.0f), std::nextafter(10.0f, 11.0f), 10.0f},
       {2, 1, 0}},
      {"NaN rows last, each kept", {nan, 2, nan, 1}, {3, 1, 0, 2}},
      {"one row", {7}, {0}},
      {"no rows", {}, {}},
  };
  for (const OrderCase& c : cases) {
    EXPECT_EQ(order_unified_rows(c.thetas), c.order) << c.name;
  }
}

TEST(UnifiedData, RowsGoInTheOrderGivenEachWithItsOwnPairing) {
  // Entry 2 (theta 200) is written first; entry 1 repeats entry 0's theta
  // and is left out; each written row keeps the A/R record it was paired
  // with.
  const PointList area{{210, 210, 200}, {50, 51, 40}};
  const std::vector<float> ratio{1, 2, 3};
  // Indexed by the area entry, not by the written position. The first row written is entry 2, so
  // it takes picks[2] = 2: 40 / 100 = 0.4 and 3 / 4 = 0.75. Entry 0 follows with picks[0] = 1: 50
  // / 100 and 2 / 4, both 0.5.
  const std::vector<int> picks{1, 0, 2};
  const std::string text = flow_test::written_by([&](std::FILE* file) {
    SectionWriter writer(file);
    write_unified_data(writer, area, ratio, 200, 100, 4, picks, order_unified_rows(area.thetas));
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
