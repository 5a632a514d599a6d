// The view as a presenter set it up, as one plain object: the camera and the entry chosen
// in the list, the section box or plan, the hidden layers and objects, the chosen object
// (by its name and the names above it), the sun, the walker's place and the measure. It
// is what a saved view keeps, what a link carries and what a page that swaps its building
// hands on; a
// state comes from a stranger (a link, a file), so every field is checked before it is
// used, and a field that does not pass is left as the page has it.
import { Box3, Sphere, Vector3 } from 'three';
import { nameOf, ownMeshes } from './scene.js';
import { pathOf } from './pick.js';
import { element } from './ui.js';

const kLongestName = 1000;
// How far from the building a point of a view may lie, in its radii: farther, the
// building is less than a pixel, and the view's sums overflow into no picture at all.
const kFarthest = 1e6;

// A point of the scene, where it lies within reach of the building (`within`, a sphere);
// any point of three finite numbers where no reach is given.
function point(value, within = null) {
  if (!Array.isArray(value) || value.length !== 3 || !value.every(Number.isFinite)) return null;
  const p = new Vector3().fromArray(value);
  if (within && !(p.distanceTo(within.center) <= within.radius)) return null;
  return p;
}

// The sphere that a view's points must lie in.
function reachOf(view) {
  const sphere = view.bounds.getBoundingSphere(new Sphere());
  sphere.radius = Math.max(sphere.radius, 1e-3) * kFarthest;
  return sphere;
}

// A direction: three finite numbers, not all zero, as a unit vector.
function direction(value) {
  const d = point(value);
  const largest = d ? Math.max(Math.abs(d.x), Math.abs(d.y), Math.abs(d.z)) : 0;
  if (!(largest > 0)) return null;
  // An up of unit length is kept as it is: normalised again, its last digits may move.
  return Math.abs(d.lengthSq() - 1) < 1e-9 ? d : d.divideScalar(largest).normalize();
}

function text(value) {
  return typeof value === 'string' && value.length <= kLongestName ? value : null;
}

function names(value, known) {
  if (!Array.isArray(value)) return null;
  return value.filter((name) => text(name) !== null && known(name));
}

function box(value, within) {
  if (!value || typeof value !== 'object') return null;
  const [min, max] = [point(value.min, within), point(value.max, within)];
  if (!min || !max || ['x', 'y', 'z'].some((axis) => !(min[axis] <= max[axis]))) return null;
  return new Box3(min, max);
}

const kDate = /^\d{4}-\d{2}-\d{2}$/;
const kTime = /^\d{2}:\d{2}$/;

function sunSettings(value) {
  if (!value || typeof value !== 'object') return null;
  const out = {};
  if (typeof value.date === 'string' && kDate.test(value.date)) out.date = value.date;
  if (typeof value.time === 'string' && kTime.test(value.time)) out.time = value.time;
  if (Number.isFinite(value.latitude) && Math.abs(value.latitude) <= 90) out.latitude = value.latitude;
  if (Number.isFinite(value.north) && Math.abs(value.north) <= 360) out.north = value.north;
  if (typeof value.own === 'boolean') out.own = value.own;
  return out;
}

export function viewState(tools) {
  const { view } = tools;
  const { camera, controls } = view;
  const hiddenObjects = [];
  // Those hidden by their own box in the list; a hidden layer's are its.
  for (const row of tools.objects.rows.values()) if (!row.visible.checked) hiddenObjects.push(row.name.textContent);
  const picked = tools.pick.info();
  return {
    camera: {
      index: view.current,
      eye: camera.position.toArray(),
      target: controls.target.toArray(),
      up: camera.up.toArray(),
      fov: (view.perspective ?? camera).fov,
      zoom: camera.zoom,
    },
    section: tools.section.state(),
    plan: tools.section.planned,
    hiddenLayers: [...view.hiddenLayers],
    hiddenObjects,
    picked: picked?.name ?? null,
    pickedPath: picked?.path ?? null,
    sun: tools.sun.on ? { ...tools.sun.settings } : null,
    walk: tools.walk.on ? { yaw: tools.walk.yaw, pitch: tools.walk.pitch } : null,
    measure: tools.measure.on ? tools.measure.points.map((p) => ({ at: p.point.toArray(), snapped: p.kind })) : null,
  };
}

