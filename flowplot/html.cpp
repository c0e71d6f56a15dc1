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

#include "picture.h"

namespace flowplot {

namespace {

using namespace picture;

std::string json_string(std::string_view text) {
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

void json_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The shortest text that reads back as the value: a report's six
  // decimals come back as written, however many digits lie before them,
  // and a value the run held in double keeps all it has.
  char buffer[40];
  const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end.ptr);
}

void json_points(std::string& out, std::span<const Point> points) {
  out += "\"t\":[";
  for (std::size_t k = 0; k < points.size(); ++k) {
    if (k) out += ',';
    json_number(out, points[k].theta);
  }
  out += "],\"v\":[";
  for (std::size_t k = 0; k < points.size(); ++k) {
    if (k) out += ',';
    json_number(out, points[k].value);
  }
  out += ']';
}

void json_series(std::string& out, const char* key, std::span<const Series> list) {
  out += std::string("\"") + key + "\":[";
  for (std::size_t k = 0; k < list.size(); ++k) {
    const Series& series = list[k];
    out += std::string(k ? "," : "") + "{\"run\":" + std::to_string(series.run) +
           ",\"name\":" + json_string(series.name) + ",\"dash\":" + (series.dashed ? "1" : "0") +
           ",";
    json_points(out, series.line);
    out += '}';
  }
  out += ']';
}

std::string page_data(const Layout& layout, std::span<const Run> runs) {
  std::string out = "{\"left\":" + num(kPlotLeft) + ",\"right\":" + num(kPlotRight) +
                    ",\"radius\":" + num(kMarkerRadius) +
                    ",\"compare\":" + (runs.size() > 1 ? "1" : "0") + ",\"runs\":[";
  for (std::size_t r = 0; r < runs.size(); ++r)
    out += std::string(r ? "," : "") + "{\"name\":" +
           json_string((runs.size() > 1 ? "run " + std::to_string(r + 1) + ": " : std::string()) +
                       program_name(runs[r].program)) +
           ",\"colour\":\"" + colour(r) + "\"}";
  out += "],\"panels\":[";
  for (std::size_t p = 0; p < layout.panels.size(); ++p) {
    const Panel& panel = layout.panels[p];
    out += std::string(p ? "," : "") + "{\"id\":" + std::to_string(panel.id) +
           ",\"top\":" + num(panel.plot_top) + ",\"height\":" + num(kPlotHeight) + ",\"low\":";
    json_number(out, panel.axis.low);
    out += ",\"high\":";
    json_number(out, panel.axis.high);
    out += ',';
    json_series(out, "lines", panel.lines);
    out += ',';
    json_series(out, "points", panel.points);
    out += ',';
    json_series(out, "rule", panel.by_rule);
    out += ",\"marks\":[";
    for (std::size_t m = 0; m < panel.marks.size(); ++m) {
      const Marks& marks = panel.marks[m];
      out += std::string(m ? "," : "") + "{\"run\":" + std::to_string(marks.run) +
             ",\"curve\":" + json_string(marks.curve) + ",";
      json_points(out, marks.at);
      out += ",\"real\":[";
      for (std::size_t k = 0; k < marks.real.size(); ++k) {
        if (k) out += ',';
        json_number(out, marks.real[k]);
      }
      out += "],\"k\":[";
      for (std::size_t k = 0; k < marks.kinds.size(); ++k)
        out += std::string(k ? "," : "") + std::to_string(int(marks.kinds[k]));
      out += "]}";
    }
    out += "],\"tt\":[";
    for (std::size_t k = 0; k < panel.tt.size(); ++k) {
      out += std::string(k ? "," : "") + "[" + std::to_string(panel.tt[k].first) + ",";
      json_number(out, panel.tt[k].second);
      out += "]";
    }
    out += "]}";
  }
  return out + "]}";
}

constexpr const char* kPageStyle =
    "body{font-family:sans-serif;font-size:13px;color:#222;margin:12px}\n"
    "#bar{margin:0 0 6px 0}#bar button{font-size:13px}#view{margin:0 12px;font-weight:bold}\n"
    ".hint{color:#666}\n"
    "#chart{position:relative;width:1000px;user-select:none}\n"
    "#chart svg{display:block;cursor:crosshair}\n"
    ".legend{cursor:pointer}.legend.off{opacity:.3}\n"
    "#tip{position:absolute;pointer-events:none;background:#fff;border:1px solid #888;padding:4px "
    "6px;"
    "font-size:12px;white-space:nowrap;box-shadow:1px 1px 3px #0003}\n"
    "#tip b{display:block}\n"
    "#ranges{border-collapse:collapse;margin-top:6px}#ranges td,#ranges th{border:1px solid "
    "#ccc;padding:2px 8px;"
    "text-align:right}#ranges td:nth-child(-n+2),#ranges th{text-align:left}\n"
    "#ranges tbody tr{cursor:pointer}#ranges tbody tr:hover{background:#eef}\n";

// Draws the dynamic part of each panel over the view [v0, v1] in the same
// way as the SVG writer: curves thinned to first, lowest, highest and last
// point per column; markers of one run and kind on one pixel merged.
constexpr const char* kScript = R"JS((function () {
'use strict';
const D = JSON.parse(document.getElementById('data').textContent);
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
function drawMarks(p, m, g) {
  const groups = new Map();
  for (let k = 0; k < m.t.length; ++k) {
    const t = m.t[k], v = m.v[k];
    if (t === null || v === null || t < v0 - 1e-9 || t > v1 + 1e-9) continue;
    const x = X(t), y = Y(p, v), key = Math.round(x) + ',' + Math.round(y) + ',' + m.k[k];
    let q = groups.get(key);
    if (!q) groups.set(key, q = {x, y, kind: m.k[k], n: 0, tl: t, th: t, vl: Infinity, vh: -Infinity, dl: v});
    const real = m.real.length ? m.real[k] : v;
    ++q.n; q.tl = Math.min(q.tl, t); q.th = Math.max(q.th, t);
    q.vl = Math.min(q.vl, real); q.vh = Math.max(q.vh, real); q.dl = Math.min(q.dl, v);
  }
  const colour = D.runs[m.run].colour;
  for (const q of groups.values()) {
    const hollow = q.kind !== 0;
    const ring = q.kind === 1 ? '#8c8c8c' : (D.compare || hollow ? '#e00000' : '#8a0000');
    const c = el('circle', {class: 'unusual', 'data-kind': KINDS[q.kind], 'data-run': m.run, cx: f1(q.x), cy: f1(q.y),
      r: D.radius, fill: hollow ? '#fff' : D.compare ? colour : '#e00000', stroke: ring,
      'stroke-width': D.compare || hollow ? 2 : 0.6}, g);
    titled(c, m.curve + (q.n === 1 ? ', theta ' + f6(q.tl) + ', value ' + f6(q.vl) +
      (m.real.length ? ' (' + g6(q.dl) + ' band widths)' : '') :
      ', ' + q.n + ' samples, theta ' + f6(q.tl) + ' to ' + f6(q.th) + ', value ' + f6(q.vl) + ' to ' + f6(q.vh)) +
      ', ' + KINDS[q.kind]);
    if (hollow && D.compare) el('circle', {class: 'unusual-dot', 'data-run': m.run, cx: f1(q.x), cy: f1(q.y), r: 1.6, fill: colour}, g);
  }
}
function draw() {
  for (const p of D.panels) {
    const panel = document.getElementById('panel-' + p.id);
    const axis = panel.querySelector('.theta-axis'), layer = panel.querySelector('.layer'), marks = panel.querySelector('.marks');
    axis.replaceChildren(); layer.replaceChildren(); marks.replaceChildren();
    drawAxis(p, axis);
    for (const s of p.lines) {
      if (hidden.has(s.run)) continue;
      const d = path(p, s);
      if (d) el('path', {class: s.dash ? 'curve dashed' : 'curve', stroke: D.runs[s.run].colour, 'data-run': s.run, d}, layer);
    }
    for (const [run, t] of p.tt)
      if (!hidden.has(run) && t !== null) {
        const x = f1(X(t));
        el('line', {class: 'tt', x1: x, y1: f1(p.top), x2: x, y2: f1(p.top + p.height), stroke: D.runs[run].colour, 'data-run': run}, layer);
      }
    for (const m of p.marks) if (!hidden.has(m.run)) drawMarks(p, m, marks);
    for (const s of p.rule) {
      if (hidden.has(s.run)) continue;
      for (let k = 0; k < s.t.length; ++k) {
        if (s.t[k] === null || s.v[k] === null) continue;
        const x = X(s.t[k]), y = Y(p, s.v[k]);
        titled(el('rect', {class: 'by-rule', x: f1(x - 3), y: f1(y - 3), width: 6, height: 6, stroke: D.runs[s.run].colour,
          'data-run': s.run}, marks), s.name.split(',')[0] + ' at theta ' + f6(s.t[k]) + ': 0 by rule at the end sample');
      }
    }
    for (const s of p.points) {
      if (hidden.has(s.run)) continue;
      const seen = new Set();
      for (let k = 0; k < s.t.length; ++k) {
        if (s.t[k] === null || s.v[k] === null) continue;
        const x = X(s.t[k]), y = Y(p, s.v[k]), key = Math.round(x / 2) + ',' + Math.round(y / 2);
        if (seen.has(key)) continue;
        seen.add(key);
        el('circle', {class: 'point', cx: f1(x), cy: f1(y), r: 2.6, stroke: D.runs[s.run].colour, 'data-run': s.run}, marks);
      }
    }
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
  for (const e of svg.querySelectorAll('.tt-label[data-run="' + run + '"], .band[data-run="' + run + '"], .mean[data-run="' + run + '"]'))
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
  tip.hidden = false;
  const box = document.getElementById('chart').getBoundingClientRect();
  const left = event.clientX - box.left + 14;
  tip.style.left = Math.min(left, box.width - tip.offsetWidth - 4) + 'px';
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
for (const row of document.querySelectorAll('#ranges tbody tr'))
  row.addEventListener('click', () => {
    const a = Number(row.dataset.low), b = Number(row.dataset.high), margin = Math.max((b - a) * 0.5, 0.5);
    setView(a - margin, b + margin);
  });
draw();
})();
)JS";

}  // namespace

