// Point-list unification: Total lists (control points merged with unusual
// points), Extra lists (thetas one Total list has and the other lacks),
// Unified lists (a Total list merged with the other curve's Extra thetas,
// valued on the own curve), the removal of duplicate thetas and the pairing
// of the unified data file's rows.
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

PointList find_extra(const PointList& own, std::span<const float> other_thetas) {
  // The other list's thetas, sorted, so that each lookup is a bisection
  // rather than a scan (a list of every sample is long).  A NaN equals no
  // theta, so it is left out of the lookup.
  std::vector<float> sorted;
  sorted.reserve(other_thetas.size());
  for (float theta : other_thetas) {
    if (!std::isnan(theta)) sorted.push_back(theta);
  }
  std::sort(sorted.begin(), sorted.end());
  PointList extra;
  for (int i = 0; i < own.size(); ++i) {
    const auto at = std::lower_bound(sorted.begin(), sorted.end(), own.thetas[i]);
    if (at != sorted.end() && *at == own.thetas[i]) continue;
    append(extra, own.thetas[i], own.values[i]);
  }
  return extra;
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

std::vector<int> pair_by_theta(std::span<const float> row_thetas,
                               std::span<const float> other_thetas) {
  const double tolerance = double(kPairingTolerance);
  const auto within = [&](float other, float row) {
    return std::fabs(double(other) - double(row)) <= tolerance;
  };
  // The other list's records by theta, list order within equal thetas; a
  // NaN lies near nothing and is left out.
  struct Record {
    float theta;
    int index;
  };
  std::vector<Record> sorted;
  sorted.reserve(other_thetas.size());
  for (std::size_t i = 0; i < other_thetas.size(); ++i) {
    if (!std::isnan(other_thetas[i])) sorted.push_back({other_thetas[i], static_cast<int>(i)});
  }
  std::sort(sorted.begin(), sorted.end(), [](const Record& a, const Record& b) {
    return a.theta < b.theta || (!(b.theta < a.theta) && a.index < b.index);
  });
  const auto first_at_or_above = [&](float theta) {
    return std::lower_bound(sorted.begin(), sorted.end(), theta,
                            [](const Record& r, float t) { return r.theta < t; });
  };
  // The nearest record within the tolerance, or -1.
  const auto nearest = [&](float theta) {
    if (std::isnan(theta)) return -1;
    int best = -1;
    double best_distance = 0;
    const auto consider = [&](std::vector<Record>::const_iterator at) {
      if (!within(at->theta, theta)) return;
      const double distance = std::fabs(double(at->theta) - double(theta));
      if (best < 0 || distance < best_distance || (distance == best_distance && at->index < best)) {
        best = at->index;
        best_distance = distance;
      }
    };
    const auto above = first_at_or_above(theta);
    if (above != sorted.end()) consider(above);  // the earliest of its theta
    if (above != sorted.begin()) {
      consider(first_at_or_above(std::prev(above)->theta));  // the earliest of the theta below
    }
    return best;
  };
  const int other_size = static_cast<int>(other_thetas.size());
  std::vector<int> picks(row_thetas.size());
  for (std::size_t k = 0; k < row_thetas.size(); ++k) {
    const int i = static_cast<int>(k);
    if (i < other_size && within(other_thetas[i], row_thetas[i])) {
      picks[k] = i;
    } else if (const int near = nearest(row_thetas[i]); near >= 0) {
      picks[k] = near;
    } else {
      picks[k] = i < other_size ? i : -1;
    }
  }
  return picks;
}

std::vector<int> order_unified_rows(std::span<const float> row_thetas) {
  std::vector<int> order(row_thetas.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  // By theta, then by list position: the order of a stable sort, without
  // the working buffer that one would take.  A NaN is ordered after every
  // number, so that the comparison stays a strict weak order.
  const auto before = [&](int a, int b) {
    const float x = row_thetas[a], y = row_thetas[b];
    if (std::isnan(x) != std::isnan(y)) return std::isnan(y);
    if (!std::isnan(x) && x != y) return x < y;
    return a < b;
  };
  std::sort(order.begin(), order.end(), before);
  // Of a run of thetas written alike the first in this order stays (of
  // equal thetas the first in list order); every NaN row stays.
  const auto same = [&](int a, int b) {
    return flow::written_alike(double(row_thetas[a]), double(row_thetas[b]));
  };
  order.erase(std::unique(order.begin(), order.end(), same), order.end());
  return order;
}

}  // namespace tarnwick
