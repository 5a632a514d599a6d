// What changed between two exports, worked out from the two GLBs the live server holds:
// the building's objects (the named nodes that show a mesh) by their path of names, each
// added, removed, moved (the same triangles elsewhere), reshaped (other triangles) or
// given another material. The triangles are compared as the GLB stores them (the
// compressed bytes of each accessor): a save writes the same bytes for the same mesh, and
// the quantization's offset sits in the node, so a mesh moved keeps its bytes.
import crypto from 'node:crypto';

export const kKinds = ['added', 'removed', 'moved', 'reshaped', 'material'];

// The JSON chunk of a GLB and where its binary chunk lies; throws on a file that is not one.
export function glbParts(bytes) {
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

// The bytes an accessor's data is stored as: the compressed stream where the view is
// compressed, else the view's own bytes.
function accessorBytes(json, bin, index, hash) {
  const accessor = json.accessors?.[index];
  if (!accessor) return;
  hash.update(`${accessor.count}:${accessor.componentType}:${accessor.type}:${accessor.normalized ?? false};`);
  const view = json.bufferViews?.[accessor.bufferView];
  if (!view) return;
  const compressed = view.extensions?.EXT_meshopt_compression;
  const from = compressed ?? view;
  if ((from.buffer ?? 0) !== 0) return; // not in the binary chunk: a fallback without data
  const start = (from.byteOffset ?? 0) + (compressed ? 0 : (accessor.byteOffset ?? 0));
  hash.update(bin.subarray(start, Math.min(bin.length, start + (from.byteLength ?? 0))));
}

function meshDigest(json, bin, meshIndex) {
  const hash = crypto.createHash('sha256');
  for (const primitive of json.meshes?.[meshIndex]?.primitives ?? []) {
    hash.update(`mode ${primitive.mode ?? 4};`);
    for (const name of Object.keys(primitive.attributes ?? {}).sort()) {
      if (name !== 'POSITION' && name !== 'NORMAL' && name !== 'TEXCOORD_0') continue;
      hash.update(name);
      accessorBytes(json, bin, primitive.attributes[name], hash);
    }
    if (primitive.indices !== undefined) accessorBytes(json, bin, primitive.indices, hash);
  }
  return hash.digest('hex');
}

function meshMaterials(json, meshIndex) {
  return (json.meshes?.[meshIndex]?.primitives ?? []).map((p) => json.materials?.[p.material]?.name ?? '');
}

// The objects of a GLB: path of names (joined) -> { path, shapes: [{ digest, matrix }], materials }.
// A mesh held by an unnamed node (the quantization's) belongs to the named node above it.
export function objectsOf(bytes) {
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
      if (!objects.has(key)) objects.set(key, { path, shapes: [], materials: [] });
      const object = objects.get(key);
      object.shapes.push({ digest: meshDigest(json, bin, node.mesh), matrix: world });
      object.materials.push(...meshMaterials(json, node.mesh));
    }
    for (const child of node.children ?? []) visit(child, path, world, depth + 1);
  };
  const identity = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
  for (const index of scene?.nodes ?? []) visit(index, [], identity, 0);
  return objects;
}

function sameMatrix(a, b) {
  const size = Math.max(...a.map(Math.abs), ...b.map(Math.abs), 1e-30);
  return a.every((v, i) => Math.abs(v - b[i]) <= size * 1e-6);
}

// The changes from the objects before to those after, in the order the new building
// lists them, then those removed: [{ path, kinds }].
export function changesBetween(before, after) {
  const changes = [];
  for (const [key, now] of after) {
    const then = before.get(key);
    if (!then) {
      changes.push({ path: now.path, kinds: ['added'] });
      continue;
    }
    const kinds = [];
    const digests = (o) => o.shapes.map((s) => s.digest).join(',');
    if (digests(now) !== digests(then)) kinds.push('reshaped');
    else if (now.shapes.some((s, i) => !sameMatrix(s.matrix, then.shapes[i].matrix))) kinds.push('moved');
    if (now.materials.join('\u0000') !== then.materials.join('\u0000')) kinds.push('material');
    if (kinds.length > 0) changes.push({ path: now.path, kinds });
  }
  for (const [key, then] of before) if (!after.has(key)) changes.push({ path: then.path, kinds: ['removed'] });
  return changes;
}
