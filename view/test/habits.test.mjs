// Buildings with the habits of scene writers other than ours, each through the path a
// person takes: vexal-gen writes a small building of that habit, vexal-host imports it with
// the default options (as scripts/run does) and saves the GLB VEXAL_VIEW_GLB names (ctest
// runs the compressed one scripts/view makes and the plain one), the page is made by the
// page maker scripts/view uses, and the building is judged by its pictures' pixels:
// - the page draws, and says nothing on its console;
// - each of the scene's cameras shows the building;
// - the plan offers the building's stories, in order, and the ground floor's plan has its
//   cut walls filled dark;
// - a click on a wall picks it, the pick changes the wall's pixels, and it names the class
//   and story the scene gives the wall's elements (the default import gathers them by
//   material and layer);
// - on the live page of the same GLB, "Show changes" changes a changed wall's pixels,
//   for the habits that change what the tint is seen in: the light and the materials;
// - the wall's length measures within a millimetre of its length in the plain GLB.
import { after, afterEach, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, untilStatus } from '../lib/browser.mjs';
import { makeLivePage } from '../lib/page.mjs';
import { LiveServer } from '../live/server.mjs';
import {
  assertNothingOutside,
  bin,
  buildingShare,
  callView as call,
  canvasShot as shot,
  differing,
  glbKind,
  importPage,
  kScale,
  nodeNamed,
  openPage,
  pixelsOf,
  readGlb,
} from './house.mjs';

// Each habit a row: the generator's options for it. Small buildings: what the rows judge
// shows on a few hundred polygons, and software WebGL draws them quickly.
// `tint`: the row's live page is opened too (a page opened costs software WebGL tens of
// seconds): the light and the materials decide whether the tint is seen, the geometry's
// habits do not.
const kHabits = [
  { habit: 'a sun, lamps and spots (our own)', options: [], tint: true },
  { habit: 'lamps alone', options: ['--lights', 'lamps'], tint: true },
  { habit: 'spots alone', options: ['--lights', 'spots'], tint: true },
  { habit: 'no light at all', options: ['--lights', 'none'], tint: true },
  { habit: 'every polygon with corners of its own', options: ['--own-corners'] },
  { habit: 'no images', options: ['--no-images'], tint: true },
  { habit: 'one story', options: ['--stories', '1'] },
  { habit: 'eight stories and a basement', options: ['--stories', '8', '--basement'], polygons: 3000 },
  // The plan frames its story whole, the 300 m wall with it: the building's walls are then
  // thinner than a pixel, and their poché is not looked for.
  { habit: 'a site wall 300 m long', options: ['--long-mesh'], poche: false },
  { habit: 'instances', options: ['--instances'] },
  { habit: 'three buildings on one site', options: ['--buildings', '3'] },
  {
    habit: 'all of them at once',
    options: ['--lights', 'lamps', '--own-corners', '--no-images', '--stories', '3', '--basement', '--instances', '--buildings', '2'],
    tint: true,
  },
];
const kPolygons = 900;
// Small windows (drawn at kScale of their pixels): a wall still covers thousands of pixels.
const kSize = { width: 800, height: 500 };

// The walls picked, tinted and measured: the exterior's brick, as the default import names
// its object (layer and material). The camera the pick and the tint are seen through.
const kWall = 'Walls - Exterior :: Brick';
const kWallLayer = 'Walls - Exterior';
const kTries = 8; // points tried for a click on the wall
const kGlass = 'Openings :: Glass';
const kStreet = 'Street View :: 1';
const kGround = 'Ground Floor';

let folder;
let browser;
const opened = []; // every page this file opened, checked after each test

before(async () => {
  folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vexal-habits-test-'));
  browser = await launch();
});

after(async () => {
  await browser?.close();
  if (folder) fs.rmSync(folder, { recursive: true, force: true });
});

afterEach(() => {
  for (const page of opened) assert.deepEqual(page.problems.splice(0), [], page.name);
  assertNothingOutside(Object.fromEntries(opened.map((p) => [p.name, p])));
  for (const page of opened.splice(0)) page.page.close().catch(() => {});
});

