// The interactive page: the SVG picture inline, every panel's data as JSON
// and a small script that draws the curves, markers and theta axis again
// over the range in view.  Dragging pans, the wheel zooms, a button and a
// double click reset; hovering reads every run's values at the cursor; a
// click on a legend entry hides or shows its run; the table of unusual ranges
// under the picture brings a range into view.  Nothing outside the file is
// loaded.

#include <charconv>
#include <cmath>
#include <cstdio>

#include "common/thread_pool.h"
#include "pack.h"
#include "picture.h"

namespace flowplot {

namespace {

using namespace picture;

// Three places must agree on this number. range_table hides the rows from this index on, it adds
// the paging buttons once there are more rows than this, and page_data sends the number to the
// script as "rows". showRows(0) hides just the first D.rows rows before it shows its page, so a
// table written with more rows visible would keep the surplus on screen.
constexpr std::size_t kTableRows = 500;  // of the ranges shown at a time

std::string json_string(std::string_view text) {
  // The loop below escapes quotes, backslashes and the three HTML characters and copies the rest.
  // Raw control characters are not allowed in a JSON string, so they have to be gone from the text
  // by the time clean_text returns it.
  const std::string clean = clean_text(text, std::string::npos, false);
  std::string out = "\"";
  for (const char c : clean) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '<':
        out += "\\u003c";
        break;  // never ends the script element
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

// JSON has no way to write nan or inf, so such a value becomes null. The script's unpack does the
// same to doubles that are not finite, which leaves its drawing code one test for "no value here",
// whether a number came from a column or stands alone.
void json_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The shortest text that reads back as the value: a report's six
  // decimals come back as written, however many digits lie before them,
  // and a value the run held in double keeps all it has.
  char buffer[40];
  // The result is not checked because this form cannot run out of room: the shortest text of a
  // double takes at most 24 characters, as in -2.2250738585072014e-308. to_chars writes no
  // terminating zero, so the append must stop at end.ptr.
  const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end.ptr);
}

// The page's large columns of numbers, each packed once (pack.h): a series
// refers to its column by index, and columns of equal values (the thetas
// every curve of a run shares) are held once.
class Columns {
 public:
  // One coordinate of each point (the thetas or the values), taken out
  // when the columns are packed.
  std::size_t add(std::span<const Point> points, bool thetas) {
    // A plain search over the columns so far, returning the index of the first equal one. With two
    // curves on the same thetas, the second gets the first's "t" index back and adds only its
    // values. Indexes handed out earlier stay valid, since columns are appended and not removed or
    // moved about.
    for (std::size_t k = 0; k < columns_.size(); ++k) {
      const Column& c = columns_[k];
      // The sizes are compared before same() is called, because same() walks both spans by the
      // length of the first. A column with values of its own is passed over, except an empty one:
      // it matches an empty span, which is harmless as both pack to no numbers.
      if (c.owned.empty() && c.points.size() == points.size() &&
          same(c.points, c.thetas, points, thetas))
        return k;
    }
    // Keeps a view of the points and copies nothing. The points must therefore stay alive and in
    // place until json() has run; page_data meets this by passing points reached through the
    // layout, which its caller holds for the whole call.
    columns_.push_back({points, thetas, {}});
    return columns_.size() - 1;
  }
  // For values that are not a coordinate of some points, such as marker kinds made on the spot.
  // They are taken by value and moved in, so the caller's vector may go out of scope at once. No
  // equal column is looked for here, so each call gives a new index.
  std::size_t add(std::vector<double> values) {
    columns_.push_back({{}, false, std::move(values)});
    return columns_.size() - 1;
  }
  // The packed columns as a JSON array, packed on several threads.
  std::string json() const {
    // Sized in full before the threads start, so that each task writes its own slot and none needs
    // a lock. Slot k belongs to column k, which keeps the array in the order of the indexes
    // already written into the series, whichever thread ends first.
    std::vector<PackedColumn> packed(columns_.size());
    flow::parallel_for_passing_failures(int(packed.size()), flow::core_count(), [&](int k) {
      // The columns are only read here. An empty owned vector means the values come from the
      // points; an owned column that holds no values takes that path too, with an empty span.
      const Column& c = columns_[std::size_t(k)];
      packed[std::size_t(k)] =
          c.owned.empty() ? pack_column(c.points, c.thetas) : pack_column(c.owned);
    });
    std::string out = "[";
    for (std::size_t k = 0; k < packed.size(); ++k) {
      const PackedColumn& c = packed[k];
      // The keys are what the script's unpack reads: n values, e the power of ten to divide by
      // (null for raw doubles), o how many times deltas were taken, d whether the bytes are
      // deflated. For 0, 0.2, 0.4 with e 1 the integers are 0, 2, 4: with o 1 the script adds up
      // 0, 2, 2, and with o 2 it adds up 0, 2, 0 twice.
      out += std::string(k ? "," : "") + "{\"n\":" + std::to_string(c.count) +
             ",\"e\":" + (c.raw ? std::string("null") : std::to_string(c.exponent)) +
             ",\"o\":" + std::to_string(c.order) + ",\"d\":" + (c.deflated ? "1" : "0") +
             ",\"z\":\"";
      // Base64 goes in without json_string: its alphabet has no quote, backslash or angle bracket,
      // so nothing in it could end the string or the script element.
      out.append(c.base64).append("\"}");
    }
    out += ']';
    return out;
  }

