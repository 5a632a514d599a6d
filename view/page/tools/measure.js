// Measure: two clicks on the building's surfaces, each drawn to a corner or an edge within
// a few pixels of it, give the distance between them; each point's height above the
// ground is shown beside. Where the GLB says the scale the import drew the building at,
// lengths are the building's real ones with the drawing's scale beside them ("13.210 m
// at 1:100"), as an architect reads a model; else in the document's unit and in metres.
import { BufferGeometry, Float32BufferAttribute, Line, LineBasicMaterial, Points, PointsMaterial, Raycaster, Vector3 } from 'three';
import { element, table } from './ui.js';
import { hitAt, markHelper, rayThrough, toScreen } from './scene.js';
import { point } from './checks.js';

const kVertexPixels = 10;
const kEdgePixels = 7;
const kSnaps = new Set(['corner', 'edge', 'surface']);
// Metres per unit of the units the document may name; the GLB itself is in metres.
const kUnits = { km: 1000, m: 1, cm: 0.01, mm: 0.001, um: 1e-6, nm: 1e-9, mi: 1609.344, yd: 0.9144, ft: 0.3048, in: 0.0254 };

// The document's unit where the scene names it (the GLB save names it where one of the
// document's units is one of these); metres, the GLB's own, where it does not.
export function documentUnit(root) {
  const named = [root.userData?.unit, root.children[0]?.userData?.unit].find((u) => typeof u === 'string' && u in kUnits);
  const unit = named ?? 'm';
  return { unit, metres: kUnits[unit] };
}

// The decimals a length in a unit is worth: a tenth of a millimetre.
function decimals(metresPerUnit) {
  return Math.max(0, Math.min(6, Math.ceil(-Math.log10(1e-4 / metresPerUnit))));
}

// How many times its real size the building is drawn, where the scene says it (the GLB
// save writes the import's scale as `buildingScale`); null where it does not.
export function drawnScale(root) {
  const said = [root.userData?.buildingScale, root.children[0]?.userData?.buildingScale].map(Number).find((s) => Number.isFinite(s) && s > 0);
  return said ?? null;
}

// A drawing's scale as an architect writes it: 1:100 for a hundredth, 20:1 for twenty
// times the real size.
export function scaleText(drawn) {
  const ratio = (r) => String(Number(r.toPrecision(6)));
  return drawn <= 1 ? `1:${ratio(1 / drawn)}` : `${ratio(drawn)}:1`;
}

function closestOnSegment(ray, a, b) {
  const point = new Vector3();
  ray.distanceSqToSegment(a, b, null, point);
  return point;
}

export class Measure {
  constructor(tools) {
    this.name = 'measure';
    this.tools = tools;
    this.points = [];
    this.unit = documentUnit(tools.view.root);
    this.drawn = drawnScale(tools.view.root);
    this.box = tools.ui.box('Measure');
    const geometry = new BufferGeometry();
    geometry.setAttribute('position', new Float32BufferAttribute(new Float32Array(6), 3));
    this.line = markHelper(new Line(geometry, new LineBasicMaterial({ color: 0xe0301e, depthTest: false })));
    this.dots = markHelper(new Points(geometry, new PointsMaterial({ color: 0xe0301e, size: 8, sizeAttenuation: false, depthTest: false })));
    this.line.renderOrder = this.dots.renderOrder = 10;
    this.line.visible = this.dots.visible = false;
    tools.view.scene.add(this.line, this.dots);
    this.on = false;
  }

  toggle(on = !this.on) {
    this.on = on;
    if (!on) this.clear();
    this.box.show(on);
    this.show();
    return on;
  }

  clear() {
    this.points = [];
    this.draw();
  }

  // The points while measuring, each where it is and how it snapped; null while not.
  state() {
    return { measure: this.on ? this.points.map((p) => ({ at: p.point.toArray(), snapped: p.kind })) : null };
  }

  restore({ measure }) {
    if (measure === null) {
      if (this.on) this.tools.pressed('measure', this.toggle(false));
      return;
    }
    const points = this.pointsOf(measure);
    if (!points) return;
    this.tools.pressed('measure', this.toggle(true));
    this.points = points;
    this.draw();
  }

  // A state's points: up to two, each a point near the building and how it snapped.
  pointsOf(value) {
    if (!Array.isArray(value) || value.length > 2) return null;
    const within = this.tools.reach();
    const points = value.map((p) => (p && typeof p === 'object' && kSnaps.has(p.snapped) ? { point: point(p.at, within), kind: p.snapped } : null));
    return points.every((p) => p?.point) ? points : null;
  }

