// Total, Extra and Unified lists and the removal of near-duplicate thetas.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "stages.h"

namespace {

using oxmere::CurvePoint;

// Three control points at 0, 180, 360 with values 1, 5, 3: the curve at
// t = 1/2 is 1/4 + 5/2 + 3/4 = 3.5 at theta 180.
TEST(MergeTotal, ControlPointsBecomeCurvePointsAndWinTiesWithUnusualPoints) {
  const CurvePoint control[3] = {{0.0, 1.0}, {180.0, 5.0}, {360.0, 3.0}};
  const CurvePoint unusual[3] = {{90.0, 11.0}, {180.0, 12.0}, {270.0, 13.0}};
  const auto total = oxmere::merge_total(unusual, control, 1);
  ASSERT_EQ(total.size(), 6u);
  const CurvePoint expected[6] = {{0.0, 1.0},    {90.0, 11.0},  {180.0, 3.5},
                                  {180.0, 12.0}, {270.0, 13.0}, {360.0, 3.0}};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(total[k].theta, expected[k].theta) << k;
    EXPECT_EQ(total[k].value, expected[k].value) << k;
  }
}

// Seven intervals: control thetas 0, 51, ..., 357.  The curve's theta at
// t = theta / 360 is 357 t, so each control record lies below its control
// theta, except the last one, which is P7 as read.
TEST(MergeTotal, TheLastRecordIsTheLastControlPointAsRead) {
  std::vector<CurvePoint> control;
  for (int i = 0; i <= 7; ++i) control.push_back({51.0 * i, 10.0 + i * i});
  const CurvePoint unusual[1] = {{100.0, -0.5}};
  const auto total = oxmere::merge_total(unusual, control, 1);
  ASSERT_EQ(total.size(), 9u);
  EXPECT_NEAR(total[1].theta, 51.0 * 357.0 / 360.0, 1e-12);
  EXPECT_EQ(total[2].theta, 100.0);
  EXPECT_NEAR(total[4].theta, 153.0 * 357.0 / 360.0, 1e-12);
  EXPECT_NEAR(total[7].theta, 306.0 * 357.0 / 360.0, 1e-12);
  EXPECT_EQ(total[8].theta, 357.0);
  EXPECT_EQ(total[8].value, 59.0);
}

// With more than 360 intervals every control theta is 0: the control points
// are used up first, and the unusual points then follow in order.  The
// record made for the last control point is the one replaced.
TEST(MergeTotal, UnusualPointsLeftOverFollowInOrder) {
  const CurvePoint control[3] = {{0.0, 2.0}, {0.0, 4.0}, {0.0, 6.0}};
  const CurvePoint unusual[2] = {{0.0, 7.0}, {0.0, 8.0}};
  const auto total = oxmere::merge_total(unusual, control, 1);
  ASSERT_EQ(total.size(), 5u);
  EXPECT_EQ(total[0].value, 2.0);  // the curve at t = 0
  EXPECT_EQ(total[2].value, 6.0);  // P2 as read
  EXPECT_EQ(total[3].value, 7.0);
  EXPECT_EQ(total[4].value, 8.0);

  // An unusual theta beyond the last control theta goes after it.
  const CurvePoint line[2] = {{0.0, 0.0}, {357.0, 1.0}};
  const CurvePoint late[1] = {{358.0, 9.0}};
  const auto total2 = oxmere::merge_total(late, line, 1);
  ASSERT_EQ(total2.size(), 3u);
  EXPECT_EQ(total2[1].theta, 357.0);
  EXPECT_EQ(total2[2].theta, 358.0);
  EXPECT_EQ(total2[2].value, 9.0);
}

TEST(FindExtra, CopiesWholeRecordsWhoseThetaTheOtherListLacksExactly) {
  const CurvePoint scanned[4] = {{0.0, 1.0}, {36.0, 2.0}, {72.00000000000001, 3.0}, {108.0, 4.0}};
  const CurvePoint other[4] = {{0.0, -1.0}, {36.0, -2.0}, {72.0, -3.0}, {100.0, -4.0}};
  const auto extra = oxmere::find_extra(scanned, other);
  ASSERT_EQ(extra.size(), 2u);
  EXPECT_EQ(extra[0].theta, 72.00000000000001);
  EXPECT_EQ(extra[0].value, 3.0);
  EXPECT_EQ(extra[1].theta, 108.0);
  EXPECT_EQ(extra[1].value, 4.0);
}