 private:
  // Holds either a view of points, with `thetas` choosing the coordinate, or numbers of its own;
  // `thetas` has no meaning for the second kind. Which one it is follows from whether `owned` is
  // empty, so the two must not both be filled.
  struct Column {
    std::span<const Point> points;
    bool thetas;
    std::vector<double> owned;  // values of their own, when not from points
  };
  // Equal as doubles, bit for bit: a NaN is never the same as anything.
  static bool same(std::span<const Point> a, bool a_thetas, std::span<const Point> b,
                   bool b_thetas) {
    // Relies on the caller for equal lengths, as b is read at every index of a. A nan differs even
    // from itself, so a column that holds one is stored again each time it is added, which costs
    // space but gives no wrong index.
    for (std::size_t i = 0; i < a.size(); ++i)
      if ((a_thetas ? a[i].theta : a[i].value) != (b_thetas ? b[i].theta : b[i].value))
        return false;
    return true;
  }
  std::vector<Column> columns_;
};

// Thetas and values as two columns.
void json_points(std::string& out, Columns& columns, std::span<const Point> points) {
  // Writes two members without a comma before or after, so the caller supplies both. The language
  // does not fix which of the two add calls runs first; that may change the index numbers but not
  // their meaning, since each is written beside its own key.
  out += "\"t\":" + std::to_string(columns.add(points, true)) +
         ",\"v\":" + std::to_string(columns.add(points, false));
}

// Writes one named array of curves, with no comma after it. A first series gives for instance
// "lines":[{"run":0,"name":"Area","dash":0,"t":0,"v":1}], where t and v are indexes into "cols"
// that the script swaps for the unpacked numbers before it draws anything.
void json_series(std::string& out, Columns& columns, const char* key,
                 std::span<const Series> list) {
  out += std::string("\"") + key + "\":[";
  for (std::size_t k = 0; k < list.size(); ++k) {
    const Series& series = list[k];
    // The comma goes before each entry but the first, as JSON allows none after the last. The
    // std::string around it is needed: two literals cannot be joined with +. The other lists on
    // this page are built in the same way.
    out += std::string(k ? "," : "") + "{\"run\":" + std::to_string(series.run) +
           ",\"name\":" + json_string(series.name) + ",\"dash\":" + (series.dashed ? "1" : "0") +
           ",";
    json_points(out, columns, series.line);
    out += '}';
  }
  out += ']';
}

// Builds the object the script reads as D. Positions are in the units of the SVG, and a run is
// named by its zero-based index throughout, which the script uses to look up D.runs and to tell
// which runs are hidden. Both must match what the SVG writer put in the picture, since the script
// draws into that picture's own groups.
std::string page_data(const Layout& layout, std::span<const Run> runs) {
  // With left 100 and right 900, say, the script puts theta 90 of the full view 0 to 360 at 100 +
  // 90 / 360 * 800 = 300. "compare" is 1 from two runs on and switches the markers to the runs'
  // colours, with overlapping neighbours of one kind joined into a band.
  std::string out = "{\"left\":" + num(kPlotLeft) + ",\"right\":" + num(kPlotRight) +
                    ",\"radius\":" + num(kMarkerRadius) +
                    ",\"compare\":" + (runs.size() > 1 ? "1" : "0") +
                    ",\"rows\":" + std::to_string(kTableRows) + ",\"runs\":[";
  Columns columns;
  // The number in the name counts from 1 for the reader, while the run's place in this array,
  // which everything else refers to, counts from 0: "run 2: " stands at index 1. A single run gets
  // no number. The colour is written without escaping, so it must stay free of quotes and
  // backslashes.
  for (std::size_t r = 0; r < runs.size(); ++r)
    out += std::string(r ? "," : "") + "{\"name\":" +
           json_string((runs.size() > 1 ? "run " + std::to_string(r + 1) + ": " : std::string()) +
                       program_name(runs[r].program)) +
           ",\"colour\":\"" + colour(r) + "\"}";
  out += "],\"panels\":[";
  for (std::size_t p = 0; p < layout.panels.size(); ++p) {
    const Panel& panel = layout.panels[p];
    // The script finds the panel's group in the picture as "panel-" followed by this id and
    // redraws inside it, so the id has to be the one the SVG carries. top and height give the plot
    // frame, used both to place values and to tell whether the pointer is over a plot.
    out += std::string(p ? "," : "") + "{\"id\":" + std::to_string(panel.id) +
           ",\"top\":" + num(panel.plot_top) + ",\"height\":" + num(kPlotHeight) + ",\"low\":";
    json_number(out, panel.axis.low);
    out += ",\"high\":";
    json_number(out, panel.axis.high);
    out += ',';
    // The lines serve twice: they are drawn as curves, and they are the series whose nearest value
    // the script shows while hovering. The points and the by-rule values below are drawn but not
    // read out there.
    json_series(out, columns, "lines", panel.lines);
    out += ',';
    json_series(out, columns, "points", panel.points);
    out += ',';
    // These values do not count when the script fits the value axis to the view, unlike the lines,
    // points and marks. One that lies outside the fitted range is drawn as a small arrow at the
    // frame's edge, with its value in the title.
    json_series(out, columns, "rule", panel.by_rule);
    out += ",\"marks\":[";
    // One entry per run and curve with markers. The columns t, v, k and, when it is not empty,
    // real are read in step by the script, so item k of each must describe the same marker.
    for (std::size_t m = 0; m < panel.marks.size(); ++m) {
      const Marks& marks = panel.marks[m];
      out += std::string(m ? "," : "") + "{\"run\":" + std::to_string(marks.run) +
             ",\"curve\":" + json_string(marks.curve) + ",";
      json_points(out, columns, marks.at);
      // Columns hold doubles alone, so the kinds are converted one by one. The script uses them as
      // indexes into its own lists, where 0 is a finding, 1 rounding noise and 2 an end effect;
      // the numbers behind the kinds must keep that order, or markers get the wrong ring and
      // title.
      std::vector<double> kinds(marks.kinds.size());
      for (std::size_t k = 0; k < kinds.size(); ++k) kinds[k] = double(marks.kinds[k]);
      // "real" may be an empty column. The script then takes the drawn value as the value to
      // report; otherwise it reports the real one and gives the drawn one as a number of band
      // widths.
      out += ",\"real\":" + std::to_string(columns.add(marks.real)) +
             ",\"k\":" + std::to_string(columns.add(std::move(kinds))) + "}";
    }
    out += "],\"bands\":[";
    for (std::size_t k = 0; k < panel.bands.size(); ++k) {
      const Band& band = panel.bands[k];
      // A band that belongs to no run gets run -1, because kShared is a marker and not an index.
      // The script tests for a negative run: such a band is grey and stays when runs are hidden,
      // while the others take their run's colour and vanish with it.
      out += std::string(k ? "," : "") +
             "{\"run\":" + (band.run == kShared ? std::string("-1") : std::to_string(band.run)) +
             ",\"low\":";
      json_number(out, band.low);
      out += ",\"high\":";
      json_number(out, band.high);
      // A mean that is not finite becomes null, and the script then draws the band without its
      // middle line. If low or high is null it leaves out the whole band.
      out += ",\"mean\":";
      json_number(out, band.mean);
      out += ",\"title\":" + json_string(band.title) + "}";
    }
    out += "],\"spanned\":[";
    for (std::size_t k = 0; k < panel.spanned.size(); ++k) {
      // Pairs of run and value that the value axis must take in whatever part of theta is in view.
      // The script drops the pairs of hidden runs and keeps those with -1. They are written as
      // arrays of two, in this order, because the script takes them apart by position.
      out += std::string(k ? "," : "") + "[" +
             (panel.spanned[k].first == kShared ? std::string("-1")
                                                : std::to_string(panel.spanned[k].first)) +
             ",";
      json_number(out, panel.spanned[k].second);
      out += "]";
    }
    out += "],\"suspects\":[";
    for (std::size_t k = 0; k < panel.suspects.size(); ++k) {
      const Suspect& suspect = panel.suspects[k];
      // The script draws a line from the fair value f to the value v at theta t, with a circle at
      // f. If any of the three is null the station is not drawn, and the other stations are not
      // affected.
      out += std::string(k ? "," : "") + "{\"run\":" + std::to_string(suspect.run) + ",\"t\":";
      json_number(out, suspect.theta);
      out += ",\"v\":";
      json_number(out, suspect.value);
      out += ",\"f\":";
      json_number(out, suspect.fair);
      out += ",\"title\":" + json_string(suspect.title) + "}";
    }
    // "unit" asks for a line at the value 1. Each "tt" pair is a run and a theta, drawn as an
    // upright line in that run's colour; a theta written as null is skipped.
    out += std::string("],\"unit\":") + (panel.unit_line ? "1" : "0") + ",\"tt\":[";
    for (std::size_t k = 0; k < panel.tt.size(); ++k) {
      out += std::string(k ? "," : "") + "[" + std::to_string(panel.tt[k].first) + ",";
      json_number(out, panel.tt[k].second);
      out += "]";
    }
    out += "]}";
  }
  // The columns have to come last: the series above register theirs while they are being written,
  // so an earlier call of json() would leave out columns that later panels refer to. The script
  // reads the whole object first, so the place of "cols" in it makes no difference there.
  out += "],\"cols\":";
  out.append(columns.json()).append("}");
  return out;
}

// The script depends on several of these rules. #chart is positioned so that the tip's left and
// top count from its corner, and the tip ignores the pointer so that it cannot take the mouse
// events meant for the picture. "off" is the class showRun sets on the legend of a hidden run.
// Text selection is off because dragging pans.
constexpr const char* kPageStyle =
    "body{font-family:sans-serif;font-size:13px;color:#222;margin:12px}\n"
    "#bar{margin:0 0 6px 0}#bar button{font-size:13px}#view{margin:0 12px;font-weight:bold}\n"
    ".hint{color:#666}\n"
    "#chart{position:relative;width:1000px;user-select:none}\n"
    "#chart svg{display:block;cursor:crosshair}\n"
    ".legend{cursor:pointer}.legend.off{opacity:.3}\n"
    "#tip{position:absolute;pointer-events:none;background:#fff;border:1px solid #888;padding:4px "
    "6px;"
    "font-size:12px;box-shadow:1px 1px 3px #0003}\n"
    "#tip b{display:block}\n"
    "table{border-collapse:collapse;margin-top:6px}td,th{border:1px solid "
    "#ccc;padding:2px 8px;"
    "text-align:right}td:nth-child(-n+2),th{text-align:left}\n"
    "tbody tr{cursor:pointer}tbody tr:hover{background:#eef}\n";

// Draws the dynamic part of each panel over the view [v0, v1] in the same
// way as the SVG writer: curves thinned to first, lowest, highest and last
// point per column; markers of one run and kind on one pixel merged.
constexpr const char* kScript = R"JS((async function () {
'use strict';
const D = JSON.parse(document.getElementById('data').textContent);
// A packed column (flowplot/pack.h): base64, deflated or not, of zigzag
// varints of integers over 10^e taken once or twice as deltas, or (e null)
// of doubles, little-endian, byte k of every value together.
async function unpack(c) {
  const text = atob(c.z);
  let bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  if (c.d) bytes = new Uint8Array(await new Response(new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate'))).arrayBuffer());
  if (c.e === null) {
    const one = new DataView(new ArrayBuffer(8)), out = new Array(c.n);
    for (let i = 0; i < c.n; ++i) {
      for (let b = 0; b < 8; ++b) one.setUint8(b, bytes[b * c.n + i]);
      const x = one.getFloat64(0, true);
      out[i] = isFinite(x) ? x : null;
    }
    return out;
  }
  const out = new Float64Array(c.n), scale = Number('1e' + c.e);
  let at = 0, m = 0, delta = 0;
  for (let i = 0; i < c.n; ++i) {
    let b = bytes[at++], z = b & 127;
    for (let unit = 128; b > 127; unit *= 128) { b = bytes[at++]; z += (b & 127) * unit; }
    const x = z % 2 ? -(z + 1) / 2 : z / 2;
    if (c.o === 2) { delta += x; m += delta; } else m += x;
    out[i] = m / scale;
  }
  return out;
}
const cols = await Promise.all(D.cols.map(unpack));
for (const p of D.panels) {
  for (const s of [...p.lines, ...p.points, ...p.rule]) { s.t = cols[s.t]; s.v = cols[s.v]; }
  for (const m of p.marks) { m.t = cols[m.t]; m.v = cols[m.v]; m.real = cols[m.real]; m.k = cols[m.k]; }
}
const NS = 'http://www.w3.org/2000/svg';
const svg = document.querySelector('#chart svg');
const tip = document.getElementById('tip');
const KINDS = ['finding', 'rounding noise', 'end effect'];
const W = D.right - D.left;
let v0 = 0, v1 = 360;
const hidden = new Set();
const X = t => Math.max(-1e6, Math.min(1e6, D.left + (t - v0) / (v1 - v0) * W));
const Y = (p, v) => Math.max(-1e6, Math.min(1e6, p.top + p.height - (v - p.low) / (p.high - p.low) * p.height));
const f1 = x => String(Math.round(x * 10) / 10);
const f6 = x => x.toFixed(6);
const g6 = x => String(Number(x.toPrecision(6)));
function el(name, attrs, parent) {
  const e = document.createElementNS(NS, name);
  for (const k in attrs) e.setAttribute(k, attrs[k]);
  if (parent) parent.appendChild(e);
  return e;
}
function titled(e, text) { el('title', {}, e).textContent = text; return e; }
// First index with t[i] >= x.
function lower(t, x) {
  let a = 0, b = t.length;
  while (a < b) { const m = (a + b) >> 1; if (t[m] !== null && t[m] < x) a = m + 1; else b = m; }
  return a;
}
function path(p, s) {
  const a = Math.max(0, lower(s.t, v0) - 1), b = Math.min(s.t.length, lower(s.t, v1) + 1);
  const per = (v1 - v0) / W;
  let d = '', i = a;
  while (i < b) {
    while (i < b && (s.t[i] === null || s.v[i] === null)) ++i;
    let j = i;
    while (j < b && s.t[j] !== null && s.v[j] !== null) ++j;
    let first = true;
    for (let k = i; k < j;) {
      const col = Math.floor((s.t[k] - v0) / per);
      let e = k + 1, lo = k, hi = k;
      while (e < j && Math.floor((s.t[e] - v0) / per) === col) {
        if (s.v[e] < s.v[lo]) lo = e;
        if (s.v[e] > s.v[hi]) hi = e;
        ++e;
      }
      for (const q of [...new Set([k, lo, hi, e - 1])].sort((x, y) => x - y)) {
        d += (first ? 'M' : 'L') + f1(X(s.t[q])) + ' ' + f1(Y(p, s.v[q]));
        first = false;
      }
      k = e;
    }
    i = j;
  }
  return d;
}
function drawAxis(p, g) {
  const steps = [0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30];
  const step = steps.find(s => (v1 - v0) / s <= 12) || 30;
  const decimals = Math.max(0, -Math.floor(Math.log10(step) + 1e-9));
  const bottom = p.top + p.height;
  for (let k = Math.ceil(v0 / step - 1e-9); k * step <= v1 + 1e-9; ++k) {
    const x = f1(X(k * step));
    el('line', {class: 'grid', x1: x, y1: f1(p.top), x2: x, y2: f1(bottom)}, g);
    el('line', {class: 'tick', x1: x, y1: f1(bottom), x2: x, y2: f1(bottom + 4)}, g);
    el('text', {class: 'theta-label', x: x, y: f1(bottom + 16)}, g).textContent = (k * step).toFixed(decimals);
  }
}
const R = D.radius;
const RINGS = ['#e00000', '#8c8c8c', '#e00000'];
const ring = kind => kind === 0 && !D.compare ? '#8a0000' : RINGS[kind];
// One group per kind and pixel column, as the SVG writer makes them.
function markGroups(p, m) {
  const groups = new Map();
  for (let k = 0; k < m.t.length; ++k) {
    const t = m.t[k], v = m.v[k];
    if (t === null || v === null || t < v0 - 1e-9 || t > v1 + 1e-9) continue;
    const x = X(t), y = Y(p, v), key = m.k[k] + ',' + Math.round(x);
    let q = groups.get(key);
    if (!q) groups.set(key, q = {x, col: Math.round(x), kind: m.k[k], n: 0, tl: t, th: t, vl: Infinity, vh: -Infinity, dl: v, yl: y, yh: y});
    const real = m.real.length ? m.real[k] : v;
    ++q.n; q.tl = Math.min(q.tl, t); q.th = Math.max(q.th, t);
    q.vl = Math.min(q.vl, real); q.vh = Math.max(q.vh, real); q.dl = Math.min(q.dl, v);
    q.yl = Math.min(q.yl, y); q.yh = Math.max(q.yh, y);
  }
  const list = [...groups.values()].sort((a, b) => a.kind - b.kind || a.col - b.col);
  for (const q of list) if (q.n > 1) q.x = X((q.tl + q.th) / 2);
  return list;
}
function markTitle(m, n, tl, th, vl, vh, dl, kind) {
  return m.curve + (n === 1 ? ', theta ' + f6(tl) + ', value ' + f6(vl) +
    (m.real.length ? ' (' + g6(dl) + ' band widths)' : '') :
    ', ' + n + ' samples, theta ' + f6(tl) + ' to ' + f6(th) + ', value ' + f6(vl) + ' to ' + f6(vh)) +
    ', ' + KINDS[kind];
}
const overlapping = (a, b) => Math.abs(b.x - a.x) < 2 * R && Math.max(0, Math.max(a.yl, b.yl) - Math.min(a.yh, b.yh)) < 2 * R;
function drawMarker(m, q, g) {
  const hollow = q.kind !== 0, colour = D.runs[m.run].colour, mid = (q.yl + q.yh) / 2;
  const look = {class: 'unusual', 'data-kind': KINDS[q.kind], 'data-run': m.run,
    fill: hollow ? '#fff' : D.compare ? colour : '#e00000', stroke: ring(q.kind), 'stroke-width': D.compare || hollow ? 2 : 0.6};
  const c = q.yh - q.yl <= 1 ? el('circle', Object.assign(look, {cx: f1(q.x), cy: f1(mid), r: R}), g)
    : el('rect', Object.assign(look, {x: f1(q.x - R), y: f1(q.yl - R), width: 2 * R, height: f1(q.yh - q.yl + 2 * R), rx: R}), g);
  titled(c, markTitle(m, q.n, q.tl, q.th, q.vl, q.vh, q.dl, q.kind));
  if (hollow && D.compare) el('circle', {class: 'unusual-dot', 'data-run': m.run, cx: f1(q.x), cy: f1(mid), r: 1.6, fill: colour}, g);
}
function drawStretch(m, list, g) {
  const first = list[0], last = list[list.length - 1];
  let d = 'M' + f1(first.x - R) + ' ' + f1((first.yl + first.yh) / 2);
  for (const q of list) d += 'L' + f1(q.x) + ' ' + f1(q.yl - R);
  d += 'L' + f1(last.x + R) + ' ' + f1((last.yl + last.yh) / 2);
  for (let k = list.length - 1; k >= 0; --k) d += 'L' + f1(list[k].x) + ' ' + f1(list[k].yh + R);
  let n = 0, tl = Infinity, th = -Infinity, vl = Infinity, vh = -Infinity;
  for (const q of list) { n += q.n; tl = Math.min(tl, q.tl); th = Math.max(th, q.th); vl = Math.min(vl, q.vl); vh = Math.max(vh, q.vh); }
  const attrs = {class: 'unusual-band', 'data-kind': KINDS[first.kind], 'data-run': m.run, d: d + 'Z',
    fill: D.runs[m.run].colour, stroke: ring(first.kind)};
  if (first.kind === 2) attrs['stroke-dasharray'] = '3 2';
  titled(el('path', attrs, g), markTitle(m, n, tl, th, vl, vh, 0, first.kind));
}
function drawMarks(p, m, g) {
  const list = markGroups(p, m);
  for (let i = 0; i < list.length;) {
    let j = i + 1;
    if (D.compare) while (j < list.length && list[j].kind === list[j - 1].kind && overlapping(list[j - 1], list[j])) ++j;
    if (j - i > 1) drawStretch(m, list.slice(i, j), g); else drawMarker(m, list[i], g);
    i = j;
  }
}
// The value axis of a panel over the view: the visible samples of the
// visible runs, the values it always spans, with room around them.
function rescale(p) {
  let low = Infinity, high = -Infinity;
  const add = v => { if (v !== null && isFinite(v)) { low = Math.min(low, v); high = Math.max(high, v); } };
  const span = (t, v) => {
    for (let k = lower(t, v0 - 1e-9), end = t.length; k < end && t[k] !== null && t[k] <= v1 + 1e-9; ++k) add(v[k]);
  };
  for (const s of p.lines) if (!hidden.has(s.run)) span(s.t, s.v);
  for (const s of p.points) if (!hidden.has(s.run)) span(s.t, s.v);
  for (const m of p.marks) if (!hidden.has(m.run)) span(m.t, m.v);
  for (const q of p.suspects) if (!hidden.has(q.run) && q.t >= v0 && q.t <= v1) { add(q.v); add(q.f); }
  for (const [run, v] of p.spanned) if (run < 0 || !hidden.has(run)) add(v);
  const axis = valueAxis(low, high);
  p.low = axis.low; p.high = axis.high; p.step = axis.step;
}
function valueAxis(low, high) {
  if (!(low <= high)) { low = 0; high = 1; }
  if (!isFinite(high - low)) return {low: -1, high: 1, step: 0.5};
  const positive = low >= 0 && high > 0, negative = high <= 0 && low < 0;
  if (high - low < 1e-12 * Math.max(1, Math.abs(high))) {
    const pad = Math.max(Math.abs(high) * 0.1, 1e-6);
    low -= pad; high += pad;
  }
  const pad = (high - low) * 0.06;
  low -= pad; high += pad;
  if (positive) low = Math.max(low, 0);
  if (negative) high = Math.min(high, 0);
  const rough = (high - low) / 5, magnitude = Math.pow(10, Math.floor(Math.log10(rough)));
  let step = magnitude;
  for (const factor of [1, 2, 2.5, 5, 10]) if (magnitude * factor >= rough) { step = magnitude * factor; break; }
  return {low: Math.floor(low / step) * step, high: Math.ceil(high / step) * step, step};
}
function tickText(value, step) {
  if (Math.abs(value) < step * 1e-9) return '0';
  if (Math.max(Math.abs(value), step) >= 1e6 || step < 1e-4) return String(Number(value.toPrecision(3)));
  let decimals = 0;
  const off = d => Math.abs(step * 10 ** d - Math.round(step * 10 ** d)) > 1e-6 * step * 10 ** d;
  while (decimals < 6 && off(decimals)) ++decimals;
  return value.toFixed(decimals);
}
function drawValueAxis(p, panel) {
  for (const e of panel.querySelectorAll(':scope > line.grid, :scope > text.value-label, :scope > .band, :scope > .mean, :scope > .unit')) e.remove();
  const frame = panel.querySelector(':scope > .frame'), layer = panel.querySelector(':scope > .layer');
  const steps = Math.round((p.high - p.low) / p.step);
  for (let k = 0; k <= (steps >= 0 && steps <= 20 ? steps : 0); ++k) {
    const value = p.low + p.step * k, y = f1(Y(p, value));
    panel.insertBefore(el('line', {class: 'grid', x1: D.left, y1: y, x2: D.right, y2: y}), frame);
    const label = el('text', {class: 'value-label', x: D.left - 6, y, dy: '0.32em'});
    label.textContent = tickText(value, p.step);
    panel.insertBefore(label, frame);
  }
  for (const b of p.bands) {
    if ((b.run >= 0 && hidden.has(b.run)) || b.low === null || b.high === null) continue;
    const colour = b.run < 0 ? '#7f7f7f' : D.runs[b.run].colour, top = Y(p, b.high), bottom = Y(p, b.low);
    const attrs = {class: 'band', x: D.left, y: f1(top), width: W, height: f1(Math.max(bottom - top, 0.5)), fill: colour};
    if (b.run >= 0) attrs['data-run'] = b.run;
    panel.insertBefore(titled(el('rect', attrs), b.title), layer);
    if (b.mean === null) continue;
    const y = f1(Y(p, b.mean)), mean = {class: 'mean', x1: D.left, y1: y, x2: D.right, y2: y, stroke: colour};
    if (b.run >= 0) mean['data-run'] = b.run;
    panel.insertBefore(el('line', mean), layer);
  }
  if (p.unit) { const y = f1(Y(p, 1)); panel.insertBefore(el('line', {class: 'unit', x1: D.left, y1: y, x2: D.right, y2: y}), layer); }
}
function drawRule(p, s, g) {
  const top = p.top, bottom = p.top + p.height, colour = D.runs[s.run].colour;
  for (let k = 0; k < s.t.length; ++k) {
    if (s.t[k] === null || s.v[k] === null) continue;
    const x = X(s.t[k]), y = Y(p, s.v[k]);
    const title = s.name.split(',')[0] + ' at theta ' + f6(s.t[k]) + ': 0 by rule at the end sample';
    if (y >= top && y <= bottom) {
      titled(el('rect', {class: 'by-rule', x: f1(x - 3), y: f1(y - 3), width: 6, height: 6, stroke: colour, 'data-run': s.run}, g), title);
      continue;
    }
    const edge = y < top ? top : bottom, away = y < top ? -1 : 1;
    titled(el('path', {class: 'by-rule off-scale', d: 'M' + f1(x - 4) + ' ' + f1(edge - away * 6) + 'L' + f1(x) + ' ' + f1(edge + away) +
      'L' + f1(x + 4) + ' ' + f1(edge - away * 6) + 'Z', fill: colour, stroke: colour, 'data-run': s.run}, g),
      title + ' (' + g6(s.v[k]) + ', off the scale)');
  }
}
function drawSuspect(p, q, g) {
  if (q.t === null || q.v === null || q.f === null || q.t < v0 || q.t > v1) return;
  const x = f1(X(q.t)), colour = D.runs[q.run].colour;
  const group = titled(el('g', {class: 'suspect', 'data-run': q.run}, g), q.title);
  el('line', {x1: x, y1: f1(Y(p, q.f)), x2: x, y2: f1(Y(p, q.v)), stroke: colour}, group);
  el('circle', {cx: x, cy: f1(Y(p, q.f)), r: 4, stroke: colour}, group);
}
// A TT line inside the frame: at the view's ends the frame would cover it.
const ttX = t => t >= v0 && t <= v1 ? Math.max(D.left + 1.5, Math.min(D.right - 1.5, X(t))) : X(t);
function draw() {
  for (const p of D.panels) {
    const panel = document.getElementById('panel-' + p.id);
    const axis = panel.querySelector('.theta-axis'), layer = panel.querySelector('.layer'), marks = panel.querySelector('.marks');
    axis.replaceChildren(); layer.replaceChildren(); marks.replaceChildren();
    rescale(p);
    drawValueAxis(p, panel);
    drawAxis(p, axis);
    for (const s of p.lines) {
      if (hidden.has(s.run)) continue;
      const d = path(p, s);
      if (d) el('path', {class: s.dash ? 'curve dashed' : 'curve', stroke: D.runs[s.run].colour, 'data-run': s.run, d}, layer);
    }
    for (const [run, t] of p.tt)
      if (!hidden.has(run) && t !== null) {
        const x = f1(ttX(t));
        el('line', {class: 'tt', x1: x, y1: f1(p.top), x2: x, y2: f1(p.top + p.height), stroke: D.runs[run].colour, 'data-run': run}, layer);
      }
    for (const m of p.marks) if (!hidden.has(m.run)) drawMarks(p, m, marks);
    for (const s of p.rule) if (!hidden.has(s.run)) drawRule(p, s, marks);
    for (const s of p.points) {
      if (hidden.has(s.run)) continue;
      const seen = new Set();
      for (let k = lower(s.t, v0 - 1e-9); k < s.t.length && (s.t[k] === null || s.t[k] <= v1 + 1e-9); ++k) {
        if (s.t[k] === null || s.v[k] === null) continue;
        const x = X(s.t[k]), y = Y(p, s.v[k]), key = Math.round(x / 2) + ',' + Math.round(y / 2);
        if (seen.has(key)) continue;
        seen.add(key);
        el('circle', {class: 'point', cx: f1(x), cy: f1(y), r: 2.6, stroke: D.runs[s.run].colour, 'data-run': s.run}, marks);
      }
    }
    for (const q of p.suspects) if (!hidden.has(q.run)) drawSuspect(p, q, marks);
  }
  const span = v1 - v0, decimals = span >= 10 ? 1 : span >= 1 ? 2 : span >= 0.1 ? 3 : 4;
  document.getElementById('view').textContent = 'theta ' + v0.toFixed(decimals) + ' to ' + v1.toFixed(decimals);
}
function setView(a, b) {
  const span = Math.min(360, Math.max(0.01, b - a));
  a = Math.max(0, Math.min(360 - span, a));
  v0 = a; v1 = a + span;
  draw();
}
function showRun(run, shown) {
  if (shown) hidden.delete(run); else hidden.add(run);
  for (const e of svg.querySelectorAll('.legend[data-run="' + run + '"]')) e.classList.toggle('off', !shown);
  for (const e of svg.querySelectorAll('.tt-label[data-run="' + run + '"]'))
    e.style.display = shown ? '' : 'none';
  draw();
}
// The picture's own units under the pointer.
function at(event) {
  const box = svg.getBoundingClientRect(), scale = svg.viewBox.baseVal.width / box.width;
  return {x: (event.clientX - box.left) * scale, y: (event.clientY - box.top) * scale};
}
const inPlot = q => q.x >= D.left && q.x <= D.right && D.panels.some(p => q.y >= p.top && q.y <= p.top + p.height);
function nearest(s, t) {
  if (!s.t.length || t < s.t[0] || t > s.t[s.t.length - 1]) return null;
  let i = lower(s.t, t);
  if (i >= s.t.length || (i > 0 && t - s.t[i - 1] < s.t[i] - t)) --i;
  return s.v[i];
}
const cursor = el('g', {class: 'cursor'}, svg);
function hover(event) {
  const q = at(event);
  cursor.replaceChildren();
  if (!inPlot(q) || drag) { tip.hidden = true; return; }
  const t = v0 + (q.x - D.left) / W * (v1 - v0);
  for (const p of D.panels)
    el('line', {x1: f1(q.x), x2: f1(q.x), y1: f1(p.top), y2: f1(p.top + p.height), stroke: '#000', 'stroke-width': 0.6,
      'stroke-dasharray': '2 2', 'pointer-events': 'none'}, cursor);
  tip.replaceChildren();
  const head = document.createElement('b');
  head.textContent = 'theta ' + t.toFixed(v1 - v0 >= 10 ? 2 : 4);
  tip.appendChild(head);
  D.runs.forEach((run, r) => {
    if (hidden.has(r)) return;
    const parts = [];
    for (const p of D.panels) for (const s of p.lines) if (s.run === r) {
      const v = nearest(s, t);
      if (v !== null && v !== undefined) parts.push(s.name + ' ' + g6(v));
    }
    const line = document.createElement('div');
    line.className = 'tip-run';
    line.dataset.run = r;
    line.style.color = run.colour;
    line.textContent = run.name + ': ' + parts.join(', ');
    tip.appendChild(line);
  });
  // Beside the cursor's line, never over it: every value read lies on it.
  tip.hidden = false;
  const box = document.getElementById('chart').getBoundingClientRect(), x = event.clientX - box.left;
  const right = box.width - x - 18, left = x - 18;
  tip.style.maxWidth = Math.max(Math.max(right, left) - 12, 100) + 'px';
  const width = tip.offsetWidth;
  tip.style.left = (width <= right || right >= left ? x + 14 : x - 14 - width) + 'px';
  tip.style.top = (event.clientY - box.top + 14) + 'px';
}
let drag = null;
svg.addEventListener('mousedown', event => {
  const q = at(event);
  if (inPlot(q)) { drag = {x: q.x, v0, v1}; event.preventDefault(); }
});
window.addEventListener('mousemove', event => {
  if (drag) {
    const dt = (at(event).x - drag.x) / W * (drag.v1 - drag.v0);
    setView(drag.v0 - dt, drag.v1 - dt);
  }
  hover(event);
});
window.addEventListener('mouseup', () => { drag = null; });
svg.addEventListener('wheel', event => {
  const q = at(event);
  if (!inPlot(q)) return;
  event.preventDefault();
  const t = v0 + (q.x - D.left) / W * (v1 - v0), k = event.deltaY > 0 ? 1.25 : 0.8;
  setView(t - (t - v0) * k, t + (v1 - t) * k);
}, {passive: false});
svg.addEventListener('dblclick', () => setView(0, 360));
document.getElementById('reset').addEventListener('click', () => setView(0, 360));
for (const e of svg.querySelectorAll('.legend'))
  e.addEventListener('click', () => { const run = Number(e.dataset.run); showRun(run, hidden.has(run)); });
for (const table of document.querySelectorAll('#ranges tbody, #suspects tbody'))
  table.addEventListener('click', event => {
    const row = event.target.closest('tr');
    if (!row) return;
    const a = Number(row.dataset.low), b = Number(row.dataset.high), margin = Math.max((b - a) * 0.5, 0.5);
    setView(a - margin, b + margin);
  });
// The ranges a page of rows at a time.
const rows = document.querySelectorAll('#ranges tbody tr');
let firstRow = 0;
function showRows(first) {
  for (let k = firstRow; k < Math.min(firstRow + D.rows, rows.length); ++k) rows[k].hidden = true;
  firstRow = Math.max(0, Math.min(first, rows.length - 1));
  const end = Math.min(firstRow + D.rows, rows.length);
  for (let k = firstRow; k < end; ++k) rows[k].hidden = false;
  document.getElementById('shown').textContent = 'rows ' + (firstRow + 1) + ' to ' + end + ' of ' + rows.length;
  document.getElementById('earlier').disabled = firstRow === 0;
  document.getElementById('later').disabled = end === rows.length;
}
if (document.getElementById('pages')) {
  document.getElementById('earlier').addEventListener('click', () => showRows(firstRow - D.rows));
  document.getElementById('later').addEventListener('click', () => showRows(firstRow + D.rows));
  showRows(0);
}
draw();
document.body.dataset.drawn = 'yes';  // the picture is the script's from here on
})();
)JS";

