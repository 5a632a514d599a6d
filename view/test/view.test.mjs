// The page of the example house, made from the GLB that vexal-host saves, opened from the
// file system in headless chromium as a person opens it, and its pictures read back.
// VEXAL_BIN_DIR names the build's programs (ctest sets it).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { kOverview, launch, openPage, picture } from '../lib/browser.mjs';
import { buildingShare, differingShare, kBackground, makeHouse, pixelsOf } from './house.mjs';
import { readPng } from './png.mjs';

let folder;
let browser;
let opened;
let gltf;

function toSrgb(linear) {
  const c = Math.min(Math.max(linear, 0), 1);
  return 255 * (c <= 0.0031308 ? 12.92 * c : 1.055 * c ** (1 / 2.4) - 0.055);
}

function hueOf([r, g, b]) {
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  if (max - min < 0.12 * max || max < 24) return null; // grey: no hue to find
  let h;
  if (max === r) h = ((g - b) / (max - min) + 6) % 6;
  else if (max === g) h = (b - r) / (max - min) + 2;
  else h = (r - g) / (max - min) + 4;
  return h * 60;
}

// The colours the building's materials should show: each base colour, times the mean of
// its texture where the texture is a PNG this test reads.
function materialColours() {
  const colours = [];
  for (const material of gltf.json.materials || []) {
    const pbr = material.pbrMetallicRoughness || {};
    let colour = (pbr.baseColorFactor || [1, 1, 1, 1]).slice(0, 3).map(toSrgb);
    const texture = pbr.baseColorTexture && gltf.json.textures[pbr.baseColorTexture.index];
    const image = texture && gltf.images[texture.source];
    if (image && image.mimeType === 'image/png') {
      try {
        const { rgba } = readPng(Buffer.from(image.bytes));
        const sum = [0, 0, 0];
        for (let i = 0; i < rgba.length; i += 4) for (let c = 0; c < 3; ++c) sum[c] += rgba[i + c];
        colour = colour.map((v, c) => (v * sum[c]) / (rgba.length / 4) / 255);
      } catch {
        // A PNG kind this reader does not read: the base colour stands alone.
      }
    }
    colours.push({ name: material.name, colour });
  }
  return colours;
}

before(async () => {
  let page;
  ({ folder, gltf, page } = makeHouse('vexal-view-test-'));
  browser = await launch();
  opened = await openPage(browser, page);
});

after(async () => {
  await browser?.close();
  if (folder) fs.rmSync(folder, { recursive: true, force: true });
});

test('the page opened from the file system shows the building, says nothing on its console and reaches nothing outside itself', () => {
  assert.deepEqual(opened.problems, []);
  assert.ok(opened.info, 'the page made no view');
  const cameraNodes = (gltf.json.nodes || []).filter((n) => n.camera !== undefined).map((n) => n.name);
  assert.deepEqual([...opened.info.cameras].sort(), [...cameraNodes].sort());
  const layers = new Set((gltf.json.nodes || []).map((n) => n.extras && n.extras.layer).filter(Boolean));
  assert.deepEqual([...opened.info.layers].sort(), [...layers].sort());
  assert.deepEqual(opened.outside, []);
});

// The light's tint and the tone curve move a colour's brightness and saturation but hardly
// its hue: the building's pixels are matched to its materials by hue alone, so that a
// picture in grey (materials lost) or with its channels crossed fails.
test("the picture through the first camera shows the building in its materials' colours", async () => {
  assert.ok(opened.info.cameras.length > 0, 'the example has cameras');
  const png = await picture(opened.page, 0);
  const share = buildingShare(png);
  assert.ok(share > 0.1, `the building covers ${(share * 100).toFixed(1)}% of the picture`);
  const hues = materialColours()
    .map(({ name, colour }) => ({ name, hue: hueOf(colour) }))
    .filter(({ hue }) => hue !== null);
  assert.ok(hues.length > 0, 'the example has coloured materials');
  const pixels = pixelsOf(png);
  let building = 0;
  let matched = 0;
  for (let i = 0; i < pixels.count; ++i) {
    const p = pixels.at(i);
    if (!p.some((v, c) => Math.abs(v - kBackground[c]) > 6)) continue;
    ++building;
    const hue = hueOf(p);
    if (hue !== null && hues.some((m) => Math.min(Math.abs(hue - m.hue), 360 - Math.abs(hue - m.hue)) < 12)) ++matched;
  }
  assert.ok(
    matched / building > 0.5,
    `${((matched / building) * 100).toFixed(1)}% of the building shows the hue of one of ${hues.map((m) => m.name).join(', ')}`,
  );
});

test('choosing another camera in the list, or hiding the layers, changes the picture', async () => {
  const { page, info } = opened;
  const first = await picture(page, 0);
  await page.evaluate(async () => (await window.vexalView).showPanel(true));
  const other = info.cameras.length > 1 ? info.cameras[1] : 'Overview';
  await page.getByLabel(other, { exact: true }).check();
  await page.evaluate(async () => (await window.vexalView).showPanel(false));
  const second = await page.screenshot({ type: 'png' });
  const changed = differingShare(first, second);
  assert.ok(changed > 0.1, `${(changed * 100).toFixed(1)}% of the picture changed`);

  const overview = await picture(page, kOverview);
  await page.evaluate(async () => (await window.vexalView).showPanel(true));
  for (const layer of info.layers) await page.getByLabel(layer, { exact: true }).uncheck();
  await page.evaluate(async () => (await window.vexalView).showPanel(false));
  const hidden = await page.screenshot({ type: 'png' });
  assert.ok(buildingShare(hidden) < buildingShare(overview) / 2, 'hiding every layer hides the building');
});
