// The run driver of Oxmere: opens the deck and the two output files, reads
// the whole deck, analyses the Area curve, then the A/R curve, then unifies
// the two point lists.  Each stage computes; the report (report.h) formats
// every intermediate table as soon as its stage has run, and every message
// of the run comes from messages.h, printed to the run's message stream.
// Every error returns a status up to run(), and nothing here ends the
// process.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/findings.h"
#include "common/run_files.h"
#include "common/summary.h"
#include "common/unified_rows.h"
#include "messages.h"
#include "report.h"
#include "stages.h"

namespace oxmere {

namespace {

constexpr const char* kDeckName = kFiles.deck;

using flow::DeckStream;
using flow::DeckText;

// What every step of a run reaches: where its messages go, the most
// intervals a curve may have, the threads each batch of curve points may
// use and, once the deck is read, the report.
struct RunContext {
  std::FILE* messages;
  int max_intervals;
  int threads;
  Report* report = nullptr;
  bool* overflowed = nullptr;  // set when a result of finite values is not finite
};

// ---------------------------------------------------------------------------
// The two curves

// What differs between the two curves besides their headers (report.cpp)
// and names (messages.cpp): the precision of the parameter at the unusual
// thetas.
struct CurveKind {
  CurveId id;
  CurveParameter at_unusual_parameter;
  const char* q_name;  // the curve's value at the TT section position
};

constexpr CurveKind kArea = {CurveId::area, CurveParameter::double_precision, "Q1"};
constexpr CurveKind kRatio = {CurveId::ratio, CurveParameter::single_precision, "Q2"};

// One curve of the run: what the deck gives, then what each stage made.
struct Curve {
  std::vector<CurvePoint> control;     // n + 1 points at thetas i * (360 div n), or i * 360 / n
  TypedValues typed;                   // the control values as the deck typed them
  float factor = 0.0f;                 // deviation factor of the unusual-point test
  std::vector<CurvePoint> samples;     // s + 1 = 11 n + 1 records
  std::vector<CurvePoint> on_control;  // the curve at its control thetas, when made early
  std::vector<float> d2;               // at each sample; d2[0..s-1] cut to ten decimals
  Statistics statistics;               // of d2[0..s-1]
  UnusualPoints unusual;
  std::vector<CurvePoint> at_unusual;  // the curve at the unusual thetas
  std::vector<CurvePoint> total;       // control and unusual points, on the curve
  double at_position = 0.0;            // Q1 or Q2: the curve at the TT section position
};

struct Deck {
  Curve area;
  Curve ratio;
  double tt_position = 0.0;
  bool exact_thetas = false;  // the control thetas are exact_control_theta's
};

// Moves every control point to exact_control_theta (--exact-thetas).
void place_exact_thetas(Deck& deck) {
  deck.exact_thetas = true;
  for (Curve* curve : {&deck.area, &deck.ratio}) {
    const int count = static_cast<int>(curve->control.size());
    for (int i = 0; i < count; ++i) curve->control[i].theta = exact_control_theta(i, count);
  }
}

// ---------------------------------------------------------------------------
// Reading the deck

// The reading of one deck: the stream over its text and what an error line
// needs.
struct DeckReading {
  std::FILE* stream;
  const DeckText& text;
  const RunContext& run;

  // The reader's status, or a read error where the file could not be read
  // through and the read has come to the end of what was read.
  Status checked(Status status) const {
    if (text.read_failed && std::feof(stream)) return Status::read_error;
    return status;
  }