// The suspect stations of the results files, most suspect first per
// curve; a row brings its station into view.
std::string suspect_table(const Layout& layout, std::span<const Run> runs) {
  // Rows are collected first so that the heading can be left out when there are none. They follow
  // the order of the panels and, within one, the order of its suspects as given; nothing is sorted
  // here.
  std::string rows;
  for (const Panel& panel : layout.panels)
    for (const Suspect& s : panel.suspects) {
      // Dividing by the size of the fair value keeps the sign of the difference: a value of -1.5
      // against a fair -2 gives +25, as it lies above. A fair value of 0 makes the result inf or
      // nan, and the cell is then left empty.
      const double percent = (s.value - s.fair) / std::fabs(s.fair) * 100;
      // A station is a single theta, so both ends of its range are the same. The script's click
      // handler adds a margin of at least 0.5 on either side, so a row for theta 90 brings 89.5 to
      // 90.5 into view.
      rows += "<tr data-run=\"" + std::to_string(s.run) + "\" data-low=\"" + num(s.theta, 6) +
              "\" data-high=\"" + num(s.theta, 6) + "\"><td style=\"color:" + colour(s.run) +
              "\">" +
              (runs.size() > 1 ? "run " + std::to_string(s.run + 1) + ": " : std::string()) +
              program_name(runs[s.run].program) + "</td><td>" +
              clean_text(panel.y_name, std::string::npos, true) + "</td><td>" + num(s.theta, 6) +
              "</td><td>" + num(s.value, 6) + "</td><td>" + num(s.fair, 6) + "</td><td>" +
              (std::isfinite(percent) ? num(percent, 3) : std::string("")) + "</td></tr>\n";
    }
  // Without suspects the page has neither heading nor table. The script copes, because it looks
  // for the table with a query that may find nothing.
  if (rows.empty()) return "";
  // The id is what the script's click handler looks for; without it the rows would still show but
  // bring nothing into view.
  return "<h2>Suspect stations</h2>\n<table id=\"suspects\" "
         "class=\"ranges\"><thead><tr><th>run</th>"
         "<th>curve</th><th>theta</th><th>value</th><th>fair value</th><th>difference "
         "(%)</th></tr></thead>\n<tbody>\n" +
         rows + "</tbody></table>\n";
}

