// A real browser opens each example's picture: it parses as XML, and the
// first unusual marker shows red where the picture's geometry puts it.
// Skipped where Chromium is not installed, unless CI is set.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <regex>

#include "browser_png.h"
#include "e2e_support.h"

namespace {

using namespace flowplot_test;

// CHROMIUM names the browser; otherwise chromium or chromium-browser on PATH.
std::string find_chromium() {
  if (const char* named = std::getenv("CHROMIUM"); named && *named)
    return ::access(named, X_OK) == 0 ? named : "";
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  for (std::size_t start = 0; start <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    for (const char* name : {"chromium", "chromium-browser"}) {
      const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
      if (!candidate.parent_path().empty() && ::access(candidate.c_str(), X_OK) == 0)
        return candidate.string();
    }
    start = end + 1;
  }
  return "";
}

#define REQUIRE_CHROMIUM(chromium)                                                             \
  const std::string chromium = find_chromium();                                                \
  if (chromium.empty()) {                                                                      \
    if (std::getenv("CI")) FAIL() << "Chromium is needed in CI: install the chromium package"; \
    GTEST_SKIP() << "Chromium not found (install the chromium package or set CHROMIUM): "      \
                    "the browser check is skipped";                                            \
  }

// Runs the browser headless on a file with the given action; its own
// messages go to a log.  A fresh profile folder for every run.
int run_chromium(const std::string& chromium, const fs::path& work, const std::string& action,
                 const fs::path& svg, const fs::path& output) {
  const fs::path profile = work / ("profile-" + output.filename().string());
  fs::remove_all(profile);
  fs::create_directories(profile);
  std::string command =
      "timeout 120 '" + chromium +
      "' --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking"
      " --disable-component-update --disable-sync --hide-scrollbars --force-device-scale-factor=1"
      " --user-data-dir='" +
      profile.string() + "'";
  if (::geteuid() == 0) command += " --no-sandbox";
  command += " " + action + " 'file://" + fs::absolute(svg).string() + "'";
  command += action == "--dump-dom" ? " > '" + output.string() + "'" : "";
  command += " 2> '" + (work / (output.filename().string() + ".log")).string() + "'";
  return std::system(command.c_str());
}

double attribute(const std::string& element, const std::string& name) {
  std::smatch match;
  const std::regex pattern(" " + name + "=\"(-?[0-9.]+)\"");
  if (!std::regex_search(element, match, pattern))
    ADD_FAILURE() << name << " missing in " << element;
  return match.empty() ? 0 : std::stod(match[1]);
}

TEST(Browser, ParsesEachExampleWithoutError) {
  REQUIRE_CHROMIUM(chromium);
  for (const Example& example : kExamples) {
    SCOPED_TRACE(example.name);
    const fs::path dir = run_example(example, example.name);
    ASSERT_EQ(run_flowplot({dir.string()}).status, 0);
    const fs::path dom = dir / "dom.txt";
    ASSERT_EQ(run_chromium(chromium, dir, "--dump-dom", dir / "curves.svg", dom), 0);
    const std::string text = read_text(dom);
    EXPECT_NE(text.find("<svg"), std::string::npos) << text.substr(0, 400);
    EXPECT_NE(text.find("class=\"unusual\""), std::string::npos);
    EXPECT_EQ(text.find("parsererror"), std::string::npos) << text.substr(0, 400);
  }
  // The check can fail: a bare ampersand is an XML error the browser reports.
  const fs::path dir = flow_test::scratch_dir("broken");
  flow_test::write_file(dir / "broken.svg",
                        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" "
                        "height=\"10\"><text>a & b</text></svg>\n");
  ASSERT_EQ(run_chromium(chromium, dir, "--dump-dom", dir / "broken.svg", dir / "dom.txt"), 0);
  EXPECT_NE(read_text(dir / "dom.txt").find("parsererror"), std::string::npos);
}

TEST(Browser, FirstUnusualMarkerIsRedWhereTheGeometryPutsIt) {
  REQUIRE_CHROMIUM(chromium);
  for (const Example& example : kExamples) {
    SCOPED_TRACE(example.name);
    const fs::path dir = run_example(example, example.name);
    ASSERT_EQ(run_flowplot({dir.string()}).status, 0);
    const std::string svg = read_text(dir / "curves.svg");
    const double width = attribute(svg.substr(0, svg.find('>', svg.find("<svg"))), "width");
    const double height = attribute(svg.substr(0, svg.find('>', svg.find("<svg"))), "height");

    // The first marker sits in the first panel: its x follows from the
    // theta in its title and that panel's frame (0 to 360 across).
    const std::size_t marker_at = svg.find("<circle class=\"unusual\"");
    ASSERT_NE(marker_at, std::string::npos);
    const std::string marker = svg.substr(marker_at, svg.find("</circle>", marker_at) - marker_at);
    std::smatch theta_match;
    ASSERT_TRUE(std::regex_search(marker, theta_match, std::regex("theta (-?[0-9.]+)")));
    const double theta = std::stod(theta_match[1]);
    const std::size_t panel = svg.find("id=\"panel-1\"");
    const std::size_t frame_at = svg.find("<rect class=\"frame\"", panel);
    ASSERT_LT(frame_at, marker_at);
    const std::string frame = svg.substr(frame_at, svg.find('>', frame_at) - frame_at);
    const double left = attribute(frame, "x"), span = attribute(frame, "width");
    const double top = attribute(frame, "y"), depth = attribute(frame, "height");
    const double cx = attribute(marker, "cx"), cy = attribute(marker, "cy");
    EXPECT_NEAR(cx, left + theta / 360 * span, 0.06);
    EXPECT_GT(cy, top);
    EXPECT_LT(cy, top + depth);

    const fs::path shot = dir / "shot.png";
    const std::string action = "--window-size=" + std::to_string(int(width)) + "," +
                               std::to_string(int(height)) + " --screenshot='" + shot.string() +
                               "'";
    ASSERT_EQ(run_chromium(chromium, dir, action, dir / "curves.svg", shot), 0);
    Image image;
    const std::string problem = decode_png(read_text(shot), image);
    ASSERT_EQ(problem, "");
    ASSERT_EQ(image.width, std::uint32_t(width));
    ASSERT_EQ(image.height, std::uint32_t(height));
    const auto* red = image.at(std::uint32_t(std::lround(cx)), std::uint32_t(std::lround(cy)));
    // The markers' fill (#e00000) or their darker rim (#8a0000), which a
    // neighbouring marker may lay over this one's centre.
    EXPECT_GT(red[0], 120) << "at " << cx << "," << cy;
    EXPECT_LT(red[1], 70) << "at " << cx << "," << cy;
    EXPECT_LT(red[2], 70) << "at " << cx << "," << cy;
    // The corner is the white page: the colour test tells the two apart.
    const auto* corner = image.at(3, 3);
    EXPECT_GT(corner[0] + corner[1] + corner[2], 3 * 240);
  }
}

}  // namespace
