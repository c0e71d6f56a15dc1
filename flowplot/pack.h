// Columns of numbers packed small for the page's script, which unpacks them
// exactly as they were (flowplot/html.cpp holds the unpacking).
//
// A column whose values all have six decimals at most (the report's) is
// held as the integers m = value x 10^6: m / 1000000 reads back as the very
// double the value is, as the report's text does.  The integers are
// delta-coded once or twice, whichever is smaller, as zigzag varints.  Any
// other column (values held in double) is held as its doubles' bytes,
// little-endian, in byte planes.  The bytes are deflated where zlib is at
// hand, then base64'd.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "plot.h"  // Point

namespace flowplot {

struct PackedColumn {
  std::size_t count = 0;
  bool raw = false;  // doubles in byte planes, not integers
  int exponent = 0;  // value = m / 10^exponent
  int order = 1;     // deltas taken once or twice
  bool deflated = false;
  std::string base64;
};

PackedColumn pack_column(std::span<const double> values);
// The thetas or the values of the points.
PackedColumn pack_column(std::span<const Point> points, bool thetas);

std::string base64(std::string_view bytes);

}  // namespace flowplot