  // True for a good read; otherwise prints what went wrong with `item`,
  // whose read began at `start`.
  bool reported(Status status, const char* item, long start) const {
    status = checked(status);
    if (status == Status::ok) return true;
    flow::print_deck_error(run.messages, kDeckName, text.bytes, to_read_status(status), start,
                           {item, 1, run.max_intervals});
    if (status == Status::read_error) flow::print_reason(run.messages, kDeckName, text.error);
    return false;
  }
};

// A curve's interval count (read by `read_count`, checked against
// 1..max_intervals) and its control values.
bool read_curve(const DeckReading& in, Status (*read_count)(std::FILE*, int*, long*), CurveId id,
                Curve& curve) {
  int intervals = 0;
  long start = 0;
  Status status = in.checked(read_count(in.stream, &intervals, &start));
  if (status == Status::ok && (intervals < 1 || intervals > in.run.max_intervals)) {
    status = Status::out_of_range;
  }
  if (!in.reported(status, interval_count_item(id).text, start)) return false;

  const int count = intervals + 1;
  curve.control.resize(count);
  int read = 0;
  status = read_control_values(in.stream, curve.control.data(), count, &read, &start, &curve.typed,
                               &in.text.bytes);
  return in.reported(status, control_value_item(id, read + 1, count).text, start);
}

// Reads the whole deck from `stream` over `text`; an empty optional after an
// error line.
std::optional<Deck> read_deck(const RunContext& run, const DeckText& text, std::FILE* stream) {
  const DeckReading in{stream, text, run};

  Deck deck;
  if (!read_curve(in, read_header_count, CurveId::area, deck.area) ||
      !read_curve(in, read_line_count, CurveId::ratio, deck.ratio)) {
    return std::nullopt;
  }
  float tt_position = 0.0f;
  long start = 0;
  Status status = read_line_value(stream, &deck.area.factor, &start);
  if (!in.reported(status, kAreaFactorItem, start)) return std::nullopt;
  status = read_label_line_value(stream, &deck.ratio.factor, &start);
  if (!in.reported(status, kRatioFactorItem, start)) return std::nullopt;
  status = read_label_value(stream, &tt_position, &start);
  if (!in.reported(status, kPositionItem, start)) return std::nullopt;
  deck.tt_position = tt_position;
  return deck;
}

// A deck longer than any the interval limit allows is refused before it is
// read; otherwise its items are read from a stream over its text.
std::optional<Deck> read_text(const RunContext& run, const DeckText& text) {
  if (text.too_large) {
    print_deck_too_large(run.messages, max_deck_bytes(run.max_intervals));
    return std::nullopt;
  }
  const DeckStream stream(text);
  return read_deck(run, text, stream.file());
}

// ---------------------------------------------------------------------------
// Analysing a curve

// A curve whose finite deck values make a result infinite or not a number
// ends the run; `what` names the result.
template <typename Values, typename Value>
bool all_finite(const Values& values, Value value_of) {
  for (const auto& v : values) {
    if (!std::isfinite(value_of(v))) return false;
  }
  return true;
}

bool finite_or_say(const RunContext& run, CurveId curve, const char* what, bool finite) {
  if (!finite) print_too_large_to_analyse(run.messages, curve, what);
  if (!finite && run.overflowed != nullptr) *run.overflowed = true;
  return finite;
}

// Twin curves (their control points at the same thetas) are both
// sampled, and evaluated at their control thetas, in one pass each: the
// Bernstein weights of a parameter serve both curves.  Each point keeps
// the bits of its own curve's evaluation.
void evaluate_twins(RunContext& run, Curve& area, Curve& ratio) {
  TwinSamples samples =
      twin_samples_with(Lanes::automatic, area.control, ratio.control, run.threads);
  area.samples = std::move(samples.first);
  ratio.samples = std::move(samples.twin);
  const int count = static_cast<int>(area.control.size());
  const std::vector<double> t = control_parameters(area.control);
  area.on_control.resize(count);
  ratio.on_control.resize(count);
  twin_bezier_points_with(Lanes::automatic, area.control.data(), ratio.control.data(), count,
                          t.data(), count, area.on_control.data(), ratio.on_control.data(),
                          run.threads, Foresight::look_ahead);
}

// Samples the curve, unless that was done with its twin, and opens its part
// of the report.
void start_curve(RunContext& run, const CurveKind& kind, Curve& curve) {
  if (curve.samples.empty()) curve.samples = sample_curve(curve.control, run.threads);
  run.report->control_header(kind.id);
}

// The rest of the curve's stages, each section written as its values are
// known, from its control points to its Total list, and the curve's value at
// the TT section position.  False after the line of a result that is not
// finite; each check follows the section that shows what it checks.
bool analyse(RunContext& run, const CurveKind& kind, double tt_position, Curve& curve) {
  Report& report = *run.report;
  curve.at_position = value_at_position(tt_position, curve.samples, curve.control);
  report.points_and_samples(kind.id, curve.control, curve.samples);
  const auto value = [](const CurvePoint& p) { return p.value; };
  if (!finite_or_say(run, kind.id, "a sample", all_finite(curve.samples, value)) ||
      !finite_or_say(run, kind.id, kind.q_name, std::isfinite(curve.at_position))) {
    return false;
  }

  curve.d2 = taylor_d2(curve.samples);
  report.d2(kind.id, curve.samples, curve.d2);
  const auto itself = [](float v) { return v; };
  if (!finite_or_say(run, kind.id, "a second derivative", all_finite(curve.d2, itself))) {
    return false;
  }

  // The statistics and the unusual-point test see every sample but the end
  // record, cut to ten decimals.
  const std::span<float> tested = std::span(curve.d2).first(curve.d2.size() - 1);
  cut_to_ten_decimals(tested);
  curve.statistics = mean_and_std(tested);
  report.statistics(curve.statistics);
  if (!finite_or_say(
          run, kind.id, "the mean or the standard deviation",
          std::isfinite(curve.statistics.mean) && std::isfinite(curve.statistics.std_dev))) {
    return false;
  }

  curve.unusual = find_unusual_points(curve.samples, tested, curve.statistics, curve.factor);
  report.unusual_d2(curve.unusual.points);

  curve.at_unusual =
      evaluate_at_thetas(curve.unusual.points, curve.control, kind.at_unusual_parameter,
                         run.threads, Foresight::look_ahead);
  report.at_unusual(kind.id, curve.at_unusual);

  if (curve.on_control.empty()) {
    curve.on_control = on_control_thetas(curve.control, run.threads, Foresight::look_ahead);
  }
  curve.total = merge_total(curve.at_unusual, curve.control, curve.on_control);
  report.total(kind.id, curve.total);
  return true;
}

// ---------------------------------------------------------------------------
// Unifying the two curves

struct Unified {
  std::vector<CurvePoint> area;
  std::vector<CurvePoint> ratio;
};

// The Extra and Unified lists of both curves, each written to the report as
// it is made; `twins` when the curves' control thetas are the same.
// Status::no_memory when duplicates removal cannot have its working copy;
// the report then ends with the last list made.
Status unify(RunContext& run, const Curve& area, const Curve& ratio, bool twins, Unified* unified) {
  Report& report = *run.report;
  const std::vector<CurvePoint> extra_area = find_extra(area.total, ratio.total);
  report.extra(CurveId::area, extra_area);
  const std::vector<CurvePoint> extra_ratio = find_extra(ratio.total, area.total);
  report.extra(CurveId::ratio, extra_ratio);

  // Between twins the Extra records are each other's points at the unusual
  // thetas, whose parameters the look ahead is proven on.
  const Foresight foresight = twins ? Foresight::look_ahead : Foresight::none;
  unified->area = merge_unified(area.total, extra_ratio, area.control, run.threads, foresight);
  report.unified(CurveId::area, unified->area);
  unified->ratio = merge_unified(ratio.total, extra_area, ratio.control, run.threads, foresight);
  report.unified(CurveId::ratio, unified->ratio);

  Status status = remove_duplicates(unified->ratio);
  if (status != Status::ok) return status;
  report.unified_unique(CurveId::ratio, unified->ratio);
  status = remove_duplicates(unified->area);
  if (status != Status::ok) return status;
  report.unified_unique(CurveId::area, unified->area);
  return Status::ok;
}

// Both curves and their unification, each section written to the run's
// report as soon as its values are known.  False after the message that
// ends the run; *scratch_failed tells when that was the environment's fault
// (no memory for duplicates removal).
bool analyse_curves(RunContext& run, Deck& deck, Unified& unified, bool* scratch_failed) {
  *scratch_failed = false;
  Curve& area = deck.area;
  const bool twins = same_thetas(area.control, deck.ratio.control);
  if (twins) evaluate_twins(run, area, deck.ratio);
  start_curve(run, kArea, area);
  // Both curves run from 0 to 360, so one check covers both.
  if (deck.tt_position > area.samples.back().theta || deck.tt_position < 0.0) {
    print_position_beyond_range(run.messages);
    return false;
  }
  if (!analyse(run, kArea, deck.tt_position, area)) return false;

  Curve& ratio = deck.ratio;
  start_curve(run, kRatio, ratio);
  if (!analyse(run, kRatio, deck.tt_position, ratio)) return false;

  if (unify(run, area, ratio, twins, &unified) != Status::ok) {
    print_scratch_failure(run.messages);
    *scratch_failed = true;
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Finishing the run

// The unified data file, written only after the report is safely out (a
// report that could not be written leaves it empty).
bool write_unified_file(flow::RunFiles& files, const Report& report, const Unified& unified,
                        const Deck& deck, const flow::UnifiedPlan& plan) {
  const auto write = [&](std::FILE* data) {
    write_unified_data(data, unified.ratio, unified.area, plan.paired, plan.order, deck.tt_position,
                       deck.area.at_position, deck.ratio.at_position);
    return true;  // a failed write shows in the stream's error flag
  };
  return files.write_unified(report.failed(), write);
}

// What the summary, the results file and the table need of one curve; with
// `every_sample` also the samples the statistics saw.
CurveSummary summarise_curve(Curve& curve, bool exact_thetas, bool every_sample,
                             const flow::RoundingAllowances& rounding) {
  CurveSummary summary;
  summary.control_points = static_cast<int>(curve.control.size());
  summary.intervals = summary.control_points - 1;
  summary.sample_count = static_cast<int>(curve.samples.size()) - 1;
  for (const CurvePoint& p : curve.unusual.points) summary.unusual_thetas.push_back(p.theta);
  summary.unusual_samples = std::move(curve.unusual.samples);
  // The implicit control thetas' step, in whole degrees as control_theta
  // takes it, or the true step.
  const int whole_step = summary.intervals > 0 ? 360 / summary.intervals : 0;
  summary.control_step = summary.intervals <= 0 ? 0.0
                         : exact_thetas         ? 360.0 / summary.intervals
                                                : double(whole_step);
  summary.last_control_theta = curve.control.back().theta;
  for (const CurvePoint& p : curve.control) {
    summary.control_thetas.push_back(p.theta);
    summary.control_values.push_back(p.value);
  }
  summary.factor = curve.factor;
  summary.mean = curve.statistics.mean;
  summary.std_dev = curve.statistics.std_dev;
  for (const CurvePoint& p : curve.unusual.points) {
    summary.unusual_d2.push_back(static_cast<float>(p.value));
  }
  // The curve at the unusual thetas as the report's section of them has it.
  for (const CurvePoint& p : curve.at_unusual) summary.unusual_values.push_back(p.value);
  const int s = summary.sample_count;
  const std::span<const float> tested = std::span<const float>(curve.d2).first(s);
  if (every_sample) {
    for (int k = 0; k < s; ++k) {
      summary.sample_thetas.push_back(curve.samples[k].theta);
      summary.sample_values.push_back(curve.samples[k].value);
    }
    summary.sample_d2.assign(tested.begin(), tested.end());
  }
  summary.sample_step = s >= 1 ? curve.samples[1].theta - curve.samples[0].theta : 0.0;
  summary.typed_resolution = curve.typed.resolution;
  flow::FindingRules rules = finding_rules(summary);
  rules.rounding = rounding;
  flow::classify_unusual(summary, rules);
  return summary;
}

// The unified data file's rows, worked out once for the file and the
// summary: rows follow the Unified A/R list, each takes the Unified Area
// record at its theta (where there is none its column shows nan), and they
// go in increasing theta, each theta once.  Had before the first row is
// written, so that running out of memory leaves the file empty.
flow::UnifiedPlan plan_rows(const Unified& unified) {
  std::vector<double> rows, other;
  rows.reserve(unified.ratio.size());
  other.reserve(unified.area.size());
  for (const CurvePoint& p : unified.ratio) rows.push_back(p.theta);
  for (const CurvePoint& p : unified.area) other.push_back(p.theta);
  return flow::plan_unified_rows(rows, other);
}

void summarise(const RunSetup& setup, Deck& deck, const Unified& unified,
               const flow::UnifiedPlan& plan, RunSummary* summary) {
  const bool every_sample = setup.detail == flow::Detail::every_sample;
  summary->report = setup.folder / kFiles.report;
  summary->unified = setup.folder / kFiles.unified;
  summary->tt_position = deck.tt_position;
  summary->q1 = deck.area.at_position;
  summary->q2 = deck.ratio.at_position;
  summary->q1_theta = position_theta(deck.tt_position, deck.area.control);
  summary->q2_theta = position_theta(deck.tt_position, deck.ratio.control);
  summary->exact_thetas = deck.exact_thetas;
  const int threads = std::max(setup.threads, 1);
  const auto rounding_input = [](const Curve& curve) {
    const std::span<const float> d2(curve.d2);
    return RoundingInput{curve.control, d2.first(curve.samples.size() - 1), curve.statistics,
                         &curve.typed, curve.unusual.samples};
  };
  const std::array<flow::RoundingAllowances, 2> rounding =
      measure_twin_rounding(rounding_input(deck.area), rounding_input(deck.ratio), threads);
  summary->area = summarise_curve(deck.area, deck.exact_thetas, every_sample, rounding[0]);
  summary->ratio = summarise_curve(deck.ratio, deck.exact_thetas, every_sample, rounding[1]);
  // The rows of the unified data file, in its order: each Unified A/R
  // record with the Unified Area record of its theta.
  summary->unified_rows.clear();
  summary->complete = true;
  if (setup.detail == flow::Detail::summary) return;  // only the results file shows them
  std::vector<double> thetas, values, other;
  for (const CurvePoint& p : unified.ratio) {
    thetas.push_back(p.theta);
    values.push_back(p.value);
  }
  for (const CurvePoint& p : unified.area) other.push_back(p.value);
  summary->unified_rows = flow::unified_rows(plan, {thetas, values, other, false},
                                             deck.area.at_position, deck.ratio.at_position);
}

// ---------------------------------------------------------------------------
// The run

int run_deck(const RunSetup& setup, RunSummary* summary) {
  // A larger limit than the program's own could take the counts out of range.
  RunContext run{setup.messages, std::min(setup.limits.max_intervals, kMaxIntervals),
                 std::max(setup.threads, 1)};
  flow::RunFiles files(setup, kFiles);
  if (!files.all_open()) return kRunFailed;

  const DeckText text = files.read_deck(max_deck_bytes(run.max_intervals));
  if (summary != nullptr) {
    summary->values_single = false;
    summary->exact_thetas = setup.exact_thetas;
    flow::record_title(text, summary->inputs);
  }
  std::optional<Deck> deck = read_text(run, text);
  if (!deck) return kRunFailed;
  if (setup.exact_thetas) place_exact_thetas(*deck);
  flow::apply_overrides(setup.overrides, deck->area.factor, deck->ratio.factor, deck->tt_position,
                        static_cast<int>(deck->area.control.size()) - 1,
                        static_cast<int>(deck->ratio.control.size()) - 1,
                        summary != nullptr ? &summary->inputs : nullptr);

  Report report(files.report);
  run.report = &report;
  Unified unified;
  bool scratch_failed = false;
  if (!analyse_curves(run, *deck, unified, &scratch_failed)) {
    if (scratch_failed) files.abandon();  // the environment's fault: the earlier outputs stay
    return kRunFailed;
  }
  const flow::UnifiedPlan plan = plan_rows(unified);
  if (!write_unified_file(files, report, unified, *deck, plan)) return kRunFailed;
  if (summary != nullptr) {
    // Summarised before the outputs are committed, since the results file
    // is committed with them.  No memory for the summary leaves the run
    // complete, with its summary marked lost.
    try {
      summarise(setup, *deck, unified, plan, summary);
    } catch (const std::bad_alloc&) {
      summary->lose();
    }
  }
  return files.commit() ? kRunComplete : kRunFailed;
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
                    DeckValues* values) {
  const RunContext run{messages, std::min(limits.max_intervals, kMaxIntervals), 1};
  try {
    std::optional<Deck> deck = read_text(run, text);
    if (!deck) return false;
    values->area.clear();
    values->ratio.clear();
    for (const CurvePoint& p : deck->area.control) values->area.push_back(p.value);
    for (const CurvePoint& p : deck->ratio.control) values->ratio.push_back(p.value);
    values->area_typed = deck->area.typed;
    values->ratio_typed = deck->ratio.typed;
    values->area_factor = deck->area.factor;
    values->ratio_factor = deck->ratio.factor;
    values->tt_position = deck->tt_position;
    return true;
  } catch (const std::bad_alloc&) {
    print_out_of_memory(messages);
    return false;
  }
}

bool read_deck_curves(const flow::DeckText& text, std::FILE* messages, flow::DeckCurves* out) {
  DeckValues deck;
  if (!read_deck_text(text, messages, RunLimits{}, &deck)) return false;
  const auto thetas = [](const std::vector<double>& values) {
    std::vector<double> theta(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
      theta[i] = control_theta(static_cast<int>(i), static_cast<int>(values.size()));
    }
    return theta;
  };
  out->area_theta = thetas(deck.area);
  out->ratio_theta = thetas(deck.ratio);
  out->area_typed_resolution = deck.area_typed.resolution;
  out->ratio_typed_resolution = deck.ratio_typed.resolution;
  out->area_value = std::move(deck.area);
  out->ratio_value = std::move(deck.ratio);
  out->area_factor = double(deck.area_factor);
  out->ratio_factor = double(deck.ratio_factor);
  out->tt_position = deck.tt_position;
  return true;
}

int analyse_deck(const DeckValues& values, std::FILE* messages, int threads, flow::Detail detail,
                 RunSummary* summary) {
  try {
    RunContext run{messages, kMaxIntervals, std::max(threads, 1)};
    if (summary != nullptr) run.overflowed = &summary->overflowed;
    Deck deck;
    const std::pair<Curve*, const std::vector<double>*> curves[] = {{&deck.area, &values.area},
                                                                    {&deck.ratio, &values.ratio}};
    for (auto [curve, given] : curves) {
      const int count = static_cast<int>(given->size());
      curve->control.resize(count);
      for (int i = 0; i < count; ++i) {
        curve->control[i] = {control_theta(i, count, values.exact_thetas), (*given)[i]};
      }
    }
    deck.area.typed = values.area_typed;
    deck.ratio.typed = values.ratio_typed;
    deck.exact_thetas = values.exact_thetas;
    deck.area.factor = values.area_factor;
    deck.ratio.factor = values.ratio_factor;
    deck.tt_position = values.tt_position;
    Report report;  // formats nothing
    run.report = &report;
    Unified unified;
    bool scratch_failed = false;
    if (!analyse_curves(run, deck, unified, &scratch_failed)) return kRunFailed;
    if (summary != nullptr) {
      RunSetup setup;
      setup.detail = detail;
      setup.threads = run.threads;
      summary->exact_thetas = values.exact_thetas;
      const flow::UnifiedPlan plan =
          detail == flow::Detail::summary ? flow::UnifiedPlan{} : plan_rows(unified);
      summarise(setup, deck, unified, plan, summary);
    }
    return kRunComplete;
  } catch (const std::bad_alloc&) {
    print_out_of_memory(messages);
    return kRunFailed;
  }
}

}  // namespace oxmere
