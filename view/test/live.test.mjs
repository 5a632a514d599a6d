// The live page in Debian's chromium: served by view/live/main.mjs (what scripts/view --live
// runs after its import) for a room that vexal-gen writes, followed through new exports
// written by rename and in place, a cut export and the good one after it, with what a
// person did to the view kept each time.
// The room (vexal-gen --fixture live) is orbited, a layer and an object hidden, the section
// box opened, a wall picked and the sun set; the next export (--fixture live-changed: a wall
// moved, a cabinet added, a table removed) comes by rename, then in place in two halves, a
// cut export and a good one after it, and a last one while walking. Each time the new
// building is shown with the view unchanged, the wall at its new place, the change list
// naming exactly the three changes, and a measure taken before the first export still
// drawn. After each swap the page draws on its first canvas and WebGL context, the renderer
// holds no more geometries than the new building has, the canvas and the window carry the
// listeners they carried before the first swap (as chromium's inspector lists them), and
// after two swaps a click picks once; the wall the export left as it was keeps its geometry
// object; a second browser follows every update; a new export of the same building, ten
// times over, is drawn to the same pixels as the page first drew it, with the window, the
// document and the canvas holding the listeners they held before and nothing of the window
// or of a prototype replaced (made read-only before the page starts). And scripts/view --live as typed: the
// address line, the page and the GLB served, a changed export followed, then Ctrl-C to the
// command's process group: status 130, the GLB and the document whole, no temporary left.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, untilStatus } from '../lib/browser.mjs';
import { changesBetween, objectsOf } from '../live/changes.mjs';
import { root } from './house.mjs';
import { addressOf, exportByRename, gen, lineReader, runFolder, startServer, stopServer } from './live-run.mjs';

const kWait = 90000; // ms an update may take to show on a slow, busy machine
const kWall = ['room', 'Brick', 'Walls :: Brick'];

// The room imported as scripts/run imports it (its copy in a run folder, opened by its
// whole path) and saved as the compressed GLB as scripts/view saves it; then the live server,
// waited on by the line that says its address.
async function startLive(folder) {
  const { scene, work } = runFolder(folder);
  const live = startServer({ scene, work });
  const address = await addressOf(live);
  return { ...live, scene, work, address, lines: live.out.all };
}

// A new export written into the same file, in two halves: the second once the server has
// begun to copy the first for its check (its temporary appears in the run folder), a pause
// longer than a look. The half is never taken for an export.
async function exportInPlace(live, fixture) {
  const made = path.join(os.tmpdir(), `vexal-live-${process.pid}-${fixture}.VEXAL`);
  gen(fixture, made);
  const bytes = fs.readFileSync(made);
  fs.rmSync(made);
  let watcher;
  let bound;
  const copied = new Promise((resolve, reject) => {
    watcher = fs.watch(live.work, (event, file) => file?.endsWith('.live.VEXAL') && resolve());
    bound = setTimeout(() => reject(new Error('the server never copied the half export')), kWait);
  }).finally(() => {
    watcher.close();
    clearTimeout(bound);
  });
  const fd = fs.openSync(live.scene, 'r+');
  fs.ftruncateSync(fd, 0);
  const half = Math.floor(bytes.length / 2);
  fs.writeSync(fd, bytes, 0, half, 0);
  await copied;
  fs.writeSync(fd, bytes, half, bytes.length - half, half);
  fs.closeSync(fd);
}

async function waitForVersion(page, version) {
  await untilStatus(page, (status) => status.version >= version, kWait);
}

// Until the update to `version` has drawn its full frame.
async function waitForFullFrame(page, version) {
  return untilStatus(page, (status) => status.version === version && status.times?.full > 0, kWait);
}

const changesOf = (page) =>
  page.evaluate(async () => (await window.vexalView).changes().map((c) => `${c.kinds.join('+')} ${c.path.join(' > ')}`).sort());

