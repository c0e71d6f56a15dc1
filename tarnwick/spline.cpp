// Natural cubic spline: system build, tridiagonal solve, interval search,
// evaluation, and the per-curve call session.
#include <cmath>
#include <cstdio>
#include <new>

#include "stages.h"

namespace tarnwick {

IndexedVector vector(int nl, int nh) {
  IndexedVector v;
  // One block of nh - nl + 2 elements: a spare element, then nl..nh.
  long long elements = static_cast<long long>(nh) - nl + 2;
  if (elements < 1) elements = 1;
  try {
    v.block.assign(static_cast<std::size_t>(elements), 0.0f);
  } catch (const std::bad_alloc&) {
    std::printf(" \n allocation faliure in vector()\n ");
    throw;
  }
  v.data = v.block.data() + 1 - nl;
  return v;
}

void release_vector(IndexedVector& v, int /*nl*/) {
  std::vector<float>().swap(v.block);
  v.data = nullptr;
}

int tria_diag_matrix(float* sub, float* diag, float* sup, float* rhs,
                     const float* x, const float* y, int n) {
  for (int k = 0; k <= n - 3; ++k) {
    const int i = k + 1;
    sub[k] = static_cast<float>(double(x[i]) - x[i - 1]);
    diag[k] = static_cast<float>(2.0 * (double(x[i + 1]) - x[i - 1]));
    sup[k] = static_cast<float>(double(x[i + 1]) - x[i]);
    const float right = static_cast<float>(double(x[i + 1]) - x[i]);
    const float left = static_cast<float>(double(x[i]) - x[i - 1]);
    if (!(right >= TINY) || !(left >= TINY)) {
      std::printf("\n Error: tria_diag_matrix: value get less then TINY=%12.6e", TINY);
      return 1;
    }
    rhs[k] = static_cast<float>((double(y[i + 1]) - y[i]) * 6 / (double(x[i + 1]) - x[i]) +
                                (double(y[i - 1]) - y[i]) * 6 / (double(x[i]) - x[i - 1]));
  }
  if (n >= 3) {
    sub[0] = 0.0f;
    sup[n - 3] = 0.0f;
  }
  return 0;
}

int tria_diag(float* sub, float* diag, float* sup, float* rhs, float* sol, int m) {
  if (m < 1) return 0;  // no interior knots: nothing to solve
  if (!(std::fabs(double(diag[0])) >= TINY)) {
    std::printf("\n error by tria_diag :- b[0] == 0 \n");
    return 1;
  }
  for (int k = 1; k < m; ++k) {
    sub[k] = static_cast<float>(double(sub[k]) / diag[k - 1]);
    diag[k] = static_cast<float>(double(diag[k]) - double(sub[k]) * sup[k - 1]);
    if (!(std::fabs(double(diag[k])) >= TINY)) {
      std::printf("\n error by tria_diag :- f[k] < TINY \n");
      return 1;
    }
  }
  for (int k = 1; k < m; ++k) {
    rhs[k] = static_cast<float>(double(rhs[k]) - double(sub[k]) * rhs[k - 1]);
  }
  sol[m - 1] = static_cast<float>(double(rhs[m - 1]) / diag[m - 1]);
  for (int k = m - 2; k >= 0; --k) {
    sol[k] = static_cast<float>((double(rhs[k]) - double(sup[k]) * sol[k + 1]) / diag[k]);
  }
  return 0;
}

int locate(const float* x, float x_value, int n, int* j) {
  if (n <= 1) {
    std::printf("\n Error: locate : Improper value of n=%d\n", n);
    return 1;
  }
  int lower = 0;
  int upper = n + 1;
  while (upper - lower > 1) {
    const int mid = (upper + lower) / 2;
    if (!(std::fabs(double(x_value) - x[mid - 1]) >= 1e-05)) {
      *j = mid - 1;
      return 0;
    }
    if (x_value > x[mid - 1]) {
      lower = mid;
    } else {
      upper = mid;
    }
  }
  *j = lower - 1;
  return 0;
}

int fit_spline(const float* x, const float* y, int n, float* y2) {
  const int rows = n - 2 > 0 ? n - 2 : 0;
  IndexedVector sub = vector(0, rows - 1);
  IndexedVector diag = vector(0, rows - 1);
  IndexedVector sup = vector(0, rows - 1);
  IndexedVector rhs = vector(0, rows - 1);
  IndexedVector sol = vector(0, rows - 1);
  int status = 0;
  if (tria_diag_matrix(sub.data, diag.data, sup.data, rhs.data, x, y, n) != 0) {
    std::printf("\n Error: cubic spline");
    status = 1;
  } else if (tria_diag(sub.data, diag.data, sup.data, rhs.data, sol.data, n - 2) != 0) {
    std::printf("\n error:- cubic_spline: error by tria_diag fucntion \n");
    status = 1;
  } else if (n >= 1) {
    y2[n - 1] = 0.0f;
    y2[0] = 0.0f;
    for (int i = 1; i <= n - 2; ++i) y2[i] = sol.data[i - 1];
  }
  release_vector(sol, 0);
  release_vector(rhs, 0);
  release_vector(sup, 0);
  release_vector(diag, 0);
  release_vector(sub, 0);
  return status;
}

int evaluate_spline(const float* x, const float* y, int n, const float* y2,
                    float x_value, float* result) {
  int j = 0;
  if (locate(x, x_value, n, &j) != 0) {
    std::printf("\n Error:- cubic_spline: error by locate \n");
    return 1;
  }
  if (j == -1 || j == n - 1) {
    std::printf("\n Error:- cubic_spline: x_value out of range returned by locate function \n");
    return 1;
  }
  const int lo = j;
  const int hi = j + 1;
  const double width = double(x[hi]) - x[lo];
  if (!(width >= TINY)) {
    std::printf(" Error: cubic_spline: Bad input of x values, they should be distinct \n");
    return 1;
  }
  const float h = static_cast<float>(width);
  const float a = static_cast<float>(double(x[hi]) - x_value);
  const float b = static_cast<float>(double(x_value) - x[lo]);
  const float t1 = static_cast<float>(double(a) * y2[lo] * a * a / (6 * double(h)));
  const float t2 = static_cast<float>(double(b) * y2[hi] * b * b / (6 * double(h)));
  const float t3 = static_cast<float>((double(y[lo]) / h - double(h) * y2[lo] / 6) * a);
  const float t4 = static_cast<float>((double(y[hi]) / h - double(h) * y2[hi] / 6) * b);
  *result = static_cast<float>(double(t1) + t2 + t3 + t4);
  return 0;
}

int cubic_spline(const float* x, const float* y, int n, float* y2, float x_value,
                 float* result, float* d2_samples, float* slope_samples) {
  if (fit_spline(x, y, n, y2) != 0) return 1;
  if (evaluate_spline(x, y, n, y2, x_value, result) != 0) return 1;
  sample_derivatives(x, y, n, y2, d2_samples, slope_samples);
  return 0;
}

SplineSession begin_session(const SplineCurve& curve) {
  SplineSession session;
  session.curve = curve;
  return session;
}

int spline_value(SplineSession& session, float x_value, float* result) {
  const SplineCurve& c = session.curve;
  if (!session.fitted) {
    session.fitted = true;
    session.fit_status = fit_spline(c.x, c.y, c.n, c.y2);
    if (session.fit_status != 0) return 1;
  } else if (session.fit_status != 0) {
    // A failed fit fails the same way on every call; repeat it for its
    // messages.
    return fit_spline(c.x, c.y, c.n, c.y2);
  }
  // The knot second derivatives already hold what a refit would write.
  if (evaluate_spline(c.x, c.y, c.n, c.y2, x_value, result) != 0) return 1;
  if (!session.samples_written) {
    // Evaluation succeeded, so every knot interval is at least TINY wide and
    // the knots increase strictly.
    sample_derivatives_sorted(c.x, c.y, c.n, c.y2, c.d2_samples, c.slope_samples);
    session.samples_written = true;
  }
  return 0;
}

}  // namespace tarnwick
