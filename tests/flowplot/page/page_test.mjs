// Drives flowplot's pictures in the system's Chromium through playwright-core:
// the page reads values, hides runs, zooms, pans and jumps to unusual ranges,
// gives its markers the report's digits and one marker per class where two
// classes fall on one pixel, and draws a zoomed line through the plot's
// edges; the SVG and PNG of a comparison show each run's colour at its markers and
// no text over another text or over a plot; a long straight line's pictures
// stay small with every flag inside a mark.
//
// node page_test.mjs  with FLOWPLOT, TARNWICK, OXMERE, EXAMPLES and SCRATCH
// in the environment.  Exits 77 (skipped) without Chromium or playwright-core
// unless CI is set, 1 when a check fails.

import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

const SKIP = 77;
const env = name => {
  const value = process.env[name];
  if (!value) { console.error(`${name} is not set`); process.exit(1); }
  return value;
};
const [flowplot, tarnwick, oxmere, examples, scratch] = ['FLOWPLOT', 'TARNWICK', 'OXMERE', 'EXAMPLES', 'SCRATCH'].map(env);

function skipOrFail(why) {
  if (process.env.CI) { console.error(`needed in CI: ${why}`); process.exit(1); }
  console.log(`skipped: ${why}`);
  process.exit(SKIP);
}

function findChromium() {
  if (process.env.CHROMIUM) return fs.existsSync(process.env.CHROMIUM) ? process.env.CHROMIUM : '';
  for (const dir of (process.env.PATH || '').split(':'))
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try { fs.accessSync(candidate, fs.constants.X_OK); return candidate; } catch { /* next */ }
    }
  return '';
}

const chromiumPath = findChromium();
if (!chromiumPath) skipOrFail('Chromium (install the chromium package or set CHROMIUM)');
let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch {
  skipOrFail('playwright-core (npm ci in tests/flowplot/page)');
}

// ---- runs in scratch folders ----

fs.rmSync(scratch, { recursive: true, force: true });
fs.mkdirSync(scratch, { recursive: true });
const PROGRAMS = {
  tarnwick: { binary: tarnwick, deck: 'InputForTarnwickflow.dat', report: 'Area_A_overR_Tarnwickflow.dat', status: 0 },
  oxmere: { binary: oxmere, deck: 'InputForOxmereflow.dat', report: 'Area_A_overR_Oxmereflow.dat', status: 1 },
};
function run(example, program) {
  const dir = path.join(scratch, example);
  fs.mkdirSync(dir);
  const p = PROGRAMS[program];
  fs.copyFileSync(path.join(examples, example, p.deck), path.join(dir, p.deck));
  const done = spawnSync(p.binary, [], { cwd: dir });
  if (done.status !== p.status) throw new Error(`${example}: ${program} ended with ${done.status}`);
  return { dir, deck: fs.readFileSync(path.join(dir, p.deck), 'utf8'), report: fs.readFileSync(path.join(dir, p.report), 'utf8') };
}
const single = run('tarnwick', 'tarnwick');
const compared = [single, run('oxmere', 'oxmere'), run('oxmere-7', 'oxmere'), run('guide-oxmere', 'oxmere')];
const plot = (dirs, out) => {
  const file = path.join(scratch, out);
  const printed = execFileSync(flowplot, [...dirs, '-o', file], { encoding: 'utf8' });
  if (printed !== file + '\n') throw new Error(`flowplot printed ${JSON.stringify(printed)}`);
  return file;
};
const page1 = plot([single.dir], 'single.html');
const dirs = compared.map(r => r.dir);
const pageN = plot(dirs, 'compare.html');
const svgN = plot(dirs, 'compare.svg');
const pngN = plot(dirs, 'compare.png');

// ---- reading the report and PNG files ----

// The rows (arrays of numbers) under a header line of a report.
function rowsUnder(text, header) {
  const rows = [];
  for (const line of text.slice(text.indexOf(header) + header.length).split('\n')) {
    if (!/^-?[0-9]/.test(line)) break;
    rows.push(line.trim().split(/\s+/).map(Number));
  }
  return rows;
}

function decodePng(bytes) {
  let at = 8, width = 0, height = 0, channels = 0;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at), type = bytes.toString('ascii', at + 4, at + 8);
    if (type === 'IHDR') {
      width = bytes.readUInt32BE(at + 8); height = bytes.readUInt32BE(at + 12);
      channels = { 2: 3, 6: 4 }[bytes[at + 17]];
      if (bytes[at + 16] !== 8 || !channels || bytes[at + 20] !== 0) throw new Error('unsupported PNG');
    } else if (type === 'IDAT') data.push(bytes.subarray(at + 8, at + 8 + length));
    else if (type === 'IEND') break;
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data)), stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    for (let i = 0; i < stride; ++i) {
      const x = raw[y * (stride + 1) + 1 + i];
      const a = i >= channels ? pixels[y * stride + i - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + i] : 0;
      const c = y > 0 && i >= channels ? pixels[(y - 1) * stride + i - channels] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const predicted = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      pixels[y * stride + i] = (x + predicted) & 255;
    }
  }
  return { width, height, at: (x, y) => [...pixels.subarray((y * width + x) * channels, (y * width + x) * channels + 3)] };
}

const rgb = hex => [1, 3, 5].map(k => parseInt(hex.slice(k, k + 2), 16));
const near = (a, b, tolerance = 40) => a.every((v, k) => Math.abs(v - b[k]) <= tolerance);

// ---- the checks ----

const failures = [];
function check(ok, what) {
  if (!ok) failures.push(what);
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
}

const browser = await chromium.launch({
  executablePath: chromiumPath,
  headless: true,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});