// The unusual ranges; a long run may have thousands, which the page shows
// a page of rows at a time, so that the browser lays out only those.
std::string range_table(const Layout& layout, std::span<const Run> runs) {
  // Unlike the suspect table, this one is written even when it has no rows, under a sentence that
  // says so. The script then finds no rows to page through and, as there is no "pages" element,
  // does not call showRows.
  std::string page = "<h2>Unusual ranges</h2>\n";
  if (layout.ranges.empty()) page += "<p>No run has unusual samples.</p>\n";
  page +=
      "<table id=\"ranges\"><thead><tr><th>run</th><th>curve</th><th>theta from</th><th>theta "
      "to</th>"
      "<th>samples</th><th>kind</th></tr></thead>\n<tbody>\n";
  for (std::size_t k = 0; k < layout.ranges.size(); ++k) {
    const Range& range = layout.ranges[k];
    // The conditional piece also closes the data-high attribute, so both of its branches must
    // begin with the quote. Rows 0 to 499 are written visible and row 500 is the first hidden one.
    // The kinds text is inserted as it stands and has to be plain text that HTML can hold.
    page += "<tr data-run=\"" + std::to_string(range.run) + "\" data-low=\"" + num(range.low, 6) +
            "\" data-high=\"" + num(range.high, 6) + (k >= kTableRows ? "\" hidden" : "\"") +
            "><td style=\"color:" + colour(range.run) + "\">" +
            (runs.size() > 1 ? "run " + std::to_string(range.run + 1) + ": " : std::string()) +
            program_name(runs[range.run].program) + "</td><td>" +
            clean_text(range.curve, std::string::npos, true) + "</td><td>" + num(range.low, 6) +
            "</td><td>" + num(range.high, 6) + "</td><td>" + std::to_string(range.samples) +
            "</td><td>" + range.kinds + "</td></tr>\n";
  }
  page += "</tbody></table>\n";
  // With exactly 500 ranges there is nothing to page and the buttons are left out. The script
  // takes the presence of "pages" as its sign to set up paging, and it looks up the two buttons
  // and "shown" by id. The first text matches the rows left visible above, so it is right even
  // before the script has run.
  if (layout.ranges.size() > kTableRows)
    page +=
        "<p id=\"pages\"><button id=\"earlier\" type=\"button\">Previous rows</button> <span "
        "id=\"shown\">rows 1 to " +
        std::to_string(kTableRows) + " of " + std::to_string(layout.ranges.size()) +
        "</span> <button id=\"later\" type=\"button\">Next rows</button></p>\n";
  return page;
}

}  // namespace

