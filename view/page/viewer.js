// The page of one imported building: the GLB inlined beside this module, shown with
// three.js; orbit, pan and zoom, the scene's cameras to look through, its layers to show
// or hide. scripts/view takes its pictures from this same page, through window.vexalView,
// the page's one interface (docs/page.md says each of its entries).
import {
  Box3,
  Color,
  MathUtils,
  NeutralToneMapping,
  OrthographicCamera,
  PerspectiveCamera,
  Quaternion,
  Scene,
  Sphere,
  SRGBColorSpace,
  Texture,
  Vector3,
  WebGLRenderer,
} from 'three';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { MeshoptDecoder } from 'three/addons/libs/meshopt_decoder.module.js';
import { installTools } from './tools/index.js';
import { Motion } from './tools/motion.js';
import { Lighting } from './tools/light.js';
import { TooLarge, compressedViewsUsed, drawingFailure, isTooLarge, pageBudget, partialLine, withinBudget } from './budget.js';

const kBackground = 0xc9d3dc;
const kOverview = -1;
const kOverviewName = 'Overview';
// The overview looks down at this angle, turned this far from the first camera's bearing,
// so that it shows two sides and the roof of what the architect aimed at.
const kOverviewElevation = MathUtils.degToRad(32);
const kOverviewTurn = MathUtils.degToRad(35);
// The near plane lies this fraction of the way to the orbit's target when the eye is
// inside the building's bounds (outside, just short of the nearest of them), so that
// zooming in never cuts away what the eye is turned to.
const kNearFraction = 0.02;
// The cosine of the widest angle a frame's corner stands off its line of sight, with room.
const kNearGround = 0.5;
const kWorldUp = new Vector3(0, 1, 0);

// --- loading, with its progress -----------------------------------------------------------
// The page says how far it is on its progress bar and in its status (window.vexalView's
// `status()`: the stage and its fraction, whether the building is drawn, why it could not
// be); each change of the status is an event that `statusAfter` waits on, so that
// scripts/view hears the page go without sampling it. A big building spends its time in
// three stages: the inlined bytes read, the geometry decoded (a compressed GLB:
// meshoptimizer's decoder, inside the page), and the first picture drawn.

const kReadBlock = 4 << 20; // base64 characters read between two looks at the bar
// A site whose big meshes draw more triangles than this in a frame (several big buildings)
// gets their coarse copies before its first frame, and its still frames draw its far
// buildings by them: drawn whole, such a frame takes minutes in software WebGL, the copies
// a share of it.
const kSiteTriangles = 8000000;

const status = { stage: 'Opening the page', fraction: 0, drawn: false, failure: null, partial: null, version: null, times: null, serial: 0 };
const statusEvents = new EventTarget();

// What the page says of itself changes: `change` holds the fields that change.
export function setStatus(change) {
  Object.assign(status, change);
  status.serial += 1;
  statusEvents.dispatchEvent(new Event('change'));
}

// A copy that JSON keeps: the times of a live update go on filling in after it is handed out.
function statusNow() {
  return { ...status, times: status.times && JSON.parse(JSON.stringify(status.times)) };
}

// The status once its serial has passed `serial`: at once where it has already.
function statusAfter(serial) {
  return new Promise((resolve) => {
    if (status.serial > serial) return resolve(statusNow());
    statusEvents.addEventListener('change', () => resolve(statusNow()), { once: true });
  });
}

function showProgress(stage, fraction) {
  setStatus({ stage, fraction });
  const bar = document.getElementById('vexal-progress');
  if (!bar) return;
  bar.hidden = false;
  bar.querySelector('span').textContent = stage;
  bar.querySelector('progress').value = fraction;
}

function hideProgress() {
  const bar = document.getElementById('vexal-progress');
  if (bar) bar.hidden = true;
}