const kSnaps = new Set(['corner', 'edge', 'surface']);
const kSteepest = 1.2; // the walker's pitch either way, in radians

// The object a state chose: by its name and the names above it where they lead to one,
// else the first of its name.
function chosenObject(tools, name, path) {
  const named = [...tools.objects.rows.keys()].filter((o) => nameOf(o) === name);
  const above = names(path, () => true);
  if (above && above.length === path.length) {
    const exact = named.find((o) => pathOf(tools.view.root, o).join('\u0000') === above.join('\u0000'));
    if (exact) return exact;
  }
  return named[0] ?? null;
}

// The measure's points: up to two, each a point and how it snapped.
function measurePoints(value, within) {
  if (!Array.isArray(value) || value.length > 2) return null;
  const points = value.map((p) => (p && typeof p === 'object' && kSnaps.has(p.snapped) ? { point: point(p.at, within), kind: p.snapped } : null));
  return points.every((p) => p?.point) ? points : null;
}

export function restoreViewState(tools, state) {
  if (!state || typeof state !== 'object') throw new Error('a view is an object');
  const { view } = tools;
  const within = reachOf(view);
  tools.leaveWalk();
  if (state.plan === null) tools.leavePlan();
  const hiddenLayers = names(state.hiddenLayers, (name) => view.layers.has(name));
  if (hiddenLayers) for (const name of view.layers.keys()) view.setLayer(name, !hiddenLayers.includes(name));
  const hiddenObjects = names(state.hiddenObjects, (name) => tools.objects.find(name) !== null);
  if (hiddenObjects) {
    // Row by row: two objects of one name are each set, not the first twice. One on a
    // hidden layer stays hidden (a building swapped in may bring new ones).
    const onHiddenLayer = new Set([...view.hiddenLayers].flatMap((name) => view.layers.get(name) ?? []));
    for (const [object, row] of tools.objects.rows) {
      row.visible.checked = !hiddenObjects.includes(row.name.textContent);
      object.visible = row.visible.checked && !onHiddenLayer.has(object);
    }
  }
  if (state.plan === null || Number.isInteger(state.plan)) {
    if (state.plan !== null && state.plan >= 0 && state.plan < Math.max(tools.section.stories.length, 1)) {
      tools.section.plan(state.plan);
    } else if (state.section === null) {
      tools.section.toggle(false);
    }
  }
  const cut = box(state.section, within);
  if (cut) tools.section.set(cut, { keepPlan: state.plan !== null });
  tools.pressed('section', tools.section.on);
  if (state.sun === null) tools.sun.toggle(false);
  else if (state.sun !== undefined) {
    const settings = sunSettings(state.sun);
    if (settings) tools.sun.set(settings);
  }
  tools.pressed('sun', tools.sun.on);
  restoreCamera(view, state.camera, within);
  // The entry of the panel's camera list follows the camera looked through.
  document.querySelectorAll('#vexal-panel input[name="camera"]').forEach((input, i) => (input.checked = i - 1 === view.current));
  const walk = state.walk;
  if (walk && Number.isFinite(walk.yaw) && Number.isFinite(walk.pitch) && Math.abs(walk.pitch) <= kSteepest && !view.inPlan) {
    // The walker stands where the eye was kept, looking as it looked.
    const eye = view.camera.position.clone();
    tools.walk.toggle(true);
    Object.assign(tools.walk, { yaw: walk.yaw, pitch: walk.pitch });
    view.camera.position.copy(eye);
    tools.walk.place();
  }
  if (state.measure === null) {
    if (tools.measure.on) tools.pressed('measure', tools.measure.toggle(false));
  } else {
    const points = measurePoints(state.measure, within);
    if (points) {
      tools.pressed('measure', tools.measure.toggle(true));
      tools.measure.points = points;
      tools.measure.draw();
    }
  }
  if (state.picked === null) tools.pick.select(null);
  else if (text(state.picked) !== null) {
    const object = chosenObject(tools, state.picked, state.pickedPath);
    if (object && ownMeshes(object).length > 0) tools.pick.select(object);
  }
  view.render();
  return viewState(tools);
}

