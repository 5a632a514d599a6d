// Debian's chromium, headless, drawing WebGL in software (SwiftShader): the machines the
// pictures are made and tested on have no GPU and no network. Each launch has a fresh
// profile of its own (playwright makes one and removes it), so no earlier run's state
// changes a picture.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';
import { untilStop } from './stop.mjs';
import { ViewError, words } from './words.mjs';

const kChromium = process.env.VEXAL_CHROMIUM || '/usr/bin/chromium';
export const kPictureSize = { width: 1280, height: 800 };
// How long one step of a page (not its drawing) may take before it is taken for a hang.
const kStepBound = 300000;

// Chromium puts its one socket (org.chromium.Chromium.XXXXXX/SingletonSocket, 46
// characters) in its TMPDIR and stops when the path is longer than a socket's may be (107
// bytes): where the system's temporary folder is that deep, chromium's goes in /tmp.
const kLongestSocket = 107;
const kSocketTail = '/vexal-XXXXXX/org.chromium.Chromium.XXXXXX/SingletonSocket'.length;

function temporaryFolder() {
  const system = os.tmpdir();
  return Buffer.byteLength(system) + kSocketTail <= kLongestSocket ? system : '/tmp';
}

// Chromium leaves folders of its own (org.chromium.Chromium.*) in its TMPDIR when it is
// stopped, and playwright makes its profile there: each launch is given a temporary
// folder of its own, removed when the browser has closed or the process ends, however
// it ends (view/lib/stop.mjs closes the browser first on a stop signal).
export async function launch() {
  const own = fs.mkdtempSync(path.join(temporaryFolder(), 'vexal-'));
  const removeOwn = () => fs.rmSync(own, { recursive: true, force: true, maxRetries: 5 });
  let launching = null;
  // A stop during the launch closes the browser once it is up.
  let forget = untilStop({ close: async () => (await launching?.catch(() => null))?.close(), remove: removeOwn });
  // Playwright makes its folders in the system's temporary folder as the launch begins.
  const system = process.env.TMPDIR;
  process.env.TMPDIR = own;
  let browser;
  try {
    launching = chromium.launch({
      executablePath: kChromium,
      headless: true,
      env: { ...process.env, TMPDIR: own },
      // A stop is the view's to meet (view/lib/stop.mjs): it closes the browser.
      handleSIGINT: false,
      handleSIGTERM: false,
      handleSIGHUP: false,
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
    browser = await launching;
  } catch (error) {
    forget();
    removeOwn();
    throw error;
  } finally {
    if (system === undefined) delete process.env.TMPDIR;
    else process.env.TMPDIR = system;
  }
  // The folder goes once the browser's process has ended (its close waits for that). On
  // an exit without a close, playwright's own exit handler, set by the launch, kills the
  // browser first: the folder is listed again, after it.
  forget();
  forget = untilStop({ close: async () => browser.close(), remove: removeOwn });
  // A page drawing in software WebGL on a small, busy machine answers late: each of its
  // steps (an opening, a click, a wait for an element) may take as long as a hang's bound,
  // where playwright's own is 30 s. The waits for a drawing keep their own limits.
  const newPage = browser.newPage.bind(browser);
  browser.newPage = async (...args) => {
    const page = await newPage(...args);
    page.setDefaultTimeout(kStepBound);
    page.setDefaultNavigationTimeout(kStepBound);
    return page;
  };
  const close = browser.close.bind(browser);
  browser.close = async (...args) => {
    try {
      await close(...args);
    } finally {
      forget();
      try {
        removeOwn();
      } catch {
        // Left to the exit's removal.
        untilStop({ remove: removeOwn });
      }
    }
  };
  return browser;
}

// Every address a page asks for, as it asks; `outside` holds those that are neither the
// page itself nor data: or blob: URLs (the page is made to ask for nothing else).
export function collectRequests(page, file) {
  const self = pathToFileURL(path.resolve(file)).href;
  const requests = { all: [], outside: [] };
  page.on('request', (request) => {
    const url = request.url();
    requests.all.push(url);
    if (url !== self && !/^(data|blob):/i.test(url)) requests.outside.push(url);
  });
  return requests;
}

// Opens a page from the file system and waits until it shows the building; collects what
// it says on its console, what it throws and what it asks for beyond itself. `scale` is the
// device pixels to a window pixel: the window and its layout stay `size`, the pictures
// have that share of its pixels along each side (the tests draw at half, a quarter of the work);
// `init`, a function run in the page before anything of its own (a test's counter).
export async function openPage(browser, file, size = kPictureSize, limit = drawingTimeLimit(fs.statSync(file).size), scale = 1, init = null) {
  const page = await browser.newPage({ viewport: size, deviceScaleFactor: scale });
  if (init) await page.addInitScript(init);
  const problems = [];
  // A warning is a problem too: three.js says so when the page asks for what it no longer has.
  page.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'warning') problems.push(message.text());
  });
  page.on('pageerror', (error) => problems.push(String(error)));
  // A tab the browser ends (out of memory, killed) answers nothing more: said as such.
  page.on('crash', () => (page.vexalEnded = true));
  const { outside } = collectRequests(page, file);
  await waitUntilDrawn(page, file, limit);
  // A picture of a big building takes its time too: each gets as long as the drawing did.
  page.vexalLimit = limit;
  const info = await page.evaluate(async () => {
    const view = await window.vexalView;
    // `partial`: the page's line where it could not hold the whole building, else null.
    return view ? { cameras: view.cameras, aspects: view.aspects, layers: view.layers, partial: view.status().partial } : null;
  });
  return { page, problems, outside, info };
}

