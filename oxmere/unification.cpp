// Point-list unification: the Total list of each curve, the Extra lists
// (thetas one curve has and the other lacks), the Unified lists and the
// removal of near-duplicate thetas.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <span>
#include <vector>

#include "common/report_text.h"
#include "stages.h"

namespace oxmere {

namespace {

// Unified records closer than this in theta keep the Total record first.
constexpr double kMergeTolerance = 1e-10;
// Thetas at most this far apart are duplicates; held in single precision.
constexpr float kDuplicateTolerance = 0.001f;

}  // namespace

std::vector<double> control_parameters(std::span<const CurvePoint> control) {
  std::vector<double> t(control.size());
  for (std::size_t c = 0; c < control.size(); ++c) t[c] = control[c].theta / 360.0;
  return t;
}

std::vector<CurvePoint> on_control_thetas(std::span<const CurvePoint> control, int threads,
                                          Foresight foresight) {
  const int control_count = static_cast<int>(control.size());
  const std::vector<double> t = control_parameters(control);
  std::vector<CurvePoint> on_curve(control_count);
  bezier_points_with(Lanes::automatic, control.data(), control_count, t.data(), control_count,
                     on_curve.data(), threads, foresight);
  return on_curve;
}

std::vector<CurvePoint> merge_total(std::span<const CurvePoint> at_unusual,
                                    std::span<const CurvePoint> control, int threads) {
  return merge_total(at_unusual, control, on_control_thetas(control, threads));
}

std::vector<CurvePoint> merge_total(std::span<const CurvePoint> at_unusual,
                                    std::span<const CurvePoint> control,
                                    std::span<const CurvePoint> on_curve) {
  const int control_count = static_cast<int>(control.size());
  const int unusual_count = static_cast<int>(at_unusual.size());
  std::vector<CurvePoint> total(control_count + unusual_count);
  int i = 0;  // next control point
  int j = 0;  // next unusual point
  int k = 0;  // next record written
  int last_control_record = -1;
  auto put_control = [&] {
    if (i == control_count - 1) last_control_record = k;
    total[k++] = on_curve[i];
    ++i;
  };
  while (i < control_count && j < unusual_count) {
    if (control[i].theta > at_unusual[j].theta) {
      total[k++] = at_unusual[j++];
    } else {
      put_control();
    }
  }
  while (i < control_count) put_control();
  while (j < unusual_count) total[k++] = at_unusual[j++];
  // The curve point made for the last control point gives way to the point
  // as read.  With increasing control thetas that record is the last one.
  if (last_control_record >= 0) total[last_control_record] = control[control_count - 1];
  return total;
}

std::vector<CurvePoint> find_extra(std::span<const CurvePoint> scanned,
                                   std::span<const CurvePoint> other) {
  std::vector<CurvePoint> extra;
  extra.reserve(scanned.size());
  for (const CurvePoint& record : scanned) {
    bool found = false;
    for (std::size_t j = 0; j < other.size() && !found; ++j) found = record.theta == other[j].theta;
    if (!found) extra.push_back(record);
  }
  return extra;
}

std::vector<CurvePoint> merge_unified(std::span<const CurvePoint> total,
                                      std::span<const CurvePoint> extra,
                                      std::span<const CurvePoint> control, int threads,
                                      Foresight foresight) {
  const std::size_t total_count = total.size();
  const std::size_t extra_count = extra.size();
  // Every Extra theta on the own curve, in Extra order, at a
  // single-precision t.
  std::vector<double> t(extra_count);
  for (std::size_t e = 0; e < extra_count; ++e) {
    t[e] = double(static_cast<float>(extra[e].theta / 360.0));
  }
  std::vector<CurvePoint> on_curve(extra_count);
  bezier_points_with(Lanes::automatic, control.data(), static_cast<int>(control.size()), t.data(),
                     static_cast<int>(extra_count), on_curve.data(), threads, foresight);

  std::vector<CurvePoint> unified(total_count + extra_count);
  std::size_t i = 0;  // next Total record
  std::size_t j = 0;  // next Extra record
  std::size_t k = 0;  // next record written
  auto put_extra = [&] {
    unified[k++] = on_curve[j];
    ++j;
  };
  while (i < total_count && j < extra_count) {
    const double d = total[i].theta - extra[j].theta;
    if (d < kMergeTolerance) {
      unified[k++] = total[i++];
    } else {
      put_extra();
    }
  }
  while (i < total_count) unified[k++] = total[i++];
  while (j < extra_count) put_extra();
  return unified;
}

Status remove_duplicates(std::vector<CurvePoint>& list) {
  const int n = static_cast<int>(list.size());
  if (n <= 1) return Status::ok;
  std::vector<CurvePoint> kept;
  try {
    kept.resize(n);
  } catch (const std::bad_alloc&) {
    return Status::no_memory;
  }
  int written = 0;
  bool last_dropped = false;  // the scan's final step dropped list[n - 1]
  int i = 0;
  while (i < n - 1) {
    kept[written++] = list[i];
    if (std::fabs(list[i].theta - list[i + 1].theta) <= double(kDuplicateTolerance)) {
      last_dropped = i + 1 == n - 1;
      i += 2;
    } else {
      i += 1;
    }
  }
  // The last record always ends the list; of a close pair at the very end
  // it takes the place of its partner.
  if (last_dropped) {
    kept[written - 1] = list[n - 1];
  } else {
    kept[written++] = list[n - 1];
  }
  std::copy(kept.begin(), kept.begin() + written, list.begin());
  list.resize(written);
  return Status::ok;
}

}  // namespace oxmere