function restoreCamera(view, camera, within) {
  if (!camera || typeof camera !== 'object') return;
  const [eye, target, up] = [point(camera.eye, within), point(camera.target, within), direction(camera.up)];
  // An eye on its target, to the last digits the sums keep, looks nowhere.
  if (!eye || !target || !(eye.distanceTo(target) > within.radius * 1e-15)) return;
  const index = camera.index;
  if (Number.isInteger(index) && index >= -1 && index < view.cameras.length) view.current = index;
  if (!view.inPlan) view.orbitAbout(up ?? new Vector3(0, 1, 0));
  const fovCamera = view.perspective ?? view.camera;
  if (Number.isFinite(camera.fov) && camera.fov > 0 && camera.fov < 180) fovCamera.fov = camera.fov;
  if (Number.isFinite(camera.zoom) && camera.zoom > 0 && camera.zoom < 1e6) view.camera.zoom = camera.zoom;
  view.camera.position.copy(eye);
  view.controls.target.copy(target);
  view.camera.lookAt(target);
  view.camera.updateProjectionMatrix();
  view.controls.update();
  // The controls' update puts the eye back from its angles, and the target back about the
  // cursor, each a rounding away from where it was kept: the view restored is the one
  // saved, to the last digit.
  view.camera.position.copy(eye);
  view.controls.target.copy(target);
  view.camera.lookAt(target);
}

// --- saved views ---------------------------------------------------------------------------
// Views saved under a name, in a list; each restored by a click. The list is taken away as a
// small JSON file ({ views: [{ name, state }] }) and loaded again; the view shown now is
// carried in the page's address (#view=…, the state as base64url JSON), so that a link or
// a bookmark opens the page as it was shown.

const kMostViews = 200;
const kLongestFile = 1 << 20;
const kAddressPause = 400; // ms after the last frame before the address follows the view

export function encodeView(state) {
  const bytes = new TextEncoder().encode(JSON.stringify(state));
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

export function decodeView(text) {
  if (typeof text !== 'string' || text.length > kLongestFile || !/^[A-Za-z0-9_-]*$/.test(text)) return null;
  try {
    const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
    const state = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(Uint8Array.from(binary, (c) => c.charCodeAt(0))));
    return state && typeof state === 'object' && !Array.isArray(state) ? state : null;
  } catch {
    return null;
  }
}

// The views of a file, those that pass: a name (a text) and a state (an object) each.
export function viewsOf(json) {
  const views = json && typeof json === 'object' && Array.isArray(json.views) ? json.views : null;
  if (!views) return null;
  return views
    .filter((v) => v && typeof v === 'object' && text(v.name) !== null && v.name.trim() !== '' && v.state && typeof v.state === 'object')
    .slice(0, kMostViews)
    .map((v) => ({ name: v.name.trim(), state: v.state }));
}

