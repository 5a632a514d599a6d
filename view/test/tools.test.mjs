// The presenter tools' reckoning that needs no browser: where the sun stands, which groups
// of a hierarchy are its stories, the scale of a building from its size, and what a
// moving frame leaves out.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  Box3,
  BoxGeometry,
  BufferAttribute,
  BufferGeometry,
  InterleavedBuffer,
  InterleavedBufferAttribute,
  Group,
  Mesh,
  MeshPhysicalMaterial,
  OrthographicCamera,
  PlaneGeometry,
  PerspectiveCamera,
  PointLight,
  Scene,
  SpotLight,
  Vector3,
} from 'three';
import { solarPosition, sunDirection } from '../page/tools/sun.js';
import { findStories } from '../page/tools/section.js';
import { buildingScale, markHelper, objectOf } from '../page/tools/scene.js';
import { describe } from '../page/tools/pick.js';
import { decodeView, encodeView, restoreOrder, viewsOf } from '../page/tools/views.js';
import { Motion, pixelsAcross } from '../page/tools/motion.js';
import { takeUnchanged } from '../page/tools/unchanged.js';
import { withinBudget } from '../page/budget.js';
import { readGlb, writeGlb } from './house.mjs';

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

test("the stories an import's root lists: each from its floor to the next, in the world, whatever the nodes say", () => {
  const names = (root) => findStories(root, 9).map((s) => [s.name, +s.bottom.toFixed(6), +s.top.toFixed(6)]);
  for (const [shape, object] of Object.entries(kShapes)) {
    // The default grouping: objects of every story, none saying one; the root lists them,
    // their floors in its own frame (a hundredth of their elevations, the root placed 1 up).
    const list = [
      { story: 'Ground Floor', level: 0, elevation: 0, floor: 0 },
      { story: 'Basement', level: -1, elevation: -3, floor: -0.03 },
      { story: '1st Floor', level: 1, elevation: 3, floor: 0.03 },
    ];
    const house = group('house', group('Concrete', object('Slabs :: Concrete', 0.97, 1.03)));
    house.position.y = 1;
    house.userData.stories = list;
    const root = built(house);
    assert.deepEqual(
      names(root),
      [
        ['Basement', 0.97, 1],
        ['Ground Floor', 1, 1.03],
        ['1st Floor', 1.03, 9],
      ],
      shape,
    );
    // The list is taken before the stories the nodes say, which a grouping by story adds.
    house.children[0].userData.story = 'Ground Floor';
    assert.deepEqual(names(built(house)).map(([name]) => name), ['Basement', 'Ground Floor', '1st Floor'], shape);
    // Entries without a name or a floor, and a name twice, say nothing more.
    house.userData.stories = [
      ...list,
      { story: 'Attic', elevation: 6 },
      { floor: 0.06 },
      { story: '', floor: 0.06 },
      'Roof',
      { story: 'Ground Floor', floor: 0.5 },
    ];
    assert.deepEqual(names(built(house)).map(([name]) => name), ['Basement', 'Ground Floor', '1st Floor'], shape);
    // No list: the stories the nodes say.
    delete house.userData.stories;
    assert.deepEqual(names(built(house)).map(([name]) => name), ['Ground Floor'], shape);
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

test('the tools are restored each after those it names, else in the order given; tools that wait on each other or on none are refused', () => {
  const part = (name, after) => ({ name, after });
  for (const [parts, order] of [
    [[part('a'), part('b'), part('c')], ['a', 'b', 'c']],
    [[part('pick', ['objects', 'sun']), part('objects', ['layers']), part('layers'), part('sun')], ['layers', 'objects', 'sun', 'pick']],
    [[part('walk', ['camera']), part('camera', ['section']), part('measure'), part('section')], ['measure', 'section', 'camera', 'walk']],
  ]) {
    assert.deepEqual(restoreOrder(parts).map((p) => p.name), order, order.join(' '));
  }
  assert.throws(() => restoreOrder([part('a', ['b']), part('b', ['c']), part('c', ['a']), part('d')]), /wait on each other/);
  // A name no tool has (a slip of the pen) would restore its tool too early: refused.
  assert.throws(() => restoreOrder([part('walk', ['cam']), part('camera')]), /walk waits on cam/);
});

test('how many pixels across an object is seen: by distance and field of view, by the plan\'s zoom', () => {
  const perspective = new PerspectiveCamera(90, 1, 0.1, 1000); // tan(45°) = 1: half the window is the distance
  const plan = Object.assign(new OrthographicCamera(-10, 10, 10, -10), { zoom: 2 });
  for (const [camera, distance, radius, pixels] of [
    [perspective, 100, 1, 8], // a 2 across at 100 in a window 800 high showing 200
    [perspective, 400, 1, 2],
    [perspective, 1, 2, Infinity], // the eye inside it
    [plan, 1000, 1, 160], // a plan shows 20 / 2 in the window, at any distance
  ]) {
    camera.position.set(0, 0, distance);
    const across = pixelsAcross(camera, new Vector3(), radius, 800);
    assert.ok(across === pixels || Math.abs(across - pixels) < 1e-9, `${camera.type} at ${distance}: ${across}`);
  }
});

// A view as the page makes it, without a renderer to draw with: what each frame drawn
// shows is noted instead.
function motionOf(scene, camera) {
  let ratio = 1;
  const renderer = {
    getPixelRatio: () => ratio,
    setPixelRatio: (r) => (ratio = r),
    shadowMap: { autoUpdate: true },
    domElement: { clientHeight: 800 },
  };
  const view = Object.assign(new EventTarget(), { root: scene.children[0], scene, camera, renderer });
  view.motion = new Motion(view);
  return view.motion;
}

test('a moving frame leaves out what is too small to see, the far lamps and the glass\'s transmission, and puts back only those', () => {
  globalThis.requestAnimationFrame ??= () => 0;
  const box = (name, size, z) => Object.assign(new Mesh(new BoxGeometry(size, size, size)), { name }).translateZ(z);
  const glass = new MeshPhysicalMaterial({ transmission: 1 });
  const building = new Group().add(
    box('near wall', 4, 0),
    box('far cup', 0.01, -50), // well under 3 pixels from 60 away
    box('hidden cup', 0.01, -50), // hidden by the person: stays hidden
    Object.assign(box('pane', 2, 0), { material: glass }),
  );
  const lamps = [1, 2, 3, 4].map((z) => Object.assign(new PointLight(), { name: `point ${z}` }).translateZ(10 - z));
  const spots = [1, 2, 3].map((z) => Object.assign(new SpotLight(), { name: `spot ${z}` }).translateZ(10 - z));
  const off = new Group().add(Object.assign(new PointLight(), { name: 'lamp on a hidden layer' }).translateZ(9.5));
  off.visible = false;
  building.add(...lamps, ...spots, off);
  building.getObjectByName('hidden cup').visible = false;
  const scene = new Scene().add(building);
  scene.updateMatrixWorld(true);
  const camera = new PerspectiveCamera(45, 1, 0.1, 1000);
  camera.position.set(0, 0, 10);
  const motion = motionOf(scene, camera);
  const shown = () => {
    const names = [];
    scene.traverseVisible((o) => o.name && names.push(o.name));
    return names.sort();
  };
  const before = shown();
  let drawn = null;
  motion.moving(() => motion.draw(() => (drawn = { shown: shown(), transmission: glass.transmission })));
  assert.deepEqual(drawn, {
    // The two nearest lamps of each kind; the lamp on a hidden layer counts for none.
    shown: ['near wall', 'pane', 'point 1', 'point 2', 'spot 1', 'spot 2'],
    transmission: 0,
  });
  assert.deepEqual(motion.state(), {
    quality: 'moving',
    pixelRatio: 0.5,
    shadowAutoUpdate: false,
    leftOut: { objects: 1, lamps: 3, transmissive: 1, coarse: 0 },
    stillCoarse: 0,
  });
  assert.deepEqual([shown(), glass.transmission], [before, 1], 'all put back after the frame');
  // A frame drawn while nothing moves is a still one, with all of it.
  motion.draw(() => (drawn = { shown: shown(), transmission: glass.transmission }));
  assert.deepEqual(drawn, { shown: before, transmission: 1 });
  assert.deepEqual([motion.state().quality, motion.state().pixelRatio, motion.state().shadowAutoUpdate], ['still', 1, true]);
});

test("a big mesh's coarse copy is drawn where it strays by less than a pixel: a CSS pixel while moving, a drawn pixel in a site's still frame; a building's still frame and the eye up close draw the mesh", async () => {
  globalThis.requestAnimationFrame ??= () => 0;
  // A floor of 80000 triangles, gently waved (a 5 mm swell on 20 m): its copy keeps the
  // floor to within a tenth of a per cent of its size, on far fewer triangles.
  const floor = new PlaneGeometry(20, 20, 200, 200).rotateX(-Math.PI / 2);
  const position = floor.attributes.position;
  for (let i = 0; i < position.count; ++i) position.setY(i, 0.005 * Math.sin(position.getX(i)));
  const mesh = Object.assign(new Mesh(floor), { name: 'floor' });
  const scene = new Scene().add(new Group().add(mesh));
  scene.updateMatrixWorld(true);
  const camera = new PerspectiveCamera(45, 1, 0.1, 10000);
  const motion = motionOf(scene, camera);
  await motion.prepare();
  const copy = motion.coarse.get(floor);
  assert.ok(copy && copy.geometry.index.count < floor.index.count / 10, `the copy keeps ${copy?.geometry.index.count / 3} triangles`);
  assert.equal(copy.geometry.attributes.position, position, 'the copy draws from the mesh\'s own vertices');
  assert.ok(copy.error > 0 && copy.error < 20 * 1e-3 * 1.01, `strays by ${copy.error}`);
  // The eye straight above the floor's middle, at the height where the copy's error spans
  // that many pixels of the window's 800 (the floor's bounding sphere reaches 14.1 up).
  const heightFor = (pixels) => Math.hypot(10, 10) + (copy.error * 800) / (2 * Math.tan(Math.PI / 8) * pixels);
  // Two drawn pixels to a CSS pixel: a still frame's pixel is half the moving frame's.
  motion.view.renderer.setPixelRatio(2);
  // A building's still frame draws the mesh from any height; a site's (the page sets
  // `stillCopies` where it is too big to draw whole) draws the copy below a drawn pixel.
  for (const [height, moving, siteStill] of [
    [1.6, floor, floor], // standing on it: the mesh itself
    [heightFor(1.5), floor, floor],
    [heightFor(0.7), copy.geometry, floor], // 1.4 drawn pixels
    [heightFor(0.3), copy.geometry, copy.geometry],
    [heightFor(0.01), copy.geometry, copy.geometry],
  ]) {
    camera.position.set(0, height, 0);
    const drawn = {};
    motion.moving(() => motion.draw(() => (drawn.moving = mesh.geometry)));
    for (const site of [false, true]) {
      motion.stillCopies = site;
      motion.draw(() => (drawn[site ? 'site' : 'building'] = mesh.geometry));
    }
    assert.equal(motion.view.renderer.getPixelRatio(), 2, 'the still frame at its own pixels');
    const which = (geometry) => (geometry === floor ? 'mesh' : geometry === copy.geometry ? 'copy' : 'another');
    const named = (frames) => Object.fromEntries(Object.entries(frames).map(([frame, geometry]) => [frame, which(geometry)]));
    assert.deepEqual(named(drawn), named({ moving, building: floor, site: siteStill }), `from ${height}`);
    assert.equal(mesh.geometry, floor, 'the mesh itself again after the frame');
    motion.stillCopies = false;
  }
  motion.dispose();
});

// Meshes as writers lay them out: a wall of boxes in rows, a gap between each two (each
// box's faces with corners of their own at its edges, as ours and the GLB's are), the same with every triangle's corners
// its own (a writer that shares none, quantized as the compressed GLB stores them, and
// without an index list), and a mesh too small to need a copy.
function boxWall(rows, columns) {
  const boxes = [];
  for (let r = 0; r < rows; ++r) {
    for (let c = 0; c < columns; ++c) boxes.push(new BoxGeometry(1, 1, 0.3, 4, 4, 1).translate(c * 1.5, r * 1.5, 0).toNonIndexed());
  }
  // One surface of shared corners: the boxes' faces welded where they meet at the same normal.
  const all = new BufferGeometry();
  for (const name of ['position', 'normal']) {
    const arrays = boxes.map((b) => b.attributes[name].array);
    const joined = new Float32Array(arrays.reduce((n, a) => n + a.length, 0));
    arrays.reduce((at, a) => (joined.set(a, at), at + a.length), 0);
    all.setAttribute(name, new BufferAttribute(joined, 3));
  }
  return all;
}

function sharedCorners(geometry) {
  // Each vertex once, by its bits: as a writer that shares corners lays the mesh out.
  const keys = new Map();
  const index = [];
  const { position, normal } = geometry.attributes;
  const points = [];
  const normals = [];
  for (let i = 0; i < position.count; ++i) {
    const key = [position.getX(i), position.getY(i), position.getZ(i), normal.getX(i), normal.getY(i), normal.getZ(i)].join();
    if (!keys.has(key)) {
      keys.set(key, keys.size);
      points.push(position.getX(i), position.getY(i), position.getZ(i));
      normals.push(normal.getX(i), normal.getY(i), normal.getZ(i));
    }
    index.push(keys.get(key));
  }
  return new BufferGeometry()
    .setAttribute('position', new BufferAttribute(new Float32Array(points), 3))
    .setAttribute('normal', new BufferAttribute(new Float32Array(normals), 3))
    .setIndex(index);
}

function quantized(geometry) {
  // Positions on a grid of whole numbers, normals as normalized bytes: the compressed GLB's.
  const { position, normal } = geometry.attributes;
  const points = new Int16Array(position.count * 3);
  const normals = new Int8Array(position.count * 3);
  for (let i = 0; i < position.array.length; ++i) {
    points[i] = Math.round(position.array[i] * 64);
    normals[i] = Math.round(normal.array[i] * 127);
  }
  return new BufferGeometry()
    .setAttribute('position', new BufferAttribute(points, 3))
    .setAttribute('normal', new BufferAttribute(normals, 3, true));
}

test("a big mesh's coarse copy is made whatever its writer's corners, a small mesh's none", async () => {
  globalThis.requestAnimationFrame ??= () => 0;
  const wall = boxWall(12, 12); // 12 * 12 boxes of 2 * (32 + 16) = 96 triangles: 13824
  const big = boxWall(20, 20); // 38400
  for (const [name, geometry, copyShare] of [
    ['corners shared', sharedCorners(big), 0.25],
    ['every triangle its own corners, indexed', big.clone().setIndex([...Array(big.attributes.position.count).keys()]), 0.25],
    ['every triangle its own corners, quantized, no index', quantized(big), 0.25],
    ['too small for a copy', wall, null],
  ]) {
    const mesh = new Mesh(geometry);
    if (geometry.attributes.position.normalized === false && geometry.attributes.position.array instanceof Int16Array) mesh.scale.setScalar(1 / 64);
    const scene = new Scene().add(new Group().add(mesh));
    scene.updateMatrixWorld(true);
    const motion = motionOf(scene, new PerspectiveCamera(45, 1, 0.1, 10000));
    await motion.prepare();
    const copy = motion.coarse.get(geometry);
    const triangles = (g) => (g.index ? g.index.count : g.attributes.position.count) / 3;
    if (copyShare === null) {
      assert.equal(copy, undefined, name);
      continue;
    }
    assert.ok(copy, `${name}: no copy`);
    assert.ok(triangles(copy.geometry) <= triangles(geometry) * copyShare, `${name}: the copy keeps ${triangles(copy.geometry)} of ${triangles(geometry)}`);
    assert.equal(copy.geometry.attributes.position, geometry.attributes.position, `${name}: drawn from the mesh's own vertices`);
    // The copy covers the wall: its triangles' area is the mesh's, within its error.
    const area = (g) => {
      const p = g.attributes.position;
      const corners = g.index ? g.index.array : [...Array(p.count).keys()];
      const [a, b, c] = [new Vector3(), new Vector3(), new Vector3()];
      let sum = 0;
      for (let i = 0; i < corners.length; i += 3) {
        a.fromBufferAttribute(p, corners[i]);
        b.fromBufferAttribute(p, corners[i + 1]).sub(a);
        c.fromBufferAttribute(p, corners[i + 2]).sub(a);
        sum += b.cross(c).length() / 2;
      }
      return sum;
    };
    assert.ok(Math.abs(area(copy.geometry) / area(geometry) - 1) < 0.02, `${name}: the copy's area ${area(copy.geometry)} of ${area(geometry)}`);
    motion.dispose();
  }
});

// The geometries a live swap keeps: a new mesh draws with an old geometry only where the two
// are the same bytes in the same layout. The decoys: old geometries alike in shape and in
// every word the comparison samples, differing in one byte only.
test("a new building's mesh takes an old geometry only where the two are byte for byte the same", () => {
  const points = (shift = 0) => {
    const p = new Float32Array(3 * 400);
    for (let i = 0; i < p.length; ++i) p[i] = (i % 7) * 0.25;
    p[1] += shift; // the second float: a word the sampling passes over
    return p;
  };
  const corners = (last = 2) => {
    const index = new Uint16Array(3 * 300);
    for (let i = 0; i < index.length; ++i) index[i] = i % 400;
    index[1] = last;
    return index;
  };
  const plain = ({ shift = 0, last = 1, normalized = false, groups = [], indexed = true } = {}) => {
    const g = new BufferGeometry().setAttribute('position', new BufferAttribute(points(shift), 3, normalized));
    if (indexed) g.setIndex(new BufferAttribute(corners(last), 1));
    for (const [start, count, material] of groups) g.addGroup(start, count, material);
    return g;
  };
  // Positions and normals in one buffer, as a quantized GLB's meshes may come.
  const interleaved = ({ shift = 0, swapped = false } = {}) => {
    const data = new Int16Array(6 * 400);
    for (let i = 0; i < data.length; ++i) data[i] = (i * 37) % 1000;
    data[1] += shift;
    const buffer = new InterleavedBuffer(data, 6);
    return new BufferGeometry()
      .setAttribute('position', new InterleavedBufferAttribute(buffer, 3, swapped ? 3 : 0, true))
      .setAttribute('normal', new InterleavedBufferAttribute(buffer, 3, swapped ? 0 : 3, true))
      .setIndex(new BufferAttribute(corners(), 1));
  };
  const building = (meshes) => {
    const root = new Group();
    for (const [name, geometry] of meshes) root.add(Object.assign(new Mesh(geometry), { name }));
    return root;
  };
  const old = building([
    ['wall', plain()],
    ['wall moved a hair', plain({ shift: 0.001 })],
    ['slab', interleaved()],
    ['roof', plain({ groups: [[0, 450, 0], [450, 450, 1]] })],
  ]);
  const marker = Object.assign(markHelper(new Mesh(plain({ last: 7 }))), { name: 'marker' });
  old.add(marker); // a tool's helper: not the building's, never handed on
  const shared = plain({ shift: 0.001 });
  const next = building([
    ['same wall', plain()],
    ['the moved one', plain({ shift: 0.001 })],
    ['moved further', plain({ shift: 0.002 })],
    ['other corners', plain({ last: 3 })],
    ['normalized', plain({ normalized: true })],
    ['unindexed', plain({ indexed: false })],
    ['same slab', interleaved()],
    ['slab, normals first', interleaved({ swapped: true })],
    ['slab, a byte changed', interleaved({ shift: 1 })],
    ['roof, same groups', plain({ groups: [[0, 450, 0], [450, 450, 1]] })],
    ['roof, other groups', plain({ groups: [[0, 300, 0], [300, 600, 1]] })],
    ['like the marker', plain({ last: 7 })],
    ['instance 1', shared],
    ['instance 2', shared],
  ]);
  const owner = new Map(old.children.map((m) => [m.geometry, m.name]));
  const kept = takeUnchanged(old, next);
  const taken = Object.fromEntries(next.children.map((m) => [m.name, owner.get(m.geometry) ?? null]));
  assert.deepEqual(taken, {
    'same wall': 'wall',
    'the moved one': 'wall moved a hair',
    'moved further': null,
    'other corners': null,
    normalized: null,
    unindexed: null,
    'same slab': 'slab',
    'slab, normals first': null,
    'slab, a byte changed': null,
    'roof, same groups': 'roof',
    'roof, other groups': null,
    'like the marker': null,
    'instance 1': 'wall moved a hair',
    'instance 2': 'wall moved a hair',
  });
  assert.deepEqual([...kept].map((g) => owner.get(g)).sort(), ['roof', 'slab', 'wall', 'wall moved a hair']);
});

test("the coarse copies of the geometries a swap keeps go to the next view's motion, the others are given back", async () => {
  globalThis.requestAnimationFrame ??= () => 0;
  const big = () => new PlaneGeometry(20, 20, 120, 120);
  const [kept, dropped] = [big(), big()];
  const scene = new Scene().add(new Group().add(new Mesh(kept), new Mesh(dropped)));
  scene.updateMatrixWorld(true);
  const camera = new PerspectiveCamera(45, 1, 0.1, 10000);
  const before = motionOf(scene, camera);
  await before.prepare();
  const copies = new Map([...before.coarse].map(([g, c]) => [g, c.geometry]));
  assert.equal(copies.size, 2);
  const disposed = new Set();
  for (const copy of copies.values()) copy.addEventListener('dispose', () => disposed.add(copy));
  const handed = before.coarseCopiesOf(new Set([kept]));
  before.dispose(new Set([kept]));
  assert.deepEqual([...disposed], [copies.get(dropped)], 'only the dropped geometry\'s copy is given back');
  // The next view's building holds the kept geometry: its copy is there before any is made,
  // and not made again.
  const nextScene = new Scene().add(new Group().add(new Mesh(kept), new Mesh(big())));
  const view = Object.assign(new EventTarget(), { root: nextScene.children[0], scene: nextScene, camera, renderer: before.view.renderer });
  const after = new Motion(view, handed);
  assert.equal(after.coarse.get(kept)?.geometry, copies.get(kept));
  await after.prepare();
  assert.equal(after.coarse.get(kept).geometry, copies.get(kept), 'the copy handed on is drawn, not a new one');
  assert.equal(after.coarse.size, 2);
  after.dispose();
});

test("a site's objects are taken in the document's order within the page's budget of geometry, the others' meshes never loaded", () => {
  // Four objects: A (a named node whose mesh hangs on an unnamed node below it, 1800
  // bytes), B (1000 bytes), C (400 bytes of its own and A's positions, which count once),
  // and a mesh on an unnamed node with no name above it (800 bytes) that links itself as
  // its child; and a node outside the scene, whose mesh the page never shows.
  const accessor = (count, type, componentType) => ({ count, type, componentType, bufferView: 0 });
  const json = {
    asset: { version: '2.0' },
    scene: 0,
    scenes: [{ nodes: [0, 2, 3, 4] }],
    nodes: [
      { name: 'A', children: [1] },
      { mesh: 0 },
      { name: 'B', mesh: 1 },
      { name: 'C', mesh: 2 },
      { mesh: 3, children: [4] },
      { name: 'outside', mesh: 3 },
    ],
    meshes: [
      { primitives: [{ attributes: { POSITION: 0 }, indices: 1 }] },
      { primitives: [{ attributes: { POSITION: 2 } }] },
      { primitives: [{ attributes: { POSITION: 0, NORMAL: 3 } }] },
      { primitives: [{ attributes: { POSITION: 4 } }] },
    ],
    accessors: [
      accessor(100, 'VEC3', 5126), // 1200
      accessor(300, 'SCALAR', 5123), // 600
      accessor(250, 'SCALAR', 5126), // 1000
      accessor(100, 'VEC4', 5120), // 400
      accessor(100, 'VEC2', 5126), // 800
    ],
    bufferViews: [{ buffer: 0, byteLength: 16 }],
    buffers: [{ byteLength: 16 }],
  };
  const bin = Buffer.from([...Array(16).keys()]);
  const glb = writeGlb(json, bin);
  const buffer = glb.buffer.slice(glb.byteOffset, glb.byteOffset + glb.length);
  for (const [budget, kept, bytes] of [
    [Infinity, [1, 2, 3, 4, 5], 4000],
    [4000, [1, 2, 3, 4, 5], 4000], // just fits: nothing left out, the GLB as it was
    [3999, [1, 2, 3], 3200],
    [2300, [1, 3], 2200], // B does not fit, C does: A's positions are not counted again
    [0, [], 0],
  ]) {
    const chosen = withinBudget(buffer, budget);
    const drawn = kept.filter((n) => n !== 5).length;
    assert.deepEqual([chosen.drawn, chosen.total, chosen.bytes], [drawn, 4, bytes], `budget ${budget}`);
    if (drawn === 4) {
      assert.equal(chosen.buffer, buffer, `budget ${budget}: the GLB as it was`);
      continue;
    }
    const out = readGlb(Buffer.from(chosen.buffer));
    assert.equal(Buffer.from(chosen.buffer).readUInt32LE(8), chosen.buffer.byteLength, `budget ${budget}: the header's length`);
    assert.deepEqual(out.bin.subarray(0, 16), bin, `budget ${budget}: the binary chunk as it was`);
    const holding = out.json.nodes.flatMap((node, i) => (node.mesh === undefined ? [] : [i]));
    assert.deepEqual(holding, kept, `budget ${budget}: the nodes that keep their meshes`);
  }
});
