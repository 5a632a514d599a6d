// The view as a presenter set it up, as one plain object: the camera and the entry chosen
// in the list, the section box or plan, the hidden layers and objects, the chosen object
// (by its name and the names above it), the sun, the walker's place and the measure. It
// is what a saved view keeps, what a link carries and what a page that swaps its building
// hands on. Each part of it is a tool's (see docs/page.md, "What a tool is"): the tool
// gives its fields in `state()` and takes them back in `restore(state)`, checking them
// itself, since a state comes from a stranger (a link, a file): a field that does not pass
// is left as the page has it. The view's own part, the camera and the hidden layers, is
// here.
import { Vector3 } from 'three';
import { direction, kLongestName, names, point, text } from './checks.js';
import { element } from './ui.js';

// The fields as today's page writes them first, in this order (a saved views file reads
// as it always has); a field a tool adds follows them.
const kFieldOrder = ['camera', 'section', 'plan', 'hiddenLayers', 'hiddenObjects', 'picked', 'pickedPath', 'sun', 'walk', 'measure'];

// The parts in the order they are restored: each after those its `after` names, else in
// the order given.
export function restoreOrder(parts) {
  for (const part of parts) {
    const unknown = (part.after ?? []).find((name) => !parts.some((p) => p.name === name));
    if (unknown !== undefined) throw new Error(`the tool ${part.name} waits on ${unknown}, which the page does not have`);
  }
  const left = [...parts];
  const done = [];
  while (left.length > 0) {
    const at = left.findIndex((part) => (part.after ?? []).every((name) => done.some((d) => d.name === name)));
    if (at < 0) throw new Error(`the tools ${left.map((p) => p.name).join(', ')} wait on each other`);
    done.push(...left.splice(at, 1));
  }
  return done;
}

export function viewState(tools) {
  const fields = Object.assign({}, ...tools.parts.map((part) => part.state()));
  const known = kFieldOrder.filter((name) => name in fields);
  return Object.fromEntries([...known, ...Object.keys(fields).filter((name) => !known.includes(name))].map((name) => [name, fields[name]]));
}

export function restoreViewState(tools, state) {
  if (!state || typeof state !== 'object') throw new Error('a view is an object');
  for (const part of tools.restoreOrder) part.restore(state);
  tools.view.render();
  return viewState(tools);
}

// The layers hidden, by name; a layer the building does not have is passed over.
export class Layers {
  constructor(tools) {
    this.name = 'layers';
    this.view = tools.view;
  }

  state() {
    return { hiddenLayers: [...this.view.hiddenLayers] };
  }

  restore(state) {
    const { view } = this;
    const hidden = names(state.hiddenLayers, (name) => view.layers.has(name));
    if (!hidden) return;
    // Only the layers the state shows otherwise: a layer shown anew shows all its objects,
    // and one the state leaves as it is keeps those hidden by their own box hidden.
    for (const name of view.layers.keys()) {
      const hide = hidden.includes(name);
      if (view.hiddenLayers.has(name) !== hide) view.setLayer(name, !hide);
    }
  }

  dispose() {}
}

// The camera looked through (its index in the list, -1 the overview) and where it looks
// from; after the plan, which is drawn from a camera of its own.
export class Camera {
  constructor(tools) {
    this.name = 'camera';
    this.after = ['section'];
    this.tools = tools;
  }

  state() {
    const { view } = this.tools;
    const { camera, controls } = view;
    return {
      camera: {
        index: view.current,
        eye: camera.position.toArray(),
        target: controls.target.toArray(),
        up: camera.up.toArray(),
        fov: (view.perspective ?? camera).fov,
        zoom: camera.zoom,
      },
    };
  }

  restore({ camera }) {
    const { view } = this.tools;
    if (!camera || typeof camera !== 'object') return;
    const within = this.tools.reach();
    const [eye, target, up] = [point(camera.eye, within), point(camera.target, within), direction(camera.up)];
    // An eye on its target, to the last digits the sums keep, looks nowhere.
    if (!eye || !target || !(eye.distanceTo(target) > within.radius * 1e-15)) return;
    // The walker gives the camera up (a walk of the state stands where this camera does).
    this.tools.leaveWalk();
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
    // The entry of the panel's camera list follows the camera looked through.
    view.onChosen?.(view.current);
  }

  dispose() {}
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
    this.name = 'views';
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

  // The views kept are the page's, not a view's: a state holds none of them.
  state() {
    return {};
  }

  restore() {}

  // The address is left as it is: a view taken away (a live page's swap) writes no more.
  dispose() {
    clearTimeout(this.addressTimer);
    this.addressTimer = null;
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

  // The view kept under a name, shown.
  showView(name) {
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
        go.addEventListener('click', () => this.showView(name), { signal: this.tools.view.signal });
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
