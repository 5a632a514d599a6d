// Writes a file as the host's saves do: into a fresh file beside the target, then renamed
// over it, so a stop leaves the old file whole or the new one, never half of either. A
// target that is there and is not a regular file (a folder, a pipe, a link to one) is
// refused; a link to a file is replaced, never written through. The mode of a file
// replaced is kept.
import fs from 'node:fs';
import path from 'node:path';

const pending = new Set();

function removePending() {
  for (const file of pending) {
    try {
      fs.unlinkSync(file);
    } catch {
      // Gone already.
    }
  }
  pending.clear();
}

for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(signal, () => {
    removePending();
    process.exit(128 + (signal === 'SIGINT' ? 2 : signal === 'SIGTERM' ? 15 : 1));
  });
}
process.on('exit', removePending);

export function writeReplacing(target, data) {
  let mode = 0o666 & ~process.umask();
  let old = null;
  try {
    old = fs.statSync(target);
  } catch (error) {
    if (error.code !== 'ENOENT') throw new Error(`${target}: ${error.message}`);
  }
  if (old) {
    if (!old.isFile()) throw new Error(`${target} is not a regular file: it is left as it is`);
    mode = old.mode & 0o7777;
  }
  const folder = path.dirname(target);
  for (let attempt = 0; ; ++attempt) {
    const temporary = path.join(folder, `.${path.basename(target)}.${process.pid}.${attempt}.tmp`);
    let fd;
    try {
      fd = fs.openSync(temporary, fs.constants.O_WRONLY | fs.constants.O_CREAT | fs.constants.O_EXCL, 0o600);
    } catch (error) {
      if (error.code === 'EEXIST' && attempt < 100) continue;
      throw new Error(`${target}: ${error.message}`);
    }
    pending.add(temporary);
    try {
      fs.writeFileSync(fd, data);
      fs.fchmodSync(fd, mode);
      fs.fsyncSync(fd);
    } finally {
      fs.closeSync(fd);
    }
    fs.renameSync(temporary, target);
    pending.delete(temporary);
    return;
  }
}
