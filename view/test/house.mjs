// The example house as the page tests see it: the GLB that vexal-host saves, its page in a
// folder of its own, and the pixels of the pictures taken of it.
// VEXAL_BIN_DIR names the build's programs (ctest sets it).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { makePage } from '../lib/page.mjs';
import { readPng } from './png.mjs';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const bin = process.env.VEXAL_BIN_DIR || path.join(root, 'build', 'release', 'bin');
export const kBackground = [0xc9, 0xd3, 0xdc];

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

// A fresh folder with the example house saved as GLB and its page: { folder, glb, gltf,
// page } (the page's path). The caller removes the folder.
export function makeHouse(prefix) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  fs.copyFileSync(path.join(root, 'examples', 'house.VEXAL'), path.join(folder, 'house.VEXAL'));
  execFileSync(path.join(bin, 'vexal-host'), ['--quiet', '--save', 'house.glb', 'open', 'house.VEXAL'], {
    cwd: folder,
    env: { ...process.env, XDG_CONFIG_HOME: path.join(folder, 'config') },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  const glb = fs.readFileSync(path.join(folder, 'house.glb'));
  const page = path.join(folder, 'house.html');
  fs.writeFileSync(page, makePage(glb, 'house'));
  return { folder, glb, gltf: readGlb(glb), page };
}

// Imports the scene of the folder into NAME.glb, at the import scale given (the options
// dialog's scale set by a script), and makes its page NAME.html.
export function importPage(folder, scene, name, scale = null) {
  const script = path.join(folder, `${name}.script.json`);
  fs.writeFileSync(script, JSON.stringify({ dialogs: [{ id: 11000, steps: scale ? [{ set: 12405, value: scale }] : [] }] }));
  execFileSync(path.join(bin, 'vexal-host'), ['--quiet', '--script', script, '--save', `${name}.glb`, 'open', scene], {
    cwd: folder,
    env: { ...process.env, XDG_CONFIG_HOME: path.join(folder, `config-${name}`) },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  const glb = fs.readFileSync(path.join(folder, `${name}.glb`));
  fs.writeFileSync(path.join(folder, `${name}.html`), makePage(glb, name));
  return glb;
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

export function differingShare(a, b) {
  return differing(a, b).length / pixelsOf(a).count;
}

// What the pages opened asked for beyond themselves and data: or blob: URLs (openPage
// collects it as they run): nothing, checked after every test, so that a tool which
// reaches out is caught where it does.
export function assertNothingOutside(opened) {
  for (const [name, page] of Object.entries(opened)) if (page) assert.deepEqual(page.outside, [], `${name} asked for more than itself`);
}
