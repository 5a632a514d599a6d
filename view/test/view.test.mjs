// The page of the example house, made from the GLB that vexal-host saves, opened from the
// file system in headless chromium as a person opens it, and its pictures read back; and
// the page of vexal-gen's fixture "walls", whose picture is known before it is drawn.
// VEXAL_BIN_DIR names the build's programs (ctest sets it); VEXAL_VIEW_GLB which GLB the
// pages are made from (ctest runs both).
// The house's page says nothing on its console and asks for nothing outside itself, after
// every step; its picture shows the building in its materials' colours, and another camera
// or the layers hidden change it. The fixture (a wall bearing an image of four coloured
// quadrants, a teal wall lit head-on, a glass pane before it, a level and a banked camera)
// is drawn as known: the image the right way up and round, the teal wall in its colour as
// displayed, the glass mixing what lies behind it, the banked camera's picture banked, the
// same pictures at import scales 1 and 100 (the house's too); the house's living room fills
// its picture at both, its ceiling lit and its white wall white and as light as the same
// wall seen from outside over a section; a moving frame is drawn without the occlusion and
// an orbit ends on a still one; zooming in keeps the building in view.
import { after, afterEach, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { kOverview, launch, picture, untilStatus } from '../lib/browser.mjs';
import { pictureFiles, safeName } from '../lib/names.mjs';
import { makePage } from '../lib/page.mjs';
import {
  assertNothingOutside,
  bin,
  buildingShare,
  differingShare,
  glbKind,
  importPage,
  kBackground,
  kGlbKinds,
  kScale,
  makeHouse,
  openPage,
  pixelsOf,
  root,
} from './house.mjs';
import { readPng } from './png.mjs';

let folder;
let browser;
let opened;
let gltf;
// The pages of other imports, by name: the fixture and the house at import scales 1 and 100.
const pages = {};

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
  fs.copyFileSync(path.join(root, 'examples', 'house.VEXAL'), path.join(folder, 'house100.VEXAL'));
  execFileSync(path.join(bin, 'vexal-gen'), ['--fixture', 'walls', 'walls.VEXAL'], { cwd: folder, stdio: 'ignore' });
  importPage(folder, 'house100.VEXAL', 'house100', 100);
  importPage(folder, 'walls.VEXAL', 'walls');
  importPage(folder, 'walls.VEXAL', 'walls100', 100);
  // The README's cabin, whose picture scripts/view makes from the compressed GLB.
  const docsPages = glbKind === 'compressed' ? ['cabin'] : [];
  if (docsPages.length > 0) {
    fs.copyFileSync(path.join(root, 'examples', 'cabin-2.10.VEXAL'), path.join(folder, 'cabin.VEXAL'));
    importPage(folder, 'cabin.VEXAL', 'cabin');
  }
  browser = await launch();
  opened = await openPage(browser, page);
  for (const name of ['house100', 'walls', 'walls100', ...docsPages]) pages[name] = await openPage(browser, path.join(folder, `${name}.html`));
});

after(async () => {
  await browser?.close();
  if (folder) fs.rmSync(folder, { recursive: true, force: true });
});

