// Follows a scene file as its exporter writes it again and again: told by fs.watch of the
// scene's folder (a file written in place and one renamed over it alike), it waits until
// the file is whole, then hands it on. A whole file is one whose size and time stay the
// same between two looks and whose copy passes the reader's own checks (`check`); a
// file that stays cut is handed on as a failure with the reader's line. Exports that come
// faster than they are taken in are coalesced: the latest wins, one is taken at a time.
import fs from 'node:fs';
import path from 'node:path';

const kLook = 60; // ms between two looks at a file being written
const kSettle = 1000; // ms a file the reader refuses is given to be finished

function identity(file) {
  try {
    const s = fs.statSync(file);
    return s.isFile() ? `${s.dev}:${s.ino}:${s.size}:${s.mtimeMs}:${s.ctimeMs}` : null;
  } catch {
    return null;
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export class Follower {
  // `take(copy)` takes a whole export in (`copy` made by `copy(source)`, checked by
  // `check(copy)`, which resolves to null or the reader's line); `failed(line)` hears of an
  // export that was not whole.
  constructor({ scene, copy, check, take, failed, log = () => {} }) {
    Object.assign(this, { scene, copy, check, take, failed, log });
    this.seen = identity(scene);
    this.pending = false;
    this.running = null;
    this.stopped = false;
  }

  start() {
    const folder = path.dirname(this.scene);
    const name = path.basename(this.scene);
    // The folder, not the file: a rename over the file leaves a watch on the file looking
    // at the old one.
    this.watcher = fs.watch(folder, { persistent: true }, (event, file) => {
      if (file === null || file === name || file === undefined) this.poke();
    });
    this.watcher.on('error', (error) => this.log(`the folder ${folder} can no longer be watched: ${error.message}`));
    // fs.watch may miss an event on some file systems: a slow look now and then catches it.
    this.poll = setInterval(() => {
      if (identity(this.scene) !== this.seen) this.poke();
    }, 1000);
  }

  stop() {
    this.stopped = true;
    this.watcher?.close();
    clearInterval(this.poll);
  }

  poke() {
    if (this.stopped) return;
    this.pending = true;
    if (!this.running) this.running = this.run().finally(() => (this.running = null));
  }

  async run() {
    while (this.pending && !this.stopped) {
      this.pending = false;
      const whole = await this.waitWhole();
      if (!whole || this.stopped) continue;
      if (whole.line) {
        this.failed(whole.line);
        continue;
      }
      // From the export's last byte (its time) to the copy found whole.
      await this.take(whole.copy, { waited: Math.max(whole.at - whole.written, 0) });
    }
  }

  // Resolves to { copy } for a whole export, { line } for one that stays refused, or null
  // when a newer change came meanwhile (taken next round) or the file is gone.
  async waitWhole() {
    let last = identity(this.scene);
    let refusedAt = 0;
    for (;;) {
      if (this.stopped) return null;
      await sleep(kLook);
      const now = identity(this.scene);
      if (now === null) return null; // gone: a rename brings it back, and with it an event
      if (now !== last) {
        last = now;
        refusedAt = 0;
        continue;
      }
      if (refusedAt && Date.now() - refusedAt < kSettle) continue;
      const copy = await this.copy(this.scene);
      if (identity(this.scene) !== now) continue; // written to while copied
      this.seen = now;
      this.pending = false;
      const line = await this.check(copy);
      if (!line) return { copy, at: Date.now(), written: Number(now.split(':')[3]) };
      if (refusedAt) return { line };
      refusedAt = Date.now();
    }
  }
}
