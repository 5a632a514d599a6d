// The live server on a bad day: exports it cannot show (a cut file, a run folder that is
// full or read-only, a 2 GB file of nothing) are said in one line that names the user's
// export, the last good building stays, and the next good export is shown; and the
// addresses it prints are ones it answers at, whatever spelling chose them (--listen
// 127.0.0.1, 127.1, localhost, 0 and 0.0.0.0).
// The run's folder is a small file system of its own (a tmpfs in a mount namespace of the
// server's), so that the tests can fill it and make it read-only as a disk would be.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  addressOf,
  events,
  exportByRename,
  exportBytes,
  runFolder,
  startServer,
  statusWithHost,
  stopServer,
} from './live-run.mjs';

// Fills a file system until it is full: the filler's path.
function fill(folder) {
  const filler = path.join(folder, 'filler');
  const fd = fs.openSync(filler, 'w');
  const block = Buffer.alloc(64 * 1024, 1);
  try {
    for (;;) fs.writeSync(fd, block);
  } catch (error) {
    assert.equal(error.code, 'ENOSPC');
  } finally {
    fs.closeSync(fd);
  }
  return filler;
}

test('an export that cannot be shown is said by the export\'s name; the building stays and the next export is shown', async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vexal-live-exports-'));
  const { scene, work } = runFolder(folder);
  // The run's folder as laid, copied onto a 16 MB tmpfs mounted over it for the server alone.
  fs.renameSync(work, `${work}.seed`);
  fs.mkdirSync(work);
  const live = startServer({
    scene,
    work,
    wrap: ['unshare', '--mount', '--propagation', 'private', 'sh', '-c',
      'mount -t tmpfs -o size=16m tmpfs "$0" && cp -a "$0.seed/." "$0/" && exec "$@"', work],
  });
  // The server's view of its run folder, and a mount command run in its namespace.
  const inside = () => path.join(`/proc/${live.server.pid}/root`, work);
  const mount = (...args) => execFileSync('nsenter', ['-t', String(live.server.pid), '-m', 'mount', ...args, work]);
  let stream;
  let watcher;
  try {
    const address = await addressOf(live);
    stream = events(address);
    let version = (await stream.next('update')).version;
    const glbNow = async () => Buffer.from(await (await fetch(new URL('building.glb', address))).arrayBuffer());
    const whole = fs.readFileSync(scene);
    // The server's copies, seen being made: a file refused as it lies is never copied.
    let copies = [];
    watcher = fs.watch(inside(), (event, name) => name && /\.live\.VEXAL$/.test(name) && copies.push(name));
    // The reader's words for what is no scene, naming the export itself.
    const notAScene = new RegExp(`^Error: ${scene.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')} is not a scene file$`);
    const rows = [
      // [what, how the export goes wrong (returns what puts it right), the line's reason, whether it is copied]
      ['a cut export', () => exportBytes(scene, whole.subarray(0, Math.floor(whole.length * 0.6))),
        /^Error: .*section counts/, true],
      ['a file that is not a scene', () => exportBytes(scene, Buffer.from('not a scene\n')),
        notAScene, false],
      ['a run folder that is full', () => {
        const filler = fill(inside());
        exportByRename(scene, 'live-changed');
        return () => fs.rmSync(filler);
      }, /no space left on device|more than the \d+ bytes free in /i, false],
      ['a read-only run folder', () => {
        mount('-o', 'remount,ro');
        exportByRename(scene, 'live');
        return () => mount('-o', 'remount,rw');
      }, /read-only file system/i, true],
      ['a 2 GB file of nothing', () => {
        const next = path.join(path.dirname(scene), '.sparse.VEXAL');
        fs.writeFileSync(next, '');
        fs.truncateSync(next, 2 ** 31);
        fs.renameSync(next, scene);
      }, notAScene, false],
    ];
    for (const [what, wrong, reason, copied] of rows) {
      const before = await glbNow();
      copies = [];
      const putRight = wrong();
      const line = await live.out.next(/^view: export \d+ .* was not shown: /);
      const failed = await stream.next('failed');
      const said = line.slice(line.indexOf(' was not shown: ') + ' was not shown: '.length);
      assert.match(said, reason, what);
      assert.equal(failed.line, said, `${what}: the bar says what the terminal says`);
      // Named as the user knows it: the export, never the server's copies of it.
      assert.doesNotMatch(said, /\.live\.VEXAL|\/run\/room\.VEXAL/, what);
      assert.equal(failed.version, version, `${what}: the building shown is the last good one`);
      assert.deepEqual(await glbNow(), before, `${what}: the building served is the last good one`);
      if (!copied) assert.deepEqual(copies, [], `${what}: copied before it was looked at`);
      putRight?.();
      exportByRename(scene, version % 2 ? 'live-changed' : 'live');
      const shown = await stream.next('update');
      assert.equal(shown.version, version + 1, what);
      version = shown.version;
      await live.out.next(/^view: export \d+ .* shown, /);
    }
    // Each said once, not again at each look while the run folder stayed as it was.
    assert.equal(live.out.all.filter((l) => / was not shown: /.test(l)).length, rows.length, live.out.all.join('\n'));
    assert.equal(live.server.exitCode, null, 'the server went on');
    assert.deepEqual(live.err.all.filter((l) => /^\s+at |Unhandled|Error:/.test(l)), [], 'a stack trace');
  } finally {
    watcher?.close();
    stream?.close();
    await stopServer(live);
    fs.rmSync(folder, { recursive: true, force: true });
  }
  // Ended by Ctrl-C, and by nothing before it.
  assert.deepEqual(await live.exited, { status: 130, signal: null }, live.err.all.join('\n'));
});

// The address printed is one the server answers at, as a browser asks for it (the URL's
// host as the browser spells it); listening on every address says so, and where else.
test('the address printed is answered, whatever spelling chose it; every address is said as such', async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vexal-live-listen-'));
  const { scene, work } = runFolder(folder);
  try {
    for (const [listen, everywhere] of [
      ['127.0.0.1', false],
      ['127.1', false],
      ['localhost', false],
      ['0', true],
      ['0.0.0.0', true],
    ]) {
      const live = startServer({ scene, work, args: ['--listen', listen] });
      try {
        const address = await addressOf(live);
        assert.equal(await statusWithHost(address, new URL(address).host), 200, `${listen}: ${address}`);
        const said = live.out.all.filter((l) => /every address/.test(l));
        assert.equal(said.length, everywhere ? 1 : 0, `${listen}: ${live.out.all.join('\n')}`);
        if (!everywhere) continue;
        assert.match(said[0], /anyone who can reach this machine/);
        for (const other of said[0].match(/http:\/\/\S+\//g) ?? []) {
          assert.equal(new URL(other).pathname, new URL(address).pathname, other);
          assert.equal(await statusWithHost(other, new URL(other).host), 200, `${listen}: ${other}`);
        }
      } finally {
        await stopServer(live);
      }
    }
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
});
