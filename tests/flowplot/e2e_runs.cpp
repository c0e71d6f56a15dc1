// flowplot on complete runs of the real analysers: each example, the three
// compared in one picture, and a long synthetic run.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>

#include "e2e_support.h"

namespace {

using namespace flowplot_test;

// Unusual rows of a report, counted under the headers that hold them.
std::size_t unusual_rows(const Example& example, const std::string& report) {
  if (example.program == &kTarnwickProgram)
    return rows_under(report, "\nUnusual Derivative points\n") +
           rows_under(report, "\nUnusual Derivative points for A_overR\n");
  return rows_under(report, "\nUnusual Derivative points\n", 1) +
         rows_under(report, "\nUnusual Derivative points\n", 2);
}

TEST(Examples, EachRunGivesItsPicture) {
  for (const Example& example : kExamples) {
    SCOPED_TRACE(example.name);
    const fs::path dir = run_example(example, example.name);
    const std::vector<std::string> before = listing(dir);
    const Plotted plotted = run_flowplot({dir.string()});
    EXPECT_EQ(plotted.status, 0) << plotted.err;
    EXPECT_EQ(plotted.err, "");
    EXPECT_EQ(plotted.out, (dir / "curves.svg").string() + "\n");  // where the picture went
    // Only curves.svg is added: no temporary file is left behind.
    std::vector<std::string> expected = before;
    expected.push_back("curves.svg");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listing(dir), expected);

    const std::string svg = read_text(dir / "curves.svg");
    const std::string report = read_text(dir / example.program->report);
    const std::string deck = read_text(dir / example.program->deck);
    EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg "
                        "xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\"",
                        0),
              0u);
    EXPECT_NE(svg.find("viewBox=\"0 0 1000 "), std::string::npos);
    EXPECT_EQ(svg.find("<script"), std::string::npos);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
    // Every unusual sample twice: on its curve and on its second derivative.
    const std::size_t unusual = unusual_rows(example, report);
    EXPECT_GT(unusual, 0u);
    EXPECT_EQ(occurrences(svg, "class=\"unusual\""), 2 * unusual);
    // And the two bands; Oxmere's first and last second derivatives, 0 by rule.
    const bool oxmere = example.program == &kOxmereProgram;
    EXPECT_EQ(occurrences(svg, "<title>"), 2 * unusual + 2 + (oxmere ? 4 : 0));
    EXPECT_EQ(occurrences(svg, ": 0 by rule at the end sample</title>"), oxmere ? 4u : 0u);
    // The deck's points: 37 stations per curve, or 37 and 8 control points.
    const std::size_t points = example.program == &kTarnwickProgram
                                   ? 2 * 37
                                   : (std::string(example.name) == "oxmere" ? 2 * 37 : 2 * 8);
    EXPECT_EQ(occurrences(svg, "class=\"point\""), points);
    // The legend carries the deck's first line (a long one cut short).
    const std::string legend = example.program == &kTarnwickProgram ? ">Tarnwick: " : ">Oxmere: ";
    EXPECT_NE(svg.find(legend + deck.substr(0, std::min<std::size_t>(deck.find('\n'), 100))),
              std::string::npos);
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
  std::snprintf(title, sizeof title, "<title>Area, theta %f, value %f, finding</title>", theta,
                value);
  const std::size_t first = svg.find("class=\"unusual\"");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(svg.find("<title>", first), svg.find(title)) << title;
}

