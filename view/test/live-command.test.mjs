// scripts/view as a stranger types it after the README's set-up, in a tree of its own: the
// scripts copied into a fresh folder whose build has only what the scripts' own build
// commands make. Its build is a stand-in for cmake that notes each call and, for a build,
// puts in the folder's bin/ exactly the programs that the targets named would link (asked
// of ninja in the real build), so a program the live page runs that the scripts do not
// build is missing here as it would be in a fresh clone. The set-up is a stand-in too;
// the host, the page and the server are the real ones. Its command line is read before any
// build: --help, an unknown option, a port with a leading zero, a port that is taken.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { bin, exportByRename, gen, kAddressLine, lineReader, root } from './live-run.mjs';

const kUsage = 'usage: bash scripts/view [--live [--port N] [--listen ADDRESS]] [--] [SCENE.VEXAL]   (default: examples/house.VEXAL)';

function executable(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
  fs.chmodSync(file, 0o755);
}

// A fresh tree: scripts/run and scripts/view as they are, view/ itself (its packages
// installed), the stand-ins, and a scene of the room at export/room.VEXAL.
function freshTree() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vexal-live-command-'));
  for (const script of ['run', 'view']) {
    fs.mkdirSync(path.join(folder, 'scripts'), { recursive: true });
    fs.copyFileSync(path.join(root, 'scripts', script), path.join(folder, 'scripts', script));
  }
  executable(path.join(folder, 'scripts', 'setup'), '#!/bin/sh\nexit 0\n');
  fs.symlinkSync(path.join(root, 'view'), path.join(folder, 'view'));
  const build = path.dirname(bin);
  executable(
    path.join(folder, 'stand-ins', 'cmake'),
    `#!/bin/sh
printf '%s\\n' "$*" >>'${folder}/cmake-calls'
[ "$1" = --build ] || exit 0
targets="$(printf '%s\\n' "$@" | sed '1,/^--target$/d')"
mkdir -p '${folder}/build/release/bin'
for program in $(ninja -C '${build}' -t commands $targets | grep -o -- ' -o bin/[^ ]*' | sed 's|.* -o bin/||' | sort -u); do
  ln -sf '${bin}'/"$program" '${folder}/build/release/bin/'"$program"
done
`,
  );
  const scene = path.join(folder, 'export', 'room.VEXAL');
  fs.mkdirSync(path.dirname(scene));
  gen('live', scene);
  const env = { ...process.env, PATH: `${path.join(folder, 'stand-ins')}:${process.env.PATH}` };
  return { folder, scene, env, built: () => fs.existsSync(path.join(folder, 'cmake-calls')) };
}

test('scripts/view reads its own command line, and says a port that is taken before it builds or imports', async () => {
  const tree = freshTree();
  // A port held by another program.
  const holder = net.createServer();
  await new Promise((resolve) => holder.listen(0, '127.0.0.1', resolve));
  const taken = holder.address().port;
  try {
    for (const [what, args, status, err, out = ''] of [
      ['--help', ['--help'], 0, '', `${kUsage}\n`],
      ['--help after --live', ['--live', '--help'], 0, '', `${kUsage}\n`],
      ['an unknown option', ['--live', '--verbose'], 2, `scripts/view: unknown option --verbose\n${kUsage}\n`],
      ['a second scene', ['a.VEXAL', '--live', 'b.VEXAL'], 2, `scripts/view: one scene only, not also b.VEXAL\n${kUsage}\n`],
      ['a port without --live', ['--port', '8080'], 2, `scripts/view: --port is an option of the live page: add --live\n${kUsage}\n`],
      ['a port with a leading zero', ['--live', '--port', '08080'], 2,
        'scripts/view: the port 08080 is not a number from 1 to 65535: write it without leading zeros\n'],
      ['another', ['--port', '0010', '--live'], 2,
        'scripts/view: the port 0010 is not a number from 1 to 65535: write it without leading zeros\n'],
      ['a port that is taken', ['--live', '--port', String(taken), tree.scene], 1,
        `view: the live page cannot listen on 127.0.0.1: the port ${taken} is taken\n`],
      ['a port that is taken, --live after the scene', [tree.scene, '--port', String(taken), '--live'], 1,
        `view: the live page cannot listen on 127.0.0.1: the port ${taken} is taken\n`],
    ]) {
      const ran = spawnSync('bash', [path.join(tree.folder, 'scripts', 'view'), ...args], {
        cwd: tree.folder,
        env: tree.env,
        encoding: 'utf8',
      });
      assert.equal(ran.stderr, err, what);
      assert.equal(ran.stdout, out, what);
      assert.equal(ran.status, status, what);
      assert.equal(tree.built(), false, `${what}: built before it refused`);
    }
  } finally {
    await new Promise((resolve) => holder.close(resolve));
    fs.rmSync(tree.folder, { recursive: true, force: true });
  }
});

// The README's set-up and then the live page, --live given after the scene: every program
// the live server runs is built by the scripts' own build, and the export is shown.
test('scripts/view SCENE --live in a fresh tree builds what the live page runs and shows the next export', async () => {
  const tree = freshTree();
  const script = spawn('bash', [path.join(tree.folder, 'scripts', 'view'), tree.scene, '--live'], {
    cwd: tree.folder,
    env: tree.env,
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true, // a process group of its own, as a command typed at a terminal
  });
  const out = lineReader(script.stdout, 'scripts/view --live');
  const err = lineReader(script.stderr, 'scripts/view --live');
  const ended = new Promise((resolve) => script.once('close', (status, signal) => {
    out.end(`status ${status ?? signal}`);
    err.end(`status ${status ?? signal}`);
    resolve(status ?? signal);
  }));
  try {
    await out.next(kAddressLine);
    exportByRename(tree.scene, 'live-changed');
    await out.next(/^view: export 1 \(\d\d:\d\d:\d\d\) shown, 3 changed: /);
    assert.ok(!out.all.some((l) => / was not shown/.test(l)), out.all.join('\n'));
    const calls = fs.readFileSync(path.join(tree.folder, 'cmake-calls'), 'utf8');
    assert.match(calls, /--build --preset release --target vexal_live/);
  } finally {
    if (script.exitCode === null) process.kill(-script.pid, 'SIGINT');
    const status = await ended;
    fs.rmSync(tree.folder, { recursive: true, force: true });
    assert.equal(status, 130, `${out.all.join('\n')}\n${err.all.join('\n')}`);
  }
});
