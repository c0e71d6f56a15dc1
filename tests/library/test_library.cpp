// The library's analyses against the programs: the same lines for every
// kind of error a deck or an analysis can end with, the hand-worked results
// of flat curves, the inputs a deck cannot give, and calls on several
// threads at once.  The library's numbers are compared with the programs'
// results files in tests/python (every example deck, every number).
#include <flowpassage/flowpassage.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "program_run.h"

namespace {

using flow_test::Outcome;
using flow_test::Program;

const Program kTarnwick = {TARNWICK_BINARY, "InputForTarnwickflow.dat",
                           "Area_A_overR_Tarnwickflow.dat", "UnifiedData_Tarnwickflow.dat"};
const Program kOxmere = {OXMERE_BINARY, "InputForOxmereflow.dat", "Area_A_overR_Oxmereflow.dat",
                         "UnifiedData_Oxmereflow.dat"};

std::string example(const char* folder, const char* deck) {
  return flow_test::read_file(std::string(EXAMPLES) + "/" + folder + "/" + deck);
}

// The non-blank lines of a program's standard output.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    if (line.find_first_not_of(' ') != std::string::npos) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// The deck with its line `number` (from 1) replaced.
std::string with_line(const std::string& deck, int number, const std::string& line) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < deck.size()) {
    const std::size_t end = deck.find('\n', at);
    lines.push_back(deck.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  lines.at(number - 1) = line;
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

template <typename T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

bool same_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

bool same_ranges(const std::vector<flowpassage::ThetaRange>& a,
                 const std::vector<flowpassage::ThetaRange>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_bits(a[i].first, b[i].first) || !same_bits(a[i].last, b[i].last) ||
        a[i].samples != b[i].samples) {
      return false;
    }
  }
  return true;
}

// Every number of a curve's result, bit for bit.
void expect_same_curve(const flowpassage::CurveResult& a, const flowpassage::CurveResult& b,
                       const std::string& name) {
  EXPECT_EQ(a.control_points, b.control_points) << name;
  EXPECT_EQ(a.intervals, b.intervals) << name;
  EXPECT_EQ(a.sample_count, b.sample_count) << name;
  EXPECT_TRUE(same_bits(a.control_theta, b.control_theta)) << name;
  EXPECT_TRUE(same_bits(a.control_value, b.control_value)) << name;
  EXPECT_TRUE(same_bits(a.sample_theta, b.sample_theta)) << name;
  EXPECT_TRUE(same_bits(a.sample_value, b.sample_value)) << name;
  EXPECT_TRUE(same_bits(a.sample_d2, b.sample_d2)) << name;
  for (const auto& [x, y] :
       {std::pair{a.factor, b.factor}, std::pair{a.mean, b.mean}, std::pair{a.std_dev, b.std_dev},
        std::pair{a.band_lower, b.band_lower}, std::pair{a.band_upper, b.band_upper}}) {
    EXPECT_TRUE(same_bits(x, y)) << name;
  }
  for (const auto& [x, y] :
       {std::pair{a.rounding_floor, b.rounding_floor}, std::pair{a.end_low, b.end_low},
        std::pair{a.end_high, b.end_high}, std::pair{a.largest_excess, b.largest_excess}}) {
    EXPECT_TRUE(same_bits(x, y)) << name;
  }
  EXPECT_TRUE(same_bits(a.unusual_sample, b.unusual_sample)) << name;
  EXPECT_TRUE(same_bits(a.unusual_theta, b.unusual_theta)) << name;
  EXPECT_TRUE(same_bits(a.unusual_d2, b.unusual_d2)) << name;
  EXPECT_TRUE(same_bits(a.unusual_value, b.unusual_value)) << name;
  EXPECT_EQ(a.unusual_class, b.unusual_class) << name;
  EXPECT_TRUE(same_ranges(a.ranges, b.ranges)) << name;
  EXPECT_TRUE(same_ranges(a.finding_ranges, b.finding_ranges)) << name;
  EXPECT_TRUE(same_bits(a.fair, b.fair)) << name;
  EXPECT_TRUE(same_bits(a.suspect_station, b.suspect_station)) << name;
  EXPECT_TRUE(same_bits(a.suspect_theta, b.suspect_theta)) << name;
  EXPECT_TRUE(same_bits(a.suspect_value, b.suspect_value)) << name;
  EXPECT_TRUE(same_bits(a.suspect_fair, b.suspect_fair)) << name;
}