const context = await browser.newContext({ viewport: { width: 1100, height: 1500 }, deviceScaleFactor: 1 });

async function open(file) {
  const page = await context.newPage();
  const outside = [];
  page.on('request', request => { if (!/^(file|data|about):/.test(request.url())) outside.push(request.url()); });
  const errors = [];
  page.on('pageerror', error => errors.push(String(error)));
  await page.goto('file://' + file);
  // The page unpacks its data before its script draws: wait for that.
  if (file.endsWith('.html')) await page.waitForSelector('body[data-drawn]', { timeout: 20000 });
  return { page, outside, errors };
}

// Where theta lies in a panel, in page pixels, from the panel's frame.
async function spot(page, panel, theta, fraction = 0.5) {
  return page.evaluate(([panel, theta, fraction]) => {
    const frame = document.querySelector(`#panel-${panel} .frame`);
    const box = frame.getBoundingClientRect(), svg = frame.ownerSVGElement.getBoundingClientRect();
    const scale = box.width / frame.width.baseVal.value;
    return { x: box.left + theta / 360 * box.width, y: box.top + fraction * box.height, scale, left: svg.left };
  }, [panel, theta, fraction]);
}
// A pixel well inside one of a run's bands of findings that nothing is
// drawn over: the band is the topmost element there and around it.
const bandPixel = (page, run) => page.evaluate(run => {
  for (const band of document.querySelectorAll(`.unusual-band[data-run="${run}"][data-kind="finding"]`)) {
    const box = band.getBBox();
    for (let y = Math.ceil(box.y); y < box.y + box.height; ++y)
      for (let x = Math.ceil(box.x); x < box.x + box.width; ++x) {
        const around = [[0, 0], [2.5, 0], [-2.5, 0], [0, 2.5], [0, -2.5]].map(([dx, dy]) => [x + 0.5 + dx, y + 0.5 + dy]);
        if (around.every(([px, py]) => document.elementFromPoint(px, py) === band &&
            !band.isPointInStroke(new DOMPoint(px, py)))) return [x, y];
      }
  }
  return null;
}, run);
const viewText = page => page.locator('#view').textContent();
const viewRange = async page => (await viewText(page)).match(/theta (-?[0-9.]+) to (-?[0-9.]+)/).slice(1).map(Number);
const thetaLabels = (page, panel) => page.locator(`#panel-${panel} .theta-label`).allTextContents();

{
  // Hover: a spline passes through its stations, so at theta 350 the page
  // reads the deck's values there.
  const { page, outside, errors } = await open(page1);
  const numbers = single.deck.split('\n').map(line => line.trim().split(/\s+/).map(Number));
  const stations = numbers.filter(row => row.length === 2 && row[0] === 350);
  const expected = stations.map(row => String(Number(row[1].toPrecision(6))));
  const at = await spot(page, 1, 350);
  await page.mouse.move(at.x, at.y);
  const tip = await page.locator('#tip').textContent();
  const theta = Number(tip.match(/theta (-?[0-9.]+)/)[1]);
  check(Math.abs(theta - 350) < 0.3, `hover at theta 350 shows theta ${theta}`);
  check(tip.includes(`Area ${expected[0]},`), `hover shows the Area station value ${expected[0]}: ${tip}`);
  check(tip.includes(`A/R ${expected[1]},`), `hover shows the A/R station value ${expected[1]}`);
  check(await page.locator('.tip-run').count() === 1, 'hover shows one line for the one run');

  // Zoom: three wheel steps in at theta 180 narrow the view to 0.8^3 of it
  // around 180; the ticks follow; the reset brings 0 to 360 back.
  const before = await thetaLabels(page, 1);
  const middle = await spot(page, 1, 180);
  await page.mouse.move(middle.x, middle.y);
  for (let k = 0; k < 3; ++k) await page.mouse.wheel(0, -100);
  const [low, high] = await viewRange(page);
  check(Math.abs((high - low) - 360 * 0.512) < 0.2 && low < 180 && high > 180,
    `wheel zooms to ${low} to ${high} (184.32 degrees around 180)`);
  const zoomed = await thetaLabels(page, 3);
  check(JSON.stringify(zoomed) !== JSON.stringify(before) && Number(zoomed[0]) >= low && Number(zoomed.at(-1)) <= high,
    `the theta ticks follow the zoom: ${zoomed.join(' ')}`);
  // Drag: 89 pixels to the left move the view by a tenth of its width.
  await page.mouse.down();
  await page.mouse.move(middle.x - 89 * middle.scale, middle.y, { steps: 4 });
  await page.mouse.up();
  const [panLow, panHigh] = await viewRange(page);
  check(Math.abs(panLow - (low + (high - low) / 10)) < 0.15 && Math.abs((panHigh - panLow) - (high - low)) < 0.15,
    `a drag pans from ${low} to ${panLow}`);
  await page.click('#reset');
  check(await viewText(page) === 'theta 0.0 to 360.0', `the reset restores the view: ${await viewText(page)}`);
  check(JSON.stringify(await thetaLabels(page, 1)) === JSON.stringify(before), 'the reset restores the ticks');

  // A range row: the report's unusual Area samples, grouped where they are
  // neighbours (11 samples per station interval), give the first row.
  const samples = rowsUnder(single.report, '\nd2x By Analytical method:\n').length - 1;
  const spacing = 360 / (samples - 1);
  const unusual = rowsUnder(single.report, '\nUnusual Derivative points\n').map(row => row[0]);
  let end = 1;
  while (end < unusual.length && unusual[end] - unusual[end - 1] <= 1.5 * spacing) ++end;
  const [first, last] = [unusual[0], unusual[end - 1]];
  const row = page.locator('#ranges tbody tr').first();
  const cells = await row.locator('td').allTextContents();
  check(Number(cells[2]) === first && Number(cells[3]) === last && Number(cells[4]) === end,
    `the first range row is ${first} to ${last}, ${end} samples: ${cells.join(' | ')}`);
  await row.click();
  const [jumpLow, jumpHigh] = await viewRange(page);
  check(jumpLow <= first && jumpHigh >= last && jumpHigh - jumpLow <= 2 * (last - first) + 1.01,
    `the row brings ${first} to ${last} into view: ${jumpLow} to ${jumpHigh}`);
  const inView = await page.$$eval('#panel-3 circle.unusual', (circles, [left, right]) =>
    circles.filter(c => +c.getAttribute('cx') >= left && +c.getAttribute('cx') <= right).length, [90, 980]);
  check(inView >= Math.min(end, 2), `markers of the range are drawn in view (${inView})`);
  check(outside.length === 0, `the page loads nothing from outside: ${outside.join(' ')}`);
  check(errors.length === 0, `the page runs without errors: ${errors.join(' ')}`);
}

