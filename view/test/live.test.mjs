// The live page in Debian's chromium: served by view/live/main.mjs (what scripts/view --live
// runs after its import) for a room that vexal-gen writes, followed through new exports
// written by rename and in place, a cut export and the good one after it, with what a
// person did to the view kept each time.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch } from '../lib/browser.mjs';
import { bin, root } from './house.mjs';

const kWait = 90000; // ms an update may take to show on a slow, busy machine
const kWall = ['room', 'Brick', 'Walls :: Brick'];

function gen(fixture, out) {
  execFileSync(path.join(bin, 'vexal-gen'), ['--fixture', fixture, out], { stdio: 'ignore' });
}

// The room imported as scripts/run imports it (its copy in a run folder, opened by its
// whole path) and saved as the compressed GLB as scripts/view saves it; then the live server.
async function startLive(folder) {
  const scene = path.join(folder, 'export', 'room.VEXAL');
  const work = path.join(folder, 'run');
  fs.mkdirSync(path.dirname(scene));
  fs.mkdirSync(work);
  gen('live', scene);
  fs.copyFileSync(scene, path.join(work, 'room.VEXAL'));
  const env = { ...process.env, XDG_CONFIG_HOME: path.join(work, 'config') };
  const host = (args) => execFileSync(path.join(bin, 'vexal-host'), ['--quiet', ...args], { env, stdio: 'ignore' });
  host(['--save', path.join(work, 'room.json'), 'open', path.join(work, 'room.VEXAL')]);
  host(['--doc', path.join(work, 'room.json'), '--compress', '--save', path.join(work, 'room.glb')]);
  const server = spawn(
    process.execPath,
    [path.join(root, 'view', 'live', 'main.mjs'), '--scene', scene, '--copy', path.join(work, 'room.VEXAL'),
      '--document', path.join(work, 'room.json'), '--glb', path.join(work, 'room.glb')],
    { env: { ...process.env, VEXAL_BIN_DIR: bin }, stdio: ['ignore', 'pipe', 'inherit'] },
  );
  const lines = [];
  let text = '';
  server.stdout.setEncoding('utf8');
  server.stdout.on('data', (chunk) => {
    text += chunk;
    lines.push(...text.split('\n').slice(0, -1));
    text = text.split('\n').at(-1);
  });
  const address = await new Promise((resolve, reject) => {
    const look = setInterval(() => {
      const line = lines.find((l) => l.startsWith('view: the live page is at '));
      if (line) {
        clearInterval(look);
        resolve(line.slice('view: the live page is at '.length));
      }
    }, 50);
    server.on('exit', (status) => {
      clearInterval(look);
      reject(new Error(`the live server ended with ${status}: ${lines.join('\n')}`));
    });
  });
  return { scene, work, server, address, lines };
}

// A new export put in place by a rename, as most exporters do.
function exportByRename(scene, fixture) {
  const next = path.join(path.dirname(scene), '.next.VEXAL');
  gen(fixture, next);
  fs.renameSync(next, scene);
}

// A new export written into the same file, in two halves with a pause between: the half
// is never taken for an export.
async function exportInPlace(scene, fixture) {
  const made = path.join(os.tmpdir(), `vexal-live-${process.pid}-${fixture}.VEXAL`);
  gen(fixture, made);
  const bytes = fs.readFileSync(made);
  fs.rmSync(made);
  const fd = fs.openSync(scene, 'r+');
  fs.ftruncateSync(fd, 0);
  const half = Math.floor(bytes.length / 2);
  fs.writeSync(fd, bytes, 0, half, 0);
  await new Promise((r) => setTimeout(r, 400));
  fs.writeSync(fd, bytes, half, bytes.length - half, half);
  fs.closeSync(fd);
}

async function waitForVersion(page, version) {
  await page.waitForFunction((v) => window.vexalLiveVersion >= v, version, { timeout: kWait, polling: 100 });
}

const changesOf = (page) =>
  page.evaluate(async () => (await window.vexalView).changes().map((c) => `${c.kinds.join('+')} ${c.path.join(' > ')}`).sort());

async function viewState(page) {
  return page.evaluate(async () => {
    const api = await window.vexalView;
    const s = api.state();
    return {
      // A plan looks through an orthographic camera, which has a zoom and no field of view.
      camera: [...s.camera.position, ...s.camera.quaternion, s.camera.fov ?? null, s.camera.zoom ?? null],
      target: s.target,
      hiddenLayers: s.hiddenLayers,
      section: api.section(),
      picked: api.selection() ? [...api.selection().path, api.selection().name].join(' > ') : null,
      boxes: [...s.boxes].sort(),
      current: api.camera(),
      sun: api.tools.sun.on ? api.tools.sun.settings : null,
      walking: api.walkState().walking,
      hidden: s.hidden.length,
      plan: s.plan,
    };
  });
}

function assertSameView(now, before, when) {
  assert.equal(now.camera.length, before.camera.length);
  now.camera.forEach((v, i) => assert.ok(Math.abs(v - before.camera[i]) < 1e-9, `${when}: camera ${now.camera} for ${before.camera}`));
  now.target.forEach((v, i) => assert.ok(Math.abs(v - before.target[i]) < 1e-9, `${when}: target`));
  assert.deepEqual({ ...now, camera: null, target: null }, { ...before, camera: null, target: null }, when);
}

