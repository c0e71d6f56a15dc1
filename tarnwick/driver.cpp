// The run of Tarnwick: opens the deck, the report and the unified data file,
// reads the deck, runs every stage on the Area and the A/R curve in order,
// writes each table to the report as soon as it is known, then writes the
// unified data file.
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "stages.h"

namespace tarnwick {

namespace {

const char* const kDeckName = "InputForTarnwickflow.dat";
const char* const kReportName = "Area_A_overR_Tarnwickflow.dat";
const char* const kUnifiedName = "UnifiedData_Tarnwickflow.dat";

// Closes whatever is still open when the run ends, on every path.
struct OpenFiles {
  std::FILE* deck = nullptr;
  std::FILE* report = nullptr;
  std::FILE* unified = nullptr;
  ~OpenFiles() {
    if (deck) std::fclose(deck);
    if (report) std::fclose(report);
    if (unified) std::fclose(unified);
  }
};

using Floats = std::vector<float>;

// Reports a deck item that could not be read; returns the exit status.
int deck_error(ReadStatus status, const char* item, int min_count = 0, int max_count = 0) {
  switch (status) {
    case ReadStatus::Missing:
      std::printf("\n Error:- main() - %s is missing in %s \n", item, kDeckName);
      break;
    case ReadStatus::NotANumber:
      std::printf("\n Error:- main() - %s is not a number in %s \n", item, kDeckName);
      break;
    case ReadStatus::OutOfRange:
      std::printf("\n Error:- main() - %s must be a whole number from %d to %d in %s \n", item,
                  min_count, max_count, kDeckName);
      break;
    case ReadStatus::ReadError:
      std::printf("\n Error:- main() - %s could not be read from %s \n", item, kDeckName);
      break;
    case ReadStatus::Ok:
      break;
  }
  return 1;
}

int point_error(ReadStatus status, const char* curve, int index, bool theta) {
  char item[96];
  std::snprintf(item, sizeof item, "the %s of %s control point %d", theta ? "theta" : "value",
                curve, index + 1);
  return deck_error(status, item);
}

void write_list(std::FILE* report, const char* header, const float* thetas,
                const float* values, int count) {
  std::fprintf(report, "%s", header);
  for (int i = 0; i < count; ++i) {
    std::fprintf(report, "%f \t \t %f\n", double(thetas[i]), double(values[i]));
  }
}

// The mean and standard deviation sections: each value without a line end
// of its own, closed by the line end that opens the next header.
void write_statistics(std::FILE* report, const char* mean_header, float mean,
                      const char* std_header, float std_dev) {
  std::fprintf(report, "%s", mean_header);
  std::fprintf(report, "%f", double(mean));
  std::fprintf(report, "%s", std_header);
  std::fprintf(report, "%f", double(std_dev));
}

// Flushes a finished output file; says so when its contents could not be
// written.
bool flush_ok(std::FILE* file, const char* name) {
  if (std::fflush(file) == 0 && !std::ferror(file)) return true;
  std::printf("\n Error:- main() - could not write %s \n", name);
  return false;
}

int run_stages(OpenFiles& files, const RunLimits& limits) {
  std::FILE* const deck = files.deck;
  std::FILE* const report = files.report;
  const int max_points = limits.max_points;

  // Deck: the Area curve.
  int n = 0;
  if (ReadStatus st = read_header_count(deck, &n, 2, max_points); st != ReadStatus::Ok) {
    return deck_error(st, "the Area point count", 2, max_points);
  }
  const int c = sample_count(n);
  IndexedVector area_x = vector(0, n - 1);
  IndexedVector area_y = vector(0, n - 1);
  IndexedVector area_y2 = vector(0, n - 1);
  int failed_index = 0;
  bool failed_theta = false;
  if (ReadStatus st = read_point_pairs(deck, area_x.data, area_y.data, n, &failed_index, &failed_theta);
      st != ReadStatus::Ok) {
    return point_error(st, "Area", failed_index, failed_theta);
  }

  // Deck: the A/R curve.
  int m = 0;
  if (ReadStatus st = read_label_count(deck, &m, 2, max_points); st != ReadStatus::Ok) {
    return deck_error(st, "the A/R point count", 2, max_points);
  }
  const int w = sample_count(m);
  Floats ratio_x(m), ratio_y(m);
  if (ReadStatus st = read_point_pairs(deck, ratio_x.data(), ratio_y.data(), m, &failed_index, &failed_theta);
      st != ReadStatus::Ok) {
    return point_error(st, "A/R", failed_index, failed_theta);
  }

  // Deck: factors and the TT section position.
  float area_factor = 0, ratio_factor = 0, tt_position = 0;
  if (ReadStatus st = read_label_value(deck, &area_factor); st != ReadStatus::Ok) {
    return deck_error(st, "the Area deviation factor");
  }
  if (ReadStatus st = read_label_value(deck, &ratio_factor); st != ReadStatus::Ok) {
    return deck_error(st, "the A/R deviation factor");
  }
  if (ReadStatus st = read_label_value(deck, &tt_position); st != ReadStatus::Ok) {
    return deck_error(st, "the TT section position");
  }

  // Area curve arrays.  The slope samples serve both curves.
  Floats area_thetas(c + 1), area_values(c), area_d2(c + 1), curvature(c + 1);
  Floats slopes((c > w ? c : w) + 1);
  const SplineCurve area{area_x.data, area_y.data, n, area_y2.data, area_d2.data(), slopes.data()};

  float q1_area = 0;
  if (sampling_pass(Curve::Area, area, tt_position, report, area_thetas.data(),
                    area_values.data(), &q1_area) != 0) {
    return 1;
  }
  write_d2_section(report, "\nd2x By Analytical method:\n", area_d2.data(), c);

  compute_curvature(slopes.data(), area_d2.data(), curvature.data(), c);
  write_list(report, "\nCurvature By Analytical method:\n", area_thetas.data(), curvature.data(), c + 1);

  float area_mean = 0, area_std = 0;
  mean_and_std(area_d2.data(), &area_mean, &area_std, c);
  write_statistics(report, "\nMean:\n", area_mean, "\nStandard Deviation:\n", area_std);

  // Every sample can be unusual.
  int pA = 0;
  Floats area_unusual_d2(c), area_unusual_thetas(c), area_unusual_values(c);
  find_unusual_points(area_std, area_mean, area_d2.data(), c, &pA, area_unusual_d2.data(),
                      area_unusual_thetas.data(), area_thetas.data(), area_factor);
  write_list(report, "\nUnusual Derivative points\n", area_unusual_thetas.data(),
             area_unusual_d2.data(), pA);

  // A/R curve.
  Floats ratio_y2(m), ratio_thetas(w + 1), ratio_values(w), ratio_d2(w + 1);
  const SplineCurve ratio{ratio_x.data(), ratio_y.data(), m, ratio_y2.data(), ratio_d2.data(), slopes.data()};
  float q2_ratio = 0;
  if (sampling_pass(Curve::AoverR, ratio, tt_position, report, ratio_thetas.data(),
                    ratio_values.data(), &q2_ratio) != 0) {
    return 1;
  }
  write_d2_section(report, "\nd2x By Analytical method for A_overR:\n", ratio_d2.data(), w);

  float ratio_mean = 0, ratio_std = 0;
  mean_and_std(ratio_d2.data(), &ratio_mean, &ratio_std, w);
  write_statistics(report, "\nMean of A_overR:\n", ratio_mean, "\nStandard Deviation of A_overR:\n",
                   ratio_std);

  int pR = 0;
  Floats ratio_unusual_d2(w), ratio_unusual_thetas(w), ratio_unusual_values(w);
  find_unusual_points(ratio_std, ratio_mean, ratio_d2.data(), w, &pR, ratio_unusual_d2.data(),
                      ratio_unusual_thetas.data(), ratio_thetas.data(), ratio_factor);
  write_list(report, "\nUnusual Derivative points for A_overR\n", ratio_unusual_thetas.data(),
             ratio_unusual_d2.data(), pR);

  // Curve values at the unusual thetas.
  evaluate_at_thetas(pA, area_unusual_thetas.data(), area_unusual_values.data(), area.x, area.y,
                     n, area.y2, area.d2_samples, area.slope_samples);
  write_list(report, "\nUnusual Area\n", area_unusual_thetas.data(), area_unusual_values.data(), pA);
  evaluate_at_thetas(pR, ratio_unusual_thetas.data(), ratio_unusual_values.data(), ratio.x,
                     ratio.y, m, ratio.y2, ratio.d2_samples, ratio.slope_samples);
  write_list(report, "\nUnusual AoverR \n", ratio_unusual_thetas.data(), ratio_unusual_values.data(), pR);

  // Total lists.
  Floats area_total_thetas(n + pA), area_total_values(n + pA);
  merge_total(area.x, area.y, n, area_unusual_thetas.data(), area_unusual_values.data(), pA,
              area_total_thetas.data(), area_total_values.data());
  write_list(report, "\nTotal Area \n", area_total_thetas.data(), area_total_values.data(), n + pA);
  Floats ratio_total_thetas(m + pR), ratio_total_values(m + pR);
  merge_total(ratio.x, ratio.y, m, ratio_unusual_thetas.data(), ratio_unusual_values.data(), pR,
              ratio_total_thetas.data(), ratio_total_values.data());
  write_list(report, "\nTotal AoverR \n", ratio_total_thetas.data(), ratio_total_values.data(), m + pR);

  // Extra lists.
  int eA = 0, eR = 0;
  Floats area_extra_thetas(n + pA), area_extra_values(n + pA);
  find_extra(area_total_thetas.data(), area_total_values.data(), n + pA, ratio_total_thetas.data(),
             m + pR, area_extra_thetas.data(), area_extra_values.data(), &eA);
  write_list(report, "\nExtra Area \n", area_extra_thetas.data(), area_extra_values.data(), eA);
  Floats ratio_extra_thetas(m + pR), ratio_extra_values(m + pR);
  find_extra(ratio_total_thetas.data(), ratio_total_values.data(), m + pR, area_total_thetas.data(),
             n + pA, ratio_extra_thetas.data(), ratio_extra_values.data(), &eR);
  write_list(report, "\nExtra AoverR \n", ratio_extra_thetas.data(), ratio_extra_values.data(), eR);

  // Unified lists.
  int uA = 0, uR = 0;
  Floats area_unified_thetas(n + pA + eR), area_unified_values(n + pA + eR);
  merge_unified(area_total_thetas.data(), area_total_values.data(), n + pA,
                ratio_extra_thetas.data(), eR, area.x, area.y, n, area.y2, area.d2_samples,
                area.slope_samples, area_unified_thetas.data(), area_unified_values.data(), &uA);
  write_list(report, "\nUnified Area \n", area_unified_thetas.data(), area_unified_values.data(), uA);
  Floats ratio_unified_thetas(m + pR + eA), ratio_unified_values(m + pR + eA);
  merge_unified(ratio_total_thetas.data(), ratio_total_values.data(), m + pR,
                area_extra_thetas.data(), eA, ratio.x, ratio.y, m, ratio.y2, ratio.d2_samples,
                ratio.slope_samples, ratio_unified_thetas.data(), ratio_unified_values.data(), &uR);
  write_list(report, "\nUnified AoverR \n", ratio_unified_thetas.data(), ratio_unified_values.data(), uR);

  remove_duplicates(ratio_unified_thetas.data(), ratio_unified_values.data(), &uR);
  write_list(report, "\nUnified AoverR After removing duplicates\n", ratio_unified_thetas.data(),
             ratio_unified_values.data(), uR);
  remove_duplicates(area_unified_thetas.data(), area_unified_values.data(), &uA);
  write_list(report, "\nUnified Area After removing duplicates\n", area_unified_thetas.data(),
             area_unified_values.data(), uA);

  // The report is complete; the unified data file is written only after it
  // is safely out.
  if (!flush_ok(report, kReportName)) return 1;

  std::FILE* const unified = files.unified;
  write_unified_data(unified, area_unified_thetas.data(), area_unified_values.data(), uA,
                     ratio_unified_values.data(), uR, tt_position, q1_area, q2_ratio);
  if (!flush_ok(unified, kUnifiedName)) {
    // Leave no partial unified data file behind.
    std::fclose(files.unified);
    files.unified = std::fopen(kUnifiedName, "w");
    return 1;
  }

  release_vector(area_y2, 0);
  release_vector(area_y, 0);
  release_vector(area_x, 0);

  std::fclose(files.deck);
  files.deck = nullptr;
  const int report_closed = std::fclose(files.report);
  files.report = nullptr;
  const int unified_closed = std::fclose(files.unified);
  files.unified = nullptr;
  if (report_closed != 0) {
    std::printf("\n Error:- main() - could not write %s \n", kReportName);
    return 1;
  }
  if (unified_closed != 0) {
    std::printf("\n Error:- main() - could not write %s \n", kUnifiedName);
    return 1;
  }
  return 0;
}

}  // namespace

void write_unified_data(std::FILE* file, const float* area_thetas, const float* area_values,
                        int area_count, const float* ratio_values, int ratio_count,
                        float tt_position, float q1_area, float q2_ratio) {
  std::fprintf(file, "C Normalized values\n");
  std::fprintf(file, "Theta\t\tArea(Q1)\tArea/R(Q2)\n");
  for (int k = 0; k < area_count; ++k) {
    // A shorter Unified AoverR list has no value at this index.
    const double ratio_column = k < ratio_count ? double(ratio_values[k]) / q2_ratio : double(NAN);
    std::fprintf(file, "%f \t %f\t%f\n", double(area_thetas[k]), double(area_values[k]) / q1_area,
                 ratio_column);
  }
  std::fprintf(file, "C absolute values at TT section\n");
  std::fprintf(file, "C Theta\t\tArea(Q1)\tA/R(Q2)\n");
  std::fprintf(file, "%lf \t %lf \t %lf\n", double(tt_position), double(q1_area), double(q2_ratio));
}

int run(const RunLimits& limits) {
  OpenFiles files;
  files.deck = std::fopen(kDeckName, "r");
  if (!files.deck) std::printf("File can't be open:\n");
  files.report = std::fopen(kReportName, "w");
  if (!files.report) std::printf("File can't be open:\n");
  files.unified = std::fopen(kUnifiedName, "w");
  if (!files.unified) std::printf("File can't be open:\n");
  if (!files.deck || !files.report || !files.unified) return 1;

  try {
    return run_stages(files, limits);
  } catch (const std::bad_alloc&) {
    std::printf("\n Error:- main() - not enough memory for this deck \n");
    return 1;
  }
}

}  // namespace tarnwick
