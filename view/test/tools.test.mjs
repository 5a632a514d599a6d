// The presenter tools' reckoning that needs no browser: where the sun stands, which groups
// of a hierarchy are its stories, and the scale of a building from its size.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Box3, BoxGeometry, Group, Mesh, Vector3 } from 'three';
import { solarPosition, sunDirection } from '../page/tools/sun.js';
import { findStories } from '../page/tools/section.js';
import { buildingScale, objectOf } from '../page/tools/scene.js';
import { describe } from '../page/tools/pick.js';
import { decodeView, encodeView, viewsOf } from '../page/tools/views.js';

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

// Nodes as the page's loader makes them: a node's own name in userData (its `name` made
// safe for animation paths). The plain GLB puts an object's mesh on its named node; the
// compressed one on an unnamed node below it, scaled to its grid; an object of two
// materials is a named group of two unnamed meshes.
function named(object, name) {
  object.name = name.replace(/[^\w-]/g, '_');
  object.userData.name = name;
  return object;
}

function slab(y0, y1) {
  const mesh = new Mesh(new BoxGeometry(10, y1 - y0, 10));
  mesh.position.y = (y0 + y1) / 2;
  return mesh;
}

const kShapes = {
  plain: (name, y0, y1) => named(slab(y0, y1), name),
  compressed: (name, y0, y1) => {
    const inner = slab(y0 * 100, y1 * 100);
    inner.scale.setScalar(0.01);
    inner.position.y /= 100;
    inner.name = `${name.replace(/[^\w]/g, '_')}_1`; // the loader's name for the mesh
    return named(new Group(), name).add(inner);
  },
  twoMaterials: (name, y0, y1) => named(new Group(), name).add(slab(y0, (y0 + y1) / 2), slab((y0 + y1) / 2, y1)),
};

function group(name, ...children) {
  return named(new Group(), name).add(...children);
}

function built(tree) {
  const root = new Group().add(tree);
  root.updateMatrixWorld(true);
  return root;
}

test('stories are the sibling groups that stand one above the other; objects and material groups are not', () => {
  for (const [shape, object] of Object.entries(kShapes)) {
    // A building with stories, each holding material groups, each a slab and walls.
    const floor = (name, y) =>
      group(name, group('Concrete', object(`${name} slab`, y - 0.3, y)), group('Brick', object(`${name} walls`, y, y + 2.8)));
    const storied = built(group('house', floor('Ground Floor', 0), floor('First Floor', 3.1), floor('Second Floor', 6.2)));
    assert.deepEqual(findStories(storied).map((s) => s.name), ['Ground Floor', 'First Floor', 'Second Floor'], shape);
    assert.ok(Math.abs(findStories(storied)[1].bottom - 2.8) < 1e-5, shape); // float32 positions
    // Material groups alone, all from the ground up: no stories; nor the objects of one
    // material that stand one above the other (a chair, a lamp over it).
    const flat = built(
      group(
        'house',
        group('Concrete', object('Slabs :: Concrete', -0.3, 0)),
        group('Brick', object('Walls :: Brick', 0, 2.8)),
        group('Metal - Steel', object('Furniture :: Metal - Steel', 0, 1), object('Lighting :: Metal - Steel', 1.6, 2.4)),
      ),
    );
    assert.deepEqual(findStories(flat), [], shape);
  }
});

// A node marked as the import marks a story's: its name, number and elevation in extras.
function storey(node, story, level, elevation) {
  Object.assign(node.userData, { story, level, elevation });
  return node;
}