test('the live page follows each export, keeps the view, lists the changes and keeps the last good building', async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vexal-live-test-'));
  const live = await startLive(folder);
  const browser = await launch();
  try {
    const page = await browser.newPage({ viewport: { width: 1100, height: 700 }, deviceScaleFactor: 1 });
    const problems = [];
    page.on('console', (m) => m.type() === 'error' && problems.push(m.text()));
    page.on('pageerror', (e) => problems.push(String(e)));
    const origin = new URL(live.address).origin;
    const outside = [];
    page.on('request', (r) => !/^(data|blob):/.test(r.url()) && !r.url().startsWith(origin) && outside.push(r.url()));
    await page.goto(live.address);
    await page.waitForFunction(() => window.vexalDrawn === true, null, { timeout: kWait });
    await waitForVersion(page, 1);
    // A second viewer on the same address follows every update as well.
    const other = await browser.newPage({ viewport: { width: 800, height: 500 }, deviceScaleFactor: 1 });
    other.on('pageerror', (e) => problems.push(String(e)));
    await other.goto(live.address);
    await other.waitForFunction(() => window.vexalDrawn === true, null, { timeout: kWait });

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
    const before = await viewState(page);
    assert.equal(before.sun.time, '16:30');
    assert.equal(before.picked, 'room > Teal > Walls :: Teal');
    assert.deepEqual(before.hiddenLayers, ['Furniture']);
    assert.ok(before.section);
    assert.ok(before.boxes.includes('Objects') && before.boxes.includes('Object'), before.boxes.join());
    const brickShown = () =>
      page.evaluate(async () => {
        const { tools } = await window.vexalView;
        return tools.objects.find('Walls :: Brick').visible;
      });
    assert.equal(await brickShown(), false);

    // By rename: the wall moved, the cabinet added, the table removed.
    exportByRename(live.scene, 'live-changed');
    await waitForVersion(page, 2);
    assertSameView(await viewState(page), before, 'after the export by rename');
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
    // A name in the list chooses its object; "Show changes" tints them for a moment.
    await page.locator('#vexal-tools button', { hasText: 'Changes' }).click();
    await page.locator('#vexal-changes').getByText('room › Steel › Furniture :: Steel').click();
    const chosen = await page.evaluate(async () => (await window.vexalView).selection());
    assert.deepEqual([...chosen.path, chosen.name], ['room', 'Steel', 'Furniture :: Steel']);
    assert.ok((await page.evaluate(async () => (await window.vexalView).showChanges())) >= 2);
    await page.waitForTimeout(1000); // the flight to the chosen object ends
    await page.mouse.click(teal[0], teal[1]);
    const second = await viewState(page);

    // In place, in two halves: back to the first export.
    await exportInPlace(live.scene, 'live');
    await waitForVersion(page, 3);
    assertSameView(await viewState(page), second, 'after the export in place');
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
    assert.equal(await page.evaluate(() => window.vexalLiveVersion), 3);
    assert.ok(await page.evaluate(async (p) => (await window.vexalView).bounds(p), kWall));
    exportByRename(live.scene, 'live-changed');
    await waitForVersion(page, 4);
    assert.ok(await page.locator('#vexal-live-error').isHidden());
    assertSameView(await viewState(page), planned, 'after the good export');

    // The walker stays where it stands.
    await page.evaluate(async () => (await window.vexalView).walk(true));
    await page.evaluate(async () => (await window.vexalView).walkStep(0.3));
    const walking = await viewState(page);
    assert.equal(walking.walking, true);
    await exportInPlace(live.scene, 'live');
    await waitForVersion(page, 5);
    assertSameView(await viewState(page), walking, 'after an export while walking');

    await waitForVersion(other, 5);
    assert.deepEqual(await changesOf(other), await changesOf(page));
    // A page opened now starts from the latest building and its list.
    await other.reload();
    await other.waitForFunction(() => window.vexalDrawn === true, null, { timeout: kWait });
    assert.equal(await other.evaluate(() => window.vexalLiveVersion), 5);
    assert.deepEqual(await changesOf(other), await changesOf(page));
    assert.equal((await changesOf(other)).length, 3);
    assert.deepEqual(problems, []);
    assert.deepEqual(outside, []);
    const shown = live.lines.filter((l) => / shown, /.test(l));
    assert.equal(shown.length, 4, live.lines.join('\n'));
    assert.match(shown[0], /^view: export 1 \(\d\d:\d\d:\d\d\) shown, 3 changed: waited [\d.]+ s, import [\d.]+ s, save [\d.]+ s, page [\d.]+ s$/);
  } finally {
    await browser.close();
    live.server.kill('SIGINT');
    await new Promise((r) => live.server.once('exit', r));
    const left = fs.readdirSync(path.join(folder, 'run')).filter((f) => f.startsWith('.'));
    fs.rmSync(folder, { recursive: true, force: true });
    assert.deepEqual(left, [], 'temporaries left in the run folder');
  }
});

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
  // A live page holding the run's folder, as one that runs does.
  const holder = spawn('flock', [runFolder, 'sleep', '60'], { stdio: 'ignore' });
  try {
    await new Promise((r) => setTimeout(r, 300));
    const answer = refused();
    assert.equal(answer.status, 2);
    assert.deepEqual(answer.lines, ['scripts/view: a live page is running already on build/release/run: stop it (Ctrl-C) first']);
  } finally {
    holder.kill();
  }
});