{
  // A legend click hides one run's paths and markers, a second shows them again.
  const { page, errors } = await open(pageN);
  const count = selector => page.locator(selector).count();
  const pathsBefore = await count('path.curve[data-run="1"]');
  check(pathsBefore > 0, `run 2 has ${pathsBefore} paths`);
  await page.click('.legend[data-run="1"] text');
  check(await count('path.curve[data-run="1"]') === 0 && await count('circle.unusual[data-run="1"]') === 0,
    'a legend click hides run 2');
  check(await count('path.curve[data-run="0"]') > 0, 'the other runs stay');
  const at = await spot(page, 1, 90);
  await page.mouse.move(at.x, at.y);
  const lines = await page.locator('.tip-run').evaluateAll(lines => lines.map(l => l.dataset.run));
  check(JSON.stringify(lines) === '["0","2","3"]', `the read-out leaves the hidden run out: ${lines}`);
  await page.click('.legend[data-run="1"] text');
  check(await count('path.curve[data-run="1"]') === pathsBefore, 'a second click shows run 2 again');
  check(errors.length === 0, `the comparison page runs without errors: ${errors.join(' ')}`);
}

{
  // The page's markers are drawn by its script from the data it carries:
  // their titles (what hovering shows) give each theta and value with the
  // report's digits.  The unusual thetas have nine significant digits
  // (108.181702), the A/R values seven (5.229344).
  const { page, errors } = await open(page1);
  const panels = [[2, '\nUnusual AoverR \n'], [3, '\nUnusual Derivative points\n'],
    [4, '\nUnusual Derivative points for A_overR\n']];
  for (const [panel, header] of panels) {
    const rows = rowsUnder(single.report, header);
    const titles = await page.locator(`#panel-${panel} circle.unusual title`).allTextContents();
    const shown = titles.map(title => title.match(/, theta ([-0-9.]+), value ([-0-9.]+), /)).filter(Boolean)
      .map(m => m.slice(1).map(Number));
    const wrong = shown.filter(([theta, value]) => !rows.some(row => row[0] === theta && row[1] === value));
    check(rows.length > 0 && shown.length === rows.length && wrong.length === 0,
      `panel ${panel}: the ${titles.length} marker titles give the report's ${rows.length} thetas and values: ` +
      `${wrong.slice(0, 3).map(w => w.join(' ')).join(', ')}`);
  }
  check(errors.length === 0, `the page runs without errors: ${errors.join(' ')}`);
}

