// The unified data file's rows: which record of the other list each row
// takes, and the order they are written in; thetas as Oxmere holds them
// (double) and as Tarnwick does (single precision, widened exactly).
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "common/unified_rows.h"

namespace {

using namespace flow;

std::vector<double> widened(const std::vector<float>& list) {
  return std::vector<double>(list.begin(), list.end());
}

struct FloatPairingCase {
  const char* name;
  std::vector<float> rows, other;
  std::vector<int> picks;
};

// Single-precision thetas, as Tarnwick holds them, widened exactly.
TEST(PairFloatThetas, EachRowTakesTheRecordOfItsOwnTheta) {
  // 2^-11 either side of 100: two records equally near, both exact floats.
  const float below = 100.0f - 0.00048828125f, above = 100.0f + 0.00048828125f;
  const FloatPairingCase cases[] = {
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
  for (const FloatPairingCase& c : cases) {
    EXPECT_EQ(pair_by_theta(widened(c.rows), widened(c.other)), c.picks) << c.name;
  }
}

TEST(PairFloatThetas, BisectionMatchesAScanOverEveryRecord) {
  // Thetas on a coarse grid, so that many are equal or within the
  // tolerance of each other; the scan is the rule written plainly.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> grid(0, 400);
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<float> rows(1 + trial % 23), other(trial % 19);
    for (float& t : rows) t = static_cast<float>(grid(random) * 0.0004);
    for (float& t : other) t = static_cast<float>(grid(random) * 0.0004);
    const double tolerance = double(0.001f);
    std::vector<int> scan;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (i < other.size() && std::fabs(double(other[i]) - double(rows[i])) <= tolerance) {
        scan.push_back(static_cast<int>(i));
        continue;
      }
      int best = -1;
      for (std::size_t j = 0; j < other.size(); ++j) {
        const double d = std::fabs(double(other[j]) - double(rows[i]));
        if (d <= tolerance && (best < 0 || d < std::fabs(double(other[best]) - double(rows[i])))) {
          best = static_cast<int>(j);
        }
      }
      scan.push_back(best >= 0 ? best : i < other.size() ? static_cast<int>(i) : -1);
    }
    ASSERT_EQ(pair_by_theta(widened(rows), widened(other)), scan) << trial;
  }
}

struct FloatOrderCase {
  const char* name;
  std::vector<float> thetas;
  std::vector<int> order;
};