// Every field of a result, bit for bit.
void expect_same_result(const flowpassage::Result& a, const flowpassage::Result& b,
                        const std::string& name) {
  EXPECT_EQ(a.status, b.status) << name;
  EXPECT_EQ(a.messages, b.messages) << name;
  EXPECT_EQ(a.values_single, b.values_single) << name;
  EXPECT_EQ(a.exact_thetas, b.exact_thetas) << name;
  EXPECT_EQ(a.overflowed, b.overflowed) << name;
  for (const auto& [x, y] :
       {std::pair{a.tt_position, b.tt_position}, std::pair{a.q1, b.q1}, std::pair{a.q2, b.q2},
        std::pair{a.q1_theta, b.q1_theta}, std::pair{a.q2_theta, b.q2_theta}}) {
    EXPECT_TRUE(same_bits(x, y)) << name;
  }
  expect_same_curve(a.area, b.area, name + ", Area");
  expect_same_curve(a.ratio, b.ratio, name + ", A/R");
  EXPECT_TRUE(same_bits(a.unified.theta, b.unified.theta)) << name;
  EXPECT_TRUE(same_bits(a.unified.area, b.unified.area)) << name;
  EXPECT_TRUE(same_bits(a.unified.ratio, b.unified.ratio)) << name;
  EXPECT_TRUE(same_bits(a.unified.area_over_q1, b.unified.area_over_q1)) << name;
  EXPECT_TRUE(same_bits(a.unified.ratio_over_q2, b.unified.ratio_over_q2)) << name;
}

struct DeckCase {
  const char* name;
  bool tarnwick;
  std::function<std::string()> deck;
  bool deck_error;  // the reader refuses it; otherwise the analysis runs
  bool complete;
};

std::string tarnwick_example() { return example("tarnwick", "InputForTarnwickflow.dat"); }
std::string oxmere_example() { return example("oxmere", "InputForOxmereflow.dat"); }

const DeckCase kDeckCases[] = {
    {"TarnwickExample", true, tarnwick_example, false, true},
    {"TarnwickPositionBeyond360", true, [] { return with_line(tarnwick_example(), 86, "400"); },
     false, false},
    {"TarnwickPositionBeforeTheCurve", true, [] { return with_line(tarnwick_example(), 86, "-5"); },
     false, false},
    {"TarnwickThetasNotIncreasing", true,
     [] { return with_line(tarnwick_example(), 9, "30.0\t171.39"); }, false, false},
    {"TarnwickRatioThetasNotIncreasing", true,
     [] { return with_line(tarnwick_example(), 48, "30.0\t1.8320"); }, false, false},
    {"TarnwickBothCurvesFail", true,
     [] { return with_line(with_line(tarnwick_example(), 9, "30.0\t171.39"), 48, "30.0\t1.8320"); },
     false, false},
    {"TarnwickStationNotANumber", true,
     [] { return with_line(tarnwick_example(), 7, "20.0\t83,18"); }, true, false},
    {"TarnwickCountOutOfRange", true, [] { return with_line(tarnwick_example(), 4, "1"); }, true,
     false},
    {"TarnwickDeckEndsEarly", true, [] { return tarnwick_example().substr(0, 200); }, true, false},
    {"TarnwickEmptyDeck", true, [] { return std::string(); }, true, false},
    {"OxmereExample", false, oxmere_example, false, true},
    {"OxmereSevenIntervals", false, [] { return example("oxmere-7", "InputForOxmereflow.dat"); },
     false, true},
    {"OxmerePositionBeyond360", false, [] { return with_line(oxmere_example(), 26, "361"); }, false,
     false},
    {"OxmereIntervalsOutOfRange", false, [] { return with_line(oxmere_example(), 4, "400"); }, true,
     false},
    {"OxmereValueNotFinite", false,
     [] { return with_line(oxmere_example(), 6, "603.33 inf 803.11 903.00 1002.89 1102.78"); },
     true, false},
};

