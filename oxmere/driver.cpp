// The run driver of Oxmere: opens the deck and the two output files, reads
// the whole deck, analyses the Area curve, then the A/R curve, then unifies
// the two point lists, and writes every intermediate table to the report
// file as soon as its stage has run.
//
// Every message of a run is printed here, to the run's message stream;
// every error returns a status up to run(), and nothing here ends the
// process.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "common/findings.h"
#include "common/run_files.h"
#include "report_text.h"
#include "stages.h"

namespace oxmere {

namespace {

constexpr const char* kDeckName = kFiles.deck;

using flow::DeckStream;
using flow::DeckText;

// ---------------------------------------------------------------------------
// Files

// The report file and the text on its way there.  Rows are put together in
// memory with printf's "%f" digits (common/report_text.h) and sent out with
// one fwrite; every writer below sends its text out before it returns, so
// the file holds what it would if each row had been printed at once,
// whatever happens next.  The buffer has its room from the start and is sent
// out before it could run full, so no row allocates.
class Report {
 public:
  explicit Report(std::FILE* file) : out_(file, kChunk) {}

  Report& text(const char* s) {
    out_.text(s);
    return *this;
  }
  Report& fixed(double value) {
    out_.fixed(value);
    out_.end_row();
    return *this;
  }
  // One row: "%f<between>%f\n".
  void row(double a, const char* between, double b) { out_.row(a, between, b); }
  // Sends the text out; a short write is remembered.
  void send() { out_.end_section(); }
  bool failed() const { return out_.failed(); }