{
  // Zoomed in, the Area line runs to both edges of the plot: it is drawn
  // from the sample before the view to the sample after it, so it enters
  // and leaves through the edges.  The view is read off the theta axis as
  // drawn, the samples from the report; a drag puts the nearest sample
  // inside each edge half a sample spacing in, so a line that began or
  // ended at it would leave the pixels next to the edge blank.
  const { page, errors } = await open(page1);
  const samples = rowsUnder(single.report, '');
  const stations = single.deck.split('\n').map(line => line.trim().split(/\s+/).map(Number))
    .filter(row => row.length === 2 && row.every(Number.isFinite)).map(row => row[0]);
  const at = await spot(page, 1, 60);
  await page.mouse.move(at.x, at.y);
  for (let k = 0; k < 13; ++k) await page.mouse.wheel(0, -100);  // 360 x 0.8^13: 19.8 degrees
  const measure = () => page.evaluate(() => {
    const panel = document.getElementById('panel-1'), box = e => e.getBoundingClientRect();
    const ticks = [...panel.querySelectorAll('.theta-axis .grid')].map(l => (box(l).left + box(l).right) / 2);
    const thetas = [...panel.querySelectorAll('.theta-axis .theta-label')].map(t => Number(t.textContent));
    const levels = [...panel.querySelectorAll(':scope > line.grid')].map(l => (box(l).top + box(l).bottom) / 2);
    const values = [...panel.querySelectorAll(':scope > text.value-label')].map(t => Number(t.textContent));
    const frame = box(panel.querySelector('.frame'));
    return { ticks, thetas, levels, values, left: frame.left, right: frame.right, top: frame.top, bottom: frame.bottom };
  });
  for (const edge of ['left', 'right']) {
    let m, perDegree, v0, v1, inside, gap, spacing;
    for (let attempt = 0; attempt < 3; ++attempt) {
      m = await measure();
      perDegree = (m.ticks.at(-1) - m.ticks[0]) / (m.thetas.at(-1) - m.thetas[0]);
      v0 = m.thetas[0] - (m.ticks[0] - m.left) / perDegree;
      v1 = v0 + (m.right - m.left) / perDegree;
      inside = edge === 'left' ? samples.findIndex(s => s[0] >= v0) : samples.findLastIndex(s => s[0] <= v1);
      const outside = inside + (edge === 'left' ? -1 : 1);
      spacing = Math.abs(samples[inside][0] - samples[outside][0]) * perDegree;
      gap = (edge === 'left' ? samples[inside][0] - v0 : v1 - samples[inside][0]) * perDegree;
      if (Math.abs(gap - spacing / 2) <= spacing / 8) break;
      // Dragging left by d pixels moves every sample d pixels left.
      const d = edge === 'left' ? gap - spacing / 2 : spacing / 2 - gap;
      await page.mouse.move(at.x, at.y);
      await page.mouse.down();
      await page.mouse.move(at.x - d, at.y, { steps: 4 });
      await page.mouse.up();
    }
    await page.mouse.move(2, 2);  // no cursor line or read-out over the plot
    const x = edge === 'left' ? Math.round(m.left) + 2 : Math.round(m.right) - 3;
    const theta = v0 + (x + 0.5 - m.left) / perDegree;
    const k = samples.findLastIndex(s => s[0] <= theta);
    const [[t0, a0], [t1, a1]] = [samples[k], samples[k + 1]];
    const value = a0 + (a1 - a0) * (theta - t0) / (t1 - t0);
    const y = m.levels[0] + (value - m.values[0]) * (m.levels.at(-1) - m.levels[0]) / (m.values.at(-1) - m.values[0]);
    const clear = stations.every(s => Math.abs(m.left + (s - v0) * perDegree - x) > 6);
    check(spacing > 30 && Math.abs(gap - spacing / 2) <= spacing / 4 && clear,
      `${edge} edge: the nearest sample inside lies ${gap.toFixed(1)} of ${spacing.toFixed(1)} pixels in, no station near`);
    const top = Math.round(y) - 3;
    const column = decodePng(await page.screenshot({ clip: { x, y: top, width: 1, height: 7 } }));
    // How much of each pixel the line's colour covers over white; the line,
    // 1.4 pixels wide, covers about as much of a column it crosses.
    const colours = [...Array(7).keys()].map(row => column.at(0, row));
    const line = rgb('#1f5fbf');
    const covered = colours.map(c => {
      const part = c.reduce((sum, v, k) => sum + (255 - v) / (255 - line[k]), 0) / 3;
      return near(c, line.map(v => 255 + part * (v - 255)), 20) ? part : 0;
    }).reduce((a, b) => a + b, 0);
    check(covered > 1,
      `${edge} edge: at theta ${theta.toFixed(3)} the line is drawn at y ${y.toFixed(1)} (${covered.toFixed(2)} pixels): ` +
      colours.map(c => c.join(',')).join(' '));
  }
  check(errors.length === 0, `the page runs without errors: ${errors.join(' ')}`);
}

{
  // The page's script draws each unusual sample in a marker of its class,
  // also where two classes fall on one pixel.  361 stations a degree apart
  // on 4 + theta^2 / 100, the one at theta 4 raised by 0.5: Tarnwick's end
  // zone reaches to the third station, theta 2, and the raised station, a
  // suspect neither in the zone nor next to it, leaves the flags there end
  // effects up to theta 2 and findings past it, a quarter pixel apart at
  // nearly the same Area.
  const dir = path.join(scratch, 'one-pixel');
  fs.mkdirSync(dir);
  let rows = '';
  for (let i = 0; i <= 360; ++i) rows += `${i} ${(4 + 0.01 * i * i + (i === 4 ? 0.5 : 0)).toFixed(4)}\n`;
  fs.writeFileSync(path.join(dir, PROGRAMS.tarnwick.deck), 'one pixel, two classes\nsecond line\nthird line\n361\n' +
    rows + 'AoverR_points\n361\n' + rows + 'Area_factor\n1\nRatio_factor\n1\nTT_position\n350\n');
  const done = spawnSync(tarnwick, ['--json'], { cwd: dir });
  if (done.status !== 0) throw new Error(`one-pixel: Tarnwick ended with ${done.status}`);
  const results = JSON.parse(fs.readFileSync(path.join(dir, 'Results_Tarnwickflow.json'), 'utf8'));
  const { page, errors } = await open(plot([dir], 'one-pixel.html'));
  for (const [panel, curve] of [[1, 'area'], [3, 'area'], [2, 'ratio'], [4, 'ratio']]) {
    const expected = {};
    for (const kind of results.curves[curve].unusual.class) expected[kind] = (expected[kind] || 0) + 1;
    const drawn = {};
    for (const title of await page.locator(`#panel-${panel} .unusual title`).allTextContents()) {
      const kind = title.slice(title.lastIndexOf(', ') + 2), many = title.match(/, ([0-9]+) samples, /);
      drawn[kind] = (drawn[kind] || 0) + (many ? Number(many[1]) : 1);
    }
    const sorted = counts => JSON.stringify(Object.entries(counts).sort());
    check(expected['end effect'] > 0 && expected.finding > 0 && sorted(drawn) === sorted(expected),
      `panel ${panel}: the markers hold each class's samples: ${sorted(drawn)}, the results file ${sorted(expected)}`);
  }
  check(errors.length === 0, `the page runs without errors: ${errors.join(' ')}`);
}

