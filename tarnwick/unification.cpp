// Point-list unification: Total lists (control points merged with unusual
// points), Extra lists (thetas one Total list has and the other lacks),
// Unified lists (a Total list merged with the other curve's Extra thetas,
// valued on the own spline) and the removal of duplicate thetas.
#include <algorithm>
#include <cmath>
#include <vector>

#include "stages.h"

namespace tarnwick {

int merge_total(const float* control_thetas, const float* control_values, int control_count,
                const float* unusual_thetas, const float* unusual_values, int unusual_count,
                float* total_thetas, float* total_values) {
  int c = 0, u = 0, out = 0;
  while (c < control_count && u < unusual_count) {
    if (!(control_thetas[c] > unusual_thetas[u])) {
      total_thetas[out] = control_thetas[c];
      total_values[out++] = control_values[c++];
    } else {
      total_thetas[out] = unusual_thetas[u];
      total_values[out++] = unusual_values[u++];
    }
  }
  for (; c < control_count; ++c, ++out) {
    total_thetas[out] = control_thetas[c];
    total_values[out] = control_values[c];
  }
  for (; u < unusual_count; ++u, ++out) {
    total_thetas[out] = unusual_thetas[u];
    total_values[out] = unusual_values[u];
  }
  return 0;
}

int find_extra(const float* a_thetas, const float* a_values, int a_count,
               const float* b_thetas, int b_count,
               float* extra_thetas, float* extra_values, int* extra_count) {
  // The other list's thetas, sorted, so that each lookup is a bisection
  // rather than a scan (a list of every sample is long).  A NaN equals no
  // theta, so it is left out of the lookup.
  std::vector<float> sorted;
  sorted.reserve(b_count > 0 ? b_count : 0);
  for (int j = 0; j < b_count; ++j) {
    if (!std::isnan(b_thetas[j])) sorted.push_back(b_thetas[j]);
  }
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < a_count; ++i) {
    const auto at = std::lower_bound(sorted.begin(), sorted.end(), a_thetas[i]);
    const bool found = at != sorted.end() && *at == a_thetas[i];
    if (!found) {
      extra_thetas[*extra_count] = a_thetas[i];
      extra_values[*extra_count] = a_values[i];
      ++*extra_count;
    }
  }
  return 0;
}

int merge_unified(const float* total_thetas, const float* total_values, int total_count,
                  const float* extra_thetas, int extra_count,
                  const float* x, const float* y, int n, float* y2,
                  float* d2_samples, float* slope_samples,
                  float* unified_thetas, float* unified_values, int* unified_count) {
  SplineSession session = begin_session(SplineCurve{x, y, n, y2, d2_samples, slope_samples});
  auto take_extra = [&](int e, int out) {
    const float theta = extra_thetas[e];
    unified_thetas[out] = theta;
    unified_values[out] = 0.0f;  // stays 0 when the spline cannot be evaluated there
    if (n >= 1 && std::fabs(double(theta) - x[n - 1]) < 1e-05) {
      // The spline's value at its last knot is that knot's value.
      unified_values[out] = y[n - 1];
    } else {
      spline_value(session, theta, &unified_values[out]);
    }
  };
  int t = 0, e = 0, out = 0;
  while (t < total_count && e < extra_count) {
    if (double(total_thetas[t]) - double(extra_thetas[e]) < 1e-10) {
      unified_thetas[out] = total_thetas[t];
      unified_values[out++] = total_values[t++];
    } else {
      take_extra(e++, out++);
    }
  }
  for (; t < total_count; ++t, ++out) {
    unified_thetas[out] = total_thetas[t];
    unified_values[out] = total_values[t];
  }
  for (; e < extra_count; ++e, ++out) take_extra(e, out);
  *unified_count = total_count + extra_count;
  return 0;
}

int remove_duplicates(float* thetas, float* values, int* count) {
  const int length = *count;
  int out = 0;
  int i = 0;
  while (i < length) {
    if (i + 1 < length && thetas[i] == thetas[i + 1]) {
      // Of two equal neighbours the later one stays.
      thetas[out] = thetas[i + 1];
      values[out] = values[i + 1];
      i += 2;
    } else {
      thetas[out] = thetas[i];
      values[out] = values[i];
      i += 1;
    }
    ++out;
  }
  *count = out;
  return 0;
}

}  // namespace tarnwick