// What the page shows, read from the page itself: the camera and the orbit's target, the
// entry checked in the camera list, the hidden layers and the object list's boxes, the
// section, the chosen object, the open panels, the sun, the walk, the plan and the measure.
async function viewState(page) {
  return page.evaluate(async () => {
    const api = await window.vexalView;
    const { camera, controls } = api.drawing();
    const shown = api.viewState();
    const boxes = (name) => [...document.querySelectorAll(`#vexal-panel input[name="${name}"]`)];
    return {
      // A plan looks through an orthographic camera, which has a zoom and no field of view.
      camera: [...camera.position.toArray(), ...camera.quaternion.toArray(), camera.fov ?? null, camera.zoom ?? null],
      target: controls.target.toArray(),
      current: api.camera(),
      cameraEntry: boxes('camera').findIndex((i) => i.checked) - 1,
      hiddenLayers: boxes('layer').filter((i) => !i.checked).map((i) => i.parentElement.textContent),
      // The layer list in its order, which an export keeps.
      layerList: boxes('layer').map((i) => i.parentElement.textContent),
      // How many: a table removed and a cabinet added on the hidden layer leave as many hidden.
      hidden: api.hiddenObjects().length,
      unticked: [...document.querySelectorAll('.vexal-box li > input[type=checkbox]')]
        .filter((box) => !box.checked)
        .map((box) => box.parentElement.querySelector(':scope > span').textContent)
        .sort(),
      section: api.section(),
      picked: api.selection() ? [...api.selection().path, api.selection().name].join(' > ') : null,
      boxes: [...document.querySelectorAll('.vexal-box')].filter((b) => !b.hidden).map((b) => b.querySelector('h2')?.textContent).sort(),
      sun: shown.sun,
      walking: api.walkState().walking,
      plan: shown.plan ?? null,
      measure: shown.measure ? api.measurement() : null,
      measureDrawn: api.measureDrawn(),
    };
  });
}

// What a swap leaves of the page's drawing: the canvas and WebGL context in use (the first
// ones, marked by `markFirstDrawing`), how many geometries the renderer holds against how
// many the building shown has, and the listeners on the canvas and the window by type.
const markFirstDrawing = (page) =>
  page.evaluate(async () => {
    const { renderer } = (await window.vexalView).drawing();
    window.vexalFirstDrawing = { canvas: renderer.domElement, gl: renderer.getContext() };
  });

async function drawingOf(page) {
  const state = await page.evaluate(async () => {
    const { renderer, scene, coarse: copies } = (await window.vexalView).drawing();
    const own = new Set();
    scene.traverse((o) => o.geometry && own.add(o.geometry));
    for (const coarse of copies.values()) if (coarse) own.add(coarse.geometry);
    return {
      canvases: document.querySelectorAll('canvas').length,
      sameCanvas: renderer.domElement === window.vexalFirstDrawing.canvas && renderer.domElement.isConnected,
      sameContext: renderer.getContext() === window.vexalFirstDrawing.gl && !renderer.getContext().isContextLost(),
      geometries: renderer.info.memory.geometries,
      own: own.size,
    };
  });
  // The listeners as the browser's own inspector lists them: a leak or a double shows there
  // whichever view's tool added it.
  const cdp = await page.context().newCDPSession(page);
  try {
    const listenersOn = async (expression) => {
      const { result } = await cdp.send('Runtime.evaluate', { expression });
      return (await cdp.send('DOMDebugger.getEventListeners', { objectId: result.objectId })).listeners;
    };
    const [canvas, window] = [await listenersOn('document.querySelector("canvas")'), await listenersOn('window')];
    // Playwright's own script puts listeners on the window the first time a wait of its
    // needs it (its marker event among them): those of its script are not the page's.
    const theirs = new Set(window.filter((l) => l.type.startsWith('__playwright')).map((l) => l.scriptId));
    const types = (listeners) => listeners.filter((l) => !theirs.has(l.scriptId)).map((l) => l.type).sort();
    state.listeners = { canvas: types(canvas), window: types(window) };
  } finally {
    await cdp.detach();
  }
  return state;
}

