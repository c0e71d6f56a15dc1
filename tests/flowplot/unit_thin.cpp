// Thinning keeps the first and last points and each drawing column's
// lowest and highest, in order, and at most four points per column.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

#include "plot.h"

namespace {

using flowplot::Point;
using flowplot::thin_line;

constexpr double kPerColumn = 0.4;  // 900 columns over 360 degrees

bool same(const Point& a, const Point& b) { return a.theta == b.theta && a.value == b.value; }

// kept must be a subsequence of line: thinning never invents or reorders.
bool is_subsequence(const std::vector<Point>& kept, const std::vector<Point>& line) {
  std::size_t k = 0;
  for (const Point& p : line)
    if (k < kept.size() && same(kept[k], p)) ++k;
  return k == kept.size();
}

std::vector<Point> noisy_line(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<Point> line;
  for (std::size_t i = 0; i < count; ++i) {
    const double theta = 360.0 * double(i) / double(count - 1);
    line.push_back({theta, std::sin(theta / 40) * 10 + noise(random)});
  }
  return line;
}

TEST(Thinning, KeepsFirstLastAndEveryColumnsExtremes) {
  for (std::size_t count : {100'001u, 5'000u}) {
    const std::vector<Point> line = noisy_line(count, unsigned(count));
    const std::vector<Point> kept = thin_line(line, 0.0, kPerColumn);
    ASSERT_TRUE(same(kept.front(), line.front()));
    ASSERT_TRUE(same(kept.back(), line.back()));
    ASSERT_TRUE(is_subsequence(kept, line));
    // Independent model: the extremes of each column, found by brute force.
    std::map<long, std::pair<double, double>> extremes;
    for (const Point& p : line) {
      const long column = long(std::floor(p.theta / kPerColumn));
      auto [it, fresh] = extremes.try_emplace(column, p.value, p.value);
      it->second.first = std::min(it->second.first, p.value);
      it->second.second = std::max(it->second.second, p.value);
    }
    for (const auto& [column, range] : extremes) {
      const auto in_column = [&](const Point& p) {
        return long(std::floor(p.theta / kPerColumn)) == column;
      };
      EXPECT_TRUE(
          std::any_of(kept.begin(), kept.end(),
                      [&](const Point& p) { return in_column(p) && p.value == range.first; }))
          << "column " << column;
      EXPECT_TRUE(
          std::any_of(kept.begin(), kept.end(),
                      [&](const Point& p) { return in_column(p) && p.value == range.second; }))
          << "column " << column;
    }
    // 0..360 spans 901 columns (360 itself starts the last).
    EXPECT_LE(kept.size(), 4u * 901u);
  }
}

TEST(Thinning, ASingleSpikeSurvives) {
  std::vector<Point> line;
  for (int i = 0; i <= 100'000; ++i) line.push_back({360.0 * i / 100'000, 1.0});
  line[61'234].value = 50;   // a one-sample spike
  line[77'777].value = -50;  // and a dip
  const std::vector<Point> kept = thin_line(line, 0.0, kPerColumn);
  EXPECT_TRUE(
      std::any_of(kept.begin(), kept.end(), [&](const Point& p) { return same(p, line[61'234]); }));
  EXPECT_TRUE(
      std::any_of(kept.begin(), kept.end(), [&](const Point& p) { return same(p, line[77'777]); }));
  EXPECT_LE(kept.size(), 4u * 901u);
}

TEST(Thinning, SparseLinesAndTurningBackAreKeptWhole) {
  const std::vector<Point> sparse = {{0, 1}, {10, 2}, {20, 0}, {360, 5}};
  const std::vector<Point> kept = thin_line(sparse, 0.0, kPerColumn);
  ASSERT_EQ(kept.size(), sparse.size());
  for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_TRUE(same(kept[i], sparse[i]));
  // A line that comes back into a column starts a new stretch there.
  const std::vector<Point> back = {{10, 0}, {10.1, 1}, {50, 2}, {10.2, 3}, {10.3, 4}};
  EXPECT_EQ(thin_line(back, 0.0, kPerColumn).size(), back.size());
  EXPECT_TRUE(thin_line({}, 0.0, kPerColumn).empty());
}

// Which points survive, point by point: of equal lows (or highs) the first,
// and every column's last point even where it is neither extreme.
TEST(Thinning, KeepsTheFirstOfEqualExtremesAndEachColumnsLastPoint) {
  const struct {
    const char* what;
    std::vector<Point> line;
    std::vector<std::size_t> kept;  // indices into line
  } cases[] = {
      {"equal lows", {{0, 5}, {0.1, 1}, {0.2, 3}, {0.3, 1}, {0.35, 4}}, {0, 1, 4}},
      {"equal highs", {{0, 1}, {0.1, 5}, {0.2, 3}, {0.3, 5}, {0.35, 2}}, {0, 1, 4}},
      {"first point the low, equal to a later one",
       {{0, 1}, {0.1, 3}, {0.2, 1}, {0.3, 2}},
       {0, 1, 3}},
      {"three columns",
       {{0, 2},
        {0.1, 0},
        {0.15, 9},
        {0.2, 7},
        {0.3, 5},  // column 0: 7 goes
        {0.5, 4},
        {0.55, 3},
        {0.6, 5},
        {0.65, 8},
        {0.7, 6},   // column 1: 5 goes
        {0.9, 1}},  // column 2
       {0, 1, 2, 4, 5, 6, 8, 9, 10}},
  };
  for (const auto& c : cases) {
    std::vector<Point> expected;
    for (std::size_t i : c.kept) expected.push_back(c.line[i]);
    const std::vector<Point> kept = thin_line(c.line, 0.0, kPerColumn);
    ASSERT_EQ(kept.size(), expected.size()) << c.what;
    for (std::size_t i = 0; i < kept.size(); ++i)
      EXPECT_TRUE(same(kept[i], expected[i])) << c.what << ": kept point " << i << " is ("
                                              << kept[i].theta << ", " << kept[i].value << ")";
  }
}

}  // namespace
