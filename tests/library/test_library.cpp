// The library's analyses against the programs: the same lines for every
// kind of error a deck or an analysis can end with, the hand-worked results
// of flat curves, the inputs a deck cannot give, and calls on several
// threads at once.  The library's numbers are compared with the programs'
// results files in tests/python (every example deck, every number).
#include <flowpassage/flowpassage.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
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

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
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
    check(flowpassage::read_tarnwick_deck(deck), flowpassage::analyse_tarnwick,
          flowpassage::read_tarnwick_deck_file(file));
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

}  // namespace
