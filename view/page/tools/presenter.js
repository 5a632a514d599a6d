// What a presenter reaches for besides the tools: full screen, the view reset or fitted
// to the whole building, the GLB and a picture of the view taken away, the keys listed.
import { Sphere } from 'three';
import { element, table } from './ui.js';
import { frameSphere } from './scene.js';

export function save(blob, name) {
  const url = URL.createObjectURL(blob);
  const a = element('a', null, { href: url, download: name });
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

// The file names of what is saved: the page's title, as scripts/view named the page.
export function baseName() {
  return (document.title || 'building').replace(/[\\/:*?"<>|]+/g, '_');
}

export class Presenter {
  constructor(tools) {
    this.name = 'presenter';
    this.tools = tools;
    this.help = tools.ui.box('Keys');
  }

  // What it does is done at once: it keeps no state.
  state() {
    return {};
  }

  restore() {}

  dispose() {}

  fullScreen() {
    if (document.fullscreenElement) return document.exitFullscreen().catch(() => {});
    const request = document.documentElement.requestFullscreen?.();
    // Refused where the browser allows none (a frame, a headless run): nothing to say.
    return request?.catch(() => {});
  }

  fit() {
    const { view } = this.tools;
    this.tools.leaveWalk();
    this.tools.leavePlan();
    return frameSphere(view, view.bounds.getBoundingSphere(new Sphere()));
  }

  // The GLB the page holds, as it holds it.
  async glb() {
    save(new Blob([await this.tools.glbBytes()], { type: 'model/gltf-binary' }), `${baseName()}.glb`);
  }

  // The canvas as drawn; a plan with its story's name and its scale bar.
  picture() {
    const { view } = this.tools;
    view.render();
    view.drawPending();
    let canvas = view.renderer.domElement;
    if (view.inPlan) {
      const drawn = canvas;
      canvas = element('canvas', null, { width: drawn.width, height: drawn.height });
      const context = canvas.getContext('2d');
      context.drawImage(drawn, 0, 0);
      this.tools.drawCorner(context, canvas.width, canvas.height);
    }
    return new Promise((resolve) =>
      canvas.toBlob((blob) => {
        if (blob) save(blob, `${baseName()}.png`);
        resolve(!!blob);
      }, 'image/png'),
    );
  }

  toggleHelp(on = this.help.element.hidden) {
    const rows = [...this.tools.ui.keys.values()].map(({ key, what }) => [element('kbd', key), what]);
    rows.push([element('kbd', '0–9'), 'The overview (0) and the scene\'s cameras']);
    rows.push([element('kbd', 'Esc'), 'Back to orbit; the measure and the choice put away']);
    rows.push([element('kbd', 'W A S D, arrows'), 'Walk (Shift hurries), a drag looks about']);
    this.help.body.replaceChildren(table(rows), element('p', 'Touch: one finger turns, two pinch and pan, a tap picks.'));
    this.help.show(on);
  }
}
