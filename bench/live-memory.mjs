// The memory of the live page's kept-open host over many updates: a generated building
// imported as scripts/view --live imports it, then UPDATES exports of it taken in one after
// another by view/live/host.mjs as the live server takes them (merge, save the GLB, save
// the document), the host's resident memory read from the system after each. It prints
// the memory after the first update and every 25th, the most it reached, and how often the
// host was started anew from the saved document (its bound: view/live/host.mjs). Run it on
// a quiet machine:
//
//   node bench/live-memory.mjs [--updates N] [--same] [POLYGONS]     (default: 200 updates, 20000 polygons)
//
// Each export is the building of the other seed (every object differs), or with --same
// the same building again, written over the run's copy as the server's rename puts it there.
// It needs the release build's vexal-host and vexal-gen and the plug-in folder.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { HostSession, kCommands } from '../view/live/host.mjs';

const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const bin = process.env.VEXAL_BIN_DIR || path.join(root, 'build', 'release', 'bin');

const args = process.argv.slice(2);
const updatesAt = args.indexOf('--updates');
const updates = updatesAt >= 0 ? Number(args.splice(updatesAt, 2)[1]) : 200;
const sameAt = args.indexOf('--same');
const same = sameAt >= 0 && args.splice(sameAt, 1).length > 0;
const polygons = Number(args[0] ?? 20000);
const mb = (kb) => `${(kb / 1024).toFixed(1)} MB`;

// The host's resident memory now and at its most, in kB, as the system counts it.
function memoryOf(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(status)?.[1] ?? 0);
  return { rss: field('VmRSS'), peak: field('VmHWM') };
}

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vexal-bench-live-memory-'));
try {
  const env = { XDG_CONFIG_HOME: path.join(folder, 'config') };
  const copy = path.join(folder, 'building.VEXAL');
  const document = path.join(folder, 'building.json');
  const glb = path.join(folder, 'building.glb');
  // Two exports of the building, seeds 1 and 2, taken in turn.
  const exports = [1, 2].map((seed) => {
    const file = path.join(folder, `seed-${seed}.VEXAL`);
    execFileSync(path.join(bin, 'vexal-gen'), ['--polygons', String(polygons), '--seed', String(seed), file], { stdio: 'ignore' });
    return file;
  });
  fs.copyFileSync(exports[0], copy);
  const host = (words) =>
    execFileSync(path.join(bin, 'vexal-host'), ['--quiet', ...words], { env: { ...process.env, ...env }, stdio: 'ignore' });
  host(['--save', document, 'open', copy]);
  host(['--doc', document, '--compress', '--save', glb]);

  const session = new HostSession({ bin, copy, document, glb, env });
  let most = 0;
  const rows = [];
  const started = Date.now();
  for (let n = 1; n <= updates; ++n) {
    fs.copyFileSync(exports[same ? 0 : n % 2], copy);
    let memory = null;
    for (const command of [kCommands.merge, kCommands.saveGlb, kCommands.saveDocument]) {
      // The host that takes this update, read before its document is saved (after which
      // a host past its bound is let go).
      if (command === kCommands.saveDocument) memory = memoryOf(session.child.pid);
      const answer = await session.ask(command);
      if (!answer.ok) throw new Error(`update ${n}: ${command} failed: ${answer.text}`);
    }
    most = Math.max(most, memory.peak);
    if (n === 1 || n % 25 === 0) rows.push([n, memory.rss, ((Date.now() - started) / n / 1000).toFixed(2)]);
  }
  const starts = 1 + (session.restarts ?? 0);
  await session.end();
  console.log(`${polygons} polygons, ${updates} updates, each export ${same ? 'the same building' : 'the building of the other seed'}`);
  console.log('| after update | host resident | seconds an update so far |');
  console.log('| --- | --- | --- |');
  for (const [n, rss, each] of rows) console.log(`| ${n} | ${mb(rss)} | ${each} s |`);
  console.log(`the most: ${mb(most)}; the host was started ${starts} time(s)`);
} finally {
  fs.rmSync(folder, { recursive: true, force: true });
}
