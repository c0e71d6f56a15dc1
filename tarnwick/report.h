// Tarnwick's report file and its unified data file, formatted from what the
// stages computed: every section's header and row layout stands here.  A
// section is written out whole (a long one in chunks) as soon as it is
// formatted, so the file holds every section before a failure.
#pragma once

#include <cstdio>
#include <optional>
#include <span>

#include "common/report_text.h"
#include "stages.h"

namespace tarnwick {

// Section layouts, each written as one section after its header.

// A list of values, one "%f\n" row each.
void write_values(flow::SectionWriter& report, const char* header, std::span<const float> values);

// A list of points, one "%f \t \t %f\n" row each.
void write_list(flow::SectionWriter& report, const char* header, std::span<const float> thetas,
                std::span<const float> values);
inline void write_list(flow::SectionWriter& report, const char* header, const PointList& list) {
  write_list(report, header, list.thetas, list.values);
}

// The sample table: a row "%0.4f \t \t %f  \n" per sampled value at its
// running theta, then, when the table closed (`closing`: the last knot
// value), the end row "%f \t %f  \n" at 360.  A table that stopped at a
// failure has no end row.
void write_sample_table(flow::SectionWriter& report, const ThetaGrid& grid,
                        std::span<const float> sampled, std::optional<float> closing);

// A second-derivative section: rows k = 0..c, each labelled by the grid's
// running theta k (not the sample table's theta: entry s - 1 stays below
// 360).
void write_d2_section(flow::SectionWriter& report, const char* header, const ThetaGrid& grid,
                      std::span<const float> d2_samples);

// The unified data file: one row per Unified Area entry with both curves
// normalised by their values at the TT section, then the absolute values.
// Row k takes the A/R value ratio_values[ratio_rows[k]] (record k when
// ratio_rows is empty); a row without a record (-1, or beyond the list)
// shows nan.  The rows are written for the entries row_order names, in
// that order (pairing by ratio_rows is by entry, whatever the order); an
// empty row_order writes every entry in list order.  Written as one
// section.
void write_unified_data(flow::SectionWriter& file, const PointList& area,
                        std::span<const float> ratio_values, float tt_position, float q1_area,
                        float q2_ratio, std::span<const int> ratio_rows = {},
                        std::span<const int> row_order = {});

// The report file by its sections, in the order a run writes them; each
// curve's sections carry that curve's headers, written a file chunk at a
// time.
class Report {
 public:
  // A long section is formatted on up to `threads` threads.
  explicit Report(std::FILE* file, int threads = 1)
      : out_(file, flow::SectionWriter::kFileChunk, threads) {}
  // A report that formats and writes nothing, for an analysis whose report
  // nobody reads.
  Report() : out_(nullptr, 0), discard_(true) {}

  // The curve's opening header, out before its spline is fitted.
  void data_points(CurveId curve);
  void sample_table(const ThetaGrid& grid, std::span<const float> sampled,
                    std::optional<float> closing) {
    if (!discard_) write_sample_table(out_, grid, sampled, closing);
  }
  // The knot second derivatives and the curvature (the Area curve's).
  void knot_d2(std::span<const float> y2);
  void curvature(const ThetaGrid& grid, std::span<const float> curvature);
  void d2(CurveId curve, const ThetaGrid& grid, std::span<const float> d2_samples);
  void statistics(CurveId curve, Statistics statistics);
  void unusual_d2(CurveId curve, const PointList& list);
  void unusual_values(CurveId curve, const PointList& list);
  void total(CurveId curve, const PointList& list);
  void extra(CurveId curve, const PointList& list);
  void unified(CurveId curve, const PointList& list);
  void unified_unique(CurveId curve, const PointList& list);

  // True for the report that formats nothing.
  bool discards() const { return discard_; }
  // True once any write came short.
  bool failed() const { return out_.failed(); }

 private:
  flow::SectionWriter out_;
  bool discard_ = false;
};

}  // namespace tarnwick
