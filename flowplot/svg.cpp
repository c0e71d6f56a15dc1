// The picture: a header with the legend, then five panels over one theta
// axis from 0 to 360 degrees.  Drawing coordinates are pixels: the picture
// is kWidth wide and its viewBox starts at 0,0, so a browser at scale 1 shows
// user unit (x, y) at pixel (x, y).
//
// With more than one run the second-derivative panels draw each run in its
// own band widths, (d2 - mean) / (factor x standard deviation), so every
// run's band is -1 to 1 and runs of any scale can be set side by side.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "common/text.h"
#include "picture.h"

namespace flowplot {

namespace picture {

namespace {

constexpr double kPanelTitle = 26;  // from a panel's top to its plot, one row of title
constexpr double kLabelRow = 16;    // each further row of TT labels
constexpr double kPanelBelow = 34;  // theta labels and axis name under the plot
constexpr double kLegendRow = 18;
constexpr double kLegendText = kPlotLeft + 30;
constexpr double kThetaPerColumn = 360.0 / kPlotWidth;

constexpr const char* kPalette[] = {"#1f5fbf", "#2a9d3a", "#8e44ad", "#e08a00", "#138d90",
                                    "#8c564b", "#d63fa0", "#5d6d7e", "#9a9a10"};
constexpr const char* kRed = "#e00000";
constexpr const char* kDarkRed = "#8a0000";
constexpr const char* kGrey = "#8c8c8c";

// Advance widths of DejaVu Sans, the usual sans-serif, in 1/2048 em, for
// the printable ASCII characters from the space on.
constexpr short kAdvance[95] = {
    651,  821,  942,  1716, 1303, 1946, 1597, 563,  799,  799,  1024, 1716, 651,  739,  651,  690,
    1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303, 690,  690,  1716, 1716, 1716, 1087,
    2048, 1401, 1405, 1430, 1577, 1294, 1178, 1587, 1540, 604,  604,  1343, 1141, 1767, 1532, 1612,
    1235, 1612, 1423, 1300, 1251, 1499, 1401, 2025, 1403, 1251, 1403, 799,  690,  799,  1716, 1024,
    1024, 1255, 1300, 1126, 1300, 1260, 721,  1300, 1298, 569,  569,  1186, 569,  1995, 1298, 1253,
    1300, 1300, 842,  1067, 803,  1298, 1212, 1675, 1212, 1212, 1075, 1303, 690,  1303, 1716};

}  // namespace

const char* colour(std::size_t run) { return kPalette[run % std::size(kPalette)]; }

// Far-off values are held to a range that keeps every number short.
double x_of(double theta) { return std::clamp(kPlotLeft + theta / 360.0 * kPlotWidth, -1e6, 1e6); }

double Panel::y_of(double value) const {
  const double y =
      plot_top + kPlotHeight - (value - axis.low) / (axis.high - axis.low) * kPlotHeight;
  return std::clamp(y, -1e6, 1e6);
}

std::string num(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

std::string general(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.6g", value);
  return buffer;
}

namespace {

// Length of the valid UTF-8 sequence XML allows at text[i], 0 if none: no
// control character but the tab, and neither U+FFFE nor U+FFFF.
std::size_t xml_char_length(std::string_view text, std::size_t i) {
  const std::size_t length = flow::utf8_length(text, i);
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  if (length == 1 && byte(i) < 0x20 && byte(i) != '\t') return 0;
  if (length == 3 && byte(i) == 0xEF && byte(i + 1) == 0xBF && byte(i + 2) >= 0xBE) return 0;
  return length;
}

}  // namespace

std::string clean_text(std::string_view text, std::size_t max_chars, bool escape_markup) {
  std::string out;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (chars == max_chars) {
      out += "\xE2\x80\xA6";  // ellipsis
      break;
    }
    ++chars;
    const std::size_t length = xml_char_length(text, i);
    if (length == 0) {
      out += (text[i] == '\t' || text[i] == '\n' || text[i] == '\r') ? " " : "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    const char c = text[i];
    if (c == '\t')
      out += ' ';
    else if (escape_markup && c == '&')
      out += "&amp;";
    else if (escape_markup && c == '<')
      out += "&lt;";
    else if (escape_markup && c == '>')
      out += "&gt;";
    else if (escape_markup && c == '"')
      out += "&quot;";
    else if (escape_markup && c == '\'')
      out += "&apos;";
    else
      out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

double text_width(std::string_view text, double font_px, bool bold) {
  double units = 0;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = (unsigned char)text[i];
    if (c >= 0x20 && c < 0x7F) {
      units += kAdvance[c - 0x20];
      ++i;
    } else {
      units += 1716;  // anything else: as wide as the widest signs
      ++i;
      while (i < text.size() && ((unsigned char)text[i] & 0xC0) == 0x80) ++i;
    }
  }
  return units / 2048 * font_px * (bold ? 1.14 : 1.0) * 1.03;
}

namespace {

// ---- value axis ----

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

// A tick's text with the decimals its step needs, short at any magnitude.
std::string tick_text(double value, double step) {
  if (std::fabs(value) < step * 1e-9) return "0";
  char buffer[64];
  const double largest = std::max(std::fabs(value), step);
  if (largest >= 1e6 || step < 1e-4) {
    std::snprintf(buffer, sizeof buffer, "%.3g", value);
    return buffer;
  }
  int decimals = 0;
  while (decimals < 6 &&
         std::fabs(step * std::pow(10.0, decimals) - std::round(step * std::pow(10.0, decimals))) >
             1e-6 * step * std::pow(10.0, decimals))
    ++decimals;
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

struct Extent {
  // -INFINITY is a float constant and widens to double exactly; clang-tidy 14
  // takes it for a narrowing.
  // NOLINTNEXTLINE(bugprone-narrowing-conversions)
  double low = INFINITY, high = -INFINITY;
  void add(double v) {
    if (std::isfinite(v)) low = std::min(low, v), high = std::max(high, v);
  }
  void add(std::span<const Point> points, bool only_in_range = false) {
    for (const Point& p : points)
      if (!only_in_range || (p.theta >= 0 && p.theta <= 360)) add(p.value);
  }
};

bool finite(const Point& p) { return std::isfinite(p.theta) && std::isfinite(p.value); }

// ---- building the panels ----

std::string run_prefix(std::size_t runs, std::size_t run) {
  return runs > 1 ? "run " + std::to_string(run + 1) + ", " : "";
}

// Oxmere's second derivative is 0 by rule at its first and its last sample.
bool ends_zero_by_rule(const Run& run) { return run.program->end_samples_zero_by_rule; }

void add_marks(Panel& panel, std::size_t runs, std::size_t r, const std::string& curve_name,
               const Curve& curve, std::span<const Point> points,
               double (*shown)(double, const Curve&)) {
  Marks marks{r, run_prefix(runs, r) + curve_name, {}, {}, {}};
  for (std::size_t k = 0; k < points.size(); ++k) {
    const Point p = points[k];
    marks.at.push_back({p.theta, shown ? shown(p.value, curve) : p.value});
    if (shown) marks.real.push_back(p.value);
    marks.kinds.push_back(curve.kind_of(k));
  }
  panel.marks.push_back(std::move(marks));
}

double in_band_widths(double value, const Curve& curve) {
  return (value - curve.mean) / (curve.factor * curve.deviation);
}

// The theta of the curve's point where its Q was taken: the TT position,
// but where implicit whole-degree control thetas end short of 360, the TT
// position / 360 x the last control theta, as the program takes it.
double q_theta(const Run& run, const Curve& curve) {
  if (!run.program->exact_thetas_option || curve.points.empty()) return run.tt_position;
  const double last = curve.points.back().theta;
  return last == 360.0 ? run.tt_position : run.tt_position / 360.0 * last;
}

// "TT 270" and, where Q1 or Q2 was taken elsewhere, "(Q1 taken at 262.5)",
// for both curves "(Q1 and Q2 taken at 262.5)" or "(Q1 taken at 262.5, Q2
// at 270)"; then ": Q1 = ..." when `what` names the panel's Q.
std::string tt_label(std::size_t runs, std::size_t r, const Run& run, const char* what, double q) {
  std::string text = runs > 1 ? "run " + std::to_string(r + 1) + ": " : "";
  text += "TT " + general(run.tt_position);
  const double at[] = {q_theta(run, run.area), q_theta(run, run.ratio)};
  const bool ratio = what != nullptr && std::string(what) == "Q2";
  if (what != nullptr && at[ratio ? 1 : 0] != run.tt_position) {
    text += std::string(" (") + what + " taken at " + general(at[ratio ? 1 : 0]) + ")";
  } else if (what == nullptr && at[0] == at[1] && at[0] != run.tt_position) {
    text += " (Q1 and Q2 taken at " + general(at[0]) + ")";
  } else if (what == nullptr && (at[0] != run.tt_position || at[1] != run.tt_position)) {
    text += " (Q1 taken at " + general(at[0]) + ", Q2 at " + general(at[1]) + ")";
  }
  if (what) text += std::string(": ") + what + " = " + general(q);
  return text;
}

Panel curve_panel(std::span<const Run> runs, int id, bool ratio) {
  Panel panel;
  panel.id = id;
  panel.title = ratio ? "A/R against theta" : "Area against theta";
  panel.y_name = ratio ? "A/R" : "Area";
  Extent extent;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const Curve& curve = ratio ? runs[r].ratio : runs[r].area;
    extent.add(curve.samples), extent.add(curve.points, true), extent.add(curve.unusual_values);
    panel.lines.push_back({r, ratio ? "A/R" : "Area", false, curve.samples});
    panel.points.push_back({r, ratio ? "A/R points" : "Area points", false, curve.points});
    add_marks(panel, runs.size(), r, ratio ? "A/R" : "Area", curve, curve.unusual_values, nullptr);
    if (std::isfinite(runs[r].tt_position)) panel.tt.push_back({r, q_theta(runs[r], curve)});
    panel.labels.push_back(
        {r, tt_label(runs.size(), r, runs[r], ratio ? "Q2" : "Q1", ratio ? runs[r].q2 : runs[r].q1),
         0, 0});
  }
  panel.axis = value_axis(extent.low, extent.high);
  return panel;
}

Panel second_panel(std::span<const Run> runs, int id, bool ratio) {
  Panel panel;
  panel.id = id;
  const std::string name = ratio ? "A/R" : "Area";
  const bool compare = runs.size() > 1;
  panel.title =
      compare ? name +
                    " second derivative in band widths, (d2 \xE2\x88\x92 mean) / (factor \xC3\x97 "
                    "standard deviation): every run's band is \xE2\x88\x92"
                    "1 to 1"
              : name +
                    " second derivative, with the band mean \xC2\xB1 factor \xC3\x97 standard "
                    "deviation";
  panel.y_name = compare ? name + " d2 in band widths" : name + " second derivative";
  Extent extent;
  if (compare) {
    extent.add(-1), extent.add(1);
    panel.bands.push_back(
        {kShared, -1, 1, 0, "each run's band: mean \xC2\xB1 factor \xC3\x97 standard deviation"});
  }
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const Curve& curve = ratio ? runs[r].ratio : runs[r].area;
    std::vector<Point> line = curve.second;
    if (compare)
      for (Point& p : line) p.value = in_band_widths(p.value, curve);
    Series rule{r, name + " second derivative, 0 by rule", false, {}};
    if (ends_zero_by_rule(runs[r]) && line.size() >= 2) {
      rule.line = {line.front(), line.back()};
      line = std::vector<Point>(line.begin() + 1, line.end() - 1);
    }
    extent.add(line), extent.add(rule.line);
    panel.lines.push_back(
        {r, compare ? name + " d2 (band widths)" : name + " d2", false, std::move(line)});
    panel.by_rule.push_back(std::move(rule));
    add_marks(panel, runs.size(), r, name + " second derivative", curve, curve.unusual_second,
              compare ? in_band_widths : nullptr);
    for (const Point& p : panel.marks.back().at) extent.add(p.value);
    if (!compare) {
      const double low = curve.mean - curve.factor * curve.deviation;
      const double high = curve.mean + curve.factor * curve.deviation;
      extent.add(low), extent.add(high);
      panel.bands.push_back({r, std::min(low, high), std::max(low, high), curve.mean,
                             "mean " + num(curve.mean, 6) + " \xC2\xB1 " + general(curve.factor) +
                                 " \xC3\x97 standard deviation " + num(curve.deviation, 6)});
    }
  }
  panel.axis = value_axis(extent.low, extent.high);
  return panel;
}

Panel unified_panel(std::span<const Run> runs, int id) {
  Panel panel;
  panel.id = id;
  panel.title = "Unified data: Area/Q1 (solid) and A/R/Q2 (dashed), both 1 at TT";
  panel.y_name = "Area/Q1, A/R/Q2";
  panel.unit_line = true;
  Extent extent;
  extent.add(1.0);
  for (std::size_t r = 0; r < runs.size(); ++r) {
    Series area{r, "Area/Q1", false, {}}, ratio{r, "A/R/Q2", true, {}};
    for (const UnifiedRow& row : runs[r].unified) {
      area.line.push_back({row.theta, row.area});
      ratio.line.push_back({row.theta, row.ratio});
    }
    extent.add(area.line), extent.add(ratio.line);
    panel.lines.push_back(std::move(area));
    panel.lines.push_back(std::move(ratio));
    // A line where each quotient is 1: at each curve's Q theta.
    if (std::isfinite(runs[r].tt_position)) {
      const double area_at = q_theta(runs[r], runs[r].area);
      const double ratio_at = q_theta(runs[r], runs[r].ratio);
      panel.tt.push_back({r, area_at});
      if (ratio_at != area_at) panel.tt.push_back({r, ratio_at});
    }
    panel.labels.push_back({r, tt_label(runs.size(), r, runs[r], nullptr, 0), 0, 0});
  }
  panel.axis = value_axis(extent.low, extent.high);
  return panel;
}

// Places the title and the TT labels in rows above the plot: the labels
// follow the title and each other with a gap and start a new row where the
// next one would pass the plot's right edge; sets the panel's heights.
void place_panel(Panel& panel, double top) {
  constexpr double kGap = 18;
  panel.top = top;
  double x = kPlotLeft + text_width(panel.title, 13, true) + kGap * 1.5, row = 0;
  for (Label& label : panel.labels) {
    const double width = text_width(label.text, 12);
    if (x + width > kPlotRight && x > kPlotLeft) x = kPlotLeft, ++row;
    label.x = x, label.y = top + 17 + kLabelRow * row;
    x += width + kGap;
  }
  panel.plot_top = top + kPanelTitle + kLabelRow * row;
  panel.height = panel.plot_top - top + kPlotHeight + kPanelBelow;
}

// A legend line: the whole text when it fits, else as much as fits up to a
// space, the rest on a second line (cut there if it still does not fit).
std::vector<std::string> legend_lines(const std::string& text) {
  const double room = kWidth - 8 - kLegendText;
  const std::string clean = clean_text(text, std::string::npos, false);
  if (text_width(clean, 12) <= room) return {clean};
  const auto fitting =
      [&](std::string_view rest) {  // bytes of rest that fit, at a character boundary
        std::size_t end = 0;
        for (std::size_t i = 0; i < rest.size();) {
          std::size_t next = i + 1;
          while (next < rest.size() && ((unsigned char)rest[next] & 0xC0) == 0x80) ++next;
          if (text_width(rest.substr(0, next), 12) > room - 14) break;
          end = i = next;
        }
        return end;
      };
  std::size_t cut = fitting(clean);
  const std::size_t space = clean.rfind(' ', cut);
  if (space != std::string::npos && space > cut / 2) cut = space;
  std::string first = clean.substr(0, cut),
              second = clean.substr(cut + (clean[cut] == ' ' ? 1 : 0));
  if (text_width(second, 12) > room) second = second.substr(0, fitting(second)) + "\xE2\x80\xA6";
  return {first, second};
}

std::vector<Range> unusual_ranges(std::span<const Run> runs) {
  std::vector<Range> ranges;
  for (std::size_t r = 0; r < runs.size(); ++r)
    for (const bool ratio : {false, true}) {
      const Curve& curve = ratio ? runs[r].ratio : runs[r].area;
      const double spacing =
          curve.samples.size() > 1 ? 360.0 / double(curve.samples.size() - 1) : 360.0;
      for (std::size_t k = 0; k < curve.unusual_second.size(); ++k) {
        const double theta = curve.unusual_second[k].theta;
        if (!std::isfinite(theta)) continue;
        const FindingClass kind = curve.kind_of(k);
        Range* last = ranges.empty() ? nullptr : &ranges.back();
        if (last && last->run == r && last->curve == (ratio ? "A/R" : "Area") &&
            last->kind == kind && theta >= last->high && theta - last->high <= 1.5 * spacing) {
          last->high = theta;
          ++last->samples;
        } else {
          ranges.push_back({r, ratio ? "A/R" : "Area", kind, theta, theta, 1});
        }
      }
    }
  return ranges;
}

// ---- drawing ----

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

std::string run_attribute(std::size_t run) { return " data-run=\"" + std::to_string(run) + "\""; }

// The line as one path: each finite stretch thinned to the columns, the
// first point absolute and the rest relative, in tenths of a pixel (the
// steps are taken between rounded positions, so they never drift).
void draw_curve(std::string& svg, const Panel& panel, const Series& series) {
  std::string d;
  const std::span<const Point> line = series.line;
  std::size_t start = 0;
  while (start < line.size()) {
    while (start < line.size() && !finite(line[start])) ++start;
    std::size_t end = start;
    while (end < line.size() && finite(line[end])) ++end;
    if (end > start) {
      const std::vector<Point> kept =
          thin_line(line.subspan(start, end - start), 0.0, kThetaPerColumn);
      long x = 0, y = 0;
      for (std::size_t k = 0; k < kept.size(); ++k) {
        const long nx = std::lround(x_of(kept[k].theta) * 10),
                   ny = std::lround(panel.y_of(kept[k].value) * 10);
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
  svg += std::string("<path class=\"curve") + (series.dashed ? " dashed" : "") + "\" stroke=\"" +
         colour(series.run) + "\"" + run_attribute(series.run) + " d=\"" + d + "\"/>\n";
}

// One dot per deck point; points closer than two pixels are drawn once.
void draw_points(std::string& svg, const Panel& panel, const Series& series) {
  std::set<std::pair<long, long>> drawn;
  for (const Point& p : series.line) {
    if (!finite(p)) continue;
    const double x = x_of(p.theta), y = panel.y_of(p.value);
    if (!drawn.insert({std::lround(x / 2), std::lround(y / 2)}).second) continue;
    svg += "<circle class=\"point\" cx=\"" + num(x) + "\" cy=\"" + num(y) +
           "\" r=\"2.6\" stroke=\"" + colour(series.run) + "\"" + run_attribute(series.run) +
           "/>\n";
  }
}

void draw_by_rule(std::string& svg, const Panel& panel, const Series& series,
                  const std::string& prefix) {
  for (const Point& p : series.line) {
    if (!finite(p)) continue;
    const double x = x_of(p.theta), y = panel.y_of(p.value);
    svg += "<rect class=\"by-rule\" x=\"" + num(x - 3) + "\" y=\"" + num(y - 3) +
           "\" width=\"6\" height=\"6\" stroke=\"" + colour(series.run) + "\"" +
           run_attribute(series.run) + "><title>" + prefix +
           series.name.substr(0, series.name.find(',')) + " at theta " + num(p.theta, 6) +
           ": 0 by rule at the end sample</title></rect>\n";
  }
}

// The unusual samples of one run and curve; those of one kind that fall on
// one pixel are one marker whose title gives how many and their ranges.
void draw_marks(std::string& svg, const Panel& panel, const Marks& marks, bool compare) {
  struct Group {
    double x, y;
    FindingClass kind;
    std::size_t count = 0;
    // -INFINITY widens exactly, as in Extent.
    // NOLINTBEGIN(bugprone-narrowing-conversions)
    double theta_low = INFINITY, theta_high = -INFINITY, value_low = INFINITY,
           value_high = -INFINITY;
    double drawn_low = INFINITY, drawn_high = -INFINITY;
    // NOLINTEND(bugprone-narrowing-conversions)
  };
  std::vector<Group> groups;
  std::map<std::tuple<long, long, int>, std::size_t> at;
  for (std::size_t k = 0; k < marks.at.size(); ++k) {
    const Point p = marks.at[k];
    if (!finite(p)) continue;
    const double x = x_of(p.theta), y = panel.y_of(p.value);
    const auto key = std::tuple{std::lround(x), std::lround(y), int(marks.kinds[k])};
    auto [found, added] = at.try_emplace(key, groups.size());
    if (added) groups.push_back({x, y, marks.kinds[k]});
    Group& group = groups[found->second];
    const double value = marks.real.empty() ? p.value : marks.real[k];
    ++group.count;
    group.theta_low = std::min(group.theta_low, p.theta),
    group.theta_high = std::max(group.theta_high, p.theta);
    group.value_low = std::min(group.value_low, value),
    group.value_high = std::max(group.value_high, value);
    group.drawn_low = std::min(group.drawn_low, p.value),
    group.drawn_high = std::max(group.drawn_high, p.value);
  }
  const char* fill = colour(marks.run);
  for (const Group& g : groups) {
    const bool hollow = g.kind != FindingClass::finding;
    const char* ring =
        g.kind == FindingClass::rounding_noise ? kGrey : (compare || hollow ? kRed : kDarkRed);
    svg += "<circle class=\"unusual\" data-kind=\"" + std::string(flow::class_name(g.kind)) + "\"" +
           run_attribute(marks.run) + " cx=\"" + num(g.x) + "\" cy=\"" + num(g.y) + "\" r=\"" +
           num(kMarkerRadius) + "\" fill=\"" +
           (hollow    ? "#fff"
            : compare ? fill
                      : kRed) +
           "\" stroke=\"" + ring + "\" stroke-width=\"" + (compare || hollow ? "2" : "0.6") +
           "\"><title>" + marks.curve;
    if (g.count == 1) {
      svg += ", theta " + num(g.theta_low, 6) + ", value " + num(g.value_low, 6);
      if (!marks.real.empty()) svg += " (" + general(g.drawn_low) + " band widths)";
    } else {
      svg += ", " + std::to_string(g.count) + " samples, theta " + num(g.theta_low, 6) + " to " +
             num(g.theta_high, 6) + ", value " + num(g.value_low, 6) + " to " +
             num(g.value_high, 6);
    }
    svg += std::string(", ") + flow::class_name(g.kind) + "</title></circle>\n";
    if (hollow && compare)  // the run's colour in the middle of a hollow marker
      svg += "<circle class=\"unusual-dot\"" + run_attribute(marks.run) + " cx=\"" + num(g.x) +
             "\" cy=\"" + num(g.y) + "\" r=\"1.6\" fill=\"" + fill + "\"/>\n";
  }
}

void draw_band(std::string& svg, const Panel& panel, const Band& band) {
  if (!std::isfinite(band.low) || !std::isfinite(band.high)) return;
  const char* fill = band.run == kShared ? "#7f7f7f" : colour(band.run);
  const std::string run = band.run == kShared ? "" : run_attribute(band.run);
  const double top = panel.y_of(band.high), bottom = panel.y_of(band.low);
  svg += "<rect class=\"band\" x=\"" + num(kPlotLeft) + "\" y=\"" + num(top) + "\" width=\"" +
         num(kPlotWidth) + "\" height=\"" + num(std::max(bottom - top, 0.5)) + "\" fill=\"" + fill +
         "\"" + run + "><title>" + band.title + "</title></rect>\n";
  if (!std::isfinite(band.mean)) return;
  const double y = panel.y_of(band.mean);
  svg += "<line class=\"mean\" x1=\"" + num(kPlotLeft) + "\" y1=\"" + num(y) + "\" x2=\"" +
         num(kPlotRight) + "\" y2=\"" + num(y) + "\" stroke=\"" + fill + "\"" + run + "/>\n";
}

std::string clip(const Panel& panel, const char* suffix) {
  return " clip-path=\"url(#clip-" + std::to_string(panel.id) + suffix + ")\"";
}

void draw_theta_axis(std::string& svg, const Panel& panel) {
  const double bottom = panel.plot_top + kPlotHeight;
  svg += "<g class=\"theta-axis\">\n";
  for (int theta = 0; theta <= 360; theta += 30) {
    const std::string x = num(x_of(theta));
    svg += "<line class=\"grid\" x1=\"" + x + "\" y1=\"" + num(panel.plot_top) + "\" x2=\"" + x +
           "\" y2=\"" + num(bottom) + "\"/>";
    svg += "<line class=\"tick\" x1=\"" + x + "\" y1=\"" + num(bottom) + "\" x2=\"" + x +
           "\" y2=\"" + num(bottom + 4) + "\"/>";
    svg += "<text class=\"theta-label\" x=\"" + x + "\" y=\"" + num(bottom + 16) + "\">" +
           std::to_string(theta) + "</text>\n";
  }
  svg += "</g>\n";
}

void draw_panel(std::string& svg, const Panel& panel, std::size_t runs) {
  const bool compare = runs > 1;
  const double bottom = panel.plot_top + kPlotHeight;
  const std::string id = std::to_string(panel.id);
  svg += "<g class=\"panel\" id=\"panel-" + id + "\">\n";
  svg += "<text class=\"panel-title\" x=\"" + num(kPlotLeft) + "\" y=\"" + num(panel.top + 17) +
         "\">" + clean_text(panel.title, std::string::npos, true) + "</text>\n";
  for (const Label& label : panel.labels)
    svg += "<text class=\"tt-label\" x=\"" + num(label.x) + "\" y=\"" + num(label.y) +
           "\" fill=\"" + colour(label.run) + "\"" + run_attribute(label.run) + ">" + label.text +
           "</text>\n";
  svg += "<text class=\"axis-name\" transform=\"translate(16 " +
         num(panel.plot_top + kPlotHeight / 2) + ") rotate(-90)\">" +
         clean_text(panel.y_name, std::string::npos, true) + "</text>\n";
  // The curves are held to the plot; markers and dots may reach past it by their size.
  const double pad = kMarkerRadius + 2;
  svg += "<clipPath id=\"clip-" + id + "\"><rect x=\"" + num(kPlotLeft) + "\" y=\"" +
         num(panel.plot_top) + "\" width=\"" + num(kPlotWidth) + "\" height=\"" + num(kPlotHeight) +
         "\"/></clipPath>\n";
  svg += "<clipPath id=\"clip-" + id + "-marks\"><rect x=\"" + num(kPlotLeft - pad) + "\" y=\"" +
         num(panel.plot_top - pad) + "\" width=\"" + num(kPlotWidth + 2 * pad) + "\" height=\"" +
         num(kPlotHeight + 2 * pad) + "\"/></clipPath>\n";
  draw_theta_axis(svg, panel);
  const Axis axis = panel.axis;
  const double ticks = std::round((axis.high - axis.low) / axis.step);
  const int steps = ticks >= 0 && ticks <= 20 ? int(ticks) : 0;
  for (int k = 0; k <= steps; ++k) {
    const double value = axis.low + axis.step * k;
    const std::string y = num(panel.y_of(value));
    svg += "<line class=\"grid\" x1=\"" + num(kPlotLeft) + "\" y1=\"" + y + "\" x2=\"" +
           num(kPlotRight) + "\" y2=\"" + y + "\"/>";
    svg += "<text class=\"value-label\" x=\"" + num(kPlotLeft - 6) + "\" y=\"" + y +
           "\" dy=\"0.32em\">" + tick_text(value, axis.step) + "</text>\n";
  }
  svg += "<rect class=\"frame\" x=\"" + num(kPlotLeft) + "\" y=\"" + num(panel.plot_top) +
         "\" width=\"" + num(kPlotWidth) + "\" height=\"" + num(kPlotHeight) + "\"/>\n";
  if (panel.id == 5)
    svg += "<text class=\"axis-name theta-name\" x=\"" + num(kPlotRight) + "\" y=\"" +
           num(bottom + 30) + "\">theta (degrees)</text>\n";
  for (const Band& band : panel.bands) draw_band(svg, panel, band);
  if (panel.unit_line) {
    const std::string one = num(panel.y_of(1.0));
    svg += "<line class=\"unit\" x1=\"" + num(kPlotLeft) + "\" y1=\"" + one + "\" x2=\"" +
           num(kPlotRight) + "\" y2=\"" + one + "\"/>\n";
  }
  svg += "<g class=\"layer\"" + clip(panel, "") + ">\n";
  for (const Series& series : panel.lines) draw_curve(svg, panel, series);
  for (const auto& [run, theta] : panel.tt) {
    const std::string x = num(x_of(theta));
    svg += "<line class=\"tt\" x1=\"" + x + "\" y1=\"" + num(panel.plot_top) + "\" x2=\"" + x +
           "\" y2=\"" + num(bottom) + "\" stroke=\"" + colour(run) + "\"" + run_attribute(run) +
           "/>\n";
  }
  svg += "</g>\n<g class=\"marks\"" + clip(panel, "-marks") + ">\n";
  for (const Marks& marks : panel.marks) draw_marks(svg, panel, marks, compare);
  for (const Series& series : panel.by_rule)
    draw_by_rule(svg, panel, series, run_prefix(runs, series.run));
  for (const Series& series : panel.points) draw_points(svg, panel, series);  // above the markers
  svg += "</g>\n</g>\n";
}

constexpr const char* kStyle =
    "<style>\n"
    "text{font-family:sans-serif;font-size:12px;fill:#222}\n"
    ".heading{font-size:16px;font-weight:bold}\n"
    ".panel-title{font-size:13px;font-weight:bold}\n"
    ".theta-label{text-anchor:middle;fill:#555}\n"
    ".value-label{text-anchor:end;fill:#555}\n"
    ".axis-name{text-anchor:middle;fill:#555}\n"
    ".theta-name{text-anchor:end}\n"
    ".grid{stroke:#e4e4e4;stroke-width:1}\n"
    ".tick{stroke:#444;stroke-width:1}\n"
    ".frame{fill:none;stroke:#444;stroke-width:1}\n"
    ".curve{fill:none;stroke-width:1.4;stroke-linejoin:round}\n"
    ".dashed{stroke-dasharray:6 3}\n"
    ".point{fill:#fff;stroke-width:1.2}\n"
    ".by-rule{fill:#fff;stroke-width:1.2}\n"
    ".band{fill-opacity:0.16}\n"
    ".mean{stroke-width:0.8;stroke-dasharray:2 3}\n"
    ".tt{stroke-width:1.2;stroke-dasharray:7 4}\n"
    ".unit{stroke:#888;stroke-width:0.8;stroke-dasharray:3 3}\n"
    ".swatch{stroke-width:3}\n"
    "</style>\n";

}  // namespace

Layout lay_out(std::span<const Run> runs) {
  Layout layout;
  layout.runs = runs.size();
  layout.heading =
      runs.size() == 1
          ? std::string("Area and A/R over the wrap angle")
          : "Area and A/R over the wrap angle: " + std::to_string(runs.size()) + " runs";
  double y = 44;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const std::string title = runs[r].title.empty() ? "(deck without a first line)" : runs[r].title;
    const std::string text =
        (runs.size() > 1 ? "run " + std::to_string(r + 1) + ": " : std::string()) +
        program_name(runs[r].program) + ": " + title;
    for (const std::string& line : legend_lines(text)) {
      layout.legend.push_back({r, line, y});
      y += kLegendRow;
    }
  }
  double top = y - 4 + 6;
  layout.panels.push_back(curve_panel(runs, 1, false));
  layout.panels.push_back(curve_panel(runs, 2, true));
  layout.panels.push_back(second_panel(runs, 3, false));
  layout.panels.push_back(second_panel(runs, 4, true));
  layout.panels.push_back(unified_panel(runs, 5));
  for (Panel& panel : layout.panels) {
    place_panel(panel, top);
    top += panel.height;
  }
  layout.height = std::ceil(top + 10);
  layout.ranges = unusual_ranges(runs);
  return layout;
}

std::string draw(const Layout& layout) {
  const std::string width = num(kWidth, 0), height = num(layout.height, 0);
  std::string svg;
  svg.reserve(200'000);
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + "\" height=\"" + height +
         "\" viewBox=\"0 0 " + width + " " + height + "\">\n";
  svg += kStyle;
  svg +=
      "<rect x=\"0\" y=\"0\" width=\"" + width + "\" height=\"" + height + "\" fill=\"#fff\"/>\n";
  svg += "<text class=\"heading\" x=\"" + num(kPlotLeft) + "\" y=\"26\">" + layout.heading +
         "</text>\n";
  for (std::size_t k = 0; k < layout.legend.size(); ++k) {
    const LegendLine& line = layout.legend[k];
    const bool first = k == 0 || layout.legend[k - 1].run != line.run;
    svg += "<g class=\"legend\"" + run_attribute(line.run) + ">";
    if (first)
      svg += "<line class=\"swatch\" x1=\"" + num(kPlotLeft) + "\" y1=\"" + num(line.y - 4) +
             "\" x2=\"" + num(kPlotLeft + 22) + "\" y2=\"" + num(line.y - 4) + "\" stroke=\"" +
             colour(line.run) + "\"/>";
    svg += "<text x=\"" + num(kLegendText) + "\" y=\"" + num(line.y) + "\">" +
           clean_text(line.text, std::string::npos, true) + "</text></g>\n";
  }
  for (const Panel& panel : layout.panels) draw_panel(svg, panel, layout.runs);
  svg += "</svg>\n";
  return svg;
}

}  // namespace picture

std::string xml_text(std::string_view text) {
  return picture::clean_text(text, std::string_view::npos, true);
}

std::string render_svg(std::span<const Run> runs) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + picture::draw(picture::lay_out(runs));
}

}  // namespace flowplot
