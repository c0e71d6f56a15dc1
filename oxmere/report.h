// Oxmere's report file and its unified data file, formatted from what the
// stages computed: every section's header and row layout stands here.
//
// Rows are put together in memory with printf's "%f" digits
// (common/report_text.h) and sent out with one fwrite; every section is sent
// out before its writer returns, so the file holds what it would if each row
// had been printed at once, whatever happens next.  The buffer has its room
// from the start and is sent out before it could run full, so no row
// allocates.
#pragma once

#include <cstdio>
#include <span>
#include <vector>

#include "common/report_text.h"
#include "stages.h"

namespace oxmere {

class Report {
 public:
  explicit Report(std::FILE* file) : out_(file, flow::SectionWriter::kFileChunk) {}
  // A report that formats and writes nothing, for an analysis whose report
  // nobody reads.
  Report() : out_(nullptr, 0), discard_(true) {}

  // The curve's opening header, out once it is sampled.
  void control_header(CurveId curve);
  // Its control points, then its samples.
  void points_and_samples(CurveId curve, std::span<const CurvePoint> control,
                          std::span<const CurvePoint> samples);
  // The second derivative at every sample, then at every control point.
  void d2(CurveId curve, std::span<const CurvePoint> samples, std::span<const float> d2);
  void statistics(Statistics statistics);
  void unusual_d2(std::span<const CurvePoint> points);
  void at_unusual(CurveId curve, std::span<const CurvePoint> points);
  void total(CurveId curve, std::span<const CurvePoint> points);
  void extra(CurveId curve, std::span<const CurvePoint> points);
  void unified(CurveId curve, std::span<const CurvePoint> points);
  void unified_unique(CurveId curve, std::span<const CurvePoint> points);

  // True once any write came short.
  bool failed() const { return out_.failed(); }

 private:
  // Rows "%f<between>%f\n" of theta and value.
  void points(const char* between, std::span<const CurvePoint> points);
  // A header and its rows, sent out.
  void section(const char* header, const char* between, std::span<const CurvePoint> points);

  flow::SectionWriter out_;
  bool discard_ = false;
};

// The unified data file: a row per Unified A/R record k named in `rows`, in
// that order, its Area column the Unified Area record area_record[k] (nan
// for -1), both normalised by their values at the TT section (q1, q2), then
// the absolute values there.  Written straight to the stream; a failed
// write shows in its error flag.
void write_unified_data(std::FILE* data, std::span<const CurvePoint> unified_ratio,
                        std::span<const CurvePoint> unified_area, std::span<const int> area_record,
                        std::span<const int> rows, double tt_position, double q1, double q2);

}  // namespace oxmere
