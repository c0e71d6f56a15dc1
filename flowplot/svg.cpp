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
#include "common/thread_pool.h"
#include "picture.h"

namespace flowplot {

namespace picture {

namespace {

// The title's baseline sits 17 below the panel top, which leaves 9 pixels between it and the plot.
constexpr double kPanelTitle = 26;  // from a panel's top to its plot, one row of title
constexpr double kLabelRow = 16;    // each further row of TT labels
// The theta labels have their baseline at 16 below the plot and the axis name at 30, so 34 leaves
// a little room under both.
constexpr double kPanelBelow = 34;  // theta labels and axis name under the plot
constexpr double kLegendRow = 18;
// The swatch in draw is 22 wide from kPlotLeft, so the text starts 8 pixels after it.
constexpr double kLegendText = kPlotLeft + 30;
// Degrees covered by one pixel column of the plot; draw_curve hands it to thin_line as the column
// width.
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

// The palette repeats after its nine colours, so run index 9 looks like run index 0. The data-run
// attribute still tells such runs apart.
const char* colour(std::size_t run) { return kPalette[run % std::size(kPalette)]; }

// Far-off values are held to a range that keeps every number short.
double x_of(double theta) { return std::clamp(kPlotLeft + theta / 360.0 * kPlotWidth, -1e6, 1e6); }

// SVG y grows downward, so axis.high lands on plot_top and axis.low on the plot's bottom edge. On
// an axis from 0 to 10 the value 2.5 lies three quarters of kPlotHeight below plot_top. The
// division needs high above low, which value_axis provides.
double Panel::y_of(double value) const {
  const double y =
      plot_top + kPlotHeight - (value - axis.low) / (axis.high - axis.low) * kPlotHeight;
  return std::clamp(y, -1e6, 1e6);
}

// Fixed-point text for coordinates and titles. Coordinates come through x_of and y_of, whose clamp
// to a million keeps them far below the buffer size.
std::string num(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

// Six significant digits with trailing zeros dropped: 0.5 stays "0.5" and 123456789 becomes
// "1.23457e+08".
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

Axis value_axis(double low, double high) {
  if (!(low <= high)) low = 0, high = 1;
  if (!std::isfinite(high - low)) return {-1, 1, 0.5};  // no honest scale for such values
  const bool never_negative = low >= 0 && high > 0, never_positive = high <= 0 && low < 0;
  if (high - low < 1e-12 * std::max(1.0, std::fabs(high))) {
    const double pad = std::max(std::fabs(high) * 0.1, 1e-6);
    low -= pad, high += pad;
  }
  const double pad = (high - low) * 0.06;
  low -= pad, high += pad;
  if (never_negative) low = std::max(low, 0.0);
  if (never_positive) high = std::min(high, 0.0);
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

// Estimates the drawn width in pixels, with a factor for bold and 3 percent of reserve on top.
// "TT" at 12 pixels is 2 x 1251 / 2048 x 12 x 1.03, about 15.1. The text must be unescaped, or an
// entity would be measured letter by letter.
double text_width(std::string_view text, double font_px, bool bold) {
  double units = 0;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = (unsigned char)text[i];
    // The bounds match the table: 95 entries, from the space (0x20) to the tilde (0x7E).
    if (c >= 0x20 && c < 0x7F) {
      units += kAdvance[c - 0x20];
      ++i;
    } else {
      // Skipping the continuation bytes that follow makes a multi-byte character count once.
      units += 1716;  // anything else: as wide as the widest signs
      ++i;
      while (i < text.size() && ((unsigned char)text[i] & 0xC0) == 0x80) ++i;
    }
  }
  return units / 2048 * font_px * (bold ? 1.14 : 1.0) * 1.03;
}

namespace {

// A tick's text with the decimals its step needs, short at any magnitude.
std::string tick_text(double value, double step) {
  // Ticks are computed as low + step x k, which can miss zero by a rounding error; without this
  // test such a tick could print as "-0.0" or a tiny power of ten.
  if (std::fabs(value) < step * 1e-9) return "0";
  char buffer[64];
  const double largest = std::max(std::fabs(value), step);
  // Very large values and very fine steps would need long fixed-point text, so they get three
  // significant digits: 2500000 becomes "2.5e+06".
  if (largest >= 1e6 || step < 1e-4) {
    std::snprintf(buffer, sizeof buffer, "%.3g", value);
    return buffer;
  }
  int decimals = 0;
  // Adds decimals until the step is a whole number at that scale, within a relative tolerance:
  // 0.25 goes through 2.5 to 25 and gets two. All ticks of one axis in this form therefore line up
  // with equal decimals.
  while (decimals < 6 &&
         std::fabs(step * std::pow(10.0, decimals) - std::round(step * std::pow(10.0, decimals))) >
             1e-6 * step * std::pow(10.0, decimals))
    ++decimals;
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

// Collects the lowest and highest finite value. The inverted start lets the first value set both
// ends, and it stays inverted when nothing was added, which value_axis recognises.
struct Extent {
  // -INFINITY is a float constant and widens to double exactly; clang-tidy 14
  // takes it for a narrowing.
  // NOLINTNEXTLINE(bugprone-narrowing-conversions)
  double low = INFINITY, high = -INFINITY;
  void add(double v) {
    if (std::isfinite(v)) low = std::min(low, v), high = std::max(high, v);
  }
  // With only_in_range, points outside 0 to 360 degrees do not stretch the value axis; a NaN theta
  // fails both comparisons and is left out too.
  void add(std::span<const Point> points, bool only_in_range = false) {
    for (const Point& p : points)
      if (!only_in_range || (p.theta >= 0 && p.theta <= 360)) add(p.value);
  }
};

// The drawing functions test this before they compute positions, so no "nan" or "inf" reaches a
// coordinate.
bool finite(const Point& p) { return std::isfinite(p.theta) && std::isfinite(p.value); }

// ---- building the panels ----

std::string run_prefix(std::size_t runs, std::size_t run) {
  // Visible text numbers runs from 1 and leaves the number out when there is just one run.
  return runs > 1 ? "run " + std::to_string(run + 1) + ", " : "";
}

// Oxmere's second derivative is 0 by rule at its first and its last sample.
bool ends_zero_by_rule(const Run& run) { return run.program->end_samples_zero_by_rule; }

// Fills at, kinds and, when a conversion is given, real, all with the same index k. Points that
// are not finite are kept to hold the lists in step; draw_marks skips them. Without a conversion
// real stays empty, which tells draw_marks that the plotted value is the real one.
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

// Maps the mean to 0 and the band's edges to -1 and 1: with mean 2, factor 3 and deviation 0.5,
// the value 3.5 gives 1. A zero deviation gives an infinity or NaN, which the extent and the
// drawing functions skip.
double in_band_widths(double value, const Curve& curve) {
  return (value - curve.mean) / (curve.factor * curve.deviation);
}

std::vector<Point> banded(const Curve& curve) {
  std::vector<Point> line = curve.second;
  for (Point& p : line) p.value = in_band_widths(p.value, curve);
  return line;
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

std::string suspect_title(std::size_t runs, std::size_t r, bool ratio, const Curve::Suspect& s) {
  const double percent = (s.value - s.fair) / std::fabs(s.fair) * 100;
  char difference[64];
  std::snprintf(difference, sizeof difference, "%+.3g %%", percent);
  return run_prefix(runs, r) + (ratio ? "A/R" : "Area") + " station " + std::to_string(s.station) +
         ", theta " + num(s.theta, 6) + ": value " + num(s.value, 6) + ", fair " + num(s.fair, 6) +
         " (" + (std::isfinite(percent) ? std::string(difference) : std::string("fair value 0")) +
         "), suspect";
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
    panel.lines.emplace_back(r, ratio ? "A/R" : "Area", false, std::span(curve.samples));
    panel.points.emplace_back(r, ratio ? "A/R points" : "Area points", false,
                              std::span(curve.points));
    add_marks(panel, runs.size(), r, ratio ? "A/R" : "Area", curve, curve.unusual_values, nullptr);
    for (const Curve::Suspect& s : curve.suspects) {
      extent.add(s.fair), extent.add(s.value);
      panel.suspects.push_back(
          {r, s.theta, s.value, s.fair, suspect_title(runs.size(), r, ratio, s)});
    }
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
    panel.spanned = {{kShared, -1.0}, {kShared, 1.0}};
    panel.bands.push_back(
        {kShared, -1, 1, 0, "each run's band: mean \xC2\xB1 factor \xC3\x97 standard deviation"});
  }
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const Curve& curve = ratio ? runs[r].ratio : runs[r].area;
    const std::string label = compare ? name + " d2 (band widths)" : name + " d2";
    Series line = compare ? Series(r, label, false, banded(curve))
                          : Series(r, label, false, std::span(curve.second));
    std::vector<Point> by_rule;
    if (ends_zero_by_rule(runs[r]) && line.line.size() >= 2) {
      by_rule = {line.line.front(), line.line.back()};
      line.line = line.line.subspan(1, line.line.size() - 2);
    }
    extent.add(line.line);  // an end sample 0 by rule is drawn at the edge when outside
    panel.lines.push_back(std::move(line));
    panel.by_rule.emplace_back(r, name + " second derivative, 0 by rule", false,
                               std::move(by_rule));
    add_marks(panel, runs.size(), r, name + " second derivative", curve, curve.unusual_second,
              compare ? in_band_widths : nullptr);
    for (const Point& p : panel.marks.back().at) extent.add(p.value);
    if (!compare) {
      const double low = curve.mean - curve.factor * curve.deviation;
      const double high = curve.mean + curve.factor * curve.deviation;
      extent.add(low), extent.add(high);
      panel.spanned.push_back({r, low}), panel.spanned.push_back({r, high});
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
  panel.spanned = {{kShared, 1.0}};
  for (std::size_t r = 0; r < runs.size(); ++r) {
    std::vector<Point> area, ratio;
    for (const UnifiedRow& row : runs[r].unified) {
      area.push_back({row.theta, row.area});
      ratio.push_back({row.theta, row.ratio});
    }
    extent.add(area), extent.add(ratio);
    panel.lines.emplace_back(r, "Area/Q1", false, std::move(area));
    panel.lines.emplace_back(r, "A/R/Q2", true, std::move(ratio));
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
  // The font sizes passed to text_width here must match those in kStyle, or labels would overlap
  // or wrap too early.
  constexpr double kGap = 18;
  panel.top = top;
  double x = kPlotLeft + text_width(panel.title, 13, true) + kGap * 1.5, row = 0;
  for (Label& label : panel.labels) {
    const double width = text_width(label.text, 12);
    // The second condition keeps a label that is wider than a whole row from leaving an empty row
    // before it. The first label can still move down when the title takes the space.
    if (x + width > kPlotRight && x > kPlotLeft) x = kPlotLeft, ++row;
    label.x = x, label.y = top + 17 + kLabelRow * row;
    x += width + kGap;
  }
  // Each extra row pushes the plot down: with one, the plot starts 42 below the top and the panel
  // is kPlotHeight + 76 high. lay_out needs this height to place the next panel.
  panel.plot_top = top + kPanelTitle + kLabelRow * row;
  panel.height = panel.plot_top - top + kPlotHeight + kPanelBelow;
}

// A legend line: the whole text when it fits, else as much as fits up to a
// space, the rest on a second line (cut there if it still does not fit).
std::vector<std::string> legend_lines(const std::string& text) {
  // From the start of the legend text to 8 pixels before the picture's right edge.
  const double room = kWidth - 8 - kLegendText;
  // Cleaned but not escaped: widths are measured on the plain text, and a cut can't split an
  // entity. draw escapes the finished lines.
  const std::string clean = clean_text(text, std::string::npos, false);
  if (text_width(clean, 12) <= room) return {clean};
  const auto fitting =
      [&](std::string_view rest) {  // bytes of rest that fit, at a character boundary
        std::size_t end = 0;
        for (std::size_t i = 0; i < rest.size();) {
          std::size_t next = i + 1;
          while (next < rest.size() && ((unsigned char)rest[next] & 0xC0) == 0x80) ++next;
          // The 14 pixels held back leave room for the ellipsis, which text_width puts at about
          // 10.4 at this size.
          if (text_width(rest.substr(0, next), 12) > room - 14) break;
          end = i = next;
        }
        return end;
      };
  std::size_t cut = fitting(clean);
  const std::size_t space = clean.rfind(' ', cut);
  // Breaks at the last space unless that would leave less than about half of the line used. With a
  // cut at byte 100 a space at 80 is taken, but one at 30 is passed over and the word is split.
  if (space != std::string::npos && space > cut / 2) cut = space;
  // The space at the break is dropped so that the second line does not start with it.
  std::string first = clean.substr(0, cut),
              second = clean.substr(cut + (clean[cut] == ' ' ? 1 : 0));
  if (text_width(second, 12) > room) second = second.substr(0, fitting(second)) + "\xE2\x80\xA6";
  return {first, second};
}

// The sample each unusual theta is: the nearest sampled theta.
std::size_t sample_index(const Curve& curve, double theta) {
  const auto& samples = curve.samples;
  const auto at = std::lower_bound(samples.begin(), samples.end(), theta,
                                   [](const Point& p, double t) { return p.theta < t; });
  std::size_t k = std::size_t(at - samples.begin());
  if (k == samples.size() || (k > 0 && theta - samples[k - 1].theta < samples[k].theta - theta))
    --k;
  return k;
}

// "finding", or "finding, end effect" where a range holds both.
std::string kinds_text(const Curve& curve, std::size_t from, std::size_t to) {
  std::string text;
  for (const flow::FindingClassFacts& facts : flow::kFindingClasses) {
    bool held = false;
    for (std::size_t k = from; k < to && !held; ++k) held = curve.kind_of(k) == facts.kind;
    if (held) text += (text.empty() ? "" : ", ") + std::string(facts.name);
  }
  return text;
}

// The ranges of flagged samples with consecutive sample indices: the
// results file's as it gives them, else found from the report's thetas.
std::vector<Range> unusual_ranges(std::span<const Run> runs) {
  std::vector<Range> ranges;
  for (std::size_t r = 0; r < runs.size(); ++r)
    for (const bool ratio : {false, true}) {
      const Curve& curve = ratio ? runs[r].ratio : runs[r].area;
      const std::string name = ratio ? "A/R" : "Area";
      const std::vector<Point>& unusual = curve.unusual_second;
      std::size_t k = 0;
      const auto take = [&](double low, double high, std::size_t samples) {
        const std::size_t from = k;
        while (k < unusual.size() && !(unusual[k].theta > high)) ++k;
        ranges.push_back({r, name, kinds_text(curve, from, k), low, high, samples});
      };
      if (!curve.ranges.empty()) {
        for (const Curve::HeldRange& held : curve.ranges) take(held.first, held.last, held.samples);
        continue;
      }
      while (k < unusual.size()) {
        if (!std::isfinite(unusual[k].theta) || curve.samples.empty()) {
          ++k;
          continue;
        }
        std::size_t end = k + 1, last = sample_index(curve, unusual[k].theta);
        while (end < unusual.size() && std::isfinite(unusual[end].theta) &&
               sample_index(curve, unusual[end].theta) == last + 1)
          last = sample_index(curve, unusual[end++].theta);
        take(unusual[k].theta, unusual[end - 1].theta, end - k);
      }
    }
  return ranges;
}

// ---- drawing ----

// A coordinate in tenths of a pixel as path text: "12.3", "-.4", "7".
std::string tenths(long value) {
  const long whole = std::labs(value) / 10, tenth = std::labs(value) % 10;
  std::string text = value < 0 ? "-" : "";
  // A leading zero is dropped to shorten the path, but the value 0 still needs its digit.
  if (whole != 0 || tenth == 0) text += std::to_string(whole);
  if (tenth != 0) text += "." + std::to_string(tenth);
  return text;
}

// Path numbers need a separator unless the next one starts with its sign.
void append_number(std::string& d, long value) {
  if (value >= 0) d += ' ';
  d += tenths(value);
}

// Holds the index from 0, unlike the run numbers in visible text, which start at 1.
std::string run_attribute(std::size_t run) { return " data-run=\"" + std::to_string(run) + "\""; }

// The line as one path: each finite stretch thinned to the columns, the
// first point absolute and the rest relative, in tenths of a pixel (the
// steps are taken between rounded positions, so they never drift).
void draw_curve(std::string& svg, const Panel& panel, const Series& series) {
  std::string d;
  const std::span<const Point> line = series.line;
  std::size_t start = 0;
  // Each pass skips values that are not finite and draws the stretch after them as its own
  // subpath, so gaps in the data stay gaps in the line.
  while (start < line.size()) {
    while (start < line.size() && !finite(line[start])) ++start;
    std::size_t end = start;
    while (end < line.size() && finite(line[end])) ++end;
    if (end > start) {
      const std::vector<Point> kept =
          thin_line(line.subspan(start, end - start), 0.0, kThetaPerColumn);
      long x = 0, y = 0;
      for (std::size_t k = 0; k < kept.size(); ++k) {
        // Absolute positions are rounded first and then subtracted. Positions 0, 0.26, 0.52 and
        // 0.78 become 0, 3, 5 and 8 tenths with steps .3, .2 and .3, which add up to .8; rounding
        // each step of 0.26 to .3 would reach .9.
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
      // A stretch without any movement leaves a bare "l", which is not valid path data. The
      // remaining move draws nothing.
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
  // The key is a cell of two by two pixels, and the first point in a cell is the one drawn.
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

// An end sample 0 by rule: a small square, or where it lies off the value
// axis, a triangle at the plot's edge pointing the way to it.
void draw_by_rule(std::string& svg, const Panel& panel, const Series& series,
                  const std::string& prefix) {
  const double top = panel.plot_top, bottom = panel.plot_top + kPlotHeight;
  for (const Point& p : series.line) {
    if (!finite(p)) continue;
    const double x = x_of(p.theta), y = panel.y_of(p.value);
    const std::string title = "<title>" + prefix + series.name.substr(0, series.name.find(',')) +
                              " at theta " + num(p.theta, 6) + ": 0 by rule at the end sample";
    const std::string head =
        " stroke=\"" + std::string(colour(series.run)) + "\"" + run_attribute(series.run);
    if (y >= top && y <= bottom) {
      svg += "<rect class=\"by-rule\" x=\"" + num(x - 3) + "\" y=\"" + num(y - 3) +
             "\" width=\"6\" height=\"6\"" + head + ">" + title + "</title></rect>\n";
      continue;
    }
    const double edge = y < top ? top : bottom, away = y < top ? -1 : 1;
    svg += "<path class=\"by-rule off-scale\" d=\"M" + num(x - 4) + " " + num(edge - away * 6) +
           "L" + num(x) + " " + num(edge + away * 1) + "L" + num(x + 4) + " " +
           num(edge - away * 6) + "Z\" fill=\"" + colour(series.run) + "\"" +
           run_attribute(series.run) + ">" + title + " (" + general(p.value) +
           ", off the scale)</title></path>\n";
  }
}

// The unusual samples of one run, curve and kind in one pixel column.
struct MarkGroup {
  long column = 0;
  double x = 0;
  FindingClass kind = FindingClass::finding;
  std::size_t count = 0;
  // -INFINITY widens exactly, as in Extent.
  // NOLINTBEGIN(bugprone-narrowing-conversions)
  double theta_low = INFINITY, theta_high = -INFINITY, value_low = INFINITY, value_high = -INFINITY;
  double drawn_low = INFINITY, drawn_high = -INFINITY, y_low = INFINITY, y_high = -INFINITY;
  // NOLINTEND(bugprone-narrowing-conversions)
};

// One group per pixel column and kind, in the order of the columns, so a
// line of any length gives at most one mark per kind and column.
std::vector<MarkGroup> mark_groups(const Panel& panel, const Marks& marks) {
  std::map<std::pair<int, long>, MarkGroup> at;
  for (std::size_t k = 0; k < marks.at.size(); ++k) {
    const Point p = marks.at[k];
    if (!finite(p)) continue;
    const double x = x_of(p.theta), y = panel.y_of(p.value);
    MarkGroup& g = at[{int(marks.kinds[k]), std::lround(x)}];
    if (g.count == 0) g.column = std::lround(x), g.x = x, g.kind = marks.kinds[k];
    const double value = marks.real.empty() ? p.value : marks.real[k];
    ++g.count;
    g.theta_low = std::min(g.theta_low, p.theta), g.theta_high = std::max(g.theta_high, p.theta);
    g.value_low = std::min(g.value_low, value), g.value_high = std::max(g.value_high, value);
    g.drawn_low = std::min(g.drawn_low, p.value), g.drawn_high = std::max(g.drawn_high, p.value);
    g.y_low = std::min(g.y_low, y), g.y_high = std::max(g.y_high, y);
  }
  std::vector<MarkGroup> groups;
  groups.reserve(at.size());
  for (auto& [key, g] : at) {
    if (g.count > 1) g.x = x_of((g.theta_low + g.theta_high) / 2);
    groups.push_back(g);
  }
  return groups;
}

std::string mark_title(const Marks& marks, std::size_t count, double theta_low, double theta_high,
                       double value_low, double value_high, double drawn, FindingClass kind) {
  std::string title = marks.curve;
  if (count == 1) {
    title += ", theta " + num(theta_low, 6) + ", value " + num(value_low, 6);
    if (!marks.real.empty()) title += " (" + general(drawn) + " band widths)";
  } else {
    title += ", " + std::to_string(count) + " samples, theta " + num(theta_low, 6) + " to " +
             num(theta_high, 6) + ", value " + num(value_low, 6) + " to " + num(value_high, 6);
  }
  return title + ", " + flow::class_name(kind);
}

const char* ring_of(FindingClass kind, bool compare) {
  if (kind == FindingClass::rounding_noise) return kGrey;
  return compare || kind != FindingClass::finding ? kRed : kDarkRed;
}

// Whether two groups' markers would overlap.
bool overlapping(const MarkGroup& a, const MarkGroup& b) {
  const double gap = std::max(0.0, std::max(a.y_low, b.y_low) - std::min(a.y_high, b.y_high));
  return std::fabs(b.x - a.x) < 2 * kMarkerRadius && gap < 2 * kMarkerRadius;
}

// A marker: a circle, or where the column's samples spread over more than
// a pixel, a capsule from the lowest to the highest of them.
void draw_marker(std::string& svg, const Marks& marks, const MarkGroup& g, bool compare) {
  const bool hollow = g.kind != FindingClass::finding;
  const char* fill = hollow ? "#fff" : compare ? colour(marks.run) : kRed;
  const std::string look = std::string(" fill=\"") + fill + "\" stroke=\"" +
                           ring_of(g.kind, compare) + "\" stroke-width=\"" +
                           (compare || hollow ? "2" : "0.6") + "\"><title>" +
                           mark_title(marks, g.count, g.theta_low, g.theta_high, g.value_low,
                                      g.value_high, g.drawn_low, g.kind);
  const std::string head = std::string(" class=\"unusual\" data-kind=\"") +
                           flow::class_name(g.kind) + "\"" + run_attribute(marks.run);
  const double mid = (g.y_low + g.y_high) / 2;
  if (g.y_high - g.y_low <= 1) {
    svg += "<circle" + head + " cx=\"" + num(g.x) + "\" cy=\"" + num(mid) + "\" r=\"" +
           num(kMarkerRadius) + "\"" + look + "</title></circle>\n";
  } else {
    svg += "<rect" + head + " x=\"" + num(g.x - kMarkerRadius) + "\" y=\"" +
           num(g.y_low - kMarkerRadius) + "\" width=\"" + num(2 * kMarkerRadius) + "\" height=\"" +
           num(g.y_high - g.y_low + 2 * kMarkerRadius) + "\" rx=\"" + num(kMarkerRadius) + "\"" +
           look + "</title></rect>\n";
  }
  if (hollow && compare)  // the run's colour in the middle of a hollow marker
    svg += "<circle class=\"unusual-dot\"" + run_attribute(marks.run) + " cx=\"" + num(g.x) +
           "\" cy=\"" + num(mid) + "\" r=\"1.6\" fill=\"" + colour(marks.run) + "\"/>\n";
}

// A stretch of groups whose markers would overlap, as one band along the
// curve in the run's colour with the class's outline (dashed for end
// effects, which share the findings' red).
void draw_stretch(std::string& svg, const Marks& marks, std::span<const MarkGroup> stretch) {
  const double r = kMarkerRadius;
  std::string d = "M" + num(stretch.front().x - r) + " " +
                  num((stretch.front().y_low + stretch.front().y_high) / 2);
  for (const MarkGroup& g : stretch) d += "L" + num(g.x) + " " + num(g.y_low - r);
  d += "L" + num(stretch.back().x + r) + " " +
       num((stretch.back().y_low + stretch.back().y_high) / 2);
  for (std::size_t k = stretch.size(); k-- > 0;)
    d += "L" + num(stretch[k].x) + " " + num(stretch[k].y_high + r);
  std::size_t count = 0;
  // NOLINTBEGIN(bugprone-narrowing-conversions)
  double theta_low = INFINITY, theta_high = -INFINITY, value_low = INFINITY, value_high = -INFINITY;
  // NOLINTEND(bugprone-narrowing-conversions)
  for (const MarkGroup& g : stretch) {
    count += g.count;
    theta_low = std::min(theta_low, g.theta_low), theta_high = std::max(theta_high, g.theta_high);
    value_low = std::min(value_low, g.value_low), value_high = std::max(value_high, g.value_high);
  }
  const FindingClass kind = stretch.front().kind;
  svg += std::string("<path class=\"unusual-band\" data-kind=\"") + flow::class_name(kind) + "\"" +
         run_attribute(marks.run) + " d=\"" + d + "Z\" fill=\"" + colour(marks.run) +
         "\" stroke=\"" + ring_of(kind, true) + "\"" +
         (kind == FindingClass::end_effect ? " stroke-dasharray=\"3 2\"" : "") + "><title>" +
         mark_title(marks, count, theta_low, theta_high, value_low, value_high, 0, kind) +
         "</title></path>\n";
}

// The unusual samples of one run and curve, one mark per kind and pixel
// column; in a comparison the marks of a kind that would overlap are one
// band, so each run's stretch shows its colour.
void draw_marks(std::string& svg, const Panel& panel, const Marks& marks, bool compare) {
  const std::vector<MarkGroup> groups = mark_groups(panel, marks);
  std::size_t start = 0;
  while (start < groups.size()) {
    std::size_t end = start + 1;
    if (compare)
      while (end < groups.size() && groups[end].kind == groups[end - 1].kind &&
             overlapping(groups[end - 1], groups[end]))
        ++end;
    if (end - start > 1)
      draw_stretch(svg, marks, std::span(groups).subspan(start, end - start));
    else
      draw_marker(svg, marks, groups[start], compare);
    start = end;
  }
}

// A station's fair value as a hollow marker in its run's colour, with a
// thin line to the station's own value.
void draw_suspect(std::string& svg, const Panel& panel, const Suspect& s) {
  if (!std::isfinite(s.theta) || !std::isfinite(s.fair) || !std::isfinite(s.value)) return;
  const std::string x = num(x_of(s.theta)), run = run_attribute(s.run);
  svg += "<g class=\"suspect\"" + run + "><title>" + s.title + "</title><line x1=\"" + x +
         "\" y1=\"" + num(panel.y_of(s.fair)) + "\" x2=\"" + x + "\" y2=\"" +
         num(panel.y_of(s.value)) + "\" stroke=\"" + colour(s.run) + "\"/><circle cx=\"" + x +
         "\" cy=\"" + num(panel.y_of(s.fair)) + "\" r=\"4\" stroke=\"" + colour(s.run) +
         "\"/></g>\n";
}

void draw_band(std::string& svg, const Panel& panel, const Band& band) {
  if (!std::isfinite(band.low) || !std::isfinite(band.high)) return;
  const char* fill = band.run == kShared ? "#7f7f7f" : colour(band.run);
  const std::string run = band.run == kShared ? "" : run_attribute(band.run);
  // The higher value gives the smaller y, so it is the top edge.
  const double top = panel.y_of(band.high), bottom = panel.y_of(band.low);
  // At least half a pixel high, so a band of zero width still shows as a thin strip.
  svg += "<rect class=\"band\" x=\"" + num(kPlotLeft) + "\" y=\"" + num(top) + "\" width=\"" +
         num(kPlotWidth) + "\" height=\"" + num(std::max(bottom - top, 0.5)) + "\" fill=\"" + fill +
         "\"" + run + "><title>" + band.title + "</title></rect>\n";
  if (!std::isfinite(band.mean)) return;
  const double y = panel.y_of(band.mean);
  svg += "<line class=\"mean\" x1=\"" + num(kPlotLeft) + "\" y1=\"" + num(y) + "\" x2=\"" +
         num(kPlotRight) + "\" y2=\"" + num(y) + "\" stroke=\"" + fill + "\"" + run + "/>\n";
}

// A TT line inside the frame: at 0 or 360 the frame would cover it.
double tt_x(double theta) {
  const double x = x_of(theta);
  return theta >= 0 && theta <= 360 ? std::clamp(x, kPlotLeft + 1.5, kPlotRight - 1.5) : x;
}

// The suffix picks one of the two clip paths draw_panel defines for each panel: empty for the plot
// itself, "-marks" for the slightly larger one.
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
    const std::string x = num(tt_x(theta));
    svg += "<line class=\"tt\" x1=\"" + x + "\" y1=\"" + num(panel.plot_top) + "\" x2=\"" + x +
           "\" y2=\"" + num(bottom) + "\" stroke=\"" + colour(run) + "\"" + run_attribute(run) +
           "/>\n";
  }
  svg += "</g>\n<g class=\"marks\"" + clip(panel, "-marks") + ">\n";
  for (const Marks& marks : panel.marks) draw_marks(svg, panel, marks, compare);
  for (const Series& series : panel.by_rule)
    draw_by_rule(svg, panel, series, run_prefix(runs, series.run));
  for (const Series& series : panel.points) draw_points(svg, panel, series);  // above the markers
  for (const Suspect& suspect : panel.suspects) draw_suspect(svg, panel, suspect);
  svg += "</g>\n</g>\n";
}

constexpr const char* kStyle =
    "<style>\n"
    // Inherited, so that a run's colour given to a text wins over it.
    "svg{fill:#222}\n"
    "text{font-family:sans-serif;font-size:12px}\n"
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
    ".unusual-band{stroke-width:1.6;stroke-linejoin:round}\n"
    ".suspect line{stroke-width:1}.suspect circle{fill:none;stroke-width:1.6}\n"
    ".off-scale{stroke:#fff;stroke-width:0.8}\n"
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
  // The panels are apart and, for a long run, large: one thread each.
  layout.panels.resize(5);
  flow::parallel_for_passing_failures(5, 5, [&](int k) {
    Panel& panel = layout.panels[std::size_t(k)];
    if (k < 2)
      panel = curve_panel(runs, k + 1, k == 1);
    else if (k < 4)
      panel = second_panel(runs, k + 1, k == 3);
    else
      panel = unified_panel(runs, 5);
  });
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
  std::vector<std::string> panels(layout.panels.size());
  flow::parallel_for_passing_failures(int(panels.size()), int(panels.size()), [&](int k) {
    draw_panel(panels[std::size_t(k)], layout.panels[std::size_t(k)], layout.runs);
  });
  for (const std::string& panel : panels) svg += panel;
  svg += "</svg>\n";
  return svg;
}

}  // namespace picture

// Escapes both kinds of quotes too, so the result fits in an attribute as well as between tags.
std::string xml_text(std::string_view text) {
  return picture::clean_text(text, std::string_view::npos, true);
}

std::string render_svg(std::span<const Run> runs) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + picture::draw(picture::lay_out(runs));
}

}  // namespace flowplot
