// The presenter's tools on the example house's page, in headless chromium: driven by real
// clicks and keys where the clicking is what is tested, through window.vexalView elsewhere,
// and judged by the pictures' pixels and the GLB's own numbers. The page is made from the
// GLB VEXAL_VIEW_GLB names (ctest runs both); the plain GLB's float positions are the
// building's own for either.
// A click names the object under it, a plan shows the rooms' furniture, a measure between
// two roof corners gives their distance, a walk stops at a wall and one from outside comes
// in through the open entrance door, the evening sun's shadows are longer than noon's and a
// low winter sun's is drawn to its end, a view saved comes back from a link and from its
// file; after each, the page has said nothing on its console, not even a warning.
import { after, afterEach, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import util from 'node:util';
import { kOverview, kPictureSize, launch, untilStatus } from '../lib/browser.mjs';
import {
  assertNothingOutside,
  differing,
  differingShare,
  gridOf,
  innerPixel,
  kBackground,
  kScale,
  makeHouse,
  namedTree,
  nodeNamed as glbNode,
  objectMeshes,
  openPage,
  pixelsOf,
} from './house.mjs';
import { readPng } from './png.mjs';

let house;
let browser;
let opened;
let page;
let compassAsOpened;

const call = (name, ...args) =>
  page.evaluate(async ([n, a]) => (await window.vexalView)[n](...a), [name, args]);

// The picture the canvas shows, the panels put away.
async function shot() {
  await page.evaluate(async () => {
    (await window.vexalView).showPanel(false);
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  });
  // A loaded machine draws slowly: the page is given the view's own limit for a picture.
  const png = await page.screenshot({ type: 'png', timeout: page.vexalLimit }).catch(() => {
    throw new Error(`the picture was not drawn within ${Math.round(page.vexalLimit / 1000)} s`);
  });
  await call('showPanel', true);
  return png;
}

// Each test begins from the page as it opened: every tool put away, nothing chosen. The
// camera chosen draws the one frame (software WebGL takes seconds a frame).
async function fresh(camera) {
  await page.evaluate(async () => {
    const view = await window.vexalView;
    view.quietly(() => {
      view.walk(false);
      view.measuring(false);
      view.section(null);
      view.sun(null);
      view.select(null);
    });
  });
  await call('choose', camera);
}

function nodeNamed(name) {
  return glbNode(house.gltf.json, name);
}

// The positions of an object's mesh, as float32 triples of the plain GLB's binary chunk.
function positionsOf(name) {
  const { json, bin } = house.plain;
  const accessor = json.accessors[json.meshes[glbNode(json, name).mesh].primitives[0].attributes.POSITION];
  const view = json.bufferViews[accessor.bufferView];
  const at = (view.byteOffset || 0) + (accessor.byteOffset || 0);
  const floats = new Float32Array(bin.buffer.slice(bin.byteOffset + at, bin.byteOffset + at + accessor.count * 12));
  return Array.from({ length: accessor.count }, (_, i) => [floats[i * 3], floats[i * 3 + 1], floats[i * 3 + 2]]);
}

function lowestPoint() {
  return Math.min(
    ...house.plain.json.nodes.filter((n) => n.mesh !== undefined).flatMap((n) => positionsOf(n.name).map((p) => p[1])),
  );
}

// The building's objects hidden or shown again (its lamps stay lit), drawn once when all are.
async function showBuilding(shown) {
  await page.evaluate(async (on) => {
    const view = await window.vexalView;
    const walk = (o) => {
      if (o.mesh) view.setObjectVisible(o.name, on);
      o.children.forEach(walk);
    };
    view.quietly(() => view.objects().forEach(walk));
    view.draw();
  }, shown);
}

// The view as it is, and the same without the building: the ground bare, in full sun.
async function withAndWithout() {
  const shown = await shot();
  await showBuilding(false);
  const bare = await shot();
  await showBuilding(true);
  return { shown, bare };
}

// Whether a pixel is ground in shadow: the bare ground's colour, darkened, its hue kept.
function shaded(shown, bare) {
  if (bare.every((v, c) => Math.abs(v - kBackground[c]) <= 6)) return false;
  const ratio = shown.map((v, c) => v / Math.max(bare[c], 1));
  return ratio.every((r) => r > 0.15 && r < 0.85) && Math.max(...ratio) - Math.min(...ratio) < 0.08;
}

// The share of the picture that is ground in the building's shadow.
async function shadowShare() {
  const { shown, bare } = await withAndWithout();
  const [a, b] = [pixelsOf(shown), pixelsOf(bare)];
  let shadow = 0;
  for (let i = 0; i < a.count; ++i) if (shaded(a.at(i), b.at(i))) ++shadow;
  return shadow / a.count;
}

// The mean colour of 5 × 5 window pixels about a window point.
function patchAt(png, [x, y]) {
  const pixels = pixelsOf(png);
  const sum = [0, 0, 0];
  const r = Math.round(2 * kScale);
  const [px, py] = [Math.round(x * kScale), Math.round(y * kScale)];
  for (let dy = -r; dy <= r; ++dy)
    for (let dx = -r; dx <= r; ++dx) pixels.at((py + dy) * pixels.width + px + dx).forEach((v, c) => (sum[c] += v));
  return sum.map((v) => v / (2 * r + 1) ** 2);
}

// A camera straight above a point of the ground, seeing `span` across.
function lookingDownAt(target, span) {
  const distance = span / 2 / Math.tan(Math.PI / 8);
  return { camera: { eye: [target[0], target[1] + distance, target[2] + distance * 1e-4], target, up: [0, 1, 0], fov: 45 } };
}

before(async () => {
  house = makeHouse('vexal-present-test-');
  browser = await launch();
  opened = await openPage(browser, house.page);
  page = opened.page;
  compassAsOpened = await call('compass');
});

after(async () => {
  await browser?.close();
  if (house) fs.rmSync(house.folder, { recursive: true, force: true });
});

// Whatever a test's tools did, the page said nothing on its console and asked for nothing
// outside itself.
afterEach(() => {
  const said = opened.problems.splice(0);
  assert.deepEqual(said, []);
  assertNothingOutside({ house: opened });
});

// The first frame's arrow and bar are the view's, before anything has moved (a page
// opened: the test before all others).
test('the north arrow and the scale bar are right as the page opens', async () => {
  await call('choose', kOverview); // the same overview, drawn again
  assert.deepEqual(compassAsOpened, await call('compass'));
  assert.ok(compassAsOpened.metres > 0);
});

test("a click on an object's pixel names it, its place in the hierarchy, its layer and material", async () => {
  for (const [camera, name] of [
    [0, 'Walls - Exterior :: Brick'],
    [1, 'Roof :: Roof Tiles'],
  ]) {
    await fresh(camera);
    // Where the object is in front: the pixels that change when it alone is hidden.
    const shown = await shot();
    await call('setObjectVisible', name, false);
    const hidden = await shot();
    await call('setObjectVisible', name, true);
    const { x, y } = innerPixel(differing(shown, hidden), pixelsOf(shown).width);
    await page.evaluate(async () => (await window.vexalView).showPanel(false));
    await page.mouse.click(x, y);
    await page.evaluate(async () => (await window.vexalView).showPanel(true));
    const { json } = house.gltf;
    const node = nodeNamed(name);
    const meshes = objectMeshes(json, name);
    const material = json.materials[meshes[0].primitives[0].material].name;
    const parent = json.nodes.find((n) => (n.children || []).includes(json.nodes.indexOf(node)));
    const info = await call('selection');
    assert.equal(info?.name, name, `the click at ${x},${y} through camera ${camera}`);
    assert.equal(info.layer, node.extras.layer);
    assert.deepEqual(info.path, ['house', parent.name]);
    assert.equal(info.materials[0].name, material);
    const triangles = meshes.flatMap((m) => m.primitives).reduce((sum, p) => sum + json.accessors[p.indices].count / 3, 0);
    assert.equal(info.triangles, triangles);
    const panel = page.locator('.vexal-box', { hasText: 'Triangles' });
    for (const text of [name, node.extras.layer, material]) assert.ok((await panel.innerText()).includes(text), `the panel shows ${text}`);
  }
});

// The list is the building's hierarchy of named objects, each once, whichever GLB the page
// holds; the stories the plan offers are groups of them, never one of them.
test("the object list shows each of the building's objects once, as the plain GLB names them", async () => {
  const tree = await call('objects');
  assert.deepEqual(tree, namedTree(house.plain.json));
  const names = [];
  const walk = (o) => {
    names.push(o.name);
    o.children.forEach(walk);
  };
  tree.forEach(walk);
  assert.equal(new Set(names).size, names.length, `a name twice in ${names.join(', ')}`);
  const objects = new Set(house.plain.json.nodes.filter((n) => n.mesh !== undefined).map((n) => n.name));
  for (const story of await call('stories')) assert.ok(!objects.has(story), `the object ${story} is offered as a story`);
});

test('hiding an object in the list hides all of it, and a click there meets what was behind it', async () => {
  await fresh(1);
  const name = 'Roof :: Roof Tiles';
  const shown = await shot();
  await call('setObjectVisible', name, false);
  const hidden = await shot();
  const roof = differing(shown, hidden);
  assert.ok(roof.length / pixelsOf(shown).count > 0.02, 'the roof covers part of the view');
  const { x, y } = innerPixel(roof, pixelsOf(shown).width);
  const behind = await call('pick', x, y);
  assert.notEqual(behind?.name, name);
  await call('setObjectVisible', name, true);
  assert.equal((await call('pick', x, y))?.name, name);
  await call('select', null);
});

test('the object list finds an object by name, chooses it, and frames it to fill the view', async () => {
  await fresh(0);
  await page.keyboard.press('o');
  await page.getByLabel('Search objects').fill('oak');
  const list = page.locator('.vexal-box', { has: page.getByLabel('Search objects') });
  const name = 'Furniture :: Wood - Oak';
  assert.ok(await list.getByText(name, { exact: true }).isVisible());
  assert.ok(!(await list.getByText('Walls - Exterior :: Brick', { exact: true }).isVisible()), 'a name without "oak" is filtered out');
  await list.getByText(name, { exact: true }).click();
  assert.equal((await call('selection')).name, name);
  await page.getByLabel('Search objects').fill('');
  await page.keyboard.press('o');
  // Framed, the object's corners reach across much of the window and stay inside it.
  const { width, height } = page.viewportSize();
  const span = async () => {
    const screen = await Promise.all(positionsOf(name).map((p) => call('toScreen', p)));
    const [xs, ys] = [screen.map((s) => s[0]), screen.map((s) => s[1])];
    const inside = Math.min(...xs) >= 0 && Math.max(...xs) <= width && Math.min(...ys) >= 0 && Math.max(...ys) <= height;
    return { inside, reach: Math.max((Math.max(...xs) - Math.min(...xs)) / width, (Math.max(...ys) - Math.min(...ys)) / height) };
  };
  const before = await span();
  await call('frame', name);
  const framed = await span();
  assert.ok(framed.inside, 'the framed object is inside the window');
  assert.ok(framed.reach > 0.3 && framed.reach > before.reach * 3, `the object spans ${(before.reach * 100).toFixed(0)}%, framed ${(framed.reach * 100).toFixed(0)}%`);
});

test('choosing the camera already chosen brings its view back after an orbit', async () => {
  await fresh(0);
  const before = await shot();
  await page.mouse.move(640, 500);
  await page.mouse.down();
  await page.mouse.move(800, 450, { steps: 5 });
  await page.mouse.up();
  const orbited = await shot();
  assert.ok(differingShare(before, orbited) > 0.05, 'the drag orbited');
  await page.getByLabel('Street View :: 1', { exact: true }).click();
  assert.ok(differingShare(before, await shot()) < 0.002, 'the same camera chosen again');
  // And the reset key does the same.
  await page.mouse.move(640, 500);
  await page.mouse.down();
  await page.mouse.move(500, 520, { steps: 5 });
  await page.mouse.up();
  await page.keyboard.press('r');
  assert.ok(differingShare(before, await shot()) < 0.002, 'reset');
});

test("a plan cuts the house open: the rooms' furniture shows from above, the cut walls solid", async () => {
  await fresh(kOverview);
  // The example's lamps, at a hundredth of their real size, burn the floor white around
  // them: they are put out so that the plan shows its colours.
  await call('setLayer', 'Lighting', false);
  await page.keyboard.press('l');
  const section = await call('section');
  assert.ok(section, 'the plan turned the section on');
  // Orthographic and straight down: a point and the one above it meet on the screen.
  const upright = async () => {
    const [low, high] = await Promise.all([section.min[1], section.max[1]].map((y) => call('toScreen', [section.min[0] * 0.5, y, section.max[2] * 0.3])));
    return Math.hypot(low[0] - high[0], low[1] - high[1]);
  };
  assert.ok((await upright()) < 0.5, `a vertical line is ${await upright()} pixels long on the plan`);
  assert.equal((await call('viewState')).plan, 0);
  const compass = await call('compass');
  assert.ok(compass.plan, 'the plan names its story');
  assert.ok(Math.abs(compass.north) < 1, `north is up on the plan, not ${compass.north}°`);
  const furniture = async () => {
    const shown = await shot();
    await call('setLayer', 'Furniture', false);
    const hidden = await shot();
    await call('setLayer', 'Furniture', true);
    return { shown, share: differingShare(shown, hidden) };
  };
  const cut = await furniture();
  assert.ok(cut.share > 0.003, `the furniture covers ${(cut.share * 100).toFixed(2)}% of the plan`);
  // The walls' cut faces in the caps' flat colour.
  const pixels = pixelsOf(cut.shown);
  const coloured = (colour) => {
    let n = 0;
    for (let i = 0; i < pixels.count; ++i) if (pixels.at(i).every((v, c) => Math.abs(v - colour[c]) < 6)) ++n;
    return n / pixels.count;
  };
  const capped = coloured([0x2b, 0x2f, 0x38]);
  assert.ok(capped > 0.01, `${(capped * 100).toFixed(2)}% of the plan is cut wall`);
  assert.ok(coloured([0xd0, 0x40, 0x20]) < 1e-4, "the section box's knobs and outline are put away on a plan");
  // P takes the plan with its story's name and its scale bar in the corner. Taken at the
  // window's full pixels (the page's other pictures are drawn at kScale of them): the
  // lettering is judged at the size a person reads it.
  const pixelRatio = (ratio) =>
    page.evaluate(async (r) => {
      const api = await window.vexalView;
      api.drawing().renderer.setPixelRatio(r);
      window.dispatchEvent(new Event('resize'));
    }, ratio);
  await pixelRatio(1);
  const png = page.waitForEvent('download');
  await page.keyboard.press('p');
  const picture = pixelsOf(fs.readFileSync(await (await png).path()));
  await pixelRatio(kScale);
  assert.equal(picture.width, page.viewportSize().width);
  // The corner in window pixels; the share of it that is dark, at the picture's own pixels.
  const corner = (p) => {
    const s = p.width / page.viewportSize().width;
    const [top, bottom, left, right] = [70, 10, 10, 160].map((v) => Math.round(v * s));
    let dark = 0;
    for (let y = p.height - top; y < p.height - bottom; ++y) for (let x = left; x < right; ++x) if (p.at(y * p.width + x).every((v) => v < 0x40)) ++dark;
    return { dark, share: dark / ((top - bottom) * (right - left)) };
  };
  const [inPicture, onCanvas] = [corner(picture), corner(pixels)];
  assert.ok(inPicture.dark > 200 && inPicture.share > onCanvas.share * 3, `the picture's corner has ${inPicture.dark} dark pixels, the canvas's ${onCanvas.dark}`);
  // The plan folded the panels away; brought back, the top face is dragged back to the
  // roof: the same view sees the roof, not the rooms.
  assert.ok(!(await page.getByLabel('Top', { exact: true }).isVisible()), 'the panels are out of the way of the plan');
  await page.keyboard.press('h');
  await page.getByLabel('Top', { exact: true }).fill('1000');
  const whole = await furniture();
  assert.ok(whole.share < cut.share / 10, `uncut, the furniture covers ${(whole.share * 100).toFixed(2)}%`);
  await page.keyboard.press('x');
  assert.equal(await call('section'), null);
  assert.ok((await upright()) > 5, 'the view is in perspective again');
  await call('setLayer', 'Lighting', true);
});

test("the section box's east face, dragged by its knob, moves west", async () => {
  await fresh(kOverview);
  await page.keyboard.press('x');
  const whole = await call('section');
  const centre = whole.min.map((v, c) => (v + whole.max[c]) / 2);
  const [x0, y0] = await call('toScreen', [whole.max[0], centre[1], centre[2]]);
  const [x1, y1] = await call('toScreen', centre);
  await page.evaluate(async () => (await window.vexalView).showPanel(false));
  await page.mouse.move(x0, y0);
  await page.mouse.down();
  await page.mouse.move((x0 + x1) / 2, (y0 + y1) / 2, { steps: 4 });
  await page.mouse.up();
  await page.evaluate(async () => (await window.vexalView).showPanel(true));
  const cut = await call('section');
  const halfway = (whole.max[0] + centre[0]) / 2;
  assert.ok(Math.abs(cut.max[0] - halfway) < (whole.max[0] - whole.min[0]) * 0.05, `the east face at ${cut.max[0]}, halfway is ${halfway}`);
  assert.deepEqual([cut.min, cut.max.slice(1)], [whole.min, whole.max.slice(1)], 'the other faces stay');
});

// A cut whose face lies on a wall's face (a box brought back from a saved view, a plan cut
// at a sill's height) keeps the wall: drawn as without the cut, and picked wherever it is
// clicked. With the sun's ground shown too, whose reach moves the view's far plane and so
// the last digits of a click's ray.
test("a wall on the section box's face is drawn whole, and a click anywhere on it picks it", async () => {
  const name = 'Walls - Exterior :: Brick';
  for (const [row, sun] of [
    ['without the sun', null],
    ['in the sun', { date: '2026-06-21', time: '12:00' }],
  ]) {
    await fresh(0);
    await call('sun', sun);
    const shown = await shot();
    await call('setObjectVisible', name, false);
    const hidden = await shot();
    await call('setObjectVisible', name, true);
    const before = pixelsOf(shown);
    const { width } = before;
    // The wall's pixels well inside it, none at its edges.
    const all = differing(shown, hidden);
    const set = new Set(all);
    const wall = all.filter((i) => [-3, 3].every((d) => set.has(i + d) && set.has(i + d * width)));
    assert.ok(wall.length > 5000 * kScale * kScale, `${row}: the wall shows in ${wall.length} pixels`);
    // The box's four sides on the wall's four outer faces (the street sees two of them),
    // its floor and top well beyond it.
    const box = await page.evaluate(async (n) => {
      const api = await window.vexalView;
      const b = api.drawing().bounds.clone().makeEmpty().expandByObject(api.object(n), true);
      return { min: b.min.toArray(), max: b.max.toArray() };
    }, name);
    const tall = box.max[1] - box.min[1];
    await call('section', { min: [box.min[0], box.min[1] - tall, box.min[2]], max: [box.max[0], box.max[1] + tall, box.max[2]] });
    const cutPng = await shot();
    const cut = pixelsOf(cutPng);
    const torn = wall.filter((i) => cut.at(i).some((v, c) => Math.abs(v - before.at(i)[c]) > 24));
    assert.ok(torn.length < wall.length * 0.02, `${row}: ${torn.length} of the wall's ${wall.length} pixels differ with the cut on its faces`);
    // Clicks spread over the wall: each marks it, where it was clicked.
    await call('showPanel', false);
    const missed = [];
    const step = Math.floor(wall.length / 16);
    for (let k = Math.floor(step / 2); k < wall.length; k += step) {
      // The picture's pixel, and the window's point at its middle.
      const [x, y] = [(wall[k] % width + 0.5) / kScale, (Math.floor(wall[k] / width) + 0.5) / kScale];
      await page.mouse.click(x, y);
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      const patch = pixelsOf(await page.screenshot({ type: 'png', clip: { x: x - 2, y: y - 2, width: 5, height: 5 }, timeout: page.vexalLimit }));
      const marked = [0, 1, 2].map((c) => [...Array(patch.count).keys()].reduce((sum, j) => sum + patch.at(j)[c], 0) / patch.count);
      const unmarked = patchAt(cutPng, [x, y]);
      const picked = (await call('selection'))?.name;
      if (picked !== name || !marked.some((v, c) => Math.abs(v - unmarked[c]) > 24)) missed.push(`${Math.round(x)},${Math.round(y)} (${picked ?? 'nothing'})`);
    }
    await call('showPanel', true);
    assert.deepEqual(missed, [], `${row}: clicks on the wall that did not mark it`);
  }
});

test('a measure between two corners of the roof gives their distance, and each point its height', async () => {
  await fresh(kOverview);
  const corners = positionsOf('Roof :: Concrete');
  const screen = await Promise.all(corners.map((c) => call('toScreen', c)));
  const middle = screen.reduce((m, s) => [m[0] + s[0] / 4, m[1] + s[1] / 4], [0, 0]);
  // Two corners along one edge, clicked a few pixels inside the roof: the snap finds them.
  const [a, b] = [0, 1, 2, 3]
    .flatMap((i) => [0, 1, 2, 3].filter((j) => j > i).map((j) => [i, j]))
    .find(([i, j]) => corners[i][0] === corners[j][0] || corners[i][2] === corners[j][2]);
  await page.keyboard.press('m');
  await page.evaluate(async () => (await window.vexalView).showPanel(false));
  for (const i of [a, b]) {
    const [x, y] = screen[i];
    const d = Math.hypot(middle[0] - x, middle[1] - y);
    await page.mouse.click(x + ((middle[0] - x) / d) * 4, y + ((middle[1] - y) / d) * 4);
  }
  await page.evaluate(async () => (await window.vexalView).showPanel(true));
  const result = await call('measurement');
  const expected = Math.hypot(...corners[a].map((v, c) => v - corners[b][c]));
  // A compressed GLB's corners stand on its grid: each within half a step of the plain
  // one's along each axis.
  const within = gridOf(house.gltf.json, 'Roof :: Concrete') * Math.sqrt(3) + 1e-6;
  assert.deepEqual(result.points.map((p) => p.snapped), ['corner', 'corner']);
  assert.ok(Math.abs(result.metres - expected) < within, `measured ${result.metres} m, the corners are ${expected} m apart`);
  assert.equal(result.unit, 'cm');
  assert.ok(Math.abs(result.inUnit - result.metres * 100) < 1e-6);
  // The house is imported at a hundredth: the panel says its real length, with the
  // drawing's scale beside it (it said the drawn 13 cm as the length before).
  assert.equal(result.scale, '1:100');
  assert.ok(Math.abs(result.real - result.metres / 0.01) < 1e-9);
  assert.equal(result.text, `${(result.metres / 0.01).toFixed(3)} m at 1:100`);
  assert.ok(Math.abs(result.points[0].height * 0.01 - (corners[a][1] - lowestPoint())) < within);
  await page.keyboard.press('m');
});

test('walking forward from the living room moves the view and stops at a wall', async () => {
  await fresh(2);
  const start = await shot();
  await page.keyboard.press('g');
  assert.equal((await call('walkState')).walking, true);
  // The walk goes by the test's seconds from here on, not by the frames the machine draws.
  const { at: from, eyeHeight } = await call('walkStep', 0);
  const distance = (a, b) => Math.hypot(a[0] - b[0], a[2] - b[2]);
  // No key held, no step; the key held walks; let go, it stops.
  assert.equal(distance((await call('walkStep', 0.3)).at, from), 0, 'no key held');
  await page.keyboard.down('ArrowUp');
  const started = (await call('walkStep', 0.3)).at;
  // Walking pace is about an eye height a second.
  assert.ok(distance(started, from) > eyeHeight * 0.1, `the key held moved the walker ${distance(started, from)}`);
  await page.keyboard.up('ArrowUp');
  assert.equal(distance((await call('walkStep', 0.3)).at, started), 0, 'the key let go');
  // Held, hurrying, until the walker stands still: against a wall.
  await page.keyboard.down('Shift');
  await page.keyboard.down('ArrowUp');
  let at = started;
  let still = 0;
  for (let i = 0; still < 2 && i < 200; ++i) {
    const now = (await call('walkStep', 0.5)).at;
    still = Math.hypot(...now.map((v, c) => v - at[c])) < 1e-7 ? still + 1 : 0;
    at = now;
  }
  assert.equal(still, 2, 'the walker came to a stop');
  await page.keyboard.up('ArrowUp');
  await page.keyboard.up('Shift');
  const moved = Math.hypot(at[0] - from[0], at[2] - from[2]);
  assert.ok(moved > distance(started, from), `the walker moved ${moved}`);
  assert.ok(Math.abs(at[1] - from[1]) < 1e-6, 'at the same eye height on a level floor');
  // Still inside the house, on the living room's side of the wall between the rooms.
  const walls = [positionsOf('Walls - Exterior :: Plaster White'), positionsOf('Walls - Interior :: Plaster White')];
  const span = (points, c) => [Math.min(...points.map((p) => p[c])), Math.max(...points.map((p) => p[c]))];
  for (const c of [0, 2]) {
    const [lo, hi] = span(walls[0], c);
    assert.ok(at[c] > lo && at[c] < hi, `inside the outer walls along axis ${c}`);
  }
  const [inLo, inHi] = span(walls[1], 0);
  assert.ok(from[0] > inHi && at[0] > inHi, `the walker stopped at ${at[0]}, before the inner wall at ${inLo}..${inHi}`);
  assert.ok(differingShare(start, await shot()) > 0.05, 'the view moved');
  await page.keyboard.press('Escape');
  assert.equal((await call('walkState')).walking, false);
});

// The entrance is an opening in an outer wall that reaches the floor: the oak at the floor
// (door frames and leaves; windows sit higher) within a wall's thickness of the outside.
function entrance() {
  const outer = positionsOf('Walls - Exterior :: Brick');
  const span = (points, c) => [Math.min(...points.map((p) => p[c])), Math.max(...points.map((p) => p[c]))];
  const floor = Math.min(...outer.map((p) => p[1]));
  const oak = positionsOf('Openings :: Wood - Oak');
  const oakFloor = Math.min(...oak.map((p) => p[1]));
  const [x, z] = [span(outer, 0), span(outer, 2)];
  const reach = (z[1] - z[0]) * 0.04; // the wall's thickness, about
  for (const [c, side] of [[2, 0], [2, 1], [0, 0], [0, 1]]) {
    const wall = (c === 2 ? z : x)[side];
    const at = oak.filter((p) => p[1] - oakFloor < 1e-6 && Math.abs(p[c] - wall) < reach);
    if (at.length === 0) continue;
    const across = 2 - c;
    const [lo, hi] = span(at, across);
    const centre = (lo + hi) / 2;
    const inward = side === 0 ? 1 : -1;
    const point = (along, depth) => (c === 2 ? [along, 0, depth] : [depth, 0, along]);
    return { outside: point(centre, wall - inward * reach * 5), inside: point(centre, wall + inward * reach * 5), x, z, floor, c, inward };
  }
  return null;
}

test('the walker walks in through the entrance door, from outside', async () => {
  await fresh(kOverview);
  const door = entrance();
  assert.ok(door, 'an outer wall has a door at the floor');
  const eyeHeight = (await call('walkState')).eyeHeight;
  const eye = door.outside.map((v, c) => (c === 1 ? door.floor + eyeHeight : v));
  const target = door.inside.map((v, c) => (c === 1 ? door.floor + eyeHeight : v));
  await call('restoreViewState', { camera: { eye, target, up: [0, 1, 0], fov: 60 } });
  await call('walk', true);
  await call('walkStep', 0);
  await page.keyboard.down('ArrowUp');
  let at = eye;
  for (let i = 0; i < 40; ++i) {
    at = (await call('walkStep', 0.25)).at;
    if ((at[door.c] - door.inside[door.c]) * door.inward > 0) break;
  }
  await page.keyboard.up('ArrowUp');
  await call('walk', false);
  // Past the wall's inner face and into the room, between the outer walls, standing on
  // the floor inside.
  assert.ok((at[door.c] - door.inside[door.c]) * door.inward > 0, `the walker stopped at ${at} on its way to ${door.inside}`);
  assert.ok(at[0] > door.x[0] && at[0] < door.x[1] && at[2] > door.z[0] && at[2] < door.z[1], `inside the outer walls: ${at}`);
});

test('a sun at noon and in the evening casts shadows of different lengths', async () => {
  await fresh(kOverview);
  await call('sun', { date: '2026-06-21', time: '12:00', latitude: 48, north: 0 });
  const n = await shadowShare();
  await call('sun', { time: '18:30' });
  const e = await shadowShare();
  assert.ok(n > 0.001, `the noon shadow covers ${(n * 100).toFixed(2)}%`);
  assert.ok(e > n * 3, `the evening shadow covers ${(e * 100).toFixed(2)}%, the noon one ${(n * 100).toFixed(2)}%`);
  // Digits typed into the latitude are the latitude's, not a camera's.
  const at48 = (await call('sun', {})).elevation;
  await page.getByLabel('Latitude').fill('');
  await page.getByLabel('Latitude').pressSequentially('12');
  assert.equal(await call('camera'), kOverview);
  const at12 = (await call('sun', {})).elevation;
  assert.ok(Math.abs(at12 - at48) > 1, `the sun stands ${at48}° high at 48° N, ${at12}° at 12° N`);
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press('u');
  const off = await shadowShare();
  assert.ok(off < n / 2, `the sun put away leaves ${(off * 100).toFixed(2)}% in shadow`);
});

// The roof's shadow at 4.5 degrees runs thirteen times the house's height across the
// ground: shaded along its length, and the ground lit past its end.
test("a low winter sun's long shadow is drawn to its end", async () => {
  await fresh(kOverview);
  const { direction: d, elevation } = await call('sun', { date: '2026-12-21', time: '08:30', latitude: 48, north: 0 });
  assert.ok(elevation > 4 && elevation < 5, `the sun stands ${elevation}° high`);
  const ground = lowestPoint();
  const top = positionsOf('Roof :: Roof Tiles').reduce((a, b) => (b[1] > a[1] ? b : a));
  const along = (-(top[1] - ground) / d[1]);
  const at = (f) => [top[0] + d[0] * along * f, top[1] + (ground - top[1]) * f, top[2] + d[2] * along * f];
  const length = Math.hypot(d[0] * along, d[2] * along);
  await call('restoreViewState', lookingDownAt(at(0.65), length * 1.2));
  const { shown, bare } = await withAndWithout();
  // So low a sun gives the ground a tenth of its noon light: its shadow is a shade, not black.
  for (const [f, inShadow] of [[0.5, true], [0.75, true], [0.9, true], [1.12, false]]) {
    const point = await call('toScreen', at(f));
    const [s, b] = [patchAt(shown, point), patchAt(bare, point)];
    const ratio = s.reduce((sum, v, c) => sum + v / b[c], 0) / 3;
    assert.ok(inShadow ? ratio < 0.93 : ratio > 0.97, `${f} of the way to the shadow's end: ${s.map(Math.round)} where the bare ground is ${b.map(Math.round)}`);
  }
});

// Whatever the scene's sun, a date typed in is the date's sun: the box gives way.
test("a date typed into the Sun panel takes the sun over from the scene's own", async () => {
  await fresh(kOverview);
  const own = await call('sun', { own: true });
  assert.ok(await page.getByLabel("The scene's sun", { exact: true }).isChecked());
  await page.getByLabel('Date', { exact: true }).fill('2026-12-21');
  assert.ok(!(await page.getByLabel("The scene's sun", { exact: true }).isChecked()), "the scene's sun is no longer ticked");
  const typed = await call('sun', {});
  assert.ok(Math.abs(typed.elevation - own.elevation) > 1, `the sun stands ${typed.elevation}°, the scene's ${own.elevation}°`);
  assert.match(await page.locator('.vexal-box', { hasText: 'Solar time' }).innerText(), /The sun of the date and time stands/);
  await page.getByLabel("The scene's sun", { exact: true }).check();
  assert.deepEqual((await call('sun', {})).direction, own.direction);
});

// The arrow points to the building's north on the screen, the bar spans its length at
// real size (the house is imported at a hundredth: a slab's side measured on the screen).
test('the north arrow and the scale bar follow the view', async () => {
  await fresh(kOverview);
  const slab = positionsOf('Slabs :: Concrete');
  const level = Math.max(...slab.map((p) => p[1]));
  const xs = slab.map((p) => p[0]);
  const [west, east] = [Math.min(...xs), Math.max(...xs)];
  const middle = [(west + east) / 2, level, slab.reduce((z, p) => z + p[2], 0) / slab.length];
  for (const [span, north, arrow] of [[(east - west) * 1.5, 0, 0], [(east - west) * 4, 90, 90]]) {
    await call('sun', { north });
    await call('restoreViewState', lookingDownAt(middle, span));
    const compass = await call('compass');
    assert.ok(Math.abs(compass.north - arrow) < 1, `the arrow at ${compass.north}°, north is ${arrow}° on the screen`);
    const [a, b] = await Promise.all([[west, ...middle.slice(1)], [east, ...middle.slice(1)]].map((p) => call('toScreen', p)));
    const metresPerPixel = (east - west) / 0.01 / Math.hypot(a[0] - b[0], a[1] - b[1]);
    assert.ok(
      Math.abs(compass.pixels * metresPerPixel - compass.metres) < compass.metres * 0.01,
      `the bar of ${compass.pixels} pixels says ${compass.metres} m; it spans ${compass.pixels * metresPerPixel} m`,
    );
    assert.ok(compass.pixels > 40, 'the bar is long enough to read');
    assert.equal(await page.locator('.vexal-scalebar').innerText(), compass.metres >= 1 ? `${compass.metres} m` : `${compass.metres * 100} cm`);
  }
  await call('sun', null);
});

// What a saved view, a link and a page that swaps its building rely on: the view as set up
// (an orbit, a section box, a hidden layer and object, a chosen object, a sun) read as plain
// JSON and set up again from it on a page put back as it opened, to the same picture.
test('the view set up is read as JSON and set up again from it, to the same picture', async () => {
  await fresh(0);
  await page.mouse.move(640, 500);
  await page.mouse.down();
  await page.mouse.move(760, 460, { steps: 5 });
  await page.mouse.up();
  await page.keyboard.press('x');
  const whole = await call('section');
  await call('section', { min: whole.min, max: [whole.max[0], whole.max[1], (whole.min[2] + whole.max[2]) / 2] });
  await call('setLayer', 'Furniture', false);
  await call('setObjectVisible', 'Roof :: Roof Tiles', false);
  await call('select', 'Walls - Exterior :: Brick');
  await call('sun', { date: '2026-03-21', time: '10:00', latitude: 40, north: 15 });
  const state = JSON.parse(JSON.stringify(await call('viewState')));
  const before = await shot();
  await fresh(kOverview);
  await call('setLayer', 'Furniture', true);
  await call('setObjectVisible', 'Roof :: Roof Tiles', true);
  assert.ok(differingShare(before, await shot()) > 0.05, 'the page put back looks otherwise');
  // A layer or an object the building no longer has is passed over.
  const restored = await call('restoreViewState', { ...state, hiddenLayers: [...state.hiddenLayers, 'No Such Layer', 7] });
  assert.deepEqual(restored, state);
  const changed = differingShare(before, await shot());
  assert.ok(changed < 0.002, `${(changed * 100).toFixed(2)}% of the picture differs from the view saved`);
  assert.ok(!(await page.getByLabel('Furniture', { exact: true }).isChecked()), "the layer's box follows");
  // A state from a stranger: what does not pass its checks is left as the page has it.
  for (const bad of [
    { camera: { eye: [NaN, 0, 0], target: [0, 0, 0] } },
    { camera: { eye: [1, 2, 3], target: [1, 2, 3] } },
    { section: { min: [1, 1, 1], max: [0, 0, 0] } },
    { hiddenLayers: 'Furniture', hiddenObjects: { Roof: true } },
    { sun: { date: '21.3.2026', time: 'noon', latitude: 900 } },
    { picked: 'x'.repeat(5000), plan: 'ground' },
    { walk: { yaw: 'north', pitch: 0 } },
    { walk: { yaw: 0, pitch: 3 } },
    { measure: [{ at: [0, 0, 0], snapped: 'corner' }, { at: [1, NaN, 0], snapped: 'edge' }] },
    { measure: [{ at: [0, 0, 0], snapped: 'anywhere' }] },
    { measure: Array.from({ length: 3 }, () => ({ at: [0, 0, 0], snapped: 'surface' })) },
    { measure: 'two points' },
  ]) {
    const kept = await call('restoreViewState', bad);
    assert.deepEqual(kept, state, JSON.stringify(bad));
  }
  await assert.rejects(call('restoreViewState', 'camera'));
  await fresh(0);
  await call('setLayer', 'Furniture', true);
});

// Every tool's part of the view's state, on one page: the view made with the tool in use
// comes back from its own state to the same picture and the same state; a state whose field
// is a stranger's wrong value (of the wrong type, NaN, huge, cut short, a name that is
// HTML) changes neither, throws nothing and says nothing on the console. Each row is
// restored on the view the tool's base sets up, the state read and the picture taken
// anew; a value may be made from the base's own state (a field of it spoiled).
test("each tool's state comes back as it was, and a stranger's value of any field changes nothing", async () => {
  const kHtml = '<img src=x onerror="document.body.dataset.vexalInjected=1">';
  const kHuge = 1e308;
  // The views each row begins from: every tool in use at once but the walk and the plan,
  // which end the others' cut and camera; the plan; the walk.
  const bases = {
    tools: async () => {
      await fresh(kOverview);
      await call('setLayer', 'Furniture', true);
      await call('setObjectVisible', 'Roof :: Roof Tiles', true);
      const corners = positionsOf('Roof :: Concrete');
      const screen = await Promise.all(corners.map((c) => call('toScreen', c)));
      const middle = screen.reduce((m, p) => [m[0] + p[0] / screen.length, m[1] + p[1] / screen.length], [0, 0]);
      await call('measuring', true);
      for (const [x, y] of screen.slice(0, 2)) await call('click', x + (middle[0] - x) * 0.05, y + (middle[1] - y) * 0.05);
      assert.equal((await call('measurement')).points.length, 2, 'the measure has its two points');
      await call('setLayer', 'Furniture', false);
      await call('setObjectVisible', 'Roof :: Roof Tiles', false);
      await call('select', 'Walls - Exterior :: Brick');
      await call('sun', { date: '2026-03-21', time: '10:00', latitude: 40, north: 15 });
      await page.keyboard.press('x');
      const whole = await call('section');
      await call('section', { min: whole.min, max: [whole.max[0], whole.max[1], (whole.min[2] + whole.max[2]) / 2] });
    },
    plan: async () => {
      await fresh(0);
      await call('plan', 0);
    },
    walk: async () => {
      await fresh(2);
      await call('walk', true);
    },
  };
  const rows = [
    // [the tool, its base, the states a stranger may give it]
    ['every tool', 'tools', [(s) => s, {}]],
    ['every tool', 'plan', [(s) => s, {}]],
    ['every tool', 'walk', [(s) => s, {}]],
    ['camera', 'tools', [
      { camera: 'north' },
      { camera: { eye: [NaN, 0, 0], target: [0, 0, 0] } },
      { camera: { eye: [kHuge, 0, 0], target: [0, 0, 0], up: [0, 1, 0] } },
      { camera: { target: [0, 0, 0] } },
      (s) => ({ camera: { ...s.camera, target: s.camera.eye } }),
      (s) => ({ camera: { ...s.camera, index: 1e9, fov: NaN, zoom: kHuge } }),
    ]],
    ['layers', 'tools', [
      { hiddenLayers: 'Furniture' },
      { hiddenLayers: { Furniture: true } },
      (s) => ({ hiddenLayers: [...s.hiddenLayers, kHtml, 7, null, 'x'.repeat(5000)] }),
    ]],
    ['objects', 'tools', [
      { hiddenObjects: 'Roof :: Roof Tiles' },
      (s) => ({ hiddenObjects: [...s.hiddenObjects, kHtml, NaN, { name: 'Roof' }] }),
    ]],
    ['section', 'tools', [
      { section: 'whole' },
      { section: { min: [1, 1, 1], max: [0, 0, 0] } },
      { section: { min: [-kHuge, -kHuge, -kHuge], max: [kHuge, kHuge, kHuge] } },
      { section: { min: [NaN, 0, 0], max: [1, 1, 1] } },
      { section: { min: [0, 0] } },
      { plan: 'ground' },
      { plan: kHuge },
      { plan: -1 },
    ]],
    ['section', 'plan', [{ plan: NaN }, { plan: 0.5 }, { plan: 1e9 }, { plan: [0] }, { section: { max: [0, 0, 0] }, plan: '0' }]],
    ['sun', 'tools', [
      { sun: 'noon' },
      { sun: { date: '21.3.2026', time: 'noon', latitude: 900 } },
      { sun: { north: kHuge, latitude: NaN } },
      { sun: { own: 'yes' } },
    ]],
    ['sun', 'plan', [{ sun: { latitude: NaN } }, { sun: { time: '99:99' } }, { sun: { date: '2026-02-30' } }, { sun: {} }]],
    ['walk', 'walk', [
      { walk: 'on' },
      { walk: { yaw: 'north', pitch: 0 } },
      { walk: { yaw: 0, pitch: 3 } },
      { walk: { yaw: NaN, pitch: 0 } },
      { walk: { yaw: 0 } },
    ]],
    ['measure', 'tools', [
      { measure: 'two points' },
      { measure: [{ at: [0, 0, 0], snapped: 'corner' }, { at: [1, NaN, 0], snapped: 'edge' }] },
      { measure: [{ at: [0, 0, 0], snapped: 'anywhere' }] },
      { measure: [{ at: [0, 0, 0], snapped: 'corner' }, { at: [kHuge, 0, 0], snapped: 'corner' }] },
      { measure: [{ snapped: 'corner' }] },
      { measure: Array.from({ length: 3 }, () => ({ at: [0, 0, 0], snapped: 'surface' })) },
    ]],
    ['pick', 'tools', [
      { picked: 7 },
      { picked: kHtml },
      { picked: 'x'.repeat(5000) },
      (s) => ({ picked: s.picked, pickedPath: 'Walls' }),
      { pickedPath: [kHtml] },
    ]],
  ];
  // A picture that differs in no more than this share of its pixels is the same, as the
  // round trip's own test allows: the highlight and the cut restored are made anew.
  const kSame = 0.002;
  // Every row is tried, and every row that fails is said, each with what it changed.
  const failed = [];
  try {
    for (const [tool, base, values] of rows) {
      await bases[base]();
      const state = JSON.parse(JSON.stringify(await call('viewState')));
      const before = await shot();
      for (const value of values) {
        const given = typeof value === 'function' ? value(state) : value;
        const name = `${tool} on the ${base} base: ${JSON.stringify(given).slice(0, 160)}`;
        const after = await call('restoreViewState', given).catch((error) => ({ threw: String(error) }));
        const fields = Object.keys({ ...state, ...after }).filter((field) => !util.isDeepStrictEqual(after[field], state[field]));
        const changed = differingShare(before, await shot());
        const problems = opened.problems.splice(0);
        if (fields.length > 0 || changed > kSame || problems.length > 0) {
          failed.push(`${name}: changed ${fields.join(', ') || 'no field'}; ${(changed * 100).toFixed(3)}% of the picture; ${problems.join(' ') || 'nothing said'}`);
          await bases[base]();
        }
      }
    }
    assert.deepEqual(failed, []);
    assert.equal(await page.evaluate(() => document.querySelectorAll('img[src="x"]').length + (document.body.dataset.vexalInjected ? 1 : 0)), 0, 'a name that is HTML is never markup');
  } finally {
    await fresh(0);
    await call('setLayer', 'Furniture', true);
    await call('setObjectVisible', 'Roof :: Roof Tiles', true);
  }
});

// A presenter keeps views under names and shows them again by a click; the view shown
// rides in the page's address, and the views in a JSON file: both opened on another page.
test('views kept under a name come back by a click, and travel in the address and in a JSON file', async () => {
  await fresh(0);
  await page.keyboard.press('v');
  await call('setLayer', 'Furniture', false);
  await page.getByLabel('Name of the view', { exact: true }).fill('Without furniture');
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  const first = await call('viewState');
  const firstShot = await shot();
  await call('setLayer', 'Furniture', true);
  await call('choose', 1);
  await call('sun', { time: '17:00' });
  await call('saveView', 'Evening');
  const second = await call('viewState');
  assert.deepEqual(await call('savedViews'), ['Without furniture', 'Evening']);
  await page.locator('.vexal-box li span', { hasText: 'Without furniture' }).click();
  assert.deepEqual(await call('viewState'), first);
  const changed = differingShare(firstShot, await shot());
  assert.ok(changed < 0.002, `${(changed * 100).toFixed(2)}% of the view shown again differs`);
  // The address follows the view once it stands still: the page replaces it in its history.
  const hash = await page.evaluate(async () => {
    const view = await window.vexalView;
    return `#view=${btoa(unescape(encodeURIComponent(JSON.stringify(view.viewState())))).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '')}`;
  });
  await page.waitForURL((url) => url.hash === hash, { timeout: page.vexalLimit });
  const address = page.url();
  assert.ok(address.endsWith(hash), 'the address carries the view shown');
  const download = page.waitForEvent('download');
  await page.getByRole('button', { name: 'Take away', exact: true }).click();
  assert.equal((await download).suggestedFilename(), 'house-views.json');
  const file = await (await download).path();
  assert.deepEqual(JSON.parse(fs.readFileSync(file, 'utf8')).views.map((v) => v.name), ['Without furniture', 'Evening']);
  await page.keyboard.press('v');

  const other = await browser.newPage({ viewport: page.viewportSize(), deviceScaleFactor: kScale });
  const problems = [];
  other.on('console', (m) => ['error', 'warning'].includes(m.type()) && problems.push(m.text()));
  other.on('pageerror', (e) => problems.push(String(e)));
  const ask = (fn, arg) => other.evaluate(async ([f, a]) => (await window.vexalView)[f](...a), [fn, arg === undefined ? [] : [arg]]);
  try {
    await other.goto(address);
    await untilStatus(other, (status) => status.drawn, page.vexalLimit);
    assert.deepEqual(await ask('viewState'), first, 'the link opens the page as it was shown');
    await other.keyboard.press('v');
    await other.getByLabel('Load views', { exact: true }).setInputFiles(file);
    // The file is read as the browser gives it: its last view is listed once it has been.
    await other.locator('.vexal-box li span', { hasText: 'Evening' }).waitFor({ state: 'attached', timeout: page.vexalLimit });
    assert.deepEqual(await ask('savedViews'), ['Without furniture', 'Evening']);
    await ask('showView', 'Evening');
    assert.deepEqual(await ask('viewState'), second);
    // A file that holds no views is said so, and changes nothing.
    const junk = path.join(house.folder, 'junk.json');
    fs.writeFileSync(junk, '{"views": 7}');
    await other.getByLabel('Load views', { exact: true }).setInputFiles(junk);
    await other.getByText('junk.json holds no views.').waitFor();
    assert.deepEqual(await ask('savedViews'), ['Without furniture', 'Evening']);
    assert.deepEqual(problems, []);
  } finally {
    await other.close();
  }
});

// At 800 × 600 the panels cover most of the building: a key folds them away and a button
// brings them back.
test('a key and a button fold the panels away, and back', async () => {
  await page.setViewportSize({ width: 800, height: 600 });
  try {
    await fresh(kOverview);
    const panels = [page.locator('#vexal-panel'), page.locator('.vexal-box', { has: page.getByLabel('Search objects') }), page.locator('.vexal-box', { hasText: 'Solar time' })];
    const shown = async () => Promise.all(panels.map((p) => p.isVisible()));
    if (!(await panels[1].isVisible())) await page.keyboard.press('o');
    await page.keyboard.press('u');
    assert.deepEqual(await shown(), [true, true, true]);
    await page.keyboard.press('h');
    assert.deepEqual(await shown(), [false, false, false]);
    assert.ok(await page.getByRole('button', { name: /Panels/ }).isVisible(), 'the toolbar stays to bring them back');
    await page.getByRole('button', { name: /Panels/ }).click();
    assert.deepEqual(await shown(), [true, true, true]);
    await page.keyboard.press('o');
  } finally {
    await page.setViewportSize(kPictureSize);
  }
});

test('the GLB and a picture of the view are taken from the page, and every tool shows its key', async () => {
  await fresh(0);
  const glb = page.waitForEvent('download');
  await page.keyboard.press('d');
  const glbFile = await (await glb).path();
  assert.ok(fs.readFileSync(glbFile).equals(house.glb), 'the GLB downloaded is the one the page holds');
  const png = page.waitForEvent('download');
  await page.keyboard.press('p');
  const download = await png;
  assert.equal(download.suggestedFilename(), 'house.png');
  const picture = readPng(fs.readFileSync(await download.path()));
  // The canvas as drawn: the window's size in the device's pixels.
  assert.deepEqual([picture.width, picture.height], [page.viewportSize().width * kScale, page.viewportSize().height * kScale]);
  const keys = await page.evaluate(async () => (await window.vexalView).keys);
  for (const { key } of keys) {
    assert.ok(await page.locator('#vexal-tools kbd', { hasText: key }).count() > 0, `the toolbar shows ${key}`);
  }
  // The keys' list, and full screen there and back, say nothing on the console (checked last).
  await page.keyboard.press('?');
  assert.ok(await page.locator('.vexal-box', { hasText: 'The object list' }).isVisible());
  await page.keyboard.press('?');
  await page.keyboard.press('f');
  await page.keyboard.press('f');
});

test('the page said nothing on its console and reached nothing outside itself', () => {
  assert.deepEqual(opened.problems, []);
  assert.deepEqual(opened.outside, []);
});
