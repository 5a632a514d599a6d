// How much of a building the page takes on. A site can be larger than the browser can
// hold: its geometry, decoded, may not fit in the memory the browser gives a page or its
// drawing process. The page then draws what it can and says so in one line, never a blank
// page: it loads the objects of the GLB in the document's order up to a budget of decoded
// geometry, the objects past it left out before anything of theirs is decoded, and where
// even that fails to allocate (the WebGL context lost, the GPU's memory or an array's
// allocation failing) it tries again with half as much.
//
// The budget is the page's own option, `<meta name="vexal-budget" content="BYTES">`, set
// by its maker (view/lib/page.mjs); without it the page takes the whole building.

const kJsonChunk = 0x4e4f534a;
const kComponents = { SCALAR: 1, VEC2: 2, VEC3: 3, VEC4: 4, MAT2: 4, MAT3: 9, MAT4: 16 };
const kComponentBytes = { 5120: 1, 5121: 1, 5122: 2, 5123: 2, 5125: 4, 5126: 4 };

// The one line that says the site was cut short.
export function partialLine(drawn, total) {
  return `${drawn} of ${total} objects drawn: the site is larger than this browser can hold`;
}

// The budget in bytes of decoded geometry the page was made with, or Infinity.
export function pageBudget() {
  const content = document.querySelector('meta[name="vexal-budget"]')?.getAttribute('content');
  const bytes = Number(content);
  return content && Number.isFinite(bytes) && bytes >= 0 ? bytes : Infinity;
}

// A failure to hold the building: the context lost or out of memory (`TooLarge`), or an
// allocation the engine refused. Any other failure (a damaged GLB) is no matter of size.
export class TooLarge extends Error {}

const kAllocationWords = /allocation failed|out of memory|memory size exceeded|cannot allocate/i;

export function isTooLarge(error) {
  return error instanceof TooLarge || (error instanceof RangeError && kAllocationWords.test(error.message));
}

// Why the drawing of a renderer's context failed, or null: lost (as its event said,
// `lost`, or as the context says) or out of memory. getError waits for the drawing process,
// so the answer is that of the frame drawn; it says one error at a time, a draw's own
// (a buffer that was never filled) before the memory's, so all are read.
const kMostErrors = 16;

export function drawingFailure(gl, lost) {
  const errors = new Set();
  for (let i = 0; i < kMostErrors; ++i) {
    const error = gl.getError();
    if (error === gl.NO_ERROR) break;
    errors.add(error);
    if (error === gl.CONTEXT_LOST_WEBGL) break;
  }
  if (lost.happened || gl.isContextLost() || errors.has(gl.CONTEXT_LOST_WEBGL)) return 'the browser lost its WebGL context';
  if (errors.has(gl.OUT_OF_MEMORY)) return 'WebGL ran out of memory';
  return null;
}

// The JSON chunk of a GLB, read where its header says it is; null where it is no GLB the
// budget can read (the loader then says what is wrong with it).
function glbJson(buffer) {
  if (buffer.byteLength < 20) return null;
  const data = new DataView(buffer);
  const length = data.getUint32(12, true);
  if (data.getUint32(16, true) !== kJsonChunk || length > buffer.byteLength - 20) return null;
  try {
    const json = JSON.parse(new TextDecoder().decode(new Uint8Array(buffer, 20, length)));
    return json !== null && typeof json === 'object' && !Array.isArray(json) ? { json, length } : null;
  } catch {
    return null;
  }
}

const listOf = (value) => (Array.isArray(value) ? value : []);
const isIndex = (value, list) => Number.isInteger(value) && value >= 0 && value < list.length;
const named = (node) => typeof node?.name === 'string' && node.name !== '';

// The building's objects in the document's order, as the page's tools count them: each
// named node whose meshes are its own (on itself, or on unnamed nodes below it), and a
// mesh on an unnamed node with no named node above it. Each object: its nodes that hold a
// mesh. A node is visited once, whatever a stranger's GLB links twice.
function objectsOf(json) {
  const nodes = listOf(json.nodes);
  const scenes = listOf(json.scenes);
  const scene = scenes[isIndex(json.scene, scenes) ? json.scene : 0];
  const seen = new Set();
  const objects = [];
  const visit = (index, object) => {
    if (!isIndex(index, nodes) || seen.has(index)) return;
    seen.add(index);
    const node = nodes[index];
    let own = object;
    if (named(node)) {
      own = { nodes: [] };
      objects.push(own);
    }
    if (node?.mesh !== undefined) {
      if (own) own.nodes.push(index);
      else objects.push({ nodes: [index] });
    }
    for (const child of listOf(node?.children)) visit(child, own);
  };
  for (const root of listOf(scene?.nodes)) visit(root, null);
  return { objects: objects.filter((o) => o.nodes.length > 0), unseen: nodes.map((n, i) => i).filter((i) => !seen.has(i)) };
}

