// The unified data file of both programs, over generated decks: its rows
// go in strictly increasing theta as written, and they hold each written
// theta of the cleaned Unified list that the rows follow exactly once.
//
// The decks are realistic casings: an Area and an A/R curve that rise
// smoothly over 0 to 360 degrees, some with a local bulge, noise or a
// zigzag, at even or uneven stations (Tarnwick) and at interval counts
// that do and do not divide 360 (Oxmere), with deviation factors that flag
// a few to many samples.  The generator is seeded, so the decks are the
// same on every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "program_run.h"

namespace {

using namespace flow_test;

const Program kTarnwick{TARNWICK_BINARY, "InputForTarnwickflow.dat",
                        "Area_A_overR_Tarnwickflow.dat", "UnifiedData_Tarnwickflow.dat"};
const Program kOxmere{OXMERE_BINARY, "InputForOxmereflow.dat", "Area_A_overR_Oxmereflow.dat",
                      "UnifiedData_Oxmereflow.dat"};

constexpr int kDecksPerProgram = 40;

// Draws from one seeded engine; the arithmetic is spelt out so that the
// decks do not depend on the standard library's distributions.
class Draw {
 public:
  explicit Draw(std::uint32_t seed) : engine_(seed) {}
  double uniform(double low, double high) {
    return low + (high - low) * (engine_() / 4294967296.0);
  }
  int integer(int low, int high) { return low + int(engine_() % std::uint32_t(high - low + 1)); }
  bool chance(double p) { return uniform(0, 1) < p; }
  double gauss() {  // Box-Muller
    const double u = 1.0 - uniform(0, 1), v = uniform(0, 1);
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
  }

