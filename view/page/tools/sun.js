// Sun and shadows: the sun where a date and a solar time put it over a latitude, turned by
// the building's north (or the scene's own sun, where it has one), casting shadows onto
// the building and onto a plain ground under it; the sky's soft light stays.
import {
  Box3,
  DirectionalLight,
  MathUtils,
  Mesh,
  MeshStandardMaterial,
  PCFShadowMap,
  PlaneGeometry,
  Sphere,
  Vector3,
} from 'three';
import { element } from './ui.js';
import { buildingMeshes, markHelper } from './scene.js';

const kLatitude = 48;
// The ground reaches as far as the building's shadow when the sun stands this high; a
// lower sun's shadow runs on to the ground's edge, and the shadow's frustum follows it
// there at any height.
const kLowestSun = MathUtils.degToRad(5);
const kGroundColour = 0xb4b1a4;
// How far the ground reaches: this many times as far from the building as its farthest
// camera stands (the overview's eye stands about three radii off), so that a camera
// looking across it sees it run on nearly to the horizon.
const kBeyondCameras = 20;
const kOverviewReach = 3;
const kFieldNames = ['date', 'time', 'latitude', 'north'];
const kDate = /^(\d{4})-(\d{2})-(\d{2})$/;
const kTime = /^(\d{2}):(\d{2})$/;

// A day of the calendar, as a date field writes it.
function isDate(value) {
  const match = typeof value === 'string' && kDate.exec(value);
  if (!match) return false;
  const [y, m, d] = match.slice(1).map(Number);
  const day = new Date(Date.UTC(y, m - 1, d));
  return day.getUTCFullYear() === y && day.getUTCMonth() === m - 1 && day.getUTCDate() === d;
}

// A time of the day, as a time field writes it.
function isTime(value) {
  const match = typeof value === 'string' && kTime.exec(value);
  return !!match && Number(match[1]) < 24 && Number(match[2]) < 60;
}

// The settings of a state that pass; null where none does.
function settingsOf(value) {
  if (!value || typeof value !== 'object') return null;
  const out = {};
  if (isDate(value.date)) out.date = value.date;
  if (isTime(value.time)) out.time = value.time;
  if (Number.isFinite(value.latitude) && Math.abs(value.latitude) <= 90) out.latitude = value.latitude;
  if (Number.isFinite(value.north) && Math.abs(value.north) <= 360) out.north = value.north;
  if (typeof value.own === 'boolean') out.own = value.own;
  return Object.keys(out).length > 0 ? out : null;
}

// The sun's elevation and azimuth (clockwise from north), in radians, at a solar time in
// hours on a day of the year: the declination's cosine fit and the hour angle, good to a
// degree or so, which is what a shadow study wants.
export function solarPosition(dayOfYear, hours, latitudeDegrees) {
  const latitude = MathUtils.degToRad(latitudeDegrees);
  const declination = MathUtils.degToRad(-23.44) * Math.cos(((2 * Math.PI) / 365) * (dayOfYear + 10));
  const hourAngle = MathUtils.degToRad(15 * (hours - 12));
  const sinElevation =
    Math.sin(latitude) * Math.sin(declination) + Math.cos(latitude) * Math.cos(declination) * Math.cos(hourAngle);
  const elevation = Math.asin(Math.max(-1, Math.min(1, sinElevation)));
  const fromSouth = Math.atan2(
    Math.sin(hourAngle),
    Math.cos(hourAngle) * Math.sin(latitude) - Math.tan(declination) * Math.cos(latitude),
  );
  return { elevation, azimuth: (fromSouth + 3 * Math.PI) % (2 * Math.PI) };
}

// The direction towards the sun in the scene: north is -Z turned clockwise (seen from
// above) by `north` degrees, east a quarter turn clockwise from it.
export function sunDirection({ elevation, azimuth }, northDegrees = 0) {
  const bearing = azimuth + MathUtils.degToRad(northDegrees);
  return new Vector3(
    Math.cos(elevation) * Math.sin(bearing),
    Math.sin(elevation),
    -Math.cos(elevation) * Math.cos(bearing),
  ).normalize();
}

function dayOfYear(date) {
  const [y, m, d] = date.split('-').map(Number);
  return Math.round((Date.UTC(y, m - 1, d) - Date.UTC(y, 0, 0)) / 86400000);
}

function hoursOf(time) {
  const [h, m] = time.split(':').map(Number);
  return h + (m || 0) / 60;
}

