// The live page: the page of scripts/view --live, served by its local server. It listens to
// the server's event stream; told of a new export, it fetches the new GLB, decodes it while
// the building shown stays on screen, then in one go (no frame drawn between) makes the
// new view, gives it the state of the old one and takes the old one away. It shows what
// changed since the export before in a panel, and an export that failed in a bar, with
// the last good building kept.
import { Color } from 'three';
import { holdDraws, makeView, offer, parseGlb, setStatus, shown, started } from './viewer.js';
import { captureState, restoreState } from './tools/live.js';
import { element } from './tools/ui.js';
import { boundsOf, nameOf, ownMeshes } from './tools/scene.js';
import { takeUnchanged } from './tools/unchanged.js';
import { markedCopy } from './tools/light.js';
import { kKinds } from '../live/kinds.mjs';

const kTint = new Color(0x2d9cff);
const kTintStrength = 0.6;

// The page's version: the GLB inlined in it is this update's.
const live = {
  version: Number(document.querySelector('meta[name="vexal-live-version"]')?.content ?? 0),
  changes: [],
  error: null,
  bytes: null,
  updating: null,
};

// The live page's own entries of the page's interface (window.vexalView), which stays the
// same object across updates and reaches the view shown now; its status says the version
// shown and the last update's times.
offer({
  version: () => live.version,
  changes: () => live.changes,
  error: () => live.error,
  showChanges: () => tintChanges(),
  chooseChange: (index) => chooseChange(live.changes[index]),
  state: () => captureState(shown.current),
  // The bounds of the object a path of names leads to, in the scene's coordinates.
  bounds: (names) => {
    const object = findPath(shown.current.view.root, names);
    if (!object) return null;
    const box = boundsOf(object);
    return { min: box.min.toArray(), max: box.max.toArray() };
  },
});

// The layer list keeps the building's order as the page first showed it, the layers an
// export adds after it: an update import places the objects it adds first, which would
// otherwise bring their layers to the top of the list.
function keepLayerOrder(view, order) {
  const layers = new Map();
  for (const name of order) if (view.layers.has(name)) layers.set(name, view.layers.get(name));
  for (const [name, objects] of view.layers) if (!layers.has(name)) layers.set(name, objects);
  view.layers = layers;
}

// --- the bar of a failed export -------------------------------------------------------------------

const bar = element('div', null, { id: 'vexal-live-error', role: 'alert', hidden: true });
bar.style.cssText =
  'position:absolute;left:0;right:0;bottom:0;padding:6px 12px;background:#b3261e;color:#fff;' +
  'font:13px/1.4 system-ui,sans-serif;white-space:pre-wrap;z-index:10';
document.body.appendChild(bar);

function showError(line) {
  live.error = line;
  bar.textContent = line ? `The last export was not shown: ${line}` : '';
  bar.hidden = !line;
}

// --- the change list ----------------------------------------------------------------------------

// The object a path of names leads to below the view's root, the GLB's named nodes only:
// the nodes the loader adds or leaves unnamed are looked through.
function findPath(root, path) {
  let level = [root];
  let found = null;
  for (const name of path) {
    found = null;
    const queue = level.flatMap((o) => o.children);
    while (queue.length > 0 && !found) {
      const o = queue.shift();
      if (nameOf(o) === name) found = o;
      else if (!o.userData.name) queue.push(...o.children);
    }
    if (!found) return null;
    level = [found];
  }
  return found;
}

function chooseChange(change) {
  const current = shown.current;
  if (!current || !change || change.kinds.includes(kKinds.removed)) return false;
  const object = findPath(current.view.root, change.path);
  if (!object) return false;
  if (ownMeshes(object).length > 0) current.tools.select(object);
  current.tools.frame(object);
  return true;
}