// Lays the runs out once and makes the picture, the data and the tables from that one layout, so
// that panel ids, run indexes and colours agree between them. The order of the page matters: the
// script comes last and looks up the elements above it, which must exist by then.
std::string render_html(std::span<const Run> runs) {
  const Layout layout = lay_out(runs);
  // The heading is inserted as it stands, so lay_out has to deliver it in a form that may go into
  // HTML.
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>flowplot: " +
      layout.heading + "</title>\n<style>\n" + kPageStyle + "</style>\n</head>\n<body>\n";
  // The text in "view" is the one the script writes for the full range, so it does not change when
  // the script first draws. The "reset" and "view" ids are looked up by the script and have to
  // stay.
  page +=
      "<div id=\"bar\"><button id=\"reset\" type=\"button\">Reset view</button><span "
      "id=\"view\">theta 0.0 to "
      "360.0</span><span class=\"hint\">drag to pan, wheel to zoom, double click to reset; click a "
      "legend entry "
      "to hide or show its run</span></div>\n";
  // The picture, the packed data and the tables are large for a long run:
  // made side by side.
  std::string picture, data, tables;
  // Each task fills a string of its own and only reads the layout and the runs, so no lock is
  // needed. page_data packs its columns with the same helper, which is therefore entered again
  // from inside one of these tasks.
  flow::parallel_for_passing_failures(3, 3, [&](int k) {
    if (k == 0) picture = draw(layout);
    if (k == 1) data = page_data(layout, runs);
    if (k == 2) tables = range_table(layout, runs) + suspect_table(layout, runs);
  });
  // Avoids copying the large parts again as the page grows. The fixed amount is room for the
  // script and the short pieces between; if it were too small, the string would just allocate once
  // more.
  page.reserve(page.size() + picture.size() + data.size() + tables.size() + 60'000);
  // The picture must sit inside "chart", where the script looks for its svg element, and the tip
  // must be in there too, as it is placed from that element's corner. The tip stays hidden until
  // the pointer is over a plot.
  page.append("<div id=\"chart\">\n")
      .append(picture)
      .append("<div id=\"tip\" hidden></div>\n</div>\n");
  page.append(tables);
  // A script element of this type is not run by the browser; the script below takes its text and
  // parses it. It has to stand before that script, which reads it as soon as it starts.
  page.append("<script type=\"application/json\" id=\"data\">").append(data);
  // The script text is inserted unescaped, so it must not contain a closing script tag, even in a
  // string or a comment of its own. It unpacks the columns asynchronously, and until that is done
  // the page shows the picture as the SVG writer drew it.
  page.append("</script>\n<script>\n").append(kScript).append("</script>\n</body>\n</html>\n");
  return page;
}

}  // namespace flowplot
