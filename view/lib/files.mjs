// Writes a file as the host's saves do: into a fresh file beside the target, then renamed
// over it, so a stop leaves the old file whole or the new one, never half of either. A
// target that is there and is not a regular file (a folder, a pipe, a link to one) is
// refused; a link to a file is replaced, never written through. The mode of a file
// replaced is kept.
import fs from 'node:fs';
import path from 'node:path';

import { untilStop } from './stop.mjs';
import { ViewError, systemWords, words } from './words.mjs';

// A temporary file on the stop list: removed by name when the view stops before its rename.
function pendingFile(file) {
  return untilStop({
    remove: () => {
      try {
        fs.unlinkSync(file);
      } catch {
        // Gone already.
      }
    },
  });
}

export function writeReplacing(target, data) {
  let mode = 0o666 & ~process.umask();
  let old = null;
  try {
    old = fs.statSync(target);
  } catch (error) {
    if (error.code !== 'ENOENT') throw new ViewError(words`${target}: ${error.message}`);
  }
  if (old) {
    if (!old.isFile()) throw new ViewError(words`${target} is not a regular file: it is left as it is`);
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
      throw new ViewError(words`${target}: ${error.message}`);
    }
    const done = pendingFile(temporary);
    try {
      fs.writeFileSync(fd, data);
      fs.fchmodSync(fd, mode);
      fs.fsyncSync(fd);
    } finally {
      fs.closeSync(fd);
    }
    fs.renameSync(temporary, target);
    done();
    return;
  }
}

// Reads a file the view is given, as the host opens one: only a regular file, looked at
// before anything is read from it (opened without waiting, so a pipe or a device never
// holds the view up), and no larger than `most` bytes. Anything else is refused with the
// host's words for it: "no such file", "a folder", "not a regular file", or the system's.
// `refuse(why)` makes the error to throw.
export function readRegularFile(file, most, refuse) {
  let fd;
  try {
    fd = fs.openSync(file, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK | fs.constants.O_NOCTTY);
  } catch (error) {
    throw refuse(systemWords(error));
  }
  try {
    const st = fs.fstatSync(fd);
    if (st.isDirectory()) throw refuse('a folder');
    if (!st.isFile()) throw refuse('not a regular file');
    if (st.size > most) throw refuse(`at ${st.size} bytes it is larger than the ${most} bytes the view can take`);
    const bytes = Buffer.alloc(st.size);
    let got = 0;
    for (let n; got < bytes.length && (n = fs.readSync(fd, bytes, got, bytes.length - got, got)) > 0; got += n);
    // A file cut while it was read is read as far as it went: its own lengths say the rest.
    return bytes.subarray(0, got);
  } catch (error) {
    throw error instanceof ViewError ? error : refuse(systemWords(error));
  } finally {
    fs.closeSync(fd);
  }
}