// The changed objects tinted, on copies of their materials, until the next press of a key
// or of the pointer anywhere on the page: a person sees them as long as they look.
let untint = null;
function tintChanges() {
  untint?.();
  const current = shown.current;
  if (!current) return 0;
  const tinted = [];
  for (const change of live.changes) {
    if (change.kinds.includes(kKinds.removed)) continue;
    findPath(current.view.root, change.path)?.traverse((o) => {
      // The chosen object wears its highlight already.
      if (!o.isMesh || current.tools.highlighted(o)) return;
      const original = o.material;
      o.material = [original].flat().map((m) => markedCopy(m, kTint, kTintStrength));
      if (!Array.isArray(original)) o.material = o.material[0];
      tinted.push([o, original]);
    });
  }
  current.view.render();
  const pressed = new AbortController();
  untint = () => {
    untint = null;
    pressed.abort();
    for (const [o, original] of tinted) {
      for (const m of [o.material].flat()) m.dispose();
      o.material = original;
    }
    if (shown.current === current) current.view.render();
  };
  // Taken before the press is: a click that picks finds the objects in their own materials.
  for (const type of ['pointerdown', 'keydown']) window.addEventListener(type, () => untint?.(), { capture: true, signal: pressed.signal });
  return tinted.length;
}

// The toolbar's button and the panel of the changes: made for each view, since each view
// has a toolbar of its own.
function addChangesPanel({ tools, view }, open) {
  const { signal } = view;
  const box = tools.ui.box('Changes');
  box.element.id = 'vexal-changes';
  const button = tools.ui.button('Changes', 'C', 'What changed since the export before', () => box.show(box.element.hidden));
  const count = element('span', String(live.changes.length), { className: 'vexal-count' });
  count.style.cssText = 'margin-left:4px;padding:0 5px;border-radius:8px;background:#2d6cdf;color:#fff;font-size:11px';
  button.insertBefore(count, button.querySelector('kbd'));
  const list = element('ul');
  live.changes.forEach((change, index) => {
    const li = element('li');
    const name = element('span', change.path.join(' › '), { tabIndex: 0, role: 'button' });
    if (!change.kinds.includes(kKinds.removed)) name.addEventListener('click', () => chooseChange(live.changes[index]), { signal });
    li.append(element('b', `${change.kinds.join(', ')} `), name);
    list.appendChild(li);
  });
  const tint = element('button', 'Show changes', { type: 'button' });
  tint.addEventListener('click', () => tintChanges(), { signal });
  box.body.append(live.changes.length === 0 ? element('p', 'Nothing changed.') : list, tint);
  box.show(open);
}

// --- the swap ---------------------------------------------------------------------------------

// How long the last update's fetch, decode and swap took (ms), and when it was shown (ms
// since the epoch): the page's status holds them, for the benchmark.
const now = () => performance.timeOrigin + performance.now();

// Draws the frame the view was asked for and waits until the browser's drawing process has
// drawn it: the drawing calls return at once, and the times would otherwise end before the
// frame is there.
function drawingDone(view) {
  view.drawPending();
  const gl = view.renderer.getContext();
  gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
}

// The new building's first frame, drawn cheaply so that it is on screen at once: as a frame
// of a move is (half the pixels' side, the sun's shadows not drawn anew, the nearest lamps
// only, glass without its second pass, no occlusion). The full frame follows once that one
// is on screen (`full`, given when it is drawn).
function drawFirstFrame(made, full) {
  const { view } = made;
  view.motion.once(() => view.render());
  drawingDone(view);
  // (A canvas resized is cleared: the page's own pixels come back with the full frame.)
  requestAnimationFrame(() =>
    setTimeout(() => {
      if (shown.current !== made) return;
      view.render(); // a frame drawn while nothing moves is a still one
      drawingDone(view);
      full();
    }, 0),
  );
}

