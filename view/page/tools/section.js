// Section: a box, its six faces dragged in from the building's bounds, cuts the building
// open. Where it cuts a wall the wall's inside faces show, drawn flat and dark, so that the
// cut reads as a solid wall's section. "Plan" cuts at a story's height and looks down.
import {
  AlwaysStencilFunc,
  BackSide,
  Box3,
  Box3Helper,
  Color,
  DecrementWrapStencilOp,
  FrontSide,
  IncrementWrapStencilOp,
  Mesh,
  MeshBasicMaterial,
  NotEqualStencilFunc,
  Plane,
  PlaneGeometry,
  Raycaster,
  ReplaceStencilOp,
  Sphere,
  SphereGeometry,
  Vector3,
} from 'three';
import { element } from './ui.js';
import { box as boxOf } from './checks.js';
import {
  boundsOf,
  buildingMeshes,
  buildingScale,
  markHelper,
  nameOf,
  namedChildren,
  ownMeshes,
  rayThrough,
} from './scene.js';

const kCapColour = 0x3a3f4a;
// A plan's cut walls, filled solid where the cut passes through them.
const kPocheColour = 0x2b2f38;
const kTop = 3; // the index of the box's top face among its planes
const kAxes = ['x', 'y', 'z'];
const kFaceNames = { x: ['West', 'East'], y: ['Bottom', 'Top'], z: ['North', 'South'] };
// A plan is cut this far above the floor at real size, as drawings cut it: through the
// windows and doors, below their heads.
const kPlanCut = 1.2;

const kHandleColour = 0xd04020;
// What lies on a face of the cut (a wall where a box from a saved view ends, a sill at a
// plan's height) is kept, all of it: the cut reaches this share of the building's size
// beyond its box, more than the sums of a frame (in single precision) or of a click's ray
// stray by, and far less than a pixel shows. Exactly on the face, a wall would be drawn
// torn and picked or not by the last digit of each sum.
const kFaceReach = 1e-5;

// A node that holds meshes of its own is an object, not a group of objects.
function isGroup(object) {
  return !object.isMesh && ownMeshes(object).length === 0;
}

// The building's stories as its GLB says them: the import marks a story's Nulls (and an
// object that stands for one story) with the story's name, number and elevation in the
// node's extras. Each story once by its name however often the grouping repeats it (by
// material, its Nulls stand under every material's), holding the meshes whose nearest
// mark names it; in the building's order: by elevation, then by number, then by how low
// its meshes stand. Empty where no node names a story.
export function storiesSaid(root) {
  const stories = new Map();
  const number = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : null);
  for (const mesh of buildingMeshes(root)) {
    let o = mesh;
    while (o && o !== root && !(typeof o.userData?.story === 'string' && o.userData.story !== '')) o = o.parent;
    if (!o || o === root) continue;
    const { story: name, elevation, level } = o.userData;
    if (!stories.has(name)) stories.set(name, { name, elevation: null, level: null, bounds: new Box3(), meshes: [] });
    const s = stories.get(name);
    s.elevation ??= number(elevation);
    s.level ??= number(level);
    s.meshes.push(mesh);
    s.bounds.expandByObject(mesh);
  }
  const by = (key) => (a, b) => (a[key] !== null && b[key] !== null ? a[key] - b[key] : 0);
  return [...stories.values()]
    .sort((a, b) => by('elevation')(a, b) || by('level')(a, b) || a.bounds.min.y - b.bounds.min.y)
    .map((s) => ({ name: s.name, bottom: s.bounds.min.y, top: s.bounds.max.y, meshes: s.meshes }));
}

