// flowplot on runs made with --json: the class of each unusual sample in
// its marker, the curves drawn from the values the run held after
// --json=full, and a results file of another run, or a damaged one, left
// out so that the picture is the one the report alone gives.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>
#include <utility>

#include "e2e_support.h"
#include "typed_decks.h"

namespace {

using namespace flowplot_test;
using Json = nlohmann::json;

// Runs the analyser in dir (its deck already there) with the arguments.
void analyse(const flow_test::Program& program, const fs::path& dir,
             const std::vector<std::string>& args, int status) {
  const flow_test::Command run = flow_test::run_command(program.binary, dir, args);
  ASSERT_EQ(run.status, status) << run.out << run.err;
}

fs::path results_of(const flow_test::Program& program, const fs::path& dir) {
  return dir /
         (&program == &kTarnwickProgram ? "Results_Tarnwickflow.json" : "Results_Oxmereflow.json");
}

// Decks of 37 stations 10 degrees apart (Tarnwick) or 36 intervals
// (Oxmere), both curves value(theta), with the deviation factors `factor`.
std::string tarnwick_deck(double (*value)(double), const char* factor) {
  std::string rows;
  char line[96];
  for (int i = 0; i <= 36; ++i) {
    std::snprintf(line, sizeof line, "%d %.4f\n", 10 * i, value(10.0 * i));
    rows += line;
  }
  return std::string("classes deck\nsecond line\nthird line\n37\n") + rows + "AoverR_points\n37\n" +
         rows + "Area_factor\n" + factor + "\nRatio_factor\n" + factor + "\nTT_position\n350\n";
}

std::string oxmere_deck(double (*value)(double), const char* factor) {
  std::string values;
  char item[64];
  for (int i = 0; i <= 36; ++i) {
    std::snprintf(item, sizeof item, "%s%.4f", i ? " " : "", value(10.0 * i));
    values += item;
  }
  return "classes deck\nsecond line\nthird line\n36\n" + values + "\nA/R values\n36\n" + values +
         "\nArea deviation factor\n" + factor + "\nA/R deviation factor\n" + factor +
         "\nTT section position\n350\n";
}

double linear(double theta) { return 0.05 + 0.05 * theta; }
double quadratic(double theta) { return 4 + 0.01 * theta * theta; }

struct Marker {
  int panel;
  std::string kind;  // data-kind
  std::string title;
  std::size_t samples;
  double low, high;  // thetas
};

// Every unusual marker of the four curve panels.
std::vector<Marker> markers(const std::string& svg) {
  std::vector<Marker> found;
  const std::regex one(
      "<(?:circle|rect|path) class=\"unusual(?:-band)?\" data-kind=\"([a-z "
      "]+)\"[^>]*><title>([^<]*)"
      "</title>");
  const std::regex range("(?:theta ([-0-9.]+),|(\\d+) samples, theta ([-0-9.]+) to ([-0-9.]+),)");
  for (int panel = 1; panel <= 4; ++panel) {
    const std::size_t from = svg.find("id=\"panel-" + std::to_string(panel) + "\"");
    const std::size_t to = svg.find("id=\"panel-" + std::to_string(panel + 1) + "\"");
    const std::string text =
        svg.substr(from, to == std::string::npos ? std::string::npos : to - from);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), one);
         it != std::sregex_iterator(); ++it) {
      const std::string title = (*it)[2];
      std::smatch m;
      if (!std::regex_search(title, m, range)) {
        ADD_FAILURE() << title;
        continue;
      }
      if (m[1].matched)
        found.push_back({panel, (*it)[1], title, 1, std::stod(m[1]), std::stod(m[1])});
      else
        found.push_back(
            {panel, (*it)[1], title, std::stoul(m[2]), std::stod(m[3]), std::stod(m[4])});
    }
  }
  return found;
}

std::size_t unusual_in(const flow_test::Program& program, const std::string& report) {
  if (&program == &kTarnwickProgram)
    return rows_under(report, "\nUnusual Derivative points\n") +
           rows_under(report, "\nUnusual Derivative points for A_overR\n");
  return rows_under(report, "\nUnusual Derivative points\n", 1) +
         rows_under(report, "\nUnusual Derivative points\n", 2);
}

