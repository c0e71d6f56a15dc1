// The picture: deck text escaped, every unusual sample drawn with its
// title, size bounded for long runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <regex>
#include <set>
#include <tuple>
#include <utility>

#include "descriptors.h"
#include "page_data.h"
#include "plot.h"

namespace {

using namespace flowplot;
using flowplot_test::kOxmereDescriptor;
using flowplot_test::kTarnwickDescriptor;

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(XmlText, EscapesMarkupAndReplacesWhatXmlForbids) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"a < b & c > d", "a &lt; b &amp; c &gt; d"},
      {"\"quoted\" 'single'", "&quot;quoted&quot; &apos;single&apos;"},
      {"tab\there\r", "tab here "},
      {std::string("nul\0x", 5), "nul\xEF\xBF\xBDx"},
      {"bell\x07", "bell\xEF\xBF\xBD"},
      {"\xFF\xFE latin-1 \xE9t\xE9", "\xEF\xBF\xBD\xEF\xBF\xBD latin-1 \xEF\xBF\xBDt\xEF\xBF\xBD"},
      {"\xC0\xAF overlong", "\xEF\xBF\xBD\xEF\xBF\xBD overlong"},
      {"\xED\xA0\x80 surrogate", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD surrogate"},
      {"\xEF\xBF\xBF nonchar", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD nonchar"},
      {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"kept: 90\xC2\xB0, \xE2\x82\xAC, \xF0\x9F\x8C\x80",
       "kept: 90\xC2\xB0, \xE2\x82\xAC, \xF0\x9F\x8C\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(xml_text(c.in), c.out) << c.in;
}

// The samples the unusual markers stand for: one each, or the count their
// title gives.
std::size_t samples_in_markers(const std::string& svg) {
  std::size_t samples = 0;
  const std::regex marker(
      "<(?:circle|rect|path) class=\"unusual(?:-band)?\"[^>]*><title>([^<]*)</title>");
  const std::regex counted(", (\\d+) samples, ");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), marker); it != std::sregex_iterator();
       ++it) {
    std::smatch n;
    const std::string title = (*it)[1];
    samples += std::regex_search(title, n, counted) ? std::stoul(n[1]) : 1;
  }
  return samples;
}

// A run made up in the test: a sine-like Area and A/R with a few unusual samples.
Run made_up_run(std::size_t samples, const std::string& title) {
  flowplot::Run run;
  run.program = kTarnwickDescriptor;
  run.title = title;
  run.tt_position = 270;
  run.q1 = 2;
  run.q2 = 3;
  for (Curve* curve : {&run.area, &run.ratio}) {
    for (std::size_t i = 0; i <= samples; ++i) {
      const double theta = 360.0 * double(i) / double(samples);
      curve->samples.push_back({theta, theta + std::sin(double(i))});
      curve->second.push_back({theta, std::cos(double(i) * 0.37)});
    }
    for (int station = 0; station <= 360; station += 10)
      curve->points.push_back({double(station), double(station)});
    curve->mean = 0;
    curve->deviation = 0.7;
    curve->factor = 1.2;
    for (double theta : {33.0, 180.5, 299.25}) {
      curve->unusual_second.push_back({theta, 0.95});
      curve->unusual_values.push_back({theta, theta});
    }
  }
  for (std::size_t i = 0; i <= samples; i += 7) {
    const double theta = 360.0 * double(i) / double(samples);
    run.unified.push_back({theta, theta / 540, theta / 810});
  }
  return run;
}