 private:
  std::mt19937 engine_;
};

double area_curve(double theta) {
  return 4.0 + 1796.0 * std::pow(theta / 360.0, 1.08) +
         38.0 * std::exp(-std::pow((theta - 200) / 10.0, 2));
}
double ratio_curve(double theta) {
  return 0.05 + 17.9 * std::pow(theta / 360.0, 1.05) +
         0.45 * std::exp(-std::pow((theta - 120) / 10.0, 2));
}

// The curve's values at the thetas, in one of four shapes.
std::vector<double> curve_values(Draw& draw, const std::vector<double>& thetas,
                                 double (*curve)(double)) {
  std::vector<double> values;
  for (double t : thetas) values.push_back(curve(t));
  const int shape = draw.integer(0, 3);
  if (shape == 1) {  // measured with noise
    const double spread = draw.chance(0.5) ? 0.002 : 0.02;
    for (double& v : values) v = v * (1 + spread * draw.gauss()) + spread * draw.gauss();
  } else if (shape == 2) {  // a few bulges and dents
    const int bumps = draw.integer(1, 4);
    for (int b = 0; b < bumps; ++b) {
      const double centre = draw.uniform(0, 360), width = draw.uniform(2, 40);
      const double height = draw.uniform(-0.3, 0.3) * (values.back() + 1);
      for (std::size_t i = 0; i < thetas.size(); ++i) {
        values[i] += height * std::exp(-std::pow((thetas[i] - centre) / width, 2));
      }
    }
  } else if (shape == 3) {  // a zigzag
    const double size = draw.chance(0.5) ? 0.5 : 5.0;
    for (std::size_t i = 0; i < values.size(); ++i) values[i] += i % 2 ? size : -size;
  }
  return values;
}

std::string text(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

std::string factor(Draw& draw) { return text("%.3f", draw.uniform(0.3, 3.0)); }

// Station thetas from 0 to 360 in thousandths: even, or at random.
std::vector<std::string> station_thetas(Draw& draw, int points) {
  std::vector<int> millis{0, 360000};
  if (draw.chance(0.5)) {
    for (int i = 1; i < points - 1; ++i)
      millis.push_back(int(std::lround(360000.0 * i / (points - 1))));
  } else {
    while (int(millis.size()) < points) {
      const int m = draw.integer(1, 359999);
      if (std::find(millis.begin(), millis.end(), m) == millis.end()) millis.push_back(m);
    }
  }
  std::sort(millis.begin(), millis.end());
  std::vector<std::string> out;
  for (int m : millis) out.push_back(text("%.3f", m / 1000.0));
  return out;
}

std::string tarnwick_curve(Draw& draw, double (*curve)(double)) {
  const int points = draw.integer(3, 80);
  const std::vector<std::string> thetas = station_thetas(draw, points);
  std::vector<double> at;
  for (const std::string& t : thetas) at.push_back(std::strtod(t.c_str(), nullptr));
  const std::vector<double> values = curve_values(draw, at, curve);
  std::string deck = std::to_string(points) + "\n";
  for (int i = 0; i < points; ++i) deck += thetas[i] + "\t" + text("%.4f", values[i]) + "\n";
  return deck;
}

std::string tarnwick_deck(Draw& draw) {
  std::string deck = "generated casing\nstations and values\ntheta value\n";
  deck += tarnwick_curve(draw, area_curve);
  deck += "AoverR_points\n";
  deck += tarnwick_curve(draw, ratio_curve);
  deck += "Area_factor\n" + factor(draw) + "\nRatio_factor\n" + factor(draw) + "\n";
  deck += "TT_position\n" +
          (draw.chance(0.3) ? std::string("360") : text("%.3f", draw.uniform(0, 359))) + "\n";
  return deck;
}

std::string oxmere_curve(Draw& draw, double (*curve)(double)) {
  // Mostly counts that do not divide 360 (the last control theta falls
  // short of it), some that do.
  static const int kDividing[] = {4, 6, 8, 10, 12, 18, 20, 24, 30, 36, 40, 45, 60, 72};
  const int intervals = draw.chance(0.3) ? kDividing[draw.integer(0, 13)] : draw.integer(2, 80);
  std::vector<double> thetas;
  for (int i = 0; i <= intervals; ++i) thetas.push_back(double(i * (360 / intervals)));
  const std::vector<double> values = curve_values(draw, thetas, curve);
  std::string deck = std::to_string(intervals) + "\n";
  for (double v : values) deck += text("%.4f", v) + "\n";
  return deck;
}

std::string oxmere_deck(Draw& draw) {
  std::string deck = "generated casing\ninterval counts and control values\nvalues\n";
  deck += oxmere_curve(draw, area_curve);
  deck += "A/R title line\n";
  deck += oxmere_curve(draw, ratio_curve);
  deck += "Area factor\n" + factor(draw) + "\nRatio factor line\n" + factor(draw) + "\n";
  deck += "TT position\n" +
          (draw.chance(0.3) ? std::string("360") : text("%.3f", draw.uniform(0, 359))) + "\n";
  return deck;
}

// The first number of each line of `text` from `from` up to the next
// empty line (or the end).
std::vector<double> leading_numbers(const std::string& text, std::size_t from) {
  std::vector<double> numbers;
  while (from < text.size() && text[from] != '\n') {
    const std::size_t end = text.find('\n', from);
    numbers.push_back(std::strtod(text.c_str() + from, nullptr));
    if (end == std::string::npos) break;
    from = end + 1;
  }
  return numbers;
}

// The thetas of the data rows: between the two header lines and
// "C absolute values at TT section".
std::vector<double> row_thetas(const std::string& unified) {
  const std::size_t second_line = unified.find('\n', unified.find('\n') + 1);
  const std::size_t trailer = unified.find("C absolute values at TT section\n");
  if (second_line == std::string::npos || trailer == std::string::npos) return {};
  return leading_numbers(unified.substr(0, trailer), second_line + 1);
}

struct Case {
  const char* name;
  const Program* program;
  std::string (*deck)(Draw&);
  int complete_status;
  const char* rows_follow;  // header of the report section the rows follow
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class UnifiedRows : public ::testing::TestWithParam<Case> {};

TEST_P(UnifiedRows, GoInStrictlyIncreasingThetaEachThetaOfTheirListOnce) {
  const Case& c = GetParam();
  Draw draw(20240611);
  int disordered = 0;  // decks whose list is not strictly increasing
  for (int d = 0; d < kDecksPerProgram; ++d) {
    const std::string deck = c.deck(draw);
    const Outcome run = run_deck(*c.program, deck, "deck" + std::to_string(d));
    ASSERT_EQ(run.status, c.complete_status) << deck << run.out;
    const std::size_t section = run.report.find(c.rows_follow);
    ASSERT_NE(section, std::string::npos) << deck;
    const std::vector<double> list =
        leading_numbers(run.report, section + std::string(c.rows_follow).size());
    const std::vector<double> rows = row_thetas(run.unified);
    ASSERT_FALSE(rows.empty()) << deck;
    for (std::size_t k = 1; k < rows.size(); ++k) {
      ASSERT_LT(rows[k - 1], rows[k]) << "row " << k << " of deck " << d << "\n" << deck;
    }
    std::vector<double> distinct = list;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_EQ(rows, distinct) << "deck " << d << "\n" << deck;
    if (!std::is_sorted(list.begin(), list.end(), std::less_equal<double>())) ++disordered;
  }
  // Generated as they are, some Oxmere lists go backwards or repeat a
  // theta, so the rule is at work there; Tarnwick's lists are in order.
  if (c.program == &kOxmere) {
    EXPECT_GT(disordered, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, UnifiedRows,
                         ::testing::Values(Case{"Tarnwick", &kTarnwick, tarnwick_deck, 0,
                                                "\nUnified Area After removing duplicates\n"},
                                           Case{"Oxmere", &kOxmere, oxmere_deck, 1,
                                                "\nUnified AoverR After removing duplicates\n"}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
