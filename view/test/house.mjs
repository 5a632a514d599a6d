// The example house as the page tests see it: the GLB that vexal-host saves, its page in a
// folder of its own, and the pixels of the pictures taken of it.
// VEXAL_BIN_DIR names the build's programs (ctest sets it); VEXAL_VIEW_GLB the kind of GLB
// the pages are made from (ctest runs each page test over both).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { openPage as openFullPage } from '../lib/browser.mjs';
import { makePage } from '../lib/page.mjs';
import { readPng } from './png.mjs';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const bin = process.env.VEXAL_BIN_DIR || path.join(root, 'build', 'release', 'bin');
export const kBackground = [0xc9, 0xd3, 0xdc];

// The GLBs a page is made from: the compressed one (quantized, meshopt-encoded) that
// scripts/view makes, which is the page a client sees, and the plain one. Each page test
// runs over one of them, as VEXAL_VIEW_GLB says; the compressed one where it says none.
export const kGlbKinds = ['plain', 'compressed'];
export const glbKind = process.env.VEXAL_VIEW_GLB || 'compressed';
assert.ok(kGlbKinds.includes(glbKind), `VEXAL_VIEW_GLB is ${glbKind}, not one of ${kGlbKinds.join(', ')}`);

// The tests' pages keep the window's size and layout (1280 × 800 unless a test says
// otherwise) and draw at half its pixels along each side: a quarter of software WebGL's
// work for each frame, with what the checks judge (shares of the picture, places found by
// projection) kept. A point of the window at (x, y) is the picture's pixel (x, y) × kScale.
export const kScale = 0.5;

export function openPage(browser, file, size, limit, init) {
  return openFullPage(browser, file, size, limit, kScale, init);
}

// vexal-host's words that save the GLB of a kind.
function saveGlb(file, kind) {
  return [...(kind === 'compressed' ? ['--compress'] : []), '--save', file];
}

// The JSON chunk of a GLB, its binary chunk, and its images' bytes.
export function readGlb(bytes) {
  assert.equal(bytes.toString('latin1', 0, 4), 'glTF');
  const jsonLength = bytes.readUInt32LE(12);
  const json = JSON.parse(bytes.toString('utf8', 20, 20 + jsonLength));
  const binStart = 20 + jsonLength + 8;
  const bin = bytes.subarray(binStart);
  const images = (json.images || []).map((image) => {
    if (image.bufferView === undefined) return null;
    const view = json.bufferViews[image.bufferView];
    return { mimeType: image.mimeType, bytes: bytes.subarray(binStart + (view.byteOffset || 0), binStart + (view.byteOffset || 0) + view.byteLength) };
  });
  return { json, bin, images };
}

// A GLB made again of a JSON object and a binary chunk (a stranger's GLB, edited).
export function writeGlb(json, bin) {
  const pad = (bytes, fill) => Buffer.concat([bytes, Buffer.alloc((4 - (bytes.length % 4)) % 4, fill)]);
  const text = pad(Buffer.from(JSON.stringify(json)), 0x20);
  const binary = pad(Buffer.from(bin), 0);
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32LE(data.length, 0);
    head.writeUInt32LE(type, 4);
    return Buffer.concat([head, data]);
  };
  const header = Buffer.alloc(12);
  header.write('glTF', 0, 'latin1');
  header.writeUInt32LE(2, 4);
  header.writeUInt32LE(12 + 8 + text.length + 8 + binary.length, 8);
  return Buffer.concat([header, chunk(0x4e4f534a, text), chunk(0x004e4942, binary)]);
}

// A fresh folder with the example house saved as GLB of a kind and its page: { folder,
// glb, gltf, page } (the page's path), and the plain GLB read (`plain`), whose float
// positions the tests take as the building's own. The caller removes the folder.
export function makeHouse(prefix, kind = glbKind) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  fs.copyFileSync(path.join(root, 'examples', 'house.VEXAL'), path.join(folder, 'house.VEXAL'));
  const save = (file, as) =>
    execFileSync(path.join(bin, 'vexal-host'), ['--quiet', ...saveGlb(file, as), 'open', 'house.VEXAL'], {
      cwd: folder,
      env: { ...process.env, XDG_CONFIG_HOME: path.join(folder, 'config') },
      stdio: ['ignore', 'ignore', 'inherit'],
    });
  save('house.glb', kind);
  if (kind !== 'plain') save('house-plain.glb', 'plain');
  const glb = fs.readFileSync(path.join(folder, 'house.glb'));
  const page = path.join(folder, 'house.html');
  fs.writeFileSync(page, makePage(glb, 'house'));
  const plain = kind === 'plain' ? glb : fs.readFileSync(path.join(folder, 'house-plain.glb'));
  return { folder, glb, gltf: readGlb(glb), plain: readGlb(plain), page };
}

