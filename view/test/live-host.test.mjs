// The host the live page keeps open with its document (vexal-host --commands, driven by
// The host the live page keeps open with its document (vexal-host --commands, driven by
// view/live/host.mjs): the commands it takes and the lines it refuses (a path, a shell line,
// a line too long: each ends it with nothing written), an export the reader refuses
// leaving the document as it was, a host that ended started anew, and each answer joined
// to the lines the host wrote before it.
import { mock, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { changesBetween, objectsOf } from '../live/changes.mjs';
import { HostSession, kCommands } from '../live/host.mjs';
import { bin } from './house.mjs';

// A run's folder as scripts/view --live leaves it: the room's copy imported into
// room.json, saved as the compressed room.glb.
function runFolder() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vexal-live-host-'));
  const copy = path.join(work, 'room.VEXAL');
  execFileSync(path.join(bin, 'vexal-gen'), ['--fixture', 'live', copy], { stdio: 'ignore' });
  const env = { ...process.env, XDG_CONFIG_HOME: path.join(work, 'config') };
  const host = (args) => execFileSync(path.join(bin, 'vexal-host'), ['--quiet', ...args], { env, stdio: 'ignore' });
  const document = path.join(work, 'room.json');
  const glb = path.join(work, 'room.glb');
  host(['--save', document, 'open', copy]);
  host(['--doc', document, '--compress', '--save', glb]);
  return { work, copy, document, glb, env, host };
}

// Every file below a folder, with its bytes.
function filesOf(folder) {
  const files = new Map();
  for (const name of fs.readdirSync(folder, { recursive: true })) {
    const file = path.join(folder, name);
    if (fs.lstatSync(file).isFile()) files.set(name, fs.readFileSync(file).toString('base64'));
  }
  return files;
}

test('the kept-open host takes only its three commands and the calls that fit them; anything else ends it, nothing written', () => {
  const run = runFolder();
  try {
    const outside = path.join(run.work, '..', `vexal-live-host-outside-${process.pid}.json`);
    const base = ['--quiet', '--commands', '--doc', run.document, '--compress', '--save', run.glb];
    const cases = [
      // [what, the call's words, standard input, the program's line on standard error]
      ['a command that names a path', [...base, 'merge', run.copy], `save ${outside}\n`, /no such command: save /],
      ['merge with a file', [...base, 'merge', run.copy], `merge ${outside}\n`, /no such command: merge /],
      ['a shell line', [...base, 'merge', run.copy], 'save glb; rm room.json\n', /no such command: save glb; rm/],
      ['a line longer than any command', [...base, 'merge', run.copy], `${'m'.repeat(200)}\n`, /no such command: a line too long/],
      ['a command after a good one', [...base, 'merge', run.copy], 'quit now\n', /no such command: quit now/],
      ['a command with a carriage return', [...base, 'merge', run.copy], 'save glb\r\n', /no such command: save glb/],
      ['no --doc', ['--quiet', '--commands', '--compress', '--save', run.glb, 'merge', run.copy], '', /--commands needs --doc/],
      ['a --save that is not a GLB', ['--quiet', '--commands', '--doc', run.document, '--save', outside, 'merge', run.copy], '', /--commands needs/],
      ['open in place of merge', [...base, 'open', run.copy], '', /--commands needs/],
      ['a command in place of merge', [...base, 'command', '1'], '', /--commands needs/],
      ['with --outline', [...base, '--outline', 'merge', run.copy], '', /--commands needs/],
    ];
    const before = filesOf(run.work);
    for (const [what, args, input, said] of cases) {
      const ran = spawnSync(path.join(bin, 'vexal-host'), args, { env: run.env, input, encoding: 'utf8' });
      assert.equal(ran.status, 2, `${what}: ${ran.stderr}`);
      assert.match(ran.stderr.split('\n').find((l) => l.startsWith('vexal-host: ')) ?? '', said, what);
      assert.doesNotMatch(ran.stdout, /^ok$/m, what);
      assert.equal(fs.existsSync(outside), false, what);
      // The document, the GLB and the preferences as they were; no file added.
      assert.deepEqual(filesOf(run.work), before, what);
    }
  } finally {
    fs.rmSync(run.work, { recursive: true, force: true });
  }
});

