// What changed between two exports, worked out from the two GLBs the live server holds:
// the building's objects (the named nodes that show a mesh) by their path of names, each
// added, removed, moved (the same triangles elsewhere), reshaped (other triangles) or
// given another material. The triangles are compared where they stand in the scene, as a
// set: how a save splits the vertices (an update may weld them otherwise than a fresh
// import) or orders the triangles changes nothing, and an object moved has the same set
// about its lowest corner.
import { MeshoptDecoder } from 'three/addons/libs/meshopt_decoder.module.js';
import { kKinds } from './kinds.mjs';

// The JSON chunk of a GLB and where its binary chunk lies; throws on a file that is not one.
function glbParts(bytes) {
  if (bytes.length < 20 || bytes.toString('latin1', 0, 4) !== 'glTF') throw new Error('not a binary glTF file');
  const jsonLength = bytes.readUInt32LE(12);
  if (bytes.readUInt32LE(16) !== 0x4e4f534a || 20 + jsonLength > bytes.length) throw new Error('the GLB has no JSON chunk');
  const json = JSON.parse(bytes.toString('utf8', 20, 20 + jsonLength));
  const binHeader = 20 + jsonLength;
  let bin = Buffer.alloc(0);
  if (binHeader + 8 <= bytes.length) {
    const binLength = bytes.readUInt32LE(binHeader);
    bin = bytes.subarray(binHeader + 8, Math.min(bytes.length, binHeader + 8 + binLength));
  }
  return { json, bin };
}

function multiply(a, b) {
  const out = new Array(16).fill(0);
  for (let c = 0; c < 4; ++c) for (let r = 0; r < 4; ++r) for (let k = 0; k < 4; ++k) out[c * 4 + r] += a[k * 4 + r] * b[c * 4 + k];
  return out;
}

// A node's local matrix, column-major, from its matrix or its translation, rotation, scale.
function localMatrix(node) {
  if (Array.isArray(node.matrix) && node.matrix.length === 16) return node.matrix.map(Number);
  const [x, y, z, w] = node.rotation ?? [0, 0, 0, 1];
  const [sx, sy, sz] = node.scale ?? [1, 1, 1];
  const [tx, ty, tz] = node.translation ?? [0, 0, 0];
  return [
    (1 - 2 * (y * y + z * z)) * sx, 2 * (x * y + z * w) * sx, 2 * (x * z - y * w) * sx, 0,
    2 * (x * y - z * w) * sy, (1 - 2 * (x * x + z * z)) * sy, 2 * (y * z + x * w) * sy, 0,
    2 * (x * z + y * w) * sz, 2 * (y * z - x * w) * sz, (1 - 2 * (x * x + y * y)) * sz, 0,
    tx, ty, tz, 1,
  ];
}