// The accessors a mesh draws with: its primitives' attributes, indices and morph targets.
function accessorsOf(json, mesh) {
  const accessors = [];
  for (const primitive of listOf(json.meshes?.[mesh]?.primitives)) {
    accessors.push(...Object.values(primitive?.attributes ?? {}), primitive?.indices);
    for (const target of listOf(primitive?.targets)) accessors.push(...Object.values(target ?? {}));
  }
  return accessors.filter((a) => isIndex(a, listOf(json.accessors)));
}

// The bytes an accessor takes decoded, as three.js hands them to WebGL.
function accessorBytes(accessor) {
  const count = Number.isSafeInteger(accessor?.count) && accessor.count > 0 ? accessor.count : 0;
  return count * (kComponents[accessor?.type] ?? 0) * (kComponentBytes[accessor?.componentType] ?? 0);
}

// The GLB again with another JSON chunk and its binary chunks as they were.
function withJson(buffer, json, oldLength) {
  const text = new TextEncoder().encode(JSON.stringify(json));
  const padded = Math.ceil(text.length / 4) * 4;
  const rest = new Uint8Array(buffer, 20 + oldLength);
  const out = new Uint8Array(20 + padded + rest.length);
  const data = new DataView(out.buffer);
  out.set(new Uint8Array(buffer, 0, 12));
  data.setUint32(8, out.length, true);
  data.setUint32(12, padded, true);
  data.setUint32(16, kJsonChunk, true);
  out.set(text, 20);
  out.fill(0x20, 20 + text.length, 20 + padded);
  out.set(rest, 20 + padded);
  return out.buffer;
}

// The GLB the page loads within `budget` bytes of decoded geometry: the objects in the
// document's order, each kept while the geometry it adds (what is not already another
// kept object's) fits, the others' meshes taken off their nodes, so that the loader never
// decodes them. Returns { buffer, drawn, total, bytes }: the GLB (the one given where
// everything fits), the objects kept and found, and the bytes of geometry kept.
export function withinBudget(buffer, budget) {
  const read = glbJson(buffer);
  if (!read) return { buffer, drawn: 0, total: 0, bytes: 0 };
  const { json } = read;
  const { objects, unseen } = objectsOf(json);
  const accessors = listOf(json.accessors);
  const counted = new Set();
  const left = [];
  let bytes = 0;
  for (const object of objects) {
    const fresh = new Set();
    for (const node of object.nodes) {
      for (const a of accessorsOf(json, json.nodes[node].mesh)) if (!counted.has(a)) fresh.add(a);
    }
    const adds = [...fresh].reduce((sum, a) => sum + accessorBytes(accessors[a]), 0);
    if (bytes + adds <= budget) {
      bytes += adds;
      fresh.forEach((a) => counted.add(a));
    } else {
      left.push(object);
    }
  }
  const result = { buffer, drawn: objects.length - left.length, total: objects.length, bytes };
  if (left.length === 0) return result;
  // What the page does not show is not loaded either: nodes outside the shown scene.
  for (const node of [...left.flatMap((o) => o.nodes), ...unseen]) if (json.nodes[node]) delete json.nodes[node].mesh;
  return { ...result, buffer: withJson(buffer, json, read.length) };
}

// The compressed buffer views the loader will decode: those of the accessors of the meshes
// that nodes hold, and of the images. (A view of a mesh left out is never decoded.)
export function compressedViewsUsed(json) {
  const views = new Set();
  const accessors = listOf(json.accessors);
  for (const node of listOf(json.nodes)) {
    if (node?.mesh === undefined) continue;
    for (const a of accessorsOf(json, node.mesh)) views.add(accessors[a]?.bufferView);
  }
  for (const image of listOf(json.images)) views.add(image?.bufferView);
  return [...views].filter((v) => listOf(json.bufferViews)[v]?.extensions?.EXT_meshopt_compression);
}