void PrintTo(const DeckCase& c, std::ostream* os) { *os << c.name; }

class DeckLines : public testing::TestWithParam<DeckCase> {};

// The library's deck reader and analysis say what the program prints on the
// same deck, line for line, and end alike; the reader of the deck file
// reads what the reader of its text does.
TEST_P(DeckLines, AreTheProgramsLines) {
  const DeckCase& c = GetParam();
  const std::string deck = c.deck();
  const Outcome run = flow_test::run_deck(c.tarnwick ? kTarnwick : kOxmere, deck);
  const std::vector<std::string> printed = lines_of(run.out);
  const int complete_status = c.tarnwick ? 0 : 1;
  ASSERT_EQ(run.status == complete_status, c.complete) << run.out;
  EXPECT_EQ(printed.empty(), c.complete) << run.out;

  const auto check = [&](const auto& read, const auto& analyse, const auto& from_file) {
    EXPECT_EQ(read.complete(), !c.deck_error);
    EXPECT_EQ(from_file.complete(), read.complete());
    EXPECT_EQ(from_file.messages, read.messages);
    if (!read.complete()) {
      EXPECT_EQ(read.messages, printed);
      return;
    }
    EXPECT_TRUE(read.messages.empty());
    EXPECT_EQ(read.title, deck.substr(0, deck.find('\n')));
    const flowpassage::Result result = analyse(read.input);
    EXPECT_EQ(result.complete(), c.complete);
    EXPECT_EQ(result.messages, printed);
  };
  const std::filesystem::path file =
      flow_test::scratch_dir("file") / (c.tarnwick ? kTarnwick.deck : kOxmere.deck);
  flow_test::write_file(file, deck);
  if (c.tarnwick) {
    const flowpassage::TarnwickDeck read = flowpassage::read_tarnwick_deck(deck);
    check(
        read,
        [](const flowpassage::TarnwickInput& in) { return flowpassage::analyse_tarnwick(in); },
        flowpassage::read_tarnwick_deck_file(file));
    // With the curves side by side, the lines are those of the curves in
    // turn: none of the A/R curve's after the Area curve failed.
    if (!read.complete()) return;
    for (int threads : {2, 5}) {
      const flowpassage::Result result = flowpassage::analyse_tarnwick(read.input, threads);
      EXPECT_EQ(result.complete(), c.complete) << threads;
      EXPECT_EQ(result.messages, printed) << threads;
    }
  } else {
    check(
        flowpassage::read_oxmere_deck(deck),
        [](const flowpassage::OxmereInput& in) { return flowpassage::analyse_oxmere(in); },
        flowpassage::read_oxmere_deck_file(file));
  }
}

