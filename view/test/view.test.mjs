// The page of the example house, made from the GLB that vexal-host saves, opened from the
// file system in headless chromium as a person opens it, and its pictures read back.
// VEXAL_BIN_DIR names the build's programs (ctest sets it).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { kOverview, launch, openPage, picture } from '../lib/browser.mjs';
import { makePage } from '../lib/page.mjs';
import { readPng } from './png.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const bin = process.env.VEXAL_BIN_DIR || path.join(root, 'build', 'release', 'bin');
const kBackground = [0xc9, 0xd3, 0xdc];

let folder;
let browser;
let opened;
let gltf;

// The JSON chunk of a GLB, and its images' bytes.
function readGlb(bytes) {
  assert.equal(bytes.toString('latin1', 0, 4), 'glTF');
  const jsonLength = bytes.readUInt32LE(12);
  const json = JSON.parse(bytes.toString('utf8', 20, 20 + jsonLength));
  const binStart = 20 + jsonLength + 8;
  const images = (json.images || []).map((image) => {
    if (image.bufferView === undefined) return null;
    const view = json.bufferViews[image.bufferView];
    return { mimeType: image.mimeType, bytes: bytes.subarray(binStart + (view.byteOffset || 0), binStart + (view.byteOffset || 0) + view.byteLength) };
  });
  return { json, images };
}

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

function pixelsOf(png) {
  const { width, height, rgba } = readPng(png);
  return { count: width * height, at: (i) => [rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2]] };
}

function buildingShare(png) {
  const pixels = pixelsOf(png);
  let building = 0;
  for (let i = 0; i < pixels.count; ++i) {
    const p = pixels.at(i);
    if (p.some((v, c) => Math.abs(v - kBackground[c]) > 6)) ++building;
  }
  return building / pixels.count;
}

function differingShare(a, b) {
  const [pa, pb] = [pixelsOf(a), pixelsOf(b)];
  assert.equal(pa.count, pb.count);
  let differing = 0;
  for (let i = 0; i < pa.count; ++i) {
    const [x, y] = [pa.at(i), pb.at(i)];
    if (x.some((v, c) => Math.abs(v - y[c]) > 24)) ++differing;
  }
  return differing / pa.count;
}

before(async () => {
  folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vexal-view-test-'));
  fs.copyFileSync(path.join(root, 'examples', 'house.VEXAL'), path.join(folder, 'house.VEXAL'));
  execFileSync(path.join(bin, 'vexal-host'), ['--quiet', '--save', 'house.json', 'open', 'house.VEXAL'], {
    cwd: folder,
    env: { ...process.env, XDG_CONFIG_HOME: path.join(folder, 'config') },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  execFileSync(path.join(bin, 'vexal-host'), ['--quiet', '--doc', 'house.json', '--save', 'house.glb'], {
    cwd: folder,
    env: { ...process.env, XDG_CONFIG_HOME: path.join(folder, 'config') },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  const glb = fs.readFileSync(path.join(folder, 'house.glb'));
  gltf = readGlb(glb);
  fs.writeFileSync(path.join(folder, 'house.html'), makePage(glb, 'house'));
  browser = await launch();
  opened = await openPage(browser, path.join(folder, 'house.html'));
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

// The GLB scripts/view makes: quantized and meshopt-encoded, decoded inside the page by
// three.js's own decoder. Its page says it has drawn the building and shows what the
// plain GLB's shows.
test("the compressed GLB's page draws the building as the plain GLB's does", async () => {
  execFileSync(path.join(bin, 'vexal-host'), ['--quiet', '--doc', 'house.json', '--compress', '--save', 'packed.glb'], {
    cwd: folder,
    env: { ...process.env, XDG_CONFIG_HOME: path.join(folder, 'config') },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  const glb = fs.readFileSync(path.join(folder, 'packed.glb'));
  assert.ok(readGlb(glb).json.extensionsRequired.includes('EXT_meshopt_compression'));
  fs.writeFileSync(path.join(folder, 'packed.html'), makePage(glb, 'packed'));
  const packed = await openPage(browser, path.join(folder, 'packed.html'));
  try {
    assert.deepEqual(packed.problems, []);
    assert.deepEqual(packed.outside, []);
    assert.deepEqual(packed.info.cameras, opened.info.cameras);
    assert.equal(await packed.page.evaluate(() => window.vexalDrawn), true);
    const plain = await picture(opened.page, 0);
    const compressed = await picture(packed.page, 0);
    const changed = differingShare(plain, compressed);
    assert.ok(changed < 0.01, `${(changed * 100).toFixed(2)}% of the picture differs from the plain GLB's`);
  } finally {
    await packed.page.close();
  }
});

// The wait for a page is the view's own: what it waited for and how long, never the
// browser library's words.
test('a page that does not draw its building is said in the view\'s words', async () => {
  const cases = [
    ['silent.html', '<!doctype html><title>silent</title><p>nothing here</p>', 2000,
     /^the page .*silent\.html did not say it had drawn the building within 2 s/],
    ['broken.html', makePage(Buffer.from('glTF not really a GLB'), 'broken'), 120000,
     /^the page .*broken\.html did not show the building: The building could not be shown/],
  ];
  for (const [name, html, limit, words] of cases) {
    fs.writeFileSync(path.join(folder, name), html);
    await assert.rejects(openPage(browser, path.join(folder, name), undefined, limit), (error) => {
      assert.match(error.message, words);
      assert.doesNotMatch(error.message, /Timeout \d+ms exceeded/);
      return true;
    });
  }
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