TEST(Picture, SelfContainedWithEveryUnusualSampleTitled) {
  const flowplot::Run run = made_up_run(400, "Design <B> & \"C\"\x01");
  const std::string svg = render_svg(std::span<const flowplot::Run>(&run, 1));
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_TRUE(
      std::regex_search(svg, std::regex("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"\\d+\" "
                                        "height=\"\\d+\" viewBox=\"0 0 \\d+ \\d+\"")));
  EXPECT_EQ(count(svg, "<script"), 0u);
  EXPECT_EQ(count(svg, "href"), 0u);  // no external files
  EXPECT_EQ(count(svg, "@font-face"), 0u);
  EXPECT_NE(svg.find("Design &lt;B&gt; &amp; &quot;C&quot;\xEF\xBF\xBD"), std::string::npos);
  EXPECT_EQ(svg.find("<B>"), std::string::npos);
  // 3 unusual samples per curve, drawn on the curve and on its second derivative.
  EXPECT_EQ(count(svg, "class=\"unusual\""), 12u);
  EXPECT_NE(svg.find("<title>Area, theta 180.500000, value 180.500000, finding</title>"),
            std::string::npos);
  EXPECT_NE(
      svg.find("<title>A/R second derivative, theta 299.250000, value 0.950000, finding</title>"),
      std::string::npos);
  EXPECT_EQ(count(svg, "class=\"point\""), 2u * 37u);
  EXPECT_EQ(count(svg, "class=\"curve"), 6u);  // Area, A/R, both second derivatives, two unified
  EXPECT_EQ(count(svg, "class=\"band\""), 2u);
  EXPECT_NE(svg.find("Q1 = 2"), std::string::npos);
  EXPECT_NE(svg.find("Q2 = 3"), std::string::npos);
  // Every theta tick from 0 to 360 in steps of 30, on each of the five panels.
  for (int theta = 0; theta <= 360; theta += 30) {
    const std::regex label("class=\"theta-label\"[^>]*>" + std::to_string(theta) + "</text>");
    EXPECT_EQ(
        std::distance(std::sregex_iterator(svg.begin(), svg.end(), label), std::sregex_iterator()),
        5)
        << theta;
  }
}

TEST(Picture, AHundredThousandSampleRunStaysUnderAMegabyte) {
  flowplot::Run run = made_up_run(100'000, "long run");
  for (int k = 0; k < 500; ++k) {  // many unusual samples too
    const double theta = 0.7 * k;
    run.area.unusual_values.push_back({theta, theta});
    run.area.unusual_second.push_back({theta, 0.99});
  }
  const std::string svg = render_svg(std::span<const flowplot::Run>(&run, 1));
  EXPECT_LT(svg.size(), 1'000'000u);
  // Every unusual sample is in one marker.  0.7 x 258 = 180.6 lies a tenth
  // of a degree (a quarter pixel: x 536.2 and 536.5, both column 536) from
  // the made-up sample at 180.5: one marker per class and column holds
  // both, in the Area panel and in its second derivative's, where 0.95 and
  // 0.99 lie 0.04 x 180 / 3 = 2.4 pixels apart on the axis from -1.5 to
  // 1.5 (a capsule spans them).
  EXPECT_EQ(samples_in_markers(svg), 2u * (503u + 3u));
  EXPECT_EQ(count(svg, "class=\"unusual\""), 2u * (503u + 3u) - 2);
  EXPECT_EQ(count(svg, "<rect class=\"unusual\""), 1u);
  EXPECT_NE(
      svg.find(
          "<title>Area, 2 samples, theta 180.500000 to 180.600000, value 180.500000 to 180.600000, "
          "finding</title>"),
      std::string::npos);
}

TEST(Picture, ComparisonHasOneColourAndLegendLinePerRun) {
  const std::vector<flowplot::Run> runs = {made_up_run(100, "first design"),
                                           made_up_run(120, "second design"),
                                           made_up_run(140, "third design")};
  const std::string svg = render_svg(runs);
  for (const char* title : {"run 1: Tarnwick: first design", "run 2: Tarnwick: second design",
                            "run 3: Tarnwick: third design"})
    EXPECT_NE(svg.find(title), std::string::npos) << title;
  EXPECT_EQ(count(svg, "class=\"unusual\""), 3u * 12u);
  EXPECT_NE(svg.find("<title>run 3, Area, theta 33.000000"), std::string::npos);
  std::set<std::string> colours;
  const std::regex stroke("class=\"curve\" stroke=\"(#[0-9a-f]{6})\"");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), stroke); it != std::sregex_iterator();
       ++it)
    colours.insert((*it)[1]);
  EXPECT_EQ(colours.size(), 3u);
}

// The text of the element that starts at the first occurrence of what.
std::string element_at(const std::string& svg, const std::string& what, std::size_t from = 0) {
  const std::size_t at = svg.find(what, from);
  EXPECT_NE(at, std::string::npos) << what;
  if (at == std::string::npos) return "";
  return svg.substr(at, svg.find('>', at) - at);
}