// An accessor's values as numbers, `size` to an element: decoded from meshopt's stream
// where its view is compressed, de-normalised where it is normalised. Null where the file
// does not hold them whole.
function accessorValues(json, bin, index) {
  const accessor = json.accessors?.[index];
  const view = json.bufferViews?.[accessor?.bufferView];
  const size = { SCALAR: 1, VEC2: 2, VEC3: 3, VEC4: 4 }[accessor?.type];
  const Type = { 5120: Int8Array, 5121: Uint8Array, 5122: Int16Array, 5123: Uint16Array, 5125: Uint32Array, 5126: Float32Array }[
    accessor?.componentType
  ];
  if (!view || !size || !Type || !(accessor.count >= 0)) return null;
  const compressed = view.extensions?.EXT_meshopt_compression;
  let bytes;
  let stride;
  if (compressed) {
    if ((compressed.buffer ?? 0) !== 0 || compressed.byteOffset + compressed.byteLength > bin.length) return null;
    stride = compressed.byteStride;
    if (!(stride > 0) || compressed.count * stride > 1 << 30) return null;
    bytes = new Uint8Array(compressed.count * stride);
    try {
      MeshoptDecoder.decodeGltfBuffer(
        bytes,
        compressed.count,
        stride,
        bin.subarray(compressed.byteOffset, compressed.byteOffset + compressed.byteLength),
        compressed.mode,
        compressed.filter,
      );
    } catch {
      return null;
    }
  } else {
    if ((view.buffer ?? 0) !== 0) return null;
    stride = view.byteStride ?? size * Type.BYTES_PER_ELEMENT;
    const start = (view.byteOffset ?? 0) + (accessor.byteOffset ?? 0);
    if (start + stride * Math.max(accessor.count - 1, 0) + size * Type.BYTES_PER_ELEMENT > bin.length) return null;
    bytes = new Uint8Array(bin.buffer, bin.byteOffset + start, Math.min(bin.length - start, stride * accessor.count));
  }
  const data = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const read = {
    5120: (at) => data.getInt8(at),
    5121: (at) => data.getUint8(at),
    5122: (at) => data.getInt16(at, true),
    5123: (at) => data.getUint16(at, true),
    5125: (at) => data.getUint32(at, true),
    5126: (at) => data.getFloat32(at, true),
  }[accessor.componentType];
  const out = new Float64Array(accessor.count * size);
  for (let i = 0; i < accessor.count; ++i)
    for (let c = 0; c < size; ++c) {
      if ((i * stride) + (c + 1) * Type.BYTES_PER_ELEMENT > bytes.length) return null;
      out[i * size + c] = read(i * stride + c * Type.BYTES_PER_ELEMENT);
    }
  if (accessor.normalized) {
    const most = { 5120: 127, 5121: 255, 5122: 32767, 5123: 65535 }[accessor.componentType] ?? 1;
    for (let i = 0; i < out.length; ++i) out[i] = Math.max(out[i] / most, -1);
  }
  return out;
}

// The triangles of a node's mesh as corners in the scene's coordinates: [x0 y0 z0 x1 ...]
// for each, three corners a triangle, one array a primitive. Only triangle lists count.
function worldTriangles(json, bin, meshIndex, matrix) {
  const parts = [];
  for (const primitive of json.meshes?.[meshIndex]?.primitives ?? []) {
    if ((primitive.mode ?? 4) !== 4) continue;
    const positions = accessorValues(json, bin, primitive.attributes?.POSITION);
    if (!positions) return null;
    const count = positions.length / 3;
    const indices = primitive.indices !== undefined ? accessorValues(json, bin, primitive.indices) : null;
    if (primitive.indices !== undefined && !indices) return null;
    const total = indices ? indices.length - (indices.length % 3) : count - (count % 3);
    const corners = new Float64Array(total * 3);
    for (let i = 0; i < total; ++i) {
      const v = indices ? indices[i] : i;
      if (!(v < count)) return null;
      const x = positions[v * 3];
      const y = positions[v * 3 + 1];
      const z = positions[v * 3 + 2];
      corners[i * 3] = matrix[0] * x + matrix[4] * y + matrix[8] * z + matrix[12];
      corners[i * 3 + 1] = matrix[1] * x + matrix[5] * y + matrix[9] * z + matrix[13];
      corners[i * 3 + 2] = matrix[2] * x + matrix[6] * y + matrix[10] * z + matrix[14];
    }
    parts.push(corners);
  }
  return parts;
}

// One 32-bit hash of nine whole numbers.
function hashNine(values, seed) {
  let h = seed;
  for (let i = 0; i < 9; ++i) {
    const v = values[i];
    h = Math.imul(h ^ (v | 0), 0x9e3779b1);
    h = Math.imul(h ^ Math.floor(v / 4294967296), 0x85ebca6b);
    h ^= h >>> 15;
  }
  return h >>> 0;
}

