// The run driver of Oxmere: opens the deck and the two output files, reads
// the whole deck, runs the stages for the Area curve, then for the A/R
// curve, then unifies the two point lists, and writes every intermediate
// table to the report file as soon as its stage has run.
//
// Every error returns a status up to run(); nothing here ends the process.
#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "stages.h"

namespace oxmere {

namespace {

constexpr const char* kDeckName = "InputForOxmereflow.dat";
constexpr const char* kReportName = "Area_A_overR_Oxmereflow.dat";
constexpr const char* kUnifiedName = "UnifiedData_Oxmereflow.dat";

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// The arrays and cells of one curve, filled stage by stage.
struct Curve {
  int intervals = 0;
  int sample_count = 0;  // s = 11 * intervals
  float factor = 0.0f;
  std::vector<CurvePoint> control;
  std::vector<CurvePoint> samples;
  std::vector<float> d2;
  std::vector<float> d2_control;
  std::vector<float> deviations;
  std::vector<float> squares;
  float mean = 0.0f;
  float sum_squares = 0.0f;
  float std_dev = 0.0f;
  float lower = 0.0f;
  float upper = 0.0f;
  int unusual_count = 0;
  std::vector<CurvePoint> unusual;
  std::vector<CurvePoint> at_unusual;
  std::vector<CurvePoint> total;
  int total_count = 0;
  double at_position = 0.0;  // Q1 or Q2
};

// The report's labels, which differ between the two curves.
struct CurveSections {
  const char* control_header;
  const char* samples_header;
  const char* d2_header;
  const char* at_unusual_header;
  const char* at_unusual_row;
  const char* total_header;
};

constexpr CurveSections kAreaSections = {
    "Control Points are:\n",
    "Data Points are:\n",
    "\nd2x by Taylor's series\n",
    "\n Area at unusual points \n",
    "%f\t%f\n",
    "\n Total Area at unusual points and control points\n",
};

constexpr CurveSections kRatioSections = {
    "Control Points of A/R are:\n",
    "Data Points of A/ R are:\n",
    "\nd2x of A/R by Taylor's series\n",
    "\nA/R at Unusual points\n",
    "%f \t \t %f\n",
    "\n Total AoverR at unusual points and control points\n",
};

bool report_read(ReadStatus status, const char* item, int max_intervals) {
  switch (status) {
    case ReadStatus::ok:
      return true;
    case ReadStatus::missing:
      std::printf("\n Error:- main() - %s is missing in %s \n", item, kDeckName);
      break;
    case ReadStatus::not_a_number:
      std::printf("\n Error:- main() - %s is not a number in %s \n", item, kDeckName);
      break;
    case ReadStatus::out_of_range:
      std::printf("\n Error:- main() - %s must be a whole number from 1 to %d in %s \n", item,
                  max_intervals, kDeckName);
      break;
    case ReadStatus::read_error:
      std::printf("\n Error:- main() - %s could not be read from %s \n", item, kDeckName);
      break;
  }
  return false;
}

// An interval count as read, checked against 1..max_intervals.
bool check_count(ReadStatus status, int count, const char* item, int max_intervals) {
  if (status == ReadStatus::ok && (count < 1 || count > max_intervals)) {
    status = ReadStatus::out_of_range;
  }
  return report_read(status, item, max_intervals);
}

// Sizes the arrays of a curve of `intervals` intervals; float arrays start
// at zero, which the stages rely on for the entries they leave alone.
void allocate(Curve& curve, int intervals) {
  curve.intervals = intervals;
  curve.sample_count = 11 * intervals;
  const int s = curve.sample_count;
  curve.control.resize(intervals + 1);
  curve.samples.resize(s + 1);
  curve.d2.assign(s + 1, 0.0f);
  curve.d2_control.assign(intervals + 1, 0.0f);
  curve.deviations.assign(s + 1, 0.0f);
  curve.squares.assign(s + 1, 0.0f);
  curve.unusual.resize(s);
  curve.at_unusual.resize(s);
}

bool read_values(std::FILE* deck, Curve& curve, const char* name, int max_intervals) {
  int read = 0;
  const int count = curve.intervals + 1;
  const ReadStatus status = read_control_values(deck, curve.control.data(), count, &read);
  if (status == ReadStatus::ok) return true;
  char item[96];
  std::snprintf(item, sizeof item, "%s control value %d of %d", name, read + 1, count);
  return report_read(status, item, max_intervals);
}

void write_points(std::FILE* out, const char* row, const CurvePoint* points, int count) {
  for (int i = 0; i < count; ++i) std::fprintf(out, row, points[i].theta, points[i].value);
}

// Sections of one curve from its control points to its Total list.
void analyse_curve(std::FILE* report, Curve& curve, const CurveSections& labels,
                   CurveParameter parameter) {
  const int s = curve.sample_count;
  const int control_count = curve.intervals + 1;

  write_points(report, "%lf\t%lf\n", curve.control.data(), control_count);

  std::fprintf(report, "%s", labels.samples_header);
  std::fprintf(report, "Theta\t\tA\n");
  write_points(report, "%lf\t%lf\n", curve.samples.data(), s + 1);

  taylor_d2(curve.samples.data(), s, curve.d2.data(), curve.d2_control.data(), control_count);
  std::fprintf(report, "%s", labels.d2_header);
  for (int i = 0; i <= s; ++i) {
    std::fprintf(report, "%f \t %f\n", curve.samples[i].theta, double(curve.d2[i]));
  }
  std::fprintf(report, "\n D2x at control pts\n");
  for (int j = 0; j < control_count; ++j) std::fprintf(report, "%f \n", double(curve.d2_control[j]));

  mean_and_std(curve.d2.data(), curve.deviations.data(), &curve.mean, curve.squares.data(),
               &curve.sum_squares, &curve.std_dev, s);
  std::fprintf(report, "\nMean:\n");
  std::fprintf(report, "%f", double(curve.mean));
  std::fprintf(report, "\nStandard Deviation:\n");
  std::fprintf(report, "%f", double(curve.std_dev));

  find_unusual_points(&curve.lower, &curve.upper, curve.std_dev, curve.mean, curve.d2.data(), s,
                      &curve.unusual_count, curve.unusual.data(), curve.samples.data(),
                      curve.factor);
  std::fprintf(report, "\nUnusual Derivative points\n");
  write_points(report, "%f \t \t %f\n", curve.unusual.data(), curve.unusual_count);

  evaluate_at_thetas(curve.unusual_count, curve.unusual.data(), curve.at_unusual.data(),
                     curve.control.data(), control_count, parameter);
  std::fprintf(report, "%s", labels.at_unusual_header);
  write_points(report, labels.at_unusual_row, curve.at_unusual.data(), curve.unusual_count);

  curve.total_count = control_count + curve.unusual_count;
  curve.total.resize(curve.total_count);
  merge_total(curve.total.data(), curve.at_unusual.data(), curve.control.data(), control_count,
              curve.unusual_count);
  std::fprintf(report, "%s", labels.total_header);
  write_points(report, "%f\t%f\n", curve.total.data(), curve.total_count);
}

// Samples a curve, starts its control-point section and takes its value at
// the TT section position.
void sample_and_locate(std::FILE* report, Curve& curve, const CurveSections& labels,
                       double tt_position, bool* beyond_range) {
  sample_curve(curve.control.data(), curve.intervals, curve.samples.data());
  std::fprintf(report, "%s", labels.control_header);
  std::fprintf(report, "Theta\t\tA\n");
  // Both end records lie at 360, so one check covers both curves.
  if (beyond_range != nullptr) {
    *beyond_range = tt_position > curve.samples[curve.sample_count].theta;
    if (*beyond_range) return;
  }
  curve.at_position = value_at_position(tt_position, curve.samples.data(), curve.sample_count,
                                        curve.control.data(), curve.intervals + 1);
}

// Flushes and closes an output file; false, after saying so, if any write
// to it, the flush or the close failed.
bool finish_output(File& file, const char* name) {
  std::FILE* raw = file.release();
  bool ok = std::ferror(raw) == 0;
  ok = std::fflush(raw) == 0 && ok;
  ok = std::fclose(raw) == 0 && ok;
  if (!ok) std::printf("\n Error:- main() - could not write %s \n", name);
  return ok;
}

int run_deck(const RunLimits& limits) {
  File deck(std::fopen(kDeckName, "r"));
  if (!deck) std::printf("File can't be open:\n");
  File report(std::fopen(kReportName, "w"));
  if (!report) std::printf("File can't be open:\n");
  File unified(std::fopen(kUnifiedName, "w"));
  if (!unified) std::printf("File can't be open:\n");
  if (!deck || !report || !unified) return kRunFailed;

  // A larger limit than the program's own could take the counts out of range.
  const int max = std::min(limits.max_intervals, kMaxIntervals);
  std::FILE* in = deck.get();
  Curve area;
  Curve ratio;

  int count = 0;
  ReadStatus status = read_header_count(&count, in);
  if (!check_count(status, count, "the Area interval count", max)) return kRunFailed;
  allocate(area, count);
  if (!read_values(in, area, "Area", max)) return kRunFailed;

  status = read_line_count(&count, in);
  if (!check_count(status, count, "the A/R interval count", max)) return kRunFailed;
  allocate(ratio, count);
  if (!read_values(in, ratio, "A/R", max)) return kRunFailed;

  if (!report_read(read_line_value(&area.factor, in), "the Area deviation factor", max)) {
    return kRunFailed;
  }
  if (!report_read(read_label_line_value(&ratio.factor, in), "the A/R deviation factor", max)) {
    return kRunFailed;
  }
  float tt_read = 0.0f;
  if (!report_read(read_label_value(&tt_read, in), "the TT section position", max)) {
    return kRunFailed;
  }
  const double tt_position = tt_read;

  std::FILE* out = report.get();
  bool beyond_range = false;
  sample_and_locate(out, area, kAreaSections, tt_position, &beyond_range);
  if (beyond_range) {
    std::printf("\n Error:- main() - Area(Q1) - Q1 position is exceeding the range \n");
    return kRunFailed;
  }
  analyse_curve(out, area, kAreaSections, CurveParameter::double_precision);

  sample_and_locate(out, ratio, kRatioSections, tt_position, nullptr);
  analyse_curve(out, ratio, kRatioSections, CurveParameter::single_precision);

  std::vector<CurvePoint> extra_area(area.total_count);
  int extra_area_count = 0;
  find_extra(area.total.data(), area.total_count, ratio.total.data(), ratio.total_count,
             extra_area.data(), &extra_area_count);
  std::fprintf(out, "\nExtra Area \n");
  write_points(out, "%lf \t \t %lf\n", extra_area.data(), extra_area_count);

  std::vector<CurvePoint> extra_ratio(ratio.total_count);
  int extra_ratio_count = 0;
  find_extra(ratio.total.data(), ratio.total_count, area.total.data(), area.total_count,
             extra_ratio.data(), &extra_ratio_count);
  std::fprintf(out, "\nExtra A/R \n");
  write_points(out, "%lf \t \t %lf\n", extra_ratio.data(), extra_ratio_count);

  std::vector<CurvePoint> unified_area(area.total_count + extra_ratio_count);
  int unified_area_count = 0;
  merge_unified(extra_ratio.data(), area.total.data(), unified_area.data(), area.intervals + 1,
                area.unusual_count, &unified_area_count, extra_ratio_count, area.control.data());
  std::fprintf(out, "\nUnified Area \n");
  write_points(out, "%lf \t \t %lf\n", unified_area.data(), unified_area_count);

  std::vector<CurvePoint> unified_ratio(ratio.total_count + extra_area_count);
  int unified_ratio_count = 0;
  merge_unified(extra_area.data(), ratio.total.data(), unified_ratio.data(), ratio.intervals + 1,
                ratio.unusual_count, &unified_ratio_count, extra_area_count, ratio.control.data());
  std::fprintf(out, "\nUnified AoverR \n");
  write_points(out, "%lf \t \t %lf\n", unified_ratio.data(), unified_ratio_count);

  if (!remove_duplicates(unified_ratio.data(), &unified_ratio_count)) return kRunFailed;
  std::fprintf(out, "\nUnified AoverR After removing duplicates\n");
  write_points(out, "%f \t \t %f\n", unified_ratio.data(), unified_ratio_count);

  if (!remove_duplicates(unified_area.data(), &unified_area_count)) return kRunFailed;
  std::fprintf(out, "\nUnified Area After removing duplicates\n");
  write_points(out, "%f \t \t %f\n", unified_area.data(), unified_area_count);

  // The unified data follow only a report that is safely out: a report that
  // could not be written (a full disk) leaves the unified data file empty.
  if (std::fflush(out) != 0 || std::ferror(out)) {
    std::printf("\n Error:- main() - could not write %s \n", kReportName);
    return kRunFailed;
  }

  // Rows follow the Unified A/R list; past the end of a shorter Unified
  // Area list its column shows nan.
  std::FILE* data = unified.get();
  std::fprintf(data, "C Normalized values\n");
  std::fprintf(data, "C Theta\t\tArea(Q1)\tA/R(Q2)\n");
  for (int k = 0; k < unified_ratio_count; ++k) {
    const double area_ratio = k < unified_area_count
                                  ? unified_area[k].value / area.at_position
                                  : std::numeric_limits<double>::quiet_NaN();
    std::fprintf(data, "%lf \t %lf \t %lf\n", unified_ratio[k].theta, area_ratio,
                 unified_ratio[k].value / ratio.at_position);
  }
  std::fprintf(data, "C absolute values at TT section\n");
  std::fprintf(data, "C Theta\t\tArea(Q1)\tA/R(Q2)\n");
  std::fprintf(data, "%lf \t %lf \t %lf\n", tt_position, area.at_position, ratio.at_position);

  deck.reset();
  const bool unified_ok = finish_output(unified, kUnifiedName);
  const bool report_ok = finish_output(report, kReportName);
  return unified_ok && report_ok ? kRunComplete : kRunFailed;
}

}  // namespace

int run(const RunLimits& limits) {
  try {
    return run_deck(limits);
  } catch (const std::bad_alloc&) {
    std::printf("\n Error:- main() - Memory could not be allocated for the curves of %s \n",
                kDeckName);
    return kRunFailed;
  }
}

}  // namespace oxmere
