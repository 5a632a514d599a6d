// While the view moves (an orbit, a pan, a zoom, a walk, a flight to an object) each frame
// is a cheaper one: fewer pixels, the shadow map of the last still frame kept, glass drawn
// without the second drawing of the scene that its transmission takes, only the lamps
// nearest the eye, no object too small to see at its distance, and a big mesh's coarse
// copy where it differs by less than a pixel (tools/coarse.js). A short while after the
// last move the whole is drawn again as a still frame, at full quality. A site too big to
// draw whole (the page says which: `stillCopies`) draws its still frames with the coarse
// copies too, where they differ by less than one of the frame's own pixels: seen whole, its
// far buildings cost a share of their triangles.
//
// Anything else that draws a dearer still frame hears the change as the view's 'quality'
// event (and the view's lighting, where it has one, through its setQuality): 'moving', then
// 'still'. Each frame drawn (the view's drawPending, one an action) is the view's 'drawing'
// event as it begins and its 'frame' event once drawn (a still frame's occlusion is laid
// over it after that, in the same task).
import { Sphere, Vector3 } from 'three';
import { buildingMeshes, isShown } from './scene.js';
import { coarseOf, simplifierReady, triangleCount, wantsCoarse } from './coarse.js';
import { isTooLarge } from '../budget.js';

// The share of the still frame's pixel ratio a moving frame draws at (a quarter of the pixels).
const kMovingPixelShare = 0.5;
// How long after the last move the view counts as stopped.
const kSettleMilliseconds = 300;
// An object whose bounding sphere spans fewer CSS pixels than this is left out while moving.
const kSmallestPixels = 3;
// While moving, the lamps of each kind (point, spot) nearest the eye light the frame; a
// fixed count, so that the moving frame's shaders are made once.
const kMovingLamps = 2;
// A big mesh's coarse copy is drawn while moving where it strays by less than this many
// CSS pixels from the mesh.
const kCoarsePixels = 1;
// A still frame draws the copy where it strays by less than this many drawn pixels (device
// pixels, not CSS ones): an edge moved by less than a pixel of the antialiased frame.
const kStillCoarsePixels = 1;

const sphere = new Sphere();

// How many CSS pixels a length of the scene spans at a distance from the eye, in a window
// of that height.
export function pixelsOf(camera, length, distance, windowHeight) {
  if (camera.isOrthographicCamera) return (length * camera.zoom * windowHeight) / (camera.top - camera.bottom);
  if (!(distance > 0)) return Infinity;
  return (length * windowHeight * camera.zoom) / (2 * distance * Math.tan((camera.fov * Math.PI) / 360));
}

// How many CSS pixels across a sphere of the scene is seen; Infinity when the eye is inside it.
export function pixelsAcross(camera, centre, radius, windowHeight) {
  const distance = camera.position.distanceTo(centre);
  if (!camera.isOrthographicCamera && distance <= radius) return Infinity;
  return pixelsOf(camera, 2 * radius, distance, windowHeight);
}

// The lamps of a kind to put out while moving: all but the `keep` nearest the eye.
export function farLamps(lamps, eye, keep) {
  return lamps
    .map((lamp) => ({ lamp, distance: lamp.getWorldPosition(new Vector3()).distanceToSquared(eye) }))
    .sort((a, b) => a.distance - b.distance)
    .slice(keep)
    .map(({ lamp }) => lamp);
}

function materialsOf(mesh) {
  return Array.isArray(mesh.material) ? mesh.material : [mesh.material];
}