TEST(Output, TheExtensionChoosesTheFormat) {
  const fs::path dir = run_example(kExamples[0], "tarnwick");
  const fs::path out = flow_test::scratch_dir("out");
#ifdef FLOWPLOT_HAVE_PNG
  const bool png = true;
#else
  const bool png = false;
#endif
  const struct {
    const char* name;
    std::string start;  // of the file written
  } cases[] = {
      {"picture.svg", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg "},
      {"picture.txt", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg "},
      {"page.html", "<!DOCTYPE html>\n"},
      {"PAGE.HTM", "<!DOCTYPE html>\n"},
      {"picture.png", "\x89PNG\r\n\x1a\n"},
      {"PICTURE.PNG", "\x89PNG\r\n\x1a\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = out / c.name;
    const Plotted plotted = run_flowplot({dir.string(), "-o", file.string()});
    if (c.start[0] == '\x89' && !png) {
      EXPECT_EQ(plotted.status, 2);
      EXPECT_EQ(
          plotted.err.rfind("flowplot: " + file.string() + ": PNG output is not available", 0), 0u)
          << plotted.err;
      EXPECT_FALSE(fs::exists(file));
      continue;
    }
    ASSERT_EQ(plotted.status, 0) << plotted.err;
    EXPECT_EQ(plotted.out, file.string() + "\n");
    const std::string bytes = read_text(file);
    EXPECT_EQ(bytes.substr(0, c.start.size()), c.start);
    if (c.start[0] == '\x89') {
      // The PNG has the picture's size: 1000 wide, as high as the SVG says.
      const std::string svg = read_text(out / "picture.svg");
      const std::size_t at = svg.find(" height=\"") + 9;
      const std::uint32_t height = std::stoul(svg.substr(at));
      const auto big = [&](std::size_t k) {
        return std::uint32_t((unsigned char)bytes[k]) << 24 |
               std::uint32_t((unsigned char)bytes[k + 1]) << 16 |
               std::uint32_t((unsigned char)bytes[k + 2]) << 8 |
               std::uint32_t((unsigned char)bytes[k + 3]);
      };
      EXPECT_EQ(big(16), 1000u);
      EXPECT_EQ(big(20), height);
    }
  }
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
  // Every unusual sample in one mark: a marker, or a band of flags that
  // would overlap, whose title says how many it holds.
  std::size_t marked = 0;
  const std::regex mark(
      "class=\"unusual(?:-band)?\"[^>]*><title>(?:[^<]*?, (\\d+) samples, )?[^<]*</title>");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), mark); it != std::sregex_iterator();
       ++it)
    marked += (*it)[1].matched ? std::stoul((*it)[1]) : 1;
  EXPECT_EQ(marked, 2 * unusual);
  // The second derivatives in band widths: one band, -1 to 1, per panel.
  EXPECT_EQ(occurrences(svg, "class=\"band\""), 2u);
  EXPECT_EQ(
      occurrences(
          svg, "<title>each run's band: mean \xC2\xB1 factor \xC3\x97 standard deviation</title>"),
      2u);
  EXPECT_EQ(occurrences(svg, "class=\"tt\""), 3u * 3u);  // Area, A/R and unified panels
  // No run folder gets a picture of its own.
  for (std::size_t k = 0; k < 3; ++k) EXPECT_FALSE(fs::exists(fs::path(args[k]) / "curves.svg"));
}

// About 100,000 samples per curve: 9,092 stations with bumps of several
// widths and a low deviation factor, so thousands of samples are unusual.
struct Bump {
  double centre, width, height;
};

std::string long_deck() {
  constexpr int n = 9092;
  std::string deck =
      "Long synthetic run: 9092 stations, 100001 samples per curve\nline two\nline three\n";
  char line[96];
  const auto curve = [&](double slope, std::initializer_list<Bump> bumps) {
    deck += std::to_string(n) + "\n";
    for (int i = 0; i < n; ++i) {
      // The last station lies a little beyond 360, where the running
      // sample theta ends after 100,001 single-precision steps.
      const double theta = 362.0 * i / (n - 1);
      double value = 1 + slope * theta;
      for (const Bump& b : bumps)
        value += b.height * std::exp(-std::pow((theta - b.centre) / b.width, 2));
      std::snprintf(line, sizeof line, "%.6f %.6f\n", theta, value);
      deck += line;
    }
  };
  curve(5.0, {{40, 0.5, 20}, {100, 2, 40}, {200, 0.8, 30}, {260, 6, 80}, {320, 0.2, 5}});
  deck += "AoverR_points\n";
  curve(0.05, {{60, 1, 0.2}, {110, 0.8, 0.3}, {180, 4, 0.5}, {300, 0.3, 0.1}});
  deck += "Area_factor\n0.6\nRatio_factor\n0.6\nTT_position\n350\n";
  return deck;
}

// The thetas of the rows under a header.
std::vector<double> thetas_under(const std::string& report, const std::string& header) {
  std::vector<double> thetas;
  std::istringstream rows(report.substr(report.find(header) + header.size()));
  std::string line;
  while (std::getline(rows, line) && !line.empty() &&
         (std::isdigit((unsigned char)line[0]) || line[0] == '-'))
    thetas.push_back(std::stod(line));
  return thetas;
}

struct Marker {
  double cx;
  std::size_t samples;
  double low, high;  // thetas
};