// Each deck's flags have one class, known from its arithmetic:
// - exactly linear: the second derivative is 0, so what the band flags is
//   rounding noise;
// - exactly quadratic (Tarnwick): the second derivative is constant but
//   for the natural ends' pull to 0, so at factor 1 the flags lie in the
//   first two or the last two 10-degree intervals, end effects;
// - exactly quadratic (Oxmere): constant but at theta 0 and 360, 0 by
//   rule: theta 0 alone is flagged, an end effect;
// - the guide's deck with its station at 210 degrees too high: findings
//   around 210.
TEST(Results, EachMarkerShowsItsClass) {
  const struct {
    const char* name;
    const flow_test::Program* program;
    std::string deck;
    const char* kind;
    double low, high;  // every flagged theta lies in [low, high], or beyond [high, 360 - low] when
                       // low > high
    int status;
  } cases[] = {
      {"tarnwick-linear", &kTarnwickProgram, tarnwick_deck(linear, "1"), "rounding noise", 0, 360,
       0},
      {"tarnwick-quadratic", &kTarnwickProgram, tarnwick_deck(quadratic, "1"), "end effect", 340,
       20, 0},
      {"oxmere-quadratic", &kOxmereProgram, oxmere_deck(quadratic, "1"), "end effect", 0, 0, 1},
      {"tarnwick-guide", &kTarnwickProgram,
       read_text(fs::path(EXAMPLES_DIR) / "guide-tarnwick" / kTarnwickProgram.deck), "finding", 175,
       245, 0},
      // Typed as whole numbers, the guide's values leave Oxmere's dip at
      // 210 within rounding; typed with a decimal, it is a finding.
      {"oxmere-guide", &kOxmereProgram,
       flow_test::one_more_decimal(
           read_text(fs::path(EXAMPLES_DIR) / "guide-oxmere" / kOxmereProgram.deck)),
       "finding", 175, 245, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = flow_test::scratch_dir(c.name);
    flow_test::write_file(dir / c.program->deck, c.deck);
    analyse(*c.program, dir, {"--json"}, c.status);
    const Plotted plotted = run_flowplot({dir.string()});
    ASSERT_EQ(plotted.status, 0) << plotted.err;
    EXPECT_EQ(plotted.err, "");  // the results file was drawn from: no note
    const std::string svg = read_text(dir / "curves.svg");
    const std::vector<Marker> found = markers(svg);
    std::size_t samples = 0, of_kind = 0;
    for (const Marker& m : found) {
      samples += m.samples;
      // The classes that the guide's deck has besides its findings are
      // left to the results tests; every marker names its class.
      EXPECT_EQ(m.title.substr(m.title.size() - m.kind.size() - 2), ", " + m.kind) << m.title;
      if (m.kind != c.kind) continue;
      of_kind += m.samples;
      if (c.low <= c.high) {
        EXPECT_GE(m.low, c.low - 1e-6) << m.title;
        EXPECT_LE(m.high, c.high + 1e-6) << m.title;
      } else {
        EXPECT_TRUE(m.high <= c.high + 1e-6 || m.low >= c.low - 1e-6) << m.title;
      }
    }
    // Every unusual sample is marked twice, on its curve and on its second
    // derivative, each with its class.
    const std::size_t unusual = unusual_in(*c.program, read_text(dir / c.program->report));
    EXPECT_GT(unusual, 0u);
    EXPECT_EQ(samples, 2 * unusual);
    if (std::string(c.kind) == "finding")
      EXPECT_GT(of_kind, 0u);
    else
      EXPECT_EQ(of_kind, samples);  // these decks' flags are of one class alone
    if (std::string(c.name) == "oxmere-quadratic") {
      EXPECT_EQ(unusual, 2u);  // theta 0, once per curve
    }
  }
}

// 361 Tarnwick stations a degree apart on 4 + theta^2 / 100, the one at
// theta 4 raised by 0.5.  Tarnwick's end zones reach to the third station
// from each end, theta 2 here; the raised station pulls the second
// derivative far out of the band on both sides of it, and, being a suspect
// station neither in the zone nor next to it, leaves the flags there end
// effects up to theta 2 and findings past it.  The samples lie
// 1/11 degree apart, a quarter of a pixel (890 pixels for 360 degrees), and
// their Areas near 4.5 differ by hundredths where a pixel holds about 7:
// an end effect and a finding fall on one pixel of the Area panel.
std::string raised_near_the_end_deck() {
  std::string rows;
  char line[96];
  for (int i = 0; i <= 360; ++i) {
    std::snprintf(line, sizeof line, "%d %.4f\n", i, 4 + 0.01 * i * i + (i == 4 ? 0.5 : 0.0));
    rows += line;
  }
  return std::string("one pixel, two classes\nsecond line\nthird line\n361\n") + rows +
         "AoverR_points\n361\n" + rows + "Area_factor\n1\nRatio_factor\n1\nTT_position\n350\n";
}

// Every unusual sample is in a marker of its own class, also where samples
// of two classes fall on one pixel: per panel and class, the markers hold
// as many samples as the results file has of that class.
TEST(Results, SamplesOfTwoClassesOnOnePixelKeepAMarkerEach) {
  const fs::path dir = flow_test::scratch_dir("one-pixel");
  flow_test::write_file(dir / kTarnwickProgram.deck, raised_near_the_end_deck());
  analyse(kTarnwickProgram, dir, {"--json"}, 0);
  const Plotted plotted = run_flowplot({dir.string()});
  ASSERT_EQ(plotted.status, 0) << plotted.err;
  EXPECT_EQ(plotted.err, "");
  const std::string svg = read_text(dir / "curves.svg");
  const Json results = Json::parse(read_text(results_of(kTarnwickProgram, dir)));

  std::map<std::pair<int, std::string>, std::size_t> expected, drawn;
  for (const auto& [curve, panels] :
       {std::pair{"area", std::pair{1, 3}}, std::pair{"ratio", std::pair{2, 4}}})
    for (const Json& kind : results["curves"][curve]["unusual"]["class"]) {
      ++expected[{panels.first, kind.get<std::string>()}];
      ++expected[{panels.second, kind.get<std::string>()}];
    }
  const auto in_area_panel = [&](const char* kind) { return expected[{1, kind}]; };
  ASSERT_GT(in_area_panel("end effect"), 0u);
  ASSERT_GT(in_area_panel("finding"), 0u);
  for (const Marker& m : markers(svg)) drawn[{m.panel, m.kind}] += m.samples;
  EXPECT_EQ(drawn, expected);

  // The case is there: in the Area panel an end effect and a finding less
  // than a pixel apart.
  const std::size_t from = svg.find("id=\"panel-1\""), to = svg.find("id=\"panel-2\"");
  const std::string area = svg.substr(from, to - from);
  const std::regex at(
      "<circle class=\"unusual\" data-kind=\"([a-z ]+)\"[^>]* cx=\"([-0-9.]+)\" cy=\"([-0-9.]+)\"");
  std::vector<std::tuple<std::string, double, double>> circles;
  for (auto it = std::sregex_iterator(area.begin(), area.end(), at); it != std::sregex_iterator();
       ++it)
    circles.push_back({(*it)[1], std::stod((*it)[2]), std::stod((*it)[3])});
  bool shared = false;
  for (const auto& [kind, x, y] : circles)
    for (const auto& [other, ox, oy] : circles)
      shared = shared || (kind == "end effect" && other == "finding" && std::fabs(x - ox) < 1 &&
                          std::fabs(y - oy) < 1);
  EXPECT_TRUE(shared);
}

// The numbers of row `row` (from 0) under the occurrence of a header.
std::vector<double> row_under(const std::string& text, const std::string& header,
                              std::size_t occurrence, std::size_t row) {
  const std::size_t at = before(text, header, occurrence).size() + header.size();
  std::istringstream rows(text.substr(at));
  std::string line;
  for (std::size_t k = 0; k <= row; ++k) std::getline(rows, line);
  std::istringstream numbers(line);
  std::vector<double> values;
  for (double v = 0; numbers >> v;) values.push_back(v);
  return values;
}

// A results file agrees with the report when each value it shares with it
// prints as the report's text: within half a step of the report's last
// decimal, 5e-7 for six decimals and 5e-5 for the four of Tarnwick's
// sampled thetas.  One value set 0.8 of that half step from the text is
// drawn from; 4 half steps away (2e-6 for six decimals), it is left out with
// a note naming what differs, and the picture is the report's alone.
TEST(Results, AResultsFileIsUsedOnlyWhereItsValuesPrintAsTheReports) {
  struct Folder {
    const flow_test::Program* program;
    fs::path dir;
    std::string results, report_only;
  };
  const auto made = [&](const flow_test::Program& program, const char* example, const char* json,
                        int status) {
    Folder folder{&program, flow_test::scratch_dir(example), "", ""};
    flow_test::write_file(folder.dir / program.deck,
                          read_text(fs::path(EXAMPLES_DIR) / example / program.deck));
    analyse(program, folder.dir, {json}, status);
    folder.results = read_text(results_of(program, folder.dir));
    fs::remove(results_of(program, folder.dir));
    EXPECT_EQ(run_flowplot({folder.dir.string()}).status, 0);
    folder.report_only = read_text(folder.dir / "curves.svg");
    return folder;
  };
  const Folder tarnwick = made(kTarnwickProgram, "tarnwick", "--json=full", 0);
  const Folder oxmere = made(kOxmereProgram, "oxmere", "--json", 1);
  const std::string oxmere_unified = "C Normalized values\nC Theta\t\tArea(Q1)\tA/R(Q2)\n";
  const struct {
    const char* name;
    const Folder* folder;
    const char* value;  // a JSON pointer into the results file
    bool unified;       // the value is the unified data file's, else the report's
    std::string header;
    std::size_t occurrence, row, column;
    double half_step;
    const char* why;
  } cases[] = {
      {"Tarnwick's Area mean", &tarnwick, "/curves/area/mean", false, "\nMean:\n", 1, 0, 0, 5e-7,
       "its Area mean and standard deviation differ from the report's"},
      {"Oxmere's A/R standard deviation", &oxmere, "/curves/ratio/std_dev", false,
       "\nStandard Deviation:\n", 2, 0, 0, 5e-7,
       "its A/R mean and standard deviation differ from the report's"},
      {"Oxmere's first unusual Area second derivative", &oxmere, "/curves/area/unusual/d2/0", false,
       "\nUnusual Derivative points\n", 1, 0, 1, 5e-7,
       "its Area unusual samples differ from the report's"},
      {"Oxmere's Area / Q1 at theta 10", &oxmere, "/unified/area_over_q1/1", true, oxmere_unified,
       1, 1, 1, 5e-7, "its unified rows differ from the unified data file's"},
      {"Tarnwick's sixth Area sample theta", &tarnwick, "/curves/area/samples/theta/5", false, "",
       1, 5, 0, 5e-5, "its Area samples differ from the report's"},
  };
  for (const auto& c : cases) {
    const Folder& folder = *c.folder;
    const std::string text =
        read_text(folder.dir / (c.unified ? folder.program->unified : folder.program->report));
    const std::vector<double> row = row_under(text, c.header, c.occurrence, c.row);
    ASSERT_GT(row.size(), c.column) << c.name;
    const double shown = row[c.column];
    for (const double steps : {-4.0, -0.8, 0.8, 4.0}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(steps) + " half steps off");
      Json doc = Json::parse(folder.results);
      const Json::json_pointer pointer(c.value);
      ASSERT_TRUE(doc.contains(pointer));
      ASSERT_LE(std::fabs(doc[pointer].get<double>() - shown), c.half_step * 1.01);
      doc[pointer] = shown + steps * c.half_step;
      const fs::path results = results_of(*folder.program, folder.dir);
      flow_test::write_file(results, doc.dump(1));
      const Plotted plotted = run_flowplot({folder.dir.string()});
      fs::remove(results);
      EXPECT_EQ(plotted.status, 0) << plotted.err;
      if (std::fabs(steps) < 1) {
        EXPECT_EQ(plotted.err, "");
        continue;
      }
      EXPECT_EQ(plotted.err, "flowplot: note: " + results.string() + ": not used: " + c.why +
                                 "; drawn from the report\n");
      EXPECT_TRUE(read_text(folder.dir / "curves.svg") == folder.report_only);
    }
  }
}

