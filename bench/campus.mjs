// A site of several buildings through scripts/view's steps, as a user runs it: the scene
// generated (`vexal-gen --polygons N --buildings B --instances`, not timed), imported as
// scripts/run imports it (its texture folder, the JSON document saved), saved as the
// compressed GLB from that document, the page made of it, opened in headless chromium's
// software WebGL as scripts/view opens it until the page says it has drawn the building,
// and its pictures taken (through each of the scene's cameras and the overview). It prints
// each stage's time as it ends, the programs' peak memory (each vexal-host process's, as
// the system counts it), the GLB's and the page's sizes, whether the page drew the whole
// site or said what it left out, and the browser's memory: each of its processes' peak
// (the browser, the GPU process, the tab, the utility processes; VmHWM) and their total
// at its most (read every quarter of a second). One run; run it on a quiet machine:
//
//   node bench/campus.mjs [--polygons N] [--buildings B] [--budget MIB] [--scene FILE.VEXAL] [--out DIR]
//                                                     (default: 10000000 polygons, 5 buildings)
//
// --scene takes a site generated already (the same options) instead of generating one;
// --budget makes the page with that budget of decoded geometry (view/view.mjs's); --out
// keeps the files and pictures in DIR (else a temporary folder, removed at the end).
// It needs the release build's vexal-host and vexal-gen, the plug-in folder, and
// scripts/setup view.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { kOverview, launch, openPage, picture } from '../view/lib/browser.mjs';
import { pictureFiles } from '../view/lib/names.mjs';
import { makePage } from '../view/lib/page.mjs';

const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const bin = process.env.VEXAL_BIN_DIR || path.join(root, 'build', 'release', 'bin');
const s = (ms) => `${(ms / 1000).toFixed(1)} s`;
const mib = (bytes) => `${(bytes / (1 << 20)).toFixed(1)} MiB`;

function option(args, name, fallback) {
  const at = args.indexOf(name);
  return at >= 0 ? args.splice(at, 2)[1] : fallback;
}

const args = process.argv.slice(2);
const polygons = Number(option(args, '--polygons', 10000000));
const buildings = Number(option(args, '--buildings', 5));
const budgetMib = option(args, '--budget', null);
const givenScene = option(args, '--scene', null);
const out = option(args, '--out', null);
if (args.length > 0 || !(polygons > 0) || !(buildings > 0)) {
  console.error('usage: node bench/campus.mjs [--polygons N] [--buildings B] [--budget MIB] [--scene FILE.VEXAL] [--out DIR]');
  process.exit(2);
}

// A program run to its end, with its peak resident memory (GNU time's, in kB): the time
// and the peak.
function timed(program, words, options = {}) {
  const peakFile = path.join(os.tmpdir(), `vexal-bench-campus-peak-${process.pid}`);
  const t0 = Date.now();
  execFileSync('/usr/bin/time', ['-f', '%M', '-o', peakFile, program, ...words], { stdio: 'ignore', maxBuffer: 1 << 30, ...options });
  const ms = Date.now() - t0;
  const peak = Number(fs.readFileSync(peakFile, 'utf8').trim().split('\n').pop()) * 1024;
  fs.rmSync(peakFile, { force: true });
  return { ms, peak };
}

// The browser's processes: every descendant of this one (chromium is started by playwright
// from here), each with its kind (chromium's --type, "browser" for the first), its
// resident memory now and at its most, in bytes.
function browserProcesses() {
  const parents = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // Ended meanwhile.
    }
  }
  const ours = new Set([process.pid]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const [pid, parent] of parents) {
      if (!ours.has(pid) && ours.has(parent)) {
        ours.add(pid);
        grew = true;
      }
    }
  }
  ours.delete(process.pid);
  const found = [];
  for (const pid of ours) {
    try {
      const cmdline = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
      if (!/chrom/.test(path.basename(cmdline[0]))) continue;
      const type = cmdline.find((w) => w.startsWith('--type='))?.slice(7) ?? 'browser';
      const sub = cmdline.find((w) => w.startsWith('--utility-sub-type='))?.slice(19);
      const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
      const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(status)?.[1] ?? 0) * 1024;
      found.push({ pid, kind: sub ? `${type} (${sub.split('.').pop()})` : type, rss: field('VmRSS'), peak: field('VmHWM') });
    } catch {
      // Ended meanwhile.
    }
  }
  return found;
}

// The browser's memory followed while the run goes on: each process's peak as the system
// keeps it (the most of those ever seen, for a process that ends before the last look),
// and the processes' total at its most, read every quarter of a second.
class BrowserMemory {
  constructor() {
    this.peaks = new Map(); // pid -> { kind, peak }
    this.together = 0;
    this.timer = setInterval(() => this.look(), 250);
  }

  look() {
    let now = 0;
    for (const { pid, kind, rss, peak } of browserProcesses()) {
      now += rss;
      const known = this.peaks.get(pid);
      this.peaks.set(pid, { kind, peak: Math.max(peak, known?.peak ?? 0) });
    }
    this.together = Math.max(this.together, now);
  }