{
  // The comparison SVG as the browser lays it out: no text box overlaps
  // another, no TT label overlaps a plot, every legend line fits the width;
  // each run's colour at an unusual marker no other mark lies near, in the
  // browser's pixels and in flowplot's PNG.
  const { page } = await open(svgN);
  const layout = await page.evaluate(() => {
    const box = e => { const r = e.getBoundingClientRect(); return { x0: r.left, y0: r.top, x1: r.right, y1: r.bottom }; };
    const texts = [...document.querySelectorAll('text')].filter(t => t.textContent.trim())
      .map(t => ({ text: t.textContent, box: box(t), tt: t.classList.contains('tt-label'), legend: !!t.closest('.legend') }));
    const frames = [...document.querySelectorAll('.frame')].map(box);
    const marks = [...document.querySelectorAll('circle.unusual, circle.point, rect.by-rule')].map((e, index) => ({
      index, kind: e.getAttribute('class'), finding: e.dataset.kind === 'finding', run: e.dataset.run,
      x: e.tagName === 'rect' ? +e.getAttribute('x') + 3 : +e.getAttribute('cx'),
      y: e.tagName === 'rect' ? +e.getAttribute('y') + 3 : +e.getAttribute('cy') }));
    const swatches = [...document.querySelectorAll('.legend .swatch')].map(s => s.getAttribute('stroke'));
    const svg = document.querySelector('svg');
    return { texts, frames, marks, swatches, width: +svg.getAttribute('width'), height: +svg.getAttribute('height') };
  });
  const overlap = (a, b) => Math.min(a.x1, b.x1) - Math.max(a.x0, b.x0) > 0.5 && Math.min(a.y1, b.y1) - Math.max(a.y0, b.y0) > 0.5;
  const clashes = [];
  layout.texts.forEach((a, i) => layout.texts.slice(i + 1).forEach(b => { if (overlap(a.box, b.box)) clashes.push(`"${a.text}" / "${b.text}"`); }));
  check(clashes.length === 0, `no text overlaps another: ${clashes.slice(0, 5).join(', ')}`);
  const onPlots = layout.texts.filter(t => t.tt && layout.frames.some(f => overlap(t.box, f)));
  check(layout.texts.filter(t => t.tt).length === 4 * 3 && onPlots.length === 0,
    `the 12 TT labels lie off the plots: ${onPlots.map(t => t.text).join(', ')}`);
  const wide = layout.texts.filter(t => t.legend && t.box.x1 > layout.width);
  check(wide.length === 0, `every legend line fits the width: ${wide.map(t => t.text).join(', ')}`);

  const shot = decodePng(await page.screenshot({ clip: { x: 0, y: 0, width: layout.width, height: layout.height } }));
  const png = decodePng(fs.readFileSync(pngN));
  check(png.width === layout.width && png.height === layout.height, `the PNG is ${png.width} x ${png.height}`);
  for (let run = 0; run < compared.length; ++run) {
    // A marker whose middle nothing drawn later covers in another colour:
    // no dot (radius 2.6) within 4 pixels, no marker (radius 5.5 with its
    // ring) within 6, except markers of its own run whose fill (radius 3.5)
    // covers the middle with the same colour.
    const alone = layout.marks.find(m => m.kind === 'unusual' && m.finding && m.run === String(run) &&
      layout.marks.every(o => {
        if (o.index <= m.index) return true;
        const distance = Math.hypot(o.x - m.x, o.y - m.y);
        if (o.kind !== 'unusual') return distance > 4;
        return distance > 6 || (o.run === m.run && distance < 3.2);
      }));
    const colour = rgb(layout.swatches[run]);
    if (!alone) {
      // Its flags overlap: a band in its colour, seen where nothing else is drawn over it.
      const inside = await bandPixel(page, run);
      check(inside !== null, `run ${run + 1} has a marker or a band apart from the others`);
      if (inside === null) continue;
      const [x, y] = inside;
      check(near(shot.at(x, y), colour), `run ${run + 1}: the browser shows ${shot.at(x, y)} in its band at ${x},${y}, its colour ${colour}`);
      check(near(png.at(x, y), colour), `run ${run + 1}: the PNG shows ${png.at(x, y)} in its band at ${x},${y}, its colour ${colour}`);
      continue;
    }
    const [x, y] = [Math.floor(alone.x), Math.floor(alone.y)];
    check(near(shot.at(x, y), colour), `run ${run + 1}: the browser shows ${shot.at(x, y)} at ${x},${y}, its colour ${colour}`);
    check(near(png.at(x, y), colour), `run ${run + 1}: the PNG shows ${png.at(x, y)} at ${x},${y}, its colour ${colour}`);
    // The ring around it is red, 3.5 to 5.5 pixels from its middle, on one
    // side at least (a marker of its own run may lie over the others).
    const sides = [[Math.floor(alone.x + 4), y], [Math.floor(alone.x - 4), y], [x, Math.floor(alone.y + 4)],
      [x, Math.floor(alone.y - 4)]];
    const red = image => sides.some(at => near(image.at(...at), [224, 0, 0], 70));
    check(red(shot) && red(png), `run ${run + 1}: a red ring around ${x},${y}`);
  }
}

