// Oxmere's report file and unified data file (see report.h).
#include "report.h"

#include "format.h"

#include <limits>

namespace oxmere {

namespace {

using flow::Role;

// A header of Oxmere's output files, by its role (common/output_format.h).
constexpr const char* header(Role role, CurveId curve) {
  return flow::find_section(kFormat, role,
                            curve == CurveId::area ? flow::Curve::area : flow::Curve::ratio);
}
// The unified file's sections are listed under Curve::both because each row carries both curves,
// so neither curve's own tag is used to look them up.
constexpr const char* unified_header(Role role) {
  return flow::find_section(kFormat, role, flow::Curve::both);
}

// The separator of a curve's rows at its unusual thetas.
constexpr const char* at_unusual_between(CurveId curve) {
  return curve == CurveId::area ? "\t" : " \t \t ";
}

}  // namespace

// Writes bare rows, with no header and no section end, so that rows can also follow a header
// written earlier by control_header. Like section, it does not test discard_; the calling methods
// do that first.
void Report::points(const char* between, std::span<const CurvePoint> points) {
  for (const CurvePoint& p : points) out_.row(p.theta, between, p.value);
}

void Report::section(const char* header, const char* between, std::span<const CurvePoint> list) {
  out_.text(header);
  points(between, list);
  out_.end_section();
}

void Report::control_header(CurveId curve) {
  if (discard_) return;
  out_.text(header(Role::control_points, curve));
  out_.end_section();
}

// The control rows get no header here: control_header must already have written it for the same
// curve. The samples then follow as a section of their own.
void Report::points_and_samples(CurveId curve, std::span<const CurvePoint> control,
                                std::span<const CurvePoint> samples) {
  if (discard_) return;
  points("\t", control);
  section(header(Role::samples, curve), "\t", samples);
}

// The length of d2 bounds both loops, so samples must hold at least as many entries, in the same
// order.
void Report::d2(CurveId curve, std::span<const CurvePoint> samples, std::span<const float> d2) {
  if (discard_) return;
  out_.text(header(Role::second_derivatives, curve));
  for (std::size_t i = 0; i < d2.size(); ++i) out_.row(samples[i].theta, " \t ", double(d2[i]));
  out_.text(header(Role::second_derivatives_at_control_points, curve));
  // The step matches the 11 samples per interval in kFormat, so it lands on the first sample of
  // each interval: 23 values print indices 0, 11 and 22. Change the two together.
  for (std::size_t i = 0; i < d2.size(); i += 11) {
    out_.fixed(double(d2[i]));
    out_.end_row();
    out_.text(" \n");
  }
  out_.end_section();
}

void Report::statistics(Statistics statistics) {
  if (discard_) return;
  // Both curves' statistics and unusual points have the same headers.
  out_.text(header(Role::mean, CurveId::area)).fixed(double(statistics.mean));
  out_.end_row();
  out_.text(header(Role::standard_deviation, CurveId::area)).fixed(double(statistics.std_dev));
  out_.end_row();
  out_.end_section();
}

void Report::unusual_d2(std::span<const CurvePoint> list) {
  if (discard_) return;
  section(header(Role::unusual_second_derivatives, CurveId::area), " \t \t ", list);
}

void Report::at_unusual(CurveId curve, std::span<const CurvePoint> list) {
  if (discard_) return;
  section(header(Role::values_at_unusual_points, curve), at_unusual_between(curve), list);
}

void Report::total(CurveId curve, std::span<const CurvePoint> list) {
  if (discard_) return;
  section(header(Role::total, curve), "\t", list);
}

void Report::extra(CurveId curve, std::span<const CurvePoint> list) {
  if (discard_) return;
  section(header(Role::extra, curve), " \t \t ", list);
}

void Report::unified(CurveId curve, std::span<const CurvePoint> list) {
  if (discard_) return;
  section(header(Role::unified, curve), " \t \t ", list);
}

// kReportSections lists these two sections with the ratio before the area, the reverse of the
// unified pair, so calls must follow that order.
void Report::unified_unique(CurveId curve, std::span<const CurvePoint> list) {
  if (discard_) return;
  section(header(Role::unified_unique, curve), " \t \t ", list);
}

// The entries of rows index unified_ratio and area_record alike, and their order is the order of
// the output.
void write_unified_data(std::FILE* data, std::span<const CurvePoint> unified_ratio,
                        std::span<const CurvePoint> unified_area, std::span<const int> area_record,
                        std::span<const int> rows, double tt_position, double q1, double q2) {
  std::fputs(unified_header(Role::normalized_values), data);
  for (const int k : rows) {
    // A negative record means that no area matches this ratio point. With area_record[3] = 5, row
    // 3 divides unified_area[5].value by q1; with -1 its area column is NaN, while theta and the
    // ratio still print.
    const int a = area_record[k];
    const double area_ratio =
        a >= 0 ? unified_area[a].value / q1 : std::numeric_limits<double>::quiet_NaN();
    std::fprintf(data, "%lf \t %lf \t %lf\n", unified_ratio[k].theta, area_ratio,
                 unified_ratio[k].value / q2);
  }
  std::fputs(unified_header(Role::tt_section_values), data);
  // The divisors themselves are printed last, so a reader can multiply the normalized columns back
  // to absolute values.
  std::fprintf(data, "%lf \t %lf \t %lf\n", tt_position, q1, q2);
}

}  // namespace oxmere