export class Views {
  constructor(tools, save, fileName) {
    this.tools = tools;
    this.save = save;
    this.fileName = fileName;
    this.saved = []; // [{ name, state }] in the order saved
    this.box = tools.ui.box('Views');
    this.name = element('input', null, { type: 'text', placeholder: 'Name of the view', ariaLabel: 'Name of the view' });
    const keep = element('button', 'Save', { type: 'button' });
    keep.addEventListener('click', () => this.keep(this.name.value), { signal: this.tools.view.signal });
    this.name.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') this.keep(this.name.value);
    }, { signal: this.tools.view.signal });
    this.list = element('ul');
    const takeAway = element('button', 'Take away', { type: 'button', title: 'Save the views as a JSON file' });
    takeAway.addEventListener('click', () => this.download(), { signal: this.tools.view.signal });
    this.file = element('input', null, { type: 'file', accept: '.json,application/json', ariaLabel: 'Load views' });
    this.file.addEventListener('change', () => this.load(this.file.files[0]), { signal: this.tools.view.signal });
    this.message = element('p');
    this.box.body.append(this.name, ' ', keep, this.list, takeAway, ' ', this.file, this.message);
    this.addressTimer = null;
  }

  toggle(on = this.box.element.hidden) {
    this.box.show(on);
    return on;
  }

  keep(name) {
    const trimmed = String(name ?? '').trim();
    if (trimmed === '' || trimmed.length > kLongestName) return false;
    const state = viewState(this.tools);
    const at = this.saved.findIndex((v) => v.name === trimmed);
    if (at >= 0) this.saved[at].state = state;
    else this.saved.push({ name: trimmed, state });
    this.name.value = '';
    this.show();
    return true;
  }

  restore(name) {
    const view = this.saved.find((v) => v.name === name);
    if (!view) throw new Error(`no view ${name}`);
    return restoreViewState(this.tools, view.state);
  }

  remove(name) {
    this.saved = this.saved.filter((v) => v.name !== name);
    this.show();
  }

  show() {
    this.list.replaceChildren(
      ...this.saved.map(({ name }) => {
        const li = element('li');
        const go = element('span', name, { tabIndex: 0, role: 'button', title: 'Show this view' });
        go.addEventListener('click', () => this.restore(name), { signal: this.tools.view.signal });
        const drop = element('button', '×', { type: 'button', title: 'Forget this view', ariaLabel: `Forget ${name}` });
        drop.addEventListener('click', () => this.remove(name), { signal: this.tools.view.signal });
        li.append(go, ' ', drop);
        return li;
      }),
    );
  }

  json() {
    return { views: this.saved.map(({ name, state }) => ({ name, state })) };
  }

  download() {
    this.save(new Blob([JSON.stringify(this.json(), null, 1)], { type: 'application/json' }), this.fileName());
  }

  // A file of views from anywhere: read only if small, taken only if it holds views; a
  // view's state is checked field by field when it is shown.
  async load(file) {
    this.message.textContent = '';
    if (!file) return 0;
    let views = null;
    if (file.size <= kLongestFile) {
      try {
        views = viewsOf(JSON.parse(await file.text()));
      } catch {
        views = null;
      }
    }
    if (!views) {
      this.message.textContent = `${file.name} holds no views.`;
      return 0;
    }
    for (const v of views) {
      const at = this.saved.findIndex((s) => s.name === v.name);
      if (at >= 0) this.saved[at] = v;
      else if (this.saved.length < kMostViews) this.saved.push(v);
    }
    this.show();
    this.message.textContent = `${views.length} views loaded from ${file.name}.`;
    return views.length;
  }

  // The address follows the view a moment after it stops changing.
  followAddress() {
    clearTimeout(this.addressTimer);
    this.addressTimer = setTimeout(() => {
      try {
        history.replaceState(null, '', `#view=${encodeView(viewState(this.tools))}`);
      } catch {
        // A page the browser lets change no address: the view stays, unlinked.
      }
    }, kAddressPause);
  }

  // The view the page's address carries, if it carries one that reads.
  fromAddress() {
    const match = /^#view=([A-Za-z0-9_-]*)$/.exec(location.hash);
    const state = match && decodeView(match[1]);
    if (!state) return false;
    restoreViewState(this.tools, state);
    return true;
  }
}
