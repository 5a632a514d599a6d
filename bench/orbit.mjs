// The page's frame time while the view orbits against a still frame's, in software WebGL
// (chromium's SwiftShader, launched as the tests launch it), for generated buildings of two
// writers: ours, whose polygons share their corners, and another program's, whose
// polygons each have corners of their own and whose materials have no images
// (`vexal-gen --own-corners --no-images`).
// Each is the compressed GLB that scripts/view makes, its page opened from the file
// system, the orbit dragged with the mouse. Each frame is the view's whole frame (the
// scene, and a still frame's occlusion over it), timed to its last pixel (a read of one
// pixel waits for the drawing). Then whether the moving picture still shows the building:
// the building's pixels (those not the background's) of a moving frame and of the still
// frame from the same eye, as the share of both that either shows. Then where a still
// frame's time goes: the frame again with each of the moving frame's savings alone. One
// run; run it on a quiet machine:
//
//   node bench/orbit.mjs [--only ours|other] [--no-split] [POLYGONS ...]     (default: 400000 2000000)
//
// --only measures one writer's building; --no-split leaves out where a still frame's time
// goes (four more still frames a building), where a large building's run must be short.
//
// It needs the release build's vexal-host and vexal-gen and scripts/setup view.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch, openPage } from '../view/lib/browser.mjs';
import { makePage } from '../view/lib/page.mjs';
import { kBackground } from '../view/test/house.mjs';

const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const bin = process.env.VEXAL_BIN_DIR || path.join(root, 'build', 'release', 'bin');
const kStillFrames = 3;
const kMovingFrames = 8;
const kSavings = ['half the pixels', 'no transmission', 'no lamps', 'coarse copies'];
// The writers' buildings: vexal-gen's words for each.
const kBuildings = [
  ['ours', []],
  ['other', ['--own-corners', '--no-images']],
];
const s = (ms) => `${(ms / 1000).toFixed(2)} s`;

function pageOf(folder, polygons, words) {
  const scene = path.join(folder, 'building.VEXAL');
  execFileSync(path.join(bin, 'vexal-gen'), ['--polygons', String(polygons), '--seed', '1', ...words, scene], { stdio: 'ignore' });
  execFileSync(path.join(bin, 'vexal-host'), ['--quiet', '--compress', '--save', 'building.glb', 'open', scene], {
    cwd: folder,
    env: { ...process.env, XDG_CONFIG_HOME: path.join(folder, 'config') },
    stdio: 'ignore',
  });
  const html = path.join(folder, 'building.html');
  fs.writeFileSync(html, makePage(fs.readFileSync(path.join(folder, 'building.glb')), 'building'));
  return html;
}

// Every frame the view draws from now on timed, as the view's events tell it: from its
// 'drawing' to the end of its task (a still frame's occlusion is drawn after its 'frame',
// in the same task) or to the next frame's 'drawing', whichever comes first: the drawing's
// calls, and the wait for its last pixel; with the quality it was drawn at and the
// triangles of all its passes (the renderer's counts kept across its passes).
async function timeFrames(page) {
  await page.evaluate(async () => {
    const api = await window.vexalView;
    const { renderer } = api.drawing();
    const gl = renderer.getContext();
    const pixel = new Uint8Array(4);
    renderer.info.autoReset = false;
    window.vexalFrames = [];
    let open = null;
    const close = () => {
      if (!open) return;
      const t1 = performance.now();
      gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
      const t2 = performance.now();
      window.vexalFrames.push({ quality: open.quality, calls: t1 - open.t0, total: t2 - open.t0, triangles: renderer.info.render.triangles });
      open = null;
    };
    api.on('drawing', () => {
      close();
      gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel); // what came before is not this frame's
      renderer.info.reset();
      open = { t0: performance.now(), quality: null };
    });
    api.on('frame', () => {
      if (open) open.quality = api.motion().quality;
      queueMicrotask(close);
    });
  });
}

const frames = (page) => page.evaluate(() => window.vexalFrames.splice(0));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function stillFrames(page) {
  for (let i = 0; i < kStillFrames; ++i) await page.evaluate(async () => (await window.vexalView).choose(-1));
  return frames(page);
}

// A drag across the window, a frame for each step; the first moving frame (its shaders
// made) told apart from the rest.
async function movingFrames(page) {
  await page.mouse.move(640, 400);
  await page.mouse.down();
  for (let i = 1; i <= kMovingFrames + 1; ++i) await page.mouse.move(640 + i * 12, 400 - i * 2);
  const drawn = (await frames(page)).filter((f) => f.quality === 'moving');
  await page.mouse.up();
  await page.evaluate(async () => {
    const api = await window.vexalView;
    if (api.motion().quality === 'still') return;
    await new Promise((resolve) => api.on('quality', ({ detail }) => detail === 'still' && resolve()));
  });
  await frames(page);
  return drawn;
}