  // Its line and points are in the scene, and go with the view's.
  dispose() {}

  // The point a click at a window point takes: a corner of the face hit within a few
  // pixels, else the nearest point of one of its edges, else the surface itself.
  snap(clientX, clientY) {
    const hit = hitAt(this.tools, clientX, clientY);
    if (!hit || !hit.face) return null;
    const { view } = this.tools;
    const canvas = view.renderer.domElement;
    const position = hit.object.geometry.attributes.position;
    const corners = [hit.face.a, hit.face.b, hit.face.c].map((i) =>
      new Vector3().fromBufferAttribute(position, i).applyMatrix4(hit.object.matrixWorld),
    );
    const pixels = (p) => toScreen(canvas, view.camera, p).distanceTo({ x: clientX, y: clientY });
    let best = null;
    for (const c of corners) {
      const d = pixels(c);
      if (d <= kVertexPixels && (!best || d < best.d)) best = { d, point: c, kind: 'corner' };
    }
    if (best) return best;
    const ray = this.ray(clientX, clientY);
    for (let i = 0; i < 3; ++i) {
      const p = closestOnSegment(ray, corners[i], corners[(i + 1) % 3]);
      const d = pixels(p);
      if (d <= kEdgePixels && (!best || d < best.d)) best = { d, point: p, kind: 'edge' };
    }
    return best ?? { d: 0, point: hit.point.clone(), kind: 'surface' };
  }

  ray(clientX, clientY) {
    const { view } = this.tools;
    return rayThrough(new Raycaster(), view.renderer.domElement, view.camera, clientX, clientY);
  }

  // A click while measuring: the first point, then the second; a third starts anew.
  at(clientX, clientY) {
    const snapped = this.snap(clientX, clientY);
    if (!snapped) return this.result();
    if (this.points.length >= 2) this.points = [];
    this.points.push(snapped);
    this.draw();
    return this.result();
  }

  ground() {
    return this.tools.view.bounds.min.y;
  }

  // The points and their distance: `metres` as drawn (the scene's lengths), `real` at the
  // building's real size, `scale` the drawing's where the scene says it; a point's
  // `height` at real size.
  result() {
    const ground = this.ground();
    const real = (drawnMetres) => drawnMetres / (this.drawn ?? 1);
    const points = this.points.map((p) => ({ at: p.point.toArray(), snapped: p.kind, height: real(p.point.y - ground) }));
    const out = { unit: this.unit.unit, scale: this.drawn ? scaleText(this.drawn) : null, points };
    if (this.points.length === 2) {
      const metres = this.points[0].point.distanceTo(this.points[1].point);
      out.metres = metres;
      out.real = real(metres);
      out.inUnit = metres / this.unit.metres;
      out.text = this.format(out.real);
    }
    return out;
  }

  // The distance as the panel says it: the real length at the drawing's scale.
  format(real) {
    return this.drawn ? `${this.length(real)} at ${scaleText(this.drawn)}` : this.length(real);
  }

  // A real length in metres to the millimetre, or, where the scale is not known, in the
  // document's unit beside metres.
  length(real) {
    if (this.drawn) return `${real.toFixed(3)} m`;
    const inUnit = (real / this.unit.metres).toFixed(decimals(this.unit.metres));
    return this.unit.unit === 'm' ? `${real.toFixed(4)} m` : `${inUnit} ${this.unit.unit} (${real.toFixed(4)} m)`;
  }

  draw() {
    const attribute = this.line.geometry.attributes.position;
    this.points.forEach((p, i) => attribute.setXYZ(i, p.point.x, p.point.y, p.point.z));
    attribute.needsUpdate = true;
    this.line.geometry.setDrawRange(0, this.points.length);
    this.line.geometry.computeBoundingSphere();
    this.line.visible = this.points.length === 2;
    this.dots.visible = this.points.length > 0;
    this.show();
    this.tools.view.render();
  }

  show() {
    const r = this.result();
    const rows = r.points.map((p, i) => [`Point ${i + 1}`, `${this.length(p.height)} above the ground (${p.snapped})`]);
    if (r.text) rows.unshift(['Distance', r.text]);
    const hint = r.points.length === 0 ? 'Click two points on the building.' : r.points.length === 1 ? 'Click the second point.' : '';
    this.box.body.replaceChildren(table(rows), element('p', hint));
  }
}