async function update() {
  const t0 = now();
  const response = await fetch('building.glb', { cache: 'no-store' });
  if (!response.ok) throw new Error(`the building could not be fetched (${response.status})`);
  // The GLB says which update it is; the list must be that update's, else the next round
  // fetches both again.
  const version = Number(response.headers.get('X-Vexal-Version'));
  const buffer = await response.arrayBuffer();
  const changes = await (await fetch('changes.json', { cache: 'no-store' })).json();
  wanted = Math.max(wanted, version, changes.version);
  const t1 = now();
  const gltf = await parseGlb(buffer, () => {});
  const parsed = now();
  // Where the browser compiles shaders aside, the new building's programs are compiled
  // while the old one stays on screen, with the lights of the scene shown (an export keeps
  // its lights as a rule): the swap's first frame then finds them made. Elsewhere (software
  // WebGL among them) compiling first would only block the page as long as the first frame
  // does. Most programs are the old building's already, kept by the renderer.
  const { view: before } = shown.current;
  if (before.renderer.extensions.has('KHR_parallel_shader_compile')) {
    await before.renderer.compileAsync(gltf.scene, before.camera, before.scene);
  }
  const t2 = now();
  // From here to the end, one task: the browser draws no frame between.
  const old = shown.current;
  const state = captureState(old);
  // The view carried over is this one, not the address's, which follows the view a moment
  // late (the old view's tools let go of their timers and keys held as it goes, below).
  history.replaceState(null, '', `${location.pathname}${location.search}`);
  const changesOpen = !document.getElementById('vexal-changes')?.hidden;
  live.changes = changes.version === version ? changes.changes : [];
  live.bytes = buffer;
  const split = {};
  const { renderer } = old.view;
  let release = null;
  const made = holdDraws(() => {
    // The old view's panels, listeners and buffers go first, so that the browser's drawing
    // process never holds both buildings; its renderer (the canvas, still showing the old
    // building, the context and the compiled programs) goes on to the new view. No frame is
    // put on screen before this task ends. What the export left unchanged keeps its
    // geometry (and its coarse copy) from the old view: its buffers are on the GPU already.
    // The old building's tint goes with it (its own materials back, to be released).
    untint?.();
    const kept = takeUnchanged(old.view.root, gltf.scene);
    const coarse = old.view.motion.coarseCopiesOf(kept);
    const layerOrder = [...old.view.layers.keys()];
    release = old.dispose({ keepRenderer: true, keepGeometries: kept });
    const view = makeView(gltf, { bytes: async () => live.bytes, renderer, coarse, prepare: (v) => keepLayerOrder(v, layerOrder) });
    shown.current = view;
    split.make = now() - t2;
    split.kept = kept.size;
    restoreState(view, state);
    addChangesPanel(view, changesOpen);
    split.state = now() - t2 - split.make;
    return view;
  });
  const times = { fetch: t1 - t0, decode: parsed - t1, compile: t2 - parsed, split };
  const drawn = now();
  drawFirstFrame(made, () => {
    times.full = now();
    setStatus({ times });
  });
  split.firstFrame = now() - drawn;
  // The old materials after the new ones have drawn: the programs both use stay compiled.
  release();
  live.version = version;
  const t3 = now();
  Object.assign(times, { swap: t3 - t2, shown: t3 });
  requestAnimationFrame(() => {
    times.painted = now();
    setStatus({ times });
  });
  setStatus({ version, times });
}

// Updates one at a time; news that comes meanwhile is taken once the update is done, the
// latest only.
let wanted = live.version;
async function follow() {
  if (live.updating) return;
  while (wanted > live.version) {
    const before = live.version;
    live.updating = update().catch((error) => showError(`${error.message}`));
    await live.updating;
    live.updating = null;
    if (live.version === before) break;
    if (live.error?.startsWith('the building could not')) showError(null);
  }
}

started.then((api) => {
  if (!api) return;
  live.changes = JSON.parse(document.getElementById('vexal-live-changes')?.textContent || '[]');
  addChangesPanel(shown.current, false);
  setStatus({ version: live.version });
  const events = new EventSource('events');
  events.addEventListener('update', (event) => {
    const news = JSON.parse(event.data);
    showError(null);
    wanted = Math.max(wanted, news.version);
    follow();
  });
  events.addEventListener('failed', (event) => showError(JSON.parse(event.data).line));
});