std::string render_html(std::span<const Run> runs) {
  const Layout layout = lay_out(runs);
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>flowplot: " +
      layout.heading + "</title>\n<style>\n" + kPageStyle + "</style>\n</head>\n<body>\n";
  page +=
      "<div id=\"bar\"><button id=\"reset\" type=\"button\">Reset view</button><span "
      "id=\"view\">theta 0.0 to "
      "360.0</span><span class=\"hint\">drag to pan, wheel to zoom, double click to reset; click a "
      "legend entry "
      "to hide or show its run</span></div>\n";
  page += "<div id=\"chart\">\n" + draw(layout) + "<div id=\"tip\" hidden></div>\n</div>\n";
  page += "<h2>Unusual ranges</h2>\n";
  if (layout.ranges.empty()) page += "<p>No run has unusual samples.</p>\n";
  page +=
      "<table id=\"ranges\"><thead><tr><th>run</th><th>curve</th><th>theta from</th><th>theta "
      "to</th>"
      "<th>samples</th><th>kind</th></tr></thead>\n<tbody>\n";
  for (const Range& range : layout.ranges)
    page += "<tr data-run=\"" + std::to_string(range.run) + "\" data-low=\"" + num(range.low, 6) +
            "\" data-high=\"" + num(range.high, 6) + "\"><td style=\"color:" + colour(range.run) +
            "\">" +
            (runs.size() > 1 ? "run " + std::to_string(range.run + 1) + ": " : std::string()) +
            program_name(runs[range.run].program) + "</td><td>" +
            clean_text(range.curve, std::string::npos, true) + "</td><td>" + num(range.low, 6) +
            "</td><td>" + num(range.high, 6) + "</td><td>" + std::to_string(range.samples) +
            "</td><td>" + flow::class_name(range.kind) + "</td></tr>\n";
  page += "</tbody></table>\n<script type=\"application/json\" id=\"data\">" +
          page_data(layout, runs) + "</script>\n<script>\n" + kScript +
          "</script>\n</body>\n</html>\n";
  return page;
}

}  // namespace flowplot