std::string attribute_of(const std::string& element, const std::string& name) {
  std::smatch match;
  if (!std::regex_search(element, match, std::regex(" " + name + "=\"([^\"]*)\""))) return "";
  return match[1];
}

std::string panel_text(const std::string& svg, int panel) {
  const std::size_t at = svg.find("id=\"panel-" + std::to_string(panel) + "\"");
  const std::size_t end = svg.find("id=\"panel-" + std::to_string(panel + 1) + "\"");
  return svg.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

TEST(Picture, ComparisonDrawsSecondDerivativesInBandWidths) {
  // Run 2 bends a thousand times harder than run 1: in band widths the
  // two are alike.  A second derivative of 0.95 with mean 0, factor 1.2 and
  // standard deviation 0.7 is 0.95 / 0.84 = 1.13095 band widths.
  std::vector<flowplot::Run> runs = {made_up_run(100, "gentle"), made_up_run(100, "steep")};
  for (Curve* curve : {&runs[1].area, &runs[1].ratio}) {
    for (Point& p : curve->second) p.value *= 1000;
    for (Point& p : curve->unusual_second) p.value *= 1000;
    curve->deviation *= 1000;
  }
  const std::string svg = render_svg(runs);
  const std::string area = panel_text(svg, 3);
  EXPECT_NE(area.find("Area d2 in band widths"), std::string::npos);
  EXPECT_EQ(count(area, "class=\"band\""), 1u);  // one band, -1 to 1, for every run
  const std::string gentle =
      "<title>run 1, Area second derivative, theta 33.000000, value 0.950000 (1.13095 band "
      "widths), finding</title>";
  const std::string steep =
      "<title>run 2, Area second derivative, theta 33.000000, value 950.000000 (1.13095 band "
      "widths), finding</title>";
  ASSERT_NE(area.find(gentle), std::string::npos);
  ASSERT_NE(area.find(steep), std::string::npos);
  const std::string first = element_at(area, "<circle", area.rfind("<circle", area.find(gentle)));
  const std::string second = element_at(area, "<circle", area.rfind("<circle", area.find(steep)));
  EXPECT_EQ(attribute_of(first, "cy"), attribute_of(second, "cy"));
  EXPECT_EQ(attribute_of(first, "cx"), attribute_of(second, "cx"));
  // Each run's markers in its own colour inside a red ring.
  EXPECT_EQ(attribute_of(first, "fill"), "#1f5fbf");
  EXPECT_EQ(attribute_of(second, "fill"), "#2a9d3a");
  EXPECT_EQ(attribute_of(first, "stroke"), "#e00000");
  // The TT labels sit above the plots, in their run's colour.
  const double plot_top = std::stod(attribute_of(element_at(svg, "<rect class=\"frame\""), "y"));
  for (const char* colour : {"#1f5fbf", "#2a9d3a"}) {
    SCOPED_TRACE(colour);
    const std::regex labelled("<text class=\"tt-label\" x=\"[-0-9.]+\" y=\"([-0-9.]+)\" fill=\"" +
                              std::string(colour) + "\"");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(svg, match, labelled));
    EXPECT_LT(std::stod(match[1]), plot_top);
  }
  // One run keeps the absolute scale and its own band.
  const std::string alone = panel_text(render_svg(std::span<const flowplot::Run>(&runs[1], 1)), 3);
  EXPECT_NE(alone.find("Area second derivative</text>"), std::string::npos);
  EXPECT_NE(
      alone.find(
          "<title>Area second derivative, theta 33.000000, value 950.000000, finding</title>"),
      std::string::npos);
  EXPECT_EQ(attribute_of(element_at(alone, "<circle class=\"unusual\""), "fill"), "#e00000");
}

