// The live page's time from an export's last byte to the page showing the new building,
// split into waiting for the file, the update import, the compressed save, and the page's
// fetch, decode and swap (to its cheap first frame, waited for until the browser has drawn
// it), and when the full frame followed; beside a fresh scripts/view of the same export
// (import and save, the compressed GLB, the page made and drawn, no pictures). One run
// each, for the example house and generated buildings, each size twice side by side:
// ours, and a stranger's written with other exporters' habits (the lamps alone, every
// face with corners of its own, no images, six stories; `vexal-gen --lights lamps
// --own-corners --no-images --stories 6`), imported as the options stand. Run it on a
// quiet machine:
//
//   node bench/live.mjs [--next-seed S] [house] [POLYGONS ...]     (default: house 400000 2000000)
//
// The next export is the same building again, as when the architect exports with nothing
// changed in what the page draws (a change elsewhere); with --next-seed, each generated
// building's next export is the building of that seed, in which every object differs: the
// whole building is new to the page.
//
// It needs the release build's vexal-host, vexal-gen and vexal-inspect and the plug-in
// folder, and scripts/setup view.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch, openPage, untilStatus } from '../view/lib/browser.mjs';
import { makePage } from '../view/lib/page.mjs';

const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const bin = process.env.VEXAL_BIN_DIR || path.join(root, 'build', 'release', 'bin');
const s = (ms) => `${(ms / 1000).toFixed(2)} s`;

function host(work, args) {
  execFileSync(path.join(bin, 'vexal-host'), ['--quiet', ...args], {
    env: { ...process.env, XDG_CONFIG_HOME: path.join(work, 'config') },
    stdio: 'ignore',
    maxBuffer: 1 << 30,
  });
}

// The generated buildings of each size: what vexal-gen is given beside the size and the seed.
const buildings = [
  { name: 'ours', args: [] },
  { name: "a stranger's", args: ['--lights', 'lamps', '--own-corners', '--no-images', '--stories', '6'] },
];

function makeScene(size, file, seed = 1, habits = []) {
  if (size === 'house') fs.copyFileSync(path.join(root, 'examples', 'house.VEXAL'), file);
  else execFileSync(path.join(bin, 'vexal-gen'), ['--polygons', String(size), '--seed', String(seed), ...habits, file], { stdio: 'ignore' });
}

// A fresh scripts/view of the export, without the pictures.
async function fresh(browser, folder, scene) {
  const work = path.join(folder, 'fresh');
  fs.mkdirSync(work);
  const copy = path.join(work, 'building.VEXAL');
  fs.copyFileSync(scene, copy);
  const t0 = Date.now();
  host(work, ['--save', path.join(work, 'building.json'), 'open', copy]);
  const t1 = Date.now();
  host(work, ['--doc', path.join(work, 'building.json'), '--compress', '--save', path.join(work, 'building.glb')]);
  const t2 = Date.now();
  const html = path.join(work, 'building.html');
  fs.writeFileSync(html, makePage(fs.readFileSync(path.join(work, 'building.glb')), 'building'));
  const { page } = await openPage(browser, html);
  const t3 = Date.now();
  await page.close();
  return { import: t1 - t0, save: t2 - t1, page: t3 - t2, total: t3 - t0 };
}

