// The run of Tarnwick: opens the deck, the report and the unified data file,
// reads the deck, analyses the Area and then the A/R curve, unifies their
// point lists and writes the unified data file.  Each report section is
// written as soon as it is known; every message of the run is printed here.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/run_files.h"
#include "stages.h"

namespace tarnwick {

namespace {

constexpr const char* kDeckName = kFiles.deck;
constexpr const char* kReportName = kFiles.report;
constexpr const char* kUnifiedName = kFiles.unified;

using flow::DeckStream;
using flow::DeckText;

// ---------------------------------------------------------------------------
// Messages

// Storage that has always announced its own failure (the Area knot arrays
// and the working vectors of every spline fit): its message comes before the
// run's memory message.
template <typename Allocate>
auto announcing_failure(std::FILE* messages, Allocate allocate) {
  try {
    return allocate();
  } catch (const std::bad_alloc&) {
    std::fprintf(messages, " \n allocation faliure in vector()\n ");
    throw;
  }
}

// Reports a deck item that could not be read, with where it stands: the
// word found where the item begins (`start`, a position in the deck text).
void print_deck_error(std::FILE* messages, const DeckText& source, Status status, long start,
                      const char* item, int min_count = 0, int max_count = 0) {
  // The end of what could be read of an unreadable deck is a read error.
  if (status == Status::missing && source.read_failed) status = Status::read_error;
  flow::print_deck_error(messages, kDeckName, source.bytes, to_read_status(status), start,
                         {item, min_count, max_count});
  if (status == Status::read_error) flow::print_reason(messages, kDeckName, source.error);
}

// A curve whose finite deck values make a result infinite or not a number
// ends the run: `what` names the result.
bool all_finite(std::span<const float> values) {
  for (float v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

bool finite_or_say(std::FILE* messages, const char* curve, const char* what, bool finite) {
  if (!finite) {
    std::fprintf(messages,
                 "\n Error:- main() - the %s values are too large to analyse: %s is not finite \n",
                 curve, what);
  }
  return finite;
}

// The deck is refused unread when it is longer than any deck the point
// limit allows.
void print_deck_too_large(std::FILE* messages, std::uintmax_t max_bytes) {
  std::fprintf(messages,
               "\n Error:- main() - %s is larger than any deck Tarnwick reads (%ju bytes) \n",
               kDeckName, max_bytes);
}

// ---------------------------------------------------------------------------
// The two curves

// What tells the Area curve's run from the A/R curve's: its name in the
// deck messages, its report headers and its failure lines.  A null header
// marks a section the curve does not have.
struct CurveSections {
  const char* name;
  const char* data_points;
  const char* position_beyond_360;   // a TT position beyond 360 ends the run with it
  const char* position_failure;
  const char *knot_d2, *d2, *curvature;
  const char *mean, *std_dev, *unusual_d2;
  const char *unusual_values, *total, *extra, *unified, *unified_unique;
  const char* q_name;  // the curve's value at the TT section position
};

constexpr CurveSections kAreaSections = {
    "Area",
    "",
    "\n Error:- main() - Area(Q1) - Q1 position is exceeding the range \n",
    "\n Error:- main() - Area(Q1) - cubic_spline() - returned by cubic spline \n",
    "\nd2x\n",
    "\nd2x By Analytical method:\n",
    "\nCurvature By Analytical method:\n",
    "\nMean:\n",
    "\nStandard Deviation:\n",
    "\nUnusual Derivative points\n",
    "\nUnusual Area\n",
    "\nTotal Area \n",
    "\nExtra Area \n",
    "\nUnified Area \n",
    "\nUnified Area After removing duplicates\n",
    "Q1",
};

constexpr CurveSections kRatioSections = {
    "A/R",
    "\n Data points of A_overR\n",
    nullptr,
    "\n Error:- main() - Area/R(Q2) - cubic_spline() - returned by cubic spline \n",
    nullptr,
    "\nd2x By Analytical method for A_overR:\n",
    nullptr,
    "\nMean of A_overR:\n",
    "\nStandard Deviation of A_overR:\n",
    "\nUnusual Derivative points for A_overR\n",
    "\nUnusual AoverR \n",
    "\nTotal AoverR \n",
    "\nExtra AoverR \n",
    "\nUnified AoverR \n",
    "\nUnified AoverR After removing duplicates\n",
    "Q2",
};

// One curve as the deck gives it.
struct CurveInput {
  PointList control;
  float factor = 0;
};

struct Deck {
  CurveInput area, ratio;
  float tt_position = 0;
};

// What the stages of one curve produce, in the order they produce it.
struct Curve {
  const CurveSections* sections = nullptr;
  PointList control;                     // the control points
  Spline spline;                         // fitted through them
  std::vector<float> sample_thetas;      // s + 1
  std::vector<float> sample_values;      // s
  float q = 0;                           // the value at the TT section position
  std::vector<float> d2;                 // dense second derivatives, s + 1
  Statistics statistics;                 // of d2[0..s-1]
  std::vector<int> unusual;              // sample indices of the unusual points
  PointList unusual_d2;                  // their thetas and second derivatives
  PointList unusual_values;              // their thetas and curve values
  PointList total, extra, unified;
  int samples() const { return static_cast<int>(sample_values.size()); }
};

// ---------------------------------------------------------------------------
// Deck

using CountReader = Status (*)(std::FILE* deck, int* count, int min_count, int max_count,
                               long* start);

// Reads a curve's point count and its points.  The Area points have always
// announced their storage's failure (`announce`).
bool read_curve(std::FILE* messages, const DeckText& source, std::FILE* deck,
                CountReader read_count, const char* curve, bool announce, int max_points,
                PointList& points) {
  char item[96];
  int count = 0;
  long start = 0;
  if (Status st = read_count(deck, &count, 2, max_points, &start); st != Status::ok) {
    std::snprintf(item, sizeof item, "the %s point count", curve);
    print_deck_error(messages, source, st, start, item, 2, max_points);
    return false;
  }
  const auto allocate = [&] {
    points.thetas.resize(count);
    points.values.resize(count);
  };
  if (announce) {
    announcing_failure(messages, allocate);
  } else {
    allocate();
  }
  int failed_index = 0;
  bool failed_theta = false;
  const Status st = read_point_pairs(deck, points.thetas.data(), points.values.data(), count,
                                     &failed_index, &failed_theta, &start);
  if (st == Status::ok) return true;
  std::snprintf(item, sizeof item, "the %s of %s control point %d", failed_theta ? "theta" : "value",
                curve, failed_index + 1);
  print_deck_error(messages, source, st, start, item);
  return false;
}

bool read_value(std::FILE* messages, const DeckText& source, std::FILE* deck, const char* item,
                float* value) {
  long start = 0;
  const Status st = read_label_value(deck, value, &start);
  if (st != Status::ok) print_deck_error(messages, source, st, start, item);
  return st == Status::ok;
}

// Reads the whole deck, or prints what could not be read.
bool read_deck(std::FILE* messages, const DeckText& source, std::FILE* deck, const RunLimits& limits,
               Deck* out) {
  const int max_points = limits.max_points;
  return read_curve(messages, source, deck, read_header_count, kAreaSections.name, true, max_points,
                    out->area.control) &&
         read_curve(messages, source, deck, read_label_count, kRatioSections.name, false, max_points,
                    out->ratio.control) &&
         read_value(messages, source, deck, "the Area deviation factor", &out->area.factor) &&
         read_value(messages, source, deck, "the A/R deviation factor", &out->ratio.factor) &&
         read_value(messages, source, deck, "the TT section position", &out->tt_position);
}

// ---------------------------------------------------------------------------
// Hints after a spline failure that ends the run

// The first pair of neighbouring points whose thetas do not increase by at
// least TINY (or are not numbers), as the spline's fit judges a width;
// -1 when every theta lies above the one before.
int first_non_increasing(const std::vector<float>& thetas) {
  for (std::size_t j = 0; j + 1 < thetas.size(); ++j) {
    const float width = static_cast<float>(double(thetas[j + 1]) - thetas[j]);
    if (!(width >= TINY)) return static_cast<int>(j);
  }
  return -1;
}

// The theta of the last sample the pass evaluates, sample s - 1.
float last_evaluated_theta(const Spline& spline) {
  const int s = sample_count(spline.knots());
  float theta = 0.0f;
  for (int k = 1; k < s; ++k) theta = next_sample_theta(theta, k, s, spline.exact_sample_thetas);
  return theta;
}

void print_hint(std::FILE* messages, const std::string& text) {
  std::fprintf(messages, "\n Hint: %s \n", text.c_str());
}

std::string hint_format(const char* format, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// After a failed sampling pass: thetas that do not increase strictly, or a
// curve that does not reach the first or the last sample.
void print_sampling_hint(std::FILE* messages, const char* curve, const PointList& control,
                         const Spline& spline, Status status) {
  const std::vector<float>& x = control.thetas;
  if (const int j = first_non_increasing(x); j >= 0) {
    print_hint(messages, hint_format("the %s thetas must increase strictly: point %d (%g) does not lie "
                                     "above point %d (%g)",
                                     curve, j + 2, double(x[j + 1]), j + 1, double(x[j])));
  } else if (status == Status::outside_knots && spline.knots() == control.size()) {
    const double first = x.front(), last = x.back();
    if (first >= 1e-05) {  // the first sample, 0, lies below the curve by the search's tolerance
      print_hint(messages, hint_format("the %s curve runs from %g to %g but its first sample is at 0: "
                                       "start it at 0 or below",
                                       curve, first, last));
    } else {
      print_hint(messages, hint_format("the %s curve runs from %g to %g but it is sampled up to %g: "
                                       "end it at 360 or beyond",
                                       curve, first, last, double(last_evaluated_theta(spline))));
    }
  }
}

// After a failed evaluation at the TT section position.
void print_position_hint(std::FILE* messages, const char* curve, const PointList& control,
                         float tt_position, Status status) {
  if (status != Status::outside_knots) return;
  const double first = control.thetas.front(), last = control.thetas.back();
  print_hint(messages, hint_format("the TT section position %g lies outside the %s curve, which runs "
                                   "from %g to %g: move it to at least %g and below %g, or to 360",
                                   double(tt_position), curve, first, last, first, last));
}

// ---------------------------------------------------------------------------
// Analysis of one curve

// Fits the spline, writes the sample table and takes the value at the TT
// section position; prints the failure that ends the run.
bool sample_and_locate(std::FILE* messages, SectionWriter& report, float tt_position,
                       Curve& curve) {
  const CurveSections& sections = *curve.sections;
  // Out before the fit, which may fail or run out of memory.
  report.text().text(sections.data_points);
  report.end_section();
  const int knots = curve.control.size();
  Status st = announcing_failure(messages, [&] {
    return fit_spline(curve.control.thetas, curve.control.values, &curve.spline);
  });
  if (st == Status::ok) st = sample_curve(report, curve.spline, curve.sample_thetas, curve.sample_values);
  if (st != Status::ok) {
    print_spline_failure(messages, st, knots);
    std::fprintf(messages, "\n Error:- main() - returned by cubic spline \n");
    print_sampling_hint(messages, sections.name, curve.control, curve.spline, st);
    return false;
  }
  if (sections.position_beyond_360 && tt_position > curve.sample_thetas[curve.samples() - 1]) {
    std::fprintf(messages, "%s", sections.position_beyond_360);
    return false;
  }
  st = value_at_position(curve.spline, curve.sample_thetas, curve.sample_values, tt_position, &curve.q);
  if (st != Status::ok) {
    print_spline_failure(messages, st, knots);
    std::fprintf(messages, "%s", sections.position_failure);
    print_position_hint(messages, sections.name, curve.control, tt_position, st);
    return false;
  }
  if (sections.knot_d2) write_values(report, sections.knot_d2, curve.spline.y2);
  return true;
}

// Runs every stage of one curve and writes its sections; false after the
// message that ends the run.
bool analyse(std::FILE* messages, SectionWriter& report, const CurveSections& sections,
             float tt_position, CurveInput input, Curve* out) {
  Curve& curve = *out;
  curve.sections = &sections;
  curve.control = std::move(input.control);
  // All sample storage is had before the first row is written.
  const int s = sample_count(curve.control.size());
  curve.sample_thetas.resize(s + 1);
  curve.sample_values.resize(s);
  curve.d2.resize(s + 1);
  std::vector<float> slopes, curvature;
  if (sections.curvature) {
    curvature.resize(s + 1);
    slopes.resize(s + 1);
  }
  if (!sample_and_locate(messages, report, tt_position, curve)) return false;
  // Each check follows the section that shows what it checks.
  const char* const name = sections.name;
  if (!finite_or_say(messages, name, "a sample", all_finite(curve.sample_values)) ||
      !finite_or_say(messages, name, sections.q_name, std::isfinite(curve.q))) {
    return false;
  }

  sample_second_derivatives(curve.spline, curve.d2);
  write_d2_section(report, sections.d2, curve.d2, curve.spline.exact_sample_thetas);
  if (!finite_or_say(messages, name, "a second derivative", all_finite(curve.d2))) return false;
  if (sections.curvature) {
    sample_slopes(curve.spline, slopes);
    compute_curvature(slopes, curve.d2, curvature);
    write_list(report, sections.curvature, curve.sample_thetas, curvature);
    if (!finite_or_say(messages, name, "a curvature", all_finite(curvature))) return false;
  }

  const std::span<const float> d2 = std::span<const float>(curve.d2).first(s);
  curve.statistics = mean_and_std(d2);
  // Each value without a line end of its own: the next header opens with one.
  report.text().text(sections.mean).fixed(curve.statistics.mean);
  report.text().text(sections.std_dev).fixed(curve.statistics.std_dev);
  report.end_section();
  if (!finite_or_say(messages, name, "the mean or the standard deviation",
                     std::isfinite(curve.statistics.mean) &&
                         std::isfinite(curve.statistics.std_dev))) {
    return false;
  }

  curve.unusual = find_unusual_points(d2, curve.statistics, input.factor);
  for (int i : curve.unusual) {
    curve.unusual_d2.thetas.push_back(curve.sample_thetas[i]);
    curve.unusual_d2.values.push_back(curve.d2[i]);
  }
  write_list(report, sections.unusual_d2, curve.unusual_d2);
  return true;
}

// ---------------------------------------------------------------------------
// Unification

// The curve's value at each theta; 0 after the spline's messages where it
// cannot be evaluated.
PointList values_at(std::FILE* messages, const Spline& spline, const std::vector<float>& thetas) {
  PointList valued{thetas, std::vector<float>(thetas.size(), 0.0f)};
  for (std::size_t i = 0; i < thetas.size(); ++i) {
    if (Status st = curve_value(spline, thetas[i], &valued.values[i]); st != Status::ok) {
      print_spline_failure(messages, st, spline.knots());
    }
  }
  return valued;
}

// Values the unusual points, then builds and writes the Total, Extra and
// Unified lists of both curves, Area first in each pair of sections but the
// last.
void unify(std::FILE* messages, SectionWriter& report, Curve& area, Curve& ratio) {
  const std::pair<Curve*, Curve*> pairs[] = {{&area, &ratio}, {&ratio, &area}};
  for (auto [own, other] : pairs) {
    own->unusual_values = values_at(messages, own->spline, own->unusual_d2.thetas);
    write_list(report, own->sections->unusual_values, own->unusual_values);
  }
  for (auto [own, other] : pairs) {
    own->total = merge_total(own->control, own->unusual_values);
    write_list(report, own->sections->total, own->total);
  }
  for (auto [own, other] : pairs) {
    own->extra = find_extra(own->total, other->total.thetas);
    write_list(report, own->sections->extra, own->extra);
  }
  for (auto [own, other] : pairs) {
    own->unified = merge_unified(own->total, values_at(messages, own->spline, other->extra.thetas));
    write_list(report, own->sections->unified, own->unified);
  }
  for (Curve* curve : {&ratio, &area}) {
    remove_duplicates(curve->unified);
    write_list(report, curve->sections->unified_unique, curve->unified);
  }
}

// Writes the unified data file once the report is safely out, then closes
// all three files; false after the message of a file that could not be
// written, which leaves the unified data file empty.
bool write_unified_file(flow::RunFiles& files, const SectionWriter& report, const Curve& area,
                        const Curve& ratio, float tt_position) {
  return files.finish(
      report.failed(),
      [&](std::FILE* file) {
        SectionWriter unified(file);
        // Each Area row takes the A/R record of its own theta.
        const std::vector<int> ratio_rows = pair_by_theta(area.unified.thetas, ratio.unified.thetas);
        write_unified_data(unified, area.unified, ratio.unified.values, tt_position, area.q,
                           ratio.q, ratio_rows);
        return !unified.failed();
      });
}

CurveSummary summarise_curve(const Curve& curve) {
  CurveSummary summary;
  summary.control_points = curve.control.size();
  summary.intervals = curve.control.size() - 1;
  summary.sample_count = curve.samples();
  summary.unusual_samples = curve.unusual;
  for (float theta : curve.unusual_d2.thetas) summary.unusual_thetas.push_back(double(theta));
  summary.last_control_theta = double(curve.control.thetas.back());
  return summary;
}

RunSummary summarise(const RunSetup& setup, float tt_position, const Curve& area,
                     const Curve& ratio) {
  return RunSummary{setup.folder / kReportName, setup.folder / kUnifiedName, double(tt_position),
                    double(area.q), double(ratio.q), summarise_curve(area),
                    summarise_curve(ratio)};
}

// ---------------------------------------------------------------------------
// The run

int run_deck(const RunSetup& setup, RunSummary* summary) {
  std::FILE* const messages = setup.messages;
  flow::RunFiles files(setup.folder, kFiles, messages, setup.sync_outputs);
  if (!files.all_open()) return kRunFailed;

  const std::uintmax_t max_bytes = max_deck_bytes(setup.limits.max_points);
  const DeckText text = files.read_deck(max_bytes);
  if (text.too_large) {
    print_deck_too_large(messages, max_bytes);
    return kRunFailed;
  }
  const DeckStream stream(text);
  Deck deck;
  if (!read_deck(messages, text, stream.file(), setup.limits, &deck)) return kRunFailed;

  const float tt = deck.tt_position;
  // The section writers are the output files' only buffers, both had
  // before the first row is written.
  std::setvbuf(files.report, nullptr, _IONBF, 0);
  std::setvbuf(files.unified, nullptr, _IONBF, 0);
  SectionWriter report(files.report);
  Curve area, ratio;
  if (!analyse(messages, report, kAreaSections, tt, std::move(deck.area), &area)) return kRunFailed;
  if (!analyse(messages, report, kRatioSections, tt, std::move(deck.ratio), &ratio)) return kRunFailed;
  unify(messages, report, area, ratio);
  if (!write_unified_file(files, report, area, ratio, tt)) return kRunFailed;
  if (summary) *summary = summarise(setup, tt, area, ratio);
  return kRunComplete;
}

}  // namespace

void print_spline_failure(std::FILE* messages, Status status, int knots) {
  switch (status) {
    case Status::narrow_interval:
      std::fprintf(messages, "\n Error: tria_diag_matrix: value get less then TINY=%12.6e", TINY);
      std::fprintf(messages, "\n Error: cubic spline");
      break;
    case Status::zero_first_pivot:
    case Status::small_pivot:
      std::fprintf(messages, status == Status::zero_first_pivot ? "\n error by tria_diag :- b[0] == 0 \n"
                                                                : "\n error by tria_diag :- f[k] < TINY \n");
      std::fprintf(messages, "\n error:- cubic_spline: error by tria_diag fucntion \n");
      break;
    case Status::too_few_knots:
      std::fprintf(messages, "\n Error: locate : Improper value of n=%d\n", knots);
      std::fprintf(messages, "\n Error:- cubic_spline: error by locate \n");
      break;
    case Status::outside_knots:
      std::fprintf(messages, "\n Error:- cubic_spline: x_value out of range returned by locate function \n");
      break;
    case Status::equal_knots:
      std::fprintf(messages, " Error: cubic_spline: Bad input of x values, they should be distinct \n");
      break;
    default:
      break;
  }
}

int run(const RunSetup& setup, RunSummary* summary) {
  try {
    return run_deck(setup, summary);
  } catch (const std::bad_alloc&) {
    std::fprintf(setup.messages, "\n Error:- main() - not enough memory for this deck \n");
    return kRunFailed;
  }
}

}  // namespace tarnwick
