// The presenter's tools on a built View: each in its own module, sharing the toolbar, the
// keys and the canvas's clicks through this one object, which is also each tool's context:
// what one tool asks of another (the object chosen, the walk, the plan, the north) goes
// through its small queries here or through the view's events, never through another
// tool's members. Each listener a tool adds takes the view's `signal`: the view's disposal
// ends them all. Each tool is `{ name, state(), restore(state), dispose() }` (docs/page.md):
// the view's state is the camera, the layers and each tool's part. `entries()` gives what
// the page's interface (window.vexalView) adds for them.
import { Vector3 } from 'three';
import { Ui, pressed } from './ui.js';
import { ownMeshes, toScreen } from './scene.js';
import { Pick, picksMade } from './pick.js';
import { Objects } from './objects.js';
import { Section, boxFrom } from './section.js';
import { Measure } from './measure.js';
import { Walk } from './walk.js';
import { Sun } from './sun.js';
import { Presenter, baseName, save } from './presenter.js';
import { Compass } from './compass.js';
import { Camera, Layers, Views, restoreOrder, restoreViewState, viewState } from './views.js';
import { reachOf } from './checks.js';

// A press that moves less than this and lets go soon is a click, not an orbit.
const kClickPixels = 5;
const kClickMilliseconds = 600;

class Tools {
  constructor(view, api, glbBytes) {
    this.view = view;
    this.api = api;
    this.glbBytes = glbBytes;
    this.ui = new Ui(view.signal);
    this.buttons = {};
    this.pick = new Pick(this);
    this.objects = new Objects(this);
    this.section = new Section(this);
    this.measure = new Measure(this);
    this.walk = new Walk(this);
    this.sun = new Sun(this);
    this.presenter = new Presenter(this);
    this.compass = new Compass(this);
    this.views = new Views(this, save, () => `${baseName()}-views.json`);
    // The parts of the view's state, each its fields once, and the order they are restored
    // in: as given here, each after the parts its `after` names.
    this.parts = [
      new Layers(this),
      this.objects,
      this.section,
      this.sun,
      new Camera(this),
      this.walk,
      this.measure,
      this.pick,
      this.presenter,
      this.compass,
      this.views,
    ];
    this.restoreOrder = restoreOrder(this.parts);
    const { signal } = view;
    // The arrow, the bar and the page's address follow every frame drawn (one an action).
    view.addEventListener(
      'frame',
      () => {
        this.compass.update();
        this.views.followAddress();
      },
      { signal },
    );
    // Every building material, as loaded: a chosen object's highlight is a copy of its own.
    this.materials = new Set();
    view.root.traverse((o) => {
      if (o.isMesh) for (const m of Array.isArray(o.material) ? o.material : [o.material]) this.materials.add(m);
    });
    this.onSelect = (mesh) => this.objects.chosen(mesh);
    // Looking through a camera, from the list, a key or the interface, ends a walk first,
    // and a plan altogether: its cut taken away, the panels as they were before it.
    view.addEventListener(
      'choose',
      () => {
        this.walk.toggle(false);
        this.endPlan();
      },
      { signal },
    );
    // Whether the panels were folded before the Plan button folded them; null while no
    // plan of the button's folds them.
    this.foldedBeforePlan = null;
    this.makeBar();
    this.listenForClicks();
  }

  makeBar() {
    const { ui } = this;
    const toggle = (name, text, key, what, tool) => {
      this.buttons[name] = ui.button(text, key, what, () => this.pressed(name, tool.toggle()));
    };
    this.buttons.objects = ui.button('Objects', 'O', 'The object list', () => this.pressed('objects', this.toggleObjects()));
    toggle('section', 'Section', 'X', 'Cut the building open with a box', this.section);
    // The plan takes the window: the panels fold away (H brings them back).
    ui.button('Plan', 'L', 'A floor plan: cut at the story the picker shows and look down', () => {
      this.foldedBeforePlan ??= document.body.classList.contains('vexal-folded');
      this.section.plan(this.section.picked());
      this.pressed('section', true);
      this.pressed('fold', ui.fold(true));
    });
    toggle('measure', 'Measure', 'M', 'Measure between two points', this.measure);
    toggle('walk', 'Walk', 'G', 'Walk through at eye height', this.walk);
    toggle('sun', 'Sun', 'U', 'Sun and shadows', this.sun);
    this.buttons.views = ui.button('Views', 'V', 'Saved views: keep this view, show a kept one', () => this.pressed('views', this.views.toggle()));
    this.buttons.fold = ui.button('Panels', 'H', 'Fold the panels away, or back', () => this.pressed('fold', ui.fold()));
    ui.button('Fit', 'Z', 'Fit the whole building', () => this.presenter.fit());
    ui.button('Reset', 'R', "Back to the chosen camera's view", () => this.reset());
    ui.button('Full screen', 'F', 'Full screen', () => this.presenter.fullScreen());
    ui.button('Picture', 'P', 'Save the view as a PNG picture', () => this.presenter.picture());
    ui.button('GLB', 'D', 'Download the building as GLB', () => this.presenter.glb());
    ui.button('Keys', '?', 'The keys', () => this.presenter.toggleHelp());
    ui.capture = (event) => this.capture(event);
    for (const b of Object.values(this.buttons)) pressed(b, false);
  }

