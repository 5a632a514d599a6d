// Following a scene file's exports: exports faster than an import are coalesced (the
// latest wins, one taken at a time), a file being written is never taken, one that stays
// cut is a failure once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Follower } from '../live/follow.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A follower whose "reader" takes a file that ends in "END" and whose import takes
// `importMs`; what it took and what failed are kept.
function follower(scene, importMs) {
  const taken = [];
  const failed = [];
  let inside = 0;
  let most = 0;
  const f = new Follower({
    scene,
    copy: async (source) => {
      const copy = `${source}.copy`;
      fs.copyFileSync(source, copy);
      return copy;
    },
    check: async (copy) => (fs.readFileSync(copy, 'utf8').endsWith('END') ? null : 'Error: the file is cut'),
    take: async (copy) => {
      most = Math.max(most, ++inside);
      taken.push(fs.readFileSync(copy, 'utf8'));
      await sleep(importMs);
      --inside;
    },
    failed: (line) => failed.push(line),
  });
  f.start();
  return { f, taken, failed, most: () => most };
}

async function until(condition, what) {
  for (const end = Date.now() + 15000; !condition(); await sleep(20)) if (Date.now() > end) assert.fail(`no ${what}`);
}

function replace(scene, text) {
  fs.writeFileSync(`${scene}.new`, text);
  fs.renameSync(`${scene}.new`, scene);
}

test('exports faster than an import are coalesced: the latest wins, one is taken at a time', async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vexal-follow-'));
  const scene = path.join(folder, 'room.VEXAL');
  fs.writeFileSync(scene, 'export 0 END');
  const { f, taken, failed, most } = follower(scene, 700);
  try {
    replace(scene, 'export 1 END');
    await until(() => taken.length === 1, 'first export taken');
    // Five exports while the first is imported, by rename and in place.
    for (let n = 2; n <= 6; ++n) {
      if (n % 2) replace(scene, `export ${n} END`);
      else fs.writeFileSync(scene, `export ${n} END`);
      await sleep(60);
    }
    await until(() => taken.at(-1) === 'export 6 END', 'last export taken');
    await sleep(500);
    assert.deepEqual(taken, ['export 1 END', 'export 6 END']);
    assert.equal(most(), 1);
    assert.deepEqual(failed, []);
  } finally {
    f.stop();
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

test('a file being written is waited for; one that stays cut fails once, and the next good one is taken', async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vexal-follow-'));
  const scene = path.join(folder, 'room.VEXAL');
  fs.writeFileSync(scene, 'export 0 END');
  const { f, taken, failed } = follower(scene, 10);
  try {
    // Written in place in three pieces, with pauses longer than a look between them.
    const fd = fs.openSync(scene, 'w');
    for (const piece of ['export 1 ', 'part two ', 'END']) {
      fs.writeSync(fd, piece);
      await sleep(300);
    }
    fs.closeSync(fd);
    await until(() => taken.length === 1, 'the whole export taken');
    assert.deepEqual(taken, ['export 1 part two END']);
    replace(scene, 'export 2 cut');
    await until(() => failed.length === 1, 'the cut export said');
    await sleep(1500);
    assert.deepEqual(failed, ['Error: the file is cut']);
    replace(scene, 'export 3 END');
    await until(() => taken.length === 2, 'the next export taken');
    assert.equal(taken[1], 'export 3 END');
  } finally {
    f.stop();
    fs.rmSync(folder, { recursive: true, force: true });
  }
});
