// The page while the view moves, in headless chromium, on the example house's page made
// from the GLB VEXAL_VIEW_GLB names (ctest runs both): moving frames drawn cheaper (fewer
// pixels, the shadow map kept), and the full still picture once the view stops; and on
// generated buildings of two writers, a big mesh's coarse copy for the moving frames.
import { after, afterEach, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { kOverview, kPictureSize, launch, openPage } from '../lib/browser.mjs';
import { kFewestTriangles } from '../page/tools/coarse.js';
import { assertNothingOutside, bin, differingShare, importPage, kBackground, kScale, makeHouse, openPage as openTestPage, pixelsOf } from './house.mjs';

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
    const { renderer } = view.drawing();
    view.on('quality', ({ detail: quality }) =>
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
  opened = await openTestPage(browser, house.page);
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
      // The page draws at kScale of the window's pixels when still, half that while moving.
      still ? [kScale, kPictureSize.width * kScale, true] : [kScale / 2, (kPictureSize.width * kScale) / 2, false],
      JSON.stringify(n),
    );
  }
  const state = await call('motion');
  assert.deepEqual([state.quality, state.pixelRatio, state.shadowAutoUpdate], ['still', kScale, true]);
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
  assert.deepEqual(noted.at(-1).pixelRatio, kScale);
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
    const view = (await window.vexalView).drawing();
    const names = [];
    view.root.traverse((o) => o.isMesh && !o.userData.vexalHelper && !o.visible && names.push(o.name));
    return names;
  });
  assert.deepEqual(hidden, []);
});

// Buildings of two writers, and one too small for a copy: ours, whose polygons share their
// corners, and one whose polygons each have corners of their own, which the simplifier
// cannot join as they come. Each big enough for a mesh or two of more than the fewest
// triangles a copy is made for, and no bigger: software WebGL draws them slowly.
const kCoarseBuildings = [
  { name: 'ours', words: ['--polygons', '45000'], big: true },
  { name: 'faces that share no vertex', words: ['--polygons', '45000', '--own-corners', '--no-images'], big: true },
  { name: 'too small for a copy', words: ['--polygons', '3000', '--own-corners', '--no-images'], big: false },
];
// A copy keeps at most this share of its mesh's triangles.
const kCopyShare = 0.25;
// The moving picture's building, against the still one's from the same eye: the share of
// the pixels either shows as building that both show (half the pixels' side blurs the
// outline a little).
const kSameOutline = 0.9;
// Drawn at the window's own pixels (not the other tests' kScale): the outline's blur is
// judged at the size this share was found at.
const kSmallPicture = { width: 800, height: 500 };

// The pixels that are the building's, not the background's.
function buildingPixels(png) {
  const pixels = pixelsOf(png);
  const mask = new Uint8Array(pixels.count);
  for (let i = 0; i < pixels.count; ++i) mask[i] = pixels.at(i).some((v, c) => Math.abs(v - kBackground[c]) > 6) ? 1 : 0;
  return mask;
}

function sameOutline(a, b) {
  const [ma, mb] = [buildingPixels(a), buildingPixels(b)];
  let [both, either] = [0, 0];
  for (let i = 0; i < ma.length; ++i) {
    both += ma[i] & mb[i];
    either += ma[i] | mb[i];
  }
  return either === 0 ? 0 : both / either;
}

test("a big mesh's coarse copy is made whatever its writer, keeps a share of its triangles, and the moving picture shows the building", async () => {
  const folder = fs.mkdtempSync(path.join(house.folder, 'coarse-'));
  const failures = [];
  for (const row of kCoarseBuildings) {
    execFileSync(path.join(bin, 'vexal-gen'), [...row.words, '--seed', '3', path.join(folder, 'building.VEXAL')], { stdio: 'ignore' });
    importPage(folder, 'building.VEXAL', 'building');
    const { page: p, problems, outside } = await openPage(browser, path.join(folder, 'building.html'), kSmallPicture);
    try {
      const meshes = await p.evaluate(async () => {
        const view = (await window.vexalView).drawing();
        await view.prepared;
        const triangles = (g) => (g.index ? g.index.count : g.attributes.position.count) / 3;
        const out = [];
        view.root.traverse((o) => {
          if (!o.isMesh || o.userData.vexalHelper) return;
          const copy = view.coarse.get(o.geometry);
          let named = o;
          while (named.parent && !named.userData.name) named = named.parent;
          out.push({ name: named.userData.name ?? o.name, triangles: triangles(o.geometry), copy: copy ? triangles(copy.geometry) : null });
        });
        return out;
      });
      const big = meshes.filter((m) => m.triangles >= kFewestTriangles);
      assert.equal(big.length > 0, row.big, `${row.name}: the meshes ${JSON.stringify(meshes)}`);
      for (const m of meshes) {
        const said = `${row.name}: ${m.name} of ${m.triangles} triangles, its copy ${m.copy}`;
        if (m.triangles < kFewestTriangles) assert.equal(m.copy, null, said);
        else if (m.copy === null || m.copy > m.triangles * kCopyShare) failures.push(said);
      }
      // The still picture from above, then a moving frame from the same eye, on the screen
      // until something draws again.
      const picture = async (moving) => {
        await p.evaluate(async (m) => {
          const api = await window.vexalView;
          api.showPanel(false);
          api.choose(-1);
          if (m) api.drawMoving();
          await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
        }, moving);
        return p.screenshot({ type: 'png', timeout: p.vexalLimit });
      };
      const still = await picture(false);
      const moving = await picture(true);
      const share = sameOutline(still, moving);
      if (!(share >= kSameOutline)) failures.push(`${row.name}: the moving picture shows ${share.toFixed(3)} of the building's outline`);
      assert.deepEqual(problems, [], row.name);
      assert.deepEqual(outside, [], row.name);
    } finally {
      await p.close();
    }
  }
  assert.deepEqual(failures, []);
});
