// Point-list unification: the Total list of each curve, the Extra lists
// (thetas one curve has and the other lacks), the Unified lists and the
// removal of near-duplicate thetas.
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "stages.h"

namespace oxmere {

namespace {

// Unified records closer than this in theta keep the Total record first.
constexpr double kMergeTolerance = 1e-10;
// Thetas at most this far apart are duplicates; held in single precision.
constexpr float kDuplicateTolerance = 0.001f;

}  // namespace

void merge_total(CurvePoint* total, const CurvePoint* unusual_curve, const CurvePoint* control,
                 int control_count, int unusual_count) {
  int i = 0;  // next control point
  int j = 0;  // next unusual point
  int k = 0;  // next record written
  int last_control_record = -1;
  auto put_control = [&] {
    if (i == control_count - 1) last_control_record = k;
    total[k++] = bezier_point(control, control_count, control[i].theta / 360.0);
    ++i;
  };
  while (i < control_count && j < unusual_count) {
    if (control[i].theta > unusual_curve[j].theta) {
      total[k++] = unusual_curve[j++];
    } else {
      put_control();
    }
  }
  while (i < control_count) put_control();
  while (j < unusual_count) total[k++] = unusual_curve[j++];
  // The curve point made for the last control point gives way to the point
  // as read.  With increasing control thetas that record is the last one.
  if (last_control_record >= 0) total[last_control_record] = control[control_count - 1];
}

void find_extra(const CurvePoint* scanned, int scanned_count, const CurvePoint* other,
                int other_count, CurvePoint* extra, int* extra_count) {
  for (int i = 0; i < scanned_count; ++i) {
    bool found = false;
    for (int j = 0; j < other_count && !found; ++j) found = scanned[i].theta == other[j].theta;
    if (!found) {
      extra[*extra_count] = scanned[i];
      ++*extra_count;
    }
  }
}

void merge_unified(const CurvePoint* extra, const CurvePoint* total, CurvePoint* unified,
                   int control_count, int unusual_count, int* unified_count, int extra_count,
                   const CurvePoint* control) {
  const int total_count = control_count + unusual_count;
  int i = 0;  // next Total record
  int j = 0;  // next Extra record
  int k = 0;  // next record written
  // An Extra theta is evaluated on the own curve at a single-precision t.
  auto put_extra = [&] {
    const float t = static_cast<float>(extra[j].theta / 360.0);
    unified[k++] = bezier_point(control, control_count, double(t));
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
  *unified_count = total_count + extra_count;
}

bool remove_duplicates(CurvePoint* list, int* count) {
  const int n = *count;
  if (n <= 1) return true;
  std::vector<CurvePoint> kept;
  try {
    kept.resize(n);
  } catch (const std::bad_alloc&) {
    std::printf("Memory Could not be allocted:\n");
    return false;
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
  for (int k = 0; k < written; ++k) list[k] = kept[k];
  *count = written;
  return true;
}

}  // namespace oxmere
