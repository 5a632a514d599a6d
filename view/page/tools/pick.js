// Pick: a click names the object under it, highlights it and shows what it is — its
// place in the hierarchy (the group Nulls the import made), its layer, its material and
// how many triangles it has.
import { Color } from 'three';
import { element, table } from './ui.js';
import { hitAt, nameOf } from './scene.js';

const kHighlight = new Color(0xff8a00);

function materialsOf(mesh) {
  return Array.isArray(mesh.material) ? mesh.material : [mesh.material];
}

function triangles(mesh) {
  const g = mesh.geometry;
  const count = g.index ? g.index.count : (g.attributes.position?.count ?? 0);
  return Math.floor(count / 3);
}

// The names of the groups above an object, the outermost first, below the page's scene.
export function pathOf(root, object) {
  const names = [];
  for (let o = object.parent; o && o !== root; o = o.parent) names.unshift(nameOf(o));
  return names;
}

function describeMaterial(material) {
  const image = material.map?.image;
  return {
    name: material.name || '',
    colour: material.color ? `#${material.color.getHexString()}` : null,
    image: image ? material.map.name || `${image.width}×${image.height}` : null,
  };
}

export function describe(root, mesh) {
  return {
    name: nameOf(mesh),
    path: pathOf(root, mesh),
    layer: typeof mesh.userData.layer === 'string' ? mesh.userData.layer : null,
    materials: materialsOf(mesh).map(describeMaterial),
    triangles: triangles(mesh),
  };
}

function thumbnail(image) {
  const canvas = element('canvas', null, { width: 48, height: 48 });
  try {
    canvas.getContext('2d').drawImage(image, 0, 0, 48, 48);
  } catch {
    // An image kind the 2D canvas does not draw: the name stands alone.
  }
  return canvas;
}

export class Pick {
  constructor(tools) {
    this.tools = tools;
    this.selected = null;
    this.originals = null;
    this.box = tools.ui.box('Object');
  }

  // The object under a point of the window, chosen; none where there is only sky.
  at(clientX, clientY) {
    const hit = hitAt(this.tools, clientX, clientY);
    this.select(hit ? hit.object : null);
    return this.info();
  }

  select(mesh) {
    if (this.selected) this.selected.material = this.originals;
    this.selected = mesh;
    this.originals = null;
    if (mesh) {
      // Materials are shared between objects: the chosen one wears a glowing copy.
      this.originals = mesh.material;
      const glow = materialsOf(mesh).map((m) => {
        const copy = m.clone();
        if (copy.emissive) {
          copy.emissive = kHighlight.clone();
          copy.emissiveIntensity = 0.45;
        } else if (copy.color) {
          copy.color.lerp(kHighlight, 0.5);
        }
        return copy;
      });
      mesh.material = Array.isArray(this.originals) ? glow : glow[0];
    }
    this.show();
    this.tools.onSelect?.(mesh);
    this.tools.view.render();
  }

  info() {
    return this.selected ? describe(this.tools.view.root, this.selected) : null;
  }

  show() {
    const { body, show } = this.box;
    body.replaceChildren();
    const info = this.info();
    if (!info) {
      show(false);
      return;
    }
    const rows = [
      ['Name', info.name],
      ['Path', info.path.join(' › ') || '—'],
      ['Layer', info.layer ?? '—'],
    ];
    [this.originals].flat().forEach((m, i) => {
      const d = info.materials[i];
      const cell = element('span');
      if (d.colour) cell.append(element('span', null, { className: 'vexal-swatch', style: `background:${d.colour}` }), ' ');
      cell.append(`${d.name || '(unnamed)'} ${d.colour ?? ''}`);
      if (m.map?.image) cell.append(element('br'), thumbnail(m.map.image), ` ${d.image}`);
      rows.push(['Material', cell]);
    });
    rows.push(['Triangles', String(info.triangles)]);
    const frame = element('button', 'Frame');
    frame.addEventListener('click', () => this.tools.objects.frame(this.selected));
    body.append(table(rows), frame);
    show(true);
  }
}