INSTANTIATE_TEST_SUITE_P(Library, DeckLines, testing::ValuesIn(kDeckCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A deck file that cannot be opened gives the programs' two lines, naming
// the path and the system's reason.
TEST(LibraryDeckFile, MissingFileGivesTheOpenLines) {
  const std::filesystem::path missing = flow_test::scratch_dir() / "no-such-deck.dat";
  const flowpassage::TarnwickDeck deck = flowpassage::read_tarnwick_deck_file(missing);
  EXPECT_FALSE(deck.complete());
  const std::vector<std::string> expected = {"File can't be open:",
                                             missing.string() + ": No such file or directory"};
  EXPECT_EQ(deck.messages, expected);
  EXPECT_EQ(flowpassage::read_oxmere_deck_file(missing).messages, expected);
}

// A deck path that is a FIFO nobody writes or a link to /dev/zero, an
// endless stream, is refused as the programs refuse it, before anything is
// read and without waiting, by both readers.
TEST(LibraryDeckFile, AFifoOrADeviceIsRefusedBeforeAnythingIsRead) {
  const std::filesystem::path dir = flow_test::scratch_dir();
  const std::filesystem::path fifo = dir / "fifo.dat", zero = dir / "zero.dat";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", zero);
  for (const std::filesystem::path& path : {fifo, zero}) {
    SCOPED_TRACE(path.string());
    const std::vector<std::string> expected = {"File can't be open:",
                                               path.string() + ": not a regular file"};
    const flowpassage::TarnwickDeck deck = flowpassage::read_tarnwick_deck_file(path);
    EXPECT_FALSE(deck.complete());
    EXPECT_EQ(deck.messages, expected);
    EXPECT_EQ(flowpassage::read_oxmere_deck_file(path).messages, expected);
  }
}

// A deck written with CRLF line ends gives its first line without the
// carriage return as its title, as the programs' results files do; a
// carriage return inside the line stays.  From the deck's text and from its
// file, for both readers.
TEST(LibraryDeckTitle, ACrlfDeckGivesItsFirstLineWithoutTheCarriageReturn) {
  const auto crlf = [](const std::string& text) {
    std::string out;
    for (const char ch : text) out += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    return out;
  };
  const auto titled = [](std::string deck, const std::string& title) {
    return deck.replace(0, deck.find('\n'), title);
  };
  struct Case {
    const char* what;
    bool tarnwick;
    std::string deck, title;
  };
  const Case cases[] = {
      {"Tarnwick", true, crlf(titled(tarnwick_example(), "Casing B-7")), "Casing B-7"},
      {"Oxmere", false, crlf(titled(oxmere_example(), "Casing B-7")), "Casing B-7"},
      {"a carriage return inside", true, crlf(titled(tarnwick_example(), "cut\r2")), "cut\r2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path file =
        flow_test::scratch_dir(c.what) / (c.tarnwick ? kTarnwick.deck : kOxmere.deck);
    flow_test::write_file(file, c.deck);
    if (c.tarnwick) {
      EXPECT_EQ(flowpassage::read_tarnwick_deck(c.deck).title, c.title);
      EXPECT_EQ(flowpassage::read_tarnwick_deck_file(file).title, c.title);
    } else {
      EXPECT_EQ(flowpassage::read_oxmere_deck(c.deck).title, c.title);
      EXPECT_EQ(flowpassage::read_oxmere_deck_file(file).title, c.title);
    }
  }
}

// A flat curve by hand: every knot second derivative of a natural spline
// through equal values is 0, so is every sampled one, the mean, the
// standard deviation and the band; no sample is unusual; Q1 and Q2 at the
// TT section position 360 are the last knot values.  Five stations make
// 4 x 11 = 44 samples, the first at 0 and the table's last at 360.
TEST(LibraryByHand, FlatTarnwickCurves) {
  flowpassage::TarnwickInput in;
  in.area = {{0, 90, 180, 270, 360}, {5, 5, 5, 5, 5}};
  in.ratio = {{0, 120, 240, 360}, {2, 2, 2, 2}};
  in.area_factor = 2;
  in.ratio_factor = 1.5f;
  in.tt_position = 360;
  const flowpassage::Result r = flowpassage::analyse_tarnwick(in);
  ASSERT_TRUE(r.complete());
  EXPECT_TRUE(r.messages.empty());
  EXPECT_TRUE(r.values_single);
  EXPECT_EQ(r.q1, 5.0);
  EXPECT_EQ(r.q2, 2.0);
  struct Expected {
    const flowpassage::CurveResult& curve;
    int points;
    float factor;
  };
  for (const Expected& e : {Expected{r.area, 5, 2.0f}, Expected{r.ratio, 4, 1.5f}}) {
    const flowpassage::CurveResult& c = e.curve;
    EXPECT_EQ(c.control_points, e.points);
    EXPECT_EQ(c.intervals, e.points - 1);
    EXPECT_EQ(c.sample_count, 11 * (e.points - 1));
    ASSERT_EQ(c.sample_theta.size(), std::size_t(c.sample_count));
    EXPECT_EQ(c.sample_theta.front(), 0.0);
    EXPECT_EQ(c.sample_theta.back(), 360.0);
    EXPECT_EQ(c.sample_d2, std::vector<float>(c.sample_count, 0.0f));
    EXPECT_EQ(c.factor, e.factor);
    EXPECT_EQ(c.mean, 0.0f);
    EXPECT_EQ(c.std_dev, 0.0f);
    EXPECT_EQ(c.band_lower, 0.0f);
    EXPECT_EQ(c.band_upper, 0.0f);
    EXPECT_TRUE(c.unusual_sample.empty());
    EXPECT_TRUE(c.ranges.empty());
    EXPECT_LT(c.largest_excess, 0);
  }
  // The unified rows: the thetas of both curves, each once, in order; each
  // curve's value on a flat curve is its level wherever it stands on a
  // station, and 1 after the division by Q.
  const std::vector<double> thetas = {0, 90, 120, 180, 240, 270, 360};
  EXPECT_EQ(r.unified.theta, thetas);
  ASSERT_EQ(r.unified.area.size(), thetas.size());
  for (std::size_t i : {0, 1, 3, 5, 6}) EXPECT_EQ(r.unified.area_over_q1[i], 1.0) << i;
  for (std::size_t i : {0, 2, 4, 6}) EXPECT_EQ(r.unified.ratio_over_q2[i], 1.0) << i;
}

// Oxmere's control thetas are i x (360 div n): 51 degrees apart for 7
// intervals, the last at 357; 11 samples an interval.
TEST(LibraryByHand, OxmereControlThetas) {
  flowpassage::OxmereInput in;
  in.area = {4, 512, 1022, 1532, 2070, 2553, 3062, 3570};
  in.ratio = {0.6, 9.0, 17.4, 25.9, 34.7, 42.7, 51.1, 59.5};
  in.area_factor = in.ratio_factor = 1.5f;
  in.tt_position = 255;
  const flowpassage::Result r = flowpassage::analyse_oxmere(in);
  ASSERT_TRUE(r.complete()) << testing::PrintToString(r.messages);
  EXPECT_FALSE(r.values_single);
  const std::vector<double> thetas = {0, 51, 102, 153, 204, 255, 306, 357};
  EXPECT_EQ(r.area.control_theta, thetas);
  EXPECT_EQ(r.area.control_value, in.area);
  EXPECT_EQ(r.ratio.control_value, in.ratio);
  EXPECT_EQ(r.area.sample_count, 77);
  EXPECT_EQ(r.area.sample_d2.size(), 77u);
}

// Inputs no deck can give are refused before any analysis.
TEST(LibraryInputs, ThatNoDeckGivesAreRefused) {
  const flowpassage::TarnwickInput good = flowpassage::read_tarnwick_deck(tarnwick_example()).input;
  const flowpassage::OxmereInput good_ox = flowpassage::read_oxmere_deck(oxmere_example()).input;
  const std::vector<std::function<void(flowpassage::TarnwickInput&)>> tarnwick = {
      [](auto& in) { in.area.value.pop_back(); }, [](auto& in) { in.ratio = {{0}, {1}}; },
      [](auto& in) { in.area.theta[3] = NAN; },   [](auto& in) { in.ratio.value[0] = INFINITY; },
      [](auto& in) { in.tt_position = NAN; },     [](auto& in) { in.area_factor = INFINITY; },
  };
  for (std::size_t i = 0; i < tarnwick.size(); ++i) {
    flowpassage::TarnwickInput in = good;
    tarnwick[i](in);
    EXPECT_THROW(flowpassage::analyse_tarnwick(in), std::invalid_argument) << i;
  }
  const std::vector<std::function<void(flowpassage::OxmereInput&)>> oxmere = {
      [](auto& in) { in.area.resize(1); },     [](auto& in) { in.ratio.resize(362, 1.0); },
      [](auto& in) { in.area[2] = NAN; },      [](auto& in) { in.tt_position = INFINITY; },
      [](auto& in) { in.ratio_factor = NAN; },
  };
  for (std::size_t i = 0; i < oxmere.size(); ++i) {
    flowpassage::OxmereInput in = good_ox;
    oxmere[i](in);
    EXPECT_THROW(flowpassage::analyse_oxmere(in), std::invalid_argument) << i;
  }
  // The limits themselves are taken.
  flowpassage::OxmereInput widest = good_ox;
  widest.area.assign(361, 1.0);
  widest.ratio.assign(361, 1.0);
  EXPECT_NO_THROW(flowpassage::analyse_oxmere(widest, 4));
}

// Calls on several threads at once share nothing: each gets the result of
// a call made alone.
TEST(LibraryThreads, ConcurrentCallsGiveTheSingleCallsResults) {
  const flowpassage::TarnwickInput tw = flowpassage::read_tarnwick_deck(tarnwick_example()).input;
  const flowpassage::OxmereInput ox = flowpassage::read_oxmere_deck(oxmere_example()).input;
  const flowpassage::Result tw_alone = flowpassage::analyse_tarnwick(tw);
  const flowpassage::Result ox_alone = flowpassage::analyse_oxmere(ox);
  std::vector<flowpassage::Result> results(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      results[i] =
          i % 2 == 0 ? flowpassage::analyse_tarnwick(tw) : flowpassage::analyse_oxmere(ox, 2);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < 8; ++i) {
    const flowpassage::Result& alone = i % 2 == 0 ? tw_alone : ox_alone;
    const flowpassage::Result& r = results[i];
    EXPECT_EQ(r.complete(), alone.complete());
    EXPECT_EQ(r.messages, alone.messages);
    EXPECT_EQ(r.area.sample_d2, alone.area.sample_d2) << i;
    EXPECT_EQ(r.ratio.unusual_sample, alone.ratio.unusual_sample) << i;
    EXPECT_TRUE(same_bits(r.area.sample_value, alone.area.sample_value)) << i;
    EXPECT_TRUE(same_bits(r.unified.ratio_over_q2, alone.unified.ratio_over_q2)) << i;
  }
}

// Long curves with a bump, a slipped station and typed digits, whose
// samples fall in several parts of each pass: on any number of threads (0:
// one per core) every number of the result is the one-thread call's, as is
// a result whose A/R curve cannot be analysed.
TEST(LibraryThreads, ThreadCountsGiveTheOneThreadResult) {
  constexpr int kStations = 12001;  // 132,000 samples a curve
  std::string deck = "threads\nlong curves\nfixture\n" + std::to_string(kStations) + "\n";
  std::string ratio = "AoverR\n" + std::to_string(kStations) + "\n";
  char line[80];
  for (int i = 0; i < kStations; ++i) {
    const double theta = 360.0 * i / (kStations - 1);
    const double bump = 40 * std::exp(-(theta - 200) * (theta - 200) / 20);
    const double slip = i == 3000 ? 0.5 : 0.0;
    std::snprintf(line, sizeof line, "%.5f %.4f\n", theta, 4 + 5 * theta + bump + slip);
    deck += line;
    std::snprintf(line, sizeof line, "%.5f %.5f\n", theta, 0.05 + theta / 20 + std::sin(theta));
    ratio += line;
  }
  deck += ratio + "Area_factor\n2.5\nRatio_factor\n2.5\nTT_position\n350\n";
  const flowpassage::TarnwickDeck read = flowpassage::read_tarnwick_deck(deck);
  ASSERT_TRUE(read.complete()) << testing::PrintToString(read.messages);
  const flowpassage::Result one = flowpassage::analyse_tarnwick(read.input, 1);
  ASSERT_TRUE(one.complete()) << testing::PrintToString(one.messages);
  ASSERT_FALSE(one.area.unusual_sample.empty());
  ASSERT_FALSE(one.area.suspect_station.empty());
  for (int threads : {2, 3, 4, 8, 0}) {
    expect_same_result(flowpassage::analyse_tarnwick(read.input, threads), one,
                       std::to_string(threads) + " threads");
  }
  flowpassage::TarnwickInput failing = read.input;
  failing.ratio.theta[9000] = failing.ratio.theta[8999];
  const flowpassage::Result failed = flowpassage::analyse_tarnwick(failing, 1);
  ASSERT_FALSE(failed.complete());
  for (int threads : {2, 0}) {
    expect_same_result(flowpassage::analyse_tarnwick(failing, threads), failed,
                       "failing, " + std::to_string(threads) + " threads");
  }
  EXPECT_THROW(flowpassage::analyse_tarnwick(read.input, -1), std::invalid_argument);
}

}  // namespace
