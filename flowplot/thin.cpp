// Thinning a line to the drawing's resolution.

#include <algorithm>
#include <cmath>

#include "plot.h"

namespace flowplot {

namespace {

long long column_of(double theta, double origin, double per_column) {
  const double column = std::floor((theta - origin) / per_column);
  if (std::isnan(column)) return -(1LL << 62);        // a column of its own
  return (long long)std::clamp(column, -1e15, 1e15);  // far-off thetas share the end columns
}

}  // namespace

std::vector<Point> thin_line(std::span<const Point> line, double theta_origin,
                             double theta_per_column) {
  std::vector<Point> kept;
  std::size_t start = 0;
  while (start < line.size()) {
    // One stretch: consecutive points in the same column.
    const long long column = column_of(line[start].theta, theta_origin, theta_per_column);
    std::size_t end = start + 1;
    while (end < line.size() &&
           column_of(line[end].theta, theta_origin, theta_per_column) == column)
      ++end;
    std::size_t low = start, high = start;
    for (std::size_t i = start; i < end; ++i) {
      if (line[i].value < line[low].value) low = i;
      if (line[i].value > line[high].value) high = i;
    }
    std::size_t picks[] = {start, low, high, end - 1};
    std::sort(std::begin(picks), std::end(picks));
    for (std::size_t k = 0; k < 4; ++k)
      if (k == 0 || picks[k] != picks[k - 1]) kept.push_back(line[picks[k]]);
    start = end;
  }
  return kept;
}

}  // namespace flowplot