TEST(OrderFloatThetas, IncreaseEachThetaOnceFirstInListOrder) {
  const float nan = std::nanf("");
  const FloatOrderCase cases[] = {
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
  for (const FloatOrderCase& c : cases) {
    EXPECT_EQ(order_unified_rows(widened(c.thetas)), c.order) << c.name;
  }
}

struct PairingCase {
  const char* name;
  std::vector<double> rows;   // thetas of the rows' list
  std::vector<double> other;  // thetas of the other list
  std::vector<int> paired;
};

void PrintTo(const PairingCase& c, std::ostream* os) { *os << c.name; }

class PairByTheta : public ::testing::TestWithParam<PairingCase> {};

TEST_P(PairByTheta, TakesTheRecordAtTheRowsThetaElseItsPositionElseNone) {
  const PairingCase& c = GetParam();
  EXPECT_EQ(pair_by_theta(c.rows, c.other), c.paired);
}

// 2^-11 = 0.00048828125: thetas 5 - 2^-11 and 5 + 2^-11 are exactly as near
// to 5, in doubles.
INSTANTIATE_TEST_SUITE_P(
    Lists, PairByTheta,
    ::testing::Values(
        PairingCase{"lined_up", {0, 10, 20}, {0, 10.0005, 19.999}, {0, 1, 2}},
        // The other list holds 210 twice (a control and an unusual point):
        // every later row finds its theta one place on.
        PairingCase{
            "doubled_theta", {0, 210, 220, 230}, {0, 209.99999, 210, 220, 230}, {0, 1, 3, 4}},
        // Record i within the tolerance wins over a nearer one elsewhere.
        PairingCase{"own_position_first", {10, 20}, {10, 20.0009, 20}, {0, 1}},
        PairingCase{"nearest_within", {7}, {3, 7.0008, 7.0002, 6.9995}, {2}},
        PairingCase{"equally_near_earliest", {0, 5}, {1, 2, 5.00048828125, 4.99951171875}, {0, 2}},
        PairingCase{
            "equally_near_earliest_reversed", {0, 5}, {1, 2, 4.99951171875, 5.00048828125}, {0, 2}},
        // No record near: the row keeps its position, or has none.
        PairingCase{"none_near", {10, 20}, {11, 21}, {0, 1}},
        PairingCase{"other_shorter", {10, 20, 30, 40}, {10, 30}, {0, 1, 1, -1}},
        PairingCase{"other_empty", {10}, {}, {-1}},
        // The tolerance is 0.001 held as a float, 0.0010000000475.
        PairingCase{"at_the_tolerance", {0, 100}, {50, 0.00100000004}, {1, 1}},
        PairingCase{"beyond_the_tolerance", {0, 100}, {50, 0.0010000001}, {0, 1}},
        // Lists not in theta order (curves with a last control theta below
        // 360 give such lists).
        PairingCase{"unordered",
                    {193.1, 191.5, 197.7, 196.05},
                    {191.5, 193.1, 196.05, 197.7},
                    {1, 0, 3, 2}}),
    [](const ::testing::TestParamInfo<PairingCase>& info) { return std::string(info.param.name); });

struct OrderCase {
  const char* name;
  std::vector<double> thetas;
  std::vector<int> order;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class OrderUnifiedRows : public ::testing::TestWithParam<OrderCase> {};

TEST_P(OrderUnifiedRows, IncreasingThetaEachThetaOnceFirstInListOrder) {
  const OrderCase& c = GetParam();
  EXPECT_EQ(order_unified_rows(c.thetas), c.order);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, OrderUnifiedRows,
    ::testing::Values(
        OrderCase{"already_increasing", {0, 50.575, 101.15, 357}, {0, 1, 2, 3}},
        // The 7-interval example: an unusual theta of one curve, then the
        // other curve's theta scaled by 357 / 360 below it.
        OrderCase{"swapped_pairs",
                  {197.702276, 202.299999, 200.614160, 206.897721, 205.173581},
                  {0, 2, 1, 4, 3}},
        // A pair left by duplicates removal: the first stays.
        OrderCase{"equal_neighbours", {219.090900, 209.999993, 209.999993, 230}, {1, 0, 3}},
        OrderCase{"three_equal", {5, 5, 5, 7}, {0, 3}},
        OrderCase{"equal_apart", {10, 30, 20, 30, 40}, {0, 2, 1, 4}},
        OrderCase{"later_smaller_equal", {0, 20, 10, 10}, {0, 2, 1}},
        OrderCase{"descending", {3, 2, 1}, {2, 1, 0}},
        // Within the duplicates tolerance but written apart: both stay.
        OrderCase{"close_written_apart", {10.0005, 10}, {1, 0}},
        // Written alike ("%f" read back as one number): the least stays.
        // A control point and two samples at 20 keep their first and third
        // in duplicates removal, both written 20.000000.
        OrderCase{
            "written_alike", {18.181818, 19.999999999999993, 20.000000149011623, 21.8}, {0, 1, 3}},
        OrderCase{"written_alike_least_stays", {20.000000149011623, 19.999999999999993}, {1}},
        OrderCase{"one_step_apart", {72.00000000000001, 72}, {1}},
        // Rounding to six decimals, not a tolerance: 2e-7 apart, written
        // 1.000000 and 1.000001; 8e-7 apart, both 1.000000.
        OrderCase{"either_side_of_a_rounding_edge", {1.0000006, 1.0000004}, {1, 0}},
        OrderCase{"same_side_of_a_rounding_edge", {1.0000004, 0.9999996}, {1}},
        OrderCase{"minus_zero_equals_zero", {0.0, -0.0, 1}, {0, 2}},
        OrderCase{"minus_zero_written_reads_as_zero", {0.0, -1e-9, 1}, {1, 2}},
        OrderCase{"nan_last_each_kept", {NAN, 2, NAN, 1}, {3, 1, 0, 2}},
        OrderCase{"one_row", {7}, {0}}, OrderCase{"no_rows", {}, {}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

// The rows as held: each row's own value and its paired record's, and
// both divided by their Q, whichever curve the rows follow.
TEST(UnifiedRows, TakeTheirOwnValueAndThePairedRecordsNanWhereNone) {
  const std::vector<double> thetas{20, 10, 30}, values{4, 2, 6}, other{1, 3};
  const UnifiedPlan plan{{1, 0, -1}, {1, 0, 2}};
  for (const bool rows_are_area : {true, false}) {
    SCOPED_TRACE(rows_are_area);
    const std::vector<UnifiedRow> rows =
        unified_rows(plan, {thetas, values, other, rows_are_area}, 2, 4);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].theta, 10);
    EXPECT_EQ(rows[1].theta, 20);
    EXPECT_EQ(rows[2].theta, 30);
    // Row 10 has value 2 and record 0 (1); row 20 value 4 and record 1 (3).
    const double own[] = {2, 4, 6}, paired[] = {1, 3, NAN};
    for (int k = 0; k < 3; ++k) {
      const UnifiedRow& r = rows[k];
      const double area = rows_are_area ? own[k] : paired[k];
      const double ratio = rows_are_area ? paired[k] : own[k];
      if (std::isnan(area)) {
        EXPECT_TRUE(std::isnan(r.area) && std::isnan(r.area_over_q1)) << k;
      } else {
        EXPECT_EQ(r.area, area) << k;
        EXPECT_EQ(r.area_over_q1, area / 2) << k;
      }
      if (std::isnan(ratio)) {
        EXPECT_TRUE(std::isnan(r.ratio) && std::isnan(r.ratio_over_q2)) << k;
      } else {
        EXPECT_EQ(r.ratio, ratio) << k;
        EXPECT_EQ(r.ratio_over_q2, ratio / 4) << k;
      }
    }
  }
}

}  // namespace