// Imports the scene of the folder into NAME.glb of a kind, at the import scale given (the
// options dialog's scale set by a script) and with the dialog's other steps given (its
// grouping, say), and makes its page NAME.html.
export function importPage(folder, scene, name, scale = null, kind = glbKind, steps = []) {
  const script = path.join(folder, `${name}.script.json`);
  const scaled = scale ? [{ set: 12405, value: scale }] : [];
  fs.writeFileSync(script, JSON.stringify({ dialogs: [{ id: 11000, steps: [...scaled, ...steps] }] }));
  execFileSync(path.join(bin, 'vexal-host'), ['--quiet', '--script', script, ...saveGlb(`${name}.glb`, kind), 'open', scene], {
    cwd: folder,
    env: { ...process.env, XDG_CONFIG_HOME: path.join(folder, `config-${name}`) },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  const glb = fs.readFileSync(path.join(folder, `${name}.glb`));
  fs.writeFileSync(path.join(folder, `${name}.html`), makePage(glb, name));
  return glb;
}

// A GLB's node by its name, and the meshes that are that object's own: the node's mesh, and
// those of the unnamed nodes below it (the compressed GLB hangs each quantized mesh on one).
export function nodeNamed(json, name) {
  const node = json.nodes.find((n) => n.name === name);
  assert.ok(node, `the GLB has no node ${name}`);
  return node;
}

export function objectMeshes(json, name) {
  const meshes = [];
  const visit = (node) => {
    if (node.mesh !== undefined) meshes.push(json.meshes[node.mesh]);
    for (const child of node.children || []) if (!json.nodes[child].name) visit(json.nodes[child]);
  };
  visit(nodeNamed(json, name));
  return meshes;
}

// The object tree a GLB's nodes make: each named node that holds a mesh at any depth,
// with the named nodes below it; unnamed nodes are part of the named node above them.
export function namedTree(json) {
  const holds = (i) => json.nodes[i].mesh !== undefined || (json.nodes[i].children || []).some(holds);
  const below = (i) =>
    (json.nodes[i].children || []).flatMap((c) => (json.nodes[c].name ? (holds(c) ? [c] : []) : below(c)));
  const walk = (i) => ({
    name: json.nodes[i].name,
    mesh: objectMeshes(json, json.nodes[i].name).length > 0,
    children: below(i).map(walk),
  });
  const scene = json.scenes[json.scene ?? 0];
  return scene.nodes.flatMap((i) => (json.nodes[i].name ? (holds(i) ? [i] : []) : below(i))).map(walk);
}

// The spacing of the grid a compressed GLB puts an object's positions on, in the scene's
// lengths (the node's scale over the integer positions); 0 for float positions.
export function gridOf(json, name) {
  let grid = 0;
  const visit = (node, scale) => {
    const s = scale * Math.max(...(node.scale || [1, 1, 1]).map(Math.abs));
    if (node.mesh !== undefined) {
      for (const primitive of json.meshes[node.mesh].primitives) {
        const accessor = json.accessors[primitive.attributes.POSITION];
        if (accessor.componentType === 5126) continue;
        const steps = { 5120: 127, 5121: 255, 5122: 32767, 5123: 65535 }[accessor.componentType];
        grid = Math.max(grid, accessor.normalized ? s / steps : s);
      }
    }
    for (const child of node.children || []) if (!json.nodes[child].name) visit(json.nodes[child], s);
  };
  visit(nodeNamed(json, name), 1);
  return grid;
}

export function pixelsOf(png) {
  const { width, height, rgba } = readPng(png);
  return { width, height, count: width * height, at: (i) => [rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2]] };
}

export function buildingShare(png) {
  const pixels = pixelsOf(png);
  let building = 0;
  for (let i = 0; i < pixels.count; ++i) {
    const p = pixels.at(i);
    if (p.some((v, c) => Math.abs(v - kBackground[c]) > 6)) ++building;
  }
  return building / pixels.count;
}

// A call of the page's interface (window.vexalView) by name, with its answer.
export const callView = (page, name, ...args) => page.evaluate(async ([n, a]) => (await window.vexalView)[n](...a), [name, args]);

// The canvas alone, without the panels, once the last input is drawn.
export async function canvasShot(page) {
  await callView(page, 'showPanel', false);
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  const png = await page.screenshot({ type: 'png', timeout: page.vexalLimit });
  await callView(page, 'showPanel', true);
  return png;
}

// The indices of the pixels that differ between two pictures of one size.
export function differing(a, b) {
  const [pa, pb] = [pixelsOf(a), pixelsOf(b)];
  assert.equal(pa.count, pb.count);
  const out = [];
  for (let i = 0; i < pa.count; ++i) {
    const [x, y] = [pa.at(i), pb.at(i)];
    if (x.some((v, c) => Math.abs(v - y[c]) > 24)) out.push(i);
  }
  return out;
}

// The window point of a pixel well inside a set of pixels (all its neighbours within
// `margin` in the set).
export function innerPixel(indices, width, margin = 3) {
  const set = new Set(indices);
  const inside = indices.filter((i) => {
    for (let dy = -margin; dy <= margin; ++dy) for (let dx = -margin; dx <= margin; ++dx) if (!set.has(i + dy * width + dx)) return false;
    return true;
  });
  assert.ok(inside.length > 0, 'no pixel is well inside the object');
  const i = inside[Math.floor(inside.length / 2)];
  return { x: (i % width) / kScale, y: Math.floor(i / width) / kScale };
}

export function differingShare(a, b) {
  return differing(a, b).length / pixelsOf(a).count;
}

// What the pages opened asked for beyond themselves and data: or blob: URLs (openPage
// collects it as they run): nothing, checked after every test, so that a tool which
// reaches out is caught where it does.
export function assertNothingOutside(opened) {
  for (const [name, page] of Object.entries(opened)) if (page) assert.deepEqual(page.outside, [], `${name} asked for more than itself`);
}