test('an export the reader refuses leaves the open document as it was; the next good one updates it in place', async () => {
  const run = runFolder();
  const session = new HostSession({ bin, copy: run.copy, document: run.document, glb: run.glb, env: { XDG_CONFIG_HOME: run.env.XDG_CONFIG_HOME } });
  try {
    // The document as loaded and saved again with nothing done: what a failed update must leave.
    const unchanged = path.join(run.work, 'unchanged.json');
    run.host(['--doc', run.document, '--save', unchanged]);
    const glbBefore = fs.readFileSync(run.glb);
    const whole = fs.readFileSync(run.copy);
    fs.writeFileSync(run.copy, whole.subarray(0, Math.floor(whole.length / 2)));
    const refused = await session.ask(kCommands.merge);
    assert.equal(refused.ok, false);
    assert.match(refused.text, /^Error: .*\(section counts\)$/m);
    assert.equal((await session.ask(kCommands.saveDocument)).ok, true);
    assert.deepEqual(fs.readFileSync(run.document), fs.readFileSync(unchanged));
    assert.deepEqual(fs.readFileSync(run.glb), glbBefore);

    // The changed room: a wall moved, a cabinet added, a table removed; the objects kept
    // are the update's (their names as before).
    execFileSync(path.join(bin, 'vexal-gen'), ['--fixture', 'live-changed', run.copy], { stdio: 'ignore' });
    assert.equal((await session.ask(kCommands.merge)).ok, true);
    assert.equal((await session.ask(kCommands.saveGlb)).ok, true);
    const changes = changesBetween(await objectsOf(glbBefore), await objectsOf(fs.readFileSync(run.glb)));
    assert.deepEqual(changes.map((c) => c.kinds.join()).sort(), ['added', 'moved', 'removed']);

    // A host that ended is started anew for the next command, from the document last saved.
    assert.equal((await session.ask(kCommands.saveDocument)).ok, true);
    const saved = fs.readFileSync(run.document);
    await new Promise((resolve) => {
      session.child.once('close', resolve);
      session.child.kill('SIGKILL');
    });
    assert.equal((await session.ask(kCommands.saveDocument)).ok, true);
    assert.deepEqual(fs.readFileSync(run.document), saved);
    assert.throws(() => session.ask(`save ${run.document}`), /not a host command/);
  } finally {
    await session.end();
    fs.rmSync(run.work, { recursive: true, force: true });
  }
});

// A stand-in host that answers as vexal-host --commands does, its lines on both streams as
// the host writes them (the console's on standard output, its messages on standard error):
// "merge" fails after `count` long reason lines, every other command is ok with none.
function standInHost(count) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vexal-live-standin-'));
  fs.writeFileSync(
    path.join(folder, 'vexal-host'),
    `#!${process.execPath}
const fs = require('node:fs');
let input = '';
process.stdin.on('data', (d) => {
  input += d;
  for (let end; (end = input.indexOf('\\n')) >= 0; input = input.slice(end + 1)) {
    if (input.slice(0, end) !== 'merge') {
      fs.writeSync(1, 'ok\\n');
      continue;
    }
    for (let i = 0; i < ${count}; ++i) fs.writeSync(i % 2 ? 2 : 1, 'reason ' + i + ' ' + 'x'.repeat(600) + '\\n');
    fs.writeSync(2, 'Error: the last reason\\n');
    fs.writeSync(1, 'failed 3\\n');
  }
});
`,
    { mode: 0o755 },
  );
  return folder;
}

test("a command's answer keeps every line the host wrote before it, in its order, and waits on no timer", async () => {
  const count = 3000;
  const folder = standInHost(count);
  const session = new HostSession({ bin: folder, copy: 'room.VEXAL', document: 'room.json', glb: 'room.glb', env: {} });
  // No answer may wait on a timer: one set now never runs.
  mock.timers.enable({ apis: ['setTimeout'] });
  let bound;
  const bounded = (promise) =>
    Promise.race([
      promise,
      new Promise((_, reject) => {
        let waited = 0;
        bound = setInterval(() => ++waited === 120 && reject(new Error('no answer came')), 1000);
      }),
    ]).finally(() => clearInterval(bound));
  try {
    const expected = [...Array.from({ length: count }, (_, i) => `reason ${i} ${'x'.repeat(600)}`), 'Error: the last reason'];
    for (let round = 0; round < 3; ++round) {
      const failed = await bounded(session.ask(kCommands.merge));
      assert.equal(failed.ok, false);
      assert.equal(failed.code, 3);
      const lines = failed.text.split('\n').slice(0, -1);
      assert.equal(lines.length, expected.length, `round ${round}: ${lines.length} lines`);
      assert.ok(lines.every((line, i) => line === expected[i]), `round ${round}: the lines are not those written, in their order`);
      // The next answer has none of them.
      const saved = await bounded(session.ask(kCommands.saveGlb));
      assert.equal(saved.ok, true);
      assert.equal(saved.text, '');
    }
  } finally {
    mock.timers.reset();
    await session.end();
    fs.rmSync(folder, { recursive: true, force: true });
  }
});