// After a swap: the first canvas and context still in use, the old building's geometries
// given back (the renderer holds no more than the new building's), and the listeners as
// they were before any swap.
async function assertDrawingKept(page, first, when) {
  const now = await drawingOf(page);
  assert.equal(now.canvases, 1, when);
  assert.ok(now.sameCanvas, `${when}: another canvas`);
  assert.ok(now.sameContext, `${when}: another WebGL context`);
  assert.ok(now.geometries <= now.own, `${when}: the renderer holds ${now.geometries} geometries, the building ${now.own}`);
  assert.deepEqual(now.listeners, first.listeners, when);
  return now;
}

function assertSameView(now, before, when) {
  assert.equal(now.camera.length, before.camera.length);
  now.camera.forEach((v, i) => assert.ok(Math.abs(v - before.camera[i]) < 1e-9, `${when}: camera ${now.camera} for ${before.camera}`));
  now.target.forEach((v, i) => assert.ok(Math.abs(v - before.target[i]) < 1e-9, `${when}: target`));
  assert.deepEqual({ ...now, camera: null, target: null }, { ...before, camera: null, target: null }, when);
}

// A live page on the room, a browser, and `body(live, browser)`; then the server stopped
// at Ctrl-C, which leaves no temporary in the run folder.
async function withLive(body) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vexal-live-test-'));
  const live = await startLive(folder);
  const browser = await launch();
  try {
    await body(live, browser);
  } finally {
    await browser.close();
    await stopServer(live);
    const left = fs.readdirSync(path.join(folder, 'run')).filter((f) => f.startsWith('.'));
    fs.rmSync(folder, { recursive: true, force: true });
    assert.deepEqual(left, [], 'temporaries left in the run folder');
  }
}