// A turn of the event loop, so that the bar is drawn and the page answers.
function yieldToPage() {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

// The GLB inlined in the page, read a block at a time; `progress` hears how far it is.
async function glbBytes(progress = () => {}) {
  const text = document.getElementById('vexal-glb').textContent.trim();
  const bytes = new Uint8Array(Math.floor((text.length * 3) / 4) - (text.endsWith('==') ? 2 : text.endsWith('=') ? 1 : 0));
  let written = 0;
  for (let at = 0; at < text.length; at += kReadBlock) {
    progress(at / text.length);
    await yieldToPage();
    const binary = atob(text.slice(at, at + kReadBlock));
    for (let i = 0; i < binary.length; ++i) bytes[written++] = binary.charCodeAt(i);
  }
  return bytes.buffer;
}

// The loader's meshopt decoder, counting the views it decodes against those the file has.
function countingDecoder(buffer, report) {
  const json = JSON.parse(new TextDecoder().decode(new Uint8Array(buffer, 20, new DataView(buffer).getUint32(12, true))));
  // Only the views of what is loaded: a mesh the budget left out is never decoded.
  const total = compressedViewsUsed(json).length;
  let done = 0;
  const counted = (promise) =>
    promise.then((result) => {
      report('Decoding the geometry', ++done / Math.max(total, 1));
      return result;
    });
  return {
    supported: MeshoptDecoder.supported,
    ready: MeshoptDecoder.ready,
    decodeGltfBuffer: (...args) => MeshoptDecoder.decodeGltfBuffer(...args),
    decodeGltfBufferAsync: (...args) =>
      counted(
        MeshoptDecoder.ready.then(async () => {
          await yieldToPage();
          const target = new Uint8Array(args[0] * args[1]);
          MeshoptDecoder.decodeGltfBuffer(target, ...args);
          return target;
        }),
      ),
  };
}

// `report(stage, fraction)` hears how far the decoding is: the progress bar, unless a live
// page decodes its next building behind the one it shows.
export async function parseGlb(buffer, report = showProgress) {
  report('Decoding the geometry', 0);
  await yieldToPage();
  const unread = new Set();
  const loader = new GLTFLoader().setMeshoptDecoder(countingDecoder(buffer, report)).register(forgivingImages(unread));
  const gltf = await new Promise((resolve, reject) => loader.parse(buffer, '', resolve, reject));
  gltf.unreadMaterials = withoutUnreadImages(gltf.scene, unread);
  return gltf;
}

// An image the browser cannot decode (a damaged PNG in a stranger's GLB) costs its
// material its image, not the whole building: the loader's image loader is wrapped so
// that a failed image comes back as a stand-in, which withoutUnreadImages takes off the
// materials before anything is drawn.
function forgivingImages(unread) {
  return (parser) => {
    const images = parser.textureLoader;
    parser.textureLoader = new Proxy(images, {
      get(target, key) {
        if (key !== 'load') return Reflect.get(target, key);
        return (url, onLoad, onProgress) =>
          target.load(url, onLoad, onProgress, () => {
            const standIn = { width: 1, height: 1, unreadable: true };
            unread.add(standIn);
            // The image loader hands over the image, the texture loader a texture of it.
            onLoad(target.isImageBitmapLoader ? standIn : Object.assign(new Texture(), { image: standIn }));
          });
      },
    });
    return { name: 'vexal_forgiving_images' };
  };
}

// Takes the stand-ins of images that could not be read off the materials; returns the
// names of the materials drawn without an image of theirs.
function withoutUnreadImages(root, unread) {
  const names = new Set();
  if (unread.size === 0) return [];
  root.traverse((o) => {
    for (const m of [o.material ?? []].flat()) {
      for (const [key, value] of Object.entries(m)) {
        if (!value?.isTexture || !unread.has(value.image)) continue;
        m[key] = null;
        m.needsUpdate = true;
        names.add(m.name || '(unnamed)');
      }
    }
  });
  return [...names];
}

// Resolves once the browser has put a frame on the screen.
function nextFrame() {
  return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
}

// The view is the target of its own events: 'drawing' as a frame begins and 'frame' once it
// is drawn (both in drawPending, once an action, not at each frame asked for), 'choose'
// before a camera (or the overview) is chosen, 'quality' when frames go from still to
// moving or back. The tools listen to them with the view's `signal`, which its disposal
// aborts; a disposed view (`disposed`) draws nothing more.
class View extends EventTarget {
  // `renderer`: a new one, or that of the view this one takes over from (a live page's
  // swap), whose canvas stays on the page and whose compiled programs serve the materials
  // both share; `coarse`: the coarse copies (tools/coarse.js) that view made of the
  // geometries this one takes over from it; `signal`: ends every listener of the view's.
  constructor(gltf, renderer, coarse, signal) {
    super();
    this.signal = signal;
    this.disposed = false;
    this.root = gltf.scene;
    this.scene = new Scene();
    this.scene.background = new Color(kBackground);
    this.scene.add(this.root);
    this.root.updateMatrixWorld(true);

    this.renderer = renderer;
    this.renderer.outputColorSpace = SRGBColorSpace;
    // Scene lights come in physical units from any brightness: a neutral curve keeps a
    // bright lamp from burning the walls white without dulling a dim scene.
    this.renderer.toneMapping = NeutralToneMapping;
    this.renderer.setPixelRatio(window.devicePixelRatio);
    // What the old view's tools left set starts over: its tools set it again as they are restored.
    this.renderer.shadowMap.enabled = false;
    this.renderer.shadowMap.autoUpdate = true;
    this.renderer.localClippingEnabled = false;
    if (!renderer.domElement.isConnected) document.body.appendChild(renderer.domElement);
    // Cheaper frames while the view moves, the whole once it stops.
    this.motion = new Motion(this, coarse);

    this.camera = new PerspectiveCamera(45, 1, 0.1, 1000);
    // While a plan is shown, `camera` is an orthographic one looking straight down and the
    // perspective camera waits here.
    this.perspective = null;
    this.controls = null;
    this.orbitAbout(kWorldUp);

    // The scene's cameras in the document's order. The loader makes names safe for
    // animation paths ("Street View :: 1" becomes "Street_View__1") and keeps the node's
    // own in userData.
    this.cameras = [];
    this.aspects = [];
    const json = gltf.parser.json;
    this.root.traverse((o) => {
      if (!o.isPerspectiveCamera) return;
      o.name = o.userData.name ?? o.name;
      this.cameras.push(o);
      // The picture's shape, where the camera has one of its own.
      const node = json.nodes[gltf.parser.associations.get(o)?.nodes];
      const aspect = node && json.cameras[node.camera]?.perspective?.aspectRatio;
      this.aspects.push(Number.isFinite(aspect) && aspect > 0 ? aspect : null);
    });
    this.bounds = this.meshBounds();
    this.reach = null; // a box the far plane reaches besides the building (tools/sun.js)
    // The lights, the environment and the occlusion of a still frame (tools/light.js).
    this.lighting = new Lighting(this);
    this.layers = this.collectLayers();
    this.hiddenLayers = new Set();
    this.onLayer = null; // the panel's box follows a layer shown or hidden from elsewhere
    this.onChosen = null; // and its list, a camera chosen from elsewhere
    this.current = kOverview;
    // The frame asked for and not drawn yet ('still', 'moving').
    this.pending = null;
    this.queued = false;
    window.addEventListener('resize', () => this.resize(), { signal });
    this.resize();
  }

  meshBounds() {
    const box = new Box3();
    this.root.traverse((o) => {
      if (o.isMesh) box.expandByObject(o);
    });
    if (box.isEmpty()) box.set(new Vector3(-1, -1, -1), new Vector3(1, 1, 1));
    return box;
  }

  collectLayers() {
    const layers = new Map();
    this.root.traverse((o) => {
      const name = o.userData && o.userData.layer;
      if (typeof name !== 'string' || name === '') return;
      if (!layers.has(name)) layers.set(name, []);
      layers.get(name).push(o);
    });
    return layers;
  }

  resize() {
    this.renderer.setSize(window.innerWidth, window.innerHeight);
    const aspect = window.innerWidth / Math.max(1, window.innerHeight);
    for (const camera of [this.camera, this.perspective]) {
      if (!camera) continue;
      if (camera.isOrthographicCamera) {
        const half = (camera.top - camera.bottom) / 2;
        [camera.left, camera.right] = [-half * aspect, half * aspect];
      } else {
        camera.aspect = aspect;
      }
      camera.updateProjectionMatrix();
    }
    this.render();
  }

  get inPlan() {
    return this.perspective !== null;
  }

  // A plan's view: orthographic, straight down onto the point `centre`, `height` of the
  // scene high in the window (north, -Z, up); the orbit pans and zooms it, never tilts it.
  showPlan(centre, height, eyeHeight) {
    if (!this.perspective) {
      this.perspective = this.camera;
      this.camera = new OrthographicCamera(-1, 1, 1, -1, 0.1, 1000);
    }
    const camera = this.camera;
    const aspect = window.innerWidth / Math.max(1, window.innerHeight);
    Object.assign(camera, { top: height / 2, bottom: -height / 2, left: (-height / 2) * aspect, right: (height / 2) * aspect, zoom: 1 });
    camera.position.set(centre.x, eyeHeight, centre.z + height * 1e-6);
    this.orbitAbout(kWorldUp, true);
    this.controls.enableRotate = false;
    this.controls.target.copy(centre);
    camera.lookAt(centre);
    camera.updateProjectionMatrix();
    this.controls.update();
  }

  // Back to the perspective camera, where the plan took over from it.
  leavePlan() {
    if (!this.perspective) return false;
    this.perspective.position.copy(this.camera.position);
    this.perspective.quaternion.copy(this.camera.quaternion);
    this.camera = this.perspective;
    this.perspective = null;
    const target = this.controls.target.clone();
    this.orbitAbout(kWorldUp, true);
    this.controls.target.copy(target);
    this.controls.update();
    return true;
  }

  // Asks for a frame of the view. A still frame costs seconds on a big building, and one
  // action (a click, a call of the page's interface, a step of a flight or a walk) asks for
  // several as it goes: they make one frame, of the state the action ends in, drawn as its
  // task's own work ends, before the browser shows the canvas or anything else runs. A
  // frame asked for during a move is a moving one; the last asked for says which.
  render() {
    if (drawsHeld || this.disposed) return;
    this.pending = this.motion.during ? 'moving' : 'still';
    if (this.queued) return;
    this.queued = true;
    queueMicrotask(() => {
      this.queued = false;
      this.drawPending();
    });
  }

  // Draws the frame asked for now, if one is: for what reads the canvas right after asking
  // (a picture taken, the wait for the drawing's last pixel). Returns whether it drew. A
  // disposed view draws nothing: a timer or a flight of its tools may outlive it, and the
  // canvas may be another view's.
  drawPending() {
    if (this.pending === null || this.disposed) return false;
    const moving = this.pending === 'moving';
    this.pending = null;
    this.clip();
    this.dispatchEvent(new Event('drawing'));
    this.motion.draw(() => this.renderer.render(this.scene, this.camera), moving);
    this.dispatchEvent(new Event('frame'));
    // A still frame's occlusion draws the building again: with the same coarse copies.
    if (this.motion.quality === 'still') this.motion.still(() => this.lighting.occlude());
    else this.lighting.occlude();
    return true;
  }

  // Orbit controls keep the up they were made with: a camera banked in the scene orbits
  // about its own up, the overview about the world's.
  orbitAbout(up, anew = false) {
    if (!anew && this.controls && this.camera.up.equals(up) && this.controls.object === this.camera) return;
    const enabled = this.controls?.enabled ?? true;
    this.controls?.dispose();
    this.camera.up.copy(up);
    this.controls = new OrbitControls(this.camera, this.renderer.domElement);
    this.controls.enabled = enabled; // a tool that holds the orbit still keeps it still
    this.motion.follow(this.controls);
  }

  // Near and far follow the eye as it orbits and zooms: far just past the farthest corner
  // of the building's bounds, near a small part of the way to what the eye looks at
  // (outside the bounds, just short of them), so depth stays precise on a site of a
  // kilometre as in a room, and zooming in never cuts the building open.
  clip() {
    const eye = this.camera.position;
    // What else the far plane must reach: the sun's ground while it is shown.
    const box = this.reach ? this.bounds.clone().union(this.reach) : this.bounds;
    const corner = new Vector3(
      Math.max(Math.abs(eye.x - box.min.x), Math.abs(eye.x - box.max.x)),
      Math.max(Math.abs(eye.y - box.min.y), Math.abs(eye.y - box.max.y)),
      Math.max(Math.abs(eye.z - box.min.z), Math.abs(eye.z - box.max.z)),
    );
    const far = corner.length() * 1.01 + this.radius() * 1e-3;
    const toTarget = eye.distanceTo(this.controls.target);
    let near = Math.max(this.bounds.distanceToPoint(eye) * 0.9, toTarget * kNearFraction);
    near = Math.min(near, toTarget * 0.5);
    // Nor does it cut the ground under the eye (the sun's, while it is shown): no point of
    // it is nearer the eye than its height, and a frame's corners look at most this far
    // off the line of sight.
    const above = this.reach ? eye.y - this.reach.min.y : 0;
    if (above > 0) near = Math.min(near, above * kNearGround);
    near = Math.max(near, far * 1e-6);
    if (near === this.camera.near && far === this.camera.far) return;
    this.camera.near = near;
    this.camera.far = far;
    this.camera.updateProjectionMatrix();
  }

  setLayer(name, visible) {
    if (!this.layers.has(name)) return;
    for (const o of this.layers.get(name)) o.visible = visible;
    if (visible) this.hiddenLayers.delete(name);
    else this.hiddenLayers.add(name);
    this.onLayer?.(name, visible);
    this.render();
  }

  // Looks through the scene's camera of that index, or frames the whole building from
  // above for kOverview.
  choose(index) {
    this.dispatchEvent(new Event('choose'));
    if (index === kOverview) this.overview();
    else this.lookThrough(this.cameras[index]);
    this.current = index;
    this.onChosen?.(index);
    this.controls.update();
    this.render();
  }

  lookThrough(source) {
    source.updateWorldMatrix(true, false);
    const eye = new Vector3();
    const forward = new Vector3();
    const turn = new Quaternion();
    source.getWorldPosition(eye);
    source.getWorldDirection(forward);
    source.getWorldQuaternion(turn);
    // A banked camera shows the horizon banked: the orbit keeps the camera's own up, where
    // the controls would level it.
    this.orbitAbout(new Vector3(0, 1, 0).applyQuaternion(turn));
    this.camera.fov = source.fov;
    this.camera.position.copy(eye);
    this.camera.quaternion.copy(turn);
    // Orbit about the point on the line of sight nearest the building's centre.
    const centre = this.bounds.getCenter(new Vector3());
    const reach = Math.max(centre.sub(eye).dot(forward), this.radius() * 0.05);
    this.controls.target.copy(eye).addScaledVector(forward, reach);
    this.camera.updateProjectionMatrix();
  }

  overview() {
    const centre = this.bounds.getCenter(new Vector3());
    let bearing = Math.PI / 4;
    if (this.cameras.length > 0) {
      const forward = this.cameras[0].getWorldDirection(new Vector3());
      if (Math.hypot(forward.x, forward.z) > 1e-6) bearing = Math.atan2(-forward.x, -forward.z);
    }
    bearing += kOverviewTurn;
    const away = new Vector3(
      Math.sin(bearing) * Math.cos(kOverviewElevation),
      Math.sin(kOverviewElevation),
      Math.cos(bearing) * Math.cos(kOverviewElevation),
    );
    this.camera.fov = 40;
    const vertical = MathUtils.degToRad(this.camera.fov) / 2;
    const horizontal = Math.atan(Math.tan(vertical) * this.camera.aspect);
    const distance = (this.radius() * 1.02) / Math.sin(Math.min(vertical, horizontal));
    const eye = centre.clone().addScaledVector(away, distance);
    this.orbitAbout(kWorldUp);
    this.camera.position.copy(eye);
    this.controls.target.copy(centre);
    this.camera.lookAt(centre);
    this.camera.updateProjectionMatrix();
  }

  radius() {
    return Math.max(this.bounds.getBoundingSphere(new Sphere()).radius, 1e-3);
  }

}

function fieldset(panel, title) {
  const set = document.createElement('fieldset');
  const legend = document.createElement('legend');
  legend.textContent = title;
  set.appendChild(legend);
  panel.appendChild(set);
  return set;
}

function option(set, type, name, text, checked, onChange, signal) {
  const label = document.createElement('label');
  const input = document.createElement('input');
  input.type = type;
  input.name = name;
  input.checked = checked;
  input.addEventListener('change', () => onChange(input), { signal });
  label.appendChild(input);
  label.appendChild(document.createTextNode(text));
  set.appendChild(label);
  return input;
}

function buildPanel(view) {
  const { signal } = view;
  const panel = document.getElementById('vexal-panel');
  const cameras = fieldset(panel, 'Cameras');
  const choices = [kOverviewName, ...view.cameras.map((c) => c.name)].map((text, i) =>
    option(cameras, 'radio', 'camera', text, i - 1 === view.current, (input) => {
      if (input.checked) view.choose(i - 1);
    }, signal),
  );
  // The list follows a camera chosen from elsewhere (a key, the interface, a view restored).
  view.onChosen = (index) => choices.forEach((input, i) => (input.checked = i - 1 === index));
  // The camera already chosen fires no change: a click on it brings its view back after
  // an orbit.
  choices.forEach((input, i) =>
    input.addEventListener('click', () => {
      if (input.checked && i - 1 === view.current) view.choose(i - 1);
    }, { signal }),
  );
  if (view.layers.size > 0) {
    const layers = fieldset(panel, 'Layers');
    const boxes = new Map();
    for (const name of view.layers.keys()) {
      boxes.set(name, option(layers, 'checkbox', 'layer', name, true, (input) => view.setLayer(name, input.checked), signal));
    }
    view.onLayer = (name, visible) => (boxes.get(name).checked = visible);
  }
}

function fail(error) {
  const message = document.getElementById('vexal-message');
  message.textContent = `The building could not be shown: ${error && error.message ? error.message : error}`;
  message.hidden = false;
  setStatus({ failure: message.textContent });
  throw error;
}

// The view of one building with its panel and tools, made at once (no frame is drawn
// between): `prepare(view)` runs before the panel and the tools are made from it, and
// `bytes()` gives the GLB the page holds; `renderer` is an older view's to take over, with
// the coarse copies it made of the geometries this building takes over from it (`coarse`).
// Returns the view, its entries of the page's interface (`api`), its tools and `dispose()`,
// which takes away all that the view added to the page (its panels, every listener of its
// own and of its tools: one abort, the GPU's copies of its building) and, unless
// `keepRenderer`, its canvas and context, so that a live page can put a newer building in
// its place.
export function makeView(gltf, { prepare = () => {}, bytes = glbBytes, renderer = null, coarse = new Map() } = {}) {
  renderer ??= newRenderer().renderer;
  const panel = document.getElementById('vexal-panel');
  const before = new Set([...document.head.children, ...document.body.children, ...panel.children]);
  // Every listener the view and its tools add, wherever they add it, ends with this: a
  // canvas handed to the next view must not answer to this one's tools too.
  const listening = new AbortController();
  const view = new View(gltf, renderer, coarse, listening.signal);
  view.choose(kOverview);
  prepare(view);
  buildPanel(view);
  if (gltf.unreadMaterials?.length > 0) {
    const note = document.createElement('p');
    note.id = 'vexal-unread-images';
    note.textContent = `Drawn without an image the browser could not read: ${gltf.unreadMaterials.join(', ')}.`;
    document.getElementById('vexal-panel').appendChild(note);
  }
  // What scripts/view and the tests ask of the page: a camera by its index in `cameras`,
  // the overview as -1, as the panel's list chooses them.
  const api = {
    cameras: view.cameras.map((c) => c.name),
    aspects: view.aspects,
    layers: [...view.layers.keys()],
    choose: (index) => {
      if (index !== kOverview && !(index >= 0 && index < view.cameras.length)) throw new Error(`no camera ${index}`);
      view.resize(); // a window just resized may not have said so yet
      view.choose(index);
    },
    setLayer: (name, visible) => view.setLayer(name, visible),
    // How the last frame was drawn: its quality ('moving' while the view moves, 'still'
    // once it stops), its pixel ratio, whether the shadow map follows, and what the last
    // moving frame left out.
    motion: () => {
      view.drawPending();
      return view.motion.state();
    },
    // How good a frame the render loop asks for: 'moving' leaves the occlusion out.
    setQuality: (quality) => view.lighting.setQuality(quality),
    // The panel, and the line that says what of the site was left out: a picture shows
    // the building alone.
    showPanel: (shown) => {
      document.getElementById('vexal-panel').hidden = !shown;
      const note = document.getElementById('vexal-note');
      if (note?.textContent) note.hidden = !shown;
    },
    // A frame drawn now; a moving one drawn now (the next frame drawn is the still one);
    // `fn` run with no frame asked for meanwhile (many changes, then one frame of them all).
    // (Any other entry only asks for its frame, drawn once the task that called it ends.)
    draw: () => {
      view.render();
      view.drawPending();
    },
    drawMoving: () => {
      view.motion.once(() => view.render());
      view.drawPending();
    },
    quietly: (fn) => holdDraws(fn),
    // The view's events ('drawing', 'frame', 'choose', 'quality'), heard until the view is
    // disposed.
    on: (type, listener) => view.addEventListener(type, listener, { signal: view.signal }),
    // What the view draws with, for what reads its pixels, its GPU memory or its scene: the
    // renderer, the scene and the building's root in it with its bounds, the camera, the
    // orbit's controls, and the moving frames' coarse copies (geometry -> { geometry, error }
    // or null) with the promise that they are all made.
    drawing: () => ({
      renderer: view.renderer,
      scene: view.scene,
      root: view.root,
      bounds: view.bounds,
      camera: view.camera,
      controls: view.controls,
      coarse: view.motion.coarse,
      prepared: view.motion.prepared,
    }),
  };
  const tools = installTools(view, api, bytes);
  Object.assign(api, tools.entries());
  const added = [...document.head.children, ...document.body.children, ...panel.children].filter((e) => !before.has(e));
  // With `keepRenderer`, the materials stay until the function it returns is called: once the
  // next view has drawn, the programs its materials share with these are its own too and
  // outlive them. The geometries in `keepGeometries` are the next view's now (with their
  // coarse copies) and stay on the GPU.
  const dispose = ({ keepRenderer = false, keepGeometries = new Set() } = {}) => {
    // A tool's timer or flight still running draws no more, nor does a frame asked for
    // already: the canvas may be another view's.
    view.disposed = true;
    view.pending = null;
    listening.abort();
    // What its tools hold beyond the abort: their timers and keys held, and the materials
    // they keep off the scene.
    const held = tools.dispose();
    for (const e of added) if (!(keepRenderer && e === view.renderer.domElement)) e.remove();
    view.motion.dispose(keepGeometries);
    view.controls.dispose();
    view.lighting.dispose({ keepRenderer });
    const materials = new Set(held);
    view.scene.traverse((o) => {
      if (o.geometry && !keepGeometries.has(o.geometry)) o.geometry.dispose();
      for (const m of [o.material ?? []].flat()) materials.add(m);
      if (o.isLight) o.dispose(); // its shadow map
    });
    const release = () => {
      for (const m of materials) {
        for (const value of Object.values(m)) if (value?.isTexture) value.dispose();
        m.dispose();
      }
    };
    if (keepRenderer) return release;
    release();
    view.renderer.dispose();
    view.renderer.forceContextLoss();
    return () => {};
  };
  return { view, api, tools, dispose };
}

// While `make` runs, the views ask for no frame: making a view and giving it an older one's
// state asks for one (each camera, tool and panel set does), a still frame as the task
// ends, where a live swap draws the new building's first frame itself, a cheap one. Only
// the views' frames are held: what draws into a target of its own (the lighting's
// prefiltered environment) draws as it must.
let drawsHeld = false;
export function holdDraws(make) {
  const held = drawsHeld;
  drawsHeld = true;
  try {
    return make();
  } finally {
    drawsHeld = held;
  }
}

// The view shown now; a live page replaces it.
export const shown = { current: null };

// The page's one interface, window.vexalView: its status at once, and once the building is
// drawn the entries of the view shown now (a live page's swap changes the view, not the
// interface). The live page offers entries of its own.
const pageEntries = {
  then: undefined, // not a thenable: `await window.vexalView` gives this object
  status: () => statusNow(),
  statusAfter: (serial) => statusAfter(serial),
  // The status once the building is drawn, or once the page says why it could not be.
  whenDrawn: async () => {
    let now = statusNow();
    while (!now.drawn && now.failure === null) now = await statusAfter(now.serial);
    return now;
  },
};

export function offer(entries) {
  Object.assign(pageEntries, entries);
}

window.vexalView = new Proxy(pageEntries, {
  get: (entries, key) => (key in entries ? entries[key] : shown.current?.api[key]),
  has: (entries, key) => key in entries || key in (shown.current?.api ?? {}),
  ownKeys: (entries) => [...new Set([...Reflect.ownKeys(entries), ...Reflect.ownKeys(shown.current?.api ?? {})])],
  getOwnPropertyDescriptor: (entries, key) => {
    if (key in entries) return Reflect.getOwnPropertyDescriptor(entries, key);
    const api = shown.current?.api;
    return api && key in api ? { value: api[key], enumerable: true, configurable: true } : undefined;
  },
});

// A renderer of its own for each try at the building, and whether its context was lost
// (`lost.happened`): the loss is an event, heard whenever it comes.
function newRenderer() {
  // A stencil, for the plan's poché. (Three.js's own listeners on its canvas go with the
  // renderer, not with a view.)
  const renderer = new WebGLRenderer({ antialias: true, preserveDrawingBuffer: true, stencil: true });
  const lost = { happened: false, heard: null };
  renderer.domElement.addEventListener('webglcontextlost', () => {
    lost.happened = true;
    lost.heard?.();
  });
  return { renderer, lost };
}

// Takes a try's view and renderer off the page, with what they hold on the GPU.
function discard(made, renderer) {
  if (made) made.dispose({ keepRenderer: true })();
  renderer.dispose();
  renderer.domElement.remove();
}

// A context lost once the building is drawn (the browser's drawing process ran out of
// memory or ended) leaves the canvas blank: the page says so in its words.
function sayLost() {
  const message = document.getElementById('vexal-message');
  message.textContent = 'The drawing was lost: the browser lost its WebGL context (the site may be larger than this browser can hold).';
  message.hidden = false;
  setStatus({ failure: message.textContent });
}

function showPartial(line) {
  const note = document.getElementById('vexal-note');
  if (!note) return;
  note.textContent = line;
  note.hidden = false;
}

// The building within the page's budget; where the browser cannot hold that (its context
// lost, out of memory, an allocation refused), again with half the geometry, until it
// holds or nothing is left. What was left out is said in one line, on the page and in
// its status.
async function start() {
  const bytes = await glbBytes((fraction) => showProgress('Reading the building', fraction));
  let budget = pageBudget();
  for (;;) {
    const chosen = withinBudget(bytes, budget);
    const { renderer, lost } = newRenderer();
    let made = null;
    try {
      const gltf = await parseGlb(chosen.buffer);
      showProgress('Drawing the building', 1);
      await yieldToPage();
      // The first frame waits for the copies where the site is that big.
      made = holdDraws(() => makeView(gltf, { renderer }));
      const { motion } = made.view;
      if (motion.bigTriangles() >= kSiteTriangles) {
        motion.stillCopies = true;
        motion.progress = (fraction) => showProgress('Simplifying the building', fraction);
        showProgress('Simplifying the building', 0);
        motion.prepareNow();
        await motion.prepared;
        motion.progress = () => {};
        showProgress('Drawing the building', 1);
        await yieldToPage();
      }
      made.view.render();
      await nextFrame();
      const failure = drawingFailure(renderer.getContext(), lost);
      if (failure) throw new TooLarge(failure);
    } catch (error) {
      discard(made, renderer);
      if (!isTooLarge(error) || chosen.bytes === 0) throw error;
      budget = Math.floor(chosen.bytes / 2);
      continue;
    }
    // (A view taken away whole loses its context on purpose.)
    lost.heard = () => shown.current?.view.disposed || sayLost();
    shown.current = made;
    hideProgress();
    const partial = chosen.drawn < chosen.total ? partialLine(chosen.drawn, chosen.total) : null;
    if (partial) showPartial(partial);
    setStatus({ drawn: true, partial });
    return made.api;
  }
}

// The first view made, or why it could not be: the live page starts to follow from it.
export const started = start().catch(fail);