  // Keys the tools take before the toolbar's: the walk's, the cameras' digits, Esc.
  capture(event) {
    if (this.walk.key(event)) return true;
    if (/^[0-9]$/.test(event.key)) {
      const index = Number(event.key) - 1;
      if (index < this.view.cameras.length) this.api.choose(index);
      return true;
    }
    if (event.key === 'Escape') {
      if (this.measure.on) this.pressed('measure', this.measure.toggle(false));
      else this.pick.select(null);
      return true;
    }
    return false;
  }

  pressed(name, on) {
    if (this.buttons[name]) pressed(this.buttons[name], on);
  }

  toggleObjects(on = this.objects.box.element.hidden) {
    this.objects.box.show(on);
    return on;
  }

  listenForClicks() {
    const canvas = this.view.renderer.domElement;
    const { signal } = this.view;
    let down = null;
    canvas.addEventListener(
      'pointerdown',
      (e) => {
        // Timed by the events' own stamps: a page busy between the two does not make a
        // click an orbit.
        down = e.isPrimary && e.button === 0 ? { x: e.clientX, y: e.clientY, t: e.timeStamp } : null;
      },
      { signal },
    );
    canvas.addEventListener('pointerup', (e) => {
      const from = down;
      down = null;
      if (!from || Math.hypot(e.clientX - from.x, e.clientY - from.y) > kClickPixels) return;
      if (e.timeStamp - from.t > kClickMilliseconds) return;
      this.click(e.clientX, e.clientY);
    }, { signal });
  }

  click(x, y) {
    if (this.measure.on) return this.measure.at(x, y);
    return this.pick.at(x, y);
  }

  keeps(point) {
    return this.section.keeps(point);
  }

  forEachMaterial(fn) {
    for (const m of this.materials) fn(m);
    for (const m of this.pick.worn()) fn(m);
  }

  leaveWalk() {
    this.walk.toggle(false);
  }

  // --- what a tool asks of the others -------------------------------------------------------

  // An object chosen, as a click on it chooses it (null: none).
  select(object) {
    this.pick.select(object);
  }

  // Whether a mesh wears the chosen object's highlight.
  highlighted(mesh) {
    return this.pick.originals.has(mesh);
  }

  hasChoice() {
    return this.pick.selected !== null;
  }

  frame(object) {
    return this.objects.frame(object);
  }

  // The listed objects of a name.
  objectsNamed(name) {
    return this.objects.named(name);
  }

  objectsShown() {
    return !this.objects.box.element.hidden;
  }

  walking() {
    return this.walk.on;
  }

  // The building's north, in degrees clockwise, as the Sun panel sets it.
  north() {
    return this.sun.north();
  }

  // The name of the plan's story while a plan is shown, else null.
  planName() {
    return this.section.planName();
  }

  // The story's name and the scale bar drawn onto a picture, as the corner shows them.
  drawCorner(context, width, height) {
    this.compass.drawOn(context, width, height);
  }

  // The sphere a state's points must lie in.
  reach() {
    this.within ??= reachOf(this.view);
    return this.within;
  }

  // --- the view's state ---------------------------------------------------------------------

  state() {
    return viewState(this);
  }

  restore(state) {
    return restoreViewState(this, state);
  }

  // What the tools hold beyond the view's abort let go (timers, keys held); returns the
  // GPU's objects they keep apart from the scene, to be released with the view's.
  dispose() {
    return this.parts.flatMap((part) => part.dispose() ?? []);
  }

  // The plan's camera put away: the view goes on in perspective from where it looked.
  leavePlan() {
    this.section.leavePlan();
    this.foldedBeforePlan = null;
  }

  // A plan shown ends: no cut, and the panels the Plan button folded away come back.
  endPlan() {
    const folded = this.foldedBeforePlan;
    if (this.section.planned !== null) {
      this.section.toggle(false);
      this.pressed('section', false);
      if (folded !== null) this.pressed('fold', this.ui.fold(folded));
    }
    this.leavePlan();
  }

