// What the tools ask of the building: its meshes, where a screen point meets them, its
// size as a person would walk it, and a camera moved to look at a part of it.
import { Box3, Raycaster, Sphere, Vector2, Vector3 } from 'three';

// Objects the tools add to the scene (markers, caps, the ground) say so, so that a pick,
// a measure or a walk meets the building alone.
export function markHelper(object) {
  object.userData.vexalHelper = true;
  object.raycast = () => {};
  return object;
}

export function nameOf(object) {
  return object.userData.name ?? object.name;
}

// The building's objects are the nodes the GLB names. A mesh on a node without a name of
// its own is part of the named node above it: the compressed GLB hangs each quantized mesh
// on such a node below its object's, and a mesh of several materials is loaded as a group
// of unnamed meshes. The pick, the layer, the list, hiding, framing and the stories all go
// by the object, so that both GLBs of a building show the same page.
export function hasOwnName(object) {
  return typeof object.userData?.name === 'string' && object.userData.name !== '';
}

// The object a mesh belongs to: the nearest named node at or above it below `root`; the
// mesh itself where nothing above it is named.
export function objectOf(mesh, root) {
  for (let o = mesh; o && o !== root; o = o.parent) if (hasOwnName(o)) return o;
  return mesh;
}

// The meshes that are an object's own: at or below it, and not below a named node inside it.
export function ownMeshes(object) {
  const meshes = [];
  const visit = (o) => {
    if (o.userData.vexalHelper) return;
    if (o.isMesh) meshes.push(o);
    for (const child of o.children) if (!hasOwnName(child)) visit(child);
  };
  visit(object);
  return meshes;
}

// The named nodes directly below an object, looking through unnamed groups.
export function namedChildren(object) {
  const named = [];
  for (const child of object.children) {
    if (child.userData.vexalHelper) continue;
    if (hasOwnName(child)) named.push(child);
    else named.push(...namedChildren(child));
  }
  return named;
}

// The layer an object is on: its own, else the nearest one above it.
export function layerOf(object, root) {
  for (let o = object; o && o !== root; o = o.parent) {
    const layer = o.userData?.layer;
    if (typeof layer === 'string' && layer !== '') return layer;
  }
  return null;
}

export function isShown(object) {
  for (let o = object; o; o = o.parent) if (!o.visible) return false;
  return true;
}

export function buildingMeshes(root) {
  const meshes = [];
  root.traverse((o) => {
    if (o.isMesh && !o.userData.vexalHelper) meshes.push(o);
  });
  return meshes;
}

// The point on the canvas, in normalised device coordinates, of a point in the window.
export function deviceCoordinates(canvas, clientX, clientY) {
  const rect = canvas.getBoundingClientRect();
  return new Vector2(((clientX - rect.left) / rect.width) * 2 - 1, -((clientY - rect.top) / rect.height) * 2 + 1);
}

// The camera's matrices as it stands now: the frame that brings them up to date is drawn
// only once the action that moved the camera has done (viewer.js's render).
export function toScreen(canvas, camera, point) {
  const rect = canvas.getBoundingClientRect();
  camera.updateMatrixWorld();
  const p = point.clone().project(camera);
  return new Vector2(rect.left + ((p.x + 1) / 2) * rect.width, rect.top + ((1 - p.y) / 2) * rect.height);
}

// The ray from the eye through a point of the window, from the camera as it stands now (as
// toScreen's).
export function rayThrough(raycaster, canvas, camera, clientX, clientY) {
  camera.updateMatrixWorld();
  raycaster.setFromCamera(deviceCoordinates(canvas, clientX, clientY), camera);
  return raycaster.ray;
}

// The first shown surface of the building under a point of the window: hidden objects and
// what a section cuts away are looked through.
export function hitAt(tools, clientX, clientY) {
  const { view } = tools;
  const raycaster = new Raycaster();
  rayThrough(raycaster, view.renderer.domElement, view.camera, clientX, clientY);
  const hits = raycaster.intersectObjects(buildingMeshes(view.root), false);
  return hits.find((h) => isShown(h.object) && tools.keeps(h.point)) ?? null;
}

// A building smaller than a metre is a model at a scale, one larger than a kilometre an
// import in a wrong unit: by a power of ten, the scale that gives it a building's height.
// The scene may say its scale itself.
export function buildingScale(view) {
  const said = Number(view.root.userData?.buildingScale);
  if (Number.isFinite(said) && said > 0) return said;
  const height = view.bounds.max.y - view.bounds.min.y;
  if (!(height > 0) || (height >= 1 && height <= 1000)) return 1;
  return 10 ** Math.floor(Math.log10(height / 2.5));
}

export function boundsOf(object) {
  const box = new Box3();
  object.traverse((o) => {
    if (o.isMesh && !o.userData.vexalHelper) box.expandByObject(o);
  });
  return box;
}

// Near and far for an eye at a point, as the view sets them: far past the building's far
// side, near where the caller says and never below a share of far that depth can resolve.
export function clipFor(view, eye, near) {
  const sphere = view.bounds.getBoundingSphere(new Sphere());
  const far = eye.distanceTo(sphere.center) + sphere.radius * 2;
  view.camera.near = Math.max(near || 0, far * 1e-5);
  view.camera.far = far;
  view.camera.updateProjectionMatrix();
}

// The camera flown to frame a sphere from the direction it looks now; resolves on arrival.
export function frameSphere(view, sphere, milliseconds = 400) {
  const camera = view.camera;
  const direction = camera.getWorldDirection(new Vector3());
  const vertical = (camera.fov * Math.PI) / 360;
  const horizontal = Math.atan(Math.tan(vertical) * camera.aspect);
  const distance = (Math.max(sphere.radius, 1e-6) * 1.1) / Math.sin(Math.min(vertical, horizontal));
  const eye = sphere.center.clone().addScaledVector(direction, -distance);
  const [fromEye, fromTarget] = [camera.position.clone(), view.controls.target.clone()];
  // Near enough for both ends of the flight, far enough for both.
  const near = Math.min(camera.near, distance - sphere.radius * 1.5);
  const start = performance.now();
  return new Promise((resolve) => {
    const step = (now) => {
      const t = Math.min((now - start) / milliseconds, 1);
      const ease = t * t * (3 - 2 * t);
      // The flight's frames are moving ones; its arrival a still one.
      const fly = () => {
        camera.position.lerpVectors(fromEye, eye, ease);
        view.controls.target.lerpVectors(fromTarget, sphere.center, ease);
        camera.lookAt(view.controls.target);
        clipFor(view, camera.position, t < 1 ? near : distance - sphere.radius * 1.5);
        view.controls.update();
        view.render();
      };
      if (t < 1) {
        view.motion.moving(fly);
        requestAnimationFrame(step);
      } else {
        fly();
        resolve();
      }
    };
    step(start);
  });
}
