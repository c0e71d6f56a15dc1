// Opens a flowplot page in the system's Chromium through playwright-core
// (tests/flowplot/page's, after npm ci there) RUNS times, each in a fresh
// page, and prints the median of: the first paint, the load event, and the
// moment the page's script has unpacked its data and drawn (body[data-drawn]),
// in milliseconds from the start of the navigation.
//
// node bench/page_paint.mjs PAGE.html [RUNS]
import path from 'node:path';
import url from 'node:url';

const here = path.dirname(url.fileURLToPath(import.meta.url));
const { chromium } = await import(path.join(here, '..', 'tests', 'flowplot', 'page', 'node_modules', 'playwright-core', 'index.mjs'));
const [file, runs = '5'] = process.argv.slice(2);
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true,
  args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
const context = await browser.newContext({ viewport: { width: 1100, height: 1500 }, deviceScaleFactor: 1 });
// The moment the script marks the page drawn, seen as it happens.
await context.addInitScript(() => {
  new MutationObserver((changes, observer) => {
    if (document.body && document.body.dataset.drawn) { window.drawnAt = performance.now(); observer.disconnect(); }
  }).observe(document, { attributes: true, subtree: true, attributeFilter: ['data-drawn'] });
});
const times = { paint: [], load: [], drawn: [] };
for (let k = 0; k < Number(runs); ++k) {
  const page = await context.newPage();
  await page.goto(url.pathToFileURL(path.resolve(file)).href);
  // A page whose script draws before the load event (flowplot's before it
  // packed its data) is drawn when it has loaded.
  const marks = await page.evaluate(() => [...document.scripts].some(s => s.text.includes('dataset.drawn')));
  if (marks) await page.waitForSelector('body[data-drawn]', { timeout: 60000 });
  const t = await page.evaluate(() => {
    const navigation = performance.getEntriesByType('navigation')[0];
    const paint = performance.getEntriesByName('first-paint')[0];
    return { paint: paint ? paint.startTime : NaN, load: navigation.loadEventStart, drawn: window.drawnAt || navigation.loadEventEnd };
  });
  for (const key in times) times[key].push(t[key]);
  await page.close();
}
await browser.close();
const median = list => [...list].sort((a, b) => a - b)[list.length >> 1];
console.log(`first paint ${median(times.paint).toFixed(0)} ms, load ${median(times.load).toFixed(0)} ms, ` +
  `drawn ${median(times.drawn).toFixed(0)} ms (median of ${runs})`);