// The building's pixels in a moving frame and in the still frame from the same eye (the
// overview): the share of the pixels either shows that both show (1: the same outline).
// A moving frame has half the pixels' side: each of its pixels stands for four.
async function sameOutline(page) {
  const share = await page.evaluate(async (background) => {
    const api = await window.vexalView;
    const gl = api.drawing().renderer.getContext();
    const picture = () => {
      const [width, height] = [gl.drawingBufferWidth, gl.drawingBufferHeight];
      const rgba = new Uint8Array(width * height * 4);
      gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, rgba);
      const at = (x, y) => {
        const i = (y * width + x) * 4;
        return [0, 1, 2].some((c) => Math.abs(rgba[i + c] - background[c]) > 6);
      };
      return { width, height, at };
    };
    api.choose(-1);
    api.drawMoving();
    const moving = picture();
    api.choose(-1); // still again
    api.draw();
    const still = picture();
    let both = 0;
    let either = 0;
    for (let y = 0; y < still.height; ++y) {
      for (let x = 0; x < still.width; ++x) {
        const a = still.at(x, y);
        const b = moving.at(Math.min(moving.width - 1, Math.floor((x * moving.width) / still.width)), Math.min(moving.height - 1, Math.floor((y * moving.height) / still.height)));
        if (a && b) ++both;
        if (a || b) ++either;
      }
    }
    return either === 0 ? 0 : both / either;
  }, kBackground);
  await frames(page);
  return share;
}

// A still frame with one of the moving frame's savings alone, as the view would draw it.
async function stillWith(page, saving) {
  await page.evaluate(async (what) => {
    const api = await window.vexalView;
    const view = api.drawing();
    const { renderer } = view;
    const ratio = renderer.getPixelRatio();
    const glass = [];
    view.root.traverse((o) => {
      for (const m of o.isMesh ? [o.material].flat() : []) if (m.transmission > 0) glass.push([m, m.transmission]);
    });
    const lamps = [];
    view.scene.traverse((o) => (o.isPointLight || o.isSpotLight) && o.visible && lamps.push(o));
    if (what === 'half the pixels') renderer.setPixelRatio(ratio / 2);
    if (what === 'no transmission') glass.forEach(([m]) => (m.transmission = 0));
    if (what === 'no lamps') lamps.forEach((l) => (l.visible = false));
    const swapped = [];
    view.root.traverse((o) => {
      const coarse = what === 'coarse copies' && o.isMesh && view.coarse.get(o.geometry);
      if (!coarse) return;
      swapped.push([o, o.geometry]);
      o.geometry = coarse.geometry;
    });
    // Twice: the first makes the shaders.
    for (let i = 0; i < 2; ++i) api.draw();
    renderer.setPixelRatio(ratio);
    glass.forEach(([m, t]) => (m.transmission = t));
    lamps.forEach((l) => (l.visible = true));
    swapped.forEach(([o, g]) => (o.geometry = g));
  }, saving);
  return (await frames(page)).at(-1).total;
}

const args = process.argv.slice(2);
const onlyAt = args.indexOf('--only');
const only = onlyAt >= 0 ? args.splice(onlyAt, 2)[1] : null;
const splitAt = args.indexOf('--no-split');
const split = splitAt < 0;
if (!split) args.splice(splitAt, 1);
const sizes = args.length > 0 ? args.map(Number) : [400000, 2000000];
const browser = await launch();
try {
  console.log(
    'building  polygons   | still frame  moving frame (first)  moving/still | triangles still / moving | same outline | copies made',
  );
  const splits = [];
  for (const polygons of sizes) {
    for (const [building, words] of kBuildings.filter(([name]) => only === null || name === only)) {
      const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vexal-bench-orbit-'));
      try {
        const { page } = await openPage(browser, pageOf(folder, polygons, words));
        // The coarse copies made (the page makes them once the first frame is shown).
        const t0 = Date.now();
        await page.evaluate(async () => (await window.vexalView).drawing().prepared);
        const made = Date.now() - t0;
        await timeFrames(page);
        const still = (await stillFrames(page)).slice(1); // the first after the load makes shaders
        const moving = await movingFrames(page);
        const [stillTime, movingTime] = [median(still.map((f) => f.total)), median(moving.slice(1).map((f) => f.total))];
        const outline = await sameOutline(page);
        console.log(
          `${building.padEnd(9)} ${String(polygons).padEnd(10)} | ${s(stillTime).padStart(11)} ${s(movingTime).padStart(13)} (${s(moving[0].total)})` +
            `  ${(movingTime / stillTime).toFixed(3).padStart(12)} | ${`${still[0].triangles} / ${moving.at(-1).triangles}`.padStart(24)}` +
            ` | ${outline.toFixed(3).padStart(12)} | ${s(made).padStart(11)}`,
        );
        if (split) {
          const times = { building, polygons, still: stillTime, calls: median(still.map((f) => f.calls)) };
          for (const saving of kSavings) times[saving] = await stillWith(page, saving);
          splits.push(times);
        }
        await page.close();
      } finally {
        fs.rmSync(folder, { recursive: true, force: true });
      }
    }
  }
  if (splits.length > 0) {
    console.log('\nwhere a still frame goes: the frame with one saving alone (the drawing calls\' own share of the still frame)');
    console.log(`building  polygons   | still    ${kSavings.map((k) => k.padStart(16)).join(' ')} | calls (JS)`);
  }
  for (const x of splits) {
    const savings = kSavings.map((k) => s(x[k]).padStart(16)).join(' ');
    console.log(`${x.building.padEnd(9)} ${String(x.polygons).padEnd(10)} | ${s(x.still).padStart(8)} ${savings} | ${x.calls.toFixed(1)} ms`);
  }
} finally {
  await browser.close();
}