TEST(Picture, EachKindOfUnusualSampleHasItsOwnMarker) {
  flowplot::Run run = made_up_run(100, "kinds");
  run.area.unusual_kinds = {FindingClass::finding, FindingClass::rounding_noise,
                            FindingClass::end_effect};
  const struct {
    double theta;
    const char *kind, *fill, *stroke;
  } cases[] = {
      {33.0, "finding", "#e00000", "#8a0000"},
      {180.5, "rounding noise", "#fff", "#8c8c8c"},
      {299.25, "end effect", "#fff", "#e00000"},
  };
  const std::string svg = render_svg(std::span<const flowplot::Run>(&run, 1));
  for (int panel : {1, 3}) {
    const std::string text = panel_text(svg, panel);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.kind) + " in panel " + std::to_string(panel));
      char theta[32];
      std::snprintf(theta, sizeof theta, "theta %.6f,", c.theta);
      const std::size_t title = text.find(theta);
      ASSERT_NE(title, std::string::npos);
      EXPECT_EQ(
          text.substr(text.find(", ", title + std::strlen(theta) + 1) + 2, std::strlen(c.kind) + 8),
          std::string(c.kind) + "</title>");
      const std::string marker = element_at(text, "<circle", text.rfind("<circle", title));
      EXPECT_EQ(attribute_of(marker, "data-kind"), c.kind);
      EXPECT_EQ(attribute_of(marker, "fill"), c.fill);
      EXPECT_EQ(attribute_of(marker, "stroke"), c.stroke);
    }
  }
  // The A/R curve was given no kinds: all its samples are findings.
  EXPECT_EQ(count(panel_text(svg, 2), "data-kind=\"finding\""), 3u);
}

// Samples of one run on one pixel are one marker only when they are of one
// kind: theta 90 and 90.1 lie at x 312.5 and 312.7 (90 + theta / 360 x
// 890), both pixel 313, at the same value.  Two kinds there are two
// markers, each with its own sample in its title; two findings are one
// marker for both.
TEST(Picture, SamplesOfTwoKindsOnOnePixelKeepAMarkerEach) {
  const struct {
    FindingClass first, second;
    std::size_t markers;
  } cases[] = {
      {FindingClass::finding, FindingClass::rounding_noise, 2},
      {FindingClass::finding, FindingClass::end_effect, 2},
      {FindingClass::rounding_noise, FindingClass::end_effect, 2},
      {FindingClass::end_effect, FindingClass::finding, 2},
      {FindingClass::finding, FindingClass::finding, 1},
  };
  for (const auto& c : cases) {
    const std::string first = flow::class_name(c.first), second = flow::class_name(c.second);
    SCOPED_TRACE(first + " and " + second);
    flowplot::Run run = made_up_run(100, "one pixel");
    run.area.unusual_second = {{90.0, 0.95}, {90.1, 0.95}};
    run.area.unusual_values = {{90.0, 90.0}, {90.1, 90.0}};
    run.area.unusual_kinds = {c.first, c.second};
    const std::string svg = render_svg(std::span<const flowplot::Run>(&run, 1));
    for (const auto& [panel, curve, value] :
         {std::tuple{1, "Area", "90.000000"},
          std::tuple{3, "Area second derivative", "0.950000"}}) {
      SCOPED_TRACE("panel " + std::to_string(panel));
      const std::string text = panel_text(svg, panel);
      // The A/R curve's three samples lie in panels 2 and 4.
      EXPECT_EQ(count(text, "class=\"unusual\""), c.markers);
      if (c.markers == 1) {
        EXPECT_NE(text.find("<title>" + std::string(curve) +
                            ", 2 samples, theta 90.000000 to 90.100000, value " + value + " to " +
                            value + ", finding</title>"),
                  std::string::npos);
        continue;
      }
      for (const auto& [theta, kind, x] :
           {std::tuple{"90.000000", first, "312.5"}, std::tuple{"90.100000", second, "312.7"}}) {
        const std::string title = "<title>" + std::string(curve) + ", theta " + theta + ", value " +
                                  value + ", " + kind + "</title>";
        const std::size_t at = text.find(title);
        ASSERT_NE(at, std::string::npos) << title;
        const std::string marker = element_at(text, "<circle", text.rfind("<circle", at));
        EXPECT_EQ(attribute_of(marker, "data-kind"), kind);
        EXPECT_EQ(attribute_of(marker, "cx"), x);
      }
    }
  }
}