export class Sun {
  constructor(tools) {
    this.name = 'sun';
    this.tools = tools;
    const { view } = tools;
    this.on = false;
    this.sceneSuns = [];
    view.root.traverse((o) => {
      if (o.isDirectionalLight) this.sceneSuns.push(o);
    });
    this.settings = { date: '2026-06-21', time: '15:00', latitude: kLatitude, north: 0, own: this.sceneSuns.length > 0 };
    const sphere = view.bounds.getBoundingSphere(new Sphere());
    this.sphere = sphere;
    // The scene's own sun's light; without one, as much as the page's exposure is set for
    // (an interior lit by lamps alone is not drowned by it, nor left dark).
    this.intensity = this.sceneSuns[0]?.intensity ?? view.lighting?.illuminance ?? Math.PI;
    this.light = new DirectionalLight(0xfff4e0, this.intensity);
    this.light.castShadow = true;
    this.light.shadow.mapSize.set(2048, 2048);
    this.light.shadow.bias = -0.0005;
    this.light.shadow.normalBias = sphere.radius * 0.002;
    this.light.visible = false;
    view.scene.add(this.light, this.light.target);
    // The shadows fall on a square of ground about the building, as far out as its shadow
    // at the lowest sun the ground is made for; the ground itself reaches on well beyond
    // every camera of the scene and the overview, so that none sees its edge before it.
    const { min, max } = view.bounds;
    const height = max.y - min.y;
    const half = Math.max(max.x - min.x, max.z - min.z) / 2 + height / Math.tan(kLowestSun);
    const centre = view.bounds.getCenter(new Vector3());
    const square = (h) => new Box3(new Vector3(centre.x - h, min.y, centre.z - h), new Vector3(centre.x + h, min.y, centre.z + h));
    this.groundBox = square(half);
    let farthest = sphere.radius * kOverviewReach;
    for (const camera of view.cameras) {
      const eye = camera.getWorldPosition(new Vector3());
      farthest = Math.max(farthest, Math.abs(eye.x - centre.x), Math.abs(eye.z - centre.z));
    }
    const reach = Math.max(half, farthest * kBeyondCameras);
    this.groundReach = square(reach);
    const material = new MeshStandardMaterial({ color: kGroundColour, roughness: 1, metalness: 0 });
    this.ground = markHelper(new Mesh(new PlaneGeometry(reach * 2, reach * 2), material));
    this.ground.rotation.x = -Math.PI / 2;
    this.ground.position.set(centre.x, min.y - sphere.radius * 1e-4, centre.z);
    this.ground.receiveShadow = true;
    this.ground.visible = false;
    view.scene.add(this.ground);
    this.box = tools.ui.box('Sun');
    this.form = this.makeForm();
  }

  makeForm() {
    const inputs = {};
    // A date, a time, a latitude or a north typed in is the computed sun's: the scene's own
    // gives way to it, and its box says so.
    const field = (name, text, attributes) => {
      const input = element('input', null, { ...attributes, ariaLabel: text });
      input.addEventListener('input', () => this.fromForm(name), { signal: this.tools.view.signal });
      const label = element('label', null);
      label.style.display = 'block';
      if (attributes.type === 'checkbox') label.append(input, ` ${text}`);
      else label.append(element('span', text, { style: 'display:inline-block;width:70px' }), input);
      this.box.body.appendChild(label);
      inputs[name] = input;
    };
    field('date', 'Date', { type: 'date', value: this.settings.date });
    field('time', 'Solar time', { type: 'time', value: this.settings.time });
    field('latitude', 'Latitude', { type: 'number', min: -90, max: 90, step: 1, value: this.settings.latitude });
    field('north', 'North', { type: 'number', min: -360, max: 360, step: 5, value: this.settings.north, title: 'Degrees clockwise from straight up the screen in a plan' });
    if (this.sceneSuns.length > 0) {
      field('own', "The scene's sun", { type: 'checkbox', checked: this.settings.own });
    }
    this.note = element('p');
    this.box.body.appendChild(this.note);
    return inputs;
  }

  fromForm(changed) {
    const f = this.form;
    if (changed === 'own') {
      this.set({ own: f.own.checked });
      return;
    }
    const values = {
      date: f.date.value || this.settings.date,
      time: f.time.value || this.settings.time,
      latitude: MathUtils.clamp(Number(f.latitude.value) || 0, -90, 90),
      north: Number(f.north.value) || 0,
    };
    this.set({ [changed]: values[changed] });
  }