  // Each kind's largest peak (a kind may have several processes), the GPU process's among them.
  byKind() {
    const kinds = new Map();
    for (const { kind, peak } of this.peaks.values()) kinds.set(kind, Math.max(kinds.get(kind) ?? 0, peak));
    return kinds;
  }

  say(when) {
    this.look();
    const kinds = [...this.byKind()].map(([kind, peak]) => `${kind} ${mib(peak)}`).join(', ');
    const sum = [...this.peaks.values()].reduce((total, { peak }) => total + peak, 0);
    console.log(`  browser's memory ${when}: at most ${mib(this.together)} together (each process's peak added: ${mib(sum)}); ${kinds}`);
  }

  stop() {
    clearInterval(this.timer);
  }
}

const folder = out ? path.resolve(out) : fs.mkdtempSync(path.join(os.tmpdir(), 'vexal-bench-campus-'));
fs.mkdirSync(folder, { recursive: true });
const env = { ...process.env, XDG_CONFIG_HOME: path.join(folder, 'config') };
let browser = null;
let memory = null;
try {
  console.log(`campus: ${polygons} polygons in ${buildings} buildings, with instances; in ${folder}`);
  const scene = path.join(folder, 'campus.VEXAL');
  if (givenScene) {
    fs.copyFileSync(givenScene, scene);
  } else {
    execFileSync(path.join(bin, 'vexal-gen'), ['--polygons', String(polygons), '--buildings', String(buildings), '--instances', '--seed', '1', scene], {
      stdio: 'ignore',
    });
  }
  console.log(`scene: ${mib(fs.statSync(scene).size)}`);

  // The import as scripts/run makes it: its texture folder chosen in the options dialog, the
  // document saved as JSON.
  const textures = path.join(folder, 'tex');
  fs.mkdirSync(textures, { recursive: true });
  const script = path.join(folder, 'options.json');
  fs.writeFileSync(script, JSON.stringify({ dialogs: [{ id: 11000, steps: [{ set: 12205, value: textures }] }] }));
  const document = path.join(folder, 'campus.json');
  const imported = timed(path.join(bin, 'vexal-host'), ['--script', script, '--save', document, 'open', scene], { env, cwd: folder });
  console.log(`import and JSON save: ${s(imported.ms)}, vexal-host's peak ${mib(imported.peak)}, document ${mib(fs.statSync(document).size)}`);

  // The compressed GLB from that document, as scripts/view saves it.
  const glbFile = path.join(folder, 'campus.glb');
  const saved = timed(path.join(bin, 'vexal-host'), ['--quiet', '--doc', document, '--compress', '--save', glbFile], { env, cwd: folder });
  console.log(`compressed save: ${s(saved.ms)}, vexal-host's peak ${mib(saved.peak)}, GLB ${mib(fs.statSync(glbFile).size)}`);

  // The page, as view/view.mjs makes it.
  const t0 = Date.now();
  const html = path.join(folder, 'campus.html');
  const budget = budgetMib === null ? Infinity : Number(budgetMib) * (1 << 20);
  fs.writeFileSync(html, makePage(fs.readFileSync(glbFile), 'campus', { budget }));
  console.log(`page made: ${s(Date.now() - t0)}, page ${mib(fs.statSync(html).size)}`);

  memory = new BrowserMemory();
  const t1 = Date.now();
  browser = await launch();
  console.log(`browser started: ${s(Date.now() - t1)}`);
  const t2 = Date.now();
  const { page, problems, info } = await openPage(browser, html);
  console.log(`page opened and first drawn: ${s(Date.now() - t2)}; ${info?.partial ?? 'the whole site drawn'}`);
  memory.say('once drawn');
  // The pictures follow at once, as view/view.mjs takes them (the moving frames' coarse
  // copies are made meanwhile, between two frames).
  for (const [file, camera] of pictureFiles('campus', info.cameras, kOverview)) {
    const t3 = Date.now();
    const png = await picture(page, camera);
    fs.writeFileSync(path.join(folder, file), png);
    const through = camera === kOverview ? 'the overview' : `the camera ${info.cameras[camera]}`;
    const { stillCoarse } = await page.evaluate(async () => (await window.vexalView).motion());
    console.log(`picture through ${through}: ${s(Date.now() - t3)} (${file}; ${stillCoarse} meshes drawn by their coarse copies)`);
    memory.say('so far');
  }
  const copies = Date.now();
  await page.evaluate(async () => (await window.vexalView).drawing().prepared);
  console.log(`the coarse copies made ${s(Date.now() - copies)} after the last picture`);
  if (problems.length > 0) console.log(`the page said: ${problems.slice(0, 5).join(' | ')}`);
} catch (error) {
  // A page that did not draw is a figure too: said, with the memory it had taken.
  console.log(`the page failed: ${error.message}`);
  process.exitCode = 1;
} finally {
  memory?.say('at the end');
  memory?.stop();
  await browser?.close();
  if (!out) fs.rmSync(folder, { recursive: true, force: true });
}