// The unusual markers of one panel whose titles start with curve.
std::vector<Marker> markers_of(const std::string& svg, int panel, const std::string& curve) {
  const std::size_t from = svg.find("id=\"panel-" + std::to_string(panel) + "\"");
  const std::size_t to = svg.find("id=\"panel-" + std::to_string(panel + 1) + "\"");
  const std::string text =
      svg.substr(from, to == std::string::npos ? std::string::npos : to - from);
  // A circle at cx, or a capsule (a rect 9 pixels wide) whose middle is x + 4.5.
  const std::regex one("<(circle|rect) class=\"unusual\"[^>]* c?x=\"([-0-9.]+)\"[^>]*><title>" +
                       curve +
                       ", (?:theta ([-0-9.]+),|(\\d+) samples, theta ([-0-9.]+) to ([-0-9.]+),)");
  std::vector<Marker> markers;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), one); it != std::sregex_iterator();
       ++it) {
    const std::smatch& m = *it;
    const double cx = std::stod(m[2]) + (m[1] == "rect" ? 4.5 : 0);
    if (m[3].matched)
      markers.push_back({cx, 1, std::stod(m[3]), std::stod(m[3])});
    else
      markers.push_back({cx, std::stoul(m[4]), std::stod(m[5]), std::stod(m[6])});
  }
  return markers;
}

TEST(LongRun, AHundredThousandSamplesStayUnderAMegabyteWithEveryUnusualPlaceMarked) {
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
  EXPECT_GT(unusual, 5000u);
  const struct {
    int panel;
    const char* curve;
    const char* header;
  } cases[] = {
      {1, "Area", "\nUnusual Area\n"},
      {2, "A/R", "\nUnusual AoverR \n"},
      {3, "Area second derivative", "\nUnusual Derivative points\n"},
      {4, "A/R second derivative", "\nUnusual Derivative points for A_overR\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.curve);
    const std::vector<double> thetas = thetas_under(report, c.header);
    const std::vector<Marker> markers = markers_of(svg, c.panel, c.curve);
    EXPECT_LT(markers.size(), thetas.size() / 4);  // merged, or the picture would not stay small
    std::size_t samples = 0;
    for (const Marker& m : markers) {
      samples += m.samples;
      // Drawn where its thetas are: 890 pixels over 360 degrees from x = 90.
      EXPECT_GE(m.cx, 90 + m.low / 360 * 890 - 0.6);
      EXPECT_LE(m.cx, 90 + m.high / 360 * 890 + 0.6);
    }
    EXPECT_EQ(samples, thetas.size());
    // Every unusual theta of the report lies in some marker's theta range.
    std::size_t missing = 0;
    for (const double theta : thetas)
      if (std::none_of(markers.begin(), markers.end(), [&](const Marker& m) {
            return theta >= m.low - 5e-7 && theta <= m.high + 5e-7;
          }))
        ++missing;
    EXPECT_EQ(missing, 0u);
  }
}

TEST(Install, PutsTheProgramUnderThePrefix) {
  const fs::path prefix = flow_test::scratch_dir();
  const std::string command = std::string("'") + CMAKE_COMMAND + "' --install '" + BUILD_DIR +
                              "' --prefix '" + prefix.string() + "' > '" +
                              (prefix / "install.log").string() + "' 2>&1";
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
      {"crlf", "Design A\r\nline-two\r\nthird\r\n", "Design A</text>"},
      // Too long for the width: on two lines, the second cut with an ellipsis.
      {"title-1023", x1023 + "\nline-two\n", std::string(60, 'x')},
  };
  for (const auto& c : cases) {
    for (const Example& example : {kExamples[0], kExamples[1]}) {
      const bool tarnwick = example.program == &kTarnwickProgram;
      SCOPED_TRACE(std::string(c.what) + ", " + example.name);
      const fs::path dir = flow_test::scratch_dir(std::string(c.what) + "-" + example.name);
      flow_test::write_file(dir / example.program->deck,
                            c.head + (tarnwick ? tarnwick_body : oxmere_body));
      const flow_test::Outcome run = flow_test::run_in(*example.program, dir);
      ASSERT_EQ(run.status, example.status) << run.out;
      fs::remove(dir / "stdout.txt");
      const Plotted plotted = run_flowplot({dir.string()});
      EXPECT_EQ(plotted.status, 0) << plotted.err;
      EXPECT_EQ(plotted.err, "");
      const std::string svg = read_text(dir / "curves.svg");
      EXPECT_NE(svg.find(std::string(tarnwick ? ">Tarnwick: " : ">Oxmere: ") + c.legend),
                std::string::npos);
      EXPECT_EQ(svg.find("line-two"), std::string::npos);  // the title ends at its line end
      EXPECT_EQ(svg.find('\r'), std::string::npos);
      if (c.head.size() > 1000) {
        EXPECT_NE(svg.find("x\xE2\x80\xA6</text>"), std::string::npos);
      }
    }
  }
}

}  // namespace