// The stories of a GLB that says none (one saved before the import marked them): sibling
// groups whose meshes sit one above the other, named after the document's stories when
// the import grouped by story. The first such set found from the top of the tree is taken.
export function guessStories(root) {
  const queue = [root];
  while (queue.length > 0) {
    const parent = queue.shift();
    const groups = namedChildren(parent)
      .filter(isGroup)
      .map((o) => ({ object: o, bounds: boundsOf(o) }))
      .filter((g) => !g.bounds.isEmpty());
    if (groups.length >= 2) {
      groups.sort((a, b) => a.bounds.min.y - b.bounds.min.y);
      const height = (g) => g.bounds.max.y - g.bounds.min.y;
      const tallest = Math.max(...groups.map(height));
      // Floors of like height, each standing on the last (a slab may reach a little into
      // the story above): a slab's group under a wall's is no story.
      const stacked = groups.every((g, i) => {
        if (height(g) < tallest * 0.5) return false;
        if (i === 0) return true;
        const below = groups[i - 1].bounds;
        return g.bounds.min.y - below.min.y > (below.max.y - below.min.y) * 0.8;
      });
      if (stacked) return groups.map((g) => ({ name: nameOf(g.object), bottom: g.bounds.min.y, top: g.bounds.max.y }));
    }
    queue.push(...namedChildren(parent).filter(isGroup));
  }
  return [];
}

// The scene's stories as an import's root lists them (`stories` in its node's extras):
// each with its name, number, elevation and its floor's height in the node's frame, so
// that each story is cut from its own floor whatever the grouping (by default an object
// holds one material of every story). In the order of their floors; each name once. A
// story stands from its floor to the next one's, the top story to the building's top.
// Empty where no node lists them.
export function storiesListed(root, top) {
  const found = new Map();
  const number = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : null);
  root.updateWorldMatrix(true, true);
  root.traverse((node) => {
    const list = node.userData?.stories;
    if (!Array.isArray(list)) return;
    for (const s of list) {
      const floor = number(s?.floor);
      if (typeof s?.story !== 'string' || s.story === '' || floor === null || found.has(s.story)) continue;
      const y = node.localToWorld(new Vector3(0, floor, 0)).y;
      found.set(s.story, { name: s.story, bottom: y, elevation: number(s.elevation), level: number(s.level) });
    }
  });
  const stories = [...found.values()].sort((a, b) => a.bottom - b.bottom || (a.level ?? 0) - (b.level ?? 0));
  return stories.map((s, i) => ({ name: s.name, bottom: s.bottom, top: stories[i + 1]?.bottom ?? Math.max(top, s.bottom) }));
}

// The stories the plan offers: those an import's root lists, else those its nodes say,
// else the guess.
export function findStories(root, top) {
  const listed = storiesListed(root, top);
  if (listed.length > 0) return listed;
  const said = storiesSaid(root);
  return said.length > 0 ? said : guessStories(root);
}

export class Section {
  constructor(tools) {
    this.name = 'section';
    this.tools = tools;
    const { view } = tools;
    this.full = view.bounds.clone().expandByScalar(view.bounds.getSize(new Vector3()).length() * 0.01);
    this.cut = this.full.clone();
    this.reach = view.bounds.getSize(new Vector3()).length() * kFaceReach;
    this.planes = [0, 1, 2, 3, 4, 5].map(() => new Plane());
    this.on = false;
    // The story of the plan shown, while the cut is a plan's; null for any other cut.
    this.planned = null;
    this.caps = [];
    this.poche = null; // the plan's fill: { counters, fill }, made on the first plan
    this.outline = markHelper(new Box3Helper(this.cut, new Color(0xd04020)));
    this.outline.visible = false;
    view.scene.add(this.outline);
    this.handles = this.makeHandles();
    // Before the orbit's own listener: a knob grabbed is no orbit.
    view.renderer.domElement.addEventListener('pointerdown', (e) => this.grab(e), { capture: true, signal: this.tools.view.signal });
    this.stories = findStories(view.root, view.bounds.max.y);
    this.box = tools.ui.box('Section');
    this.sliders = {};
    const rows = element('div');
    for (const axis of kAxes) {
      kFaceNames[axis].forEach((face, side) => {
        const slider = element('input', null, { type: 'range', min: 0, max: 1000, value: side ? 1000 : 0, ariaLabel: face });
        slider.addEventListener('input', () => this.fromSliders(), { signal: this.tools.view.signal });
        const label = element('label', null);
        label.style.display = 'block';
        label.append(element('span', face, { style: 'display:inline-block;width:52px' }), slider);
        rows.appendChild(label);
        this.sliders[`${axis}${side}`] = slider;
      });
    }
    const plan = element('button', 'Plan');
    plan.addEventListener('click', () => this.plan(this.picked()), { signal: this.tools.view.signal });
    const reset = element('button', 'Whole');
    reset.addEventListener('click', () => this.set(this.full), { signal: this.tools.view.signal });
    this.storyList = element('select', null, { ariaLabel: 'Story' });
    for (const [i, s] of this.stories.entries()) this.storyList.appendChild(element('option', s.name, { value: i }));
    this.storyList.addEventListener('change', () => this.plan(Number(this.storyList.value)), { signal: this.tools.view.signal });
    this.box.body.append(rows, plan, ' ', reset);
    if (this.stories.length > 0) this.box.body.append(' ', this.storyList);
  }