  toggle(on = !this.on) {
    this.on = on;
    const { view } = this.tools;
    this.box.show(on);
    view.renderer.shadowMap.enabled = on;
    view.renderer.shadowMap.type = PCFShadowMap;
    for (const mesh of buildingMeshes(view.root)) mesh.castShadow = mesh.receiveShadow = on;
    this.tools.forEachMaterial((m) => (m.needsUpdate = true));
    this.ground.material.needsUpdate = true;
    this.ground.visible = on;
    // The far plane reaches the ground's edge while it is shown: cut at the building's
    // far side, the ground would end in a line across the view.
    view.reach = on ? this.groundReach : null;
    this.light.visible = on;
    // The scene's suns give way to this one, which casts the shadows.
    for (const s of this.sceneSuns) s.visible = !on;
    view.lighting?.castShadows(on);
    this.place();
    return on;
  }

  // A date, a time, a latitude or a north asked for is the computed sun's, unless the
  // scene's own is asked for with it.
  set(settings) {
    const computed = kFieldNames.some((name) => name in settings);
    Object.assign(this.settings, computed && !('own' in settings) ? { own: false } : {}, settings);
    if (this.form.own) this.form.own.checked = this.settings.own;
    for (const name of kFieldNames) {
      // The field being typed into keeps what is typed.
      if (name in settings && document.activeElement !== this.form[name]) this.form[name].value = this.settings[name];
    }
    if (!this.on) this.toggle(true);
    else this.place();
    return this.position();
  }

  // The building's north, degrees clockwise (the north arrow's).
  north() {
    return this.settings.north || 0;
  }

  // The sun's settings while it is shown, else null.
  state() {
    return { sun: this.on ? { ...this.settings } : null };
  }

  restore({ sun }) {
    if (sun === null) this.toggle(false);
    else {
      const settings = settingsOf(sun);
      if (settings) this.set(settings);
    }
    this.tools.pressed('sun', this.on);
  }

  // Its light and ground are in the scene, and go with the view's.
  dispose() {}

  // The direction to the sun now: the scene's own, or the date's and time's.
  direction() {
    if (this.settings.own && this.sceneSuns.length > 0) {
      const s = this.sceneSuns[0];
      s.updateWorldMatrix(true, false);
      // A directional light shines along its -Z.
      return new Vector3(0, 0, 1).transformDirection(s.matrixWorld).normalize();
    }
    const { date, time, latitude, north } = this.settings;
    return sunDirection(solarPosition(dayOfYear(date), hoursOf(time), latitude), north);
  }

  position() {
    const d = this.direction();
    return { direction: d.toArray(), elevation: MathUtils.radToDeg(Math.asin(d.y)) };
  }

  place() {
    const { view } = this.tools;
    const d = this.direction();
    const below = d.y <= 0;
    this.light.intensity = below ? 0 : this.intensity;
    if (!below) this.fitShadow(d);
    const whose = this.settings.own && this.sceneSuns.length > 0 ? "The scene's sun" : 'The sun of the date and time';
    this.note.textContent = below ? `${whose} is below the horizon.` : `${whose} stands ${this.position().elevation.toFixed(0)}° high.`;
    view.render();
  }

  // The shadow's frustum, seen from the sun, around the building and its shadow on the
  // ground as far as the ground reaches: a long winter shadow is drawn to its end, a
  // noon shadow keeps the map's detail for the building.
  fitShadow(d) {
    const { bounds } = this.tools.view;
    const ground = this.groundBox.min.y;
    const corners = (box) =>
      [0, 1, 2, 3, 4, 5, 6, 7].map(
        (i) => new Vector3(i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y, i & 4 ? box.max.z : box.min.z),
      );
    const building = corners(bounds);
    const shadow = building.map((p) => p.clone().addScaledVector(d, -(p.y - ground) / d.y));
    const reach = this.groundBox.getSize(new Vector3()).length() + bounds.getSize(new Vector3()).length();
    const light = this.light;
    light.target.position.copy(this.sphere.center);
    light.position.copy(this.sphere.center).addScaledVector(d, reach);
    light.updateMatrixWorld();
    light.target.updateMatrixWorld();
    const camera = light.shadow.camera;
    camera.position.copy(light.position);
    camera.lookAt(light.target.position);
    camera.updateMatrixWorld();
    const toLight = (points) => new Box3().setFromPoints(points.map((p) => p.clone().applyMatrix4(camera.matrixWorldInverse)));
    // What the shadow may cover, and what the ground holds: the frustum is where both are.
    const cast = toLight([...building, ...shadow]);
    const held = toLight([...building, ...corners(this.groundBox)]);
    const fit = cast.intersect(held);
    const margin = this.sphere.radius * 0.02;
    Object.assign(camera, {
      left: fit.min.x - margin,
      right: fit.max.x + margin,
      bottom: fit.min.y - margin,
      top: fit.max.y + margin,
      near: Math.max(-held.max.z - margin, 0),
      far: -held.min.z + margin,
    });
    camera.updateProjectionMatrix();
  }
}