// The absolute positions of a path written as "M x y l dx dy dx dy ...".
std::vector<std::pair<double, double>> path_points(const std::string& d) {
  std::vector<std::pair<double, double>> points;
  std::istringstream in(d.substr(1));
  double x = 0, y = 0;
  in >> x >> y;
  points.push_back({x, y});
  char l = 0;
  in >> l;
  double dx = 0, dy = 0;
  // Relative steps: the sign of a number parts it from the one before.
  std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::regex number("-?[0-9]*\\.?[0-9]+");
  std::vector<double> numbers;
  for (auto it = std::sregex_iterator(rest.begin(), rest.end(), number);
       it != std::sregex_iterator(); ++it)
    numbers.push_back(std::stod(it->str()));
  for (std::size_t k = 0; k + 1 < numbers.size(); k += 2) {
    dx = numbers[k], dy = numbers[k + 1];
    x += dx, y += dy;
    points.push_back({x, y});
  }
  return points;
}

// The second-derivative line of panel `panel`.
std::string curve_path(const std::string& svg, int panel) {
  const std::size_t from = svg.find("id=\"panel-" + std::to_string(panel) + "\"");
  const std::size_t at = svg.find("<path class=\"curve\"", from);
  const std::size_t d = svg.find(" d=\"", at) + 4;
  return svg.substr(d, svg.find('"', d) - d);
}

