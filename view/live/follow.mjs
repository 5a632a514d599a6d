// Follows a scene file as its exporter writes it again and again: told by fs.watch of the
// scene's folder (a file written in place and one renamed over it alike), it waits until
// the file is whole, then hands it on. A whole file is one whose size and time stay the
// same between two looks and whose copy passes the reader's own checks (`check`); a
// file that stays cut is handed on as a failure with the reader's line. A file is looked at
// (`look`: its first bytes, its size) before any copy is made, and one that stays the
// same after it was refused is not copied again. Whatever fails on the way (a full disk, a
// read-only folder) is handed on as a failure with its reason, and the next export is
// followed all the same. Exports that come faster than they are taken in are coalesced:
// the latest wins, one is taken at a time.
import fs from 'node:fs';
import path from 'node:path';

const kLook = 60; // ms between two looks at a file being written
const kSettle = 1000; // ms a file the reader refuses is given to be finished

// A file as it stands now: which file (its device and inode) and how it was last written;
// null where it is no regular file.
function identity(file) {
  try {
    const st = fs.statSync(file);
    if (!st.isFile()) return null;
    const { dev, ino, size, mtimeMs, ctimeMs } = st;
    return { dev, ino, size, mtimeMs, ctimeMs };
  } catch {
    return null;
  }
}

// Whether two identities (either may be null) are the same file, unchanged.
function same(a, b) {
  if (a === null || b === null) return a === b;
  return a.dev === b.dev && a.ino === b.ino && a.size === b.size && a.mtimeMs === b.mtimeMs && a.ctimeMs === b.ctimeMs;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export class Follower {
  // `take(copy)` takes a whole export in (`copy` made by `copy(source)`, checked by
  // `check(copy)`, which resolves to null or the reader's line); `look(source)` resolves to
  // null or the line that refuses a file before it is copied; `failed(line)` hears of an
  // export that was not whole or could not be taken; `reason(error)` says an error thrown
  // on the way in a line.
  constructor({ scene, copy, check, take, failed, look = async () => null, reason = (e) => e.message, log = () => {} }) {
    Object.assign(this, { scene, copy, check, take, failed, look, reason, log });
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
      if (!same(identity(this.scene), this.seen)) this.poke();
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
      try {
        const whole = await this.waitWhole();
        if (!whole || this.stopped) continue;
        if (whole.line) {
          this.failed(whole.line);
          continue;
        }
        // From the export's last byte (its time) to the copy found whole.
        await this.take(whole.copy, { waited: Math.max(whole.at - whole.written, 0) });
      } catch (error) {
        // This export is not taken; the follower goes on with the next one.
        if (!this.stopped) this.failed(this.reason(error));
      }
    }
  }

  // The file copied and the copy checked: { copy, at, written } where it is whole, the
  // reader's line where it is not, undefined where the file changed while it was copied.
  async copyAndCheck(now) {
    const copy = await this.copy(this.scene);
    if (!same(identity(this.scene), now)) return undefined;
    this.seen = now;
    this.pending = false;
    const line = await this.check(copy);
    return line ?? { copy, at: Date.now(), written: now.mtimeMs };
  }

  // Resolves to { copy } for a whole export, { line } for one that stays refused, or null
  // when a newer change came meanwhile (taken next round) or the file is gone.
  async waitWhole() {
    let last = identity(this.scene);
    let refusedAt = 0;
    let refused = null; // the line of the refusal, while the file is given time
    for (;;) {
      if (this.stopped) return null;
      await sleep(kLook);
      const now = identity(this.scene);
      if (now === null) return null; // gone: a rename brings it back, and with it an event
      if (!same(now, last)) {
        last = now;
        refusedAt = 0;
        continue;
      }
      if (refusedAt) {
        if (Date.now() - refusedAt < kSettle) continue;
        // Unchanged since it was refused (a change starts the wait again): the same bytes,
        // refused again without another look or copy.
        this.seen = now;
        this.pending = false;
        return { line: refused };
      }
      // Looked at already (taken, refused or failed on the way): a look again without a
      // change, as a late or doubled watch event asks for, neither takes nor says it twice.
      if (same(now, this.seen)) return null;
      // Seen from here on, whatever comes of it: an export that cannot be taken (a full
      // disk) is said once, not again at every look until the next export.
      this.seen = now;
      const result = (await this.look(this.scene)) ?? (await this.copyAndCheck(now));
      if (result === undefined) continue; // written to while copied
      if (typeof result !== 'string') return result;
      refused = result;
      refusedAt = Date.now();
    }
  }
}