  // The story the picker shows: the one the Plan button and `L` plan.
  picked() {
    const i = Number(this.storyList.value);
    return Number.isInteger(i) && i >= 0 && i < this.stories.length ? i : 0;
  }

  toggle(on = !this.on) {
    this.on = on;
    if (!on) this.leavePlan();
    this.box.show(on);
    this.showHelpers();
    this.apply();
    return on;
  }

  // The box's outline and knobs, while a box is cut and no plan drawn.
  showHelpers() {
    const shown = this.on && this.planned === null;
    this.outline.visible = shown;
    for (const h of this.handles) h.visible = shown;
  }

  // The plan's camera put away; the cut stays.
  leavePlan() {
    const was = this.planned !== null;
    this.planned = null;
    this.tools.view.leavePlan();
    this.showHelpers();
    if (was) this.apply();
  }

  // The name of the plan's story: the story's own, else the building's ground level.
  planName() {
    if (this.planned === null) return null;
    return this.stories[this.planned]?.name ?? 'Ground level';
  }

  // Keeps what the cut draws: the pick and the measure look through the rest.
  keeps(point) {
    if (!this.on) return true;
    const { min, max } = this.cut;
    return kAxes.every((axis) => point[axis] >= min[axis] - this.reach && point[axis] <= max[axis] + this.reach);
  }

  set(box, { keepPlan = false } = {}) {
    if (!keepPlan && this.planned !== null) this.leavePlan();
    this.cut.copy(box);
    if (!this.on) this.toggle(true);
    else this.apply();
    this.toSliders();
  }

  fromSliders() {
    for (const axis of kAxes) {
      const [lo, hi] = [this.full.min[axis], this.full.max[axis]];
      const a = lo + ((hi - lo) * this.sliders[`${axis}0`].value) / 1000;
      const b = lo + ((hi - lo) * this.sliders[`${axis}1`].value) / 1000;
      this.cut.min[axis] = Math.min(a, b);
      this.cut.max[axis] = Math.max(a, b);
    }
    this.apply();
  }

  toSliders() {
    for (const axis of kAxes) {
      const [lo, hi] = [this.full.min[axis], this.full.max[axis]];
      const share = (v) => Math.round(((v - lo) / (hi - lo || 1)) * 1000);
      this.sliders[`${axis}0`].value = share(this.cut.min[axis]);
      this.sliders[`${axis}1`].value = share(this.cut.max[axis]);
    }
  }

  apply() {
    const { min, max } = this.cut;
    kAxes.forEach((axis, i) => {
      const normal = new Vector3();
      normal[axis] = 1;
      this.planes[i * 2].set(normal, -min[axis] + this.reach);
      this.planes[i * 2 + 1].set(normal.clone().negate(), max[axis] + this.reach);
    });
    const planes = this.on ? this.planes : [];
    this.tools.forEachMaterial((m) => {
      m.clippingPlanes = planes;
      m.needsUpdate = true;
    });
    this.tools.view.renderer.localClippingEnabled = this.on;
    if (this.on && this.caps.length === 0) this.makeCaps();
    if (this.planned !== null && !this.poche) this.makePoche();
    this.placeHandles();
    for (const cap of this.caps) cap.visible = this.on;
    if (this.poche) {
      const shown = this.on && this.planned !== null;
      for (const counter of this.poche.counters) counter.visible = shown;
      this.poche.fill.visible = shown;
      const centre = this.cut.getCenter(new Vector3());
      this.poche.fill.position.set(centre.x, this.cut.max.y, centre.z);
    }
    this.tools.view.render();
  }

