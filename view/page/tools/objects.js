// The object list: the hierarchy as a tree, searchable by name; a name chooses its object,
// a box shows or hides it, "frame" brings the view to it.
import { Sphere } from 'three';
import { element } from './ui.js';
import { names } from './checks.js';
import { boundsOf, buildingMeshes, frameSphere, nameOf, namedChildren, ownMeshes } from './scene.js';

// The named nodes that hold meshes, at any depth: lights, cameras and their targets are not
// what a person looks for in the list, nor the unnamed nodes that are part of an object.
function holdsMesh(object) {
  return buildingMeshes(object).length > 0;
}

function listed(object) {
  return namedChildren(object).filter(holdsMesh);
}

export class Objects {
  constructor(tools) {
    this.name = 'objects';
    // Those of a hidden layer stay hidden: the layers are restored first.
    this.after = ['layers'];
    this.tools = tools;
    this.box = tools.ui.box('Objects');
    this.rows = new Map(); // object -> its <li>
    this.search = element('input', null, { type: 'text', placeholder: 'Search by name', ariaLabel: 'Search objects' });
    this.search.addEventListener('input', () => this.filter(this.search.value), { signal: this.tools.view.signal });
    const list = element('ul');
    list.style.paddingLeft = '0';
    for (const child of listed(tools.view.root)) this.add(list, child);
    this.box.body.append(this.search, list);
  }

  add(list, object) {
    const { signal } = this.tools.view;
    const li = element('li');
    const visible = element('input', null, { type: 'checkbox', checked: object.visible, title: 'Show or hide' });
    visible.addEventListener('change', () => {
      object.visible = visible.checked;
      this.tools.view.render();
    }, { signal });
    const name = element('span', nameOf(object), { tabIndex: 0, role: 'button' });
    name.addEventListener('click', () => {
      if (ownMeshes(object).length > 0) this.tools.select(object);
      else this.frame(object);
    }, { signal });
    name.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter' && e.key !== ' ') return;
      e.preventDefault();
      e.stopPropagation();
      name.click();
    }, { signal });
    const frame = element('button', 'frame', { type: 'button', title: 'Fly the view to it' });
    frame.addEventListener('click', () => this.frame(object), { signal });
    li.append(visible, name, ' ', frame);
    list.appendChild(li);
    this.rows.set(object, { li, name, visible });
    const children = listed(object);
    if (children.length > 0) {
      const inner = element('ul');
      for (const child of children) this.add(inner, child);
      li.appendChild(inner);
    }
  }

  // Rows whose name holds the text, with the groups above them; all rows for no text.
  filter(text) {
    const wanted = text.trim().toLowerCase();
    for (const [object, row] of this.rows) row.li.hidden = wanted !== '';
    if (wanted === '') return;
    for (const [object, row] of this.rows) {
      if (!nameOf(object).toLowerCase().includes(wanted)) continue;
      for (let o = object; o && this.rows.has(o); o = o.parent) this.rows.get(o).li.hidden = false;
      row.li.querySelectorAll('li').forEach((li) => (li.hidden = false));
    }
  }

  // The view flown to an object, from the direction it looks now.
  async frame(object) {
    if (!object) return;
    const bounds = boundsOf(object);
    if (bounds.isEmpty()) return;
    this.tools.leaveWalk();
    this.tools.leavePlan();
    // The flight under way, kept so that what waits for its end (a test) has it.
    this.flight = frameSphere(this.tools.view, bounds.getBoundingSphere(new Sphere()));
    return this.flight;
  }

  find(name) {
    for (const object of this.rows.keys()) if (nameOf(object) === name) return object;
    return null;
  }

  // Every listed object of that name, in the list's order.
  named(name) {
    return [...this.rows.keys()].filter((o) => nameOf(o) === name);
  }

  // The names of the listed objects hidden now, from the list or by their layer.
  hidden() {
    return [...this.rows.keys()].filter((o) => !o.visible).map(nameOf);
  }

  // The objects hidden by their own box in the list, by name; a hidden layer's are its.
  state() {
    const hiddenObjects = [];
    for (const row of this.rows.values()) if (!row.visible.checked) hiddenObjects.push(row.name.textContent);
    return { hiddenObjects };
  }

  restore(state) {
    const { view } = this.tools;
    const hidden = names(state.hiddenObjects, (name) => this.find(name) !== null);
    if (!hidden) return;
    // Row by row: two objects of one name are each set, not the first twice. One on a
    // hidden layer stays hidden (a building swapped in may bring new ones).
    const onHiddenLayer = new Set([...view.hiddenLayers].flatMap((name) => view.layers.get(name) ?? []));
    for (const [object, row] of this.rows) {
      row.visible.checked = !hidden.includes(row.name.textContent);
      object.visible = row.visible.checked && !onHiddenLayer.has(object);
    }
  }

  dispose() {}

  setVisible(name, visible) {
    const object = this.find(name);
    if (!object) throw new Error(`no object ${name}`);
    object.visible = visible;
    this.rows.get(object).visible.checked = visible;
    this.tools.view.render();
  }

  // Marks the chosen object's row.
  chosen(object) {
    for (const [o, row] of this.rows) row.name.classList.toggle('chosen', o === object);
  }

  tree() {
    const walk = (object) => ({
      name: nameOf(object),
      mesh: ownMeshes(object).length > 0,
      children: listed(object).map(walk),
    });
    return listed(this.tools.view.root).map(walk);
  }
}
