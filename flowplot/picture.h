// The picture laid out before it is written: the header with the legend and
// five panels, each with what it draws in data units.  render_svg writes it
// as SVG; render_html writes the same SVG into a page together with the
// panels' data, so the page's script can draw them again over another range
// of theta.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "plot.h"

namespace flowplot::picture {

inline constexpr double kWidth = 1000;
inline constexpr double kPlotLeft = 90;
inline constexpr double kPlotRight = 980;  // 890 columns over 360 degrees
inline constexpr double kPlotWidth = kPlotRight - kPlotLeft;
inline constexpr double kPlotHeight = 180;
inline constexpr double kMarkerRadius = 4.5;

struct Axis {
  double low, high, step;
};

// One line, or one set of dots, of one run: the run's own points where
// they are drawn as they are (a long run's curves are not copied), else
// points of its own.  Moving keeps `line` on the same points; copying is
// not allowed, as the copy's line would lie on the original's.
struct Series {
  std::size_t run;
  std::string name;  // how the page's read-out names its values
  bool dashed = false;
  std::span<const Point> line;
  std::vector<Point> owned;

  Series(std::size_t run, std::string name, bool dashed, std::span<const Point> of_run)
      : run(run), name(std::move(name)), dashed(dashed), line(of_run) {}
  Series(std::size_t run, std::string name, bool dashed, std::vector<Point> own)
      : run(run), name(std::move(name)), dashed(dashed), owned(std::move(own)) {
    line = owned;
  }
  Series(Series&&) = default;
  Series& operator=(Series&&) = default;
  Series(const Series&) = delete;
  Series& operator=(const Series&) = delete;
  ~Series() = default;
};

// A run's unusual samples of one curve in one panel.  at holds what is
// drawn; real, when not empty, the values the titles give (a comparison
// draws second derivatives in band widths).
struct Marks {
  std::size_t run;
  std::string curve;  // "run 2, Area second derivative"
  std::vector<Point> at;
  std::vector<double> real;
  std::vector<FindingClass> kinds;
};

// A band mean +- factor x standard deviation, in drawn units.
struct Band {
  std::size_t run;  // colour; kShared for the one band of a comparison
  double low, high, mean;
  std::string title;
};
inline constexpr std::size_t kShared = std::size_t(-1);

// A station whose value stands off the fair value its neighbours give.
struct Suspect {
  std::size_t run;
  double theta, value, fair;
  std::string title;
};

struct Label {
  std::size_t run;
  std::string text;
  double x, y;
};

struct Panel {
  int id;
  std::string title, y_name;
  Axis axis;
  double top = 0;       // of the panel
  double plot_top = 0;  // of its plot area
  double height = 0;    // of the whole panel
  std::vector<Series> lines, points, by_rule;
  std::vector<Marks> marks;
  std::vector<Band> bands;
  bool unit_line = false;                          // the level 1 of the unified panel
  std::vector<std::pair<std::size_t, double>> tt;  // run, theta of its TT line
  std::vector<Label> labels;                       // the TT labels, above the plot
  std::vector<Suspect> suspects;
  // Values the value axis always spans while their run is shown (kShared:
  // always): the band of every run, the level 1 of the unified data.
  std::vector<std::pair<std::size_t, double>> spanned;

  double y_of(double value) const;
};

struct LegendLine {
  std::size_t run;
  std::string text;  // as it reads, not yet escaped
  double y;
};

// An unusual range: consecutive unusual samples of one run, curve and kind.
struct Range {
  std::size_t run;
  std::string curve;
  std::string kinds;  // the classes of its samples, as the table shows them
  double low, high;
  std::size_t samples;
};

struct Layout {
  std::size_t runs = 0;
  std::string heading;
  std::vector<LegendLine> legend;
  std::vector<Panel> panels;
  std::vector<Range> ranges;
  double height = 0;
};

Layout lay_out(std::span<const Run> runs);
// A range with room around the data and a round tick step; a range that
// never goes below zero (or above it) gets no axis there.
Axis value_axis(double low, double high);
std::string draw(const Layout& layout);

const char* colour(std::size_t run);
double x_of(double theta);
std::string num(double value, int decimals = 1);
std::string general(double value);
// Text with what XML forbids replaced; escape_markup also escapes & < > " '.
std::string clean_text(std::string_view text, std::size_t max_chars, bool escape_markup);
// Width of text in pixels at the given font size, an estimate on the wide side.
double text_width(std::string_view text, double font_px, bool bold = false);

}  // namespace flowplot::picture