export class Motion {
  // `coarse`: copies made already, by the view this one's building takes geometries over from.
  constructor(view, coarse = new Map()) {
    this.view = view;
    this.quality = 'still';
    this.stillPixelRatio = view.renderer.getPixelRatio();
    this.during = false; // a moving frame is being asked for
    this.timer = null;
    this.moves = 0;
    // What the last moving frame left out, for the page's interface.
    this.leftOut = { objects: 0, lamps: 0, transmissive: 0, coarse: 0 };
    // Whether still frames draw the copies where they stray by less than a drawn pixel (a
    // site too big to draw whole; a building draws its still frames whole), and the meshes
    // the last still frame drew so.
    this.stillCopies = false;
    this.stillCoarse = 0;
    // The big meshes' coarse copies (geometry -> { geometry, error }, null where none
    // saves enough), made one mesh at a time once the first frame is on the screen.
    this.coarse = new Map(coarse);
    this.disposed = false;
    // The copies are made once the first frame is on the screen, or at once where the
    // page asks (prepareNow: a site too big to draw whole first); `progress` hears the
    // share of their triangles done.
    this.progress = () => {};
    let begin;
    this.prepared = new Promise((resolve) => (begin = resolve)).then(() => this.prepare());
    this.prepareNow = () => begin();
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(begin)));
  }

  // The triangles a frame of the whole building draws in meshes big enough for a copy
  // (a geometry placed twice counts twice): what the copies can save a frame.
  bigTriangles() {
    let triangles = 0;
    for (const mesh of buildingMeshes(this.view.root)) if (wantsCoarse(mesh)) triangles += triangleCount(mesh.geometry);
    return triangles;
  }

  async prepare() {
    const wanted = new Set(
      buildingMeshes(this.view.root)
        .filter(wantsCoarse)
        .map((m) => m.geometry)
        .filter((g) => !this.coarse.has(g)),
    );
    if (wanted.size === 0) return;
    try {
      await simplifierReady();
    } catch {
      return; // no WebAssembly: the moving frames draw the meshes as they are
    }
    const total = [...wanted].reduce((sum, g) => sum + triangleCount(g), 0);
    let done = 0;
    for (const geometry of wanted) {
      // A turn of the event loop between two meshes: the page answers meanwhile.
      await new Promise((resolve) => setTimeout(resolve));
      if (this.disposed) return;
      try {
        this.coarse.set(geometry, coarseOf(geometry));
      } catch (error) {
        // A mesh too big for the simplifier's memory moves as it is, and so does every one
        // after it: a simplifier whose memory could not grow has trapped mid-call.
        if (!isTooLarge(error) && !(error instanceof WebAssembly.RuntimeError)) throw error;
        this.coarse.set(geometry, null);
        return;
      }
      done += triangleCount(geometry);
      this.progress(done / total);
    }
  }

  setQuality(quality) {
    if (quality !== 'moving' && quality !== 'still') throw new Error(`no quality ${quality}`);
    if (quality === this.quality) return;
    this.quality = quality;
    const { renderer } = this.view;
    if (quality === 'moving') {
      this.stillPixelRatio = renderer.getPixelRatio();
      renderer.setPixelRatio(this.stillPixelRatio * kMovingPixelShare);
    } else {
      clearTimeout(this.timer);
      this.timer = null;
      renderer.setPixelRatio(this.stillPixelRatio);
    }
    // The light and the building stand still while the eye moves: the last still frame's
    // shadow map holds.
    renderer.shadowMap.autoUpdate = quality === 'still';
    this.view.lighting?.setQuality?.(quality);
    this.view.dispatchEvent(new CustomEvent('quality', { detail: quality }));
  }

  // The orbit's moves (a drag, a pinch, the wheel: between its start and its end) draw
  // moving frames; its other changes (a camera chosen, the view fitted) still ones.
  follow(controls) {
    let held = false;
    controls.addEventListener('start', () => (held = true));
    controls.addEventListener('end', () => (held = false));
    controls.addEventListener('change', () => (held ? this.moving(() => this.view.render()) : this.view.render()));
  }

  // `draw` draws frames of a move; the still frame follows once the moves stop: a short
  // while after the last moving frame is on the screen (a frame slower than the while
  // does not count as a stop).
  moving(draw) {
    this.once(draw);
    const move = ++this.moves;
    clearTimeout(this.timer);
    this.timer = null;
    requestAnimationFrame(() => {
      if (move === this.moves && this.quality === 'moving') this.timer = setTimeout(() => this.settle(), kSettleMilliseconds);
    });
  }

  // One moving frame asked for by `draw`, with no still frame to follow by itself: the next
  // frame asked for (the caller's) is the still one. The live page draws a new building's
  // first frame so, on the screen at once.
  once(draw) {
    this.setQuality('moving');
    this.during = true;
    try {
      draw();
    } finally {
      this.during = false;
    }
  }

  // The move is over: the still frame now.
  settle() {
    clearTimeout(this.timer);
    this.timer = null;
    if (this.quality === 'still') return;
    this.setQuality('still');
    this.view.render();
  }

  // The view's one frame drawing (its drawPending): a frame asked for while nothing moves (a
  // tool's change, a camera chosen) is a still one, whatever came before it; `moving` says
  // whether it was asked for during a move.
  draw(render, moving = this.during) {
    if (!moving || this.quality !== 'moving') {
      if (this.quality === 'moving') this.setQuality('still');
      this.still(render);
    } else {
      const restore = this.leaveOut();
      try {
        render();
      } finally {
        restore();
      }
    }
  }

  // `fn` (a still frame's drawing, its occlusion); on a site (`stillCopies`), with each big
  // mesh drawn as its coarse copy where that strays by less than a drawn pixel, the meshes
  // themselves again after.
  still(fn) {
    const { view } = this;
    if (!this.stillCopies) {
      this.stillCoarse = 0;
      fn();
      return;
    }
    const height = view.renderer.domElement.clientHeight || window.innerHeight;
    const swapped = [];
    const pixels = kStillCoarsePixels / view.renderer.getPixelRatio();
    for (const mesh of buildingMeshes(view.root)) {
      if (mesh.visible && this.coarseWithin(mesh, pixels, height)) swapped.push([mesh, mesh.geometry]);
    }
    for (const [mesh] of swapped) mesh.geometry = this.coarse.get(mesh.geometry).geometry;
    this.stillCoarse = swapped.length;
    try {
      fn();
    } finally {
      for (const [mesh, geometry] of swapped) mesh.geometry = geometry;
    }
  }

  // Whether the mesh's coarse copy strays by less than `pixels` CSS pixels from it, seen
  // from the eye. (The mesh's world matrix is up to date.)
  coarseWithin(mesh, pixels, height) {
    const coarse = this.coarse.get(mesh.geometry);
    if (!coarse) return false;
    const camera = this.view.camera;
    const geometry = mesh.geometry;
    if (!geometry.boundingSphere) geometry.computeBoundingSphere();
    sphere.copy(geometry.boundingSphere).applyMatrix4(mesh.matrixWorld);
    const error = coarse.error * mesh.matrixWorld.getMaxScaleOnAxis();
    const distance = camera.position.distanceTo(sphere.center) - sphere.radius;
    return pixelsOf(camera, error, distance, height) < pixels;
  }

  // Leaves out for one frame what a moving frame does without; returns what puts it back.
  leaveOut() {
    const { view } = this;
    const camera = view.camera;
    const height = view.renderer.domElement.clientHeight || window.innerHeight;
    const hidden = [];
    const swapped = [];
    const transmissive = new Map();
    for (const mesh of buildingMeshes(view.root)) {
      if (!mesh.visible) continue;
      const geometry = mesh.geometry;
      if (!geometry.boundingSphere) geometry.computeBoundingSphere();
      sphere.copy(geometry.boundingSphere).applyMatrix4(mesh.matrixWorld);
      if (pixelsAcross(camera, sphere.center, sphere.radius, height) < kSmallestPixels) {
        mesh.visible = false;
        hidden.push(mesh);
        continue;
      }
      for (const m of materialsOf(mesh)) if (m.transmission > 0 && !transmissive.has(m)) transmissive.set(m, m.transmission);
      if (this.coarseWithin(mesh, kCoarsePixels, height)) {
        swapped.push([mesh, geometry]);
        mesh.geometry = this.coarse.get(geometry).geometry;
      }
    }
    const objects = hidden.length;
    const lamps = { point: [], spot: [] };
    view.scene.traverse((o) => {
      if (o.isPointLight) lamps.point.push(o);
      else if (o.isSpotLight) lamps.spot.push(o);
    });
    for (const kind of Object.values(lamps)) {
      for (const lamp of farLamps(kind.filter(isShown), camera.position, kMovingLamps)) {
        lamp.visible = false;
        hidden.push(lamp);
      }
    }
    for (const m of transmissive.keys()) m.transmission = 0;
    this.leftOut = { objects, lamps: hidden.length - objects, transmissive: transmissive.size, coarse: swapped.length };
    return () => {
      for (const o of hidden) o.visible = true;
      for (const [mesh, geometry] of swapped) mesh.geometry = geometry;
      for (const [m, transmission] of transmissive) m.transmission = transmission;
    };
  }

  state() {
    const { renderer } = this.view;
    return {
      quality: this.quality,
      pixelRatio: renderer.getPixelRatio(),
      shadowAutoUpdate: renderer.shadowMap.autoUpdate,
      leftOut: { ...this.leftOut },
      stillCoarse: this.stillCoarse,
    };
  }

  // The coarse copies of `geometries`, which the next view takes over with them.
  coarseCopiesOf(geometries) {
    return new Map([...this.coarse].filter(([geometry]) => geometries.has(geometry)));
  }

  // The coarse copies of the geometries kept (`keep`) stay: the next view draws them.
  dispose(keep = new Set()) {
    this.disposed = true;
    ++this.moves;
    clearTimeout(this.timer);
    this.timer = null;
    // A renderer handed on mid-move goes on as a still one: the next view takes its pixel
    // ratio for the page's own.
    if (this.quality === 'moving') {
      this.view.renderer.setPixelRatio(this.stillPixelRatio);
      this.view.renderer.shadowMap.autoUpdate = true;
      this.quality = 'still';
    }
    // The coarse copies are the GPU's too, once drawn: a renderer handed on would keep them.
    for (const [geometry, coarse] of this.coarse) if (!keep.has(geometry)) coarse?.geometry.dispose();
    this.coarse.clear();
  }
}
