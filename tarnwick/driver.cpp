// The run of Tarnwick: opens the deck, the report and the unified data file,
// reads the deck, analyses the Area and then the A/R curve, unifies their
// point lists and writes the unified data file.  Each report section is
// written as soon as it is known; every message of the run is printed here.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/findings.h"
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

  sample_second_derivatives(curve.spline, curve.d2);
  write_d2_section(report, sections.d2, curve.d2, curve.spline.exact_sample_thetas);
  if (sections.curvature) {
    sample_slopes(curve.spline, slopes);
    compute_curvature(slopes, curve.d2, curvature);
    write_list(report, sections.curvature, curve.sample_thetas, curvature);
  }

  const std::span<const float> d2 = std::span<const float>(curve.d2).first(s);
  curve.statistics = mean_and_std(d2);
  // Each value without a line end of its own: the next header opens with one.
  report.text().text(sections.mean).fixed(curve.statistics.mean);
  report.text().text(sections.std_dev).fixed(curve.statistics.std_dev);
  report.end_section();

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
      },
      flow::UnifiedAfterFailure::emptied);
}

// What the summary, the results file and the table need of one curve; with
// `every_sample` also the samples the statistics saw.
CurveSummary summarise_curve(const Curve& curve, float factor, bool every_sample) {
  CurveSummary summary;
  const int n = curve.control.size();
  const int s = curve.samples();
  summary.control_points = n;
  summary.intervals = n - 1;
  summary.sample_count = s;
  summary.unusual_samples = curve.unusual;
  for (float theta : curve.unusual_d2.thetas) summary.unusual_thetas.push_back(double(theta));
  summary.last_control_theta = double(curve.control.thetas.back());
  summary.control_thetas.assign(curve.control.thetas.begin(), curve.control.thetas.end());
  summary.control_values.assign(curve.control.values.begin(), curve.control.values.end());
  summary.factor = factor;
  summary.mean = curve.statistics.mean;
  summary.std_dev = curve.statistics.std_dev;
  summary.unusual_d2 = curve.unusual_d2.values;
  summary.unusual_values.assign(curve.unusual_values.values.begin(),
                                curve.unusual_values.values.end());
  const std::span<const float> tested = std::span<const float>(curve.d2).first(s);
  if (every_sample) {
    summary.sample_thetas.assign(curve.sample_thetas.begin(), curve.sample_thetas.begin() + s);
    summary.sample_values.assign(curve.sample_values.begin(), curve.sample_values.end());
    summary.sample_d2.assign(tested.begin(), tested.end());
  }
  // The natural ends hold the second derivative at 0 at the first and the
  // last knot; its pull reaches through the first two and the last two
  // intervals.
  const std::vector<float>& x = curve.control.thetas;
  summary.end_low = double(x[std::min(2, n - 1)]);
  summary.end_high = double(x[std::max(n - 3, 0)]);
  // Values and thetas held in single precision; the spline's system turns
  // a value error e into at most 12 e / h^2 in a knot second derivative
  // (h the narrowest interval), and each second derivative is rounded to
  // single precision in the solve, the knot store and the two halves of
  // its interpolation.
  flow::RoundingModel model;
  model.values_single = true;
  model.value_roundings = 1;
  model.d2_gain = 12;
  model.spacing = 0;
  for (int i = 0; i + 1 < n; ++i) {
    const double h = double(x[i + 1]) - x[i];
    if (i == 0 || h < model.spacing) model.spacing = h;
  }
  model.d2_roundings = 8;
  flow::classify_unusual(summary, model, tested);
  return summary;
}

void summarise(const RunSetup& setup, const Deck& deck, float tt_position, const Curve& area,
               const Curve& ratio, RunSummary* summary) {
  const bool every_sample = setup.detail == flow::Detail::every_sample;
  summary->report = setup.folder / kReportName;
  summary->unified = setup.folder / kUnifiedName;
  summary->tt_position = double(tt_position);
  summary->q1 = double(area.q);
  summary->q2 = double(ratio.q);
  summary->area = summarise_curve(area, deck.area.factor, every_sample);
  summary->ratio = summarise_curve(ratio, deck.ratio.factor, every_sample);
  // The rows of the unified data file: each Area row with the A/R record of
  // its theta.
  const std::vector<int> ratio_rows = pair_by_theta(area.unified.thetas, ratio.unified.thetas);
  summary->unified_rows.clear();
  for (int k = 0; k < area.unified.size(); ++k) {
    const int j = ratio_rows[k];
    const bool paired = j >= 0 && j < ratio.unified.size();
    flow::UnifiedRow row;
    row.theta = double(area.unified.thetas[k]);
    row.area = double(area.unified.values[k]);
    row.ratio = paired ? double(ratio.unified.values[j]) : double(NAN);
    row.area_over_q1 = double(area.unified.values[k]) / area.q;
    row.ratio_over_q2 = paired ? double(ratio.unified.values[j]) / ratio.q : double(NAN);
    summary->unified_rows.push_back(row);
  }
  summary->complete = true;
}

// The deck's first line, and whether there is one.
void summarise_title(const DeckText& text, RunSummary* summary) {
  summary->values_single = true;
  const std::string& bytes = text.bytes;
  summary->inputs.title_read = !bytes.empty();
  std::string title = bytes.substr(0, bytes.find('\n'));
  if (!title.empty() && title.back() == '\r') title.pop_back();
  summary->inputs.title = title;
}

// Puts the command line's values in place of the deck's and notes what the
// run uses.
void use_overrides(const flow::Overrides& given, Deck& deck, RunSummary* summary) {
  flow::RunInputs inputs;
  inputs.title_read = summary ? summary->inputs.title_read : false;
  if (summary) inputs.title = summary->inputs.title;
  inputs.deck_area_factor = deck.area.factor;
  inputs.deck_ratio_factor = deck.ratio.factor;
  inputs.deck_tt_position = double(deck.tt_position);
  if (given.area_factor) deck.area.factor = *given.area_factor;
  if (given.ratio_factor) deck.ratio.factor = *given.ratio_factor;
  if (given.tt_position) deck.tt_position = *given.tt_position;
  if (summary == nullptr) return;
  inputs.deck_read = true;
  inputs.area_count = deck.area.control.size();
  inputs.ratio_count = deck.ratio.control.size();
  inputs.area_factor = deck.area.factor;
  inputs.ratio_factor = deck.ratio.factor;
  inputs.tt_position = double(deck.tt_position);
  inputs.overrides = given;
  summary->inputs = inputs;
}

// ---------------------------------------------------------------------------
// The run

int run_deck(const RunSetup& setup, RunSummary* summary) {
  std::FILE* const messages = setup.messages;
  flow::RunFiles files(setup.folder, kFiles, messages);
  if (!files.all_open()) return kRunFailed;

  const DeckText text = flow::read_whole(files.deck);
  if (summary) summarise_title(text, summary);
  const DeckStream stream(text);
  Deck deck;
  if (!read_deck(messages, text, stream.file(), setup.limits, &deck)) return kRunFailed;
  use_overrides(setup.overrides, deck, summary);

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
  if (summary) summarise(setup, deck, tt, area, ratio, summary);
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