{
  // Colours as drawn: each run's TT labels and its findings show the run's
  // colour as computed by the browser, in the page and in the SVG, and the
  // PNG's pixels of each TT label are of that colour.
  const colours = ['#1f5fbf', '#2a9d3a', '#8e44ad', '#e08a00'];
  const css = hex => `rgb(${rgb(hex).join(', ')})`;
  for (const file of [pageN, svgN]) {
    const { page } = await open(file);
    const fills = await page.evaluate(() => [...document.querySelectorAll('.tt-label, .unusual[data-kind="finding"], .unusual-band[data-kind="finding"]')]
      .map(e => ({ run: Number(e.dataset.run), label: e.classList.contains('tt-label'), fill: getComputedStyle(e).fill })));
    for (let run = 0; run < compared.length; ++run) {
      const own = fills.filter(f => f.run === run);
      const wrong = own.filter(f => f.fill !== css(colours[run]));
      check(own.filter(f => f.label).length === 3 && own.some(f => !f.label) && wrong.length === 0,
        `${path.basename(file)}: run ${run + 1}'s TT labels and marks are filled ${css(colours[run])}: ${wrong.map(f => f.fill).join(' ')}`);
    }
    if (file !== svgN) continue;
    const boxes = await page.evaluate(() => [...document.querySelectorAll('.tt-label')].map(t => {
      const r = t.getBoundingClientRect();
      return { run: Number(t.dataset.run), x0: Math.floor(r.left), y0: Math.floor(r.top), x1: Math.ceil(r.right), y1: Math.ceil(r.bottom) };
    }));
    const png = decodePng(fs.readFileSync(pngN));
    for (const box of boxes) {
      let inked = 0, own = 0;
      for (let y = box.y0; y < box.y1; ++y)
        for (let x = box.x0; x < box.x1; ++x) {
          const c = png.at(x, y);
          if (Math.min(...c) > 200) continue;  // paper or a soft edge
          ++inked;
          // The colour over white in part, as a soft edge draws it: grey
          // text would not fit.
          const colour = rgb(colours[box.run]), k = [0, 1, 2].reduce((a, b) => 255 - colour[b] > 255 - colour[a] ? b : a);
          const part = Math.min(1, (255 - c[k]) / (255 - colour[k]));
          if (near(c, colour.map(v => 255 + part * (v - 255)), 30)) ++own;
        }
      check(inked > 20 && own > inked * 0.9, `the PNG's TT label of run ${box.run + 1}: ${own} of ${inked} inked pixels in its colour`);
    }
  }
}

// The value axis of a panel as drawn: value of a page y, and the labels.
const valueAxis = (page, panel) => page.evaluate(panel => {
  const p = document.getElementById('panel-' + panel), box = e => e.getBoundingClientRect();
  const levels = [...p.querySelectorAll(':scope > line.grid')].map(l => (box(l).top + box(l).bottom) / 2);
  const labels = [...p.querySelectorAll(':scope > text.value-label')].map(t => t.textContent);
  const frame = box(p.querySelector('.frame'));
  return { levels, labels, top: frame.top, bottom: frame.bottom, left: frame.left, right: frame.right };
}, panel);

{
  // Zoomed into about 180 to 220 degrees, the Area axis follows the samples
  // there (the reports' rows) and every one of them lies inside the panel;
  // hiding all runs but the seven-interval Oxmere run narrows its A/R
  // second-derivative axis (its d2 stays within a band width or so); the
  // reset brings the first axes back.
  const { page, errors } = await open(pageN);
  const before = await valueAxis(page, 1), d2before = await valueAxis(page, 4);
  const at = await spot(page, 1, 200);
  await page.mouse.move(at.x, at.y);
  for (let k = 0; k < 10; ++k) await page.mouse.wheel(0, -100);  // 360 x 0.8^10: 38.7 degrees around 200
  const [low, high] = await viewRange(page);
  const zoomed = await valueAxis(page, 1);
  check(low > 170 && high < 230 && JSON.stringify(zoomed.labels) !== JSON.stringify(before.labels),
    `zoomed to ${low} to ${high}, the Area axis reads ${zoomed.labels.join(' ')} (before ${before.labels.join(' ')})`);
  const y = value => zoomed.levels[0] + (value - Number(zoomed.labels[0])) *
    (zoomed.levels.at(-1) - zoomed.levels[0]) / (Number(zoomed.labels.at(-1)) - Number(zoomed.labels[0]));
  // The Area samples: Tarnwick's first rows, Oxmere's under its data points.
  const areaRows = r => r.report.startsWith('Control Points are:') ? rowsUnder(r.report, 'Data Points are:\nTheta\t\tA\n') : rowsUnder(r.report, '');
  const visible = compared.flatMap(r => areaRows(r).filter(row => row[0] >= low && row[0] <= high));
  const outside = visible.filter(row => y(row[1]) < zoomed.top - 0.5 || y(row[1]) > zoomed.bottom + 0.5);
  const lowest = Math.min(...visible.map(r => r[1])), highest = Math.max(...visible.map(r => r[1]));
  check(visible.length > 50 && outside.length === 0 && y(highest) < zoomed.top + 0.25 * (zoomed.bottom - zoomed.top),
    `all ${visible.length} visible Area samples (${lowest} to ${highest}) lie inside the panel, filling it: ${outside.slice(0, 3).join(' ')}`);
  await page.click('#reset');
  check(JSON.stringify((await valueAxis(page, 1)).labels) === JSON.stringify(before.labels), 'the reset restores the Area axis');
  for (const run of [0, 1, 3]) await page.click(`.legend[data-run="${run}"] text`);
  const alone = await valueAxis(page, 4);
  const span = a => Number(a.labels.at(-1)) - Number(a.labels[0]);
  check(span(alone) <= span(d2before) / 2, `one run shown, the A/R d2 axis reads ${alone.labels.join(' ')} (all runs: ${d2before.labels.join(' ')})`);
  for (const run of [0, 1, 3]) await page.click(`.legend[data-run="${run}"] text`);
  check(JSON.stringify((await valueAxis(page, 4)).labels) === JSON.stringify(d2before.labels), 'showing them again restores it');
  // A curve that never goes below zero: the Area axis starts at 0.
  check(Number(before.labels[0]) === 0, `the Area axis starts at ${before.labels[0]}`);

  // The hover box lies beside the cursor's line at every place: every value
  // it reads lies on that line.
  for (const theta of [5, 120, 200, 300, 355]) {
    const q = await spot(page, 3, theta);
    await page.mouse.move(q.x, q.y);
    const box = await page.locator('#tip').boundingBox();
    check(box && (box.x > q.x + 4.5 || box.x + box.width < q.x - 4.5),
      `at theta ${theta} the hover box (${box && box.x.toFixed(0)} to ${box && (box.x + box.width).toFixed(0)}) keeps off x ${q.x.toFixed(0)}`);
  }
  check(errors.length === 0, `the page runs without errors: ${errors.join(' ')}`);
}

