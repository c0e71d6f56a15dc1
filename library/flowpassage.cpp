// The library's analyses (include/flowpassage/flowpassage.h): each program's
// deck reader and its analysis of a read deck, with the messages caught in
// memory and the run's summary turned into the result.
#include "flowpassage/flowpassage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>

#include "common/deck_reader.h"
#include "common/findings.h"
#include "common/safe_files.h"
#include "common/summary.h"
#include "common/thread_pool.h"
#include "oxmere/stages.h"
#include "tarnwick/stages.h"

namespace flowpassage {

// The public limits are the header's own constants, while the deck readers use the programs'. If
// one side changes alone, the build stops here instead of check_tarnwick or check_oxmere accepting
// counts that the programs treat differently.
static_assert(kMaxTarnwickStations == tarnwick::kMaxPoints);
static_assert(kMaxOxmereIntervals == oxmere::kMaxIntervals);

namespace {

// A stream the messages of one call go to, and their lines once it closes.
class Messages {
 public:
  // open_memstream keeps the two addresses and brings buffer_ and size_ up to date only when the
  // stream is flushed or closed, so neither may be read while messages are still being printed.
  Messages() : file_(open_memstream(&buffer_, &size_)) {
    if (file_ == nullptr) throw std::bad_alloc();
  }
  // After lines() the stream is already closed and file_ is null. If an exception comes first, it
  // is closed here. The buffer comes from malloc and is freed only after the close, which may
  // still write to it.
  ~Messages() {
    if (file_ != nullptr) std::fclose(file_);
    std::free(buffer_);
  }
  // The open stream writes through the addresses of this object's own members, and the destructor
  // frees the buffer, so a copy would share both the stream and the memory.
  Messages(const Messages&) = delete;
  Messages& operator=(const Messages&) = delete;

  std::FILE* file() const { return file_; }

  // The lines printed, blank ones left out (as the results file keeps them).
  std::vector<std::string> lines() {
    // Closing settles buffer_ and size_, so this must come after the last print and can be called
    // once per object: nothing can be printed afterwards, and a second call would hand fclose a
    // null stream.
    std::fclose(file_);
    file_ = nullptr;
    std::vector<std::string> out;
    std::string_view text(buffer_ != nullptr ? buffer_ : "", size_);
    while (!text.empty()) {
      // Without a further line end, end is npos and substr takes the rest of the text. The break
      // below is then needed: npos + 1 wraps to 0, so remove_prefix would drop nothing and the
      // loop would not end. For example, "a\n  \nb" gives "a" and "b".
      const std::size_t end = text.find('\n');
      const std::string_view line = text.substr(0, end);
      if (line.find_first_not_of(' ') != std::string_view::npos) out.emplace_back(line);
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + 1);
    }
    return out;
  }

