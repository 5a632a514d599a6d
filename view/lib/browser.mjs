// Debian's chromium, headless, drawing WebGL in software (SwiftShader): the machines the
// pictures are made and tested on have no GPU and no network. Each launch has a fresh
// profile of its own (playwright makes one and removes it), so no earlier run's state
// changes a picture.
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
export async function openPage(browser, file, size = kPictureSize) {
  const page = await browser.newPage({ viewport: size, deviceScaleFactor: 1 });
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(message.text());
  });
  page.on('pageerror', (error) => problems.push(String(error)));
  const outside = [];
  page.on('request', (request) => {
    if (!/^(file|data|blob):/.test(request.url())) outside.push(request.url());
  });
  // The page's module runs before the document is reported loaded; software WebGL on a
  // busy machine can take its time, so the wait is long.
  await page.goto(pathToFileURL(path.resolve(file)).href, { waitUntil: 'domcontentloaded', timeout: 120000 });
  const info = await page.evaluate(async () => {
    const view = await window.vexalView;
    return view ? { cameras: view.cameras, aspects: view.aspects, layers: view.layers } : null;
  });
  return { page, problems, outside, info };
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
  const png = await page.screenshot({ type: 'png' });
  await page.evaluate(async () => (await window.vexalView).showPanel(true));
  return png;
}
