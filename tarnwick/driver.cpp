// The run of Tarnwick: opens the deck, the report and the unified data file,
// reads the deck, analyses the Area and then the A/R curve, unifies their
// point lists and writes the unified data file.  Each stage computes; the
// report (report.h) formats each section as soon as its values are known,
// and every message of the run comes from messages.h.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/findings.h"
#include "common/large_buffers.h"
#include "common/run_files.h"
#include "common/summary.h"
#include "common/unified_rows.h"
#include "messages.h"
#include "report.h"
#include "stages.h"

namespace tarnwick {

namespace {

constexpr const char* kDeckName = kFiles.deck;
constexpr const char* kReportName = kFiles.report;
constexpr const char* kUnifiedName = kFiles.unified;

using flow::DeckStream;
using flow::DeckText;

// What every step of a run reaches: where its messages go, its limits and,
// once the deck is read, the report.
struct RunContext {
  std::FILE* messages;
  RunLimits limits;
  Report* report = nullptr;
  // The spline's out-of-range line was printed while unifying: a theta of
  // one curve lies beyond the other's knots.
  bool outside_knots_printed = false;
  bool* overflowed = nullptr;  // set when a result of finite values is not finite
  // Threads the analysis may use, the run's own (the sampling passes, the
  // summary and its rounding check); the results do not depend on it.
  int threads = 1;
};

// Storage that has always announced its own failure (the Area knot arrays
// and the working vectors of every spline fit): its message comes before the
// run's memory message.
template <typename Allocate>
auto announcing_failure(const RunContext& run, Allocate allocate) {
  try {
    return allocate();
  } catch (const std::bad_alloc&) {
    print_allocation_failure(run.messages);
    throw;
  }
}

// Reports a deck item that could not be read, with where it stands: the
// word found where the item begins (`start`, a position in the deck text).
void print_deck_error(const RunContext& run, const DeckText& source, Status status, long start,
                      const char* item, int min_count = 0, int max_count = 0) {
  // The end of what could be read of an unreadable deck is a read error.
  if (status == Status::missing && source.read_failed) status = Status::read_error;
  flow::print_deck_error(run.messages, kDeckName, source.bytes, to_read_status(status), start,
                         {item, min_count, max_count});
  if (status == Status::read_error) flow::print_reason(run.messages, kDeckName, source.error);
}

// A curve whose finite deck values make a result infinite or not a number
// ends the run: `what` names the result.
bool all_finite(std::span<const float> values) {
  for (float v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

bool finite_or_say(const RunContext& run, CurveId curve, const char* what, bool finite) {
  if (!finite) print_too_large_to_analyse(run.messages, curve, what);
  if (!finite && run.overflowed != nullptr) *run.overflowed = true;
  return finite;
}

// ---------------------------------------------------------------------------
// The two curves

// What tells the Area curve's run from the A/R curve's, besides its headers
// (report.cpp) and its lines (messages.cpp).
struct CurveKind {
  CurveId id;
  bool knot_d2;                       // the report lists the knot second derivatives
  bool curvature;                     // the curvature is computed and listed
  bool position_beyond_360_ends_run;  // a TT section position beyond 360 ends the run
};

constexpr CurveKind kArea = {CurveId::area, true, true, true};
constexpr CurveKind kRatio = {CurveId::ratio, false, false, false};

// What the stages of one curve produce, in the order they produce it.
struct Curve {
  const CurveKind* kind = nullptr;
  PointList control;  // the control points
  TypedPoints typed;  // as the deck typed them
  // The thetas of the s + 1 samples, shared with a curve of the same s.
  std::shared_ptr<const ThetaGrid> grid;
  Spline spline;                     // fitted through the control points
  std::vector<float> sample_values;  // s, at grid.running[0..s-1]
  float q = 0;                       // the value at the TT section position
  std::vector<float> d2;             // dense second derivatives, s + 1
  Statistics statistics;             // of d2[0..s-1]
  std::vector<int> unusual;          // sample indices of the unusual points
  PointList unusual_d2;              // their thetas and second derivatives
  PointList unusual_values;          // their thetas and curve values
  PointList total, extra, unified;
  int sample_count = 0;  // s, also once the per-sample lists are let go
  CurveId id() const { return kind->id; }
  int samples() const { return sample_count; }
};

// Lets go of a curve's per-sample lists, once nothing more is made of them.
void release_samples(Curve& curve) {
  std::vector<float>().swap(curve.sample_values);
  std::vector<float>().swap(curve.d2);
  curve.grid.reset();
}

// ---------------------------------------------------------------------------
// Deck

using CountReader = Status (*)(std::FILE* deck, int* count, int min_count, int max_count,
                               long* start);

// Reads a curve's point count and its points.  The Area points have always
// announced their storage's failure (`announce`).
bool read_curve(const RunContext& run, const DeckText& source, std::FILE* deck,
                CountReader read_count, CurveId curve, bool announce, CurveInput& input) {
  PointList& points = input.control;
  const int max_points = run.limits.max_points;
  int count = 0;
  long start = 0;
  if (Status st = read_count(deck, &count, 2, max_points, &start); st != Status::ok) {
    print_deck_error(run, source, st, start, point_count_item(curve).text, 2, max_points);
    return false;
  }
  const auto allocate = [&] {
    points.thetas.resize(count);
    points.values.resize(count);
  };
  if (announce) {
    announcing_failure(run, allocate);
  } else {
    allocate();
  }
  int failed_index = 0;
  bool failed_theta = false;
  const Status st =
      read_point_pairs(deck, points.thetas.data(), points.values.data(), count, &failed_index,
                       &failed_theta, &start, &input.typed, &source.bytes);
  if (st == Status::ok) return true;
  print_deck_error(run, source, st, start,
                   control_point_item(curve, failed_theta, failed_index).text);
  return false;
}

bool read_value(const RunContext& run, const DeckText& source, std::FILE* deck, const char* item,
                float* value) {
  long start = 0;
  const Status st = read_label_value(deck, value, &start);
  if (st != Status::ok) print_deck_error(run, source, st, start, item);
  return st == Status::ok;
}

// Reads the whole deck, or prints what could not be read.
bool read_deck(const RunContext& run, const DeckText& source, std::FILE* deck, Deck* out) {
  return read_curve(run, source, deck, read_header_count, CurveId::area, true, out->area) &&
         read_curve(run, source, deck, read_label_count, CurveId::ratio, false, out->ratio) &&
         read_value(run, source, deck, kAreaFactorItem, &out->area.factor) &&
         read_value(run, source, deck, kRatioFactorItem, &out->ratio.factor) &&
         read_value(run, source, deck, kPositionItem, &out->tt_position);
}

// A deck longer than any the point limit allows is refused before it is
// read; otherwise its items are read from a stream over its text.
bool read_text(const RunContext& run, const DeckText& text, Deck* out) {
  const std::uintmax_t max_bytes = max_deck_bytes(run.limits.max_points);
  if (text.too_large) {
    print_deck_too_large(run.messages, max_bytes);
    return false;
  }
  const DeckStream stream(text);
  return read_deck(run, text, stream.file(), out);
}

// ---------------------------------------------------------------------------
// Hints after a spline failure that ends the run

// After a failed sampling pass: thetas that do not increase strictly (the
// fit's narrow pair), or a curve that does not reach the first or the last
// sample.
void print_sampling_hint(const RunContext& run, const Curve& curve, const FitResult& fit,
                         Status status) {
  const std::vector<float>& x = curve.control.thetas;
  if (const int j = fit.narrow_pair; j >= 0) {
    print_increasing_hint(run.messages, curve.id(), j, x[j], x[j + 1]);
  } else if (status == Status::outside_knots && curve.spline.knots() == curve.control.size()) {
    const double first = x.front(), last = x.back();
    if (first >= 1e-05) {  // the first sample, 0, lies below the curve by the search's tolerance
      print_first_sample_hint(run.messages, curve.id(), first, last);
    } else {
      // The last sample the pass evaluates, s - 1.
      const double sampled_to = curve.grid->running[curve.samples() - 1];
      print_last_sample_hint(run.messages, curve.id(), first, last, sampled_to);
    }
  }
}

// ---------------------------------------------------------------------------
// Analysis of one curve

// Fits the spline, samples it and takes the value at the TT section
// position, writing the sample table; prints the failure that ends the run.
bool sample_and_locate(RunContext& run, float tt_position, Curve& curve) {
  Report& report = *run.report;
  // Out before the fit, which may fail or run out of memory.
  report.data_points(curve.id());
  const int knots = curve.control.size();
  const FitResult fit = announcing_failure(
      run, [&] { return fit_spline(curve.control.thetas, curve.control.values, &curve.spline); });
  Status st = fit.status;
  if (st == Status::ok) {
    int evaluated = 0;
    st = sample_curve(curve.spline, *curve.grid, curve.sample_values, &evaluated, run.threads);
    // The rows before a failure stay in the report.
    report.sample_table(
        *curve.grid, std::span<const float>(curve.sample_values).first(evaluated),
        st == Status::ok ? std::optional<float>(curve.spline.y.back()) : std::nullopt);
  }
  if (st != Status::ok) {
    print_spline_failure(run.messages, st, knots);
    print_sampling_failure(run.messages);
    print_sampling_hint(run, curve, fit, st);
    return false;
  }
  if (curve.kind->position_beyond_360_ends_run && tt_position > kClosingTheta) {
    print_position_beyond_range(run.messages);
    return false;
  }
  st = value_at_position(curve.spline, tt_position, &curve.q);
  if (st != Status::ok) {
    print_spline_failure(run.messages, st, knots);
    print_position_failure(run.messages, curve.id());
    if (st == Status::outside_knots) {
      print_position_hint(run.messages, curve.id(), tt_position, curve.control.thetas.front(),
                          curve.control.thetas.back());
    }
    return false;
  }
  if (curve.kind->knot_d2) report.knot_d2(curve.spline.y2);
  return true;
}

// Runs every stage of one curve, its sections written as they are known;
// false after the message that ends the run.
bool analyse(RunContext& run, const CurveKind& kind, float tt_position, CurveInput input,
             Curve* out, const std::shared_ptr<const ThetaGrid>& made = nullptr) {
  Report& report = *run.report;
  Curve& curve = *out;
  curve.kind = &kind;
  curve.control = std::move(input.control);
  curve.typed = std::move(input.typed);
  // All sample storage is had before the first row is written.
  const int s = sample_count(curve.control.size());
  curve.sample_count = s;
  curve.grid =
      made && made->intervals() == s ? made : std::make_shared<const ThetaGrid>(theta_grid(s));
  flow::resize_large(curve.sample_values, s);
  flow::resize_large(curve.d2, s + 1);
  // A report that formats nothing needs no curvature, only whether each is
  // finite (curvature_finite).
  std::vector<float> slopes, curvature;
  if (kind.curvature) {
    flow::resize_large(slopes, s + 1);
    if (!report.discards()) flow::resize_large(curvature, s + 1);
  }
  if (!sample_and_locate(run, tt_position, curve)) return false;
  // Each check follows the section that shows what it checks.
  if (!finite_or_say(run, kind.id, "a sample", all_finite(curve.sample_values)) ||
      !finite_or_say(run, kind.id, kind.id == CurveId::area ? "Q1" : "Q2",
                     std::isfinite(curve.q))) {
    return false;
  }

  sample_second_derivatives(curve.spline, *curve.grid, curve.d2, run.threads);
  report.d2(kind.id, *curve.grid, curve.d2);
  if (!finite_or_say(run, kind.id, "a second derivative", all_finite(curve.d2))) return false;
  if (kind.curvature) {
    sample_slopes(curve.spline, *curve.grid, slopes, run.threads);
    bool finite = false;
    if (report.discards()) {
      finite = curvature_finite(slopes);
    } else {
      compute_curvature(slopes, curve.d2, curvature);
      report.curvature(*curve.grid, curvature);
      finite = all_finite(curvature);
    }
    if (!finite_or_say(run, kind.id, "a curvature", finite)) return false;
  }

  const std::span<const float> d2 = std::span<const float>(curve.d2).first(s);
  curve.statistics = mean_and_std(d2);
  report.statistics(kind.id, curve.statistics);
  if (!finite_or_say(
          run, kind.id, "the mean or the standard deviation",
          std::isfinite(curve.statistics.mean) && std::isfinite(curve.statistics.std_dev))) {
    return false;
  }

  curve.unusual = find_unusual_points(d2, curve.statistics, input.factor);
  for (int i : curve.unusual) {
    curve.unusual_d2.thetas.push_back(curve.grid->sample_theta(i));
    curve.unusual_d2.values.push_back(curve.d2[i]);
  }
  report.unusual_d2(kind.id, curve.unusual_d2);
  return true;
}

// ---------------------------------------------------------------------------
// Unification

// The curve's value at each theta; 0 after the spline's messages where it
// cannot be evaluated.
PointList values_at(RunContext& run, const Spline& spline, const std::vector<float>& thetas) {
  PointList valued{thetas, std::vector<float>(thetas.size(), 0.0f)};
  curve_values(spline, thetas, valued.values, [&run, &spline](Status st) {
    print_spline_failure(run.messages, st, spline.knots());
    if (st == Status::outside_knots) run.outside_knots_printed = true;
  });
  return valued;
}

// Values the unusual points, then builds the Total, Extra and Unified lists
// of both curves, each written as it is made, Area first in each pair of
// sections but the last.
void unify(RunContext& run, Curve& area, Curve& ratio) {
  Report& report = *run.report;
  const std::pair<Curve*, Curve*> pairs[] = {{&area, &ratio}, {&ratio, &area}};
  for (auto [own, other] : pairs) {
    own->unusual_values = values_at(run, own->spline, own->unusual_d2.thetas);
    report.unusual_values(own->id(), own->unusual_values);
  }
  for (auto [own, other] : pairs) {
    own->total = merge_total(own->control, own->unusual_values);
    report.total(own->id(), own->total);
  }
  for (auto [own, other] : pairs) {
    own->extra = find_extra(own->total, other->total.thetas);
    report.extra(own->id(), own->extra);
  }
  for (auto [own, other] : pairs) {
    own->unified = merge_unified(own->total, values_at(run, own->spline, other->extra.thetas));
    report.unified(own->id(), own->unified);
  }
  for (auto [own, other] : pairs) {  // the Unified lists are made of them all
    own->total = PointList{};
    own->extra = PointList{};
  }
  for (Curve* curve : {&ratio, &area}) {
    remove_duplicates(curve->unified);
    report.unified_unique(curve->id(), curve->unified);
  }
}

// Both curves and their unification, each section written to the run's
// report as soon as its values are known; false after the message that ends
// the run.
bool analyse_curves(RunContext& run, Deck& deck, Curve& area, Curve& ratio) {
  const float tt = deck.tt_position;
  if (!analyse(run, kArea, tt, std::move(deck.area), &area)) return false;
  if (!analyse(run, kRatio, tt, std::move(deck.ratio), &ratio, area.grid)) return false;
  unify(run, area, ratio);
  return true;
}

// ---------------------------------------------------------------------------
// Both curves at once, for an analysis whose report formats nothing

// Messages held in memory, printed later or dropped.
class HeldMessages {
 public:
  HeldMessages() : file_(open_memstream(&buffer_, &size_)) {}
  ~HeldMessages() {
    if (file_ != nullptr) std::fclose(file_);
    std::free(buffer_);
  }
  HeldMessages(const HeldMessages&) = delete;
  HeldMessages& operator=(const HeldMessages&) = delete;

  std::FILE* file() const { return file_; }
  // Prints what was held to `out`.
  void print(std::FILE* out) {
    std::fflush(file_);
    if (size_ > 0) std::fwrite(buffer_, 1, size_, out);
  }

 private:
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

// Runs `work` on a thread of its own, or here when none can be started;
// join() waits for it and hands on what it threw.
class Beside {
 public:
  template <typename Work>
  explicit Beside(Work work) : work_(std::move(work)) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      run();  // no thread: the work is done before the caller's own
    }
  }
  ~Beside() {
    if (thread_.joinable()) thread_.join();
  }
  Beside(const Beside&) = delete;
  Beside& operator=(const Beside&) = delete;

  void join() {
    if (thread_.joinable()) thread_.join();
    if (error_) std::rethrow_exception(error_);
  }

 private:
  void run() {
    try {
      work_();
    } catch (...) {
      error_ = std::current_exception();
    }
  }
  std::function<void()> work_;
  std::exception_ptr error_;
  std::thread thread_;
};

// The threads each of two side-by-side tasks may use of `threads`.
int half_of(int threads) { return std::max(1, threads / 2); }

// analyse_curves with the A/R curve analysed beside the Area curve.  Its
// messages are held back and printed once the Area curve is done, and only
// when the Area curve completed, as when the curves run one after the
// other; so is a failure to allocate.
bool analyse_curves_beside(RunContext& run, Deck& deck, Curve& area, Curve& ratio) {
  HeldMessages held;
  if (held.file() == nullptr) throw std::bad_alloc();
  Report quiet;  // formats nothing, as the run's own
  bool overflowed = false;
  RunContext ratio_run{held.file(), run.limits};
  ratio_run.report = &quiet;
  ratio_run.overflowed = &overflowed;
  ratio_run.threads = half_of(run.threads);
  RunContext area_run = run;
  area_run.threads = half_of(run.threads);
  const float tt = deck.tt_position;
  bool ratio_complete = false;
  Beside beside(
      [&] { ratio_complete = analyse(ratio_run, kRatio, tt, std::move(deck.ratio), &ratio); });
  const bool area_complete = analyse(area_run, kArea, tt, std::move(deck.area), &area);
  if (!area_complete) {
    try {
      beside.join();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the A/R curve would not have been reached
    }
    return false;
  }
  try {
    beside.join();
  } catch (...) {
    held.print(run.messages);
    throw;
  }
  held.print(run.messages);
  if (overflowed && run.overflowed != nullptr) *run.overflowed = true;
  if (!ratio_complete) return false;
  unify(run, area, ratio);
  return true;
}

// Single-precision values as doubles, exactly: what the shared rules and
// the summary take.
std::vector<double> widened(const std::vector<float>& list) {
  return std::vector<double>(list.begin(), list.end());
}

// The unified data file's rows, worked out once for the file and the
// summary: each Area row takes the A/R record of its own theta, and the
// rows go in increasing theta, each theta once.
flow::UnifiedPlan plan_rows(const Curve& area, const Curve& ratio) {
  const std::vector<double> rows = widened(area.unified.thetas);
  const std::vector<double> other = widened(ratio.unified.thetas);
  return flow::plan_unified_rows(rows, other);
}

// Writes the unified data file once the report is safely out; false after
// the message of a file that could not be written, which leaves the
// unified data file empty.
bool write_unified_file(flow::RunFiles& files, const Report& report, const Curve& area,
                        const Curve& ratio, float tt_position, const flow::UnifiedPlan& plan) {
  return files.write_unified(report.failed(), [&](std::FILE* file) {
    flow::SectionWriter unified(file, flow::SectionWriter::kFileChunk);
    write_unified_data(unified, area.unified, ratio.unified.values, tt_position, area.q, ratio.q,
                       plan.paired, plan.order);
    return !unified.failed();
  });
}

// What the summary, the results file and the table need of one curve; with
// `every_sample` also the samples the statistics saw.
CurveSummary summarise_curve(const Curve& curve, float factor, bool every_sample, int threads) {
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
    // As the sample table shows them: the last closes at 360 with the last
    // control value.
    flow::assign_large(summary.sample_thetas, curve.grid->running.begin(),
                       curve.grid->running.begin() + s);
    if (s > 0) summary.sample_thetas.back() = curve.grid->sample_theta(s - 1);
    flow::assign_large(summary.sample_values, curve.sample_values.begin(),
                       curve.sample_values.end());
    if (s > 0) summary.sample_values.back() = curve.spline.y.back();
    flow::assign_large(summary.sample_d2, tested.begin(), tested.end());
  }
  if (s >= 1) summary.sample_step = curve.grid->sample_theta(1) - curve.grid->sample_theta(0);
  summary.typed_resolution = curve.typed.resolution;
  flow::FindingRules rules = finding_rules(summary);
  rules.rounding = measure_rounding(curve.spline, *curve.grid, tested, curve.statistics,
                                    curve.typed, curve.unusual, threads);
  flow::classify_unusual(summary, rules, threads);
  return summary;
}

// Summarises both curves; each curve's per-sample lists are let go once
// its summary is made (the summary holds what it keeps of them).
void summarise(const RunContext& run, const RunSetup& setup, const Deck& deck, float tt_position,
               Curve& area, Curve& ratio, const flow::UnifiedPlan& plan, RunSummary* summary) {
  const bool every_sample = setup.detail == flow::Detail::every_sample;
  summary->report = setup.folder / kReportName;
  summary->unified = setup.folder / kUnifiedName;
  summary->tt_position = double(tt_position);
  summary->q1 = double(area.q);
  summary->q2 = double(ratio.q);
  if (run.threads > 1 && every_sample) {
    // The curves are summarised side by side (neither reads the other), so
    // that the copies of their samples, bound by fresh memory, overlap.
    const int threads = half_of(run.threads);
    Beside beside([&] {
      summary->ratio = summarise_curve(ratio, deck.ratio.factor, every_sample, threads);
      release_samples(ratio);
    });
    summary->area = summarise_curve(area, deck.area.factor, every_sample, threads);
    release_samples(area);
    beside.join();
  } else {
    // One after the other, each on all the threads: one curve's rounding
    // check holds its lists at a time, beside the other's samples only, and
    // it is about as fast on all of them.
    summary->area = summarise_curve(area, deck.area.factor, every_sample, run.threads);
    release_samples(area);
    summary->ratio = summarise_curve(ratio, deck.ratio.factor, every_sample, run.threads);
    release_samples(ratio);
  }
  summary->warnings.clear();
  if (run.outside_knots_printed) summary->warnings.emplace_back(kOutsideKnotsLine);
  // The rows of the unified data file, in its order: each Area row with the
  // A/R record of its theta.
  summary->unified_rows.clear();
  summary->complete = true;
  if (setup.detail == flow::Detail::summary) return;  // only the results file shows them
  const std::vector<double> thetas = widened(area.unified.thetas);
  const std::vector<double> values = widened(area.unified.values);
  const std::vector<double> other = widened(ratio.unified.values);
  summary->unified_rows =
      flow::unified_rows(plan, {thetas, values, other, true}, double(area.q), double(ratio.q));
}

// ---------------------------------------------------------------------------
// The run

int run_deck(const RunSetup& setup, RunSummary* summary) {
  RunContext run{setup.messages, setup.limits};
  run.threads = std::max(1, setup.threads);
  flow::RunFiles files(setup, kFiles);
  if (!files.all_open()) return kRunFailed;

  Deck deck;
  {
    // The text goes once read: a large deck's is as long as a per-sample
    // list.
    const DeckText text = files.read_deck(max_deck_bytes(setup.limits.max_points));
    if (summary) {
      summary->values_single = true;
      flow::record_title(text, summary->inputs);
    }
    if (!read_text(run, text, &deck)) return kRunFailed;
  }
  flow::apply_overrides(setup.overrides, deck.area.factor, deck.ratio.factor, deck.tt_position,
                        deck.area.control.size(), deck.ratio.control.size(),
                        summary ? &summary->inputs : nullptr);

  Report report(files.report, setup.threads);
  run.report = &report;
  Curve area, ratio;
  if (!analyse_curves(run, deck, area, ratio)) return kRunFailed;
  const flow::UnifiedPlan plan = plan_rows(area, ratio);
  if (!write_unified_file(files, report, area, ratio, deck.tt_position, plan)) return kRunFailed;
  if (summary) {
    // Summarised before the outputs are committed, since the results file
    // is committed with them.  No memory for the summary leaves the run
    // complete, with its summary marked lost.
    try {
      // The sample values were the report's: a summary that does not keep
      // every sample needs them no more.
      if (setup.detail != flow::Detail::every_sample) {
        std::vector<float>().swap(area.sample_values);
        std::vector<float>().swap(ratio.sample_values);
      }
      summarise(run, setup, deck, deck.tt_position, area, ratio, plan, summary);
    } catch (const std::bad_alloc&) {
      summary->lose();
    }
  }
  if (!files.commit()) return kRunFailed;
  return kRunComplete;
}

}  // namespace

int run(const RunSetup& setup, RunSummary* summary) {
  try {
    return run_deck(setup, summary);
  } catch (const std::bad_alloc&) {
    print_out_of_memory(setup.messages);
    return kRunFailed;
  }
}

bool read_deck_text(const DeckText& text, std::FILE* messages, const RunLimits& limits,
                    Deck* deck) {
  const RunContext run{messages, limits};
  try {
    return read_text(run, text, deck);
  } catch (const std::bad_alloc&) {
    print_out_of_memory(messages);
    return false;
  }
}

bool read_deck_curves(const flow::DeckText& text, std::FILE* messages, flow::DeckCurves* out) {
  Deck deck;
  if (!read_deck_text(text, messages, RunLimits{}, &deck)) return false;
  out->area_theta = widened(deck.area.control.thetas);
  out->area_value = widened(deck.area.control.values);
  out->ratio_theta = widened(deck.ratio.control.thetas);
  out->ratio_value = widened(deck.ratio.control.values);
  out->area_typed_resolution = deck.area.typed.resolution;
  out->ratio_typed_resolution = deck.ratio.typed.resolution;
  out->area_factor = double(deck.area.factor);
  out->ratio_factor = double(deck.ratio.factor);
  out->tt_position = double(deck.tt_position);
  return true;
}

int analyse_deck(Deck deck, std::FILE* messages, int threads, flow::Detail detail,
                 RunSummary* summary) {
  try {
    RunContext run{messages, RunLimits{}};
    if (summary != nullptr) run.overflowed = &summary->overflowed;
    run.threads = std::max(1, threads);
    Report report;  // formats nothing
    run.report = &report;
    Curve area, ratio;
    const bool complete = run.threads > 1 ? analyse_curves_beside(run, deck, area, ratio)
                                          : analyse_curves(run, deck, area, ratio);
    if (!complete) return kRunFailed;
    if (summary) {
      RunSetup setup;
      setup.detail = detail;
      const flow::UnifiedPlan plan =
          detail == flow::Detail::summary ? flow::UnifiedPlan{} : plan_rows(area, ratio);
      summarise(run, setup, deck, deck.tt_position, area, ratio, plan, summary);
    }
    return kRunComplete;
  } catch (const std::bad_alloc&) {
    print_out_of_memory(messages);
    return kRunFailed;
  }
}

}  // namespace tarnwick
