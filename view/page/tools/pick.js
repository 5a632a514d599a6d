// Pick: a click names the object under it, highlights it and shows what it is — its
// place in the hierarchy (the group Nulls the import made), its layer, its material and
// how many triangles it has.
import { Color } from 'three';
import { element, table } from './ui.js';
import { names, text } from './checks.js';
import { markedCopy } from './light.js';
import { hasOwnName, hitAt, layerOf, nameOf, objectOf, ownMeshes } from './scene.js';

const kHighlight = new Color(0xff8a00);
const kHighlightStrength = 0.45;

function materialsOf(mesh) {
  return Array.isArray(mesh.material) ? mesh.material : [mesh.material];
}

function triangles(mesh) {
  const g = mesh.geometry;
  const count = g.index ? g.index.count : (g.attributes.position?.count ?? 0);
  return Math.floor(count / 3);
}

// The names of the groups above an object, the outermost first, below the page's scene;
// the unnamed nodes between them are no groups of the building's.
export function pathOf(root, object) {
  const names = [];
  for (let o = object.parent; o && o !== root; o = o.parent) if (hasOwnName(o)) names.unshift(nameOf(o));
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

// An object's materials, each once, in the order of its meshes.
function objectMaterials(meshes) {
  return [...new Set(meshes.flatMap(materialsOf))];
}

// What the document says of an object, where the GLB keeps it in its node's extras (or a
// node above it): its story, class and element.
function said(object, root, key) {
  for (let o = object; o && o !== root; o = o.parent) {
    let value = o.userData?.[key];
    if (value && typeof value === 'object') value = value.name;
    if (typeof value === 'string' && value !== '') return value;
  }
  return null;
}

export function describe(root, object, materials = objectMaterials(ownMeshes(object))) {
  return {
    name: nameOf(object),
    path: pathOf(root, object),
    layer: layerOf(object, root),
    story: said(object, root, 'story'),
    class: said(object, root, 'class'),
    element: said(object, root, 'element'),
    materials: materials.map(describeMaterial),
    triangles: ownMeshes(object).reduce((sum, mesh) => sum + triangles(mesh), 0),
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

// Picks made on this page by any view's picker: a click that two views' tools answered
// would count twice (the page's interface says it, for the live page's swap).
let picks = 0;
export const picksMade = () => picks;

export class Pick {
  constructor(tools) {
    this.name = 'pick';
    // The highlight is a copy of the object's materials as the cut and the sun left them.
    this.after = ['objects', 'section', 'sun'];
    this.tools = tools;
    this.selected = null;
    this.originals = new Map(); // each of the chosen object's meshes -> its own material
    this.box = tools.ui.box('Object');
  }

  // The object under a point of the window, chosen; none where there is only sky.
  at(clientX, clientY) {
    picks += 1;
    const hit = hitAt(this.tools, clientX, clientY);
    this.select(hit ? objectOf(hit.object, this.tools.view.root) : null);
    return this.info();
  }

  // Chooses an object (a named node, with all its own meshes), or none.
  select(object) {
    for (const [mesh, material] of this.originals) mesh.material = material;
    this.originals.clear();
    this.selected = object;
    if (object) {
      // Materials are shared between objects: the chosen one wears glowing copies, one
      // for each of its materials however many of its meshes share it.
      const glows = new Map();
      const glow = (m) => {
        if (!glows.has(m)) glows.set(m, markedCopy(m, kHighlight, kHighlightStrength));
        return glows.get(m);
      };
      for (const mesh of ownMeshes(object)) {
        this.originals.set(mesh, mesh.material);
        mesh.material = Array.isArray(mesh.material) ? mesh.material.map(glow) : glow(mesh.material);
      }
    }
    this.show();
    this.tools.onSelect?.(object);
    this.tools.view.render();
  }

  // The materials the chosen object wears now (its highlight), for the tools that change
  // every material (a section's planes, the sun's shadows).
  worn() {
    return [...this.originals.keys()].flatMap(materialsOf);
  }

  ownMaterials() {
    return objectMaterials([...this.originals.values()].map((material) => ({ material })));
  }

  info() {
    return this.selected ? describe(this.tools.view.root, this.selected, this.ownMaterials()) : null;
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
      ...[['Story', info.story], ['Class', info.class], ['Element', info.element]].filter(([, v]) => v !== null),
      ['Layer', info.layer ?? '—'],
    ];
    this.ownMaterials().forEach((m, i) => {
      const d = info.materials[i];
      const cell = element('span');
      if (d.colour) cell.append(element('span', null, { className: 'vexal-swatch', style: `background:${d.colour}` }), ' ');
      cell.append(`${d.name || '(unnamed)'} ${d.colour ?? ''}`);
      if (m.map?.image) cell.append(element('br'), thumbnail(m.map.image), ` ${d.image}`);
      rows.push(['Material', cell]);
    });
    rows.push(['Triangles', String(info.triangles)]);
    const frame = element('button', 'Frame');
    frame.addEventListener('click', () => this.tools.frame(this.selected), { signal: this.tools.view.signal });
    body.append(table(rows), frame);
    show(true);
  }

  // The chosen object by its name and the names of the groups above it.
  state() {
    const picked = this.info();
    return { picked: picked?.name ?? null, pickedPath: picked?.path ?? null };
  }

  restore({ picked, pickedPath }) {
    if (picked === null) this.select(null);
    else if (text(picked) !== null) {
      const object = this.chosenObject(picked, pickedPath);
      if (object && ownMeshes(object).length > 0) this.select(object);
    }
  }

  // The object a state chose: by its name and the names above it where they lead to one,
  // else the first of its name.
  chosenObject(name, path) {
    const named = this.tools.objectsNamed(name);
    const above = names(path, () => true);
    if (above && above.length === path.length) {
      const exact = named.find((o) => pathOf(this.tools.view.root, o).join('\u0000') === above.join('\u0000'));
      if (exact) return exact;
    }
    return named[0] ?? null;
  }

  // The building's own materials the chosen object's meshes do not wear now: released with
  // the view's (the highlight's copies are on the meshes, and go with them).
  dispose() {
    return [...new Set([...this.originals.values()].flat())];
  }
}
