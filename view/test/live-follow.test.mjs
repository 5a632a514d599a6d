// Following a scene file's exports: exports faster than an import are coalesced (the
// latest wins, one taken at a time), a file being written is never taken, one that stays
// cut is a failure once. Each step waits on what the follower does (a look, a take, a
// failure, its end of work), never on the clock.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Follower } from '../live/follow.mjs';

// Bounds a hang only: a 2-core machine under load.
const kBound = { timeout: 120000 };

// A follower whose "reader" takes a file that ends in "END"; what it checked, took and
// said failed is kept, and `until(condition)` resolves once a check, a take or a failure
// makes it true. An import holds until `gate` resolves (at once where none is given).
function follower(scene, gate = async () => {}) {
  const checked = [];
  const taken = [];
  const failed = [];
  const waiting = [];
  const tell = () => {
    for (const w of [...waiting]) if (w.condition()) waiting.splice(waiting.indexOf(w), 1) && w.resolve();
  };
  let inside = 0;
  let most = 0;
  const f = new Follower({
    scene,
    copy: async (source) => {
      const copy = `${source}.copy`;
      fs.copyFileSync(source, copy);
      return copy;
    },
    check: async (copy) => {
      const text = fs.readFileSync(copy, 'utf8');
      checked.push(text);
      tell();
      return text.endsWith('END') ? null : 'Error: the file is cut';
    },
    take: async (copy) => {
      most = Math.max(most, ++inside);
      taken.push(fs.readFileSync(copy, 'utf8'));
      tell();
      await gate(taken.length);
      --inside;
    },
    failed: (line) => {
      failed.push(line);
      tell();
    },
  });
  f.start();
  const until = (condition) => (condition() ? Promise.resolve() : new Promise((resolve) => waiting.push({ condition, resolve })));
  return { f, checked, taken, failed, until, most: () => most };
}

// Until the follower has nothing left to do: no round running, none asked for.
async function idle(f) {
  while (f.running) await f.running;
  assert.equal(f.pending, false);
}

function replace(scene, text) {
  fs.writeFileSync(`${scene}.new`, text);
  fs.renameSync(`${scene}.new`, scene);
}

test('exports faster than an import are coalesced: the latest wins, one is taken at a time', kBound, async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vexal-follow-'));
  const scene = path.join(folder, 'room.VEXAL');
  fs.writeFileSync(scene, 'export 0 END');
  // The first import holds until the five exports after it are written.
  let open;
  const opened = new Promise((resolve) => (open = resolve));
  const { f, taken, failed, until, most } = follower(scene, (n) => (n === 1 ? opened : undefined));
  try {
    replace(scene, 'export 1 END');
    await until(() => taken.length === 1);
    // Five exports while the first is imported, by rename and in place.
    for (let n = 2; n <= 6; ++n) {
      if (n % 2) replace(scene, `export ${n} END`);
      else fs.writeFileSync(scene, `export ${n} END`);
    }
    open();
    await until(() => taken.length === 2);
    await idle(f);
    // A look again at the same file (a late watch event) takes nothing twice.
    f.poke();
    await idle(f);
    assert.deepEqual(taken, ['export 1 END', 'export 6 END']);
    assert.equal(most(), 1);
    assert.deepEqual(failed, []);
  } finally {
    f.stop();
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

test('a file being written is waited for; one that stays cut fails once, and the next good one is taken', kBound, async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vexal-follow-'));
  const scene = path.join(folder, 'room.VEXAL');
  fs.writeFileSync(scene, 'export 0 END');
  const { f, checked, taken, failed, until } = follower(scene);
  try {
    // Written in place in three pieces, each next piece once the follower has checked the
    // file as it is so far: a pause longer than a look, as a slow exporter makes.
    const fd = fs.openSync(scene, 'w');
    const pieces = ['export 1 ', 'part two ', 'END'];
    let sofar = '';
    for (const piece of pieces) {
      fs.writeSync(fd, piece);
      sofar += piece;
      const text = sofar;
      await until(() => checked.includes(text));
    }
    fs.closeSync(fd);
    await until(() => taken.length === 1);
    assert.deepEqual(checked, ['export 1 ', 'export 1 part two ', 'export 1 part two END']);
    assert.deepEqual(taken, ['export 1 part two END']);
    assert.deepEqual(failed, []);
    replace(scene, 'export 2 cut');
    await until(() => failed.length === 1);
    await idle(f);
    // The look a watch event would ask for: the same cut file is not said again.
    f.poke();
    await idle(f);
    assert.deepEqual(failed, ['Error: the file is cut']);
    replace(scene, 'export 3 END');
    await until(() => taken.length === 2);
    assert.equal(taken[1], 'export 3 END');
  } finally {
    f.stop();
    fs.rmSync(folder, { recursive: true, force: true });
  }
});
