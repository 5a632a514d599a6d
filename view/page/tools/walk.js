// Walk: first person at eye height. W A S D or the arrows move (the left and right arrows
// turn), a drag looks about, Shift hurries; walls stop the walker and floors carry it.
// Esc goes back to orbiting.
import { Euler, Raycaster, Vector3 } from 'three';
import { element } from './ui.js';
import { buildingMeshes, buildingScale, clipFor, isShown } from './scene.js';

// At real size, in metres and metres a second.
const kEyeHeight = 1.6;
const kSpeed = 1.6;
const kHurry = 3;
const kTurn = 1.4; // radians a second, on the arrows
const kKeepOff = 0.3; // how near a wall the eye comes
const kStep = 0.45; // the highest step the walker climbs
const kMoves = {
  w: [1, 0], arrowup: [1, 0], s: [-1, 0], arrowdown: [-1, 0], a: [0, -1], d: [0, 1],
};
const kTurns = { arrowleft: 1, arrowright: -1 };
// The longest step the walk takes at once, in seconds: a slow frame, or a pause (a tab
// away), does not carry the walker on for more than a moment, nor up a stair at a stride.
const kLongestStep = 0.1;
const kSteepest = 1.2; // the walker's pitch either way, in radians

export class Walk {
  constructor(tools) {
    this.name = 'walk';
    // The walker stands where the camera restored puts the eye.
    this.after = ['camera'];
    this.tools = tools;
    this.on = false;
    this.held = new Set();
    this.hurry = false;
    // Whose time the walk goes by: the frames' (a person walking), or, once the page's
    // interface steps it, only the seconds that interface gives, until the walk ends.
    this.timeFromFrames = true;
    this.scale = buildingScale(tools.view);
    this.raycaster = new Raycaster();
    this.pad = this.makePad();
    const canvas = tools.view.renderer.domElement;
    canvas.addEventListener('pointerdown', (e) => this.grab(e), { signal: this.tools.view.signal });
    window.addEventListener('keyup', (e) => this.held.delete(e.key.toLowerCase()), { signal: this.tools.view.signal });
    window.addEventListener('blur', () => this.held.clear(), { signal: this.tools.view.signal });
  }

  get eyeHeight() {
    return kEyeHeight * this.scale;
  }

  // On-screen arrows, held as the keys are: for a tablet.
  makePad() {
    const pad = element('div', null, { id: 'vexal-walkpad', hidden: true });
    const cells = [null, ['▲', 'arrowup'], null, ['◀', 'arrowleft'], ['▼', 'arrowdown'], ['▶', 'arrowright']];
    for (const cell of cells) {
      if (!cell) {
        pad.appendChild(element('span'));
        continue;
      }
      const button = element('button', cell[0], { type: 'button' });
      button.addEventListener('pointerdown', (e) => {
        e.preventDefault();
        this.held.add(cell[1]);
        this.loop();
      }, { signal: this.tools.view.signal });
      for (const end of ['pointerup', 'pointerleave', 'pointercancel']) button.addEventListener(end, () => this.held.delete(cell[1]), { signal: this.tools.view.signal });
      pad.appendChild(button);
    }
    document.body.appendChild(pad);
    return pad;
  }

  toggle(on = !this.on) {
    if (on) this.tools.leavePlan();
    if (on === this.on) return on;
    const { view } = this.tools;
    this.on = on;
    this.pad.hidden = !on;
    view.controls.enabled = !on;
    this.held.clear();
    this.timeFromFrames = true;
    if (on) {
      const eye = view.camera.position.clone();
      const floor = this.floorBelow(eye, Infinity);
      eye.y = (floor ?? view.bounds.min.y) + this.eyeHeight;
      const look = new Euler().setFromQuaternion(view.camera.quaternion, 'YXZ');
      this.yaw = look.y;
      this.pitch = Math.max(-kSteepest, Math.min(kSteepest, look.x));
      view.camera.position.copy(eye);
      this.place();
    } else {
      // Orbit about a point ahead, at the distance of a room.
      const ahead = view.camera.getWorldDirection(new Vector3());
      view.controls.target.copy(view.camera.position).addScaledVector(ahead, 4 * this.scale);
      view.controls.update();
      view.render();
    }
    this.tools.pressed('walk', on);
    return on;
  }

  // Keys while walking; true for those the walk takes.
  key(event) {
    if (!this.on) return false;
    const key = event.key.toLowerCase();
    this.hurry = event.shiftKey;
    if (key === 'escape') {
      this.toggle(false);
      return true;
    }
    if (!(key in kMoves) && !(key in kTurns)) return false;
    event.preventDefault();
    this.held.add(key);
    this.loop();
    return true;
  }