TEST(Picture, OxmereEndSamplesAreZeroByRuleAndStationsLieAboveTheMarkers) {
  for (const Program program : {kTarnwickDescriptor, kOxmereDescriptor}) {
    SCOPED_TRACE(program_name(program));
    flowplot::Run run = made_up_run(100, "ends");
    run.program = program;
    const std::string svg = render_svg(std::span<const flowplot::Run>(&run, 1));
    const std::string area = panel_text(svg, 3);
    // Sample 1 lies at theta 3.6, 3.6 / 360 x 890 = 8.9 pixels into the plot.
    const std::string path = element_at(area, "<path class=\"curve\"");
    const std::string start = program == kOxmereDescriptor ? "M98.9 " : "M90 ";
    EXPECT_EQ(attribute_of(path, "d").substr(0, start.size()), start);
    const bool oxmere = program == kOxmereDescriptor;
    EXPECT_EQ(count(area, "class=\"by-rule\""), oxmere ? 2u : 0u);
    EXPECT_EQ(area.find("<title>Area second derivative at theta 0.000000: 0 by rule at the end "
                        "sample</title>") != std::string::npos,
              oxmere);
    EXPECT_EQ(area.find("<title>Area second derivative at theta 360.000000: 0 by rule at the end "
                        "sample</title>") != std::string::npos,
              oxmere);
    for (int panel : {1, 2}) {
      const std::string text = panel_text(svg, panel);
      EXPECT_LT(text.rfind("class=\"unusual\""), text.find("class=\"point\"")) << panel;
    }
  }
}

TEST(Picture, LegendKeepsATitleThatFitsAndWrapsOneThatDoesNot) {
  std::string words;
  for (int k = 1; k <= 60; ++k)
    words += (k > 1 ? " " : "") + std::string("word") + std::to_string(k);
  const struct {
    std::string title;
    std::size_t lines;
  } cases[] = {
      {std::string(100, 'x'), 1},  // about 710 pixels of the 872 there are
      {words.substr(0, 100), 1},   // about 790
      {words.substr(0, 200), 2},
      {words, 2},  // the second line is cut
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const flowplot::Run run = made_up_run(20, c.title);
    const std::string svg = render_svg(std::span<const flowplot::Run>(&run, 1));
    const std::regex line(
        "<g class=\"legend\"[^>]*>(?:<line[^>]*/>)?<text[^>]*>([^<]*)</text></g>");
    std::vector<std::string> lines;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), line); it != std::sregex_iterator();
         ++it)
      lines.push_back((*it)[1]);
    ASSERT_EQ(lines.size(), c.lines);
    std::string joined = lines[0];
    for (std::size_t k = 1; k < lines.size(); ++k) joined += " " + lines[k];
    const std::string full = "Tarnwick: " + c.title;
    if (joined.size() >= 3 && joined.compare(joined.size() - 3, 3, "\xE2\x80\xA6") == 0) {
      joined.resize(joined.size() - 3);
      EXPECT_LT(joined.size(), full.size());
    } else {
      EXPECT_EQ(joined.size(), full.size());
    }
    EXPECT_EQ(full.substr(0, joined.size()), joined);
    if (c.lines == 2) {
      EXPECT_EQ(full[lines[0].size()], ' ');  // wrapped between words
    }
  }
}

TEST(Page, SelfContainedWithItsDataAndOneRowPerUnusualRange) {
  flowplot::Run run = made_up_run(100, "page </script> & co");
  // Samples lie 3.6 degrees apart: 72, 75.6 and 79.2 are one range of three.
  for (double theta : {72.0, 75.6, 79.2}) {
    run.ratio.unusual_second.push_back({theta, 0.97});
    run.ratio.unusual_values.push_back({theta, theta});
  }
  std::sort(run.ratio.unusual_second.begin(), run.ratio.unusual_second.end(),
            [](const Point& a, const Point& b) { return a.theta < b.theta; });
  const std::string page = render_html(std::span<const flowplot::Run>(&run, 1));
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
  EXPECT_EQ(count(page, "<svg "), 1u);
  EXPECT_EQ(count(page, "src="), 0u);
  EXPECT_EQ(count(page, "href"), 0u);
  EXPECT_EQ(count(page, "http"),
            count(page, "http://www.w3.org/2000/svg"));  // the SVG namespace, not a link
  EXPECT_EQ(count(page, "</script>"),
            2u);  // the data's and the code's own ends: the title is escaped
  EXPECT_EQ(count(page, "<tr data-run="),
            3u + 4u);  // Area: 33, 180.5, 299.25; A/R: those and 72 to 79.2
  EXPECT_NE(page.find("data-low=\"72.000000\" data-high=\"79.200000\""), std::string::npos);
  EXPECT_NE(page.find("<td>A/R</td><td>72.000000</td><td>79.200000</td><td>3</td><td>finding</td>"),
            std::string::npos);
}