// Whatever a test did on a page, the page said nothing on its console and asked for
// nothing outside itself.
afterEach(() => {
  for (const [name, page] of Object.entries({ house: opened, ...pages })) assert.deepEqual(page?.problems.splice(0) ?? [], [], name);
  assertNothingOutside({ house: opened, ...pages });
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

// The GLB scripts/view makes is quantized and meshopt-encoded, decoded inside the page by
// three.js's own decoder; the plain one holds floats. Either page draws what the other
// does, and says the same of the building.
test("the compressed GLB's page draws the building as the plain GLB's does", async () => {
  assert.equal(gltf.json.extensionsRequired?.includes('EXT_meshopt_compression') ?? false, glbKind === 'compressed');
  const other = kGlbKinds.find((kind) => kind !== glbKind);
  importPage(folder, 'house.VEXAL', 'other', null, other);
  const page = await openPage(browser, path.join(folder, 'other.html'));
  try {
    assert.deepEqual(page.problems, []);
    assert.deepEqual(page.outside, []);
    assert.deepEqual(page.info, opened.info);
    const said = (p) =>
      p.evaluate(async () => {
        const view = await window.vexalView;
        return { objects: view.objects(), stories: view.stories() };
      });
    assert.deepEqual(await said(page.page), await said(opened.page));
    const [mine, theirs] = [await picture(opened.page, 0), await picture(page.page, 0)];
    const changed = differingShare(mine, theirs);
    // The quantized texture coordinates move the brick's mortar lines by a texel here and
    // there; the sky and environment's light on the shaded brick makes more of those
    // moves visible (0.8% of the picture under the sun and sky alone, 1.1% now).
    assert.ok(changed < 0.015, `${(changed * 100).toFixed(2)}% of the picture differs from the ${other} GLB's`);
  } finally {
    await page.page.close();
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

// The page's one interface says where the page is: the house drawn, the damaged GLB's
// page failed where it decoded, with the message it shows; and the page sets no global of
// its own besides it.
test("the page's status says it drew the building, or why it could not; no other global is set", async () => {
  const globals = (page) =>
    page.evaluate(() => ['vexalProgress', 'vexalDrawn', 'vexalLiveVersion', 'vexalLiveTimes'].filter((name) => name in window));
  const drawn = await opened.page.evaluate(() => window.vexalView.status());
  assert.deepEqual({ ...drawn, serial: 0 }, {
    stage: 'Drawing the building', fraction: 1, drawn: true, failure: null, partial: null, version: null, times: null, serial: 0,
  });
  assert.deepEqual(await globals(opened.page), []);
  assert.equal(await opened.page.evaluate(() => 'tools' in window.vexalView), false);
  const page = await browser.newPage();
  try {
    await page.goto(pathToFileURL(path.join(folder, 'broken.html')).href);
    const failed = await untilStatus(page, (status) => status.failure !== null, 120000);
    assert.equal(failed.drawn, false);
    assert.equal(failed.stage, 'Decoding the geometry');
    assert.match(failed.failure, /^The building could not be shown: /);
    assert.equal(failed.failure, await page.locator('#vexal-message').textContent());
    assert.deepEqual(await globals(page), []);
  } finally {
    await page.close();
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
  // The house as the next tests take it: every layer shown again.
  await page.evaluate(async () => (await window.vexalView).showPanel(true));
  for (const layer of info.layers) await page.getByLabel(layer, { exact: true }).check();
});

// The README's pictures (docs/) are of the examples as they are, as the page draws them
// today: each taken again here, at the tests' half scale, against the README's, which
// scripts/view makes from the compressed GLB at full scale, four of its pixels averaged to
// one. The same page differs in its edges' antialiasing alone (0.1 to 0.4 % of the pixels
// off by more than 24 levels); an example or a page changed since the pictures were made
// does not pass (the house before the room's indoor light: 3.8 %, before its door: 10 %;
// the cabin before its door: 18 %).
test("the README's pictures are the examples' as the page draws them today", { skip: glbKind !== 'compressed' && 'scripts/view draws them from the compressed GLB' }, async () => {
  const off = (png, file) => {
    const mine = readPng(png);
    const theirs = readPng(fs.readFileSync(path.join(root, 'docs', file)));
    const step = theirs.width / mine.width;
    assert.ok(Number.isInteger(step) && theirs.height === mine.height * step, `${file} is ${theirs.width} × ${theirs.height}, the picture ${mine.width} × ${mine.height}`);
    let count = 0;
    for (let y = 0; y < mine.height; y++) {
      for (let x = 0; x < mine.width; x++) {
        let most = 0;
        for (let c = 0; c < 3; c++) {
          let sum = 0;
          for (let dy = 0; dy < step; dy++) for (let dx = 0; dx < step; dx++) sum += theirs.rgba[((y * step + dy) * theirs.width + x * step + dx) * 4 + c];
          most = Math.max(most, Math.abs(mine.rgba[(y * mine.width + x) * 4 + c] - sum / (step * step)));
        }
        if (most > 24) count++;
      }
    }
    return count / (mine.width * mine.height);
  };
  const pictures = [
    ['house.png', opened.page, 0],
    ['house-overview.png', opened.page, kOverview],
    ['cabin.png', pages.cabin.page, 0],
  ];
  for (const [file, page, camera] of pictures) {
    const share = off(await picture(page, camera), file);
    assert.ok(share < 0.01, `${(share * 100).toFixed(2)}% of docs/${file} differs from the page's picture today: make it again with scripts/view`);
  }
});

// The pictures of the fixture "walls" (tools/scenewriter/ViewFixtures.cpp): the quadrant
// image and a teal wall side by side, facing the camera "Front" six metres away and lit
// head-on by a sun behind it; a glass pane before part of the teal wall; "Banked" rolled
// 30 degrees.

function cameraIndex(opened, prefix) {
  const index = opened.info.cameras.findIndex((name) => name.startsWith(prefix));
  assert.ok(index >= 0, `no camera ${prefix} among ${opened.info.cameras.join(', ')}`);
  return index;
}

// The centroid (as shares of the width and height) and count of the pixels that pass.
function centroid(png, passes) {
  const { width, height, rgba } = readPng(png);
  let [x, y, n] = [0, 0, 0];
  for (let i = 0; i < width * height; ++i) {
    if (!passes([rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2]])) continue;
    x += i % width;
    y += Math.floor(i / width);
    ++n;
  }
  return { x: x / Math.max(n, 1) / width, y: y / Math.max(n, 1) / height, n, share: n / (width * height) };
}

const kRed = ([r, g, b]) => r > 150 && g < 90 && b < 90;
const kGreen = ([r, g, b]) => g > 150 && r < 90 && b < 90;
const kBlue = ([r, g, b]) => b > 150 && r < 90 && g < 90;
const kWhite = ([r, g, b]) => r >= 225 && g >= 225 && b >= 225;

// The mean colour of a patch of 9 × 9 window pixels about a point given as shares of the picture.
function patch(png, u, v) {
  const { width, height, rgba } = readPng(png);
  const sum = [0, 0, 0];
  const [cx, cy] = [Math.round(u * width), Math.round(v * height)];
  const r = Math.round(4 * kScale);
  for (let y = cy - r; y <= cy + r; ++y)
    for (let x = cx - r; x <= cx + r; ++x) for (let c = 0; c < 3; ++c) sum[c] += rgba[(y * width + x) * 4 + c];
  return sum.map((v) => v / (2 * r + 1) ** 2);
}

function toLinear(value) {
  const c = value / 255;
  return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}

// The house's page as it opened: every layer shown (a test before hid them), drawn once.
async function houseAsOpened() {
  await opened.page.evaluate(async () => {
    const view = await window.vexalView;
    view.quietly(() => {
      for (const layer of view.layers) view.setLayer(layer, true);
    });
    view.draw();
  });
  return opened;
}

function meanBrightness(png) {
  const { width, height, rgba } = readPng(png);
  let sum = 0;
  for (let i = 0; i < width * height; ++i) sum += (rgba[i * 4] + rgba[i * 4 + 1] + rgba[i * 4 + 2]) / 3;
  return sum / (width * height);
}

test('the pages of the fixture and of the house at scale 100 say nothing on their console and reach nothing outside themselves', () => {
  for (const [name, page] of Object.entries(pages)) {
    assert.deepEqual(page.problems, [], name);
    assert.deepEqual(page.outside, [], name);
    assert.ok(page.info.cameras.length > 0, `${name} has its cameras`);
  }
});

// The image's top left is red and its bottom right blue where they belong on the wall:
// not upside down, not mirrored; and the white quadrant, lit head-on, stays white.
test('through the camera Front the image on the wall is the right way up and round, its white still white', async () => {
  const walls = pages.walls;
  const png = await picture(walls.page, cameraIndex(walls, 'Front'));
  const [red, green, blue, white] = [kRed, kGreen, kBlue, kWhite].map((passes) => centroid(png, passes));
  for (const [name, found] of Object.entries({ red, green, blue, white }))
    assert.ok(found.share > 0.01, `the ${name} quadrant covers ${(found.share * 100).toFixed(2)}% of the picture`);
  assert.ok(red.x < green.x && white.x < blue.x, 'left and right');
  assert.ok(red.y < white.y && green.y < blue.y, 'top and bottom');
  // The image lies on the left wall, left of the picture's middle.
  assert.ok(red.x < 0.5 && blue.x < 0.5, 'the image is on the left wall');
});

// The sun shines straight at the teal wall, and the page's exposure makes a face lit
// head-on show its own colour: (0, 0.55, 0.75) as displayed. Compared in linear light,
// where a dark channel is not magnified: within 0.05 of each channel, the room that a
// dielectric's specular (a few per cent of the light at roughness 1), the energy it takes
// from the diffuse and 8-bit rounding need.
test('a wall lit head-on shows its colour as displayed', async () => {
  const walls = pages.walls;
  const png = await picture(walls.page, cameraIndex(walls, 'Front'));
  // Through "Front" (60 degrees across, 4:3): the teal wall's left part, clear of the pane.
  const seen = patch(png, 0.6, 0.5).map(toLinear);
  const expected = [0, 0.55 * 255, 0.75 * 255].map(toLinear);
  seen.forEach((value, c) =>
    assert.ok(Math.abs(value - expected[c]) < 0.05, `channel ${c}: ${value.toFixed(3)} in linear light, not ${expected[c].toFixed(3)}`),
  );
});

// The pane (0.9 grey, mostly clear) before the teal wall: its pixels are neither the bare
// wall's nor the pane's own grey, but teal that the glass changed.
test('glass is drawn and shows what lies behind it', async () => {
  const walls = pages.walls;
  const png = await picture(walls.page, cameraIndex(walls, 'Front'));
  const bare = patch(png, 0.6, 0.5);
  const behindGlass = patch(png, 0.752, 0.5);
  const changed = behindGlass.reduce((sum, v, c) => sum + Math.abs(v - bare[c]), 0) / 3;
  assert.ok(changed > 4, `the glass changes the wall behind it by ${changed.toFixed(1)} levels`);
  const [r, g, b] = behindGlass;
  assert.ok(b > r + 40 && g > r + 25, `the wall shows through the glass: ${behindGlass.map(Math.round)}`);
  assert.ok(behindGlass.some((v, c) => Math.abs(v - kBackground[c]) > 12), 'the glass is not the background');
});

// The red quadrant's centre turns about the picture's centre by the camera's bank.
test("a banked camera's picture is banked", async () => {
  const walls = pages.walls;
  const level = centroid(await picture(walls.page, cameraIndex(walls, 'Front')), kRed);
  const banked = centroid(await picture(walls.page, cameraIndex(walls, 'Banked')), kRed);
  assert.ok(level.n > 0 && banked.n > 0, 'the red quadrant is seen through both');
  // Angles in the picture's pixels (4:3), y down.
  const angle = (c) => Math.atan2((c.y - 0.5) * 3, (c.x - 0.5) * 4);
  let turn = Math.abs(angle(banked) - angle(level)) * (180 / Math.PI);
  if (turn > 180) turn = 360 - turn;
  assert.ok(Math.abs(turn - 30) < 4, `the red quadrant turned ${turn.toFixed(1)} degrees`);
});

// An import at scale 100 is the same building a hundred times larger, with lamps that
// light it as much: the same pictures. Mean brightness within 3 levels of 255, through
// every camera of the house (the lamps of the living room among them) and the fixture.
test('an import at scale 1 and one at scale 100 give the same pictures', async () => {
  for (const [small, large] of [
    [await houseAsOpened(), pages.house100],
    [pages.walls, pages.walls100],
  ]) {
    assert.deepEqual(small.info.cameras, large.info.cameras);
    for (let index = 0; index < small.info.cameras.length; ++index) {
      const [a, b] = [await picture(small.page, index), await picture(large.page, index)];
      const [ma, mb] = [meanBrightness(a), meanBrightness(b)];
      assert.ok(Math.abs(ma - mb) < 3, `${small.info.cameras[index]}: mean brightness ${ma.toFixed(1)} and ${mb.toFixed(1)}`);
    }
  }
});

// Inside the house, through "Living Room", the room fills the picture at either scale:
// nothing of it is cut away by a near plane meant for another size.
test('the interior camera shows the room at the default scale as at scale 100', async () => {
  for (const house of [await houseAsOpened(), pages.house100]) {
    const index = cameraIndex(house, 'Living Room');
    const share = buildingShare(await picture(house.page, index));
    assert.ok(share > 0.97, `the room covers ${(share * 100).toFixed(1)}% of the picture`);
  }
});

// What lies under a grid of window points, every `step` pixels, as the page's pick and
// measure say: the object and its first material, and the point of its surface (null
// where only the sky is, or where the measure snapped to a corner or an edge). The page
// draws nothing while it is asked: the frame the picture shows stays as it is.
async function surfacesUnder(page, step) {
  return page.evaluate(async (step) => {
    const view = await window.vexalView;
    const out = [];
    view.quietly(() => {
      try {
        view.measuring(true);
        for (let y = step / 2; y < window.innerHeight; y += step) {
          for (let x = step / 2; x < window.innerWidth; x += step) {
            const info = view.pick(x, y);
            const last = info ? view.click(x, y).points.at(-1) : null;
            const at = last && last.snapped === 'surface' ? last.at : null;
            out.push({ x, y, name: info?.name ?? null, material: info?.materials[0]?.name ?? null, at });
          }
        }
      } finally {
        view.measuring(false);
        view.select(null);
      }
    });
    return out;
  }, step);
}

// The mean brightness of 9 × 9 window pixels about each window point, one for each.
function brightnessAt(png, points) {
  const { width, height, rgba } = readPng(png);
  const r = Math.round(4 * kScale);
  return points.map((point) => {
    const [x, y] = [Math.round(point.x * kScale), Math.round(point.y * kScale)];
    let [sum, n] = [0, 0];
    for (let j = y - r; j <= y + r; ++j) {
      for (let i = x - r; i <= x + r; ++i) {
        if (i < 0 || j < 0 || i >= width || j >= height) continue;
        const at = (j * width + i) * 4;
        sum += (rgba[at] + rgba[at + 1] + rgba[at + 2]) / 3;
        ++n;
      }
    }
    return sum / Math.max(n, 1);
  });
}

const mean = (values) => values.reduce((sum, v) => sum + v, 0) / Math.max(values.length, 1);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The plane shared by most of the points, among the planes x = c and z = c (the house's
// walls stand square to its axes): { axis, value, points }.
function commonWall(samples, tolerance) {
  let best = { points: [] };
  for (const axis of [0, 2]) {
    for (const s of samples) {
      const on = samples.filter((o) => Math.abs(o.at[axis] - s.at[axis]) < tolerance);
      if (on.length > best.points.length) best = { axis, value: s.at[axis], points: on };
    }
  }
  return best;
}

// Inside the house at the default scale, the room is lit as the field's viewers light one:
// its ceiling reads as a ceiling, not as the near black only the scene's lamps gave it
// (a mean of 25 levels before the environment and its fill), its white wall reads as
// white, not grey (102 before), and as light as the same wall seen from outside in
// daylight, over the section that opens the room from above: the occlusion darkens
// corners, not the room. More light through windows only brightens them.
test('the Living Room picture: its ceiling is lit, its white wall as light as the same wall seen from outside', async () => {
  const house = await houseAsOpened();
  const { page } = house;
  const inside = await picture(page, cameraIndex(house, 'Living Room'));
  const state = await page.evaluate(async () => (await window.vexalView).viewState());
  const eye = state.camera.eye;
  const under = await surfacesUnder(page, 24);
  const onSurface = under.filter((s) => s.at !== null);
  // A length as a share of the room: the eye's distance to what it sees.
  const reach = Math.max(...onSurface.map((s) => Math.hypot(...s.at.map((v, i) => v - eye[i]))));
  const tolerance = reach * 1e-3;

  // The ceiling: the one level above the eye that most of what lies above it shares.
  const above = onSurface.filter((s) => s.at[1] > eye[1] + tolerance);
  let ceiling = [];
  for (const s of above) {
    const level = above.filter((o) => Math.abs(o.at[1] - s.at[1]) < tolerance);
    if (level.length > ceiling.length) ceiling = level;
  }
  assert.ok(ceiling.length > under.length * 0.1, `the ceiling covers ${ceiling.length} of ${under.length} points`);
  const ceilingBrightness = mean(brightnessAt(inside, ceiling));
  assert.ok(ceilingBrightness > 70, `the ceiling's mean brightness is ${ceilingBrightness.toFixed(1)}`);

  // The white wall: the face of white plaster that most of the room's plaster shares.
  const wall = commonWall(onSurface.filter((s) => s.material === 'Plaster White'), tolerance);
  assert.ok(wall.points.length > under.length * 0.05, `the white wall covers ${wall.points.length} of ${under.length} points`);
  // Seen from outside: the building cut just below the ceiling, the eye above the cut where
  // the room's eye stands, looking down at the wall.
  const ceilingHeight = ceiling[0].at[1];
  const away = Math.abs(eye[wall.axis] - wall.value);
  const centre = [0, 1, 2].map((i) => mean(wall.points.map((s) => s.at[i])));
  const outsideEye = [eye[0], ceilingHeight + away * 0.7, eye[2]];
  const huge = reach * 1e3;
  const seen = await page.evaluate(
    async ({ eye, target, cut, points }) => {
      const view = await window.vexalView;
      view.showPanel(false);
      view.restoreViewState({ camera: { eye, target, up: [0, 1, 0] }, section: cut });
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      return points.map((p) => ({ at: p.at, screen: view.toScreen(p.at) }));
    },
    {
      eye: outsideEye,
      target: centre,
      cut: { min: [-huge, -huge, -huge], max: [huge, ceilingHeight - tolerance * 10, huge] },
      points: wall.points,
    },
  );
  const outside = await page.screenshot({ type: 'png', timeout: page.vexalLimit });
  await page.evaluate(async () => (await window.vexalView).showPanel(true));
  // The wall's points the outside eye sees: the surface under each is the point itself.
  const back = await page.evaluate(
    async (screens) => {
      const view = await window.vexalView;
      return view.quietly(() => {
        try {
          view.measuring(true);
          return screens.map(([x, y]) => view.click(x, y).points.at(-1)?.at ?? null);
        } finally {
          view.measuring(false);
        }
      });
    },
    seen.map((s) => s.screen),
  );
  const both = wall.points.filter((s, i) => back[i] && Math.hypot(...back[i].map((v, c) => v - s.at[c])) < tolerance * 20);
  assert.ok(both.length > wall.points.length / 2, `the outside eye sees ${both.length} of the wall's ${wall.points.length} points`);
  // Medians: a handle of the section's box may stand before a few of the wall's points.
  const fromInside = median(brightnessAt(inside, both));
  assert.ok(fromInside > 130, `the white wall's brightness is ${fromInside.toFixed(1)}`);
  const fromOutside = median(brightnessAt(
    outside,
    both.map((s) => {
      const [x, y] = seen[wall.points.indexOf(s)].screen;
      return { x, y };
    }),
  ));
  assert.ok(
    Math.abs(fromInside - fromOutside) < 6,
    `the white wall's brightness is ${fromInside.toFixed(1)} inside and ${fromOutside.toFixed(1)} from outside`,
  );
  await page.evaluate(async () => (await window.vexalView).section(null));
});

// The render loop's switch: a moving frame leaves the occlusion out, a still one lays it
// over the frame, which only darkens (corners, the foot of a wall); an orbit ends on a
// still frame.
test('a moving frame is drawn without the occlusion, and the orbit ends on a still one', async () => {
  const house = await houseAsOpened();
  const { page } = house;
  const index = cameraIndex(house, 'Living Room');
  const drawn = async (quality) => {
    await page.evaluate(async (quality) => (await window.vexalView).setQuality(quality), quality);
    return picture(page, index);
  };
  const [moving, still] = [await drawn('moving'), await drawn('still')];
  const [a, b] = [pixelsOf(moving), pixelsOf(still)];
  let [darker, lighter] = [0, 0];
  for (let i = 0; i < a.count; ++i) {
    const change = b.at(i).reduce((sum, v, c) => sum + v - a.at(i)[c], 0) / 3;
    if (change < -8) ++darker;
    if (change > 8) ++lighter;
  }
  assert.ok(darker > a.count * 0.02, `the occlusion darkens ${((darker / a.count) * 100).toFixed(1)}% of the still picture`);
  assert.ok(lighter < a.count * 0.001, `the still picture is lighter than the moving one at ${lighter} pixels`);

  // An orbit: moving while the pointer drags, still once it lets go.
  await page.evaluate(async () => (await window.vexalView).showPanel(false));
  const box = await page.locator('canvas').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 + 40, box.y + box.height / 2, { steps: 4 });
  await page.mouse.up();
  const frame = () => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  await frame();
  const afterOrbit = await page.screenshot({ type: 'png', timeout: page.vexalLimit });
  await page.evaluate(async () => (await window.vexalView).draw());
  await frame();
  const redrawn = await page.screenshot({ type: 'png', timeout: page.vexalLimit });
  await page.evaluate(async () => (await window.vexalView).showPanel(true));
  assert.equal(differingShare(afterOrbit, redrawn), 0, 'the frame an orbit ends on is the still frame');
  assert.ok(differingShare(afterOrbit, still) > 0.05, 'the orbit turned the view');
});

// Zooming in towards the orbit's target never cuts the building open: the near plane
// follows the eye.
test('zooming in keeps the building in view', async () => {
  const { page } = await houseAsOpened();
  await picture(page, kOverview);
  const before = buildingShare(await page.screenshot({ type: 'png' }));
  const box = await page.locator('canvas').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  for (let step = 0; step < 12; ++step) await page.mouse.wheel(0, -400);
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  const after = buildingShare(await page.screenshot({ type: 'png' }));
  assert.ok(after > before && after > 0.9, `the building covers ${(before * 100).toFixed(1)}%, then ${(after * 100).toFixed(1)}% zoomed in`);
});

test("the pictures' file names: the first camera's NAME.png, the others' made safe and distinct", () => {
  const cases = [
    ['Street View :: 1', 'Street_View____1'],
    ['  Küche 2 ', 'Küche_2'],
    ['.hidden', '_hidden'],
    ['a/b\\c', 'a_b_c'],
    ['', 'camera'],
    ['x'.repeat(300), 'x'.repeat(100)],
  ];
  for (const [name, safe] of cases) assert.equal(safeName(name), safe, JSON.stringify(name));
  assert.deepEqual(pictureFiles('h', ['First', 'A b', 'A:b', 'a b', 'Overview'], kOverview), [
    ['h.png', 0],
    ['h-A_b.png', 1],
    ['h-A_b-2.png', 2],
    ['h-a_b-3.png', 3],
    ['h-Overview-2.png', 4],
    ['h-overview.png', kOverview],
  ]);
  assert.deepEqual(pictureFiles('h', [], kOverview), [
    ['h.png', kOverview],
    ['h-overview.png', kOverview],
  ]);
});

// view.mjs as scripts/view runs it: the page and a picture through every camera.
test('view.mjs writes the page and a picture through every camera and the overview', () => {
  const out = execFileSync(process.execPath, [path.join(root, 'view', 'view.mjs'), '--', 'walls.glb'], {
    cwd: folder,
    encoding: 'utf8',
  });
  for (const file of ['walls.html', 'walls.png', 'walls-Banked____1.png', 'walls-overview.png']) {
    assert.ok(fs.statSync(path.join(folder, file)).size > 1000, file);
    assert.ok(out.includes(`saved to ${file}`), `${file} is named on its own line:\n${out}`);
  }
  assert.ok(readPng(fs.readFileSync(path.join(folder, 'walls-Banked____1.png'))).width > 0);
});
