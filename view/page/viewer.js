// The page of one imported building: the GLB inlined beside this module, shown with
// three.js; orbit, pan and zoom, the scene's cameras to look through, its layers to show
// or hide. scripts/view takes its pictures from this same page, through window.vexalView.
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
// The page says how far it is on its progress bar and in window.vexalProgress ({ stage,
// fraction }), which scripts/view reads to say how the wait goes; once the building is
// drawn, window.vexalDrawn is true. A big building spends its time in three stages:
// the inlined bytes read, the geometry decoded (a compressed GLB: meshoptimizer's
// decoder, inside the page), and the first picture drawn.

const kReadBlock = 4 << 20; // base64 characters read between two looks at the bar

function showProgress(stage, fraction) {
  window.vexalProgress = { stage, fraction };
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
  const total = (json.bufferViews || []).filter((v) => v.extensions && v.extensions.EXT_meshopt_compression).length;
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

class View {
  // `renderer`: a new one, or that of the view this one takes over from (a live page's
  // swap), whose canvas stays on the page and whose compiled programs serve the materials
  // both share; `coarse`: the coarse copies (tools/coarse.js) that view made of the
  // geometries this one takes over from it.
  constructor(gltf, renderer, coarse) {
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
    this.current = kOverview;
    // The frame asked for and not drawn yet ('still', 'moving'), and what follows each frame drawn.
    this.pending = null;
    this.queued = false;
    this.onDrawn = [];
    window.addEventListener('resize', () => this.resize());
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
    if (drawsHeld) return;
    this.pending = this.motion.during ? 'moving' : 'still';
    if (this.queued) return;
    this.queued = true;
    queueMicrotask(() => {
      this.queued = false;
      this.drawPending();
    });
  }

  // Draws the frame asked for now, if one is: for what reads the canvas right after asking
  // (a picture taken, the wait for the drawing's last pixel). Returns whether it drew.
  drawPending() {
    if (this.pending === null) return false;
    const moving = this.pending === 'moving';
    this.pending = null;
    this.clip();
    this.motion.draw(() => this.renderer.render(this.scene, this.camera), moving);
    this.lighting.occlude();
    for (const drawn of this.onDrawn) drawn();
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
    if (index === kOverview) this.overview();
    else this.lookThrough(this.cameras[index]);
    this.current = index;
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

function option(set, type, name, text, checked, onChange) {
  const label = document.createElement('label');
  const input = document.createElement('input');
  input.type = type;
  input.name = name;
  input.checked = checked;
  input.addEventListener('change', () => onChange(input));
  label.appendChild(input);
  label.appendChild(document.createTextNode(text));
  set.appendChild(label);
  return input;
}

function buildPanel(view) {
  const panel = document.getElementById('vexal-panel');
  const cameras = fieldset(panel, 'Cameras');
  const choices = [kOverviewName, ...view.cameras.map((c) => c.name)].map((text, i) =>
    option(cameras, 'radio', 'camera', text, i - 1 === view.current, (input) => {
      if (input.checked) view.choose(i - 1);
    }),
  );
  // The camera already chosen fires no change: a click on it brings its view back after
  // an orbit.
  choices.forEach((input, i) =>
    input.addEventListener('click', () => {
      if (input.checked && i - 1 === view.current) view.choose(i - 1);
    }),
  );
  if (view.layers.size > 0) {
    const layers = fieldset(panel, 'Layers');
    const boxes = new Map();
    for (const name of view.layers.keys()) {
      boxes.set(name, option(layers, 'checkbox', 'layer', name, true, (input) => view.setLayer(name, input.checked)));
    }
    view.onLayer = (name, visible) => (boxes.get(name).checked = visible);
  }
  return choices;
}

function fail(error) {
  const message = document.getElementById('vexal-message');
  message.textContent = `The building could not be shown: ${error && error.message ? error.message : error}`;
  message.hidden = false;
  throw error;
}

// The view of one building with its panel and tools, made at once (no frame is drawn
// between): `prepare(view)` runs before the panel and the tools are made from it, and
// `bytes()` gives the GLB the page holds; `renderer` is an older view's to take over, with
// the coarse copies it made of the geometries this building takes over from it (`coarse`).
// `dispose()` takes away all that the view added to the page (its panels, its listeners on
// the window and the canvas, the GPU's copies of its building) and, unless `keepRenderer`,
// its canvas and context, so that a live page can put a newer building in its place.
export function makeView(gltf, { prepare = () => {}, bytes = glbBytes, renderer = null, coarse = new Map() } = {}) {
  // Made before the listeners are recorded: its own on its canvas go with it, not with a view.
  // A stencil, for the plan's poché.
  renderer ??= new WebGLRenderer({ antialias: true, preserveDrawingBuffer: true, stencil: true });
  const panel = document.getElementById('vexal-panel');
  const before = new Set([...document.head.children, ...document.body.children, ...panel.children]);
  // The listeners the view and its tools put on the window and on a canvas, each with its
  // target: a canvas handed to the next view must not answer to this one's tools too.
  const listeners = [];
  const listen = window.addEventListener;
  const recording = (original) =>
    function (...args) {
      listeners.push([this, args]);
      return original.apply(this, args);
    };
  window.addEventListener = recording(listen);
  HTMLCanvasElement.prototype.addEventListener = recording(EventTarget.prototype.addEventListener);
  let view;
  const api = {};
  try {
    view = new View(gltf, renderer, coarse);
    view.choose(kOverview);
    prepare(view);
    const choices = buildPanel(view);
    if (gltf.unreadMaterials?.length > 0) {
      const note = document.createElement('p');
      note.id = 'vexal-unread-images';
      note.textContent = `Drawn without an image the browser could not read: ${gltf.unreadMaterials.join(', ')}.`;
      document.getElementById('vexal-panel').appendChild(note);
    }
    // What scripts/view and the tests ask of the page: a camera by its index in `cameras`,
    // the overview as -1, as the panel's list chooses them.
    Object.assign(api, {
      cameras: view.cameras.map((c) => c.name),
      aspects: view.aspects,
      layers: [...view.layers.keys()],
      choose: (index) => {
        if (index !== kOverview && !(index >= 0 && index < view.cameras.length)) throw new Error(`no camera ${index}`);
        view.resize(); // a window just resized may not have said so yet
        view.choose(index);
        choices.forEach((input, i) => (input.checked = i - 1 === index));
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
      showPanel: (shown) => {
        document.getElementById('vexal-panel').hidden = !shown;
      },
    });
    Object.assign(api, installTools(view, api, bytes));
  } finally {
    window.addEventListener = listen;
    delete HTMLCanvasElement.prototype.addEventListener;
  }
  const added = [...document.head.children, ...document.body.children, ...panel.children].filter((e) => !before.has(e));
  // With `keepRenderer`, the materials stay until the function it returns is called: once the
  // next view has drawn, the programs its materials share with these are its own too and
  // outlive them. The geometries in `keepGeometries` are the next view's now (with their
  // coarse copies) and stay on the GPU.
  const dispose = ({ keepRenderer = false, keepGeometries = new Set() } = {}) => {
    for (const [target, args] of listeners) target.removeEventListener(...args);
    for (const e of added) if (!(keepRenderer && e === view.renderer.domElement)) e.remove();
    view.motion.dispose(keepGeometries);
    view.controls.dispose();
    view.lighting.dispose({ keepRenderer });
    // A tool's timer or flight still running draws no more, nor does a frame asked for
    // already: the canvas may be another view's.
    view.render = () => {};
    view.pending = null;
    const materials = new Set();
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
  return { view, api, dispose };
}

// While `make` runs, the views ask for no frame: making a view and giving it an older one's
// state asks for one (each camera, tool and panel set does), a still frame as the task
// ends, where a live swap draws the new building's first frame itself, a cheap one. Only
// the views' frames are held: what draws into a target of its own (the lighting's
// prefiltered environment) draws as it must.
let drawsHeld = false;
export function holdDraws(make) {
  drawsHeld = true;
  try {
    return make();
  } finally {
    drawsHeld = false;
  }
}

// The view shown now; a live page replaces it.
export const shown = { current: null };

async function start() {
  const gltf = await parseGlb(await glbBytes((fraction) => showProgress('Reading the building', fraction)));
  showProgress('Drawing the building', 1);
  await yieldToPage();
  shown.current = makeView(gltf);
  await nextFrame();
  hideProgress();
  window.vexalDrawn = true;
  return shown.current.api;
}

window.vexalView = start().catch(fail);