// The page's script draws from the data the page carries, so the data keeps
// the digits of the report's values: an unusual theta such as 108.181702
// has nine significant digits, an Area of 904.971252 nine, an A/R of
// 5.229344 seven.
TEST(Page, DataKeepsTheDigitsOfTheValues) {
  flowplot::Run run = made_up_run(100, "digits");
  run.area.samples[30] = {108.1817, 904.971252};
  // Ten significant digits, as a report's Area values from 1000 up have.
  run.area.samples[31] = {111.818, 1001.935547};
  // A value held in double, with all seventeen.
  run.ratio.samples[31] = {111.818, 0.12345678901234566};
  run.ratio.samples[30] = {108.1817, 5.229344};
  run.area.unusual_values = {{108.181702, 904.971252}};
  run.area.unusual_second = {{108.181702, 0.316168}};
  run.ratio.unusual_values = {{108.181702, 5.229344}};
  run.ratio.unusual_second = {{108.181702, -0.000283}};
  const std::string page = render_html(std::span<const flowplot::Run>(&run, 1));
  nlohmann::json json;
  std::vector<std::vector<double>> columns;
  ASSERT_TRUE(flowplot_test::page_data(page, json, columns));
  std::set<double> numbers;
  for (const std::vector<double>& column : columns) numbers.insert(column.begin(), column.end());
  for (const char* value :
       {"108.1817", "108.181702", "904.971252", "5.229344", "1001.935547", "0.12345678901234566"})
    EXPECT_TRUE(numbers.count(std::strtod(value, nullptr))) << value;
  // Each line reads back whole, in order: the Area and A/R samples.
  const nlohmann::json& lines = json["panels"][0]["lines"][0];
  const std::vector<double>& thetas = columns.at(lines["t"]);
  const std::vector<double>& values = columns.at(lines["v"]);
  ASSERT_EQ(values.size(), run.area.samples.size());
  for (std::size_t k = 0; k < values.size(); ++k) {
    EXPECT_EQ(thetas[k], run.area.samples[k].theta) << k;
    EXPECT_EQ(values[k], run.area.samples[k].value) << k;
  }
  const nlohmann::json& ratio = json["panels"][1]["lines"][0];
  EXPECT_EQ(columns.at(ratio["v"]).at(31), 0.12345678901234566);
}

TEST(Picture, NonFiniteValuesBreakTheLineInsteadOfBreakingThePicture) {
  flowplot::Run run = made_up_run(50, "zero Q");
  run.q1 = 0;
  for (UnifiedRow& row : run.unified) row.area = row.theta > 0 ? INFINITY : NAN;
  run.area.samples[10].value = NAN;
  const std::string svg = render_svg(std::span<const flowplot::Run>(&run, 1));
  EXPECT_EQ(count(svg, "nan"), 0u);
  EXPECT_EQ(count(svg, "inf"), 0u);
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
}

// The TT label stands right of its line up to the middle of the axis (theta
// 180, x = 80 + 900 / 2 = 530) and left of it beyond.
// The TT line stands at its theta on the axis from x = 90 to 980 (890 px for
// 360 degrees), the middle of the axis included; each panel's label stands
// in the block above its plot, never on the curves.
TEST(Picture, TTLineAtItsThetaAndItsLabelAboveThePlot) {
  const struct {
    double tt;
    const char* x;  // 90 + tt / 360 * 890, to one decimal
    const char* label;
  } cases[] = {
      {90, "312.5", "TT 90"},
      {180, "535.0", "TT 180"},  // exactly the middle
      {180.4, "536.0", "TT 180.4"},
      {270, "757.5", "TT 270"},
  };
  for (const auto& c : cases) {
    flowplot::Run run = made_up_run(40, "tt");
    run.tt_position = c.tt;
    const std::string svg = render_svg(std::span<const flowplot::Run>(&run, 1));
    const std::regex line("<line class=\"tt\" x1=\"([0-9.]+)\" y1=\"([0-9.]+)\" x2=\"([0-9.]+)\"");
    const std::regex label("<text class=\"tt-label\" x=\"[0-9.]+\" y=\"([0-9.]+)\"[^>]*>([^<]*)<");
    std::vector<double> line_tops, label_ys;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), line); it != std::sregex_iterator();
         ++it) {
      EXPECT_EQ((*it)[1], c.x) << "TT " << c.tt;
      EXPECT_EQ((*it)[3], c.x) << "TT " << c.tt;
      line_tops.push_back(std::stod((*it)[2]));
    }
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), label);
         it != std::sregex_iterator(); ++it) {
      EXPECT_EQ(std::string((*it)[2]).rfind(c.label, 0), 0u) << (*it)[2];
      label_ys.push_back(std::stod((*it)[1]));
    }
    ASSERT_EQ(line_tops.size(), 3u) << "TT " << c.tt;  // Area, A/R and the unified data
    ASSERT_EQ(label_ys.size(), 3u) << "TT " << c.tt;
    for (std::size_t k = 0; k < 3; ++k)
      EXPECT_LT(label_ys[k], line_tops[k]) << "TT " << c.tt << ", panel " << k;
  }
}

