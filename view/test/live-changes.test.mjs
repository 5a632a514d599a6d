// What changed between two GLBs, as the live page's list says it: by the objects' paths of
// names, whatever way a save splits vertices or orders triangles.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { changesBetween, objectsOf } from '../live/changes.mjs';
import { bin, root } from './house.mjs';

// A GLB of plain (uncompressed) meshes: objects [{ name, group, material, triangles:
// [[x,y,z] x 3 ...], indexed, at: [x,y,z] }], each a named node under its group's node,
// its mesh on an unnamed child placed at `at` (as the save's quantization node is).
function glb(objects) {
  const json = { asset: { version: '2.0' }, scene: 0, scenes: [{ nodes: [0] }], nodes: [{ name: 'room', children: [] }], meshes: [], materials: [], accessors: [], bufferViews: [], buffers: [] };
  const chunks = [];
  let offset = 0;
  const view = (array, target) => {
    const bytes = Buffer.from(array.buffer);
    json.bufferViews.push({ buffer: 0, byteOffset: offset, byteLength: bytes.length, target });
    chunks.push(bytes);
    offset += bytes.length;
    return json.bufferViews.length - 1;
  };
  const groups = new Map();
  for (const o of objects) {
    if (!groups.has(o.group)) {
      json.nodes.push({ name: o.group, children: [] });
      groups.set(o.group, json.nodes.length - 1);
      json.nodes[0].children.push(json.nodes.length - 1);
    }
    let material = json.materials.findIndex((m) => m.name === o.material);
    if (material < 0) material = json.materials.push({ name: o.material }) - 1;
    const corners = o.triangles.flat();
    let positions;
    let indices;
    if (o.indexed) {
      // Shared corners welded, as one save may write them.
      const keys = [...new Set(corners.map((c) => c.join(',')))];
      positions = new Float32Array(keys.flatMap((k) => k.split(',').map(Number)));
      indices = new Uint16Array(corners.map((c) => keys.indexOf(c.join(','))));
    } else {
      positions = new Float32Array(corners.flat());
    }
    json.accessors.push({ bufferView: view(positions, 34962), componentType: 5126, count: positions.length / 3, type: 'VEC3' });
    const primitive = { attributes: { POSITION: json.accessors.length - 1 }, material, mode: 4 };
    if (indices) {
      json.accessors.push({ bufferView: view(indices, 34963), componentType: 5123, count: indices.length, type: 'SCALAR' });
      primitive.indices = json.accessors.length - 1;
    }
    json.meshes.push({ name: o.name, primitives: [primitive] });
    json.nodes.push({ mesh: json.meshes.length - 1, translation: o.at ?? [0, 0, 0] });
    json.nodes.push({ name: o.name, children: [json.nodes.length - 1] });
    json.nodes[groups.get(o.group)].children.push(json.nodes.length - 1);
  }
  const binary = Buffer.concat(chunks.map((c) => Buffer.concat([c, Buffer.alloc((4 - (c.length % 4)) % 4)])));
  json.buffers.push({ byteLength: binary.length });
  // Padding changes the offsets: recount them.
  let at = 0;
  json.bufferViews.forEach((v, i) => {
    v.byteOffset = at;
    at += chunks[i].length + ((4 - (chunks[i].length % 4)) % 4);
  });
  let text = Buffer.from(JSON.stringify(json));
  text = Buffer.concat([text, Buffer.alloc((4 - (text.length % 4)) % 4, 0x20)]);
  const header = Buffer.alloc(12);
  header.write('glTF', 0, 'latin1');
  header.writeUInt32LE(2, 4);
  header.writeUInt32LE(12 + 8 + text.length + 8 + binary.length, 8);
  const chunk = (type, data) => {
    const h = Buffer.alloc(8);
    h.writeUInt32LE(data.length, 0);
    h.writeUInt32LE(type, 4);
    return Buffer.concat([h, data]);
  };
  return Buffer.concat([header, chunk(0x4e4f534a, text), chunk(0x004e4942, binary)]);
}

// A wall: two triangles of a quad.
const quad = (x0, x1, y1 = 2.5) => [
  [[x0, 0, 0], [x0, y1, 0], [x1, y1, 0]],
  [[x0, 0, 0], [x1, y1, 0], [x1, 0, 0]],
];
const room = (change = {}) => [
  { name: 'Walls :: Brick', group: 'Brick', material: 'Brick', triangles: quad(-2, 0), ...change.brick },
  { name: 'Walls :: Teal', group: 'Teal', material: 'Teal', triangles: quad(0, 2), ...change.teal },
  { name: 'Furniture :: Oak', group: 'Oak', material: 'Oak', triangles: quad(0.5, 1, 0.7), ...change.oak },
];

