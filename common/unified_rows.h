// The rows of the unified data file: which record of the other curve's list
// each row takes, and the order the rows are written in.  One rule for both
// programs, over double (single-precision thetas widen exactly),
// worked out once per run and used by the file, the summary, the results
// file and the library.
#pragma once

#include <span>
#include <vector>

#include "program.h"

namespace flow {

// Two thetas are the same row within this tolerance: 0.001 held in single
// precision (0.0010000000475), compared in double.
inline constexpr double kPairingTolerance = double(0.001f);

// For each row theta, the record of the other list that its row takes:
// record i when its theta lies within kPairingTolerance of row i's; else
// the record nearest to the row's theta within it (the earliest in list
// order among equally near ones); else record i; else (the other list is
// shorter) -1.  A NaN lies near nothing.
std::vector<int> pair_by_theta(std::span<const double> row_thetas,
                               std::span<const double> other_thetas);

// The order in which the rows are written, so that the thetas the file
// shows strictly increase: the indices of `row_thetas` sorted by theta,
// equal thetas in list order (a stable sort), and an index left out when
// its theta is written alike to the one before it ("%f" texts that read
// back as one number: equal thetas, thetas less than a millionth apart that
// round alike, -0 and 0).  A NaN theta, which no deck gives, sorts after
// every number and is never left out.  A list whose written thetas already
// strictly increase gives 0, 1, 2, ...
std::vector<int> order_unified_rows(std::span<const double> row_thetas);

// Both, for one run.
struct UnifiedPlan {
  std::vector<int> paired;  // pair_by_theta
  std::vector<int> order;   // order_unified_rows
};
UnifiedPlan plan_unified_rows(std::span<const double> row_thetas,
                              std::span<const double> other_thetas);

// The rows as held before the division, in the file's order: each row's
// theta and value from the list the rows follow, the other value from its
// paired record (nan where it has none).  `rows_are_area` says which curve
// the rows follow; q_area and q_ratio are Q1 and Q2.
struct UnifiedLists {
  std::span<const double> row_thetas, row_values, other_values;
  bool rows_are_area = true;
};
std::vector<UnifiedRow> unified_rows(const UnifiedPlan& plan, const UnifiedLists& lists,
                                     double q_area, double q_ratio);

}  // namespace flow