{
  // A TT line at 360 (the guide's Oxmere deck) shows inside the frame: in
  // the browser and in the PNG, the column just inside the right edge has
  // the run's dashes, 7 on and 4 off, over the plot's height.
  const deckTT = Number(compared[3].deck.trim().split(/\s+/).at(-1));  // the deck's last value
  const { page } = await open(svgN);
  const frame = await page.evaluate(() => {
    const r = document.querySelector('#panel-1 .frame').getBoundingClientRect();
    return { right: r.right, top: r.top, bottom: r.bottom };
  });
  const shot = decodePng(await page.screenshot({ clip: { x: 0, y: 0, width: 1000, height: Math.ceil(frame.bottom) + 2 } }));
  const png = decodePng(fs.readFileSync(pngN));
  for (const [name, image] of [['browser', shot], ['PNG', png]]) {
    let best = 0;
    for (const x of [Math.floor(frame.right) - 3, Math.floor(frame.right) - 2]) {
      let dashed = 0;
      for (let y = Math.ceil(frame.top) + 2; y < frame.bottom - 2; ++y) if (near(image.at(x, y), rgb('#e08a00'), 70)) ++dashed;
      best = Math.max(best, dashed);
    }
    const height = frame.bottom - frame.top;
    check(deckTT === 360 && best > height * 0.4, `${name}: the TT line at ${deckTT} shows in ${best} of ${height.toFixed(0)} pixels inside the frame`);
  }
}

{
  // The range table shows the results file's ranges as it gives them, and
  // the suspect stations written into a results file are drawn and listed:
  // station 2 of the one-pixel deck, as if found there (theta 2, Area 4.54 where 4.04 is fair).
  const dir = path.join(scratch, 'one-pixel');
  const file = path.join(dir, 'Results_Tarnwickflow.json');
  const results = JSON.parse(fs.readFileSync(file, 'utf8'));
  const { page } = await open(path.join(scratch, 'one-pixel.html'));
  const rows = await page.locator('#ranges tbody tr').evaluateAll(rows => rows.map(r => [...r.cells].map(c => c.textContent)));
  const expected = ['area', 'ratio'].flatMap(c => results.curves[c].ranges.map(r => [c === 'area' ? 'Area' : 'A/R', r.first, r.last, r.samples]));
  const shown = rows.map(r => [r[1], Number(r[2]), Number(r[3]), Number(r[4])]);
  const same = shown.length === expected.length && expected.every((e, k) =>
    e[0] === shown[k][0] && Math.abs(e[1] - shown[k][1]) <= 5.001e-7 && Math.abs(e[2] - shown[k][2]) <= 5.001e-7 && e[3] === shown[k][3]);
  check(same, `the range table holds the results file's ${expected.length} ranges: ${JSON.stringify(shown)} / ${JSON.stringify(expected)}`);

  // The A/R curve's own suspect (the raised station) is taken out, so the
  // page lists the one written here.
  results.curves.area.suspects = { station: [2], theta: [2], value: [4.54], fair: [4.04] };
  results.curves.ratio.suspects = { station: [], theta: [], value: [], fair: [] };
  fs.writeFileSync(file, JSON.stringify(results));
  for (const out of ['suspect.html', 'suspect.svg']) {
    const { page: view } = await open(plot([dir], out));
    const drawn = await view.evaluate(() => [...document.querySelectorAll('#panel-1 .suspect')].map(g => {
      const circle = g.querySelector('circle'), line = g.querySelector('line'), style = getComputedStyle(circle);
      const c = circle.getBoundingClientRect(), l = line.getBoundingClientRect();
      return { fill: style.fill, stroke: style.stroke, lineStroke: getComputedStyle(line).stroke, cx: (c.left + c.right) / 2, cy: (c.top + c.bottom) / 2,
        lineTop: l.top, lineBottom: l.bottom, title: g.querySelector('title').textContent };
    }));
    const axis = await valueAxis(view, 1);
    const y = value => axis.levels[0] + (value - Number(axis.labels[0])) *
      (axis.levels.at(-1) - axis.levels[0]) / (Number(axis.labels.at(-1)) - Number(axis.labels[0]));
    const x = axis.left + 2 / 360 * (axis.right - axis.left);
    const s = drawn[0];
    check(drawn.length === 1 && s.fill === 'none' && s.stroke === 'rgb(31, 95, 191)' && s.lineStroke === s.stroke &&
      Math.abs(s.cx - x) < 1 && Math.abs(s.cy - y(4.04)) < 1 && Math.abs(s.lineTop - y(4.54)) < 1.5 && Math.abs(s.lineBottom - y(4.04)) < 1.5,
      `${out}: the suspect is a hollow marker in the run's colour at the fair value with a line to the station: ${JSON.stringify(s)}`);
    // (4.54 - 4.04) / 4.04 = 12.376 %
    check(s && /value 4\.540000, fair 4\.040000 \(\+12\.4 %\)/.test(s.title), `${out}: its title gives both and the difference: ${s && s.title}`);
    if (out.endsWith('.html')) {
      const listed = await view.locator('#suspects tbody tr').evaluateAll(rows => rows.map(r => [...r.cells].map(c => c.textContent)));
      check(listed.length === 1 && Number(listed[0][2]) === 2 && Number(listed[0][3]) === 4.54 && Number(listed[0][4]) === 4.04 &&
        Math.abs(Number(listed[0][5]) - 12.376) < 0.001, `the page's table lists the suspect: ${JSON.stringify(listed)}`);
    }
  }
}