// examples/oxmere-7's A/R second derivatives lie within 4.3e-5 of each
// other: six decimals give them a few dozen levels, a staircase.  After
// --json=full the line is drawn from the values the run held: it takes
// more distinct heights than six decimals allow, and each height is the
// same linear function of the results file's second derivative.
TEST(Results, FullResultsDrawTheSecondDerivativeAsHeld) {
  const fs::path dir = run_example(kExamples[2], "oxmere-7");
  analyse(kOxmereProgram, dir, {"--json=full"}, 1);
  const Json results = Json::parse(read_text(results_of(kOxmereProgram, dir)));
  const std::vector<double> d2 = results["curves"]["ratio"]["samples"]["d2"];
  ASSERT_EQ(d2.size(), 77u);  // 11 x 7 samples; the end record is not among them

  // The report's six decimals of the same samples, 1 to 76 (0 and the end
  // record are 0 by rule, drawn apart).
  const std::string report = read_text(dir / kOxmereProgram.report);
  std::set<std::string> shown;
  {
    const std::string header = "\nd2x of A/R by Taylor's series\n";
    const std::size_t at = before(report, header).size() + header.size();
    std::istringstream rows(report.substr(at));
    std::string line;
    for (int k = 0; k <= 77 && std::getline(rows, line); ++k)
      if (k >= 1 && k <= 76) shown.insert(line.substr(line.rfind(' ') + 1));
  }
  ASSERT_GT(shown.size(), 5u);

  struct Drawn {
    std::set<double> heights;
    std::vector<std::pair<double, double>> points;
  };
  const auto draw = [&](const char* name) {
    const fs::path picture = flow_test::scratch_dir(name) / "curves.svg";
    const Plotted plotted = run_flowplot({dir.string(), "-o", picture.string()});
    EXPECT_EQ(plotted.status, 0) << plotted.err;
    EXPECT_EQ(plotted.err, "");
    Drawn drawn;
    drawn.points = path_points(curve_path(read_text(picture), 4));
    for (const auto& p : drawn.points) drawn.heights.insert(p.second);
    return drawn;
  };
  const Drawn full = draw("full");
  EXPECT_GT(full.heights.size(), shown.size());
  ASSERT_EQ(full.points.size(), 76u);
  // y = a + b d2, a and b from the two samples farthest apart in d2.
  std::size_t lo = 1, hi = 1;
  for (std::size_t k = 1; k <= 76; ++k) {
    if (d2[k] < d2[lo]) lo = k;
    if (d2[k] > d2[hi]) hi = k;
  }
  const double b = (full.points[hi - 1].second - full.points[lo - 1].second) / (d2[hi] - d2[lo]);
  const double a = full.points[lo - 1].second - b * d2[lo];
  EXPECT_LT(b, 0);  // up is larger
  for (std::size_t k = 1; k <= 76; ++k)
    // Rounded to tenths of a pixel, as are the two that give a and b: 0.1
    // at most.  Six decimals would be off by up to half a 1e-6 step, which
    // is 2.25 pixels here: over a pixel.
    EXPECT_NEAR(full.points[k - 1].second, a + b * d2[k], 0.101) << "sample " << k;

  // Without the results file the report's decimals are all there is.
  fs::remove(results_of(kOxmereProgram, dir));
  const Drawn plain = draw("plain");
  EXPECT_LE(plain.heights.size(), shown.size());
}

