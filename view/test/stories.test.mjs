// The plan's stories on the page of a generated building of three stories, one of them a
// basement, made from the GLB VEXAL_VIEW_GLB names (ctest runs both), imported as
// scripts/run and scripts/view import it (the default options: an object per material
// and layer, holding that material of every story) and with the groupings by story a
// person may choose: the picker offers exactly the building's stories by name, in their order, once each; the
// Plan button and `L` plan the story the picker shows, each story's cut walls filled
// dark, the same plan whatever the grouping; choosing a camera from a plan ends it,
// leaving the picture as it was without one; the plan of each story shows its furniture
// and none of another's; a picked object's panel says its story, class, element and
// layer as the scene file says them; a click on an object of the default import whose
// elements all stand on one story and share a class (the roof's tiles) names them in its
// panel; and the page opened and each action on it (a camera, a story, the section, the
// Plan button, a walk's end) draw one still frame each.
import { after, afterEach, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { kOverview, launch } from '../lib/browser.mjs';
import {
  assertNothingOutside,
  bin,
  differing,
  differingShare,
  importPage,
  innerPixel,
  objectMeshes,
  openPage,
  pixelsOf,
  readGlb,
} from './house.mjs';

// Small pictures (280 × 175 pixels, drawn at kScale of the window's): a story's furniture
// covers about 2% of its plan (the checks ask for a tenth of that, and for none of another
// story's), its cut walls about 5%, and software WebGL's frames, which each click of the
// plan draws several of, take their time by the pixel.
const kSize = { width: 560, height: 350 };

// The generator's stories, from the bottom up: a basement (below ground, a negative
// elevation) under two.
const kStories = ['Basement', 'Ground Floor', '1st Floor'];

// The default import: no node says a story, the import's root lists them. Story on: by
// material, each story's Null under every material, and an element's Null below it; and
// with no Nulls at all, each object named by its story (and its layer and material)
// saying its story itself.
const kDefault = 'the default import';
const kGroupings = [
  { name: kDefault, steps: [], storyObjects: false },
  {
    name: 'material, story and element',
    steps: [
      { set: 12101, value: true },
      { set: 12110, value: true },
    ],
    storyObjects: true,
  },
  {
    name: 'story, without Nulls',
    steps: [
      { set: 12101, value: true },
      { set: 12104, value: false },
    ],
    storyObjects: true,
  },
];

let folder;
let browser;
let scene; // the scene file as vexal-inspect reads it
const pages = new Map(); // grouping -> { opened, json }
let framesAsOpened; // the default import's page's frames as it opened (countFrames)

// Run in the default import's page before its own: counts the frames drawn onto the canvas
// (window.vexalFramesDrawn), a still one where the shadow map follows the frame, a moving
// one where it is kept. three.js's renderer sets its own `render` as it is made: a setter
// on Object.prototype wraps it there (the passes drawn into targets of their own, the
// shadows and the occlusion, are parts of a frame and not counted).
function countFrames() {
  const frames = (window.vexalFramesDrawn = { still: 0, moving: 0 });
  Object.defineProperty(Object.prototype, 'render', {
    configurable: true,
    set(render) {
      let own = render;
      if (typeof render === 'function' && this.domElement instanceof HTMLCanvasElement && typeof this.setClearColor === 'function') {
        const renderer = this;
        own = function (scene, ...rest) {
          if (scene?.isScene && renderer.getRenderTarget() === null) frames[renderer.shadowMap.autoUpdate ? 'still' : 'moving'] += 1;
          return render.call(this, scene, ...rest);
        };
      }
      Object.defineProperty(this, 'render', { value: own, writable: true, configurable: true, enumerable: true });
    },
  });
}

before(async () => {
  folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vexal-stories-test-'));
  const file = path.join(folder, 'building.VEXAL');
  execFileSync(path.join(bin, 'vexal-gen'), ['--polygons', '3000', '--stories', '2', '--basement', '--seed', '7', file], { stdio: 'ignore' });
  const inspected = path.join(folder, 'building.json');
  execFileSync(path.join(bin, 'vexal-inspect'), [file, '--json', inspected], { stdio: 'ignore' });
  scene = JSON.parse(fs.readFileSync(inspected, 'utf8'));
  browser = await launch();
  for (const [i, g] of kGroupings.entries()) {
    const glb = importPage(folder, 'building.VEXAL', `building${i}`, null, undefined, g.steps);
    const counted = g.name === kDefault;
    const opened = await openPage(browser, path.join(folder, `building${i}.html`), kSize, undefined, counted ? countFrames : null);
    pages.set(g.name, { opened, json: readGlb(glb).json });
    if (counted) framesAsOpened = await opened.page.evaluate(() => ({ ...window.vexalFramesDrawn }));
  }
});

after(async () => {
  await browser?.close();
  if (folder) fs.rmSync(folder, { recursive: true, force: true });
});

afterEach(() => {
  for (const { opened } of pages.values()) assert.deepEqual(opened.problems.splice(0), []);
  assertNothingOutside(Object.fromEntries([...pages].map(([name, p]) => [name, p.opened])));
});

// The page of a grouping, in front: a page behind another draws no frames.
async function pageOf(grouping) {
  const { opened, json } = pages.get(grouping);
  await opened.page.bringToFront();
  return { page: opened.page, json };
}

const call = (page, name, ...args) => page.evaluate(async ([n, a]) => (await window.vexalView)[n](...a), [name, args]);

async function shot(page) {
  await page.evaluate(async () => {
    (await window.vexalView).showPanel(false);
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  });
  const png = await page.screenshot({ type: 'png', timeout: page.vexalLimit });
  await call(page, 'showPanel', true);
  return png;
}

// The named nodes of the GLB with a mesh of their own on a layer, each with the story said
// on it or the nearest node above it.
function objectsOnLayer(json, layer) {
  const parent = new Map();
  json.nodes.forEach((n, i) => (n.children || []).forEach((c) => parent.set(c, i)));
  const storyOf = (i) => {
    for (let n = i; n !== undefined; n = parent.get(n)) if (json.nodes[n].extras?.story) return json.nodes[n].extras.story;
    return null;
  };
  const layerOf = (i) => {
    for (let n = i; n !== undefined; n = parent.get(n)) if (json.nodes[n].extras?.layer) return json.nodes[n].extras.layer;
    return null;
  };
  return json.nodes
    .map((n, i) => ({ name: n.name, story: storyOf(i), index: i }))
    .filter((o) => o.name && layerOf(o.index) === layer && objectMeshes(json, o.name).length > 0);
}

// The share of the pixels that differ at all between two pictures of one view: linen
// furniture on a concrete floor, lit from straight above, differs from it by little.
function changedShare(a, b) {
  const [pa, pb] = [pixelsOf(a), pixelsOf(b)];
  assert.equal(pa.count, pb.count);
  let changed = 0;
  for (let i = 0; i < pa.count; ++i) if (pa.at(i).some((v, c) => Math.abs(v - pb.at(i)[c]) > 3)) ++changed;
  return changed / pa.count;
}

// Objects shown or hidden as the list's boxes do it, each change a list of names and
// whether they are shown, drawn once when all are (software WebGL takes seconds a frame: a
// frame for each would take minutes), or not at all where the next picture is drawn by
// the caller's next step (`draw` false).
async function setVisible(page, changes, draw = true) {
  await page.evaluate(
    async ([list, drawn]) => {
      const api = await window.vexalView;
      api.quietly(() => {
        for (const [names, on] of list) for (const name of names) api.setObjectVisible(name, on);
      });
      if (drawn) api.draw();
    },
    [changes, draw],
  );
}

// The window's picture with its panels, as a person sees it, once the last input is drawn;
// the pointer in the window's corner, on no control (the control under the button it last
// clicked, in a small window's panels, would show lit by its hover).
async function wholeShot(page) {
  await page.mouse.move(0, 0);
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  return page.screenshot({ type: 'png', timeout: page.vexalLimit });
}

// The share of a picture's pixels in the plan's poché colour (0x2b2f38, drawn as it is):
// no wall, floor or cap of the building is as dark.
function pocheShare(png) {
  const pixels = pixelsOf(png);
  let dark = 0;
  for (let i = 0; i < pixels.count; ++i) if (pixels.at(i).every((v, c) => Math.abs(v - [0x2b, 0x2f, 0x38][c]) <= 6)) ++dark;
  return dark / pixels.count;
}

// A key as a person presses it, with nothing focused that would take it as typing.
async function press(page, key) {
  await page.evaluate(() => document.activeElement?.blur());
  await page.keyboard.press(key);
}

// Each story's plan as the Plan button or `L` drew it, by grouping.
const plans = new Map();

for (const g of kGroupings) {
  test(`grouped by ${g.name}: the picker offers the building's stories by name, in order, once each`, async () => {
    const { page } = await pageOf(g.name);
    assert.deepEqual(await call(page, 'stories'), kStories);
    assert.deepEqual(await page.locator('select[aria-label="Story"] option').allTextContents(), kStories);
  });

  test(`grouped by ${g.name}: Plan and L plan the story the picker shows, its cut walls dark; a camera ends the plan`, async () => {
    const { page } = await pageOf(g.name);
    await press(page, '1');
    const before = await wholeShot(page);
    assert.ok(pocheShare(before) < 1e-4, 'the poché colour is in the picture before any plan');
    const drawn = [];
    for (const [i, story] of kStories.entries()) {
      // The story picked in the section's picker (which plans it), the whole building cut
      // again, and then the plan asked for.
      await press(page, 'x');
      // Software WebGL draws a frame in seconds: a click waits for the page that long.
      const limit = { timeout: page.vexalLimit };
      await page.locator('select[aria-label="Story"]').selectOption(String(i), limit);
      await page.getByRole('button', { name: 'Whole' }).click(limit);
      // The toolbar's button, its key, and the section panel's button in turn.
      if (i % 3 === 0) await page.locator('button[title^="A floor plan"]').click(limit);
      else if (i % 3 === 1) await press(page, 'l');
      else await page.locator('.vexal-box').getByRole('button', { name: 'Plan', exact: true }).click(limit);
      const plan = await shot(page);
      const share = pocheShare(plan);
      assert.ok(share > 0.004, `${story}'s cut walls fill ${(share * 100).toFixed(3)}% of its plan`);
      for (const [j, other] of drawn.entries()) {
        const apart = differingShare(plan, other);
        assert.ok(apart > 0.01, `the plans of ${kStories[j]} and ${story} differ in ${(apart * 100).toFixed(3)}% of their pixels`);
      }
      drawn.push(plan);
      // Looking through a camera ends the plan: no cut, the panels back as they were.
      await press(page, '1');
    }
    plans.set(g.name, drawn);
    const after = await wholeShot(page);
    const changed = differingShare(before, after);
    assert.ok(changed < 1e-4, `the camera's picture after a plan differs from it before in ${(changed * 100).toFixed(3)}% of its pixels`);
  });

  if (!g.storyObjects) continue;

  test(`grouped by ${g.name}: each story's plan is the default import's`, async () => {
    const own = plans.get(g.name);
    const byDefault = plans.get(kDefault);
    assert.ok(own && byDefault, 'the plans were not drawn');
    for (const [i, story] of kStories.entries()) {
      const apart = differingShare(own[i], byDefault[i]);
      assert.ok(apart < 0.005, `${story}'s plans differ in ${(apart * 100).toFixed(3)}% of their pixels`);
    }
  });

  test(`grouped by ${g.name}: the plan of each story shows its furniture and no other story's`, async () => {
    const { page, json } = await pageOf(g.name);
    // The lamps, at a hundredth of their real size, burn the floor white around them: put
    // out, the plan shows its colours.
    await call(page, 'setLayer', 'Lighting', false);
    const furniture = objectsOnLayer(json, 'Furniture');
    for (const story of kStories) assert.ok(furniture.some((o) => o.story === story), `no furniture on ${story}`);
    assert.ok(furniture.every((o) => kStories.includes(o.story)), 'furniture on no story');
    for (const [i, story] of kStories.entries()) {
      await call(page, 'plan', i);
      const plan = await shot(page);
      const own = furniture.filter((o) => o.story === story).map((o) => o.name);
      const others = furniture.filter((o) => o.story !== story).map((o) => o.name);
      await setVisible(page, [[own, false]]);
      const withoutOwn = await shot(page);
      await setVisible(page, [[own, true], [others, false]]);
      const withoutOthers = await shot(page);
      // Drawn by the next story's plan, or by the section's end below.
      await setVisible(page, [[others, true]], false);
      const ownShare = changedShare(plan, withoutOwn);
      const othersShare = changedShare(plan, withoutOthers);
      assert.ok(ownShare > 0.002, `${story}'s furniture covers ${(ownShare * 100).toFixed(3)}% of its plan`);
      assert.ok(othersShare < 1e-4, `the other stories' furniture covers ${(othersShare * 100).toFixed(3)}% of ${story}'s plan`);
    }
    await call(page, 'section', null);
    await call(page, 'setLayer', 'Lighting', true);
  });
}

test("a picked object's panel says its story, class, element and layer as the scene file says them", async () => {
  const { page, json } = await pageOf(kGroupings[1].name);
  const byId = new Map(
    scene.elements.map((e) => [
      e.elementId,
      { story: scene.stories[e.story].name, class: scene.classes[e.class].name, layer: scene.layers[e.layer].name },
    ]),
  );
  // An element's object below its Null: its name ends in the element's id and its material.
  const picked = objectsOnLayer(json, 'Furniture').find((o) => o.story === kStories[1]);
  assert.ok(picked);
  const id = picked.name.split(' :: ').find((part) => byId.has(part));
  assert.ok(id, `${picked.name} names no element of the scene`);
  const element = byId.get(id);
  const info = await call(page, 'select', picked.name);
  const expected = { story: element.story, class: element.class, element: id, layer: element.layer };
  assert.deepEqual({ story: info.story, class: info.class, element: info.element, layer: info.layer }, expected);
  const panel = await page.locator('.vexal-box', { hasText: 'Triangles' }).innerText();
  for (const [label, value] of Object.entries({ Story: element.story, Class: element.class, Element: id, Layer: element.layer }))
    assert.ok(new RegExp(`${label}\\s*${value.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`).test(panel), `the panel says ${label} ${value}:\n${panel}`);
  await call(page, 'select', null);
});

// The default import gathers the roof's tiles of every element into one object, whose
// elements are all the top story's roofs: a click on its pixels names that story and that
// class in the panel, as the scene file says them.
test("a click on an object of the default import shows its elements' story and class in the panel", async () => {
  const { page } = await pageOf(kDefault);
  const name = 'Roof :: Roof Tiles';
  const roofs = scene.elements.filter((e) => scene.layers[e.layer].name === 'Roof');
  const said = new Set(roofs.map((e) => `${scene.stories[e.story].name}|${scene.classes[e.class].name}`));
  assert.equal(said.size, 1, `the roofs stand on one story, of one class: ${[...said]}`);
  const [story, cls] = [...said][0].split('|');
  await call(page, 'choose', kOverview);
  // Where the object is in front: the pixels that change when it alone is hidden.
  const shown = await shot(page);
  await setVisible(page, [[[name], false]]);
  const hidden = await shot(page);
  await setVisible(page, [[[name], true]]);
  const { x, y } = innerPixel(differing(shown, hidden), pixelsOf(shown).width);
  await call(page, 'showPanel', false);
  await page.mouse.click(x, y);
  await call(page, 'showPanel', true);
  const panel = await page.locator('.vexal-box', { hasText: 'Triangles' }).innerText({ timeout: page.vexalLimit });
  assert.match(panel, new RegExp(`${name}`), `the click at ${x},${y} picks ${name}:\n${panel}`);
  for (const [label, value] of [['Story', story], ['Class', cls]])
    assert.match(panel, new RegExp(`${label}\\s*${value}`), `the panel says ${label} ${value}:\n${panel}`);
  await call(page, 'select', null);
});

// One action asks for a frame at many of its steps (a camera chosen ends a walk and a plan,
// sets the orbit and draws; a plan cuts, moves the camera and folds the panels): a still
// frame costs seconds on a big building, and the action draws one, of where it ends.
test('the page opened and each action on it draw one still frame: a camera, a story, the section, a plan, a walk', async () => {
  const { page } = await pageOf(kDefault);
  // The frames counted since the last look, once the last input is drawn.
  const drawn = () =>
    page.evaluate(async () => {
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      const counted = { ...window.vexalFramesDrawn };
      Object.assign(window.vexalFramesDrawn, { still: 0, moving: 0 });
      return counted;
    });
  const limit = { timeout: page.vexalLimit };
  const story = page.locator('select[aria-label="Story"]');
  const planned = async (on) => assert.equal((await call(page, 'viewState')).plan !== null, on);
  const rows = [
    { what: 'a camera chosen by its key', act: () => press(page, '1') },
    {
      what: 'another story in the picker, planned',
      setup: () => press(page, 'x'),
      act: async () => story.selectOption(String((Number(await story.inputValue()) + 1) % kStories.length), limit),
      check: () => planned(true),
    },
    { what: 'the section put away by its key, ending the plan', act: () => press(page, 'x'), check: () => planned(false) },
    { what: 'the Plan button', act: () => page.locator('button[title^="A floor plan"]').click(limit), check: () => planned(true) },
    { what: 'a camera chosen by its key, ending the plan', act: () => press(page, '1'), check: () => planned(false) },
    {
      what: 'the walk ended by its key',
      setup: async () => {
        await call(page, 'walk', true);
        await call(page, 'walkStep', 0.1);
      },
      act: () => press(page, 'g'),
      check: async () => assert.equal((await call(page, 'walkState')).walking, false),
    },
  ];
  const counts = { 'the page opened': framesAsOpened };
  for (const { what, setup, act, check } of rows) {
    await setup?.();
    await drawn();
    await act();
    counts[what] = await drawn();
    await check?.();
  }
  assert.deepEqual(counts, Object.fromEntries(Object.keys(counts).map((what) => [what, { still: 1, moving: 0 }])));
});