// The pixels of an object in a picture: those that change when it alone is hidden.
async function objectPixels(page, name, shown, least = 200) {
  await call(page, 'setObjectVisible', name, false);
  const hidden = await shot(page);
  await call(page, 'setObjectVisible', name, true);
  const object = differing(shown, hidden);
  assert.ok(object.length >= least, `${name} covers ${object.length} pixels of the picture`);
  return object;
}

// The share of an object's pixels that differ between two pictures.
function changedShare(object, before, after) {
  const changed = new Set(differing(before, after));
  return object.filter((i) => changed.has(i)).length / object.length;
}

// The share of a picture's pixels in the plan's poché colour: no wall, floor or cap of the
// building is as dark.
function pocheShare(png) {
  const pixels = pixelsOf(png);
  let dark = 0;
  for (let i = 0; i < pixels.count; ++i) if (pixels.at(i).every((v, c) => Math.abs(v - [0x2b, 0x2f, 0x38][c]) <= 6)) ++dark;
  return dark / pixels.count;
}

// The positions of an object's meshes in a plain GLB, as float triples in the scene's frame
// (each node's translation and scale applied; the plain GLB rotates no node).
function positionsOf({ json, bin: data }, name) {
  const points = [];
  const visit = (index, offset, scale) => {
    const node = json.nodes[index];
    const t = node.translation || [0, 0, 0];
    const s = node.scale || [1, 1, 1];
    const at = t.map((v, c) => offset[c] + v * scale[c]);
    const by = s.map((v, c) => v * scale[c]);
    assert.ok(!node.rotation && !node.matrix, `${node.name || index} is rotated`);
    if (node.mesh !== undefined) {
      for (const primitive of json.meshes[node.mesh].primitives) {
        const accessor = json.accessors[primitive.attributes.POSITION];
        const view = json.bufferViews[accessor.bufferView];
        const start = data.byteOffset + (view.byteOffset || 0) + (accessor.byteOffset || 0);
        const floats = new Float32Array(data.buffer.slice(start, start + accessor.count * 12));
        for (let i = 0; i < accessor.count; ++i) points.push([0, 1, 2].map((c) => at[c] + floats[i * 3 + c] * by[c]));
      }
    }
    for (const child of node.children || []) if (!json.nodes[child].name) visit(child, at, by);
  };
  visit(json.nodes.indexOf(nodeNamed(json, name)), [0, 0, 0], [1, 1, 1]);
  return points;
}

const lowest = (points, axis) => Math.min(...points.map((p) => p[axis]));
const highest = (points, axis) => Math.max(...points.map((p) => p[axis]));

// The wall's edge on its lowest floor along the face that looks furthest along +z: its two
// end corners, and the middle of the face above them.
function wallEdge(points) {
  const [floor, front] = [lowest(points, 1), highest(points, 2)];
  const edge = points.filter((p) => p[1] === floor && p[2] === front);
  const corners = [edge.find((p) => p[0] === lowest(edge, 0)), edge.find((p) => p[0] === highest(edge, 0))];
  // Half way up the lowest part of the face: the corners stay in view however tall it is.
  const length = Math.hypot(...corners[0].map((v, c) => v - corners[1][c]));
  const face = points.filter((p) => p[2] === front);
  const middle = [(corners[0][0] + corners[1][0]) / 2, floor + Math.min(highest(face, 1) - floor, length / 2) / 2, front];
  return { corners, middle };
}

// The object's path in the GLB's tree of named nodes, as the live page's change list names it.
function pathOf(json, name) {
  const parent = new Map();
  json.nodes.forEach((n, i) => (n.children || []).forEach((c) => parent.set(c, i)));
  const names = [];
  for (let i = json.nodes.indexOf(nodeNamed(json, name)); i !== undefined; i = parent.get(i)) {
    if (json.nodes[i].name) names.unshift(json.nodes[i].name);
  }
  return names;
}

