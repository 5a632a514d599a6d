// Debian's chromium, headless, drawing WebGL in software (SwiftShader): the machines the
// pictures are made and tested on have no GPU and no network. Each launch has a fresh
// profile of its own (playwright makes one and removes it), so no earlier run's state
// changes a picture.
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

export const kChromium = process.env.VEXAL_CHROMIUM || '/usr/bin/chromium';
export const kPictureSize = { width: 1280, height: 800 };

export function launch() {
  return chromium.launch({
    executablePath: kChromium,
    headless: true,
    args: [
      '--no-sandbox',
      '--use-gl=angle',
      '--use-angle=swiftshader',
      '--enable-unsafe-swiftshader',
      '--ignore-gpu-blocklist',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--disable-quic',
      '--no-first-run',
      '--no-default-browser-check',
    ],
  });
}

// Opens a page from the file system and waits until it shows the building; collects what
// it says on its console, what it throws and what it asks for beyond itself.
export async function openPage(browser, file, size = kPictureSize, limit = drawingTimeLimit(fs.statSync(file).size)) {
  const page = await browser.newPage({ viewport: size, deviceScaleFactor: 1 });
  const problems = [];
  // A warning is a problem too: three.js says so when the page asks for what it no longer has.
  page.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'warning') problems.push(message.text());
  });
  page.on('pageerror', (error) => problems.push(String(error)));
  const outside = [];
  page.on('request', (request) => {
    if (!/^(file|data|blob):/.test(request.url())) outside.push(request.url());
  });
  await waitUntilDrawn(page, file, limit);
  // A picture of a big building takes its time too: each gets as long as the drawing did.
  page.vexalLimit = limit;
  const info = await page.evaluate(async () => {
    const view = await window.vexalView;
    return view ? { cameras: view.cameras, aspects: view.aspects, layers: view.layers } : null;
  });
  return { page, problems, outside, info };
}

// How long the page may take to draw its building: a base, and more for each megabyte
// of the page (software WebGL on a busy machine reads, decodes and draws about that fast
// at the slowest seen, with room to spare).
export function drawingTimeLimit(pageBytes) {
  return 120000 + Math.ceil(pageBytes / (1 << 20)) * 10000;
}

const kLook = 1000; // ms between two looks at the page's progress

function seconds(ms) {
  return `${Math.round(ms / 1000)} s`;
}

// Waits for the page to say it has drawn the building (window.vexalDrawn), or that it
// could not; a line on standard error each time its stage changes or passes a tenth.
// A page that takes longer than its size allows, or fails, is said in the view's own
// words: what was waited for, for how long, and how far the page came.
async function waitUntilDrawn(page, file, limit) {
  const started = Date.now();
  let said = '';
  let last = { stage: 'Opening the page', fraction: 0 };
  const timedOut = () =>
    new Error(
      `the page ${file} did not say it had drawn the building within ${seconds(limit)}; ` +
        `it was at "${last.stage}", ${Math.round(last.fraction * 100)} %`,
    );
  // The navigation itself is given no time-out of its own: the wait below holds the one.
  const opened = page.goto(pathToFileURL(path.resolve(file)).href, { waitUntil: 'commit', timeout: 0 }).catch(() => {
    throw new Error(`the page ${file} could not be opened in the browser`);
  });
  const left = () => limit - (Date.now() - started);
  // The timer goes with the wait: one left running would keep the process alive to the limit.
  const within = (promise) => {
    let timer;
    const late = new Promise((resolve) => (timer = setTimeout(() => resolve(null), Math.max(left(), 0))));
    return Promise.race([promise, late]).finally(() => clearTimeout(timer));
  };
  if ((await within(opened.then(() => true))) === null) throw timedOut();
  for (;;) {
    // A page busy decoding answers late: the look waits as long as the limit allows.
    const state = await within(
      page
        .evaluate(() => ({
          drawn: window.vexalDrawn === true,
          progress: window.vexalProgress ?? null,
          message: document.getElementById('vexal-message')?.hidden === false
            ? document.getElementById('vexal-message').textContent
            : null,
        }))
        .catch(() => ({ drawn: false, progress: null, message: null })),
    );
    if (state && state.message) throw new Error(`the page ${file} did not show the building: ${state.message}`);
    if (state && state.drawn) {
      console.error(`view: the building is drawn (${seconds(Date.now() - started)})`);
      return;
    }
    if (state && state.progress) last = state.progress;
    const saying = `${last.stage}, ${Math.floor(last.fraction * 10) * 10} %`;
    if (saying !== said) {
      console.error(`view: ${saying} (${seconds(Date.now() - started)})`);
      said = saying;
    }
    if (left() <= 0) throw timedOut();
    await new Promise((resolve) => setTimeout(resolve, Math.min(kLook, Math.max(left(), 0))));
  }
}

// What the page shows, without its panel: the building alone, as the canvas draws it.
// The camera is an index in the page's list of cameras, or -1 for the overview.
export const kOverview = -1;

export async function picture(page, camera) {
  // Through a scene's camera, the picture has that camera's shape where it says one.
  const aspect = await page.evaluate(async (index) => (await window.vexalView).aspects[index] ?? null, camera);
  const height = aspect ? Math.round(kPictureSize.width / Math.min(Math.max(aspect, 0.5), 3)) : kPictureSize.height;
  await page.setViewportSize({ width: kPictureSize.width, height });
  await page.evaluate(async (index) => {
    const view = await window.vexalView;
    view.showPanel(false);
    view.choose(index);
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  }, camera);
  const limit = page.vexalLimit ?? 30000;
  const png = await page.screenshot({ type: 'png', timeout: limit }).catch(() => {
    const through = camera === kOverview ? 'the overview' : `camera ${camera}`;
    throw new Error(`the picture through ${through} was not drawn within ${seconds(limit)}`);
  });
  await page.evaluate(async () => (await window.vexalView).showPanel(true));
  return png;
}