  reset() {
    this.leaveWalk();
    this.api.choose(this.view.current);
  }

  entries() {
    return entriesOf(this);
  }
}

export function installTools(view, api, glbBytes) {
  const tools = new Tools(view, api, glbBytes);
  // A link or a bookmark opens the page as it was shown.
  tools.views.fromAddress();
  return tools;
}

// What the page's interface offers of the tools, each entry by its name.
function entriesOf(tools) {
  const { view } = tools;
  const needMesh = (name) => {
    const o = tools.objects.find(name);
    if (!o || ownMeshes(o).length === 0) throw new Error(`no object ${name}`);
    return o;
  };
  return {
    keys: [...tools.ui.keys.values()].map(({ key, what }) => ({ key, what })),
    // A window point as a click there takes it (the pick, or the measure while it is on).
    click: (x, y) => tools.click(x, y),
    pick: (x, y) => tools.pick.at(x, y),
    select: (name) => {
      tools.pick.select(name === null ? null : needMesh(name));
      return tools.pick.info();
    },
    selection: () => tools.pick.info(),
    objects: () => tools.objects.tree(),
    setObjectVisible: (name, visible) => tools.objects.setVisible(name, visible),
    frame: (name) => tools.objects.frame(name === null ? null : tools.objects.find(name)),
    // The section box as {min, max} in the scene's coordinates; null takes it away.
    section: (box) => {
      if (box === undefined) return tools.section.cutBox();
      if (box === null) tools.section.toggle(false);
      else tools.section.set(boxFrom(box));
      tools.pressed('section', tools.section.on);
      return tools.section.cutBox();
    },
    plan: (story = 0) => {
      const height = tools.section.plan(story);
      tools.pressed('section', true);
      return height;
    },
    stories: () => tools.section.stories.map((s) => s.name),
    measuring: (on) => {
      tools.pressed('measure', tools.measure.toggle(on));
      return tools.measure.result();
    },
    measurement: () => tools.measure.result(),
    walk: (on) => {
      tools.walk.toggle(on);
      return tools.walk.where();
    },
    walkState: () => tools.walk.where(),
    // The walk moved by that many seconds with the keys held; from the first call until
    // the walk ends, only these calls move it, not the frames, so that a test's walk
    // does not depend on how fast the machine draws.
    walkStep: (seconds) => tools.walk.step(seconds),
    // The sun from {date, time, latitude, north, own}; null puts it away.
    sun: (settings) => {
      if (settings === null) tools.pressed('sun', tools.sun.toggle(false));
      else tools.sun.set(settings ?? {});
      tools.pressed('sun', tools.sun.on);
      return tools.sun.on ? tools.sun.position() : null;
    },
    // The camera looked through: its index in `cameras`, -1 for the overview.
    camera: () => view.current,
    fit: () => tools.presenter.fit(),
    reset: () => tools.reset(),
    downloadGlb: () => tools.presenter.glb(),
    savePicture: () => tools.presenter.picture(),
    // Where a point of the scene is in the window, in CSS pixels.
    toScreen: (point) => {
      const p = toScreen(view.renderer.domElement, view.camera, new Vector3().fromArray(point));
      return [p.x, p.y];
    },
    showTools: (shown) => tools.ui.showAll(shown),
    // The view as set up now, as a plain object that JSON keeps; and a view set up again
    // from one (fields that do not pass its checks are left as they are). Returns the
    // view as it then stands.
    // The north arrow's angle on the screen (degrees clockwise from up) and the scale bar's
    // length at real size and on the screen.
    compass: () => {
      view.drawPending();
      return { ...tools.compass.shown };
    },
    viewState: () => tools.state(),
    // Views kept under a name: kept, listed, shown again.
    saveView: (name) => tools.views.keep(name),
    savedViews: () => tools.views.saved.map((v) => v.name),
    showView: (name) => tools.views.showView(name),
    foldPanels: (on) => {
      const folded = tools.ui.fold(on);
      tools.pressed('fold', folded);
      return folded;
    },
    restoreViewState: (state) => tools.restore(state),
    // The names of the listed objects hidden now, from the list or by their layer.
    hiddenObjects: () => tools.objects.hidden(),
    // The object of that name (a three.js object, or null), for what reads its geometry.
    object: (name) => tools.objects.find(name),
    // The flight to the object framed last, until it ends (null once it has).
    flight: () => tools.objects.flight ?? null,
    // Whether the measure's line and its points are drawn.
    measureDrawn: () => [tools.measure.line.visible, tools.measure.dots.visible],
    // How many picks the page's pickers have made, every view's: one click is one pick.
    picks: () => picksMade(),
  };
}
