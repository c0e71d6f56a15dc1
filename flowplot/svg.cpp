// The picture: a header with the legend, then five panels over one theta
// axis from 0 to 360 degrees.  Drawing coordinates are pixels: the picture
// is kWidth wide and its viewBox starts at 0,0, so a browser at scale 1 shows
// user unit (x, y) at pixel (x, y).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <utility>

#include "plot.h"

namespace flowplot {

namespace {

// ---- geometry ----

constexpr double kWidth = 1000;
constexpr double kPlotLeft = 80;
constexpr double kPlotRight = 980;                // 900 columns: 0.4 degree each
constexpr double kPlotWidth = kPlotRight - kPlotLeft;
constexpr double kPanelTitle = 26;                // from a panel's top to its plot
constexpr double kPlotHeight = 180;
constexpr double kPanelHeight = kPanelTitle + kPlotHeight + 34;
constexpr double kLegendRow = 18;
constexpr double kThetaPerColumn = 360.0 / kPlotWidth;
constexpr std::size_t kMaxTitle = 110;            // characters of a deck line in the legend

constexpr const char* kPalette[] = {"#1f5fbf", "#2a9d3a", "#8e44ad", "#e08a00", "#138d90",
                                    "#8c564b", "#d63fa0", "#5d6d7e", "#9a9a10"};

double header_height(std::size_t runs) { return 40 + kLegendRow * double(runs) + 6; }

const char* colour(std::size_t run) { return kPalette[run % std::size(kPalette)]; }

// Far-off values are held to a range that keeps every number short.
double x_of(double theta) { return std::clamp(kPlotLeft + theta / 360.0 * kPlotWidth, -1e6, 1e6); }

// ---- text ----

std::string num(double value, int decimals = 1) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

std::string general(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.6g", value);
  return buffer;
}

// Length of the valid UTF-8 sequence XML allows at text[i], 0 if none.
std::size_t utf8_length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return k < text.size() ? (unsigned char)text[k] : 0u; };
  const unsigned lead = byte(i);
  const auto in = [](unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; };
  if (lead < 0x80) return (lead >= 0x20 || lead == '\t') ? 1 : 0;
  if (in(lead, 0xC2, 0xDF)) return in(byte(i + 1), 0x80, 0xBF) ? 2 : 0;
  if (in(lead, 0xE0, 0xEF)) {
    const unsigned lo = lead == 0xE0 ? 0xA0 : 0x80, hi = lead == 0xED ? 0x9F : 0xBF;
    if (!in(byte(i + 1), lo, hi) || !in(byte(i + 2), 0x80, 0xBF)) return 0;
    if (lead == 0xEF && byte(i + 1) == 0xBF && byte(i + 2) >= 0xBE) return 0;  // U+FFFE, U+FFFF
    return 3;
  }
  if (in(lead, 0xF0, 0xF4)) {
    const unsigned lo = lead == 0xF0 ? 0x90 : 0x80, hi = lead == 0xF4 ? 0x8F : 0xBF;
    return in(byte(i + 1), lo, hi) && in(byte(i + 2), 0x80, 0xBF) && in(byte(i + 3), 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

// xml_text, keeping at most max_chars characters.
std::string xml_text_limited(std::string_view text, std::size_t max_chars) {
  std::string out;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (chars == max_chars) {
      out += "\xE2\x80\xA6";  // ellipsis
      break;
    }
    ++chars;
    const std::size_t length = utf8_length(text, i);
    if (length == 0) {
      out += (text[i] == '\t' || text[i] == '\n' || text[i] == '\r') ? " " : "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    switch (text[i]) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '\t': out += ' '; break;
      default: out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

// ---- value axis ----

struct Axis {
  double low, high, step;
};

// A range with room around the data and a round tick step.
Axis value_axis(double low, double high) {
  if (!(low <= high)) low = 0, high = 1;
  if (!std::isfinite(high - low)) return {-1, 1, 0.5};  // no honest scale for such values
  if (high - low < 1e-12 * std::max(1.0, std::fabs(high))) {
    const double pad = std::max(std::fabs(high) * 0.1, 1e-6);
    low -= pad, high += pad;
  }
  const double pad = (high - low) * 0.06;
  low -= pad, high += pad;
  const double rough = (high - low) / 5;
  const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
  double step = magnitude;
  for (double factor : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (magnitude * factor >= rough) {
      step = magnitude * factor;
      break;
    }
  return {std::floor(low / step) * step, std::ceil(high / step) * step, step};
}

struct Extent {
  double low = INFINITY, high = -INFINITY;
  void add(double v) {
    if (std::isfinite(v)) low = std::min(low, v), high = std::max(high, v);
  }
  void add(std::span<const Point> points, bool only_in_range = false) {
    for (const Point& p : points)
      if (!only_in_range || (p.theta >= 0 && p.theta <= 360)) add(p.value);
  }
};

// ---- one panel ----

struct Frame {
  double top;  // of the plot area
  Axis axis;
  double y_of(double value) const {
    const double y = top + kPlotHeight - (value - axis.low) / (axis.high - axis.low) * kPlotHeight;
    return std::clamp(y, -1e6, 1e6);
  }
};

bool finite(const Point& p) { return std::isfinite(p.theta) && std::isfinite(p.value); }

// A coordinate in tenths of a pixel as path text: "12.3", "-.4", "7".
std::string tenths(long value) {
  const long whole = std::labs(value) / 10, tenth = std::labs(value) % 10;
  std::string text = value < 0 ? "-" : "";
  if (whole != 0 || tenth == 0) text += std::to_string(whole);
  if (tenth != 0) text += "." + std::to_string(tenth);
  return text;
}

// Path numbers need a separator unless the next one starts with its sign.
void append_number(std::string& d, long value) {
  if (value >= 0) d += ' ';
  d += tenths(value);
}

// The line as one path: each finite stretch thinned to the columns, the
// first point absolute and the rest relative, in tenths of a pixel (the
// steps are taken between rounded positions, so they never drift).
void draw_curve(std::string& svg, const Frame& frame, std::span<const Point> line, const char* stroke,
                const char* extra_class = "") {
  std::string d;
  std::size_t start = 0;
  while (start < line.size()) {
    while (start < line.size() && !finite(line[start])) ++start;
    std::size_t end = start;
    while (end < line.size() && finite(line[end])) ++end;
    if (end > start) {
      const std::vector<Point> kept = thin_line(line.subspan(start, end - start), 0.0, kThetaPerColumn);
      long x = 0, y = 0;
      for (std::size_t k = 0; k < kept.size(); ++k) {
        const long nx = std::lround(x_of(kept[k].theta) * 10), ny = std::lround(frame.y_of(kept[k].value) * 10);
        if (k == 0) {
          d += 'M';
          d += tenths(nx);
          append_number(d, ny);
          d += "l";
        } else if (nx != x || ny != y) {
          if (d.back() != 'l') d += ' ';
          d += tenths(nx - x);
          append_number(d, ny - y);
        }
        x = nx, y = ny;
      }
      if (d.back() == 'l') d.pop_back();
    }
    start = end;
  }
  if (d.empty()) return;
  svg += std::string("<path class=\"curve") + extra_class + "\" stroke=\"" + stroke + "\" d=\"" + d + "\"/>\n";
}

// One dot per deck point; points closer than two pixels are drawn once.
void draw_points(std::string& svg, const Frame& frame, std::span<const Point> points, const char* stroke) {
  std::set<std::pair<long, long>> drawn;
  for (const Point& p : points) {
    if (!finite(p)) continue;
    const double x = x_of(p.theta), y = frame.y_of(p.value);
    if (!drawn.insert({std::lround(x / 2), std::lround(y / 2)}).second) continue;
    svg += "<circle class=\"point\" cx=\"" + num(x) + "\" cy=\"" + num(y) + "\" r=\"2.6\" stroke=\"" + stroke +
           "\"/>\n";
  }
}

void draw_unusual(std::string& svg, const Frame& frame, std::span<const Point> points, const std::string& curve) {
  for (const Point& p : points) {
    if (!finite(p)) continue;
    svg += "<circle class=\"unusual\" cx=\"" + num(x_of(p.theta)) + "\" cy=\"" + num(frame.y_of(p.value)) +
           "\" r=\"4\"><title>" + curve + ", theta " + num(p.theta, 6) + ", value " + num(p.value, 6) + "</title></circle>\n";
  }
}

void draw_tt(std::string& svg, const Frame& frame, double tt, const std::string& label, std::size_t run) {
  if (!std::isfinite(tt)) return;
  const double x = x_of(tt);
  svg += "<line class=\"tt\" x1=\"" + num(x) + "\" y1=\"" + num(frame.top) + "\" x2=\"" + num(x) + "\" y2=\"" +
         num(frame.top + kPlotHeight) + "\" stroke=\"" + colour(run) + "\"/>\n";
  const bool right_half = x > kPlotLeft + kPlotWidth / 2;
  svg += "<text class=\"tt-label\" x=\"" + num(right_half ? x - 5 : x + 5) + "\" y=\"" +
         num(frame.top + 14 + 14 * double(run)) + "\" text-anchor=\"" + (right_half ? "end" : "start") +
         "\" fill=\"" + colour(run) + "\">" + label + "</text>\n";
}

void draw_band(std::string& svg, const Frame& frame, const Curve& curve, std::size_t run) {
  const double low = curve.mean - curve.factor * curve.deviation, high = curve.mean + curve.factor * curve.deviation;
  if (!std::isfinite(low) || !std::isfinite(high)) return;
  const double top = frame.y_of(std::max(low, high)), bottom = frame.y_of(std::min(low, high));
  svg += "<rect class=\"band\" x=\"" + num(kPlotLeft) + "\" y=\"" + num(top) + "\" width=\"" + num(kPlotWidth) +
         "\" height=\"" + num(std::max(bottom - top, 0.5)) + "\" fill=\"" + colour(run) + "\"><title>mean " +
         num(curve.mean, 6) + " \xC2\xB1 " + general(curve.factor) + " \xC3\x97 standard deviation " +
         num(curve.deviation, 6) + "</title></rect>\n";
  const double y = frame.y_of(curve.mean);
  svg += "<line class=\"mean\" x1=\"" + num(kPlotLeft) + "\" y1=\"" + num(y) + "\" x2=\"" + num(kPlotRight) +
         "\" y2=\"" + num(y) + "\" stroke=\"" + colour(run) + "\"/>\n";
}

// Frame, grid, ticks and the panel's title; returns the frame to draw in.
Frame draw_axes(std::string& svg, double panel_top, const std::string& title, Axis axis, int panel) {
  const Frame frame{panel_top + kPanelTitle, axis};
  const double bottom = frame.top + kPlotHeight;
  svg += "<g class=\"panel\" id=\"panel-" + std::to_string(panel) + "\">\n";
  svg += "<text class=\"panel-title\" x=\"" + num(kPlotLeft) + "\" y=\"" + num(panel_top + 17) + "\">" + title +
         "</text>\n";
  svg += "<clipPath id=\"clip-" + std::to_string(panel) + "\"><rect x=\"" + num(kPlotLeft) + "\" y=\"" +
         num(frame.top) + "\" width=\"" + num(kPlotWidth) + "\" height=\"" + num(kPlotHeight) +
         "\"/></clipPath>\n";
  for (int theta = 0; theta <= 360; theta += 30) {
    const std::string x = num(x_of(theta));
    svg += "<line class=\"grid\" x1=\"" + x + "\" y1=\"" + num(frame.top) + "\" x2=\"" + x + "\" y2=\"" +
           num(bottom) + "\"/>";
    svg += "<line class=\"tick\" x1=\"" + x + "\" y1=\"" + num(bottom) + "\" x2=\"" + x + "\" y2=\"" +
           num(bottom + 4) + "\"/>";
    svg += "<text class=\"theta-label\" x=\"" + x + "\" y=\"" + num(bottom + 16) + "\">" + std::to_string(theta) +
           "</text>\n";
  }
  const double ticks = std::round((axis.high - axis.low) / axis.step);
  const int steps = ticks >= 0 && ticks <= 20 ? int(ticks) : 0;
  for (int k = 0; k <= steps; ++k) {
    const double value = axis.low + axis.step * k;
    const std::string y = num(frame.y_of(value));
    svg += "<line class=\"grid\" x1=\"" + num(kPlotLeft) + "\" y1=\"" + y + "\" x2=\"" + num(kPlotRight) +
           "\" y2=\"" + y + "\"/>";
    svg += "<text class=\"value-label\" x=\"" + num(kPlotLeft - 6) + "\" y=\"" + y + "\" dy=\"0.32em\">" +
           general(std::fabs(value) < axis.step * 1e-9 ? 0.0 : value) + "</text>\n";
  }
  svg += "<rect class=\"frame\" x=\"" + num(kPlotLeft) + "\" y=\"" + num(frame.top) + "\" width=\"" +
         num(kPlotWidth) + "\" height=\"" + num(kPlotHeight) + "\"/>\n";
  if (panel == 5)
    svg += "<text class=\"axis-name\" x=\"" + num(kPlotRight) + "\" y=\"" + num(bottom + 30) +
           "\">theta (degrees)</text>\n";
  return frame;
}

// ---- the five panels ----

std::string run_prefix(std::span<const Run> runs, std::size_t run) {
  return runs.size() > 1 ? "run " + std::to_string(run + 1) + ", " : "";
}

void curve_panel(std::string& svg, std::span<const Run> runs, double top, int panel, bool ratio) {
  Extent extent;
  for (const Run& run : runs) {
    const Curve& curve = ratio ? run.ratio : run.area;
    extent.add(curve.samples), extent.add(curve.points, true), extent.add(curve.unusual_values);
  }
  const Frame frame = draw_axes(svg, top, ratio ? "A/R against theta" : "Area against theta",
                                value_axis(extent.low, extent.high), panel);
  svg += "<g clip-path=\"url(#clip-" + std::to_string(panel) + ")\">\n";
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const Curve& curve = ratio ? runs[r].ratio : runs[r].area;
    draw_curve(svg, frame, curve.samples, colour(r));
    draw_points(svg, frame, curve.points, colour(r));
    draw_tt(svg, frame, runs[r].tt_position,
            "TT " + general(runs[r].tt_position) + ": " + (ratio ? "Q2 = " : "Q1 = ") +
                general(ratio ? runs[r].q2 : runs[r].q1),
            r);
  }
  svg += "</g>\n";
  for (std::size_t r = 0; r < runs.size(); ++r)
    draw_unusual(svg, frame, (ratio ? runs[r].ratio : runs[r].area).unusual_values,
                 run_prefix(runs, r) + (ratio ? "A/R" : "Area"));
  svg += "</g>\n";
}

void second_panel(std::string& svg, std::span<const Run> runs, double top, int panel, bool ratio) {
  Extent extent;
  for (const Run& run : runs) {
    const Curve& curve = ratio ? run.ratio : run.area;
    extent.add(curve.second), extent.add(curve.unusual_second);
    extent.add(curve.mean - curve.factor * curve.deviation), extent.add(curve.mean + curve.factor * curve.deviation);
  }
  const Frame frame =
      draw_axes(svg, top,
                std::string(ratio ? "A/R" : "Area") +
                    " second derivative, with the band mean \xC2\xB1 factor \xC3\x97 standard deviation",
                value_axis(extent.low, extent.high), panel);
  svg += "<g clip-path=\"url(#clip-" + std::to_string(panel) + ")\">\n";
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const Curve& curve = ratio ? runs[r].ratio : runs[r].area;
    draw_band(svg, frame, curve, r);
    draw_curve(svg, frame, curve.second, colour(r));
  }
  svg += "</g>\n";
  for (std::size_t r = 0; r < runs.size(); ++r)
    draw_unusual(svg, frame, (ratio ? runs[r].ratio : runs[r].area).unusual_second,
                 run_prefix(runs, r) + (ratio ? "A/R second derivative" : "Area second derivative"));
  svg += "</g>\n";
}

void unified_panel(std::string& svg, std::span<const Run> runs, double top, int panel) {
  Extent extent;
  extent.add(1.0);
  std::vector<std::vector<Point>> area(runs.size()), ratio(runs.size());
  for (std::size_t r = 0; r < runs.size(); ++r) {
    for (const UnifiedRow& row : runs[r].unified) {
      area[r].push_back({row.theta, row.area});
      ratio[r].push_back({row.theta, row.ratio});
    }
    extent.add(area[r]), extent.add(ratio[r]);
  }
  const Frame frame = draw_axes(svg, top, "Unified data: Area/Q1 (solid) and A/R/Q2 (dashed), both 1 at TT",
                                value_axis(extent.low, extent.high), panel);
  svg += "<g clip-path=\"url(#clip-" + std::to_string(panel) + ")\">\n";
  const std::string one = num(frame.y_of(1.0));
  svg += "<line class=\"unit\" x1=\"" + num(kPlotLeft) + "\" y1=\"" + one + "\" x2=\"" + num(kPlotRight) +
         "\" y2=\"" + one + "\"/>\n";
  for (std::size_t r = 0; r < runs.size(); ++r) {
    draw_curve(svg, frame, area[r], colour(r));
    draw_curve(svg, frame, ratio[r], colour(r), " dashed");
    draw_tt(svg, frame, runs[r].tt_position, "TT " + general(runs[r].tt_position), r);
  }
  svg += "</g>\n</g>\n";
}

constexpr const char* kStyle =
    "<style>\n"
    "text{font-family:sans-serif;font-size:12px;fill:#222}\n"
    ".heading{font-size:16px;font-weight:bold}\n"
    ".panel-title{font-size:13px;font-weight:bold}\n"
    ".theta-label{text-anchor:middle;fill:#555}\n"
    ".value-label{text-anchor:end;fill:#555}\n"
    ".axis-name{text-anchor:end;fill:#555}\n"
    ".grid{stroke:#e4e4e4;stroke-width:1}\n"
    ".tick{stroke:#444;stroke-width:1}\n"
    ".frame{fill:none;stroke:#444;stroke-width:1}\n"
    ".curve{fill:none;stroke-width:1.4;stroke-linejoin:round}\n"
    ".dashed{stroke-dasharray:6 3}\n"
    ".point{fill:#fff;stroke-width:1.2}\n"
    ".unusual{fill:#e00000;stroke:#8a0000;stroke-width:0.6}\n"
    ".band{fill-opacity:0.16}\n"
    ".mean{stroke-width:0.8;stroke-dasharray:2 3}\n"
    ".tt{stroke-width:1.2;stroke-dasharray:7 4}\n"
    ".unit{stroke:#888;stroke-width:0.8;stroke-dasharray:3 3}\n"
    ".swatch{stroke-width:3}\n"
    "</style>\n";

}  // namespace

std::string xml_text(std::string_view text) { return xml_text_limited(text, std::string_view::npos); }

std::string render_svg(std::span<const Run> runs) {
  const double top = header_height(runs.size());
  const double height = top + 5 * kPanelHeight + 10;
  std::string svg;
  svg.reserve(200'000);
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(kWidth, 0) + "\" height=\"" + num(height, 0) +
         "\" viewBox=\"0 0 " + num(kWidth, 0) + " " + num(height, 0) + "\">\n";
  svg += kStyle;
  svg += "<rect x=\"0\" y=\"0\" width=\"" + num(kWidth, 0) + "\" height=\"" + num(height, 0) + "\" fill=\"#fff\"/>\n";
  svg += "<text class=\"heading\" x=\"" + num(kPlotLeft) + "\" y=\"26\">" +
         (runs.size() == 1 ? std::string("Area and A/R over the wrap angle")
                           : "Area and A/R over the wrap angle: " + std::to_string(runs.size()) + " runs") +
         "</text>\n";
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const double y = 44 + kLegendRow * double(r);
    const std::string title = runs[r].title.empty() ? "(deck without a first line)" : runs[r].title;
    svg += "<g class=\"legend\"><line class=\"swatch\" x1=\"" + num(kPlotLeft) + "\" y1=\"" + num(y - 4) +
           "\" x2=\"" + num(kPlotLeft + 22) + "\" y2=\"" + num(y - 4) + "\" stroke=\"" + colour(r) +
           "\"/><text x=\"" + num(kPlotLeft + 30) + "\" y=\"" + num(y) + "\">" +
           (runs.size() > 1 ? "run " + std::to_string(r + 1) + ": " : std::string()) + program_name(runs[r].program) +
           ": " + xml_text_limited(title, kMaxTitle) + "</text></g>\n";
  }
  curve_panel(svg, runs, top, 1, false);
  curve_panel(svg, runs, top + kPanelHeight, 2, true);
  second_panel(svg, runs, top + 2 * kPanelHeight, 3, false);
  second_panel(svg, runs, top + 3 * kPanelHeight, 4, true);
  unified_panel(svg, runs, top + 4 * kPanelHeight, 5);
  svg += "</svg>\n";
  return svg;
}

}  // namespace flowplot