async function changes(before, after) {
  return changesBetween(await objectsOf(glb(before)), await objectsOf(glb(after))).map(
    (c) => `${c.kinds.join('+')} ${c.path.join(' > ')}`,
  );
}

test('the change list between two GLBs, by the objects\' paths of names', async () => {
  for (const [what, after, expected] of [
    ['the same building', room(), []],
    // Decoys: the same triangles written another way are no change.
    ['vertices welded', room({ teal: { indexed: true } }), []],
    ['triangles in another order', room({ teal: { triangles: quad(0, 2).reverse() } }), []],
    ['each triangle from another corner', room({ teal: { triangles: quad(0, 2).map(([a, b, c]) => [b, c, a]) } }), []],
    ['moved by its node', room({ brick: { at: [1, 0, 0] } }), ['moved room > Brick > Walls :: Brick']],
    ['moved in its points', room({ brick: { triangles: quad(-1, 1) } }), ['moved room > Brick > Walls :: Brick']],
    ['taller', room({ brick: { triangles: quad(-2, 0, 3) } }), ['reshaped room > Brick > Walls :: Brick']],
    ['turned over', room({ teal: { triangles: quad(0, 2).map(([a, b, c]) => [a, c, b]) } }), ['reshaped room > Teal > Walls :: Teal']],
    ['another material', room({ oak: { material: 'Teal' } }), ['material room > Oak > Furniture :: Oak']],
    ['moved and another material', room({ oak: { at: [0, 0, 1], material: 'Steel' } }), ['moved+material room > Oak > Furniture :: Oak']],
    ['removed', room().slice(0, 2), ['removed room > Oak > Furniture :: Oak']],
    [
      'renamed',
      room({ oak: { name: 'Furniture :: Walnut' } }),
      ['added room > Oak > Furniture :: Walnut', 'removed room > Oak > Furniture :: Oak'],
    ],
    [
      'the same name in another group',
      room({ oak: { group: 'Steel' } }),
      ['added room > Steel > Furniture :: Oak', 'removed room > Oak > Furniture :: Oak'],
    ],
  ]) {
    assert.deepEqual(await changes(room(), after), expected, what);
  }
});

test('an update of the same export lists no change; the next room export lists its three', async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vexal-live-changes-'));
  const env = { ...process.env, XDG_CONFIG_HOME: path.join(folder, 'config') };
  const host = (...args) => execFileSync(path.join(bin, 'vexal-host'), ['--quiet', ...args], { cwd: folder, env, stdio: 'ignore' });
  try {
    // The house's update welds some vertices otherwise than its fresh import does.
    fs.copyFileSync(path.join(root, 'examples', 'house.VEXAL'), path.join(folder, 'house.VEXAL'));
    host('--save', 'house.json', 'open', path.join(folder, 'house.VEXAL'));
    host('--doc', 'house.json', '--compress', '--save', 'fresh.glb');
    host('--doc', 'house.json', '--compress', '--save', 'updated.glb', 'merge', path.join(folder, 'house.VEXAL'));
    const read = async (name) => objectsOf(fs.readFileSync(path.join(folder, name)));
    const fresh = await read('fresh.glb');
    assert.ok(fresh.size > 10);
    assert.deepEqual(changesBetween(fresh, await read('updated.glb')), []);

    execFileSync(path.join(bin, 'vexal-gen'), ['--fixture', 'live', path.join(folder, 'room.VEXAL')], { stdio: 'ignore' });
    host('--save', 'room.json', 'open', path.join(folder, 'room.VEXAL'));
    host('--doc', 'room.json', '--compress', '--save', 'room1.glb');
    execFileSync(path.join(bin, 'vexal-gen'), ['--fixture', 'live-changed', path.join(folder, 'room.VEXAL')], { stdio: 'ignore' });
    host('--doc', 'room.json', '--compress', '--save', 'room2.glb', 'merge', path.join(folder, 'room.VEXAL'));
    assert.deepEqual(
      changesBetween(await read('room1.glb'), await read('room2.glb')).map((c) => `${c.kinds} ${c.path.join(' > ')}`),
      ['added room > Steel > Furniture :: Steel', 'moved room > Brick > Walls :: Brick', 'removed room > Oak > Furniture :: Oak'],
    );
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
});
