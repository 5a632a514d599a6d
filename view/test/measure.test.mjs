// The measure at real size: the example house imported at three scales (the default
// hundredth, real size and ten times it), its page made from the GLB VEXAL_VIEW_GLB names
// (ctest runs both), and a wall and a door measured there with real clicks give the same
// real lengths within a millimetre, with the drawing's scale beside them. What the page
// should say comes from the plain GLB of the default import: its float positions over the
// default's hundredth.
import { after, afterEach, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch } from '../lib/browser.mjs';
import { assertNothingOutside, glbKind, importPage, nodeNamed, openPage, readGlb, root } from './house.mjs';

// The options dialog's scale (null: as it stands, 1) and the drawing's scale it makes of
// a building in centimetres: one file metre becomes that many centimetres. (Below 1 the
// import's optimise step welds the door's thin block away: at 0.1 the openings keep a
// third of their points.)
const kScales = [
  { option: null, says: '1:100' },
  { option: 100, says: '1:1' },
  { option: 1000, says: '10:1' },
];

let folder;
let browser;
let opened = null;

// The positions of an object's mesh in a plain GLB, as float32 triples.
function positionsOf({ json, bin }, name) {
  const accessor = json.accessors[json.meshes[nodeNamed(json, name).mesh].primitives[0].attributes.POSITION];
  const view = json.bufferViews[accessor.bufferView];
  const at = (view.byteOffset || 0) + (accessor.byteOffset || 0);
  const floats = new Float32Array(bin.buffer.slice(bin.byteOffset + at, bin.byteOffset + at + accessor.count * 12));
  return Array.from({ length: accessor.count }, (_, i) => [floats[i * 3], floats[i * 3 + 1], floats[i * 3 + 2]]);
}

const lowest = (points, axis) => Math.min(...points.map((p) => p[axis]));
const highest = (points, axis) => Math.max(...points.map((p) => p[axis]));

// The two corners measured on an object, and the middle of the face they lie on (the
// clicks land a few pixels inside it): the exterior wall's front edge on the ground, from
// corner to corner; the door (the one opening that stands on the floor) from its sill to
// its head, on its face to the room.
const kTargets = [
  {
    what: 'the front wall',
    object: 'Walls - Exterior :: Brick',
    corners(points) {
      const [floor, front] = [lowest(points, 1), highest(points, 2)];
      const edge = points.filter((p) => p[1] === floor && p[2] === front);
      return [edge.find((p) => p[0] === lowest(edge, 0)), edge.find((p) => p[0] === highest(edge, 0))];
    },
  },
  {
    what: 'the door',
    object: 'Openings :: Wood - Oak',
    corners(points) {
      const floor = lowest(points, 1);
      const standing = points.filter((p) => p[1] === floor);
      const face = highest(standing, 2);
      const sill = standing.filter((p) => p[2] === face).sort((a, b) => a[0] - b[0])[0];
      const above = points.filter((p) => p[0] === sill[0] && p[2] === sill[2]);
      return [sill, above.find((p) => p[1] === highest(above, 1))];
    },
  },
];

// The middle of the face the corners lie on: between them along an axis where they
// differ, across the face's points between them along the other.
function faceMiddle(points, corners) {
  const [a, b] = corners;
  const along = a[0] !== b[0] ? 0 : 1;
  const across = 1 - along;
  const [from, to] = [Math.min(a[along], b[along]), Math.max(a[along], b[along])];
  const face = points.filter((p) => p[2] === a[2] && p[along] >= from && p[along] <= to);
  const middle = [0, 0, a[2]];
  middle[along] = (from + to) / 2;
  middle[across] = (lowest(face, across) + highest(face, across)) / 2;
  return middle;
}

before(async () => {
  folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vexal-measure-test-'));
  fs.copyFileSync(path.join(root, 'examples', 'house.VEXAL'), path.join(folder, 'house.VEXAL'));
  browser = await launch();
});

after(async () => {
  await browser?.close();
  if (folder) fs.rmSync(folder, { recursive: true, force: true });
});

afterEach(() => {
  if (!opened) return;
  assert.deepEqual(opened.problems.splice(0), []);
  assertNothingOutside({ house: opened });
});

test('a wall and a door measure their real lengths within a millimetre at any import scale', async () => {
  const truth = readGlb(importPage(folder, 'house.VEXAL', 'truth', null, 'plain'));
  const real = Object.fromEntries(
    kTargets.map((t) => {
      const [a, b] = t.corners(positionsOf(truth, t.object));
      return [t.what, Math.hypot(...a.map((v, c) => v - b[c])) / 0.01];
    }),
  );
  // The house as the scene gives it: a wall of a house's length, a door of a person's height.
  assert.ok(real['the front wall'] > 8 && real['the front wall'] < 30, `the front wall is ${real['the front wall']} m`);
  assert.ok(real['the door'] > 1.9 && real['the door'] < 2.6, `the door is ${real['the door']} m`);

  for (const scale of kScales) {
    const name = `house-${scale.says.replace(':', 'to')}`;
    const plain = readGlb(importPage(folder, 'house.VEXAL', `${name}-plain`, scale.option, 'plain'));
    if (glbKind !== 'plain') importPage(folder, 'house.VEXAL', name, scale.option, glbKind);
    const page = path.join(folder, `${glbKind === 'plain' ? `${name}-plain` : name}.html`);
    opened = await openPage(browser, page);
    const call = (f, ...args) => opened.page.evaluate(async ([n, a]) => (await window.vexalView)[n](...a), [f, args]);
    for (const target of kTargets) {
      const where = `${target.what} at ${scale.says} (${glbKind})`;
      const points = positionsOf(plain, target.object);
      const corners = target.corners(points);
      const middle = faceMiddle(points, corners);
      // The object alone, seen square on from the side its face looks to and a little above
      // (drawn by the camera's move: no frame while each object is shown or hidden).
      await opened.page.evaluate(async (keep) => {
        const view = await window.vexalView;
        const walk = (o) => {
          if (o.mesh) view.setObjectVisible(o.name, o.name === keep);
          o.children.forEach(walk);
        };
        view.quietly(() => view.objects().forEach(walk));
      }, target.object);
      const span = Math.hypot(...corners[0].map((v, c) => v - corners[1][c]));
      const eye = [middle[0], middle[1] + span * 0.3, middle[2] + span * 1.6];
      await call('restoreViewState', { camera: { eye, target: middle, up: [0, 1, 0], fov: 45 } });
      await call('measuring', true);
      await call('showPanel', false);
      const centre = await call('toScreen', middle);
      for (const corner of corners) {
        const [x, y] = await call('toScreen', corner);
        const d = Math.hypot(centre[0] - x, centre[1] - y);
        await opened.page.mouse.click(x + ((centre[0] - x) / d) * 4, y + ((centre[1] - y) / d) * 4);
      }
      await call('showPanel', true);
      const result = await call('measurement');
      await call('measuring', false);
      assert.deepEqual(result.points.map((p) => p.snapped), ['corner', 'corner'], where);
      assert.equal(result.scale, scale.says, where);
      assert.ok(Math.abs(result.real - real[target.what]) <= 0.001, `${where}: measured ${result.real} m, it is ${real[target.what]} m`);
      assert.equal(result.text, `${result.real.toFixed(3)} m at ${scale.says}`, where);
    }
    await opened.page.close();
    assert.deepEqual(opened.problems.splice(0), [], `the page at ${scale.says} said something`);
    opened = null;
  }
});