test('the live page follows each export, keeps the view, lists the changes and keeps the last good building', () =>
  withLive(async (live, browser) => {
    const page = await browser.newPage({ viewport: { width: 1100, height: 700 }, deviceScaleFactor: 1 });
    const problems = [];
    page.on('console', (m) => ['error', 'warning'].includes(m.type()) && problems.push(m.text()));
    page.on('pageerror', (e) => problems.push(String(e)));
    const origin = new URL(live.address).origin;
    const outside = [];
    page.on('request', (r) => !/^(data|blob):/.test(r.url()) && !r.url().startsWith(origin) && outside.push(r.url()));
    await page.goto(live.address);
    await untilStatus(page, (status) => status.drawn, kWait);
    await waitForVersion(page, 1);
    // A second viewer on the same address follows every update as well.
    const other = await browser.newPage({ viewport: { width: 800, height: 500 }, deviceScaleFactor: 1 });
    other.on('console', (m) => ['error', 'warning'].includes(m.type()) && problems.push(m.text()));
    other.on('pageerror', (e) => problems.push(String(e)));
    await other.goto(live.address);
    await untilStatus(other, (status) => status.drawn, kWait);

    // Orbit with the mouse, hide a layer from the list, open the section box, pick the
    // teal wall with a click, open the object list.
    await page.mouse.move(550, 350);
    await page.mouse.down();
    await page.mouse.move(470, 330, { steps: 8 });
    await page.mouse.up();
    await page.getByLabel('Furniture').uncheck();
    const wallBefore = await page.evaluate(async (p) => (await window.vexalView).bounds(p), kWall);
    const teal = await page.evaluate(async () => {
      const api = await window.vexalView;
      const b = api.bounds(['room', 'Teal', 'Walls :: Teal']);
      const centre = b.min.map((v, i) => (v + b.max[i]) / 2);
      return api.toScreen(centre);
    });
    await page.evaluate(async () => {
      const api = await window.vexalView;
      const s = api.section();
      const full = (await window.vexalView).bounds(['room']);
      api.section({ min: full.min, max: [full.max[0], full.max[1] * 0.9, full.max[2]] });
      return s;
    });
    await page.mouse.click(teal[0], teal[1]);
    await page.keyboard.press('o');
    // The sun of a winter evening; the brick wall hidden in the object list.
    await page.evaluate(async () => (await window.vexalView).sun({ date: '2026-12-21', time: '16:30', latitude: 52, north: 20 }));
    const brickBox = () => page.locator('.vexal-box li:has(> span:text-is("Walls :: Brick")) > input[type=checkbox]');
    await brickBox().uncheck();
    // A measure across the teal wall: its two points and the line between them.
    const marks = await page.evaluate(async () => {
      const api = await window.vexalView;
      const b = api.bounds(['room', 'Teal', 'Walls :: Teal']);
      return [0.3, 0.7].map((f) => api.toScreen(b.min.map((v, i) => v + (b.max[i] - v) * f)));
    });
    await page.evaluate(async () => (await window.vexalView).measuring(true));
    for (const [x, y] of marks) await page.mouse.click(x, y);
    const before = await viewState(page);
    assert.equal(before.measure.points.length, 2);
    assert.deepEqual(before.measureDrawn, [true, true]);
    assert.equal(before.sun.time, '16:30');
    assert.equal(before.picked, 'room > Teal > Walls :: Teal');
    assert.deepEqual(before.hiddenLayers, ['Furniture']);
    assert.ok(before.section);
    assert.ok(before.boxes.includes('Objects') && before.boxes.includes('Object'), before.boxes.join());
    const brickShown = () =>
      page.evaluate(async () => {
        return (await window.vexalView).object('Walls :: Brick').visible;
      });
    assert.equal(await brickShown(), false);

    await markFirstDrawing(page);
    const firstDrawing = await drawingOf(page);
    // The geometries of an object, by their identity: an unchanged object's are handed to
    // the next building, their buffers on the GPU already.
    const geometriesOf = (name) =>
      page.evaluate(async (n) => {
        const ids = [];
        (await window.vexalView).object(n).traverse((o) => o.isMesh && ids.push(o.geometry.uuid));
        return ids;
      }, name);
    const tealGeometries = await geometriesOf('Walls :: Teal');
    assert.ok(tealGeometries.length > 0);
    assert.ok(firstDrawing.geometries > 0 && firstDrawing.listeners.canvas.includes('pointerdown'));

    // By rename: the wall moved, the cabinet added, the table removed.
    exportByRename(live.scene, 'live-changed');
    await waitForVersion(page, 2);
    assertSameView(await viewState(page), before, 'after the export by rename');
    // The swap's cheap first frame is followed by one at the page's own pixels.
    const renamed = await waitForFullFrame(page, 2);
    await assertDrawingKept(page, firstDrawing, 'after the export by rename');
    assert.deepEqual(await geometriesOf('Walls :: Teal'), tealGeometries, 'the unchanged wall keeps its geometry');
    assert.equal(renamed.times.split.kept > 0, true);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('canvas')].map((c) => c.width)), [1100]);
    assert.equal(await brickShown(), false, 'the hidden wall is hidden still');
    assert.equal(
      await brickBox().isChecked(),
      false,
    );
    assert.deepEqual(await changesOf(page), ['added room > Steel > Furniture :: Steel', 'moved room > Brick > Walls :: Brick', 'removed room > Oak > Furniture :: Oak']);
    const wallAfter = await page.evaluate(async (p) => (await window.vexalView).bounds(p), kWall);
    // The exporter's metre is the GLB's hundredth here (the import's scale): moved along x.
    const moved = wallAfter.min[0] - wallBefore.min[0];
    assert.ok(moved > 0 && Math.abs(wallAfter.max[0] - wallBefore.max[0] - moved) < 1e-6, `moved by ${moved}`);
    assert.ok(Math.abs(wallAfter.min[1] - wallBefore.min[1]) < 1e-6);
    assert.equal(await page.locator('#vexal-tools button', { hasText: 'Changes' }).locator('.vexal-count').textContent(), '3');
    await page.evaluate(async () => (await window.vexalView).measuring(false));
    // A name in the list chooses its object; "Show changes" tints them for a moment.
    await page.locator('#vexal-tools button', { hasText: 'Changes' }).click();
    await page.locator('#vexal-changes').getByText('room › Steel › Furniture :: Steel').click();
    const chosen = await page.evaluate(async () => (await window.vexalView).selection());
    assert.deepEqual([...chosen.path, chosen.name], ['room', 'Steel', 'Furniture :: Steel']);
    assert.ok((await page.evaluate(async () => (await window.vexalView).showChanges())) >= 2);
    await page.evaluate(async () => (await window.vexalView).flight()); // the flight to the chosen object ends
    await page.mouse.click(teal[0], teal[1]);
    const second = await viewState(page);

    // In place, in two halves: back to the first export.
    await exportInPlace(live, 'live');
    await waitForVersion(page, 3);
    assertSameView(await viewState(page), second, 'after the export in place');
    await waitForFullFrame(page, 3);
    await assertDrawingKept(page, firstDrawing, 'after two swaps');
    // After two swaps a click picks once: no older view's tools answer it too. (The page
    // counts the picks of every view's picker.)
    const picksBefore = await page.evaluate(async () => {
      const api = await window.vexalView;
      api.select(null);
      return api.picks();
    });
    // (The flight to the chosen change moved the eye: the teal wall's place on screen anew.)
    const tealNow = await page.evaluate(async () => {
      const api = await window.vexalView;
      const b = api.bounds(['room', 'Teal', 'Walls :: Teal']);
      return api.toScreen(b.min.map((v, i) => (v + b.max[i]) / 2));
    });
    await page.mouse.click(tealNow[0], tealNow[1]);
    const picks = await page.evaluate(async () => (await window.vexalView).picks());
    assert.equal(picks - picksBefore, 1, 'one click, one pick');
    assert.equal((await viewState(page)).picked, 'room > Teal > Walls :: Teal');
    assert.deepEqual(await changesOf(page), ['added room > Oak > Furniture :: Oak', 'moved room > Brick > Walls :: Brick', 'removed room > Steel > Furniture :: Steel']);
    assert.ok(!live.lines.some((l) => / was not shown/.test(l)), `the half export was taken: ${live.lines.join('\n')}`);

    // A plan of the ground floor.
    await page.evaluate(async () => (await window.vexalView).plan(0));
    const planned = await viewState(page);
    assert.equal(planned.plan, 0);

    // A cut export: the building stays, the bar says the reader's line; the next good
    // export is shown and the bar goes.
    const whole = fs.readFileSync(live.scene);
    fs.writeFileSync(path.join(path.dirname(live.scene), '.cut.VEXAL'), whole.subarray(0, Math.floor(whole.length * 0.6)));
    fs.renameSync(path.join(path.dirname(live.scene), '.cut.VEXAL'), live.scene);
    await page.waitForSelector('#vexal-live-error:not([hidden])', { timeout: kWait });
    assert.match(await page.locator('#vexal-live-error').textContent(), /Error: .*section counts/);
    assert.equal(await page.evaluate(() => window.vexalView.status().version), 3);
    assert.ok(await page.evaluate(async (p) => (await window.vexalView).bounds(p), kWall));
    exportByRename(live.scene, 'live-changed');
    await waitForVersion(page, 4);
    assert.ok(await page.locator('#vexal-live-error').isHidden());
    assertSameView(await viewState(page), planned, 'after the good export');
    await waitForFullFrame(page, 4);
    await assertDrawingKept(page, firstDrawing, 'after three swaps');

    // The walker stays where it stands.
    await page.evaluate(async () => (await window.vexalView).walk(true));
    await page.evaluate(async () => (await window.vexalView).walkStep(0.3));
    const walking = await viewState(page);
    assert.equal(walking.walking, true);
    await exportInPlace(live, 'live');
    await waitForVersion(page, 5);
    assertSameView(await viewState(page), walking, 'after an export while walking');

    await waitForVersion(other, 5);
    assert.deepEqual(await changesOf(other), await changesOf(page));
    // A page opened now starts from the latest building and its list.
    await other.reload();
    await untilStatus(other, (status) => status.drawn, kWait);
    assert.equal(await other.evaluate(() => window.vexalView.status().version), 5);
    assert.deepEqual(await changesOf(other), await changesOf(page));
    assert.equal((await changesOf(other)).length, 3);
    assert.deepEqual(problems, []);
    assert.deepEqual(outside, []);
    const shown = live.lines.filter((l) => / shown, /.test(l));
    assert.equal(shown.length, 4, live.lines.join('\n'));
    assert.match(shown[0], /^view: export 1 \(\d\d:\d\d:\d\d\) shown, 3 changed: waited [\d.]+ s, import [\d.]+ s, save [\d.]+ s, page [\d.]+ s$/);
  }));