test("the stories the GLB says: each once by name, in the building's order, each holding its own meshes", () => {
  const names = (root) => findStories(root).map((s) => s.name);
  for (const [shape, object] of Object.entries(kShapes)) {
    // Grouped by material: each story's Null under every material, in the sorter's
    // alphabetical order; the basement's number below the ground's.
    const byMaterial = built(
      group(
        'house',
        ...['Brick', 'Concrete'].map((material) =>
          group(
            material,
            ...[
              ['1st Floor', 1, 3.1],
              ['Basement', -1, -2.9],
              ['Ground Floor', 0, 0],
            ].map(([story, level, elevation]) =>
              storey(group(story, object(`${story} :: ${material}`, elevation, elevation + 2.8)), story, level, elevation),
            ),
          ),
        ),
      ),
    );
    assert.deepEqual(names(byMaterial), ['Basement', 'Ground Floor', '1st Floor'], shape);
    const [, ground] = findStories(byMaterial);
    assert.deepEqual(
      [...new Set(ground.meshes.map((m) => objectOf(m, byMaterial).userData.name))].sort(),
      ['Ground Floor :: Brick', 'Ground Floor :: Concrete'],
      shape,
    );
    assert.ok(Math.abs(ground.bottom) < 1e-5 && Math.abs(ground.top - 2.8) < 1e-5, shape);
    // Marked objects with no Nulls, and stories at one elevation (a file that says none)
    // in the order of their numbers; a story's Null that holds nothing is no story.
    const objects = built(
      group(
        'house',
        storey(object('Upper :: Brick', 0, 2.8), 'Upper', 2, 0),
        storey(object('Lower :: Brick', 0, 2.8), 'Lower', 1, 0),
        storey(group('Attic'), 'Attic', 3, 0),
      ),
    );
    assert.deepEqual(names(objects), ['Lower', 'Upper'], shape);
    // Neither elevation nor number: by how low the story's meshes stand.
    const unnumbered = built(
      group('house', storey(object('B', 3, 5.8), 'B', undefined, NaN), storey(object('A', 0, 2.8), 'A', 'one', null)),
    );
    assert.deepEqual(names(unnumbered), ['A', 'B'], shape);
  }
});

test('a mesh is part of the nearest named node: its name, path, layer, story, class, element, triangles', () => {
  for (const [shape, object] of Object.entries(kShapes)) {
    const roof = object('Roof :: Roof Tiles', 3, 5);
    Object.assign(roof.userData, { layer: 'Roof', class: 'Roof', element: 'Roof 1' });
    const lamp = object('Lamp :: Brass', 2, 2.4);
    const lighting = group('Lighting', lamp);
    lighting.userData.layer = 'Lighting';
    const upper = group('Upper Floor', group('Roof Tiles', roof));
    upper.userData.story = { name: 'Upper Floor', elevation: 3 };
    const root = built(group('house', upper, lighting));
    const meshes = [];
    roof.traverse((o) => o.isMesh && meshes.push(o));
    assert.ok(meshes.every((m) => objectOf(m, root) === roof), shape);
    const info = describe(root, roof);
    assert.deepEqual(
      [info.name, info.path, info.layer, info.triangles],
      ['Roof :: Roof Tiles', ['house', 'Upper Floor', 'Roof Tiles'], 'Roof', 12 * meshes.length], // a box has 12
      shape,
    );
    // What the document says of it, from its node or the nearest one above that says it.
    assert.deepEqual([info.story, info.class, info.element], ['Upper Floor', 'Roof', 'Roof 1'], shape);
    // No layer of its own: the nearest one above it; nothing said, nothing shown.
    const lampInfo = describe(root, lamp);
    assert.deepEqual([lampInfo.layer, lampInfo.story, lampInfo.class, lampInfo.element], ['Lighting', null, null, null], shape);
  }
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

test("a view in the page's address, and a file of views, read back; what is not a view is refused", () => {
  const state = { camera: { eye: [1, 2, 3], target: [0, 0, 0] }, hiddenLayers: ['Möbel', 'Dach/Ziegel'], picked: 'a+b=c' };
  const encoded = encodeView(state);
  assert.match(encoded, /^[A-Za-z0-9_-]+$/, 'safe in an address as it is');
  assert.deepEqual(decodeView(encoded), state);
  const b64 = (text) => Buffer.from(text, 'latin1').toString('base64url');
  for (const bad of ['%7B%7D', '!!', b64('[1,2]'), b64('"text"'), b64('{"a":'), b64('{"a":"\xff"}'), 'A'.repeat((1 << 20) + 4)]) {
    assert.equal(decodeView(bad), null, bad.slice(0, 40));
  }
  assert.deepEqual(
    viewsOf({ views: [{ name: ' Entrance ', state: {} }, { name: '', state: {} }, { name: 'No state' }, 'x', { name: 7, state: {} }] }),
    [{ name: 'Entrance', state: {} }],
  );
  for (const bad of [null, [], { views: 'all' }, { view: [] }]) assert.equal(viewsOf(bad), null, JSON.stringify(bad));
});
