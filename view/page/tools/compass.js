// The north arrow and the scale bar in the window's lower left corner, drawn anew with
// every frame: the arrow points where the building's north lies on the screen (the Sun
// panel's north), the bar is a round length at real size where the view looks.
import { MathUtils, Vector3 } from 'three';
import { element } from './ui.js';
import { buildingScale, toScreen } from './scene.js';

const kLongestBar = 140; // CSS pixels
const kSvg = 'http://www.w3.org/2000/svg';

// The largest length of 1, 2 or 5 times a power of ten, in metres, that is at most `most`.
export function roundLength(most) {
  if (!(most > 0) || !Number.isFinite(most)) return 0;
  const power = 10 ** Math.floor(Math.log10(most));
  return [5, 2, 1].map((f) => f * power).find((length) => length <= most * (1 + 1e-9));
}

// A length in metres as a plan's scale bar says it.
export function lengthText(metres) {
  if (metres >= 1000) return `${+(metres / 1000).toPrecision(3)} km`;
  if (metres >= 1) return `${+metres.toPrecision(3)} m`;
  if (metres >= 0.01) return `${+(metres * 100).toPrecision(3)} cm`;
  return `${+(metres * 1000).toPrecision(3)} mm`;
}

function svg(tag, attributes) {
  const e = document.createElementNS(kSvg, tag);
  for (const [name, value] of Object.entries(attributes)) e.setAttribute(name, value);
  return e;
}

export class Compass {
  constructor(tools) {
    this.name = 'compass';
    this.tools = tools;
    this.element = element('div', null, { id: 'vexal-compass' });
    this.arrow = svg('svg', { width: 44, height: 44, viewBox: '-22 -22 44 44', role: 'img', 'aria-label': 'North' });
    this.needle = svg('g', {});
    this.needle.append(
      svg('circle', { r: 20, fill: 'rgba(255,255,255,0.85)', stroke: '#556' }),
      svg('path', { d: 'M0,-16 L6,6 L0,2 L-6,6 Z', fill: '#223' }),
      Object.assign(svg('text', { y: 16, 'text-anchor': 'middle', 'font-size': 9, fill: '#223' }), { textContent: 'N' }),
    );
    this.arrow.appendChild(this.needle);
    this.title = element('div', null, { className: 'vexal-plan-title' });
    this.bar = element('div', null, { className: 'vexal-scalebar' });
    this.label = element('span');
    this.bar.appendChild(this.label);
    this.element.append(this.arrow, this.bar, this.title);
    document.body.appendChild(this.element);
    tools.ui.overlay(this.element);
    this.shown = { north: 0, metres: 0, pixels: 0 };
  }

  // It shows the view's state, and keeps none of its own.
  state() {
    return {};
  }

  restore() {}

  dispose() {}

  // The building's north, a unit vector on the ground: -Z turned clockwise seen from above.
  northDirection() {
    const north = MathUtils.degToRad(this.tools.north());
    return new Vector3(Math.sin(north), 0, -Math.cos(north));
  }

  update() {
    const { view } = this.tools;
    const canvas = view.renderer.domElement;
    const target = view.controls.target;
    // The arrow: where a step north of the orbit's target goes on the screen.
    const reach = view.radius() * 0.1;
    const from = toScreen(canvas, view.camera, target);
    const to = toScreen(canvas, view.camera, target.clone().addScaledVector(this.northDirection(), reach));
    const angle = Math.atan2(to.x - from.x, -(to.y - from.y));
    this.needle.setAttribute('transform', `rotate(${MathUtils.radToDeg(angle).toFixed(1)})`);
    // The bar: the lengths a CSS pixel spans where the view looks, at real size.
    const perPixel = unitsPerPixel(view, canvas.clientHeight || window.innerHeight) / buildingScale(view);
    const metres = roundLength(kLongestBar * perPixel);
    const pixels = perPixel > 0 ? metres / perPixel : 0;
    this.bar.style.width = `${pixels.toFixed(1)}px`;
    this.label.textContent = metres > 0 ? lengthText(metres) : '';
    this.title.textContent = this.tools.planName() ?? '';
    this.title.hidden = this.title.textContent === '';
    this.shown = { north: MathUtils.radToDeg(angle), metres, pixels, plan: this.title.hidden ? null : this.title.textContent };
  }

  // The story's name and the scale bar drawn onto a picture of the plan, as the corner
  // shows them.
  drawOn(context, width, height) {
    const { metres, pixels, plan } = this.shown;
    const scale = width / Math.max(1, this.tools.view.renderer.domElement.clientWidth || width);
    context.save();
    context.scale(scale, scale);
    const bottom = height / scale - 16;
    context.fillStyle = 'rgba(255, 255, 255, 0.8)';
    context.fillRect(8, bottom - 46, Math.max(pixels + 16, 120), 54);
    context.strokeStyle = '#223';
    context.fillStyle = '#223';
    context.lineWidth = 2;
    context.beginPath();
    context.moveTo(16, bottom - 8);
    context.lineTo(16, bottom);
    context.lineTo(16 + pixels, bottom);
    context.lineTo(16 + pixels, bottom - 8);
    context.stroke();
    context.font = '12px system-ui, sans-serif';
    context.fillText(metres > 0 ? lengthText(metres) : '', 16, bottom - 12);
    if (plan) {
      context.font = 'bold 14px system-ui, sans-serif';
      context.fillText(plan, 16, bottom - 30);
    }
    context.restore();
  }
}

// The scene's lengths a CSS pixel spans at the orbit's target.
function unitsPerPixel(view, heightPixels) {
  const camera = view.camera;
  if (camera.isOrthographicCamera) return (camera.top - camera.bottom) / camera.zoom / heightPixels;
  const distance = camera.position.distanceTo(view.controls.target);
  return (2 * distance * Math.tan(MathUtils.degToRad(camera.fov) / 2)) / heightPixels;
}