// Before the page's modules run: the window's, the canvas's and every target's
// addEventListener made read-only (a page that replaces one fails in its strict modules),
// through a wrapper that counts the listeners held on the window, the document and the
// canvases: added, taken off by removeEventListener or by their signal's abort.
const kCountListeners = `(() => {
  const add = EventTarget.prototype.addEventListener;
  const remove = EventTarget.prototype.removeEventListener;
  const held = new Set();
  const watched = (target) => target === window || target === document || target instanceof HTMLCanvasElement;
  const captured = (options) => (typeof options === 'boolean' ? options : Boolean(options?.capture));
  const find = (target, type, listener, capture) =>
    [...held].find((e) => e.target === target && e.type === type && e.listener === listener && e.capture === capture);
  function counted(type, listener, options) {
    const signal = typeof options === 'object' ? options?.signal : undefined;
    if (watched(this) && listener && !signal?.aborted && !find(this, type, listener, captured(options))) {
      const entry = { target: this, type, listener, capture: captured(options) };
      held.add(entry);
      signal?.addEventListener('abort', () => held.delete(entry));
    }
    return add.call(this, type, listener, options);
  }
  function uncounted(type, listener, options) {
    const entry = find(this, type, listener, captured(options));
    if (entry) held.delete(entry);
    return remove.call(this, type, listener, options);
  }
  const fixed = (owner, key, value) => Object.defineProperty(owner, key, { value, writable: false, configurable: false });
  fixed(EventTarget.prototype, 'addEventListener', counted);
  fixed(EventTarget.prototype, 'removeEventListener', uncounted);
  fixed(window, 'addEventListener', counted);
  fixed(HTMLCanvasElement.prototype, 'addEventListener', counted);
  fixed(window, 'vexalTestListeners', () => {
    const of = (kind) => [...held].filter((e) => kind(e.target)).map((e) => e.type).sort();
    return {
      window: of((t) => t === window),
      document: of((t) => t === document),
      canvas: of((t) => t instanceof HTMLCanvasElement),
      canvases: document.querySelectorAll('canvas').length,
      unchanged: [window.addEventListener, HTMLCanvasElement.prototype.addEventListener, EventTarget.prototype.addEventListener].every((f) => f === counted),
    };
  });
})();`;