 private:
  // These two must stay declared before file_. Members are initialised in declaration order, so
  // with file_ first their initialisers would run after open_memstream and overwrite what it had
  // stored.
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

template <typename T>
std::vector<double> widened(const std::vector<T>& values) {
  return std::vector<double>(values.begin(), values.end());
}

std::vector<ThetaRange> ranges_of(const std::vector<flow::ThetaRange>& ranges) {
  std::vector<ThetaRange> out;
  out.reserve(ranges.size());
  for (const flow::ThetaRange& r : ranges) out.push_back({r.first, r.last, r.samples});
  return out;
}

// The public header mirrors the shared enumeration value for value, and
// its last class is the shared one's last.
template <FindingClass mirror, flow::FindingClass shared>
constexpr bool same_class = static_cast<int>(mirror) == static_cast<int>(shared);
static_assert(same_class<FindingClass::finding, flow::FindingClass::finding> &&
                  same_class<FindingClass::rounding_noise, flow::FindingClass::rounding_noise> &&
                  same_class<FindingClass::end_effect, flow::FindingClass::end_effect> &&
                  static_cast<std::size_t>(FindingClass::end_effect) + 1 ==
                      flow::kFindingClassCount,
              "flowpassage.h's FindingClass mirrors flow::FindingClass");

// The cast goes by number alone, and the assertion above is what makes that right. A class added
// on one side only, or put in another order, fails there.
FindingClass public_class(flow::FindingClass c) { return static_cast<FindingClass>(c); }

// The summary's lists are moved into the result: it is not read again.
CurveResult curve_result(flow::CurveSummary& curve) {
  // Plain numbers are copied and lists are moved, so the caller's curve is left with its figures
  // but without its lists. Call it once per curve.
  CurveResult out;
  out.control_points = curve.control_points;
  out.intervals = curve.intervals;
  out.sample_count = curve.sample_count;
  out.control_theta = std::move(curve.control_thetas);
  out.control_value = std::move(curve.control_values);
  out.sample_theta = std::move(curve.sample_thetas);
  out.sample_value = std::move(curve.sample_values);
  out.sample_d2 = std::move(curve.sample_d2);
  out.factor = curve.factor;
  out.mean = curve.mean;
  out.std_dev = curve.std_dev;
  // The band as the unusual-point test holds it.
  const double spread = double(curve.factor) * double(curve.std_dev);
  // The product and the sums are formed in double, and each limit is narrowed to float once, at
  // the end. Doing the steps in float could shift a limit by a last digit and put a sample on the
  // other side of it. With mean 1, factor 2 and deviation 0.5 the spread is 1 and the band runs
  // from 0 to 2.
  out.band_lower = static_cast<float>(double(curve.mean) - spread);
  out.band_upper = static_cast<float>(spread + double(curve.mean));
  // What is worked out from the unusual samples, before they are moved.
  out.unusual_class.reserve(curve.unusual_samples.size());
  // Entry i is the class of unusual sample i, so this list stays parallel to the sample, theta, d2
  // and value lists moved below.
  for (std::size_t i = 0; i < curve.unusual_samples.size(); ++i) {
    out.unusual_class.push_back(public_class(flow::class_of(curve, i)));
  }
  out.ranges = ranges_of(flow::group_ranges(curve));
  out.finding_ranges = ranges_of(flow::group_finding_ranges(curve));
  out.largest_excess = flow::largest_excess(curve);
  out.rounding_floor = curve.rounding_floor;
  out.end_low = curve.end_low;
  out.end_high = curve.end_high;
  out.unusual_sample = std::move(curve.unusual_samples);
  out.unusual_theta = std::move(curve.unusual_thetas);
  out.unusual_d2 = std::move(curve.unusual_d2);
  out.unusual_value = std::move(curve.unusual_values);
  out.fair = std::move(curve.fair_values);
  out.suspect_station = std::move(curve.suspect_stations);
  out.suspect_theta = std::move(curve.suspect_thetas);
  out.suspect_value = std::move(curve.suspect_values);
  out.suspect_fair = std::move(curve.suspect_fairs);
  return out;
}

// The last step of both analyses. It closes the message stream, so the analysis must have finished
// printing. The three flags are copied before the early return because they also describe a failed
// run. After a failure, status keeps its default of error, and the numbers, curves and rows stay
// empty or zero.
Result result_of(bool complete, flow::RunSummary& summary, Messages& messages) {
  Result result;
  result.messages = messages.lines();
  result.values_single = summary.values_single;
  result.exact_thetas = summary.exact_thetas;
  result.overflowed = summary.overflowed;
  if (!complete) return result;
  result.status = Status::complete;
  result.tt_position = summary.tt_position;
  result.q1 = summary.q1;
  result.q2 = summary.q2;
  // An unset theta stands for the TT position itself. It differs where whole-degree control thetas
  // end short of 360: 7 Oxmere intervals step by 51 and end at 357, so a TT position of 180
  // belongs to theta 180 / 360 x 357 = 178.5.
  result.q1_theta = summary.q1_theta.value_or(summary.tt_position);
  result.q2_theta = summary.q2_theta.value_or(summary.tt_position);
  result.area = curve_result(summary.area);
  result.ratio = curve_result(summary.ratio);
  // The summary holds one record per row and the result one list per column. Each row adds one
  // entry to all five lists, so index i means the same row in each.
  const std::size_t rows = summary.unified_rows.size();
  for (std::vector<double>* column :
       {&result.unified.theta, &result.unified.area, &result.unified.ratio,
        &result.unified.area_over_q1, &result.unified.ratio_over_q2}) {
    column->reserve(rows);
  }
  for (const flow::UnifiedRow& row : summary.unified_rows) {
    result.unified.theta.push_back(row.theta);
    result.unified.area.push_back(row.area);
    result.unified.ratio.push_back(row.ratio);
    result.unified.area_over_q1.push_back(row.area_over_q1);
    result.unified.ratio_over_q2.push_back(row.ratio_over_q2);
  }
  return result;
}

// Inputs a deck cannot give.
void check(bool holds, const std::string& what) {
  // Throwing is kept for input that no deck could give. Errors met by the analysis itself come
  // back as a Result with its lines. The text of `what` is built by the caller even when the check
  // holds, so keep it cheap or build it only on failure.
  if (!holds) throw std::invalid_argument("flowpassage: " + what);
}

// The message is made only for a list that fails: made for every value, it
// took a tenth of a large curve's call.
template <typename T>
void check_finite(const std::vector<T>& values, const char* name) {
  if (!std::all_of(values.begin(), values.end(), [](T v) { return std::isfinite(v); }))
    check(false, std::string(name) + " holds a value that is not finite");
}

void check_finite(double value, const char* name) {
  check(std::isfinite(value), std::string(name) + " is not finite");
}

void check_tarnwick(const TarnwickCurve& curve, const char* name) {
  // Equal lengths are checked first, so the count check below can look at theta alone and speak
  // for both lists.
  check(curve.theta.size() == curve.value.size(),
        std::string(name) + ": theta and value lists of unequal length");
  check(curve.theta.size() >= 2 && curve.theta.size() <= std::size_t(kMaxTarnwickStations),
        std::string(name) + ": 2 to " + std::to_string(kMaxTarnwickStations) +
            " stations needed, " + std::to_string(curve.theta.size()) + " given");
  check_finite(curve.theta, name);
  check_finite(curve.value, name);
}

void check_oxmere(const std::vector<double>& values, const char* name) {
  // A curve has one control value more than it has intervals, hence the + 1: 360 intervals allow
  // 361 values, and the smallest curve, one interval, has 2.
  check(values.size() >= 2 && values.size() <= std::size_t(kMaxOxmereIntervals) + 1,
        std::string(name) + ": 1 to " + std::to_string(kMaxOxmereIntervals) + " intervals (2 to " +
            std::to_string(kMaxOxmereIntervals + 1) + " control values) needed, " +
            std::to_string(values.size()) + " values given");
  check_finite(values, name);
}

// The deck's first line, as the results file gives its title.
std::string title_of(const std::string& bytes) {
  // With no line end, find gives npos and the whole text is the title; empty text gives an empty
  // one. A carriage return left by a CRLF line end is dropped, so "Run 7\r\n" gives "Run 7".
  std::string title = bytes.substr(0, bytes.find('\n'));
  if (!title.empty() && title.back() == '\r') title.pop_back();
  return title;
}

// A deck file read whole, or the lines of a file that cannot be opened.
// As the programs do, a FIFO or a device is refused before anything is
// read (opened without waiting, so a FIFO nobody writes does not block): no
// stream is read, so an endless one cannot be; a folder opens and its read
// fails as a read.
bool read_file(const std::filesystem::path& path, std::uintmax_t max_bytes, std::FILE* messages,
               flow::DeckText* text) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info {};
  if (fd >= 0 && fstat(fd, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    close(fd);
    std::fprintf(messages, "File can't be open:\n");
    std::fprintf(messages, "%s: not a regular file\n", flow::printable_name(path.string()).c_str());
    return false;
  }
  // On success the stream owns fd, and the fclose below closes both. Only when fdopen fails does
  // fd still have to be closed here.
  std::FILE* file = fd >= 0 ? fdopen(fd, "rb") : nullptr;
  if (file == nullptr) {
    // The reason is saved before close and fprintf, either of which may change errno. When open
    // failed, fstat and fdopen were both skipped, so errno is still the one open set.
    const int error = errno;
    if (fd >= 0) close(fd);
    std::fprintf(messages, "File can't be open:\n");
    flow::print_reason(messages, path.c_str(), error);
    return false;
  }
  *text = flow::read_whole(file, max_bytes);
  // True means only that the file could be opened. Whatever read_whole returned goes on to the
  // deck reader, which judges it.
  std::fclose(file);
  return true;
}

// Exactly one of `text` and `path` is given, the other being null. A path is read into from_file,
// which lives to the end of the call, and from there both cases run the same way. The input is
// filled only when the reader accepts the whole deck; the messages are returned either way.
TarnwickDeck tarnwick_deck(const flow::DeckText* text, const std::filesystem::path* path) {
  TarnwickDeck out;
  Messages messages;
  flow::DeckText from_file;
  const tarnwick::RunLimits limits;
  if (path != nullptr) {
    if (!read_file(*path, tarnwick::max_deck_bytes(limits.max_points), messages.file(),
                   &from_file)) {
      out.messages = messages.lines();
      return out;
    }
    text = &from_file;
  }
  // Taken before the deck is read, so a deck that is refused still reports its title.
  out.title = title_of(text->bytes);
  tarnwick::Deck deck;
  if (tarnwick::read_deck_text(*text, messages.file(), limits, &deck)) {
    out.status = Status::complete;
    out.input.area = {std::move(deck.area.control.thetas), std::move(deck.area.control.values)};
    out.input.ratio = {std::move(deck.ratio.control.thetas), std::move(deck.ratio.control.values)};
    out.input.area_typed = {std::move(deck.area.typed.thetas), std::move(deck.area.typed.values),
                            std::move(deck.area.typed.resolution)};
    out.input.ratio_typed = {std::move(deck.ratio.typed.thetas), std::move(deck.ratio.typed.values),
                             std::move(deck.ratio.typed.resolution)};
    out.input.area_factor = deck.area.factor;
    out.input.ratio_factor = deck.ratio.factor;
    out.input.tt_position = deck.tt_position;
  }
  out.messages = messages.lines();
  return out;
}

// Runs as tarnwick_deck does, with the same rule that either `text` or `path` is given.
// exact_thetas is not set from the deck: it stays false until the caller changes it in the
// returned input.
OxmereDeck oxmere_deck(const flow::DeckText* text, const std::filesystem::path* path) {
  OxmereDeck out;
  Messages messages;
  flow::DeckText from_file;
  const oxmere::RunLimits limits;
  if (path != nullptr) {
    if (!read_file(*path, oxmere::max_deck_bytes(limits.max_intervals), messages.file(),
                   &from_file)) {
      out.messages = messages.lines();
      return out;
    }
    text = &from_file;
  }
  out.title = title_of(text->bytes);
  oxmere::DeckValues deck;
  if (oxmere::read_deck_text(*text, messages.file(), limits, &deck)) {
    out.status = Status::complete;
    out.input.area = std::move(deck.area);
    out.input.ratio = std::move(deck.ratio);
    // The typed thetas stay empty because an Oxmere deck gives values only; its thetas follow from
    // the interval count.
    out.input.area_typed = {
        {}, std::move(deck.area_typed.values), std::move(deck.area_typed.resolution)};
    out.input.ratio_typed = {
        {}, std::move(deck.ratio_typed.values), std::move(deck.ratio_typed.resolution)};
    out.input.area_factor = deck.area_factor;
    out.input.ratio_factor = deck.ratio_factor;
    out.input.tt_position = deck.tt_position;
  }
  out.messages = messages.lines();
  return out;
}

// The text as a deck file holding it reads, refused past `max_bytes`.
flow::DeckText deck_text(std::string_view text, std::uintmax_t max_bytes) {
  flow::DeckText out;
  // A text of exactly max_bytes is still accepted. A longer one is not copied, only flagged, so
  // its title comes out empty too.
  if (text.size() > max_bytes) {
    out.too_large = true;
  } else {
    out.bytes.assign(text);
  }
  return out;
}

}  // namespace

const char* version() { return FLOWPASSAGE_VERSION; }

const char* class_name(FindingClass finding_class) {
  // A negative value turns into a very large unsigned one, so the single comparison below keeps
  // values on both sides of the table out of it. They get the name of the first class, "finding".
  const auto kind = static_cast<std::size_t>(finding_class);
  return kind < flow::kFindingClassCount ? flow::kFindingClasses[kind].name
                                         : flow::class_name(flow::FindingClass::finding);
}

Result analyse_tarnwick(const TarnwickInput& input, int threads) {
  check_tarnwick(input.area, "the Area curve");
  check_tarnwick(input.ratio, "the A/R curve");
  check(std::isfinite(input.area_factor) && std::isfinite(input.ratio_factor) &&
            std::isfinite(input.tt_position),
        "a factor or the TT section position is not finite");
  check(threads >= 0, "threads must be 0 (one per core) or more, not " + std::to_string(threads));
  // The input is const, so its lists are copied into a deck of the program's own type, and that
  // copy is then moved into the analysis. The caller's input stays as it was and can be used
  // again.
  tarnwick::Deck deck;
  const auto typed = [](const TypedNumbers& t) {
    return tarnwick::TypedPoints{t.theta, t.value, t.resolution};
  };
  deck.area = {{input.area.theta, input.area.value}, input.area_factor, typed(input.area_typed)};
  deck.ratio = {
      {input.ratio.theta, input.ratio.value}, input.ratio_factor, typed(input.ratio_typed)};
  deck.tt_position = input.tt_position;
  Messages messages;
  flow::RunSummary summary;
  const int status = tarnwick::analyse_deck(std::move(deck), messages.file(),
                                            threads == 0 ? flow::core_count() : threads,
                                            flow::Detail::every_sample, &summary);
  return result_of(status == tarnwick::kRunComplete, summary, messages);
}

Result analyse_tarnwick(const TarnwickInput& input) { return analyse_tarnwick(input, 1); }

Result analyse_oxmere(const OxmereInput& input, int threads) {
  check_oxmere(input.area, "the Area curve");
  check_oxmere(input.ratio, "the A/R curve");
  check(std::isfinite(input.area_factor) && std::isfinite(input.ratio_factor),
        "a factor is not finite");
  check_finite(input.tt_position, "the TT section position");
  check(threads >= 0, "threads must be 0 (one per core) or more, not " + std::to_string(threads));
  const auto typed = [](const TypedNumbers& t) {
    return oxmere::TypedValues{t.value, t.resolution};
  };
  // The values are matched by position, and area and ratio have the same types, so swapping two of
  // them would compile and exchange the curves without a warning.
  oxmere::DeckValues deck{input.area,
                          input.ratio,
                          input.area_factor,
                          input.ratio_factor,
                          input.tt_position,
                          typed(input.area_typed),
                          typed(input.ratio_typed),
                          input.exact_thetas};
  Messages messages;
  flow::RunSummary summary;
  // Set before the analysis so that result_of reports double precision for Oxmere even when the
  // run ends in an error.
  summary.values_single = false;
  const int status =
      oxmere::analyse_deck(deck, messages.file(), threads == 0 ? flow::core_count() : threads,
                           flow::Detail::every_sample, &summary);
  return result_of(status == oxmere::kRunComplete, summary, messages);
}

TarnwickDeck read_tarnwick_deck(std::string_view text) {
  // tarnwick_deck gets only a pointer, so this copy has to live until it returns.
  const flow::DeckText deck = deck_text(text, tarnwick::max_deck_bytes(tarnwick::kMaxPoints));
  return tarnwick_deck(&deck, nullptr);
}

TarnwickDeck read_tarnwick_deck_file(const std::filesystem::path& path) {
  return tarnwick_deck(nullptr, &path);
}

OxmereDeck read_oxmere_deck(std::string_view text) {
  const flow::DeckText deck = deck_text(text, oxmere::max_deck_bytes(oxmere::kMaxIntervals));
  return oxmere_deck(&deck, nullptr);
}

OxmereDeck read_oxmere_deck_file(const std::filesystem::path& path) {
  return oxmere_deck(nullptr, &path);
}

}  // namespace flowpassage
