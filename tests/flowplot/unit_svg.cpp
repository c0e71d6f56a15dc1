// The picture: deck text escaped, every unusual sample drawn with its
// title, size bounded for long runs.

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>

#include "plot.h"

namespace {

using namespace flowplot;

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
      {"kept: 90\xC2\xB0, \xE2\x82\xAC, \xF0\x9F\x8C\x80", "kept: 90\xC2\xB0, \xE2\x82\xAC, \xF0\x9F\x8C\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(xml_text(c.in), c.out) << c.in;
}

// A run made up in the test: a sine-like Area and A/R with a few unusual samples.
Run made_up_run(std::size_t samples, const std::string& title) {
  flowplot::Run run;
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
    for (int station = 0; station <= 360; station += 10) curve->points.push_back({double(station), double(station)});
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
  EXPECT_TRUE(std::regex_search(svg, std::regex("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"\\d+\" height=\"\\d+\" viewBox=\"0 0 \\d+ \\d+\"")));
  EXPECT_EQ(count(svg, "<script"), 0u);
  EXPECT_EQ(count(svg, "href"), 0u);     // no external files
  EXPECT_EQ(count(svg, "@font-face"), 0u);
  EXPECT_NE(svg.find("Design &lt;B&gt; &amp; &quot;C&quot;\xEF\xBF\xBD"), std::string::npos);
  EXPECT_EQ(svg.find("<B>"), std::string::npos);
  // 3 unusual samples per curve, drawn on the curve and on its second derivative.
  EXPECT_EQ(count(svg, "class=\"unusual\""), 12u);
  EXPECT_NE(svg.find("<title>Area, theta 180.500000, value 180.500000</title>"), std::string::npos);
  EXPECT_NE(svg.find("<title>A/R second derivative, theta 299.250000, value 0.950000</title>"), std::string::npos);
  EXPECT_EQ(count(svg, "class=\"point\""), 2u * 37u);
  EXPECT_EQ(count(svg, "class=\"curve"), 6u);  // Area, A/R, both second derivatives, two unified
  EXPECT_EQ(count(svg, "class=\"band\""), 2u);
  EXPECT_NE(svg.find("Q1 = 2"), std::string::npos);
  EXPECT_NE(svg.find("Q2 = 3"), std::string::npos);
  // Every theta tick from 0 to 360 in steps of 30, on each of the five panels.
  for (int theta = 0; theta <= 360; theta += 30)
  {
    const std::regex label("class=\"theta-label\"[^>]*>" + std::to_string(theta) + "</text>");
    EXPECT_EQ(std::distance(std::sregex_iterator(svg.begin(), svg.end(), label), std::sregex_iterator()), 5) << theta;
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
  EXPECT_EQ(count(svg, "class=\"unusual\""), 2u * (503u + 3u));
}

TEST(Picture, ComparisonHasOneColourAndLegendLinePerRun) {
  const std::vector<flowplot::Run> runs = {made_up_run(100, "first design"), made_up_run(120, "second design"),
                                 made_up_run(140, "third design")};
  const std::string svg = render_svg(runs);
  for (const char* title : {"run 1: Tarnwick: first design", "run 2: Tarnwick: second design", "run 3: Tarnwick: third design"})
    EXPECT_NE(svg.find(title), std::string::npos) << title;
  EXPECT_EQ(count(svg, "class=\"unusual\""), 3u * 12u);
  EXPECT_NE(svg.find("<title>run 3, Area, theta 33.000000"), std::string::npos);
  std::set<std::string> colours;
  const std::regex stroke("class=\"curve\" stroke=\"(#[0-9a-f]{6})\"");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), stroke);
       it != std::sregex_iterator(); ++it)
    colours.insert((*it)[1]);
  EXPECT_EQ(colours.size(), 3u);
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
TEST(Picture, TTLabelStandsRightOfItsLineUpToTheMiddle) {
  const struct {
    double tt;
    const char* x;       // of the label: 5 from the line
    const char* anchor;
  } cases[] = {
      {90, "310.0", "start"},    // line at 305
      {180, "535.0", "start"},   // line at 530: exactly the middle
      {180.4, "526.0", "end"},   // line at 531, one column on
      {270, "750.0", "end"},     // line at 755
  };
  for (const auto& c : cases) {
    flowplot::Run run = made_up_run(40, "tt");
    run.tt_position = c.tt;
    const std::string svg = render_svg(std::span<const flowplot::Run>(&run, 1));
    const std::regex label("<text class=\"tt-label\" x=\"([0-9.]+)\" y=\"[0-9.]+\" text-anchor=\"(\\w+)\"");
    int labels = 0;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), label); it != std::sregex_iterator(); ++it, ++labels) {
      EXPECT_EQ((*it)[1], c.x) << "TT " << c.tt;
      EXPECT_EQ((*it)[2], c.anchor) << "TT " << c.tt;
    }
    EXPECT_EQ(labels, 3) << "TT " << c.tt;  // Area, A/R and the unified data
  }
}

}  // namespace
