// The summary of a complete run (see summary.h).
#include "summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "findings.h"
#include "safe_files.h"
#include "station_fairing.h"
#include "warnings.h"

namespace flow {

// Builds the text that ends a complete run. describe_run joins the parts in a fixed order: the two
// file names, the Q values, the values from the command line, then for each curve its unusual
// samples, suspect stations and the program's note, and last the warnings. The describe functions
// here return either whole lines or an empty string, so their results are appended without checks.
// Grouping walks two parallel lists, sample indices and thetas, in step. Doubles pass through
// format, whose buffer cuts a text off after 159 characters. record_title works apart from this,
// on the deck's bytes.
std::string format(const char* fmt, double a, double b, double c) {
  char text[160];
  std::snprintf(text, sizeof text, fmt, a, b, c);
  return text;
}

namespace {

// Consecutive unusual samples, of the findings alone when `findings_only`.
std::vector<ThetaRange> ranges_of(const CurveSummary& curve, bool findings_only) {
  std::vector<ThetaRange> ranges;
  // The two lists are read in step, so the shorter one sets how far.
  const std::size_t count = std::min(curve.unusual_samples.size(), curve.unusual_thetas.size());
  bool open = false;  // the sample before was in the last range
  for (std::size_t i = 0; i < count; ++i) {
    // A sample of another class closes the range: with findings at 10 and 12 and noise at 11,
    // sample 12 follows the index before it, and only the cleared flag makes it start a range of
    // its own.
    if (findings_only && class_of(curve, i) != FindingClass::finding) {
      open = false;
      continue;
    }
    const double theta = curve.unusual_thetas[i];
    // An open range means that i is at least 1 and ranges is not empty, so both look-backs are
    // valid. Samples 4, 5, 9 give one range of two and one of one.
    if (open && curve.unusual_samples[i] == curve.unusual_samples[i - 1] + 1) {
      ranges.back().last = theta;
      ++ranges.back().samples;
    } else {
      ranges.push_back(ThetaRange{theta, theta, 1});
    }
    open = true;
  }
  return ranges;
}

// The wordings bring their own leading space; 0 takes the plural.
std::string counted(int count, const char* one, const char* many) {
  return std::to_string(count) + (count == 1 ? one : many);
}

}  // namespace

std::vector<ThetaRange> group_ranges(const CurveSummary& curve) { return ranges_of(curve, false); }

std::vector<ThetaRange> group_finding_ranges(const CurveSummary& curve) {
  return ranges_of(curve, true);
}

std::string describe_unusual(const char* curve_name, const CurveSummary& curve) {
  std::string text = std::string(curve_name) + ": ";
  const std::size_t count = std::min(curve.unusual_samples.size(), curve.unusual_thetas.size());
  if (count == 0) return text + "no unusual samples\n";
  const ClassCounts classes = count_classes(curve);
  const std::vector<ThetaRange> ranges = group_finding_ranges(curve);
  text += counted(int(count), " unusual sample", " unusual samples");
  const int findings = classes[FindingClass::finding];
  if (findings == 0) {
    text += ", no findings";
  } else {
    if (std::size_t(findings) != count) text += ", " + counted(findings, " finding", " findings");
    text += " in " + counted(int(ranges.size()), " range: ", " ranges: ");
    const std::size_t shown = std::min(ranges.size(), kShownRanges);
    for (std::size_t i = 0; i < shown; ++i) {
      if (i > 0) text += ", ";
      text += ranges[i].samples == 1 ? format("%.2f", ranges[i].first)
                                     : format("%.2f-%.2f", ranges[i].first, ranges[i].last);
    }
    if (shown < ranges.size()) {
      text += " and " + std::to_string(ranges.size() - shown) + " more (see the report)";
    }
  }
  // Then every other class, each counted, once any of them has a sample.
  if (std::size_t(findings) != count) {
    // The semicolon sets the other classes off from the findings; after the first of them a comma
    // follows. A class with no sample still shows, as a count of 0.
    const char* separator = "; ";
    for (const FindingClassFacts& facts : kFindingClasses) {
      if (facts.kind == FindingClass::finding) continue;
      text += separator + counted(classes[facts.kind], facts.one, facts.many);
      separator = ", ";
    }
  }
  return text + "\n";
}

std::string describe_suspects(const char* curve_name, const CurveSummary& curve) {
  const std::size_t count = curve.suspect_stations.size();
  if (count == 0) return "";
  std::string text =
      std::string(curve_name) + (count == 1 ? ": suspect station " : ": suspect stations ");
  const std::size_t shown = std::min(count, kShownSuspects);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) text += "; ";
    // The values, fair values and thetas are indexed by the count of stations, so each list must
    // be at least that long.
    const double value = curve.suspect_values[i], fair = curve.suspect_fairs[i];
    text += format("%g: %g, fair %g", curve.suspect_thetas[i], value, fair);
    const double percent = suspect_percent(value, fair);
    // A percentage that is not finite is left out, and the line still gives the value and the fair
    // value.
    if (std::isfinite(percent)) text += format(" (%+.1f %%)", percent);
  }
  if (shown < count) text += "; and " + std::to_string(count - shown) + " more";
  return text + "\n";
}