 private:
  static constexpr std::size_t kChunk = (std::size_t{64} << 10) - flow::SectionWriter::kRowRoom;
  flow::SectionWriter out_;
};

// ---------------------------------------------------------------------------
// The two curves

// What differs between the two curves: their name in messages, the report's
// labels (and the separator of the rows at the unusual thetas) and the
// precision of the parameter at the unusual thetas.
struct CurveSections {
  const char* name;
  const char* control_header;
  const char* samples_header;
  const char* d2_header;
  const char* at_unusual_header;
  const char* at_unusual_between;
  const char* total_header;
  CurveParameter at_unusual_parameter;
};

constexpr CurveSections kAreaSections = {
    "Area",
    "Control Points are:\n",
    "Data Points are:\n",
    "\nd2x by Taylor's series\n",
    "\n Area at unusual points \n",
    "\t",
    "\n Total Area at unusual points and control points\n",
    CurveParameter::double_precision,
};

constexpr CurveSections kRatioSections = {
    "A/R",
    "Control Points of A/R are:\n",
    "Data Points of A/ R are:\n",
    "\nd2x of A/R by Taylor's series\n",
    "\nA/R at Unusual points\n",
    " \t \t ",
    "\n Total AoverR at unusual points and control points\n",
    CurveParameter::single_precision,
};

// One curve of the run: what the deck gives, then what each stage made.
struct Curve {
  std::vector<CurvePoint> control;  // n + 1 points at thetas i * (360 div n)
  float factor = 0.0f;              // deviation factor of the unusual-point test
  std::vector<CurvePoint> samples;  // s + 1 = 11 n + 1 records
  std::vector<float> d2;            // at each sample; d2[0..s-1] cut to ten decimals
  Statistics statistics;            // of d2[0..s-1]
  UnusualPoints unusual;
  std::vector<CurvePoint> total;    // control and unusual points, on the curve
  double at_position = 0.0;         // Q1 or Q2: the curve at the TT section position
};

struct Deck {
  Curve area;
  Curve ratio;
  double tt_position = 0.0;
};

// ---------------------------------------------------------------------------
// Reading the deck

// The reading of one deck: the stream over its text and what an error line
// needs.
struct DeckReading {
  std::FILE* stream;
  const DeckText& text;
  int max_intervals;
  std::FILE* messages;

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
    flow::print_deck_error(messages, kDeckName, text.bytes, to_read_status(status), start,
                           {item, 1, max_intervals});
    return false;
  }
};

// A curve's interval count (read by `read_count`, checked against
// 1..max_intervals) and its control values.
bool read_curve(const DeckReading& in, Status (*read_count)(std::FILE*, int*, long*),
                const CurveSections& sections, Curve& curve) {
  char item[96];
  int intervals = 0;
  long start = 0;
  Status status = in.checked(read_count(in.stream, &intervals, &start));
  if (status == Status::ok && (intervals < 1 || intervals > in.max_intervals)) {
    status = Status::out_of_range;
  }
  std::snprintf(item, sizeof item, "the %s interval count", sections.name);
  if (!in.reported(status, item, start)) return false;

  const int count = intervals + 1;
  curve.control.resize(count);
  int read = 0;
  status = read_control_values(in.stream, curve.control.data(), count, &read, &start);
  std::snprintf(item, sizeof item, "%s control value %d of %d", sections.name, read + 1, count);
  return in.reported(status, item, start);
}

// Reads the whole deck from `stream` over `text`; an empty optional after an
// error line.
std::optional<Deck> read_deck(const DeckText& text, std::FILE* stream, int max_intervals,
                              std::FILE* messages) {
  const DeckReading in{stream, text, max_intervals, messages};

  Deck deck;
  if (!read_curve(in, read_header_count, kAreaSections, deck.area) ||
      !read_curve(in, read_line_count, kRatioSections, deck.ratio)) {
    return std::nullopt;
  }
  float tt_position = 0.0f;
  long start = 0;
  Status status = read_line_value(stream, &deck.area.factor, &start);
  if (!in.reported(status, "the Area deviation factor", start)) return std::nullopt;
  status = read_label_line_value(stream, &deck.ratio.factor, &start);
  if (!in.reported(status, "the A/R deviation factor", start)) return std::nullopt;
  status = read_label_value(stream, &tt_position, &start);
  if (!in.reported(status, "the TT section position", start)) return std::nullopt;
  deck.tt_position = tt_position;
  return deck;
}

// ---------------------------------------------------------------------------
// Analysing a curve

// Rows "%f<between>%f\n" of theta and value.
void write_points(Report& out, const char* between, std::span<const CurvePoint> points) {
  for (const CurvePoint& p : points) out.row(p.theta, between, p.value);
}

// A header and its rows, sent out.
void write_section(Report& out, const char* header, const char* between,
                   std::span<const CurvePoint> points) {
  out.text(header);
  write_points(out, between, points);
  out.send();
}

// Samples the curve on at most `threads` threads and opens its part of the
// report.
void start_curve(Report& report, const CurveSections& sections, int threads, Curve& curve) {
  curve.samples = sample_curve(curve.control, threads);
  report.text(sections.control_header);
  report.text("Theta\t\tA\n");
  report.send();
}

// The rest of the curve's part of the report, from its control points to its
// Total list, and the curve's value at the TT section position.  Each batch
// of curve points uses at most `threads` threads.
void analyse(Report& report, const CurveSections& sections, double tt_position, int threads,
             Curve& curve) {
  curve.at_position = value_at_position(tt_position, curve.samples, curve.control);
  write_points(report, "\t", curve.control);
  report.text(sections.samples_header);
  write_section(report, "Theta\t\tA\n", "\t", curve.samples);

  curve.d2 = taylor_d2(curve.samples);
  report.text(sections.d2_header);
  for (std::size_t i = 0; i < curve.d2.size(); ++i) {
    report.row(curve.samples[i].theta, " \t ", double(curve.d2[i]));
  }
  report.text("\n D2x at control pts\n");
  for (std::size_t i = 0; i < curve.d2.size(); i += 11) {
    report.fixed(double(curve.d2[i])).text(" \n");
  }
  report.send();

  // The statistics and the unusual-point test see every sample but the end
  // record, cut to ten decimals.
  const std::span<float> tested = std::span(curve.d2).first(curve.d2.size() - 1);
  cut_to_ten_decimals(tested);
  curve.statistics = mean_and_std(tested);
  report.text("\nMean:\n").fixed(double(curve.statistics.mean));
  report.text("\nStandard Deviation:\n").fixed(double(curve.statistics.std_dev));
  report.send();

  curve.unusual = find_unusual_points(curve.samples, tested, curve.statistics, curve.factor);
  write_section(report, "\nUnusual Derivative points\n", " \t \t ", curve.unusual.points);

  const std::vector<CurvePoint> at_unusual =
      evaluate_at_thetas(curve.unusual.points, curve.control, sections.at_unusual_parameter,
                         threads);
  write_section(report, sections.at_unusual_header, sections.at_unusual_between, at_unusual);

  curve.total = merge_total(at_unusual, curve.control, threads);
  write_section(report, sections.total_header, "\t", curve.total);
}

// ---------------------------------------------------------------------------
// Unifying the two curves

struct Unified {
  std::vector<CurvePoint> area;
  std::vector<CurvePoint> ratio;
};

// The Extra and Unified lists of both curves, each written to the report as
// it is made.  Status::no_memory when duplicates removal cannot have its
// working copy; the report then ends with the last list made.  The Extra
// thetas are evaluated on at most `threads` threads.
Status unify(Report& report, const Curve& area, const Curve& ratio, int threads,
             Unified* unified) {
  const std::vector<CurvePoint> extra_area = find_extra(area.total, ratio.total);
  write_section(report, "\nExtra Area \n", " \t \t ", extra_area);
  const std::vector<CurvePoint> extra_ratio = find_extra(ratio.total, area.total);
  write_section(report, "\nExtra A/R \n", " \t \t ", extra_ratio);

  unified->area = merge_unified(area.total, extra_ratio, area.control, threads);
  write_section(report, "\nUnified Area \n", " \t \t ", unified->area);
  unified->ratio = merge_unified(ratio.total, extra_area, ratio.control, threads);
  write_section(report, "\nUnified AoverR \n", " \t \t ", unified->ratio);

  Status status = remove_duplicates(unified->ratio);
  if (status != Status::ok) return status;
  write_section(report, "\nUnified AoverR After removing duplicates\n", " \t \t ",
                unified->ratio);
  status = remove_duplicates(unified->area);
  if (status != Status::ok) return status;
  write_section(report, "\nUnified Area After removing duplicates\n", " \t \t ",
                unified->area);
  return Status::ok;
}

// ---------------------------------------------------------------------------
// Finishing the run

// The unified data file, written only after the report is safely out (a
// report that could not be written leaves it empty); then every file is
// closed, the deck first, and each output checked.
int write_unified_file(flow::RunFiles& files, const Report& report, const Unified& unified,
                       const Deck& deck) {
  const auto write = [&](std::FILE* data) {
    // Rows follow the Unified A/R list; each takes the Unified Area record
    // at its theta (see pair_by_theta), and where there is none its column
    // shows nan.
    const double q1 = deck.area.at_position;
    const double q2 = deck.ratio.at_position;
    const std::vector<int> area_record = pair_by_theta(unified.ratio, unified.area);
    std::fprintf(data, "C Normalized values\n");
    std::fprintf(data, "C Theta\t\tArea(Q1)\tA/R(Q2)\n");
    for (std::size_t k = 0; k < unified.ratio.size(); ++k) {
      const int a = area_record[k];
      const double area_ratio =
          a >= 0 ? unified.area[a].value / q1 : std::numeric_limits<double>::quiet_NaN();
      std::fprintf(data, "%lf \t %lf \t %lf\n", unified.ratio[k].theta, area_ratio,
                   unified.ratio[k].value / q2);
    }
    std::fprintf(data, "C absolute values at TT section\n");
    std::fprintf(data, "C Theta\t\tArea(Q1)\tA/R(Q2)\n");
    std::fprintf(data, "%lf \t %lf \t %lf\n", deck.tt_position, q1, q2);
    return true;  // a failed write shows in the stream's error flag
  };
  return files.finish(report.failed(), write, flow::UnifiedAfterFailure::kept) ? kRunComplete
                                                                              : kRunFailed;
}

// What the summary, the results file and the table need of one curve; with
// `every_sample` also the samples the statistics saw.
CurveSummary summarise_curve(Curve& curve, const CurveSections& sections, int threads,
                             bool every_sample) {
  CurveSummary summary;
  summary.control_points = static_cast<int>(curve.control.size());
  summary.intervals = summary.control_points - 1;
  summary.sample_count = static_cast<int>(curve.samples.size()) - 1;
  for (const CurvePoint& p : curve.unusual.points) summary.unusual_thetas.push_back(p.theta);
  summary.unusual_samples = std::move(curve.unusual.samples);
  summary.control_step = summary.intervals > 0 ? double(360 / summary.intervals) : 0.0;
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
  for (const CurvePoint& p : evaluate_at_thetas(curve.unusual.points, curve.control,
                                                sections.at_unusual_parameter, threads)) {
    summary.unusual_values.push_back(p.value);
  }
  const int s = summary.sample_count;
  const std::span<const float> tested = std::span<const float>(curve.d2).first(s);
  if (every_sample) {
    for (int k = 0; k < s; ++k) {
      summary.sample_thetas.push_back(curve.samples[k].theta);
      summary.sample_values.push_back(curve.samples[k].value);
    }
    summary.sample_d2.assign(tested.begin(), tested.end());
  }
  // The second derivative is 0 by rule at the first sample and at the end
  // record.
  summary.end_low = curve.samples.front().theta;
  summary.end_high = curve.samples.back().theta;
  // Points in double precision from a Bernstein sum whose weights take
  // about 3n + 4 roundings and whose sum n + 1 more; a central second
  // difference (gain 4 over the squared sample spacing) held in single
  // precision and cut to ten decimals, then held again.
  flow::RoundingModel model;
  model.values_single = false;
  model.value_roundings = 4.0 * summary.intervals + 8;
  model.d2_gain = 4;
  model.spacing = s >= 1 ? curve.samples[1].theta - curve.samples[0].theta : 0.0;
  model.d2_cut = 1e-10;
  model.d2_roundings = 2;
  flow::classify_unusual(summary, model, tested);
  return summary;
}

void summarise(const RunSetup& setup, Deck& deck, const Unified& unified, RunSummary* summary) {
  const bool every_sample = setup.detail == flow::Detail::every_sample;
  const int threads = std::max(setup.threads, 1);
  summary->report = setup.folder / kFiles.report;
  summary->unified = setup.folder / kFiles.unified;
  summary->tt_position = deck.tt_position;
  summary->q1 = deck.area.at_position;
  summary->q2 = deck.ratio.at_position;
  summary->area = summarise_curve(deck.area, kAreaSections, threads, every_sample);
  summary->ratio = summarise_curve(deck.ratio, kRatioSections, threads, every_sample);
  // The rows of the unified data file: each Unified A/R record with the
  // Unified Area record of its theta.
  const std::vector<int> area_record = pair_by_theta(unified.ratio, unified.area);
  summary->unified_rows.clear();
  for (std::size_t k = 0; k < unified.ratio.size(); ++k) {
    const int a = area_record[k];
    flow::UnifiedRow row;
    row.theta = unified.ratio[k].theta;
    row.area = a >= 0 ? unified.area[a].value : std::numeric_limits<double>::quiet_NaN();
    row.ratio = unified.ratio[k].value;
    row.area_over_q1 = row.area / deck.area.at_position;
    row.ratio_over_q2 = unified.ratio[k].value / deck.ratio.at_position;
    summary->unified_rows.push_back(row);
  }
  summary->complete = true;
}

// The deck's first line, and whether there is one.
void summarise_title(const DeckText& text, RunSummary* summary) {
  summary->values_single = false;
  const std::string& bytes = text.bytes;
  summary->inputs.title_read = !bytes.empty();
  std::string title = bytes.substr(0, bytes.find('\n'));
  if (!title.empty() && title.back() == '\r') title.pop_back();
  summary->inputs.title = title;
}

// Puts the command line's values in place of the deck's, each as the deck
// reader would have held it, and notes what the run uses.
void use_overrides(const flow::Overrides& given, Deck& deck, RunSummary* summary) {
  flow::RunInputs inputs;
  if (summary) {
    inputs.title_read = summary->inputs.title_read;
    inputs.title = summary->inputs.title;
  }
  inputs.deck_area_factor = deck.area.factor;
  inputs.deck_ratio_factor = deck.ratio.factor;
  inputs.deck_tt_position = deck.tt_position;
  if (given.area_factor) deck.area.factor = *given.area_factor;
  if (given.ratio_factor) deck.ratio.factor = *given.ratio_factor;
  if (given.tt_position) deck.tt_position = *given.tt_position;
  if (summary == nullptr) return;
  inputs.deck_read = true;
  inputs.area_count = static_cast<int>(deck.area.control.size()) - 1;
  inputs.ratio_count = static_cast<int>(deck.ratio.control.size()) - 1;
  inputs.area_factor = deck.area.factor;
  inputs.ratio_factor = deck.ratio.factor;
  inputs.tt_position = deck.tt_position;
  inputs.overrides = given;
  summary->inputs = inputs;
}

// ---------------------------------------------------------------------------
// The run

int run_deck(const RunSetup& setup, RunSummary* summary) {
  std::FILE* const messages = setup.messages;
  flow::RunFiles files(setup.folder, kFiles, messages);
  if (!files.all_open()) return kRunFailed;

  // A larger limit than the program's own could take the counts out of range.
  const int max_intervals = std::min(setup.limits.max_intervals, kMaxIntervals);
  const DeckText text = flow::read_whole(files.deck);
  if (summary != nullptr) summarise_title(text, summary);
  const DeckStream stream(text);
  std::optional<Deck> deck = read_deck(text, stream.file(), max_intervals, messages);
  if (!deck) return kRunFailed;
  use_overrides(setup.overrides, *deck, summary);

  const int threads = std::max(setup.threads, 1);
  Report report(files.report);
  Curve& area = deck->area;
  start_curve(report, kAreaSections, threads, area);
  // Both curves run from 0 to 360, so one check covers both.
  if (deck->tt_position > area.samples.back().theta || deck->tt_position < 0.0) {
    std::fprintf(messages, "\n Error:- main() - Area(Q1) - Q1 position is exceeding the range \n");
    return kRunFailed;
  }
  analyse(report, kAreaSections, deck->tt_position, threads, area);

  Curve& ratio = deck->ratio;
  start_curve(report, kRatioSections, threads, ratio);
  analyse(report, kRatioSections, deck->tt_position, threads, ratio);

  Unified unified;
  if (unify(report, area, ratio, threads, &unified) != Status::ok) {
    std::fprintf(messages, "Memory Could not be allocted:\n");
    return kRunFailed;
  }
  const int status = write_unified_file(files, report, unified, *deck);
  if (status == kRunComplete && summary != nullptr) summarise(setup, *deck, unified, summary);
  return status;
}

}  // namespace

int run(const RunSetup& setup, RunSummary* summary) {
  try {
    return run_deck(setup, summary);
  } catch (const std::bad_alloc&) {
    std::fprintf(setup.messages,
                 "\n Error:- main() - Memory could not be allocated for the curves of %s \n",
                 kDeckName);
    return kRunFailed;
  }
}

}  // namespace oxmere
