// Section: a box, its six faces dragged in from the building's bounds, cuts the building
// open. Where it cuts a wall the wall's inside faces show, drawn flat and dark, so that the
// cut reads as a solid wall's section. "Plan" cuts at a story's height and looks down.
import {
  BackSide,
  Box3,
  Box3Helper,
  Color,
  Mesh,
  MeshBasicMaterial,
  Plane,
  Raycaster,
  Sphere,
  SphereGeometry,
  Vector3,
} from 'three';
import { element } from './ui.js';
import {
  boundsOf,
  buildingMeshes,
  buildingScale,
  clipFor,
  deviceCoordinates,
  markHelper,
  nameOf,
  namedChildren,
  ownMeshes,
} from './scene.js';

const kCapColour = 0x3a3f4a;
const kAxes = ['x', 'y', 'z'];
const kFaceNames = { x: ['West', 'East'], y: ['Bottom', 'Top'], z: ['North', 'South'] };
// A plan is cut this far above the floor at real size, as drawings cut it: through the
// windows and doors, below their heads.
const kPlanCut = 1.2;

const kHandleColour = 0xd04020;

// A node that holds meshes of its own is an object, not a group of objects.
function isGroup(object) {
  return !object.isMesh && ownMeshes(object).length === 0;
}

// Sibling groups whose meshes sit one above the other make the building's stories; the
// import names them after the document's stories. The first such set found from the top
// of the tree is taken.
export function findStories(root) {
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

export class Section {
  constructor(tools) {
    this.tools = tools;
    const { view } = tools;
    this.full = view.bounds.clone().expandByScalar(view.bounds.getSize(new Vector3()).length() * 0.01);
    this.cut = this.full.clone();
    this.planes = [0, 1, 2, 3, 4, 5].map(() => new Plane());
    this.on = false;
    // The story of the plan shown, while the cut is a plan's; null for any other cut.
    this.planned = null;
    this.caps = [];
    this.outline = markHelper(new Box3Helper(this.cut, new Color(0xd04020)));
    this.outline.visible = false;
    view.scene.add(this.outline);
    this.handles = this.makeHandles();
    // Before the orbit's own listener: a knob grabbed is no orbit.
    view.renderer.domElement.addEventListener('pointerdown', (e) => this.grab(e), { capture: true });
    this.stories = findStories(view.root);
    this.box = tools.ui.box('Section');
    this.sliders = {};
    const rows = element('div');
    for (const axis of kAxes) {
      kFaceNames[axis].forEach((face, side) => {
        const slider = element('input', null, { type: 'range', min: 0, max: 1000, value: side ? 1000 : 0, ariaLabel: face });
        slider.addEventListener('input', () => this.fromSliders());
        const label = element('label', null);
        label.style.display = 'block';
        label.append(element('span', face, { style: 'display:inline-block;width:52px' }), slider);
        rows.appendChild(label);
        this.sliders[`${axis}${side}`] = slider;
      });
    }
    const plan = element('button', 'Plan');
    plan.addEventListener('click', () => this.plan(0));
    const reset = element('button', 'Whole');
    reset.addEventListener('click', () => this.set(this.full));
    this.storyList = element('select', null, { ariaLabel: 'Story' });
    for (const [i, s] of this.stories.entries()) this.storyList.appendChild(element('option', s.name, { value: i }));
    this.storyList.addEventListener('change', () => this.plan(Number(this.storyList.value)));
    this.box.body.append(rows, plan, ' ', reset);
    if (this.stories.length > 0) this.box.body.append(' ', this.storyList);
  }

  toggle(on = !this.on) {
    this.on = on;
    if (!on) this.planned = null;
    this.box.show(on);
    this.outline.visible = on;
    for (const h of this.handles) h.visible = on;
    this.apply();
    return on;
  }

  // Keeps what is inside the cut: the pick and the measure look through the rest.
  keeps(point) {
    return !this.on || this.cut.containsPoint(point);
  }

  set(box, { keepPlan = false } = {}) {
    if (!keepPlan) this.planned = null;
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
      this.planes[i * 2].set(normal, -min[axis]);
      this.planes[i * 2 + 1].set(normal.clone().negate(), max[axis]);
    });
    const planes = this.on ? this.planes : [];
    this.tools.forEachMaterial((m) => {
      m.clippingPlanes = planes;
      m.needsUpdate = true;
    });
    this.tools.view.renderer.localClippingEnabled = this.on;
    if (this.on && this.caps.length === 0) this.makeCaps();
    this.placeHandles();
    for (const cap of this.caps) cap.visible = this.on;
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
    const rayAt = (e) => {
      raycaster.setFromCamera(deviceCoordinates(canvas, e.clientX, e.clientY), view.camera);
      return raycaster.ray;
    };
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
      view.controls.enabled = !this.tools.walk.on;
    };
    canvas.addEventListener('pointermove', move);
    canvas.addEventListener('pointerup', up);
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
    const bottom = s ? s.bottom : view.bounds.min.y;
    const top = s ? s.top : view.bounds.max.y;
    const height = Math.min(bottom + kPlanCut * scale, (bottom + top) / 2);
    const box = this.full.clone();
    box.max.y = height;
    if (s) box.min.y = Math.max(this.full.min.y, bottom - (top - bottom) * 0.05);
    this.set(box);
    this.planned = story;
    this.tools.leaveWalk();
    this.lookDown(box);
    return height;
  }

  lookDown(box) {
    const { view } = this.tools;
    const camera = view.camera;
    const footprint = view.bounds.clone();
    footprint.max.y = box.max.y;
    const sphere = footprint.getBoundingSphere(new Sphere());
    const centre = footprint.getCenter(new Vector3());
    const vertical = (camera.fov * Math.PI) / 360;
    const horizontal = Math.atan(Math.tan(vertical) * camera.aspect);
    const size = footprint.getSize(new Vector3());
    const reach = Math.max(size.z / 2 / Math.tan(vertical), size.x / 2 / Math.tan(horizontal)) * 1.1;
    const eye = new Vector3(centre.x, box.max.y + reach, centre.z + reach * 1e-4);
    view.orbitAbout(new Vector3(0, 1, 0));
    camera.position.copy(eye);
    view.controls.target.set(centre.x, box.max.y - sphere.radius * 0.01, centre.z);
    camera.lookAt(view.controls.target);
    clipFor(view, eye, reach * 0.5);
    view.controls.update();
    view.render();
  }

  state() {
    return this.on ? { min: this.cut.min.toArray(), max: this.cut.max.toArray() } : null;
  }
}

export function boxFrom(state) {
  return new Box3(new Vector3().fromArray(state.min), new Vector3().fromArray(state.max));
}
