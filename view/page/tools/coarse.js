// A coarser copy of each big mesh for the moving frames: its triangles simplified (by
// meshoptimizer's simplifier, inside the page) as far as a set error allows, over the very
// vertex arrays of the mesh, so that the copy costs only its new, short index list. A
// moving frame draws the copy where its error is less than a pixel at the mesh's distance:
// a building seen whole turns on a few thousand triangles, a wall seen up close keeps all
// of its own.
import { BufferAttribute, BufferGeometry } from 'three';
import { MeshoptSimplifier } from 'three/addons/libs/meshopt_simplifier.module.js';

// Meshes of fewer triangles cost a frame little: they are drawn as they are.
export const kFewestTriangles = 20000;
// How far the copy may stray from the mesh, as a share of the mesh's size.
const kError = 1e-3;
// The copy is kept only where it saves at least this share of the triangles.
const kLeastSaving = 0.5;

function triangleCount(geometry) {
  return (geometry.index ? geometry.index.count : (geometry.attributes.position?.count ?? 0)) / 3;
}

// Whether a mesh is worth a coarse copy: big, one material, indexed.
export function wantsCoarse(mesh) {
  const g = mesh.geometry;
  return !!g.index && g.groups.length <= 1 && !Array.isArray(mesh.material) && triangleCount(g) >= kFewestTriangles;
}

// The coarse copy of a mesh's geometry and its error in the mesh's own lengths; null where
// simplifying saves too little.
export function coarseOf(geometry) {
  const position = geometry.attributes.position;
  // The simplifier reads float positions: a quantized mesh's are read as the loader scales them.
  const points = new Float32Array(position.count * 3);
  for (let i = 0; i < position.count; ++i) {
    points[i * 3] = position.getX(i);
    points[i * 3 + 1] = position.getY(i);
    points[i * 3 + 2] = position.getZ(i);
  }
  const indices = geometry.index.array;
  const [kept, error] = MeshoptSimplifier.simplify(indices, points, 3, 0, kError, []);
  if (kept.length > indices.length * (1 - kLeastSaving)) return null;
  const coarse = new BufferGeometry();
  for (const [name, attribute] of Object.entries(geometry.attributes)) coarse.setAttribute(name, attribute);
  coarse.setIndex(new BufferAttribute(position.count < 65536 ? Uint16Array.from(kept) : kept, 1));
  if (!geometry.boundingSphere) geometry.computeBoundingSphere();
  coarse.boundingSphere = geometry.boundingSphere;
  return { geometry: coarse, error: error * MeshoptSimplifier.getScale(points, 3), triangles: kept.length / 3 };
}

export const simplifierReady = () => (MeshoptSimplifier.supported ? MeshoptSimplifier.ready : Promise.reject(new Error('no WebAssembly')));