// An Oxmere run whose whole-degree control thetas end short of 360 took
// its Q at TT / 360 x the last control theta: its TT line is drawn there
// and its label says so; one whose last control theta is 360 took it at
// the TT position.
TEST(Picture, TTLineOfAnOxmereRunWhereItsQWasTaken) {
  const auto control = [](int intervals, bool exact) {
    std::vector<Point> points;
    const int whole_step = 360 / intervals;  // whole degrees, as the program steps
    for (int i = 0; i <= intervals; ++i)
      points.push_back({exact ? i * 360.0 / intervals : double(i * whole_step), 1.0});
    return points;
  };
  const struct {
    const char* what;
    std::vector<Point> area, ratio;
    std::vector<std::string> x;  // 90 + theta / 360 * 890: Area, A/R, unified (one or two)
    std::vector<std::string> labels;
  } cases[] = {
      // 255 / 360 x 357 = 252.875, at 90 + 252.875 / 360 x 890 = 715.16.
      {"7 intervals, whole degrees",
       control(7, false),
       control(7, false),
       {"715.2", "715.2", "715.2"},
       {"TT 255 (Q1 taken at 252.875): Q1 = 2", "TT 255 (Q2 taken at 252.875): Q2 = 3",
        "TT 255 (Q1 and Q2 taken at 252.875)"}},
      // At the TT position itself: 90 + 255 / 360 x 890 = 720.42.
      {"7 intervals, exact",
       control(7, true),
       control(7, true),
       {"720.4", "720.4", "720.4"},
       {"TT 255: Q1 = 2", "TT 255: Q2 = 3", "TT 255"}},
      {"7 and 36 intervals",
       control(7, false),
       control(36, false),
       {"715.2", "720.4", "715.2", "720.4"},
       {"TT 255 (Q1 taken at 252.875): Q1 = 2", "TT 255: Q2 = 3",
        "TT 255 (Q1 taken at 252.875, Q2 at 255)"}},
  };
  const std::regex line("<line class=\"tt\" x1=\"([0-9.]+)\"");
  const std::regex label("<text class=\"tt-label\"[^>]*>([^<]*)<");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    flowplot::Run run = made_up_run(40, "tt");
    run.program = kOxmereDescriptor;
    run.tt_position = 255;
    run.area.points = c.area;
    run.ratio.points = c.ratio;
    const std::string svg = render_svg(std::span<const flowplot::Run>(&run, 1));
    std::vector<std::string> xs, labels;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), line); it != std::sregex_iterator();
         ++it)
      xs.push_back((*it)[1]);
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), label);
         it != std::sregex_iterator(); ++it)
      labels.push_back((*it)[1]);
    EXPECT_EQ(xs, c.x);
    EXPECT_EQ(labels, c.labels);
  }
  // A Tarnwick run's TT line stays at the TT position whatever its last
  // station: its deck gives its thetas.
  flowplot::Run tarnwick = made_up_run(40, "tt");
  tarnwick.tt_position = 255;
  tarnwick.area.points = control(7, false);
  const std::string svg = render_svg(std::span<const flowplot::Run>(&tarnwick, 1));
  EXPECT_EQ(count(svg, "<line class=\"tt\" x1=\"720.4\""), 3u);
}

}  // namespace