{
  // A straight line of 100,001 stations at factor 3: tens of thousands of
  // rounding-noise flags in scattered pixels.  Its SVG stays under 1 MB and
  // its page under 8 MB, and in the browser every flagged sample the report
  // lists lies inside a mark of its panel (a circle, a capsule or a band),
  // in the SVG and in the page as its script draws it.  Each place is found
  // from the panel's frame (0 to 360 across) and its value axis as drawn.
  const dir = path.join(scratch, 'line');
  fs.mkdirSync(dir);
  const stations = 100001, parts = ['Straight line: 100001 stations per curve\nsecond line\nthird line\n'];
  for (const slope of [5, 0.05]) {
    parts.push((slope === 5 ? '' : 'AoverR_points\n') + stations + '\n');
    for (let i = 0; i < stations; ++i) {
      const theta = 360 * i / (stations - 1);
      parts.push(theta.toFixed(6) + ' ' + (1 + slope * theta).toFixed(6) + '\n');
    }
  }
  parts.push('Area_factor\n3\nRatio_factor\n3\nTT_position\n350\n');
  fs.writeFileSync(path.join(dir, PROGRAMS.tarnwick.deck), parts.join(''));
  const done = spawnSync(tarnwick, [], { cwd: dir });
  if (done.status !== 0) throw new Error(`line: Tarnwick ended with ${done.status}`);
  const report = fs.readFileSync(path.join(dir, PROGRAMS.tarnwick.report), 'utf8');
  // The rows under a header, read without splitting the whole report.
  const flagged = header => {
    const rows = [];
    let at = report.indexOf(header) + header.length;
    for (let end = report.indexOf('\n', at); end > at && /^-?[0-9]/.test(report[at]); at = end + 1, end = report.indexOf('\n', at))
      rows.push(report.slice(at, end).trim().split(/\s+/).map(Number));
    return rows;
  };
  const places = { 1: flagged('\nUnusual Area\n'), 2: flagged('\nUnusual AoverR \n'),
    3: flagged('\nUnusual Derivative points\n'), 4: flagged('\nUnusual Derivative points for A_overR\n') };
  const total = Object.values(places).reduce((n, rows) => n + rows.length, 0);
  const svgFile = plot([dir], 'line.svg'), pageFile = plot([dir], 'line.html');
  const sizes = [fs.statSync(svgFile).size, fs.statSync(pageFile).size];
  check(total > 40000 && sizes[0] < 1e6 && sizes[1] < 8e6,
    `the straight line's ${total} flags: SVG ${sizes[0]} bytes (under 1 MB), page ${sizes[1]} (under 8 MB)`);
  for (const file of [svgFile, pageFile]) {
    const { page, errors } = await open(file);
    await page.setViewportSize({ width: 1100, height: 1800 });
    const result = await page.evaluate(places => {
      const out = {};
      for (const [panel, rows] of Object.entries(places)) {
        const p = document.getElementById('panel-' + panel), box = e => e.getBoundingClientRect();
        const frame = box(p.querySelector('.frame'));
        const levels = [...p.querySelectorAll(':scope > line.grid')].map(l => (box(l).top + box(l).bottom) / 2);
        const labels = [...p.querySelectorAll(':scope > text.value-label')].map(t => Number(t.textContent));
        const y = v => levels[0] + (v - labels[0]) * (levels.at(-1) - levels[0]) / (labels.at(-1) - labels[0]);
        const missed = rows.filter(([theta, value]) => !document.elementsFromPoint(frame.left + theta / 360 * frame.width, y(value))
          .some(e => (e.classList.contains('unusual') || e.classList.contains('unusual-band')) && p.contains(e)));
        out[panel] = { rows: rows.length, marks: p.querySelectorAll('.unusual, .unusual-band').length, missed: missed.slice(0, 3), misses: missed.length };
      }
      return out;
    }, places);
    for (const [panel, r] of Object.entries(result))
      check(r.rows > 0 && r.misses === 0 && r.marks < r.rows,
        `${path.basename(file)}, panel ${panel}: each of the ${r.rows} flags lies inside one of ${r.marks} marks: missed ${r.misses} ${JSON.stringify(r.missed)}`);
    if (file === pageFile) {
      // Its thousands of ranges are listed 500 rows at a time: the next
      // rows replace the first, and one of them still brings its range
      // into view.
      const shown = () => page.$$eval('#ranges tbody tr', rows => rows.map((r, k) => [k, r.offsetParent !== null]).filter(r => r[1]).map(r => r[0]));
      const all = await page.locator('#ranges tbody tr').count(), first = await shown();
      await page.click('#later');
      const next = await shown();
      check(all > 1000 && first.length === 500 && first[0] === 0 && next.length === 500 && next[0] === 500 &&
        await page.locator('#shown').textContent() === `rows 501 to 1000 of ${all}`,
        `the ${all} ranges show 500 at a time: rows ${first[0] + 1} to ${first.at(-1) + 1}, then ${next[0] + 1} to ${next.at(-1) + 1}`);
      const row = page.locator('#ranges tbody tr').nth(600);
      const [low, high] = (await row.locator('td').allTextContents()).slice(2, 4).map(Number);
      await row.click();
      const [viewLow, viewHigh] = await viewRange(page);
      check(viewLow <= low && viewHigh >= high, `row 601 brings ${low} to ${high} into view: ${viewLow} to ${viewHigh}`);
    }
    check(errors.length === 0, `${path.basename(file)} shows without errors: ${errors.join(' ')}`);
  }
}

await browser.close();
if (failures.length) {
  console.error(`${failures.length} checks failed`);
  process.exit(1);
}