  // A knob on each face of the box, dragged along the face's normal to move it. A pick
  // or a measure never meets them: they are helpers, raycast by the drag alone.
  makeHandles() {
    const radius = this.full.getBoundingSphere(new Sphere()).radius * 0.025;
    const geometry = new SphereGeometry(radius, 16, 8);
    const material = new MeshBasicMaterial({ color: kHandleColour, depthTest: false, toneMapped: false });
    const handles = [];
    kAxes.forEach((axis, i) => {
      for (const side of [0, 1]) {
        const handle = new Mesh(geometry, material);
        handle.userData.vexalHelper = true;
        handle.userData.face = { axis, side };
        handle.renderOrder = 11;
        handle.visible = false;
        handles.push(handle);
        this.tools.view.scene.add(handle);
      }
    });
    return handles;
  }

  placeHandles() {
    const centre = this.cut.getCenter(new Vector3());
    for (const h of this.handles) {
      const { axis, side } = h.userData.face;
      h.position.copy(centre);
      h.position[axis] = side ? this.cut.max[axis] : this.cut.min[axis];
    }
  }

  grab(event) {
    if (!this.on || event.button !== 0) return;
    const { view } = this.tools;
    const canvas = view.renderer.domElement;
    const raycaster = new Raycaster();
    const rayAt = (e) => rayThrough(raycaster, canvas, view.camera, e.clientX, e.clientY);
    const hit = rayAt(event) && raycaster.intersectObjects(this.handles, false)[0];
    if (!hit) return;
    event.stopImmediatePropagation();
    const { axis, side } = hit.object.userData.face;
    const normal = new Vector3();
    normal[axis] = 1;
    const knob = hit.object.position.clone();
    view.controls.enabled = false;
    canvas.setPointerCapture?.(event.pointerId);
    const move = (e) => {
      // Where the pointer's ray passes nearest the face's normal through the knob.
      const ray = rayAt(e);
      const toward = new Vector3();
      const along = new Vector3();
      const reach = this.full.getSize(new Vector3()).length() * 10;
      ray.distanceSqToSegment(knob.clone().addScaledVector(normal, -reach), knob.clone().addScaledVector(normal, reach), toward, along);
      const v = Math.min(Math.max(along[axis], this.full.min[axis]), this.full.max[axis]);
      if (side) this.cut.max[axis] = Math.max(v, this.cut.min[axis]);
      else this.cut.min[axis] = Math.min(v, this.cut.max[axis]);
      this.toSliders();
      this.apply();
    };
    const up = () => {
      canvas.removeEventListener('pointermove', move);
      canvas.removeEventListener('pointerup', up);
      view.controls.enabled = !this.tools.walking();
    };
    canvas.addEventListener('pointermove', move, { signal: this.tools.view.signal });
    canvas.addEventListener('pointerup', up, { signal: this.tools.view.signal });
  }

  // The plan's poché, as a stencil counts it: below the cut, each solid's back faces count
  // up and its front faces down, so that where the cut passes through a solid the count
  // is not zero; a plane at the cut's height is drawn dark there alone. Every face below
  // the cut counts, those below the box's bottom too: a slab the bottom cuts through
  // would count its top and not its bottom, and leave the walls on it hollow.
  makePoche() {
    const counting = (side, op) =>
      new MeshBasicMaterial({
        side,
        clippingPlanes: this.planes.filter((_, i) => i !== kTop - 1),
        colorWrite: false,
        depthWrite: false,
        depthTest: false,
        stencilWrite: true,
        stencilFunc: AlwaysStencilFunc,
        stencilFail: op,
        stencilZFail: op,
        stencilZPass: op,
      });
    const materials = [counting(BackSide, IncrementWrapStencilOp), counting(FrontSide, DecrementWrapStencilOp)];
    const counters = [];
    for (const mesh of buildingMeshes(this.tools.view.root)) {
      if ((Array.isArray(mesh.material) ? mesh.material : [mesh.material]).some((m) => m.transparent)) continue;
      for (const material of materials) {
        const counter = markHelper(new Mesh(mesh.geometry, material));
        counter.renderOrder = 20;
        counter.frustumCulled = mesh.frustumCulled;
        mesh.add(counter);
        counters.push(counter);
      }
    }
    const size = this.full.getSize(new Vector3());
    const fill = markHelper(
      new Mesh(
        new PlaneGeometry(size.x, size.z),
        new MeshBasicMaterial({
          color: kPocheColour,
          toneMapped: false,
          clippingPlanes: this.planes.filter((_, i) => i !== kTop && i !== kTop - 1),
          stencilWrite: true,
          stencilRef: 0,
          stencilFunc: NotEqualStencilFunc,
          stencilFail: ReplaceStencilOp,
          stencilZFail: ReplaceStencilOp,
          stencilZPass: ReplaceStencilOp,
        }),
      ),
    );
    fill.rotation.x = -Math.PI / 2;
    fill.renderOrder = 21;
    // The count is the frame's own.
    fill.onAfterRender = (renderer) => renderer.clearStencil();
    this.tools.view.scene.add(fill);
    this.poche = { counters, fill };
  }