// The shape of an object, where it stands apart: its triangles as a set (in whatever
// order and split of vertices the save wrote them, each from its smallest corner, its
// winding kept), relative to its lowest corner on a fine grid; and that corner. `parts`:
// its triangles' corners (worldTriangles' arrays), null where they could not be read.
function shapeOf(parts) {
  if (!parts) return { form: 'unreadable', place: [0, 0, 0], grid: 1 };
  const low = [Infinity, Infinity, Infinity];
  const high = [-Infinity, -Infinity, -Infinity];
  let length = 0;
  for (const corners of parts) {
    length += corners.length;
    for (let i = 0; i < corners.length; ++i) {
      low[i % 3] = Math.min(low[i % 3], corners[i]);
      high[i % 3] = Math.max(high[i % 3], corners[i]);
    }
  }
  if (length === 0) return { form: 'empty', place: [0, 0, 0], grid: 1 };
  const grid = Math.max(Math.hypot(high[0] - low[0], high[1] - low[1], high[2] - low[2]), 1e-12) / 1048576;
  const sums = [0, 0, 0];
  const t = new Float64Array(9); // the triangle's corners on the grid
  const whole = new Float64Array(9); // the same from its smallest corner
  const before = (p, q) => t[p] - t[q] || t[p + 1] - t[q + 1] || t[p + 2] - t[q + 2];
  for (const corners of parts) {
    for (let c = 0; c < corners.length; c += 9) {
      for (let k = 0; k < 9; ++k) t[k] = Math.round((corners[c + k] - low[k % 3]) / grid);
      let first = 0;
      if (before(3, first) < 0) first = 3;
      if (before(6, first) < 0) first = 6;
      for (let k = 0; k < 9; ++k) whole[k] = t[(first + k) % 9];
      // Summed, so the order of the triangles does not count.
      sums[0] = (sums[0] + hashNine(whole, 0x243f6a88)) % 4294967296;
      sums[1] = (sums[1] + hashNine(whole, 0x13198a2e)) % 4294967296;
      sums[2] = (sums[2] + hashNine(whole, 0x03707344)) % 4294967296;
    }
  }
  return { form: `${length / 9}:${sums.join(':')}`, place: low, grid };
}

function meshMaterials(json, meshIndex) {
  return (json.meshes?.[meshIndex]?.primitives ?? []).map((p) => json.materials?.[p.material]?.name ?? '');
}

// The objects of a GLB: path of names (joined) -> { path, form, place, grid, materials }.
// A mesh held by an unnamed node (the quantization's) belongs to the named node above it.
export async function objectsOf(bytes) {
  await MeshoptDecoder.ready;
  const { json, bin } = glbParts(bytes);
  const nodes = json.nodes ?? [];
  const scene = json.scenes?.[json.scene ?? 0];
  const objects = new Map();
  const seen = new Set();
  const visit = (index, names, matrix, depth) => {
    const node = nodes[index];
    if (!node || seen.has(index) || depth > 1000) return;
    seen.add(index);
    const world = multiply(matrix, localMatrix(node));
    const named = typeof node.name === 'string' && node.name !== '';
    const path = named ? [...names, node.name] : names;
    if (node.mesh !== undefined && path.length > 0) {
      const key = JSON.stringify(path);
      if (!objects.has(key)) objects.set(key, { path, corners: [], materials: [] });
      const object = objects.get(key);
      const corners = object.corners && worldTriangles(json, bin, node.mesh, world);
      object.corners = corners ? object.corners.concat(corners) : null; // arrays of corners
      object.materials.push(...meshMaterials(json, node.mesh));
    }
    for (const child of node.children ?? []) visit(child, path, world, depth + 1);
  };
  const identity = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
  for (const index of scene?.nodes ?? []) visit(index, [], identity, 0);
  for (const object of objects.values()) {
    Object.assign(object, shapeOf(object.corners));
    delete object.corners;
  }
  return objects;
}


// The changes from the objects before to those after, in the order the new building
// lists them, then those removed: [{ path, kinds }].
export function changesBetween(before, after) {
  const changes = [];
  for (const [key, now] of after) {
    const then = before.get(key);
    if (!then) {
      changes.push({ path: now.path, kinds: [kKinds.added] });
      continue;
    }
    const kinds = [];
    if (now.form !== then.form) kinds.push(kKinds.reshaped);
    else if (now.place.some((v, a) => Math.abs(v - then.place[a]) > now.grid)) kinds.push(kKinds.moved);
    if (now.materials.join('\u0000') !== then.materials.join('\u0000')) kinds.push(kKinds.material);
    if (kinds.length > 0) changes.push({ path: now.path, kinds });
  }
  for (const [key, then] of before) if (!after.has(key)) changes.push({ path: then.path, kinds: [kKinds.removed] });
  return changes;
}
