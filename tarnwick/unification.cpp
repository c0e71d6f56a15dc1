// Point-list unification: Total lists (control points merged with unusual
// points), Extra lists (thetas one Total list has and the other lacks),
// Unified lists (a Total list merged with the other curve's Extra thetas,
// valued on the own curve) and the removal of duplicate thetas.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "common/report_text.h"
#include "stages.h"

namespace tarnwick {

namespace {

void append(PointList& list, float theta, float value) {
  list.thetas.push_back(theta);
  list.values.push_back(value);
}

}  // namespace

PointList merge_total(const PointList& control, const PointList& unusual) {
  PointList total;
  total.thetas.reserve(control.thetas.size() + unusual.thetas.size());
  total.values.reserve(control.thetas.size() + unusual.thetas.size());
  int c = 0, u = 0;
  while (c < control.size() && u < unusual.size()) {
    if (!(control.thetas[c] > unusual.thetas[u])) {
      append(total, control.thetas[c], control.values[c]);
      ++c;
    } else {
      append(total, unusual.thetas[u], unusual.values[u]);
      ++u;
    }
  }
  for (; c < control.size(); ++c) append(total, control.thetas[c], control.values[c]);
  for (; u < unusual.size(); ++u) append(total, unusual.thetas[u], unusual.values[u]);
  return total;
}

PointList find_extra_by_search(const PointList& own, std::span<const float> other_thetas) {
  // The other list's thetas, sorted, so that each lookup is a bisection
  // rather than a scan (a list of every sample is long).  A NaN equals no
  // theta, so it is left out of the lookup.
  std::vector<float> sorted;
  sorted.reserve(other_thetas.size());
  for (float theta : other_thetas) {
    if (!std::isnan(theta)) sorted.push_back(theta);
  }
  if (!std::is_sorted(sorted.begin(), sorted.end())) std::sort(sorted.begin(), sorted.end());
  PointList extra;
  for (int i = 0; i < own.size(); ++i) {
    const auto at = std::lower_bound(sorted.begin(), sorted.end(), own.thetas[i]);
    if (at != sorted.end() && *at == own.thetas[i]) continue;
    append(extra, own.thetas[i], own.values[i]);
  }
  return extra;
}

namespace {

// The search's answers by one walk over both lists: where each own theta
// would go among the other's can only move on.  The NaNs of either list
// are stepped over, as the search leaves them out (an own NaN is always
// extra).
PointList find_extra_by_walk(const PointList& own, std::span<const float> other_thetas) {
  PointList extra;
  std::size_t at = 0;
  for (int i = 0; i < own.size(); ++i) {
    const float theta = own.thetas[i];
    if (!std::isnan(theta)) {
      while (at < other_thetas.size() &&
             (std::isnan(other_thetas[at]) || other_thetas[at] < theta)) {
        ++at;
      }
      if (at < other_thetas.size() && other_thetas[at] == theta) continue;
    }
    append(extra, theta, own.values[i]);
  }
  return extra;
}

}  // namespace

PointList find_extra(const PointList& own, std::span<const float> other_thetas) {
  if (ascending(own.thetas) && ascending(other_thetas))
    return find_extra_by_walk(own, other_thetas);
  return find_extra_by_search(own, other_thetas);
}

PointList merge_unified(const PointList& total, const PointList& extra) {
  PointList unified;
  unified.thetas.reserve(total.thetas.size() + extra.thetas.size());
  unified.values.reserve(total.thetas.size() + extra.thetas.size());
  int t = 0, e = 0;
  while (t < total.size() && e < extra.size()) {
    if (double(total.thetas[t]) - double(extra.thetas[e]) < 1e-10) {
      append(unified, total.thetas[t], total.values[t]);
      ++t;
    } else {
      append(unified, extra.thetas[e], extra.values[e]);
      ++e;
    }
  }
  for (; t < total.size(); ++t) append(unified, total.thetas[t], total.values[t]);
  for (; e < extra.size(); ++e) append(unified, extra.thetas[e], extra.values[e]);
  return unified;
}

void remove_duplicates(PointList& list) {
  const int length = list.size();
  int out = 0;
  int i = 0;
  while (i < length) {
    // Of two equal neighbours the later one stays.
    const int kept = i + 1 < length && list.thetas[i] == list.thetas[i + 1] ? i + 1 : i;
    list.thetas[out] = list.thetas[kept];
    list.values[out] = list.values[kept];
    i = kept + 1;
    ++out;
  }
  list.thetas.resize(out);
  list.values.resize(out);
}

}  // namespace tarnwick