// Why a page answers no more, where the browser ended it or ended itself (as its event or
// the `error` its last call met says); else null.
const kTabEnded = 'its tab was ended by the browser (out of memory, or killed)';

function endOf(page, error) {
  if (page.vexalEnded || /\b(?:Target|Page) crashed\b/.test(error?.message ?? '')) return kTabEnded;
  return page.context().browser()?.isConnected() === false ? 'the browser ended (out of memory, or killed)' : null;
}

// The browser's own words for a WebGL context lost or out of memory, and for the draws of
// a try that could not fill its buffers: a page that says it drew only part of the
// building (`partial`) has said what they mean.
export const kContextLostWords = /Context Lost|^\[\.WebGL-|^WebGL: /;


// How long the page may take to draw its building: a base, and more for each megabyte
// of the page (software WebGL on a busy machine reads, decodes and draws about that fast
// at the slowest seen, with room to spare).
function drawingTimeLimit(pageBytes) {
  return 120000 + Math.ceil(pageBytes / (1 << 20)) * 10000;
}

function seconds(ms) {
  return `${Math.round(ms / 1000)} s`;
}

// The page's status (window.vexalView's `status()`), then each change of it as the page
// says it (`statusAfter`), handed to `heard` until it answers true; `within` bounds each
// wait. No look is taken between two changes: the page's own event ends each wait.
async function followStatus(page, heard, within) {
  // A page without the interface says nothing, ever: the wait is the bound's.
  let status = await within(page.evaluate(() => window.vexalView?.status?.() ?? null).then((now) => now ?? new Promise(() => {})));
  while (status && !heard(status)) status = await within(page.evaluate((serial) => window.vexalView.statusAfter(serial), status.serial));
  return status;
}

// Waits, on the page's own word, until its status passes `test` (a function of the
// status: { stage, fraction, drawn, failure, version, times }) and returns that status;
// `limit` (ms) only bounds a page that never gets there. A page that says it failed ends
// the wait at once, unless `test` passes the failure. Without a limit it waits as long as
// the page takes (a benchmark's wait).
export async function untilStatus(page, test, limit = Infinity) {
  let timer;
  const late = new Promise((resolve, reject) => {
    if (limit === Infinity) return;
    timer = setTimeout(() => reject(new Error(`the page's status did not come within ${seconds(limit)}`)), limit);
  });
  let last = null;
  try {
    await Promise.race([
      followStatus(page, (status) => {
        last = status;
        if (test(status)) return true;
        if (status.failure !== null) throw new Error(`the page failed: ${status.failure}`);
        return false;
      }, (promise) => promise),
      late,
    ]);
  } finally {
    clearTimeout(timer);
  }
  return last;
}

// Waits for the page to say it has drawn the building, or that it could not; a line on
// standard error each time its stage changes or passes a tenth. A page that takes longer
// than its size allows, or fails, is said in the view's own words: what was waited for,
// for how long, and how far the page came.
async function waitUntilDrawn(page, file, limit) {
  const started = Date.now();
  let said = '';
  let last = { stage: 'Opening the page', fraction: 0 };
  const timedOut = () =>
    new ViewError(
      words`the page ${file} did not say it had drawn the building within ${seconds(limit)}; ` +
        words`it was at "${last.stage}", ${Math.round(last.fraction * 100)} %`,
    );
  const left = () => limit - (Date.now() - started);
  // The timer goes with the wait: one left running would keep the process alive to the limit.
  const within = (promise) => {
    let timer;
    const late = new Promise((resolve) => (timer = setTimeout(() => resolve(null), Math.max(left(), 0))));
    return Promise.race([promise, late]).finally(() => clearTimeout(timer));
  };
  const say = () => {
    const saying = `${last.stage}, ${Math.floor(last.fraction * 10) * 10} %`;
    if (saying !== said) {
      console.error(words`view: ${saying} (${seconds(Date.now() - started)})`);
      said = saying;
    }
  };
  say();
  // The navigation itself is given no time-out of its own: the wait below holds the one.
  // Its page's module has run once the document is parsed: the interface is there.
  const opened = page.goto(pathToFileURL(path.resolve(file)).href, { waitUntil: 'domcontentloaded', timeout: 0 }).catch(() => {
    throw new ViewError(words`the page ${file} could not be opened in the browser`);
  });
  if ((await within(opened.then(() => true))) === null) throw timedOut();
  const status = await followStatus(
    page,
    (now) => {
      if (now.failure !== null) throw new ViewError(words`the page ${file} did not show the building: ${now.failure}`);
      if (now.drawn) return true;
      last = now;
      say();
      return false;
    },
    within,
  ).catch((error) => {
    if (error instanceof ViewError) throw error;
    const ended = endOf(page, error);
    if (ended) throw new ViewError(words`the page ${file} did not show the building: ${ended} while it was at "${last.stage}"`);
    throw new ViewError(words`the page ${file} did not start: ${error.message.split('\n')[0]}`);
  });
  if (status === null) throw timedOut();
  console.error(`view: the building is drawn (${seconds(Date.now() - started)})`);
}

// What the page shows, without its panel: the building alone, as the canvas draws it.
// The camera is an index in the page's list of cameras, or -1 for the overview.
export const kOverview = -1;

export async function picture(page, camera) {
  // Through a scene's camera, the picture has that camera's shape where it says one.
  // (And its name, for the line that says a picture was not drawn.)
  const { aspect, name } = await page.evaluate(async (index) => {
    const view = await window.vexalView;
    return { aspect: view.aspects[index] ?? null, name: view.cameras[index] ?? null };
  }, camera);
  const height = aspect ? Math.round(kPictureSize.width / Math.min(Math.max(aspect, 0.5), 3)) : kPictureSize.height;
  // One still frame a picture (on a big site each takes minutes in software WebGL): where
  // the window takes a new size, the camera is chosen without a frame first and the new
  // size draws it; else choosing draws it.
  const size = page.viewportSize();
  const resized = size?.width !== kPictureSize.width || size?.height !== height;
  await page.evaluate(
    async ([index, resized]) => {
      const view = await window.vexalView;
      view.showPanel(false);
      if (resized) view.quietly(() => view.choose(index));
      else view.choose(index);
    },
    [camera, resized],
  );
  if (resized) await page.setViewportSize({ width: kPictureSize.width, height });
  // The resize is heard before the browser's next frames: the view has drawn once they are.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  const limit = page.vexalLimit ?? 30000;
  // Named as the picture's line names it: the camera by the scene's name for it.
  const through = camera === kOverview ? 'the overview' : words`the camera ${name ?? `number ${camera + 1}`}`;
  const png = await page.screenshot({ type: 'png', timeout: limit }).catch((error) => {
    const ended = endOf(page, error);
    if (ended) throw new ViewError(`the picture through ${through} was not drawn: ${ended}`);
    throw new ViewError(`the picture through ${through} was not drawn within ${seconds(limit)}`);
  });
  // A drawing lost meanwhile leaves the canvas blank: no picture of it is taken.
  const failure = await page.evaluate(async () => {
    const view = await window.vexalView;
    view.showPanel(true);
    return view.status().failure;
  });
  if (failure !== null) throw new ViewError(words`the picture through ${through} was not drawn: ${failure}`);
  return png;
}