// On the straight line from (0, 10) to (360, 46) an Extra theta x is
// evaluated at t = x / 360 rounded to single precision: theta 360 t and
// value 46 t + 10 (1 - t).
CurvePoint on_line(double theta) {
  const double t = static_cast<float>(theta / 360.0);
  return {t * 360.0, t * 46.0 + (1.0 - t) * 10.0};
}

void expect_list(const std::vector<CurvePoint>& got, const std::vector<CurvePoint>& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(got[k].theta, expected[k].theta) << k;
    EXPECT_DOUBLE_EQ(got[k].value, expected[k].value) << k;
  }
}

TEST(MergeUnified, TotalRecordsGoFirstUnlessTheyLieAtLeast1e10Beyond) {
  const CurvePoint control[2] = {{0.0, 10.0}, {360.0, 46.0}};
  const CurvePoint total[5] = {
      {0.0, 10.0}, {20.0 + 5e-11, 1.0}, {25.0 + 2e-10, 2.0}, {30.0, 3.0}, {360.0, 46.0}};
  const CurvePoint extra[3] = {{20.0, -1.0}, {25.0, -2.0}, {25.5, -3.0}};
  // Two control points and three unusual points make the five Total records.
  const auto unified = oxmere::merge_unified(total, extra, control, 1);
  expect_list(unified, {total[0], total[1], on_line(20.0), on_line(25.0), total[2], on_line(25.5),
                        total[3], total[4]});
}

// A curve of 7 intervals ends at 357; Extra thetas beyond its last Total
// record still enter, each evaluated on the own curve.
TEST(MergeUnified, ExtraRecordsLeftOverFollowEvaluated) {
  const CurvePoint control[2] = {{0.0, 10.0}, {360.0, 46.0}};
  const CurvePoint total[2] = {{0.0, 10.0}, {357.0, 45.7}};
  const CurvePoint extra[3] = {{100.0, 0.0}, {358.0, 0.0}, {360.0, 0.0}};
  const auto unified = oxmere::merge_unified(total, extra, control, 1);
  expect_list(unified,
              {total[0], on_line(100.0), total[1], on_line(358.0), CurvePoint{360.0, 46.0}});
}

struct DuplicatesCase {
  std::vector<double> in;
  std::vector<double> out;
};

class RemoveDuplicates : public ::testing::TestWithParam<DuplicatesCase> {};

// Records are kept whole: each carries its input position as its value.
TEST_P(RemoveDuplicates, DropsThePartnerOfEachClosePairLeftToRight) {
  const DuplicatesCase& c = GetParam();
  std::vector<CurvePoint> list;
  for (std::size_t i = 0; i < c.in.size(); ++i) list.push_back({c.in[i], double(i)});
  ASSERT_EQ(oxmere::remove_duplicates(list), oxmere::Status::ok);
  ASSERT_EQ(list.size(), c.out.size());
  for (std::size_t k = 0; k < list.size(); ++k) {
    EXPECT_EQ(list[k].theta, c.out[k]) << k;
    // the value shows which input record survived
    std::size_t from = 0;
    while (c.in[from] != c.out[k]) ++from;
    EXPECT_EQ(list[k].value, double(from)) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Examples, RemoveDuplicates,
    ::testing::Values(DuplicatesCase{{0, 10, 10.0005, 20}, {0, 10, 20}},
                      DuplicatesCase{{0, 10, 10.0005, 10.001, 20}, {0, 10, 10.001, 20}},
                      DuplicatesCase{{0, 10, 359.9995, 360}, {0, 10, 360}},
                      DuplicatesCase{{10, 10.001},
                                     {10.001}},  // exactly 0.001 apart, the later survives
                      DuplicatesCase{{5}, {5}},
                      // the tolerance is 0.001 held as a float, 0.0010000000475
                      DuplicatesCase{{0, 0.00100000004, 1}, {0, 1}},
                      DuplicatesCase{{0, 0.0010000001, 1}, {0, 0.0010000001, 1}},
                      // a run of five close records keeps the first, third and fifth
                      DuplicatesCase{{0, 0.0005, 0.001, 0.0015, 0.002, 5}, {0, 0.001, 0.002, 5}},
                      DuplicatesCase{{1, 2, 3}, {1, 2, 3}}));

}  // namespace
