// Tarnwick's report file and unified data file (see report.h).
#include "report.h"

#include "format.h"

#include <cmath>

namespace tarnwick {

namespace {

using flow::Role;

// A header of Tarnwick's output files, by its role (common/output_format.h).
constexpr const char* header(Role role, CurveId curve) {
  // Any curve other than area is looked up as ratio.
  return flow::find_section(kFormat, role,
                            curve == CurveId::area ? flow::Curve::area : flow::Curve::ratio);
}

// The headers of one curve's sections.
struct CurveHeaders {
  const char* data_points;
  const char* d2;
  const char *mean, *std_dev, *unusual_d2;
  const char *unusual_values, *total, *extra, *unified, *unified_unique;
};

constexpr CurveHeaders curve_headers(CurveId curve) {
  // The order must follow the fields of CurveHeaders: they are all const char*, so a swapped pair
  // compiles and puts sections under the wrong headers. Only roles that kReportSections holds for
  // both curves belong here.
  return {header(Role::samples, curve),
          header(Role::second_derivatives, curve),
          header(Role::mean, curve),
          header(Role::standard_deviation, curve),
          header(Role::unusual_second_derivatives, curve),
          header(Role::values_at_unusual_points, curve),
          header(Role::total, curve),
          header(Role::extra, curve),
          header(Role::unified, curve),
          header(Role::unified_unique, curve)};
}

// Being constexpr, these are looked up while compiling; a run only picks one of the two.
constexpr CurveHeaders kAreaHeaders = curve_headers(CurveId::area);
constexpr CurveHeaders kRatioHeaders = curve_headers(CurveId::ratio);

// The Area curve's sections that the A/R curve lacks.
constexpr const char* kKnotD2Header = header(Role::knot_second_derivatives, CurveId::area);
constexpr const char* kCurvatureHeader = header(Role::curvature, CurveId::area);

const CurveHeaders& headers(CurveId curve) {
  return curve == CurveId::area ? kAreaHeaders : kRatioHeaders;
}

}  // namespace

void write_values(flow::SectionWriter& report, const char* header, std::span<const float> values) {
  report.text(header);
  report.rows(values.size(),
              [&](flow::SectionText& row, std::size_t i) { row.fixed(values[i]).text("\n"); });
  report.end_section();
}

// The values set the number of rows, so `thetas` must be at least as long: its index is not
// checked.
void write_list(flow::SectionWriter& report, const char* header, std::span<const float> thetas,
                std::span<const float> values) {
  report.text(header);
  report.rows(values.size(), [&](flow::SectionText& row, std::size_t i) {
    row.fixed(thetas[i]).text(" \t \t ").fixed(values[i]).text("\n");
  });
  report.end_section();
}

// Writes no header; Report::data_points is the method that writes one for samples. `closing` is
// tested for being present, not for its value, so a last control value of 0 still gets its row.
void write_sample_table(flow::SectionWriter& report, const ThetaGrid& grid,
                        std::span<const float> sampled, std::optional<float> closing) {
  report.rows(sampled.size(), [&](flow::SectionText& row, std::size_t i) {
    row.fixed(grid.running[i], 4).text(" \t \t ").fixed(sampled[i]).text("  \n");
  });
  // The row of entry s - 1 keeps the sampled point; the end row closes the
  // table at 360 with the last control value.
  if (closing) report.text().fixed(kClosingTheta).text(" \t ").fixed(*closing).text("  \n");
  report.end_section();
}

void write_d2_section(flow::SectionWriter& report, const char* header, const ThetaGrid& grid,
                      std::span<const float> d2_samples) {
  report.text(header);
  report.rows(d2_samples.size(), [&](flow::SectionText& row, std::size_t k) {
    row.fixed(grid.running[k]).text(" \t \t ").fixed(d2_samples[k]).text("\n");
  });
  report.end_section();
}

// An empty `row_order` means all Area records in list order, not no rows; an empty `ratio_rows`
// means record k pairs with A/R value k. With row_order {2, 0} and ratio_rows {0, -1, 1}, the
// first row shows Area record 2 beside A/R value 1, the second Area record 0 beside A/R value 0.
void write_unified_data(flow::SectionWriter& file, const PointList& area,
                        std::span<const float> ratio_values, float tt_position, float q1_area,
                        float q2_ratio, std::span<const int> ratio_rows,
                        std::span<const int> row_order) {
  file.text(flow::find_section(kFormat, Role::normalized_values, flow::Curve::both));
  const int rows = row_order.empty() ? area.size() : static_cast<int>(row_order.size());
  file.rows(std::size_t(rows), [&](flow::SectionText& row, std::size_t r) {
    const int k = row_order.empty() ? int(r) : row_order[r];
    // A row without an A/R record shows nan.
    const long j = ratio_rows.empty() ? k : ratio_rows[k];
    // The sign is tested before the cast, as a negative j would turn into a huge size_t. The upper
    // bound matters when the A/R list is shorter than the Area list and no mapping is given.
    const double ratio_column = j >= 0 && std::size_t(j) < ratio_values.size()
                                    ? double(ratio_values[j]) / q2_ratio
                                    : double(NAN);
    row.fixed(area.thetas[k]).text(" \t ").fixed(double(area.values[k]) / q1_area).text("\t");
    row.fixed(ratio_column).text("\n");
  });
  // The closing row gives the two divisors undivided, so a normalized value times its column's
  // figure here returns the absolute value.
  flow::SectionText& row = file.text();
  row.text(flow::find_section(kFormat, Role::tt_section_values, flow::Curve::both));
  row.fixed(tt_position).text(" \t ").fixed(q1_area).text(" \t ").fixed(q2_ratio).text("\n");
  file.end_section();
}

// Like each Report method here, this returns before touching out_ when discard_ is set. Otherwise
// the section goes straight to out_, so the order of calls is the order in the file and has to
// match kReportSections.
void Report::data_points(CurveId curve) {
  if (discard_) return;
  out_.text(headers(curve).data_points);
  out_.end_section();
}

void Report::knot_d2(std::span<const float> y2) {
  if (discard_) return;
  write_values(out_, kKnotD2Header, y2);
}

void Report::curvature(const ThetaGrid& grid, std::span<const float> curvature) {
  if (discard_) return;
  out_.text(kCurvatureHeader);
  out_.rows(curvature.size(), [&](flow::SectionText& row, std::size_t k) {
    // The thetas come from sample_theta, while write_d2_section reads grid.running; compare the
    // written bytes before merging the two.
    row.fixed(grid.sample_theta(static_cast<int>(k)))
        .text(" \t \t ")
        .fixed(curvature[k])
        .text("\n");
  });
  out_.end_section();
}

void Report::d2(CurveId curve, const ThetaGrid& grid, std::span<const float> d2_samples) {
  if (discard_) return;
  write_d2_section(out_, headers(curve).d2, grid, d2_samples);
}

void Report::statistics(CurveId curve, Statistics statistics) {
  if (discard_) return;
  // Each value without a line end of its own: the next header opens with one.
  out_.text(headers(curve).mean).fixed(statistics.mean);
  // This header's leading line end is what finishes the mean's line. kReportSections marks just
  // these two roles with true in its last field.
  out_.text(headers(curve).std_dev).fixed(statistics.std_dev);
  out_.end_section();
}

// This and the five methods below differ only in the header they choose; the rows are theta and
// value pairs from the list.
void Report::unusual_d2(CurveId curve, const PointList& list) {
  if (discard_) return;
  write_list(out_, headers(curve).unusual_d2, list);
}
void Report::unusual_values(CurveId curve, const PointList& list) {
  if (discard_) return;
  write_list(out_, headers(curve).unusual_values, list);
}
void Report::total(CurveId curve, const PointList& list) {
  if (discard_) return;
  write_list(out_, headers(curve).total, list);
}
void Report::extra(CurveId curve, const PointList& list) {
  if (discard_) return;
  write_list(out_, headers(curve).extra, list);
}
void Report::unified(CurveId curve, const PointList& list) {
  if (discard_) return;
  write_list(out_, headers(curve).unified, list);
}
// Here kReportSections puts ratio before area, the reverse of the other roles that both curves
// have, so the A/R call must come first.
void Report::unified_unique(CurveId curve, const PointList& list) {
  if (discard_) return;
  write_list(out_, headers(curve).unified_unique, list);
}

}  // namespace tarnwick