// A results file that is not of the run beside it, or is damaged, is left
// out with a note: the picture is byte for byte the one the report alone
// gives.  One of the same run, a factor from the command line included, is
// drawn from.
TEST(Results, AResultsFileOfAnotherRunOrDamagedFallsBackToTheReport) {
  const fs::path dir = flow_test::scratch_dir("run");
  const std::string deck = read_text(fs::path(EXAMPLES_DIR) / "tarnwick" / kTarnwickProgram.deck);
  flow_test::write_file(dir / kTarnwickProgram.deck, deck);
  analyse(kTarnwickProgram, dir, {"--json=full"}, 0);
  const fs::path results = results_of(kTarnwickProgram, dir);
  const std::string fresh = read_text(results);
  // The same deck with its 100-degree Area station 1 % higher, run with
  // --json: its results file, with the title of the first, is stale.
  std::string edited = deck;
  const std::size_t station = edited.find("\n100.0\t454.30\n");
  ASSERT_NE(station, std::string::npos);
  edited.replace(station, 14, "\n100.0\t458.84\n");
  const fs::path other = flow_test::scratch_dir("other");
  flow_test::write_file(other / kTarnwickProgram.deck, edited);
  analyse(kTarnwickProgram, other, {"--json=full"}, 0);
  const std::string stale = read_text(results_of(kTarnwickProgram, other));
  const fs::path guide = flow_test::scratch_dir("guide");
  flow_test::write_file(
      guide / kTarnwickProgram.deck,
      read_text(fs::path(EXAMPLES_DIR) / "guide-tarnwick" / kTarnwickProgram.deck));
  analyse(kTarnwickProgram, guide, {"--json"}, 0);

  fs::remove(results);
  const fs::path picture = dir / "curves.svg";
  ASSERT_EQ(run_flowplot({dir.string()}).status, 0);
  const std::string report_only = read_text(picture);

  const auto edit = [&](const std::function<void(Json&)>& change) {
    Json doc = Json::parse(fresh);
    change(doc);
    return doc.dump(1);
  };
  const struct {
    const char* name;
    std::string text;
    const char* why;  // in the note
  } cases[] = {
      {"stale", stale, "its Area mean and standard deviation differ from the report's"},
      {"another deck", read_text(results_of(kTarnwickProgram, guide)),
       "its title is not the deck's"},
      {"cut short", fresh.substr(0, fresh.size() / 2), "not JSON"},
      {"not JSON", "\x89PNG\r\n\x1a\n\xff\xfe", "not JSON"},
      {"nested", std::string(200000, '[') + std::string(200000, ']'), "not a results file;"},
      {"an error run", edit([](Json& d) { d["status"] = "error"; }), "did not complete"},
      {"Oxmere's", edit([](Json& d) { d["program"] = "Oxmere"; }),
       "not a results file of Tarnwick"},
      {"q1 a string", edit([](Json& d) { d["q1"] = "1746.18"; }), "TT section values"},
      // JSON has no inf: a number too large for a double is no JSON, and
      // the results file writes a value that is not finite as null.
      {"mean infinite",
       std::regex_replace(fresh, std::regex("\"mean\": [-0-9.e]+"), "\"mean\": 1e999"), "not JSON"},
      {"mean null", edit([](Json& d) { d["curves"]["area"]["mean"] = nullptr; }), "Area mean"},
      {"a class unknown",
       edit([](Json& d) { d["curves"]["ratio"]["unusual"]["class"][0] = "bump"; }),
       "A/R unusual samples"},
      {"classes a number", edit([](Json& d) { d["curves"]["area"]["unusual"]["class"] = 3; }),
       "Area unusual samples"},
      {"one sample more",
       edit([](Json& d) { d["curves"]["area"]["samples"]["d2"].push_back(0.5); }), "Area samples"},
      {"huge array", edit([](Json& d) {
         d["curves"]["area"]["samples"]["theta"] = std::vector<double>(60000, 1e300);
       }),
       "Area samples"},
      {"a sample moved", edit([](Json& d) { d["curves"]["ratio"]["samples"]["value"][7] = 0.25; }),
       "A/R samples"},
      {"unified rows short", edit([](Json& d) { d["unified"]["theta"].erase(0); }), "unified rows"},
      {"too large", fresh + std::string(2'000'000, ' '),
       "larger than any results file of its deck"},
      {"empty", "", "empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    flow_test::write_file(results, c.text);
    const Plotted plotted = run_flowplot({dir.string()});
    EXPECT_EQ(plotted.status, 0) << plotted.err;
    EXPECT_EQ(plotted.out, picture.string() + "\n");
    EXPECT_EQ(plotted.err.rfind("flowplot: note: " + results.string() + ": ", 0), 0u)
        << plotted.err;
    EXPECT_NE(plotted.err.find(c.why), std::string::npos) << plotted.err;
    EXPECT_EQ(occurrences(plotted.err, "\n"), 1u) << plotted.err;
    EXPECT_TRUE(read_text(picture) == report_only);
  }
  // A folder in its place: not read.
  fs::remove(results);
  fs::create_directory(results);
  Plotted plotted = run_flowplot({dir.string()});
  EXPECT_EQ(plotted.status, 0);
  EXPECT_NE(plotted.err.find(": not used: not a regular file; drawn from the report\n"),
            std::string::npos);
  EXPECT_TRUE(read_text(picture) == report_only);
  fs::remove(results);

  // The run's own results file is drawn from, silently; so is that of a run
  // whose Area factor came from the command line, whose band it draws.
  flow_test::write_file(results, fresh);
  plotted = run_flowplot({dir.string()});
  EXPECT_EQ(plotted.err, "");
  EXPECT_FALSE(read_text(picture) == report_only);
  analyse(kTarnwickProgram, dir, {"--json", "--area-factor", "1.25"}, 0);
  plotted = run_flowplot({dir.string()});
  EXPECT_EQ(plotted.err, "");
  const std::string svg = read_text(picture);
  EXPECT_NE(svg.find(" \xC2\xB1 1.25 \xC3\x97 standard deviation "),
            std::string::npos);  // the Area band
  EXPECT_NE(svg.find(" \xC2\xB1 2.5 \xC3\x97 standard deviation "),
            std::string::npos);  // the A/R band, the deck's
  // The picture is not drawn over the results file.
  plotted = run_flowplot({dir.string(), "-o", results.string()});
  EXPECT_EQ(plotted.status, 2);
  EXPECT_NE(plotted.err.find("one of the files drawn"), std::string::npos) << plotted.err;
}

}  // namespace
