// Buildings as another scene writer or program leaves them, on the page a person opens: lit
// by lamps alone, by spots alone or by nothing; carrying an image the browser cannot
// read; looked at over the sun's ground from its cameras; opened from a link that cannot
// be shown; and the marks the tools lay on an object, seen in sunlight and under lamps.
// Each is the example house's GLB (VEXAL_VIEW_GLB's kind, as vexal-host saves it) edited
// as the stranger's would differ, and each is judged by the pictures' pixels, drawn at
// house.mjs's kScale of the window's pixels as the other page tests' are.
import { after, afterEach, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { kPictureSize, launch, picture, untilStatus } from '../lib/browser.mjs';
import { makeLivePage, makePage } from '../lib/page.mjs';
import { LiveServer } from '../live/server.mjs';
import { assertNothingOutside, buildingShare, callView as call, canvasShot as shot, differing, differingShare, kBackground, kScale, makeHouse, openPage, pixelsOf, writeGlb } from './house.mjs';

const kStreet = 'Street View :: 1';
const kLiving = 'Living Room :: 1';
const kWall = 'Walls - Exterior :: Brick';

let house;
let browser;
const opened = []; // every page opened, checked after each test and closed at the end
const pages = {}; // the pages more than one test looks at, by name

before(async () => {
  house = makeHouse('vexal-stranger-test-');
  browser = await launch();
});

after(async () => {
  await browser?.close();
  if (house) fs.rmSync(house.folder, { recursive: true, force: true });
});

// Whatever a test did, the pages said nothing on their console and asked for nothing
// outside themselves.
afterEach(() => {
  for (const page of opened) assert.deepEqual(page.problems.splice(0), [], page.name);
  assertNothingOutside(Object.fromEntries(opened.map((p) => [p.name, p])));
});

// The house's GLB with its JSON (and binary chunk) edited, and its page.
function variant(name, edit) {
  const json = structuredClone(house.gltf.json);
  const bin = Buffer.from(house.gltf.bin);
  edit(json, bin);
  const file = path.join(house.folder, `${name}.html`);
  fs.writeFileSync(file, makePage(writeGlb(json, bin), name));
  return file;
}

async function open(file) {
  const page = await openPage(browser, file);
  page.name = path.basename(file);
  opened.push(page);
  return page;
}

// The house as saved, and lit by its lamps alone: each opened once.
async function shared(name) {
  pages[name] ??= await open(variant(name, name === 'lamps' ? keepLights(kLamps) : () => {}));
  return pages[name];
}
const kLamps = ['point', 'spot'];

// The scene's lights of the kinds kept, the others gone with their nodes' links to them.
function keepLights(kinds) {
  return (json) => {
    const lights = json.extensions.KHR_lights_punctual.lights;
    const kept = lights.map((light, i) => (kinds.includes(light.type) ? i : -1)).filter((i) => i >= 0);
    for (const node of json.nodes) {
      const link = node.extensions?.KHR_lights_punctual;
      if (!link) continue;
      if (kept.includes(link.light)) link.light = kept.indexOf(link.light);
      else delete node.extensions;
    }
    if (kept.length > 0) json.extensions.KHR_lights_punctual.lights = kept.map((i) => lights[i]);
    else {
      delete json.extensions.KHR_lights_punctual;
      json.extensionsUsed = json.extensionsUsed.filter((e) => e !== 'KHR_lights_punctual');
    }
  };
}

// The mean brightness (0 to 1) of the picture's building, its background left out.
function buildingBrightness(png) {
  const pixels = pixelsOf(png);
  let sum = 0;
  let count = 0;
  for (let i = 0; i < pixels.count; ++i) {
    const p = pixels.at(i);
    if (!p.some((v, c) => Math.abs(v - kBackground[c]) > 6)) continue;
    sum += (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / 255;
    ++count;
  }
  return count > 0 ? sum / count : 0;
}

test('a building lit by lamps alone, by spots alone or by no light is drawn, and lit', async () => {
  for (const [name, kinds] of [
    ['lamps', kLamps],
    ['spots', ['spot']],
    ['dark', []],
  ]) {
    const page = name === 'lamps' ? await shared('lamps') : await open(variant(name, keepLights(kinds)));
    for (const camera of [kStreet, kLiving]) {
      const png = await picture(page.page, page.info.cameras.indexOf(camera));
      const share = buildingShare(png);
      const light = buildingBrightness(png);
      assert.ok(share > 0.1, `${name} through ${camera}: the building covers ${(share * 100).toFixed(1)}% of the picture`);
      assert.ok(light > 0.15 && light < 0.85, `${name} through ${camera}: the building's mean brightness is ${light.toFixed(2)}`);
    }
  }
});

test('an image the browser cannot read costs its material the image, not the building', async () => {
  const { json } = house.gltf;
  const brick = json.materials.findIndex((m) => m.name === 'Brick');
  const image = json.textures[json.materials[brick].pbrMetallicRoughness.baseColorTexture.index].source;
  const view = json.bufferViews[json.images[image].bufferView];
  // The PNG's signature kept, all after it garbled: what a damaged file that a scene
  // writer embedded as it was looks like to the browser.
  const damaged = (bin) => {
    const at = (view.byteOffset || 0) + 8;
    bin.fill(0xa5, at, (view.byteOffset || 0) + view.byteLength);
    return bin.subarray(view.byteOffset || 0, (view.byteOffset || 0) + view.byteLength);
  };
  const without = await open(variant('without', (j) => delete j.materials[brick].pbrMetallicRoughness.baseColorTexture));
  const expected = await picture(without.page, without.info.cameras.indexOf(kStreet));
  for (const [name, edit] of [
    ['in the binary chunk', (j, bin) => damaged(bin)],
    ['as a data: address', (j, bin) => {
      j.images[image] = { uri: `data:image/png;base64,${Buffer.from(damaged(bin)).toString('base64')}` };
    }],
  ]) {
    const page = await open(variant(`damaged-${name.replace(/\W+/g, '-')}`, edit));
    assert.deepEqual(page.problems.splice(0), [], `${name}: the page says nothing on its console`);
    const png = await picture(page.page, page.info.cameras.indexOf(kStreet));
    const changed = differingShare(expected, png);
    assert.ok(changed < 0.003, `${name}: ${(changed * 100).toFixed(2)}% of the picture differs from the house without its brick image`);
    const note = await page.page.locator('#vexal-panel').innerText();
    assert.match(note, /without an image the browser could not read: Brick\./, name);
  }
});

test("the sun's ground reaches on beyond each camera, with no edge across its view", async () => {
  const page = await shared('house');
  for (const camera of [kStreet, 'Aerial View :: 1']) {
    await call(page.page, 'sun', { date: '2026-06-21', time: '12:00' });
    const png = await picture(page.page, page.info.cameras.indexOf(camera));
    const pixels = pixelsOf(png);
    // Below the picture's middle (every camera of the house looks level or down) there is
    // ground or building, never the background.
    let open = 0;
    for (let i = Math.floor(pixels.count / 2); i < pixels.count; ++i) {
      if (!pixels.at(i).some((v, c) => Math.abs(v - kBackground[c]) > 6)) ++open;
    }
    assert.equal(open, 0, `${camera}: ${open} pixels of the lower half show the background`);
  }
});

// A link is one way in (the page's address), a view file's state and the live page's
// swap the others: all reach the same checks, taken here through the link once and
// through the page's interface for the other fields.
test('a view that cannot be shown is refused, from a link or a file, and the page drawn as without it', async () => {
  const opened = await shared('house');
  await opened.page.setViewportSize(kPictureSize);
  await call(opened.page, 'sun', null);
  await call(opened.page, 'choose', -1);
  const expected = await shot(opened.page);
  const kHuge = 1e308;
  const eye = { camera: { eye: [kHuge, 0, 0], target: [0, 0, 0], up: [0, 1, 0] } };
  for (const [name, state] of [
    ['an eye far past the building', eye],
    ['a target far past the building', { camera: { eye: [0.3, 0.2, 0.3], target: [-kHuge, 0, kHuge], up: [0, 1, 0] } }],
    ['a section past the building', { section: { min: [-kHuge, -kHuge, -kHuge], max: [kHuge, kHuge, kHuge] } }],
    ['a measure past the building', { measure: [{ at: [0, 0, 0], snapped: 'corner' }, { at: [kHuge, 0, 0], snapped: 'corner' }] }],
  ]) {
    await call(opened.page, 'restoreViewState', state);
    const changed = differingShare(expected, await shot(opened.page));
    assert.ok(changed < 0.002, `${name}: ${(changed * 100).toFixed(2)}% of the picture differs from the view before it`);
    assert.deepEqual(opened.problems.splice(0), [], name);
  }
  const link = await browser.newPage({ viewport: kPictureSize, deviceScaleFactor: kScale });
  const problems = [];
  link.on('console', (m) => ['error', 'warning'].includes(m.type()) && problems.push(m.text()));
  link.on('pageerror', (e) => problems.push(String(e)));
  try {
    await link.goto(`${opened.page.url().replace(/#.*$/, '')}#view=${Buffer.from(JSON.stringify(eye)).toString('base64url')}`);
    await untilStatus(link, (status) => status.drawn, opened.page.vexalLimit);
    link.vexalLimit = opened.page.vexalLimit;
    const changed = differingShare(expected, await shot(link));
    assert.ok(changed < 0.002, `the link: ${(changed * 100).toFixed(2)}% of the picture differs from the page opened without it`);
    assert.deepEqual(problems, []);
  } finally {
    await link.close();
  }
});

// The share of an object's pixels (those that change when it alone is hidden) that differ
// between two pictures.
async function objectChanged(page, name, act) {
  const shown = await shot(page);
  await call(page, 'setObjectVisible', name, false);
  const hidden = await shot(page);
  await call(page, 'setObjectVisible', name, true);
  const object = differing(shown, hidden);
  assert.ok(object.length > 1000 * kScale * kScale, `${name} shows in the picture`);
  const marked = await act(object, pixelsOf(shown).width);
  const changed = new Set(differing(shown, marked));
  return object.filter((i) => changed.has(i)).length / object.length;
}

// The live page of a building, served as scripts/view --live serves it, the changes since
// the export before being those given.
async function livePage(name, glb, changes) {
  const server = new LiveServer({ page: (bytes, version, list) => makeLivePage(bytes, name, version, list) });
  server.publish(glb, changes);
  const { address } = await server.listen('127.0.0.1', 0);
  const page = await browser.newPage({ viewport: kPictureSize, deviceScaleFactor: kScale });
  const problems = [];
  page.on('console', (m) => ['error', 'warning'].includes(m.type()) && problems.push(m.text()));
  page.on('pageerror', (e) => problems.push(String(e)));
  await page.goto(address);
  await untilStatus(page, (status) => status.drawn, 300000);
  page.vexalLimit = 300000;
  return { page, problems, server };
}

// The live page's next export: the page fetches it and swaps it in, as it does each export
// scripts/view --live follows; done once the new building's full frame is drawn.
async function publish(live, glb, changes) {
  const version = (await live.page.evaluate(() => window.vexalView.status().version)) + 1;
  live.server.publish(glb, changes);
  await untilStatus(live.page, (status) => status.version === version && status.times?.full > 0, live.page.vexalLimit);
}

test('what a tool marks is seen, in sunlight and under lamps alone: the picked object, the changes shown', async () => {
  const { json: glbJson } = house.gltf;
  const wall = glbJson.nodes.findIndex((n) => n.name === kWall);
  const group = glbJson.nodes.find((n) => (n.children || []).includes(wall));
  const wallPath = ['house', group.name, kWall];
  // One live page: the building under lamps alone is the next export of the one in sunlight.
  let live = null;
  try {
    for (const [light, edit] of [
      ['sunlight', () => {}],
      ['lamps alone', keepLights(kLamps)],
    ]) {
      const json = structuredClone(house.gltf.json);
      edit(json);
      const glb = writeGlb(json, house.gltf.bin);
      const page = await shared(light === 'sunlight' ? 'house' : 'lamps');
      await page.page.evaluate(async () => {
        const view = await window.vexalView;
        view.sun(null);
        view.select(null);
      });
      await call(page.page, 'choose', page.info.cameras.indexOf(kStreet));
      const picked = await objectChanged(page.page, kWall, async (object, width) => {
        const i = object[Math.floor(object.length / 2)];
        await call(page.page, 'showPanel', false);
        // The picture's pixel is clicked at its centre's point of the window.
        await page.page.mouse.click((i % width + 0.5) / kScale, (Math.floor(i / width) + 0.5) / kScale);
        assert.equal((await call(page.page, 'selection'))?.name, kWall, `${light}: the click picks the wall`);
        return shot(page.page);
      });
      assert.ok(picked > 0.5, `${light}: ${(picked * 100).toFixed(1)}% of the picked wall's pixels changed`);

      const changes = [{ kinds: ['moved'], path: wallPath }];
      if (live) await publish(live, glb, changes);
      else live = await livePage('house', glb, changes);
      await call(live.page, 'choose', page.info.cameras.indexOf(kStreet));
      const tinted = await objectChanged(live.page, kWall, async () => {
        assert.equal(await call(live.page, 'showChanges'), 1);
        return shot(live.page);
      });
      assert.ok(tinted > 0.5, `${light}: ${(tinted * 100).toFixed(1)}% of the tinted wall's pixels changed`);
      assert.deepEqual(live.problems.splice(0), [], light);
    }
  } finally {
    await live?.page.close();
    await live?.server.close();
  }
});
