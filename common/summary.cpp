// The summary of a complete run (see summary.h).
#include "summary.h"

#include <algorithm>
#include <cstdio>

#include "safe_files.h"

namespace flow {

std::string format(const char* fmt, double a, double b, double c) {
  char text[160];
  std::snprintf(text, sizeof text, fmt, a, b, c);
  return text;
}

std::vector<ThetaRange> group_ranges(const CurveSummary& curve) {
  std::vector<ThetaRange> ranges;
  const std::size_t count = std::min(curve.unusual_samples.size(), curve.unusual_thetas.size());
  for (std::size_t i = 0; i < count; ++i) {
    const double theta = curve.unusual_thetas[i];
    if (i > 0 && curve.unusual_samples[i] == curve.unusual_samples[i - 1] + 1) {
      ranges.back().last = theta;
      ++ranges.back().samples;
    } else {
      ranges.push_back(ThetaRange{theta, theta, 1});
    }
  }
  return ranges;
}

std::string describe_unusual(const char* curve_name, const CurveSummary& curve) {
  const std::vector<ThetaRange> ranges = group_ranges(curve);
  std::string text = std::string(curve_name) + ": ";
  if (ranges.empty()) return text + "no unusual samples\n";
  int samples = 0;
  for (const ThetaRange& range : ranges) samples += range.samples;
  text += std::to_string(samples) + (samples == 1 ? " unusual sample in " : " unusual samples in ");
  text += std::to_string(ranges.size()) + (ranges.size() == 1 ? " range: " : " ranges: ");
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (i > 0) text += ", ";
    text += ranges[i].samples == 1 ? format("%.2f", ranges[i].first)
                                   : format("%.2f-%.2f", ranges[i].first, ranges[i].last);
  }
  return text + "\n";
}

std::string describe_run(const ProgramInfo& program, const RunSummary& summary) {
  std::string text = "Report: " + printable_name(summary.report.string()) + "\n";
  text += "Unified data: " + printable_name(summary.unified.string()) + "\n";
  text += format("TT position %f: Q1 = %f, Q2 = %f\n", summary.tt_position, summary.q1, summary.q2);
  const std::pair<const char*, const CurveSummary*> curves[] = {{"Area", &summary.area},
                                                                {"A/R", &summary.ratio}};
  for (const auto& [name, curve] : curves) {
    text += describe_unusual(name, *curve);
    if (program.curve_note != nullptr) text += program.curve_note(name, *curve);
  }
  return text;
}

}  // namespace flow
