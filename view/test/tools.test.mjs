// The presenter tools' reckoning that needs no browser: where the sun stands, which groups
// of a hierarchy are its stories, and the scale of a building from its size.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Box3, BoxGeometry, Group, Mesh, Vector3 } from 'three';
import { solarPosition, sunDirection } from '../page/tools/sun.js';
import { findStories } from '../page/tools/section.js';
import { buildingScale } from '../page/tools/scene.js';

const degrees = (radians) => (radians * 180) / Math.PI;

test('the sun stands where a day, a solar time and a latitude put it', () => {
  // Day of the year, solar hours, latitude: elevation and azimuth (clockwise from north)
  // to a degree and a half, as the almanac gives them.
  for (const [day, hours, latitude, elevation, azimuth] of [
    [80, 12, 48, 42, 180], // equinox noon: the co-latitude, due south
    [80, 6, 48, 0, 90], // equinox sunrise, due east
    [80, 18, 48, 0, 270], // and sunset, due west
    [172, 12, 48, 65.4, 180], // midsummer noon
    [355, 12, 48, 18.6, 180], // midwinter noon
    [172, 12, -34, 32.6, 0], // the south's winter noon: due north
    [172, 9, 48, 46.9, 108.4], // a summer morning, east of south
  ]) {
    const p = solarPosition(day, hours, latitude);
    assert.ok(Math.abs(degrees(p.elevation) - elevation) < 1.5, `elevation ${degrees(p.elevation)} on ${day} at ${hours}`);
    assert.ok(Math.abs(degrees(p.azimuth) - azimuth) < 1.5, `azimuth ${degrees(p.azimuth)} on ${day} at ${hours}`);
  }
});

test("the sun's direction in the scene: north is -Z turned by the building's north, east is +X", () => {
  const high = { elevation: 0, azimuth: 0 };
  for (const [azimuth, north, expected] of [
    [0, 0, [0, 0, -1]],
    [Math.PI / 2, 0, [1, 0, 0]],
    [Math.PI, 0, [0, 0, 1]],
    [0, 90, [1, 0, 0]], // north turned a quarter clockwise points east
  ]) {
    const d = sunDirection({ ...high, azimuth }, north);
    assert.ok(d.distanceTo(new Vector3(...expected)) < 1e-9, `${d.toArray()} for ${azimuth} and north ${north}`);
  }
  assert.ok(sunDirection({ elevation: Math.PI / 2, azimuth: 0 }).distanceTo(new Vector3(0, 1, 0)) < 1e-9);
});

function box(name, y0, y1) {
  const mesh = new Mesh(new BoxGeometry(10, y1 - y0, 10));
  mesh.position.y = (y0 + y1) / 2;
  mesh.name = name;
  return mesh;
}

function group(name, ...children) {
  const g = new Group();
  g.name = name;
  g.add(...children);
  return g;
}

test('stories are the sibling groups that stand one above the other; material groups side by side are not', () => {
  // A building with stories, each holding material groups, each a slab and walls.
  const floor = (name, y) => group(name, group('Concrete', box('slab', y - 0.3, y)), group('Brick', box('walls', y, y + 2.8)));
  const storied = group('root', group('house', floor('Ground Floor', 0), floor('First Floor', 3.1), floor('Second Floor', 6.2)));
  storied.updateMatrixWorld(true);
  assert.deepEqual(findStories(storied).map((s) => s.name), ['Ground Floor', 'First Floor', 'Second Floor']);
  assert.ok(Math.abs(findStories(storied)[1].bottom - 2.8) < 1e-6); // float32 positions
  // Material groups alone, all from the ground up: no stories.
  const flat = group('root', group('house', group('Concrete', box('slab', -0.3, 0)), group('Brick', box('walls', 0, 2.8))));
  flat.updateMatrixWorld(true);
  assert.deepEqual(findStories(flat), []);
});

test("a building's scale: real size from a metre to a kilometre, else the power of ten that gives a building's height", () => {
  for (const [height, scale] of [
    [0.058, 0.01], // the example house, a hundredth
    [5.8, 1],
    [120, 1],
    [5800, 1000], // millimetres read as metres
    [0.0058, 0.001],
  ]) {
    const view = { root: new Group(), bounds: new Box3(new Vector3(0, 0, 0), new Vector3(10, height, 10)) };
    assert.equal(buildingScale(view), scale, `height ${height}`);
  }
});
