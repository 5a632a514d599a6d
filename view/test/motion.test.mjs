// The page while the view moves, in headless chromium, on the example house's page made
// from the GLB VEXAL_VIEW_GLB names (ctest runs both): moving frames drawn cheaper (fewer
// pixels, the shadow map kept), and the full still picture once the view stops.
import { after, afterEach, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { kOverview, kPictureSize, launch, openPage } from '../lib/browser.mjs';
import { assertNothingOutside, differingShare, makeHouse } from './house.mjs';

let house;
let browser;
let opened;
let page;

const call = (name, ...args) => page.evaluate(async ([n, a]) => (await window.vexalView)[n](...a), [name, args]);

async function shot() {
  await page.evaluate(async () => {
    (await window.vexalView).showPanel(false);
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  });
  const png = await page.screenshot({ type: 'png', timeout: page.vexalLimit });
  await call('showPanel', true);
  return png;
}

// From now on, each change of quality noted with how the page then draws: its pixel ratio,
// the canvas's width in pixels and whether the shadow map follows the frames.
async function noteQualities() {
  await page.evaluate(async () => {
    const view = await window.vexalView;
    window.vexalQualities = [];
    if (window.vexalNoting) return;
    window.vexalNoting = true;
    const { renderer, motion } = view.tools.view;
    motion.listen((quality) =>
      window.vexalQualities.push({
        quality,
        pixelRatio: renderer.getPixelRatio(),
        width: renderer.domElement.width,
        shadowAutoUpdate: renderer.shadowMap.autoUpdate,
      }),
    );
  });
}

// The qualities noted once the view has stopped: moving and still in turn, still last.
async function qualitiesWhenStill() {
  await page.waitForFunction(() => window.vexalQualities.at(-1)?.quality === 'still', null, { timeout: page.vexalLimit });
  const noted = await page.evaluate(() => window.vexalQualities);
  assert.ok(noted.length >= 2, JSON.stringify(noted));
  noted.forEach((n, i) => assert.equal(n.quality, i % 2 === 0 ? 'moving' : 'still', JSON.stringify(noted)));
  return noted;
}

before(async () => {
  house = makeHouse('vexal-motion-test-');
  browser = await launch();
  opened = await openPage(browser, house.page);
  page = opened.page;
});

after(async () => {
  await browser?.close();
  if (house) fs.rmSync(house.folder, { recursive: true, force: true });
});

afterEach(() => {
  assert.deepEqual(opened.problems.splice(0), []);
  assertNothingOutside({ house: opened });
});

test('an orbit draws moving frames at half the pixels, the shadow map kept; then the still picture as before the orbit', async () => {
  await call('walk', false);
  await call('sun', { own: true }); // shadows: a map the still frames draw anew
  await call('choose', kOverview);
  const before = await shot();
  await noteQualities();
  // Out and back by the same drag: the view ends where it began.
  await page.mouse.move(640, 500);
  await page.mouse.down();
  await page.mouse.move(780, 470, { steps: 6 });
  await page.mouse.move(640, 500, { steps: 6 });
  await page.mouse.up();
  const noted = await qualitiesWhenStill();
  for (const n of noted) {
    const still = n.quality === 'still';
    assert.deepEqual(
      [n.pixelRatio, n.width, n.shadowAutoUpdate],
      still ? [1, kPictureSize.width, true] : [0.5, kPictureSize.width / 2, false],
      JSON.stringify(n),
    );
  }
  const state = await call('motion');
  assert.deepEqual([state.quality, state.pixelRatio, state.shadowAutoUpdate], ['still', 1, true]);
  assert.ok(differingShare(before, await shot()) < 0.002, 'the still picture after the orbit is the one before it');
  await call('sun', null);
});

test('a walk draws moving frames while a key is held, and a still frame once it stops', async () => {
  await call('choose', 2); // the living room's camera, indoors
  await noteQualities();
  await page.keyboard.press('g');
  const start = (await call('walkState')).at;
  // Held until the walk has drawn a frame of its own: a loaded machine draws slowly.
  await page.keyboard.down('ArrowLeft');
  await page.waitForFunction(() => window.vexalQualities.length > 0, null, { timeout: page.vexalLimit });
  await page.keyboard.up('ArrowLeft');
  const noted = await qualitiesWhenStill();
  assert.deepEqual(noted.at(-1).pixelRatio, 1);
  assert.deepEqual((await call('walkState')).at, start, 'the arrow turns the walker where it stands');
  await page.keyboard.press('Escape');
});

test('a moving frame leaves out what is too small to see at its distance, the still frame nothing', async () => {
  await call('choose', kOverview);
  const box = await page.evaluate(() => {
    const r = document.querySelector('canvas').getBoundingClientRect();
    return [r.x + r.width / 2, r.y + r.height / 2];
  });
  await page.mouse.move(...box);
  // Close by, nothing is too small; far off, the furniture is.
  const leftOut = [];
  for (const wheel of [100, 2000, 2000, 2000, 2000]) {
    await noteQualities();
    await page.mouse.wheel(0, wheel);
    await qualitiesWhenStill();
    leftOut.push((await call('motion')).leftOut.objects);
  }
  assert.equal(leftOut[0], 0, `left out: ${leftOut}`);
  assert.ok(leftOut.at(-1) > 0, `left out: ${leftOut}`);
  assert.ok(leftOut.every((n, i) => i === 0 || n >= leftOut[i - 1]), `the farther, the more left out: ${leftOut}`);
  // Every object is there again for the tools: the object list shows none hidden.
  const hidden = await page.evaluate(async () => {
    const view = (await window.vexalView).tools.view;
    const names = [];
    view.root.traverse((o) => o.isMesh && !o.userData.vexalHelper && !o.visible && names.push(o.name));
    return names;
  });
  assert.deepEqual(hidden, []);
});
