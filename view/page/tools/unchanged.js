// The geometries an export has not changed. An architect's next export mostly brings the
// same objects again, and a live page's swap would otherwise hand the whole building to
// the GPU anew and make its big meshes' coarse copies again, so that its first frame
// draws every triangle of them (some seconds in software WebGL). A new building's
// geometry that is the old one's byte for byte (its attributes, their layout and its
// index) is drawn with the old geometry object instead, whose buffers the renderer holds
// already. The match is by content alone, so a renamed or moved object keeps its buffers
// too, and two geometries that differ in any byte are never taken for each other.
import { buildingMeshes } from './scene.js';

function bytesOf(array) {
  return new Uint8Array(array.buffer, array.byteOffset, array.byteLength);
}

// Whether two typed arrays hold the same bytes, compared a word at a time where both allow it.
export function sameArray(a, b) {
  if (a === b) return true;
  if (a.constructor !== b.constructor || a.length !== b.length) return false;
  let x = bytesOf(a);
  let y = bytesOf(b);
  if (x.byteOffset % 4 === 0 && y.byteOffset % 4 === 0 && x.length % 4 === 0) {
    x = new Uint32Array(x.buffer, x.byteOffset, x.length / 4);
    y = new Uint32Array(y.buffer, y.byteOffset, y.length / 4);
  }
  for (let i = 0; i < x.length; ++i) if (x[i] !== y[i]) return false;
  return true;
}

function sameAttribute(a, b) {
  if (!a || !b) return a === b;
  if (!!a.isInterleavedBufferAttribute !== !!b.isInterleavedBufferAttribute) return false;
  if (a.itemSize !== b.itemSize || a.normalized !== b.normalized || a.count !== b.count) return false;
  if (a.isInterleavedBufferAttribute) return a.offset === b.offset && a.data.stride === b.data.stride && sameArray(a.data.array, b.data.array);
  return sameArray(a.array, b.array);
}

const groupsText = (g) => g.groups.map((x) => `${x.start},${x.count},${x.materialIndex}`).join(';');

export function sameGeometry(a, b) {
  const names = Object.keys(a.attributes).sort();
  if (names.join() !== Object.keys(b.attributes).sort().join()) return false;
  if (Object.keys(a.morphAttributes).length > 0 || Object.keys(b.morphAttributes).length > 0) return false;
  if (groupsText(a) !== groupsText(b)) return false;
  if (a.drawRange.start !== b.drawRange.start || a.drawRange.count !== b.drawRange.count) return false;
  if (!sameAttribute(a.index, b.index)) return false;
  return names.every((name) => sameAttribute(a.attributes[name], b.attributes[name]));
}

// What two geometries must share to be worth comparing whole: their layout, and a few words
// sampled from their arrays, so that of many alike in shape (a story's walls gridded alike)
// only the one that can be equal is compared.
function fingerprint(g) {
  const parts = [groupsText(g), `${g.drawRange.start},${g.drawRange.count}`];
  const arrays = [];
  for (const name of Object.keys(g.attributes).sort()) {
    const a = g.attributes[name];
    parts.push(`${name}:${a.itemSize}:${a.normalized}:${a.count}:${!!a.isInterleavedBufferAttribute}`);
    arrays.push(a.isInterleavedBufferAttribute ? a.data.array : a.array);
  }
  if (g.index) {
    parts.push(`index:${g.index.count}`);
    arrays.push(g.index.array);
  }
  for (const array of arrays) {
    const bytes = bytesOf(array);
    const step = Math.max(1, Math.floor(bytes.length / 16));
    for (let i = 0; i < bytes.length; i += step) parts.push(bytes[i]);
  }
  return parts.join('|');
}

// Gives the new building's meshes the old building's geometries where they are equal to
// theirs, and returns the old geometries so taken: they must outlive the old building.
// The new geometries they replace were never drawn, so nothing of theirs is on the GPU.
export function takeUnchanged(oldRoot, newRoot) {
  const old = new Map(); // fingerprint -> old geometries
  for (const mesh of buildingMeshes(oldRoot)) {
    const key = fingerprint(mesh.geometry);
    const alike = old.get(key) ?? [];
    if (!alike.includes(mesh.geometry)) alike.push(mesh.geometry);
    old.set(key, alike);
  }
  const taken = new Set();
  const replaced = new Map(); // new geometry -> the old one it is, or null
  for (const mesh of buildingMeshes(newRoot)) {
    const geometry = mesh.geometry;
    if (!replaced.has(geometry)) {
      const equal = (old.get(fingerprint(geometry)) ?? []).find((g) => sameGeometry(g, geometry)) ?? null;
      replaced.set(geometry, equal);
    }
    const equal = replaced.get(geometry);
    if (!equal) continue;
    mesh.geometry = equal;
    taken.add(equal);
  }
  return taken;
}