  // Each mesh's back faces, flat and dark, seen only through the cut.
  makeCaps() {
    const material = new MeshBasicMaterial({ color: kCapColour, side: BackSide, clippingPlanes: this.planes, toneMapped: false });
    for (const mesh of buildingMeshes(this.tools.view.root)) {
      if ((Array.isArray(mesh.material) ? mesh.material : [mesh.material]).some((m) => m.transparent)) continue;
      const cap = markHelper(new Mesh(mesh.geometry, material));
      mesh.add(cap);
      this.caps.push(cap);
    }
  }

  // The cut through a story (the first where the hierarchy has none: the building's own
  // floor), and the view straight down onto it. Returns the height of the cut.
  plan(story = 0) {
    const { view } = this.tools;
    const scale = buildingScale(view);
    const s = this.stories[story];
    if (s) this.storyList.value = String(story);
    const bottom = s ? s.bottom : view.bounds.min.y;
    const top = s ? s.top : view.bounds.max.y;
    const height = Math.min(bottom + kPlanCut * scale, (bottom + top) / 2);
    const box = this.full.clone();
    box.max.y = height;
    if (s) box.min.y = Math.max(this.full.min.y, bottom - (top - bottom) * 0.05);
    this.set(box);
    this.planned = story;
    this.showHelpers();
    this.apply();
    this.tools.leaveWalk();
    this.lookDown(box);
    return height;
  }

  // The plan drawn as plans are: orthographic, straight down onto the cut, north up, the
  // whole footprint in the window.
  lookDown(box) {
    const { view } = this.tools;
    const footprint = view.bounds.clone();
    footprint.max.y = box.max.y;
    const centre = footprint.getCenter(new Vector3());
    centre.y = box.max.y;
    const size = footprint.getSize(new Vector3());
    const aspect = window.innerWidth / Math.max(1, window.innerHeight);
    const radius = view.radius();
    view.showPlan(centre, Math.max(size.z, size.x / aspect) * 1.1, Math.max(view.bounds.max.y, box.max.y) + radius);
    view.render();
  }

  // The box cut as {min, max}, or null where none is.
  cutBox() {
    return this.on ? { min: this.cut.min.toArray(), max: this.cut.max.toArray() } : null;
  }

  // The box, and the story of the plan shown (null for none).
  state() {
    return { section: this.cutBox(), plan: this.planned };
  }

  // The plan first, then the box: a plan's own box may be kept as the state has it.
  restore({ section, plan }) {
    if (plan === null) this.tools.leavePlan();
    if (plan === null || Number.isInteger(plan)) {
      if (plan !== null && plan >= 0 && plan < Math.max(this.stories.length, 1)) this.plan(plan);
      else if (section === null) this.toggle(false);
    }
    const cut = boxOf(section, this.tools.reach());
    if (cut) this.set(cut, { keepPlan: plan !== null });
    this.tools.pressed('section', this.on);
  }

  // Its caps, poché and knobs are in the scene, and go with the view's.
  dispose() {}
}

export function boxFrom(state) {
  return new Box3(new Vector3().fromArray(state.min), new Vector3().fromArray(state.max));
}
