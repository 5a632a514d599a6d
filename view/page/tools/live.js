// What a person has made of the view, taken from one building and given to the next one
// a live page swaps in: the camera and the orbit's target, the camera chosen in the list,
// the section box (a plan is a section and a camera), what is hidden (layers, and objects
// by their path of names), the picked object and the open panels, the sun and the walker.
import { Vector3 } from 'three';
import { nameOf, ownMeshes } from './scene.js';
import { boxFrom } from './section.js';

// An object's place in the tree below the view's root: each step its name and which of
// its parent's children of that name it is, so that two objects of one name stay apart.
export function keyOf(root, object) {
  const steps = [];
  for (let o = object; o && o !== root; o = o.parent) {
    const name = nameOf(o);
    const same = o.parent ? o.parent.children.filter((c) => nameOf(c) === name) : [o];
    steps.unshift(`${name}\u0000${same.indexOf(o)}`);
  }
  return steps.join('\u0001');
}

// Every object below the root by its key, in one walk (a group of thousands of objects
// is counted once, not once an object).
export function objectsByKey(root) {
  const found = new Map();
  const walk = (parent, prefix) => {
    const seen = new Map();
    for (const o of parent.children) {
      const name = nameOf(o);
      const n = seen.get(name) ?? 0;
      seen.set(name, n + 1);
      const key = `${prefix}${name}\u0000${n}`;
      found.set(key, o);
      walk(o, `${key}\u0001`);
    }
  };
  walk(root, '');
  return found;
}

function panelInputs(name) {
  return [...document.querySelectorAll(`#vexal-panel input[name="${name}"]`)];
}

function openBoxes() {
  return new Set([...document.querySelectorAll('.vexal-box')].filter((b) => !b.hidden).map((b) => b.querySelector('h2')?.textContent));
}

export function captureState({ view, api }) {
  const { tools } = api;
  const camera = view.camera;
  return {
    camera: {
      position: camera.position.toArray(),
      quaternion: camera.quaternion.toArray(),
      up: camera.up.toArray(),
      fov: camera.fov,
      zoom: camera.zoom,
    },
    target: view.controls.target.toArray(),
    current: view.current,
    section: tools.section.state(),
    plan: tools.section.planned ?? null,
    hiddenLayers: panelInputs('layer').filter((i) => !i.checked).map((i) => i.parentElement.textContent),
    hidden: [...objectsByKey(view.root)].filter(([, o]) => !o.visible && !o.userData.vexalHelper).map(([key]) => key),
    picked: tools.pick.selected ? keyOf(view.root, tools.pick.selected) : null,
    boxes: openBoxes(),
    sun: tools.sun.on ? { ...tools.sun.settings } : null,
    walk: tools.walk.on ? { yaw: tools.walk.yaw, pitch: tools.walk.pitch } : null,
  };
}

// Before the panel and the tools are made: what was hidden is hidden, so that the object
// list and the layer boxes are made as they were.
export function hideAsBefore(view, state) {
  const objects = objectsByKey(view.root);
  for (const key of state.hidden) {
    const o = objects.get(key);
    if (o) o.visible = false;
  }
}

export function restoreState({ view, api }, state) {
  const { tools } = api;
  for (const input of panelInputs('layer')) {
    if (!state.hiddenLayers.includes(input.parentElement.textContent)) continue;
    input.checked = false;
    view.setLayer(input.parentElement.textContent, false);
  }
  // The camera chosen in the list, without looking through it again.
  if (state.current === -1 || state.current < view.cameras.length) view.current = state.current;
  panelInputs('camera').forEach((input, i) => (input.checked = i - 1 === view.current));
  // A plan is its story's cut looked down at; the box as it was then set over it.
  if (Number.isInteger(state.plan) && state.plan < Math.max(tools.section.stories.length, 1)) tools.section.plan(state.plan);
  if (state.section) tools.section.set(boxFrom(state.section), { keepPlan: Number.isInteger(state.plan) });
  tools.pressed('section', tools.section.on);
  if (state.sun) api.sun(state.sun);
  const picked = state.picked && objectsByKey(view.root).get(state.picked);
  if (picked && ownMeshes(picked).length > 0) tools.pick.select(picked);
  if (state.walk) {
    tools.walk.toggle(true);
    Object.assign(tools.walk, state.walk);
  }
  // The camera last: the tools above may have moved it.
  const camera = view.camera;
  view.orbitAbout(new Vector3().fromArray(state.camera.up));
  camera.position.fromArray(state.camera.position);
  camera.quaternion.fromArray(state.camera.quaternion);
  camera.fov = state.camera.fov;
  camera.zoom = state.camera.zoom;
  camera.updateProjectionMatrix();
  camera.updateMatrixWorld(true);
  view.controls.target.fromArray(state.target);
  for (const box of document.querySelectorAll('.vexal-box')) {
    const title = box.querySelector('h2')?.textContent;
    if (title === 'Object' && !tools.pick.selected) continue;
    box.hidden = !state.boxes.has(title);
  }
  if (tools.objects.box && !tools.objects.box.element.hidden) tools.pressed('objects', true);
  view.render();
}