// The live page of a GLB, as scripts/view --live serves it, with the changes given.
async function openLive(name, glb, changes) {
  const server = new LiveServer({ page: (bytes, version, list) => makeLivePage(bytes, name, version, list) });
  server.publish(glb, changes);
  const { address } = await server.listen('127.0.0.1', 0);
  const page = await browser.newPage({ viewport: kSize, deviceScaleFactor: kScale });
  const live = { page, problems: [], outside: [], name: `${name} (live)`, server };
  page.on('console', (m) => ['error', 'warning'].includes(m.type()) && live.problems.push(m.text()));
  page.on('pageerror', (e) => live.problems.push(String(e)));
  await page.goto(address);
  await untilStatus(page, (status) => status.drawn, 300000);
  page.vexalLimit = 300000;
  return live;
}

for (const [row, { habit, options, tint, polygons = kPolygons, poche: planned = true }] of kHabits.entries()) {
  test(`a building with ${habit}: drawn through each camera, its stories planned, a wall picked, tinted and measured`, async () => {
    const name = `habit${row}`;
    const scene = `${name}.VEXAL`;
    execFileSync(path.join(bin, 'vexal-gen'), ['--polygons', String(polygons), '--seed', String(row + 1), ...options, path.join(folder, scene)], {
      stdio: 'ignore',
    });
    const inspected = path.join(folder, `${name}.json`);
    execFileSync(path.join(bin, 'vexal-inspect'), [path.join(folder, scene), '--json', inspected], { stdio: 'ignore' });
    const written = JSON.parse(fs.readFileSync(inspected, 'utf8'));
    const glb = importPage(folder, scene, name);
    const plain = glbKind === 'plain' ? readGlb(glb) : readGlb(importPage(folder, scene, `${name}-plain`, null, 'plain'));
    const page = await openPage(browser, path.join(folder, `${name}.html`), kSize);
    page.name = name;
    opened.push(page);

    // Each camera of the scene shows the building.
    assert.deepEqual(page.info.cameras, written.cameras.map((c) => `${c.name} :: ${c.nameNumber}`));
    const pictures = [];
    for (const [i, camera] of page.info.cameras.entries()) {
      await call(page.page, 'choose', i);
      pictures.push(await shot(page.page));
      const share = buildingShare(pictures[i]);
      assert.ok(share > 0.05, `${habit}, through ${camera}: the building covers ${(share * 100).toFixed(1)}% of the picture`);
    }
    const street = page.info.cameras.indexOf(kStreet);

    // The stories offered are the scene's, from the lowest up, and the top one's cut walls
    // are filled.
    // (A story that holds no polygon has nothing to plan.)
    const stories = written.stories
      .filter((s) => s.polygons > 0)
      .sort((a, b) => a.reservedReals[0] - b.reservedReals[0])
      .map((s) => s.name);
    assert.deepEqual(await call(page.page, 'stories'), stories, habit);
    assert.deepEqual(await page.page.locator('select[aria-label="Story"] option').allTextContents(), stories, habit);
    // The ground floor's plan (a story above may hold a roof alone, and a basement no wall
    // above the cut), its cut walls filled dark.
    const ground = stories.indexOf(kGround);
    assert.ok(ground >= 0, `${habit}: no ${kGround}`);
    await call(page.page, 'plan', ground);
    const poche = pocheShare(await shot(page.page));
    if (planned) assert.ok(poche > 0.002, `${habit}: the cut walls fill ${(poche * 100).toFixed(3)}% of the ${kGround}'s plan`);
    await call(page.page, 'section', null);

    // A click on the wall picks it, and the pick is seen.
    await call(page.page, 'choose', street);
    const wall = await objectPixels(page.page, kWall, pictures[street]);
    // Clicked where the wall is seen itself, not through a window (a click there picks the
    // glass, as it should, and glass that lets the wall through hardly changes a pixel
    // when it is hidden): of a few points well inside the wall's pixels, away from those
    // the glass changes, the first the page's own pick finds the wall at.
    const glass = new Set(await objectPixels(page.page, kGlass, pictures[street], 0));
    const bare = wall.filter((i) => !glass.has(i));
    const { width } = pixelsOf(pictures[street]);
    const inside = new Set(bare);
    const within = bare.filter((j) => [-width - 1, -width, -width + 1, -1, 1, width - 1, width, width + 1].every((d) => inside.has(j + d)));
    let point = null;
    for (let k = 0; k < kTries && !point && within.length > 0; ++k) {
      const i = within[Math.floor(((k + 0.5) / kTries) * within.length)];
      const at = { x: (i % width + 0.5) / kScale, y: (Math.floor(i / width) + 0.5) / kScale };
      if ((await call(page.page, 'pick', at.x, at.y))?.name === kWall) point = at;
    }
    assert.ok(point, `${habit}: the page finds the wall at none of ${kTries} points well inside its pixels`);
    await call(page.page, 'select', null);
    await call(page.page, 'showPanel', false);
    await page.page.mouse.click(point.x, point.y);
    assert.equal((await call(page.page, 'selection'))?.name, kWall, `${habit}: the click picks the wall`);
    const picked = changedShare(wall, pictures[street], await shot(page.page));
    assert.ok(picked > 0.5, `${habit}: ${(picked * 100).toFixed(1)}% of the picked wall's pixels changed`);
    // The pick names what the scene file says of the wall's elements (those of its layer):
    // their class where they share one, their story where they all stand on one.
    const elements = written.elements.filter((e) => e.polygons > 0 && written.layers[e.layer].name === kWallLayer);
    const classes = new Set(elements.map((e) => written.classes[e.class].name));
    const onStories = new Set(elements.map((e) => written.stories[e.story].name));
    const said = await call(page.page, 'selection');
    if (classes.size === 1) assert.equal(said.class, [...classes][0], `${habit}: the pick's class`);
    if (onStories.size === 1) assert.equal(said.story, [...onStories][0], `${habit}: the pick's story`);
    await call(page.page, 'select', null);

    // The wall measures its length: the wall alone, seen square on, its two corners clicked.
    const { corners, middle } = wallEdge(positionsOf(plain, kWall));
    const length = Math.hypot(...corners[0].map((v, c) => v - corners[1][c]));
    await page.page.evaluate(async (keep) => {
      const view = await window.vexalView;
      const walk = (o) => {
        if (o.mesh && o.name !== keep) view.setObjectVisible(o.name, false);
        o.children.forEach(walk);
      };
      view.objects().forEach(walk);
    }, kWall);
    const eye = [middle[0], middle[1] + length * 0.3, middle[2] + length * 1.6];
    await call(page.page, 'restoreViewState', { camera: { eye, target: middle, up: [0, 1, 0], fov: 45 } });
    await call(page.page, 'measuring', true);
    await call(page.page, 'showPanel', false);
    const centre = await call(page.page, 'toScreen', middle);
    for (const corner of corners) {
      const [x, y] = await call(page.page, 'toScreen', corner);
      const d = Math.hypot(centre[0] - x, centre[1] - y);
      await page.page.mouse.click(x + ((centre[0] - x) / d) * 4, y + ((centre[1] - y) / d) * 4);
    }
    await call(page.page, 'showPanel', true);
    const measured = await call(page.page, 'measurement');
    await call(page.page, 'measuring', false);
    assert.deepEqual(measured.points.map((p) => p.snapped), ['corner', 'corner'], habit);
    // The default import's hundredth: a scene metre is a centimetre of the GLB.
    assert.ok(Math.abs(measured.real - length / 0.01) <= 0.001, `${habit}: the wall measured ${measured.real} m, it is ${length / 0.01} m`);

    // The live page of the same GLB, the wall changed: "Show changes" tints it, seen. (The
    // live page serves the compressed GLB alone: the plain one is never a live page.)
    if (!tint || glbKind !== 'compressed') return;
    const live = await openLive(name, glb, [{ kinds: ['moved'], path: pathOf(plain.json, kWall) }]);
    opened.push(live);
    try {
      await call(live.page, 'choose', street);
      const untinted = await shot(live.page);
      assert.equal(await call(live.page, 'showChanges'), 1, habit);
      const tinted = changedShare(wall, untinted, await shot(live.page));
      assert.ok(tinted > 0.5, `${habit}: ${(tinted * 100).toFixed(1)}% of the tinted wall's pixels changed`);
    } finally {
      await live.server.close();
    }
  });
}
