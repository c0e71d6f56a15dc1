// flowplot on complete runs of the real analysers: each example, the three
// compared in one picture, and a long synthetic run.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>

#include "e2e_support.h"

namespace {

using namespace flowplot_test;

// Unusual rows of a report, counted under the headers that hold them.
std::size_t unusual_rows(const Example& example, const std::string& report) {
  if (example.program == &kTarnwickProgram)
    return rows_under(report, "\nUnusual Derivative points\n") +
           rows_under(report, "\nUnusual Derivative points for A_overR\n");
  return rows_under(report, "\nUnusual Derivative points\n", 1) + rows_under(report, "\nUnusual Derivative points\n", 2);
}

TEST(Examples, EachRunGivesItsPicture) {
  for (const Example& example : kExamples) {
    SCOPED_TRACE(example.name);
    const fs::path dir = run_example(example, example.name);
    const std::vector<std::string> before = listing(dir);
    const Plotted plotted = run_flowplot({dir.string()});
    EXPECT_EQ(plotted.status, 0) << plotted.err;
    EXPECT_EQ(plotted.err, "");
    EXPECT_EQ(plotted.out, "");
    // Only curves.svg is added: no temporary file is left behind.
    std::vector<std::string> expected = before;
    expected.push_back("curves.svg");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listing(dir), expected);

    const std::string svg = read_text(dir / "curves.svg");
    const std::string report = read_text(dir / example.program->report);
    const std::string deck = read_text(dir / example.program->deck);
    EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\"", 0), 0u);
    EXPECT_NE(svg.find("viewBox=\"0 0 1000 "), std::string::npos);
    EXPECT_EQ(svg.find("<script"), std::string::npos);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
    // Every unusual sample twice: on its curve and on its second derivative.
    const std::size_t unusual = unusual_rows(example, report);
    EXPECT_GT(unusual, 0u);
    EXPECT_EQ(occurrences(svg, "class=\"unusual\""), 2 * unusual);
    EXPECT_EQ(occurrences(svg, "<title>"), 2 * unusual + 2);  // and the two bands
    // The deck's points: 37 stations per curve, or 37 and 8 control points.
    const std::size_t points = example.program == &kTarnwickProgram ? 2 * 37 : (std::string(example.name) == "oxmere" ? 2 * 37 : 2 * 8);
    EXPECT_EQ(occurrences(svg, "class=\"point\""), points);
    // The legend carries the deck's first line (a long one cut short).
    const std::string legend = example.program == &kTarnwickProgram ? ">Tarnwick: " : ">Oxmere: ";
    EXPECT_NE(svg.find(legend + deck.substr(0, std::min<std::size_t>(deck.find('\n'), 100))), std::string::npos);
  }
}

TEST(Examples, TheTTLineCarriesQ1AndQ2) {
  // A spline passes through its stations: at 350 the Area station reads
  // 1746.18 and the A/R station 17.4283.
  const fs::path dir = run_example(kExamples[0], "tarnwick");
  ASSERT_EQ(run_flowplot({dir.string()}).status, 0);
  const std::string svg = read_text(dir / "curves.svg");
  EXPECT_NE(svg.find(">TT 350: Q1 = 1746.18</text>"), std::string::npos);
  EXPECT_NE(svg.find(">TT 350: Q2 = 17.4283</text>"), std::string::npos);
  // The first unusual marker's title repeats the report's first Area unusual row.
  const std::string report = read_text(dir / kTarnwickProgram.report);
  const std::size_t at = report.find("\nUnusual Area\n") + 14;
  const std::string row = report.substr(at, report.find('\n', at) - at);
  double theta = 0, value = 0;
  ASSERT_EQ(std::sscanf(row.c_str(), "%lf %lf", &theta, &value), 2);
  char title[128];
  std::snprintf(title, sizeof title, "<title>Area, theta %f, value %f</title>", theta, value);
  const std::size_t first = svg.find("class=\"unusual\"");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(svg.find("<title>", first), svg.find(title)) << title;
}

TEST(Comparison, ThreeRunsInOnePicture) {
  std::vector<std::string> args;
  std::size_t unusual = 0;
  std::vector<std::string> titles;
  for (const Example& example : kExamples) {
    const fs::path dir = run_example(example, example.name);
    args.push_back(dir.string());
    unusual += unusual_rows(example, read_text(dir / example.program->report));
    const std::string deck = read_text(dir / example.program->deck);
    titles.push_back(deck.substr(0, deck.find('\n')));
  }
  const fs::path picture = flow_test::scratch_dir("picture") / "comparison.svg";
  args.push_back("-o");
  args.push_back(picture.string());
  const Plotted plotted = run_flowplot(args);
  ASSERT_EQ(plotted.status, 0) << plotted.err;
  const std::string svg = read_text(picture);
  EXPECT_NE(svg.find(">run 1: Tarnwick: " + titles[0] + "</text>"), std::string::npos);
  EXPECT_NE(svg.find(">run 2: Oxmere: " + titles[1] + "</text>"), std::string::npos);
  // The third title is longer than the legend allows: cut, with an ellipsis.
  EXPECT_NE(svg.find(">run 3: Oxmere: " + titles[2].substr(0, 60)), std::string::npos);
  EXPECT_EQ(occurrences(svg, "class=\"unusual\""), 2 * unusual);
  EXPECT_EQ(occurrences(svg, "class=\"band\""), 6u);
  EXPECT_EQ(occurrences(svg, "class=\"tt\""), 3u * 3u);  // Area, A/R and unified panels
  // No run folder gets a picture of its own.
  for (std::size_t k = 0; k < 3; ++k) EXPECT_FALSE(fs::exists(fs::path(args[k]) / "curves.svg"));
}