// The still frame after a swap is the page's as it opened: an export that changes nothing
// changes no pixel worth the name (the lights, the image-based light's environment, the
// shadows and the occlusion are all made again for the new building). Ten swaps, each a
// view made and the one before disposed, leave the window, the document and the canvas
// with the listeners they held before the first, and need nothing of the window or of a
// prototype replaced: the page runs with them read-only. The page's status says where it
// is; the globals it once set are gone.
test('a new export of the same building is drawn as the page first drew it, ten times, on the listeners it began with', () =>
  withLive(async (live, browser) => {
    const page = await browser.newPage({ viewport: { width: 640, height: 400 }, deviceScaleFactor: 1 });
    const problems = [];
    page.on('console', (m) => ['error', 'warning'].includes(m.type()) && problems.push(m.text()));
    page.on('pageerror', (e) => problems.push(String(e)));
    await page.addInitScript(kCountListeners);
    await page.goto(live.address);
    await untilStatus(page, (status) => status.drawn, kWait);
    const opened = await untilStatus(page, (status) => status.version >= 1, kWait);
    assert.deepEqual({ ...opened, serial: 0 }, {
      stage: 'Drawing the building', fraction: 1, drawn: true, failure: null, partial: null, version: 1, times: null, serial: 0,
    });
    assert.deepEqual(
      await page.evaluate(() => ['vexalProgress', 'vexalDrawn', 'vexalLiveVersion', 'vexalLiveTimes'].filter((name) => name in window)),
      [],
      'the old globals',
    );
    assert.equal(await page.evaluate(() => 'tools' in window.vexalView), false);
    const listeners = () => page.evaluate(() => window.vexalTestListeners());
    const first = await listeners();
    assert.ok(first.canvas.includes('pointerdown') && first.window.includes('keydown') && first.window.includes('resize'), JSON.stringify(first));
    assert.equal(first.unchanged, true);
    const pixels = () =>
      page.evaluate(async () => {
        const api = await window.vexalView;
        api.draw();
        const gl = api.drawing().renderer.getContext();
        const data = new Uint8Array(gl.drawingBufferWidth * gl.drawingBufferHeight * 4);
        gl.readPixels(0, 0, gl.drawingBufferWidth, gl.drawingBufferHeight, gl.RGBA, gl.UNSIGNED_BYTE, data);
        return [...data];
      });
    const before = await pixels();
    for (let version = 2; version <= 11; ++version) {
      exportByRename(live.scene, 'live');
      const { times } = await waitForFullFrame(page, version);
      assert.ok(times.full >= times.shown, `swap ${version - 1}: ${JSON.stringify(times)}`);
      assert.deepEqual(await listeners(), first, `the listeners after swap ${version - 1}`);
    }
    const after = await pixels();
    assert.equal(after.length, before.length);
    let sum = 0;
    for (let i = 0; i < before.length; ++i) sum += Math.abs(after[i] - before[i]);
    const mean = sum / before.length;
    assert.ok(mean < 0.5, `the frame after the swaps differs by ${mean.toFixed(2)} a channel on average`);
    assert.deepEqual(problems, []);
  }));