async function live(browser, folder, scene, nextScene) {
  const work = path.join(folder, 'live');
  const exported = path.join(folder, 'export', 'building.VEXAL');
  fs.mkdirSync(work);
  fs.mkdirSync(path.dirname(exported));
  fs.copyFileSync(scene, exported);
  const copy = path.join(work, 'building.VEXAL');
  fs.copyFileSync(scene, copy);
  host(work, ['--save', path.join(work, 'building.json'), 'open', copy]);
  host(work, ['--doc', path.join(work, 'building.json'), '--compress', '--save', path.join(work, 'building.glb')]);
  const server = spawn(process.execPath, [path.join(root, 'view', 'live', 'main.mjs'), '--scene', exported, '--copy', copy,
    '--document', path.join(work, 'building.json'), '--glb', path.join(work, 'building.glb')],
  { env: { ...process.env, VEXAL_BIN_DIR: bin }, stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  server.stdout.on('data', (d) => (out += d));
  try {
    while (!/live page is at (\S+)/.test(out)) await new Promise((r) => setTimeout(r, 50));
    const address = /live page is at (\S+)/.exec(out)[1];
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    // A page that fails is said, not waited on in silence.
    page.on('pageerror', (error) => console.error(`the page: ${error}`));
    page.on('console', (m) => m.type() === 'error' && console.error(`the page: ${m.text()}`));
    await page.goto(address);
    await untilStatus(page, (status) => status.drawn && status.version === 1);
    // The page as a person has it when the next export comes: its first frame drawn to the
    // last pixel (the drawing calls return long before) and its coarse copies made. Else the
    // swap's first frame would wait for the page's own first one.
    await page.evaluate(async () => {
      const { prepared, renderer } = (await window.vexalView).drawing();
      await prepared;
      const gl = renderer.getContext();
      gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
    });
    // Watch for a frame without a building while the update runs.
    await page.evaluate(() => {
      window.vexalBlank = 0;
      const look = () => {
        if (!document.querySelector('canvas')) window.vexalBlank += 1;
        requestAnimationFrame(look);
      };
      requestAnimationFrame(look);
    });
    // The next export, written beside and renamed over the one followed: its last byte is
    // the moment of the rename.
    const next = path.join(path.dirname(exported), '.next.VEXAL');
    fs.copyFileSync(nextScene, next);
    fs.renameSync(next, exported);
    const lastByte = Date.now();
    const { times: shown } = await untilStatus(page, (status) => status.version === 2 && status.times?.painted && status.times?.full);
    const times = { ...shown, blank: await page.evaluate(() => window.vexalBlank) };
    await page.close(); // a page left open would follow a server that is gone, and draw beside the next run
    const part = (ms) => s(ms ?? 0);
    console.error(`the swap: the programs compiled before it ${part(times.compile)}, the view made ${part(times.split?.make)} (${times.split?.kept} geometries kept), its state given ${part(times.split?.state)}, ` +
      `the first frame ${part(times.split?.firstFrame)}; the full frame ${part(times.full - times.painted)} after the first was on screen`);
    const line = /export 1 .*waited ([\d.]+) s, import ([\d.]+) s, save ([\d.]+) s, page ([\d.]+) s/.exec(out);
    return {
      waited: Number(line[1]) * 1000,
      import: Number(line[2]) * 1000,
      save: Number(line[3]) * 1000,
      fetch: times.fetch,
      decode: times.decode,
      swap: (times.compile ?? 0) + times.swap + (times.painted - times.shown),
      total: times.painted - lastByte,
      full: times.full - lastByte,
      blank: times.blank,
    };
  } finally {
    server.kill('SIGINT');
    await new Promise((r) => server.once('exit', r));
  }
}

const args = process.argv.slice(2);
const seedAt = args.indexOf('--next-seed');
const nextSeed = seedAt >= 0 ? Number(args.splice(seedAt, 2)[1]) : null;
const sizes = args.length > 0 ? args : ['house', '400000', '2000000'];
const browser = await launch();
try {
  console.log('building             | live: total  waited import save   fetch  decode swap   full   | fresh: total  import save   page   | blank frames');
  const runs = sizes.flatMap((size) => (size === 'house' ? [{ size, label: 'house', habits: [] }]
    : buildings.map((b) => ({ size, label: `${b.name} ${size}`, habits: b.args }))));
  for (const { size, label, habits } of runs) {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vexal-bench-live-'));
    try {
      const scene = path.join(folder, 'scene.VEXAL');
      makeScene(size === 'house' ? 'house' : Number(size), scene, 1, habits);
      const nextScene = path.join(folder, 'next.VEXAL');
      if (nextSeed !== null && size !== 'house') makeScene(Number(size), nextScene, nextSeed, habits);
      else fs.copyFileSync(scene, nextScene);
      const l = await live(browser, folder, scene, nextScene);
      const f = await fresh(browser, folder, nextScene);
      console.log(
        `${label.padEnd(20)} | ${s(l.total).padStart(7)} ${s(l.waited).padStart(6)} ${s(l.import).padStart(6)} ${s(l.save).padStart(6)} ` +
          `${s(l.fetch).padStart(6)} ${s(l.decode).padStart(6)} ${s(l.swap).padStart(6)} ${s(l.full).padStart(6)} | ${s(f.total).padStart(7)} ` +
          `${s(f.import).padStart(6)} ${s(f.save).padStart(6)} ${s(f.page).padStart(6)} | ${l.blank}`,
      );
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
    }
  }
} finally {
  await browser.close();
}
