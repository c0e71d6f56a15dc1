// Natural cubic spline: system build, tridiagonal solve, interval search,
// the fit (once per curve) and its evaluation.
#include <algorithm>
#include <cmath>
#include <utility>

#include "stages.h"

namespace tarnwick {

Status tria_diag_matrix(float* sub, float* diag, float* sup, float* rhs, const float* x,
                        const float* y, int n, int* narrow_pair) {
  for (int k = 0; k <= n - 3; ++k) {
    const int i = k + 1;
    sub[k] = static_cast<float>(double(x[i]) - x[i - 1]);
    diag[k] = static_cast<float>(2.0 * (double(x[i + 1]) - x[i - 1]));
    sup[k] = static_cast<float>(double(x[i + 1]) - x[i]);
    const float right = static_cast<float>(double(x[i + 1]) - x[i]);
    const float left = static_cast<float>(double(x[i]) - x[i - 1]);
    if (!(right >= TINY) || !(left >= TINY)) {  // or not a number
      // Row k looks at pairs k and k + 1, and every pair below k was wide.
      if (narrow_pair) *narrow_pair = !(left >= TINY) ? k : k + 1;
      return Status::narrow_interval;
    }
    rhs[k] = static_cast<float>((double(y[i + 1]) - y[i]) * 6 / (double(x[i + 1]) - x[i]) +
                                (double(y[i - 1]) - y[i]) * 6 / (double(x[i]) - x[i - 1]));
  }
  if (n >= 3) {
    sub[0] = 0.0f;
    sup[n - 3] = 0.0f;
  }
  return Status::ok;
}

Status tria_diag(float* sub, float* diag, float* sup, float* rhs, float* sol, int m) {
  if (m < 1) return Status::ok;  // no interior knots: nothing to solve
  if (!(std::fabs(double(diag[0])) >= TINY)) return Status::zero_first_pivot;
  for (int k = 1; k < m; ++k) {
    sub[k] = static_cast<float>(double(sub[k]) / diag[k - 1]);
    diag[k] = static_cast<float>(double(diag[k]) - double(sub[k]) * sup[k - 1]);
    if (!(std::fabs(double(diag[k])) >= TINY)) return Status::small_pivot;
  }
  // The right-hand side is swept only after the whole elimination.
  for (int k = 1; k < m; ++k) {
    rhs[k] = static_cast<float>(double(rhs[k]) - double(sub[k]) * rhs[k - 1]);
  }
  sol[m - 1] = static_cast<float>(double(rhs[m - 1]) / diag[m - 1]);
  for (int k = m - 2; k >= 0; --k) {
    sol[k] = static_cast<float>((double(rhs[k]) - double(sup[k]) * sol[k + 1]) / diag[k]);
  }
  return Status::ok;
}

Status locate(const float* x, float x_value, int n, int* j) {
  if (n <= 1) return Status::too_few_knots;
  // Bisection over a 1-based bracket: knot number p is x[p - 1].
  int lower = 0;
  int upper = n + 1;
  while (upper - lower > 1) {
    const int mid = (upper + lower) / 2;
    if (!(std::fabs(double(x_value) - x[mid - 1]) >= 1e-05)) {  // or not a number
      *j = mid - 1;
      return Status::ok;
    }
    if (x_value > x[mid - 1]) {
      lower = mid;
    } else {
      upper = mid;
    }
  }
  *j = lower - 1;
  return Status::ok;
}

KnotWalk::KnotWalk(const float* x, int n) : x_(x), n_(n), increasing_(n >= 2) {
  for (int i = 0; i + 1 < n && increasing_; ++i) increasing_ = x[i] < x[i + 1];  // no NaN either
}

int KnotWalk::below(float t) {
  int count = below_;
  while (count < n_ && x_[count] < t) ++count;
  while (count > 0 && !(x_[count - 1] < t)) --count;
  below_ = count;
  return count;
}

int KnotWalk::not_above(float t) {
  int count = not_above_;
  while (count < n_ && x_[count] <= t) ++count;
  while (count > 0 && !(x_[count - 1] <= t)) --count;
  not_above_ = count;
  return count;
}

Status KnotWalk::locate(float x_value, int* j) {
  if (!increasing_ || std::isnan(x_value)) return tarnwick::locate(x_, x_value, n_, j);
  // Knots 0..i-1 lie below x_value, i..n-1 not.  The knots within the
  // tolerance of x_value are a run around i: with none the bisection ends on
  // i - 1; with one it must probe that knot (a bracket end is a probed
  // knot, and the run's knot ends as one) and stops there; with more, the
  // order of its probes decides.
  const int i = below(x_value);
  const auto near = [&](int k) { return !(std::fabs(double(x_value) - x_[k]) >= 1e-05); };
  const bool left = i > 0 && near(i - 1);
  const bool right = i < n_ && near(i);
  if ((left && right) || (left && i > 1 && near(i - 2)) || (right && i + 1 < n_ && near(i + 1))) {
    return tarnwick::locate(x_, x_value, n_, j);
  }
  *j = right ? i : i - 1;
  return Status::ok;
}

void KnotWalk::seek(float t) {
  if (!increasing_ || std::isnan(t)) return;
  below_ = static_cast<int>(std::lower_bound(x_, x_ + n_, t) - x_);
  not_above_ = static_cast<int>(std::upper_bound(x_, x_ + n_, t) - x_);
}

int KnotWalk::first_interval(float t) {
  if (!increasing_ || std::isnan(t)) {
    return static_cast<int>(std::lower_bound(x_ + 1, x_ + n_, t) - (x_ + 1));
  }
  // The knots from 1 on below t.
  const int count = below(t);
  return count > 0 && x_[0] < t ? count - 1 : count;
}

int KnotWalk::last_interval(float t) {
  if (!increasing_ || std::isnan(t)) {
    return static_cast<int>(std::upper_bound(x_, x_ + n_ - 1, t) - x_) - 1;
  }
  // The knots up to n - 2 not above t, less one.
  return std::min(not_above(t), n_ - 1) - 1;
}

FitResult fit_spline(std::vector<float> x, std::vector<float> y, Spline* spline) {
  const int n = static_cast<int>(x.size());
  const std::size_t rows = n > 2 ? static_cast<std::size_t>(n - 2) : 0;
  std::vector<float> sub(rows), diag(rows), sup(rows), rhs(rows), sol(rows);
  FitResult result;
  if (n == 2) {  // no system: the one pair is judged as a row would judge it
    const float width = static_cast<float>(double(x[1]) - x[0]);
    if (!(width >= TINY)) result.narrow_pair = 0;
  }
  result.status = tria_diag_matrix(sub.data(), diag.data(), sup.data(), rhs.data(), x.data(),
                                   y.data(), n, &result.narrow_pair);
  if (result.status != Status::ok) return result;
  result.status = tria_diag(sub.data(), diag.data(), sup.data(), rhs.data(), sol.data(), n - 2);
  if (result.status != Status::ok) return result;
  std::vector<float> y2(x.size(), 0.0f);  // natural ends: y2[0] = y2[n-1] = 0
  for (int i = 1; i <= n - 2; ++i) y2[i] = sol[i - 1];
  spline->x = std::move(x);
  spline->y = std::move(y);
  spline->y2 = std::move(y2);
  return result;
}

namespace {

// The spline's value at x_value on the interval j that the search found.
Status value_on_interval(const Spline& spline, int j, float x_value, float* value) {
  const float* x = spline.x.data();
  const float* y = spline.y.data();
  const float* y2 = spline.y2.data();
  const int n = spline.knots();
  if (j == -1 || j == n - 1) return Status::outside_knots;
  const int lo = j;
  const int hi = j + 1;
  const double width = double(x[hi]) - x[lo];
  if (!(width >= TINY)) return Status::equal_knots;  // checked before it is held as a float
  const float h = static_cast<float>(width);
  const float a = static_cast<float>(double(x[hi]) - x_value);
  const float b = static_cast<float>(double(x_value) - x[lo]);
  const float t1 = static_cast<float>(double(a) * y2[lo] * a * a / (6 * double(h)));
  const float t2 = static_cast<float>(double(b) * y2[hi] * b * b / (6 * double(h)));
  const float t3 = static_cast<float>((double(y[lo]) / h - double(h) * y2[lo] / 6) * a);
  const float t4 = static_cast<float>((double(y[hi]) / h - double(h) * y2[hi] / 6) * b);
  *value = static_cast<float>(double(t1) + t2 + t3 + t4);
  return Status::ok;
}

}  // namespace

Status spline_value(const Spline& spline, float x_value, float* value) {
  int j = 0;
  if (Status st = locate(spline.x.data(), x_value, spline.knots(), &j); st != Status::ok) return st;
  return value_on_interval(spline, j, x_value, value);
}

Status spline_value(const Spline& spline, KnotWalk& walk, float x_value, float* value) {
  int j = 0;
  if (Status st = walk.locate(x_value, &j); st != Status::ok) return st;
  return value_on_interval(spline, j, x_value, value);
}

namespace {

// At the last knot the curve's value is that knot's value; the spline
// evaluation itself refuses the last knot as out of range.
bool at_last_knot(const Spline& spline, float theta, float* value) {
  if (!(std::fabs(double(theta) - spline.x.back()) < 1e-05)) return false;
  *value = spline.y.back();
  return true;
}

// curve_value with the interval from a walk over the knots.
Status curve_value(const Spline& spline, KnotWalk& walk, float theta, float* value) {
  return at_last_knot(spline, theta, value) ? Status::ok : spline_value(spline, walk, theta, value);
}

}  // namespace

Status curve_value(const Spline& spline, float theta, float* value) {
  return at_last_knot(spline, theta, value) ? Status::ok : spline_value(spline, theta, value);
}

bool ascending(std::span<const float> thetas) {
  const float* last = nullptr;
  for (const float& theta : thetas) {
    if (std::isnan(theta)) continue;
    if (last != nullptr && theta < *last) return false;
    last = &theta;
  }
  return true;
}

void curve_values_by_search(const Spline& spline, std::span<const float> thetas,
                            std::span<float> values, const ValueFailed& failed) {
  for (std::size_t i = 0; i < thetas.size(); ++i) {
    if (Status st = curve_value(spline, thetas[i], &values[i]); st != Status::ok) failed(st);
  }
}

void curve_values(const Spline& spline, std::span<const float> thetas, std::span<float> values,
                  const ValueFailed& failed) {
  if (!ascending(thetas)) {
    curve_values_by_search(spline, thetas, values, failed);
    return;
  }
  KnotWalk walk(spline.x);
  if (!thetas.empty()) walk.seek(thetas.front());  // the first may lie far along the knots
  for (std::size_t i = 0; i < thetas.size(); ++i) {
    if (Status st = curve_value(spline, walk, thetas[i], &values[i]); st != Status::ok) failed(st);
  }
}

float second_derivative(const Spline& spline, int i, float t) {
  const float* x = spline.x.data();
  const float* y2 = spline.y2.data();
  // Linear between the knot values, as two single-rounded halves.
  float value =
      static_cast<float>(double(y2[i]) / (double(x[i + 1]) - x[i]) * (double(x[i + 1]) - t));
  value = static_cast<float>(double(y2[i + 1]) / (double(x[i + 1]) - x[i]) * (double(t) - x[i]) +
                             value);
  return value;
}

float slope_magnitude(const Spline& spline, int i, float t) {
  const float* x = spline.x.data();
  const float* y = spline.y.data();
  const float* y2 = spline.y2.data();
  const double h = double(x[i + 1]) - x[i];
  const double a = double(x[i + 1]) - t;
  const double b = double(t) - x[i];
  const float s1 = static_cast<float>(-double(y2[i]) / (2 * h) * a * a);
  const float s2 = static_cast<float>(double(y2[i + 1]) / (2 * h) * b * b);
  const float s3 = static_cast<float>(-(double(y[i]) / h - h * y2[i] / 6));
  const float s4 = static_cast<float>(double(y[i + 1]) / h - h * y2[i + 1] / 6);
  return static_cast<float>(std::fabs(double(s1) + s2 + s3 + s4));
}

}  // namespace tarnwick