// About 100,000 samples per curve: 9,092 stations, two narrow bumps.
std::string long_deck() {
  constexpr int n = 9092;
  std::string deck = "Long synthetic run: 9092 stations, 100001 samples per curve\nline two\nline three\n";
  char line[96];
  const auto curve = [&](double slope, double bump, double centre) {
    deck += std::to_string(n) + "\n";
    for (int i = 0; i < n; ++i) {
      // The last station lies a little beyond 360, where the running
      // sample theta ends after 100,001 single-precision steps.
      const double theta = 362.0 * i / (n - 1);
      std::snprintf(line, sizeof line, "%.6f %.6f\n", theta,
                    1 + slope * theta + bump * std::exp(-std::pow((theta - centre) / 0.8, 2)));
      deck += line;
    }
  };
  curve(5.0, 30.0, 200.0);
  deck += "AoverR_points\n";
  curve(0.05, 0.3, 110.0);
  deck += "Area_factor\n2.5\nRatio_factor\n2.5\nTT_position\n350\n";
  return deck;
}

TEST(LongRun, AHundredThousandSamplesStayUnderAMegabyte) {
  const fs::path dir = flow_test::scratch_dir();
  flow_test::write_file(dir / kTarnwickProgram.deck, long_deck());
  ASSERT_EQ(flow_test::run_in(kTarnwickProgram, dir).status, 0);
  const std::string report = read_text(dir / kTarnwickProgram.report);
  ASSERT_EQ(rows_under(report, "\nd2x By Analytical method:\n"), 100'002u);  // c + 1, c = 11 x 9091
  const Plotted plotted = run_flowplot({dir.string()});
  ASSERT_EQ(plotted.status, 0) << plotted.err;
  const std::string svg = read_text(dir / "curves.svg");
  EXPECT_LT(svg.size(), 1'000'000u);
  const std::size_t unusual = unusual_rows(kExamples[0], report);
  EXPECT_GT(unusual, 100u);
  EXPECT_EQ(occurrences(svg, "class=\"unusual\""), 2 * unusual);
  std::printf("long run: %zu unusual samples, picture of %zu bytes\n", unusual, svg.size());
}

TEST(Install, PutsTheProgramUnderThePrefix) {
  const fs::path prefix = flow_test::scratch_dir();
  const std::string command = std::string("'") + CMAKE_COMMAND + "' --install '" + BUILD_DIR + "' --prefix '" +
                              prefix.string() + "' > '" + (prefix / "install.log").string() + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << read_text(prefix / "install.log");
  ASSERT_TRUE(fs::exists(prefix / INSTALL_BINDIR / "flowplot"));
  const std::string version = (prefix / INSTALL_BINDIR / "flowplot").string() + " --version > '" +
                              (prefix / "version.txt").string() + "'";
  ASSERT_EQ(std::system(version.c_str()), 0);
  EXPECT_EQ(read_text(prefix / "version.txt"), "flowplot " PROJECT_VERSION "\n");
}

// Decks whose first line ends in CR LF, or is exactly 1023 characters long
// (read in two reads of the analyser, its line end alone the second): the
// analysers run them through, and flowplot reads the same deck the same way
// and puts the first line, without its line end, in the legend.
TEST(Decks, TitleLinesReadAsTheAnalysersReadThem) {
  const std::string tarnwick_body = "2\n0 1\n360 2\nlabel\n2\n0 1\n360 2\nf\n1\nr\n1\nTT\n90\n";
  const std::string oxmere_body = "2\n1 2 3\nA/R\n1\n0 1\nfactor\n1\nratio factor\n1\nTT\n90\n";
  const std::string x1023(1023, 'x');
  const struct {
    const char* what;
    std::string head;    // the lines before the Area count
    std::string legend;  // the title as the legend shows it
  } cases[] = {
      {"crlf", "Design A\r\nsecond\r\nthird\r\n", "Design A</text>"},
      {"title-1023", x1023 + "\nsecond\n", std::string(110, 'x') + "\xE2\x80\xA6</text>"},
  };
  for (const auto& c : cases) {
    for (const Example& example : {kExamples[0], kExamples[1]}) {
      const bool tarnwick = example.program == &kTarnwickProgram;
      SCOPED_TRACE(std::string(c.what) + ", " + example.name);
      const fs::path dir = flow_test::scratch_dir(std::string(c.what) + "-" + example.name);
      flow_test::write_file(dir / example.program->deck, c.head + (tarnwick ? tarnwick_body : oxmere_body));
      const flow_test::Outcome run = flow_test::run_in(*example.program, dir);
      ASSERT_EQ(run.status, example.status) << run.out;
      fs::remove(dir / "stdout.txt");
      const Plotted plotted = run_flowplot({dir.string()});
      EXPECT_EQ(plotted.status, 0) << plotted.err;
      EXPECT_EQ(plotted.err, "");
      const std::string svg = read_text(dir / "curves.svg");
      EXPECT_NE(svg.find(std::string(tarnwick ? ">Tarnwick: " : ">Oxmere: ") + c.legend), std::string::npos);
    }
  }
}

}  // namespace
