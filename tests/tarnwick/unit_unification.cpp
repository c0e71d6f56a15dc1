// Total, Extra and Unified lists, duplicate removal and the unified data
// file's rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture.h"
#include "stages.h"

using namespace tarnwick;
using tarnwick_test::StdoutCapture;

namespace {

struct List {
  std::vector<float> thetas, values;
};

TEST(MergeTotal, MergesByThetaControlPointFirstOnTies) {
  const float ct[] = {0, 10, 20, 360};
  const float cv[] = {1, 2, 3, 4};
  const float ut[] = {0, 15, 360, 370};
  const float uv[] = {-1, -2, -3, -4};
  float tt[8], tv[8];
  merge_total(ct, cv, 4, ut, uv, 4, tt, tv);
  const float et[] = {0, 0, 10, 15, 20, 360, 360, 370};
  const float ev[] = {1, -1, 2, -2, 3, 4, -3, -4};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(tt[i], et[i]) << i;
    EXPECT_EQ(tv[i], ev[i]) << i;
  }
  // Unusual points used up first: the control points follow.
  merge_total(ct, cv, 4, ut, uv, 1, tt, tv);
  const float et2[] = {0, 0, 10, 20, 360};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(tt[i], et2[i]) << i;
}

TEST(FindExtra, KeepsEntriesWhoseThetaTheOtherListLacks) {
  const float next_to_10 = std::nextafter(10.0f, 11.0f);
  const float at[] = {0, 5, 5, 10, next_to_10, 360};
  const float av[] = {1, 2, 3, 4, 5, 6};
  const float bt[] = {0, 10, 360};
  float et[6], ev[6];
  int count = 0;
  find_extra(at, av, 6, bt, 3, et, ev, &count);
  ASSERT_EQ(count, 3);
  // Both equal entries go; a theta one bit from a partner is not equal.
  EXPECT_EQ(et[0], 5.0f);
  EXPECT_EQ(ev[0], 2.0f);
  EXPECT_EQ(et[1], 5.0f);
  EXPECT_EQ(ev[1], 3.0f);
  EXPECT_EQ(et[2], next_to_10);
  EXPECT_EQ(ev[2], 5.0f);
  // Empty lists.
  count = 0;
  find_extra(at, av, 0, bt, 3, et, ev, &count);
  EXPECT_EQ(count, 0);
  find_extra(bt, av, 3, at, 0, et, ev, &count);
  EXPECT_EQ(count, 3);
}

TEST(MergeUnified, ValuesExtraThetasOnTheOwnSpline) {
  // The own curve: a straight line, value = theta / 2 + 1.
  const float x[] = {0, 180, 360};
  const float y[] = {1, 91, 181};
  float y2[3];
  std::vector<float> d2(23), slopes(23);
  const float tt[] = {0, 180, 360};
  const float tv[] = {1, 91, 181};
  // -10 lies below the knots: value 0 and the spline's message; 360 takes
  // the last knot value; 400 comes after the Total list is used up.
  const float xt[] = {-10, 90, 360, 400};
  float ut[7], uv[7];
  int count = 0;
  StdoutCapture out;
  merge_unified(tt, tv, 3, xt, 4, x, y, 3, y2, d2.data(), slopes.data(), ut, uv, &count);
  const std::string out_of_range =
      "\n Error:- cubic_spline: x_value out of range returned by locate function \n";
  EXPECT_EQ(out.text(), out_of_range + out_of_range);
  ASSERT_EQ(count, 7);
  const float et[] = {-10, 0, 90, 180, 360, 360, 400};
  const float ev[] = {0, 1, 46, 91, 181, 181, 0};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(ut[i], et[i]) << i;
    EXPECT_FLOAT_EQ(uv[i], ev[i]) << i;
  }
}

TEST(MergeUnified, TotalThetaWithinTheToleranceGoesFirst) {
  const float x[] = {-1, 360};
  const float y[] = {0, 361};
  float y2[2];
  std::vector<float> d2(12), slopes(12);
  const float tt[] = {5e-11f, 1e-9f};
  const float tv[] = {7, 8};
  const float xt[] = {0};
  float ut[3], uv[3];
  int count = 0;
  merge_unified(tt, tv, 2, xt, 1, x, y, 2, y2, d2.data(), slopes.data(), ut, uv, &count);
  ASSERT_EQ(count, 3);
  // 5e-11 - 0 < 1e-10: the Total entry first; 1e-9 - 0 is not.
  EXPECT_EQ(ut[0], 5e-11f);
  EXPECT_EQ(ut[1], 0.0f);
  EXPECT_FLOAT_EQ(uv[1], 1.0f);
  EXPECT_EQ(ut[2], 1e-9f);
}

struct DuplicateCase {
  std::vector<float> thetas;
  std::vector<float> kept_thetas;
  std::vector<float> kept_values;  // values are the input positions
};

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
    std::vector<float> thetas = c.thetas, values;
    for (size_t i = 0; i < thetas.size(); ++i) values.push_back(float(i));
    int count = static_cast<int>(thetas.size());
    remove_duplicates(thetas.data(), values.data(), &count);
    ASSERT_EQ(count, static_cast<int>(c.kept_thetas.size()));
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(thetas[i], c.kept_thetas[i]);
      EXPECT_EQ(values[i], c.kept_values[i]);
    }
  }
}

std::string unified_text(const float* thetas, const float* area, int area_count,
                         const float* ratio, int ratio_count, float tt, float q1, float q2) {
  return tarnwick_test::written_by([&](std::FILE* file) {
    write_unified_data(file, thetas, area, area_count, ratio, ratio_count, tt, q1, q2);
  });
}

TEST(UnifiedData, NormalisesBothColumnsByTheirTTValues) {
  const float thetas[] = {0, 180, 360};
  const float area[] = {0, 50, 200};
  const float ratio[] = {1, 2, 4};
  EXPECT_EQ(unified_text(thetas, area, 3, ratio, 3, 360, 200, 4),
            "C Normalized values\n"
            "Theta\t\tArea(Q1)\tArea/R(Q2)\n"
            "0.000000 \t 0.000000\t0.250000\n"
            "180.000000 \t 0.250000\t0.500000\n"
            "360.000000 \t 1.000000\t1.000000\n"
            "C absolute values at TT section\n"
            "C Theta\t\tArea(Q1)\tA/R(Q2)\n"
            "360.000000 \t 200.000000 \t 4.000000\n");
}

TEST(UnifiedData, ShorterAoverRListAndZeroDivisors) {
  const float thetas[] = {0, 10};
  const float area[] = {1, 2};
  const float ratio[] = {3};
  const std::string text = unified_text(thetas, area, 2, ratio, 1, 5, 0, 3);
  EXPECT_NE(text.find("0.000000 \t inf\t1.000000\n"), std::string::npos) << text;
  EXPECT_NE(text.find("10.000000 \t inf\tnan\n"), std::string::npos) << text;
}

}  // namespace