test('scripts/view --live refuses a bad port, and a second live page while one runs, in one line', async () => {
  const view = path.join(root, 'scripts', 'view');
  const runFolder = path.join(root, 'build', 'release', 'run');
  fs.mkdirSync(runFolder, { recursive: true });
  const refused = (...args) => {
    try {
      execFileSync('bash', [view, '--live', ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    } catch (error) {
      return { status: error.status, lines: error.stderr.toString().trim().split('\n') };
    }
    return { status: 0, lines: [] };
  };
  for (const [args, line] of [
    [['--port', '0'], 'scripts/view: the port 0 is not a number from 1 to 65535'],
    [['--port', '70000'], 'scripts/view: the port 70000 is not a number from 1 to 65535'],
    [['--port', 'x'], 'scripts/view: the port x is not a number from 1 to 65535'],
    [['--listen'], 'scripts/view: --listen needs a value'],
  ]) {
    const answer = refused(...args);
    assert.equal(answer.status, 2, args.join(' '));
    assert.equal(answer.lines[0], line);
  }
  // A live page holding the run's folder, as one that runs does. It says so once it holds
  // the lock. The lock is flock's alone (-o: its sleep is not given it), so it is free once
  // flock has ended, when the next test may take it; its sleep, in the same group, is
  // ended with it. Before, the sleep held the lock too, and on a busy machine it was still
  // ending when the next test's live page asked for the folder.
  const holder = spawn('flock', ['-o', runFolder, 'sh', '-c', 'echo held; exec sleep 60'], { stdio: ['ignore', 'pipe', 'ignore'], detached: true });
  const holderEnded = new Promise((resolve) => holder.once('exit', resolve));
  const held = lineReader(holder.stdout, 'flock');
  holderEnded.then(() => held.end('ended'));
  try {
    await held.next(/^held$/);
    const answer = refused();
    assert.equal(answer.status, 2);
    assert.deepEqual(answer.lines, ['scripts/view: a live page is running already on build/release/run: stop it (Ctrl-C) first']);
  } finally {
    process.kill(-holder.pid, 'SIGTERM');
    await holderEnded;
  }
});

// The command as a user types it: scripts/view --live on a scene of their own, through the
// run's import, the GLB and the server; one changed export followed, then Ctrl-C, which the
// terminal sends to the whole process group.
test('bash scripts/view --live SCENE prints its address, serves the page, follows an export and ends whole at Ctrl-C', async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vexal-live-command-'));
  const temporary = path.join(folder, 'tmp');
  fs.mkdirSync(temporary);
  // A name of this test's own: the run's folder is shared with the other runs.
  const name = `live-command-${process.pid}`;
  const scene = path.join(folder, `${name}.VEXAL`);
  gen('live', scene);
  const runFolder = path.join(root, 'build', 'release', 'run');
  const ours = () => (fs.existsSync(runFolder) ? fs.readdirSync(runFolder).filter((f) => f.includes(name)) : []);
  const script = spawn('bash', [path.join(root, 'scripts', 'view'), '--live', scene], {
    cwd: folder,
    env: { ...process.env, TMPDIR: temporary },
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true, // a process group of its own, as a command typed at a terminal
  });
  // Its lines as they come: each wait is for the line that says what it waits for.
  const lines = lineReader(script.stdout, 'scripts/view');
  let err = '';
  script.stderr.on('data', (d) => (err += d));
  const ended = new Promise((resolve) => script.once('exit', (status, signal) => resolve({ status, signal })));
  ended.then(({ status, signal }) => lines.end(`status ${status ?? signal}: ${err}`));
  const waitFor = async (pattern) => pattern.exec(await lines.next(new RegExp(pattern.source)));
  try {
    const [line, address] = await waitFor(/^view: the live page is at (http:\/\/127\.0\.0\.1:\d+\/[A-Za-z0-9_-]+\/)$/m);
    assert.ok(line);
    const glb = path.join(runFolder, `${name}.glb`);
    const document = path.join(runFolder, `${name}.json`);
    const page = await fetch(address);
    assert.equal(page.status, 200);
    const html = await page.text();
    assert.match(html, /<meta name="vexal-live-version" content="1">/);
    assert.ok(html.includes(`<title>${name}</title>`));
    const served = Buffer.from(await (await fetch(new URL('building.glb', address))).arrayBuffer());
    assert.deepEqual(served, fs.readFileSync(glb));
    const before = await objectsOf(served);

    // The exporter writes the changed room beside the scene and renames it over the scene.
    const next = path.join(folder, '.next.VEXAL');
    gen('live-changed', next);
    fs.renameSync(next, scene);
    await waitFor(/^view: export 1 \(\d\d:\d\d:\d\d\) shown, 3 changed: /m);
    const changes = await (await fetch(new URL('changes.json', address))).json();
    assert.equal(changes.changes.length, 3);
    const after = fs.readFileSync(glb);
    assert.deepEqual(Buffer.from(await (await fetch(new URL('building.glb', address))).arrayBuffer()), after);
    assert.equal(changesBetween(before, await objectsOf(after)).length, 3);

    // Ctrl-C at once, while the document may still be being saved.
    process.kill(-script.pid, 'SIGINT');
    const { status } = await ended;
    assert.equal(status, 130, `${lines.all.join("\n")}\n${err}`);
    // The outputs whole: the GLB as served, the document one that reads.
    assert.deepEqual(fs.readFileSync(glb), after);
    const bytes = fs.readFileSync(glb);
    assert.equal(bytes.toString('latin1', 0, 4), 'glTF');
    assert.equal(bytes.readUInt32LE(8), bytes.length);
    assert.doesNotThrow(() => JSON.parse(fs.readFileSync(document, 'utf8')), 'the document reads as JSON');
    // No temporary left: beside the outputs, nor in the temporary folder.
    assert.deepEqual(ours().filter((f) => f.startsWith('.')), []);
    const left = fs.readdirSync(temporary, { recursive: true }).filter((f) => fs.lstatSync(path.join(temporary, f)).isFile());
    assert.deepEqual(left, []);
    await assert.rejects(fetch(address), 'the server is gone');
  } finally {
    if (script.exitCode === null && script.signalCode === null) {
      process.kill(-script.pid, 'SIGTERM');
      await ended;
    }
    for (const f of ours()) fs.rmSync(path.join(runFolder, f), { recursive: true, force: true });
    fs.rmSync(folder, { recursive: true, force: true });
  }
});