  grab(event) {
    if (!this.on) return;
    const canvas = this.tools.view.renderer.domElement;
    let [x, y] = [event.clientX, event.clientY];
    const move = (e) => {
      this.yaw -= (e.clientX - x) * 0.004;
      this.pitch = Math.max(-kSteepest, Math.min(kSteepest, this.pitch - (e.clientY - y) * 0.004));
      [x, y] = [e.clientX, e.clientY];
      this.tools.view.motion.moving(() => this.place());
    };
    const up = () => {
      canvas.removeEventListener('pointermove', move);
      canvas.removeEventListener('pointerup', up);
    };
    canvas.addEventListener('pointermove', move, { signal: this.tools.view.signal });
    canvas.addEventListener('pointerup', up, { signal: this.tools.view.signal });
  }

  loop() {
    if (this.running || !this.timeFromFrames) return;
    this.running = true;
    let last = performance.now();
    const frame = (now) => {
      if (!this.on || this.held.size === 0 || !this.timeFromFrames) {
        this.running = false;
        return;
      }
      // A frame's time may begin before the key was pressed: that frame moves nothing.
      this.advance(Math.min(Math.max((now - last) / 1000, 0), kLongestStep));
      this.tools.view.motion.moving(() => this.place());
      last = now;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  }

  // The walk moved on by `seconds` of the interface's own time, with the keys held now, in
  // steps no longer than a frame's longest; from then on the frames no longer move it.
  step(seconds) {
    this.timeFromFrames = false;
    const steps = this.on ? Math.ceil(seconds / kLongestStep) : 0;
    for (let i = 0; i < steps; ++i) this.advance(seconds / steps);
    this.place(); // drawn once, where the steps end
    return this.where();
  }

  advance(seconds) {
    let forward = 0;
    let side = 0;
    let turn = 0;
    for (const key of this.held) {
      if (kMoves[key]) {
        forward += kMoves[key][0];
        side += kMoves[key][1];
      }
      turn += kTurns[key] ?? 0;
    }
    this.yaw += turn * kTurn * seconds;
    const along = new Vector3(-Math.sin(this.yaw), 0, -Math.cos(this.yaw));
    const across = new Vector3(-along.z, 0, along.x);
    const step = along.multiplyScalar(forward).addScaledVector(across, side);
    if (step.lengthSq() > 0) {
      step.setLength(kSpeed * this.scale * (this.hurry ? kHurry : 1) * seconds);
      this.move(step);
    }
  }

  // The step as far as nothing stands in its way, at the eye and at the knee; then onto the
  // floor beneath.
  move(step) {
    const { view } = this.tools;
    const eye = view.camera.position;
    const length = step.length();
    const direction = step.clone().normalize();
    const keepOff = kKeepOff * this.scale;
    let free = length;
    for (const lift of [0, this.eyeHeight * 0.7]) {
      const from = eye.clone();
      from.y -= lift;
      const hit = this.first(from, direction, length + keepOff);
      if (hit) free = Math.min(free, hit.distance - keepOff);
    }
    if (free <= 0) return;
    eye.addScaledVector(direction, free);
    // A floor a step above or below carries the walker; a table top does not.
    const standing = eye.y - this.eyeHeight;
    const floor = this.floorBelow(eye, this.eyeHeight + kStep * this.scale);
    if (floor !== null && floor <= standing + kStep * this.scale) eye.y = floor + this.eyeHeight;
  }

  floorBelow(eye, reach) {
    const hit = this.first(eye, new Vector3(0, -1, 0), reach);
    return hit ? hit.point.y : null;
  }

  first(from, direction, far) {
    this.raycaster.set(from, direction);
    this.raycaster.far = far;
    const hits = this.raycaster.intersectObjects(buildingMeshes(this.tools.view.root), false);
    return hits.find((h) => isShown(h.object) && this.tools.keeps(h.point) && !h.object.material.transparent) ?? null;
  }

  place() {
    const { view } = this.tools;
    view.camera.quaternion.setFromEuler(new Euler(this.pitch, this.yaw, 0, 'YXZ'));
    clipFor(view, view.camera.position, this.eyeHeight * 0.05);
    view.render();
  }

  // Whether the walk is on, where the eye is, and how high above the floor.
  where() {
    return { walking: this.on, at: this.tools.view.camera.position.toArray(), eyeHeight: this.eyeHeight };
  }

  // How the walker looks, while walking (where it stands is the camera's); null while not.
  state() {
    return { walk: this.on ? { yaw: this.yaw, pitch: this.pitch } : null };
  }

  // A walk of the state stands where the eye is now, looking as it looked; none ends the
  // walk, and one that does not pass leaves it as it is.
  restore({ walk }) {
    const passes = !!walk && Number.isFinite(walk.yaw) && Number.isFinite(walk.pitch) && Math.abs(walk.pitch) <= kSteepest;
    if (walk === null || passes) this.toggle(false);
    const { view } = this.tools;
    if (!passes || view.inPlan) return;
    const eye = view.camera.position.clone();
    this.toggle(true);
    Object.assign(this, { yaw: walk.yaw, pitch: walk.pitch });
    view.camera.position.copy(eye);
    this.place();
  }

  // A key held lets go: the steps of a view taken away end.
  dispose() {
    this.held.clear();
  }
}
