// The checks a field of a view's state passes before a tool takes it: a state comes from a
// stranger (a link, a file), and a field that does not pass is left as the page has it.
import { Box3, Sphere, Vector3 } from 'three';

export const kLongestName = 1000;
// How far from the building a point of a view may lie, in its radii: farther, the
// building is less than a pixel, and the view's sums overflow into no picture at all.
const kFarthest = 1e6;

// A point of the scene, where it lies within reach of the building (`within`, a sphere);
// any point of three finite numbers where no reach is given.
export function point(value, within = null) {
  if (!Array.isArray(value) || value.length !== 3 || !value.every(Number.isFinite)) return null;
  const p = new Vector3().fromArray(value);
  if (within && !(p.distanceTo(within.center) <= within.radius)) return null;
  return p;
}

// The sphere that a view's points must lie in.
export function reachOf(view) {
  const sphere = view.bounds.getBoundingSphere(new Sphere());
  sphere.radius = Math.max(sphere.radius, 1e-3) * kFarthest;
  return sphere;
}

// A direction: three finite numbers, not all zero, as a unit vector.
export function direction(value) {
  const d = point(value);
  const largest = d ? Math.max(Math.abs(d.x), Math.abs(d.y), Math.abs(d.z)) : 0;
  if (!(largest > 0)) return null;
  // An up of unit length is kept as it is: normalised again, its last digits may move.
  return Math.abs(d.lengthSq() - 1) < 1e-9 ? d : d.divideScalar(largest).normalize();
}

export function text(value) {
  return typeof value === 'string' && value.length <= kLongestName ? value : null;
}

// The names of a list that are texts and known; null for what is no list.
export function names(value, known) {
  if (!Array.isArray(value)) return null;
  return value.filter((name) => text(name) !== null && known(name));
}

export function box(value, within) {
  if (!value || typeof value !== 'object') return null;
  const [min, max] = [point(value.min, within), point(value.max, within)];
  if (!min || !max || ['x', 'y', 'z'].some((axis) => !(min[axis] <= max[axis]))) return null;
  return new Box3(min, max);
}
