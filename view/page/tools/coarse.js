// A coarser copy of each big mesh for the moving frames: its triangles simplified (by
// meshoptimizer's simplifier, inside the page) as far as a set error allows, over the very
// vertex arrays of the mesh, so that the copy costs only its new, short index list. A
// moving frame draws the copy where its error is less than a pixel at the mesh's distance:
// a building seen whole turns on a few thousand triangles, a wall seen up close keeps all
// of its own.
//
// Any mesh gets its copy, however its writer laid out its vertices. The simplifier joins
// triangles only where they share corners; a writer that gives every polygon corners of
// its own leaves it nothing to join. So where the mesh's own corners do not simplify, the
// copy is made over corners welded for it alone (each corner moved to the first vertex
// equal to it in every attribute, so the copy still draws from the mesh's vertices and
// shades as it does), and where even that does not, by the sloppy simplifier, which
// clusters the vertices on a grid whatever joins them.
import { BufferAttribute, BufferGeometry } from 'three';
import { MeshoptSimplifier } from 'three/addons/libs/meshopt_simplifier.module.js';

// Meshes of fewer triangles cost a frame little: they are drawn as they are.
export const kFewestTriangles = 20000;
// How far the copy may stray from the mesh, as a share of the mesh's size.
const kError = 1e-3;
// The copy is kept only where it saves at least this share of the triangles.
export const kLeastSaving = 0.5;
// The share of the triangles the sloppy simplifier aims at: it stops short of it where
// that would stray by more than kError.
const kSloppyShare = 0.05;
// Normals and other attributes that are not positions are welded on a grid of this many
// steps per unit: a writer's normals of one plane differ in their last bits.
const kWeldSteps = 1024;

export function triangleCount(geometry) {
  return (geometry.index ? geometry.index.count : (geometry.attributes.position?.count ?? 0)) / 3;
}

// Whether a mesh is worth a coarse copy: big and of one material.
export function wantsCoarse(mesh) {
  const g = mesh.geometry;
  return !!g.attributes.position && g.groups.length <= 1 && !Array.isArray(mesh.material) && triangleCount(g) >= kFewestTriangles;
}

// The mesh's corners: its index list, or each vertex in turn where it has none.
function cornersOf(geometry) {
  if (geometry.index) return geometry.index.array;
  const corners = new Uint32Array(geometry.attributes.position.count - (geometry.attributes.position.count % 3));
  for (let i = 0; i < corners.length; ++i) corners[i] = i;
  return corners;
}

// One attribute's stored values as whole numbers to weld by: positions by their exact
// bits (a welded corner must not move), other floats on the weld's grid, stored integers
// (a quantized mesh's) as they are. `at` is where a vertex's values begin in `values`.
function weldValues(attribute, exact) {
  const interleaved = attribute.isInterleavedBufferAttribute;
  const array = interleaved ? attribute.data.array : attribute.array;
  const stride = interleaved ? attribute.data.stride : attribute.itemSize;
  const offset = interleaved ? attribute.offset : 0;
  const float = array instanceof Float32Array || array instanceof Float64Array;
  const bits = float && exact && array instanceof Float32Array;
  return {
    values: bits ? new Int32Array(array.buffer, array.byteOffset, array.length) : array,
    kind: bits ? 'bits' : float ? 'grid' : 'whole',
    stride,
    offset,
    size: attribute.itemSize,
  };
}

function weldValue(values, kind, i) {
  const v = values[i];
  if (kind === 'bits') return v === -0x80000000 ? 0 : v; // -0 is 0
  return kind === 'grid' ? Math.round(v * kWeldSteps) : v;
}

// The corners moved each to the first vertex equal to its own in every attribute: a mesh
// whose polygons have corners of their own becomes one whose faces share them. Each
// vertex's hash worked out an attribute at a time, then one pass with a hash table:
// linear in the vertices.
export function weldedCorners(geometry, corners) {
  const count = geometry.attributes.position.count;
  const attributes = Object.entries(geometry.attributes).map(([name, a]) => weldValues(a, name === 'position'));
  const hashes = new Int32Array(count).fill(0x811c9dc5 | 0);
  for (const { values, kind, stride, offset, size } of attributes) {
    for (let v = 0; v < count; ++v) {
      let h = hashes[v];
      for (let i = v * stride + offset, end = i + size; i < end; ++i) h = Math.imul(h ^ weldValue(values, kind, i), 0x01000193);
      hashes[v] = h;
    }
  }
  const same = (a, b) => {
    if (hashes[a] !== hashes[b]) return false;
    for (const { values, kind, stride, offset, size } of attributes) {
      for (let i = a * stride + offset, j = b * stride + offset, end = i + size; i < end; ++i, ++j) {
        if (weldValue(values, kind, i) !== weldValue(values, kind, j)) return false;
      }
    }
    return true;
  };
  let slots = 1;
  while (slots < count * 2) slots *= 2;
  const table = new Int32Array(slots).fill(-1);
  const first = new Uint32Array(count);
  for (let v = 0; v < count; ++v) {
    let slot = (hashes[v] ^ (hashes[v] >>> 15)) & (slots - 1);
    while (table[slot] !== -1 && !same(table[slot], v)) slot = (slot + 1) & (slots - 1);
    if (table[slot] === -1) table[slot] = v;
    first[v] = table[slot];
  }
  const welded = new Uint32Array(corners.length);
  for (let i = 0; i < corners.length; ++i) welded[i] = first[corners[i]];
  return welded;
}

// The coarse copy of a mesh's geometry, its error in the mesh's own lengths and its
// triangles; null where simplifying saves too little.
export function coarseOf(geometry) {
  const position = geometry.attributes.position;
  // The simplifier reads float positions: a quantized mesh's are read as the loader scales them.
  const points = new Float32Array(position.count * 3);
  for (let i = 0; i < position.count; ++i) {
    points[i * 3] = position.getX(i);
    points[i * 3 + 1] = position.getY(i);
    points[i * 3 + 2] = position.getZ(i);
  }
  const corners = cornersOf(geometry);
  const most = corners.length * (1 - kLeastSaving);
  let [kept, error] = MeshoptSimplifier.simplify(corners, points, 3, 0, kError, []);
  if (kept.length > most) {
    const welded = weldedCorners(geometry, corners);
    // Sparse: the simplifier reckons with the corners used alone, not with the vertices
    // the weld left unused, which share their positions and would lock every corner.
    [kept, error] = MeshoptSimplifier.simplify(welded, points, 3, 0, kError, ['Sparse']);
    if (kept.length > most) {
      const target = Math.floor((corners.length * kSloppyShare) / 3) * 3;
      [kept, error] = MeshoptSimplifier.simplifySloppy(welded, points, 3, null, target, kError);
    }
  }
  if (kept.length > most) return null;
  const coarse = new BufferGeometry();
  for (const [name, attribute] of Object.entries(geometry.attributes)) coarse.setAttribute(name, attribute);
  coarse.setIndex(new BufferAttribute(position.count < 65536 ? Uint16Array.from(kept) : Uint32Array.from(kept), 1));
  if (!geometry.boundingSphere) geometry.computeBoundingSphere();
  coarse.boundingSphere = geometry.boundingSphere;
  return { geometry: coarse, error: error * MeshoptSimplifier.getScale(points, 3), triangles: kept.length / 3 };
}

export const simplifierReady = () => (MeshoptSimplifier.supported ? MeshoptSimplifier.ready : Promise.reject(new Error('no WebAssembly')));