std::string describe_overrides(const RunInputs& inputs) {
  const Overrides& given = inputs.overrides;
  if (!given.any()) return "";
  std::string text = "From the command line:";
  const char* separator = " ";
  if (given.area_factor) {
    // The figure shown is the one recorded in inputs, as the run holds it, not the one in given;
    // apply_overrides stores it beside the deck's.
    text += separator + format("Area deviation factor %g (deck %g)", inputs.area_factor,
                               inputs.deck_area_factor);
    separator = ", ";
  }
  if (given.ratio_factor) {
    text += separator + format("A/R deviation factor %g (deck %g)", inputs.ratio_factor,
                               inputs.deck_ratio_factor);
    separator = ", ";
  }
  if (given.tt_position) {
    text +=
        separator + format("TT position %g (deck %g)", inputs.tt_position, inputs.deck_tt_position);
  }
  return text + "\n";
}

std::string describe_tt_values(const RunSummary& summary) {
  // Each Q followed by the theta it was taken at, where that is not the
  // TT position.
  const auto taken_at = [](const std::optional<double>& theta) {
    return theta ? format(" (taken at theta %f)", *theta) : std::string();
  };
  return format("TT position %f: Q1 = %f", summary.tt_position, summary.q1) +
         taken_at(summary.q1_theta) + format(", Q2 = %f", summary.q2) + taken_at(summary.q2_theta) +
         "\n";
}

std::string describe_run(const ProgramInfo& program, const RunSummary& summary) {
  std::string text = "Report: " + printable_name(summary.report.string()) + "\n";
  text += "Unified data: " + printable_name(summary.unified.string()) + "\n";
  text += describe_tt_values(summary);
  text += describe_overrides(summary.inputs);
  const std::pair<const char*, const CurveSummary*> curves[] = {{"Area", &summary.area},
                                                                {"A/R", &summary.ratio}};
  for (const auto& [name, curve] : curves) {
    text += describe_unusual(name, *curve);
    text += describe_suspects(name, *curve);
    if (program.curve_note != nullptr) text += program.curve_note(name, *curve);
  }
  return text + describe_warnings(summary);
}

void record_title(const DeckText& text, RunInputs& inputs) {
  const std::string& bytes = text.bytes;
  // Judged by the bytes, not the title: a deck whose first line is blank counts as read, with an
  // empty title.
  inputs.title_read = !bytes.empty();
  // Without a line end find gives npos, and substr then takes the whole text.
  std::string title = bytes.substr(0, bytes.find('\n'));
  if (!title.empty() && title.back() == '\r') title.pop_back();
  inputs.title = title;
}

}  // namespace flow
