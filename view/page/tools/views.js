// The view as a presenter set it up, as one plain object: the camera, the section box or
// plan, the hidden layers and objects, the chosen object and the sun. It is what a saved
// view keeps, what a link carries and what a page that swaps its building hands on; a
// state comes from a stranger (a link, a file), so every field is checked before it is
// used, and a field that does not pass is left as the page has it.
import { Box3, Vector3 } from 'three';
import { ownMeshes } from './scene.js';

const kLongestName = 1000;

function point(value) {
  if (!Array.isArray(value) || value.length !== 3 || !value.every(Number.isFinite)) return null;
  return new Vector3().fromArray(value);
}

function text(value) {
  return typeof value === 'string' && value.length <= kLongestName ? value : null;
}

function names(value, known) {
  if (!Array.isArray(value)) return null;
  return value.filter((name) => text(name) !== null && known(name));
}

function box(value) {
  if (!value || typeof value !== 'object') return null;
  const [min, max] = [point(value.min), point(value.max)];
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
  for (const [object, row] of tools.objects.rows) if (!object.visible) hiddenObjects.push(row.name.textContent);
  return {
    camera: {
      index: view.current,
      eye: camera.position.toArray(),
      target: controls.target.toArray(),
      up: camera.up.toArray(),
      fov: camera.fov,
    },
    section: tools.section.state(),
    plan: tools.section.planned,
    hiddenLayers: [...view.hiddenLayers],
    hiddenObjects,
    picked: tools.pick.info()?.name ?? null,
    sun: tools.sun.on ? { ...tools.sun.settings } : null,
  };
}

export function restoreViewState(tools, state) {
  if (!state || typeof state !== 'object') throw new Error('a view is an object');
  const { view } = tools;
  tools.leaveWalk();
  const hiddenLayers = names(state.hiddenLayers, (name) => view.layers.has(name));
  if (hiddenLayers) for (const name of view.layers.keys()) view.setLayer(name, !hiddenLayers.includes(name));
  const hiddenObjects = names(state.hiddenObjects, (name) => tools.objects.find(name) !== null);
  if (hiddenObjects) {
    for (const [object, row] of tools.objects.rows) {
      const name = row.name.textContent;
      if (object.visible === hiddenObjects.includes(name)) tools.objects.setVisible(name, !hiddenObjects.includes(name));
    }
  }
  if (state.plan === null || Number.isInteger(state.plan)) {
    if (state.plan !== null && state.plan >= 0 && state.plan < Math.max(tools.section.stories.length, 1)) {
      tools.section.plan(state.plan);
    } else if (state.section === null) {
      tools.section.toggle(false);
    }
  }
  const cut = box(state.section);
  if (cut) tools.section.set(cut, { keepPlan: state.plan !== null });
  tools.pressed('section', tools.section.on);
  if (state.sun === null) tools.sun.toggle(false);
  else if (state.sun !== undefined) {
    const settings = sunSettings(state.sun);
    if (settings) tools.sun.set(settings);
  }
  tools.pressed('sun', tools.sun.on);
  restoreCamera(view, state.camera);
  if (state.picked === null) tools.pick.select(null);
  else if (text(state.picked) !== null) {
    const object = tools.objects.find(state.picked);
    if (object && ownMeshes(object).length > 0) tools.pick.select(object);
  }
  view.render();
  return viewState(tools);
}

function restoreCamera(view, camera) {
  if (!camera || typeof camera !== 'object') return;
  const [eye, target, up] = [point(camera.eye), point(camera.target), point(camera.up)];
  if (!eye || !target || eye.distanceTo(target) <= 0) return;
  const index = camera.index;
  if (Number.isInteger(index) && index >= -1 && index < view.cameras.length) view.current = index;
  view.orbitAbout(up && up.lengthSq() > 0 ? up.normalize() : new Vector3(0, 1, 0));
  if (Number.isFinite(camera.fov) && camera.fov > 0 && camera.fov < 180) view.camera.fov = camera.fov;
  view.camera.position.copy(eye);
  view.controls.target.copy(target);
  view.camera.lookAt(target);
  view.camera.updateProjectionMatrix();
  view.controls.update();
  // The controls' update puts the eye back from its angles, a rounding away from where it
  // was kept: the view restored is the one saved, to the last digit.
  view.camera.position.copy(eye);
  view.camera.lookAt(target);
}
