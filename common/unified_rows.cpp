// The unified data file's rows (see unified_rows.h).
#include "unified_rows.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "report_text.h"

namespace flow {

namespace {

bool within(double a, double b) { return std::fabs(a - b) <= kPairingTolerance; }

// A record of the other list: its theta and its list index.
struct Record {
  double theta;
  int index;
};

// The other list's records by theta, list order within equal thetas; a NaN
// lies near nothing and is left out.
std::vector<Record> by_theta(std::span<const double> thetas) {
  std::vector<Record> sorted;
  sorted.reserve(thetas.size());
  for (std::size_t i = 0; i < thetas.size(); ++i) {
    if (!std::isnan(thetas[i])) sorted.push_back({thetas[i], static_cast<int>(i)});
  }
  // Records in list order are already in this order where their thetas do
  // not decrease, as a run's lists mostly are.
  const auto before = [](const Record& a, const Record& b) {
    return a.theta < b.theta || (!(b.theta < a.theta) && a.index < b.index);
  };
  if (!std::is_sorted(sorted.begin(), sorted.end(), before)) {
    std::sort(sorted.begin(), sorted.end(), before);
  }
  return sorted;
}

// The record nearest to `theta` within the tolerance, the earliest in list
// order among equally near ones, or -1.  The nearest lies at the least
// theta at or above `theta` or at the greatest below it, and of equal
// thetas the first in `sorted` is the earliest.
int nearest(const std::vector<Record>& sorted, double theta) {
  if (std::isnan(theta)) return -1;
  const auto first_at_or_above = [&](double t) {
    return std::lower_bound(sorted.begin(), sorted.end(), t,
                            [](const Record& r, double v) { return r.theta < v; });
  };
  int best = -1;
  double best_distance = 0;
  const auto consider = [&](std::vector<Record>::const_iterator at) {
    if (!within(at->theta, theta)) return;
    const double distance = std::fabs(at->theta - theta);
    if (best < 0 || distance < best_distance || (distance == best_distance && at->index < best)) {
      best = at->index;
      best_distance = distance;
    }
  };
  const auto above = first_at_or_above(theta);
  if (above != sorted.end()) consider(above);
  if (above != sorted.begin()) consider(first_at_or_above(std::prev(above)->theta));
  return best;
}

}  // namespace

std::vector<int> pair_by_theta(std::span<const double> row_thetas,
                               std::span<const double> other_thetas) {
  const std::vector<Record> sorted = by_theta(other_thetas);
  const std::size_t other_size = other_thetas.size();
  std::vector<int> picks(row_thetas.size());
  for (std::size_t i = 0; i < row_thetas.size(); ++i) {
    const bool has_own = i < other_size;
    if (has_own && within(other_thetas[i], row_thetas[i])) {
      picks[i] = static_cast<int>(i);
    } else if (const int near = nearest(sorted, row_thetas[i]); near >= 0) {
      picks[i] = near;
    } else {
      picks[i] = has_own ? static_cast<int>(i) : -1;
    }
  }
  return picks;
}

std::vector<int> order_unified_rows(std::span<const double> row_thetas) {
  std::vector<int> order(row_thetas.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  // By theta, then by list position: the order of a stable sort, without
  // the working buffer that one would take.  A NaN is ordered after every
  // number, so that the comparison stays a strict weak order.
  const auto before = [&](int a, int b) {
    const double x = row_thetas[a], y = row_thetas[b];
    if (std::isnan(x) != std::isnan(y)) return std::isnan(y);
    if (!std::isnan(x) && x != y) return x < y;
    return a < b;
  };
  if (!std::is_sorted(order.begin(), order.end(), before)) {
    std::sort(order.begin(), order.end(), before);
  }
  // Of a run of thetas written alike the first in this order stays (of
  // equal thetas the first in list order); every NaN row stays.
  const auto same = [&](int a, int b) { return written_alike(row_thetas[a], row_thetas[b]); };
  order.erase(std::unique(order.begin(), order.end(), same), order.end());
  return order;
}

UnifiedPlan plan_unified_rows(std::span<const double> row_thetas,
                              std::span<const double> other_thetas) {
  return {pair_by_theta(row_thetas, other_thetas), order_unified_rows(row_thetas)};
}

std::vector<UnifiedRow> unified_rows(const UnifiedPlan& plan, const UnifiedLists& lists,
                                     double q_area, double q_ratio) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<UnifiedRow> rows;
  rows.reserve(plan.order.size());
  for (const int k : plan.order) {
    const int j = plan.paired[k];
    const double own = lists.row_values[k];
    const double other = j >= 0 ? lists.other_values[j] : nan;
    UnifiedRow row;
    row.theta = lists.row_thetas[k];
    row.area = lists.rows_are_area ? own : other;
    row.ratio = lists.rows_are_area ? other : own;
    row.area_over_q1 = row.area / q_area;
    row.ratio_over_q2 = row.ratio / q_ratio;
    rows.push_back(row);
  }
  return rows;
}

}  // namespace flow
