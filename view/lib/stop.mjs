// What a stop of the view leaves: nothing of its own. Each thing the view makes that must
// not outlive it (a file half-written, the browser and the folder it works in) is on one
// list while it lasts. At the end, however it comes, what is listed is removed; a stop
// signal (Ctrl-C, SIGTERM, SIGHUP) first closes what can be closed (the browser, given a
// bound), then removes the rest and ends the process by the same signal, so that the
// shell that started it stops too. A second signal while the first one's clean-up runs
// waits for it.
import os from 'node:os';

const kCloseBound = 10000; // ms a browser is given to close before it is killed

const listed = new Set();

// `thing` is { close?: async () => void, remove: () => void }; `remove` must be
// synchronous (it runs on the process's exit as well). Returns what takes it off the list.
// On an exit, the list is removed after every other exit handler that was set before the
// thing was listed (the browser's launcher sets one that kills the browser).
export function untilStop(thing) {
  listed.add(thing);
  process.off('exit', removeAll);
  process.on('exit', removeAll);
  return () => listed.delete(thing);
}

function removeAll() {
  for (const thing of [...listed]) {
    listed.delete(thing);
    try {
      thing.remove();
    } catch {
      // What cannot be removed now stays; the next thing is removed all the same.
    }
  }
}

let stopping = false;

// Whether a stop is under way: what fails from then on (the browser closed under a page)
// is the stop's doing, and the stop ends the process.
export function isStopping() {
  return stopping;
}

async function stop(signal) {
  if (stopping) return;
  stopping = true;
  const closing = [...listed].filter((thing) => thing.close).map((thing) => thing.close().catch(() => {}));
  let bound;
  const closed = await Promise.race([
    Promise.all(closing).then(() => true),
    new Promise((resolve) => (bound = setTimeout(() => resolve(false), kCloseBound))),
  ]);
  clearTimeout(bound);
  // What did not close in time is ended by the exit's handlers (the launcher's kill), and
  // the list is removed after them.
  if (!closed) process.exit(128 + os.constants.signals[signal]);
  removeAll();
  for (const name of kStopSignals) process.removeAllListeners(name);
  process.kill(process.pid, signal);
}

const kStopSignals = ['SIGINT', 'SIGTERM', 'SIGHUP'];
for (const signal of kStopSignals) process.on(signal, () => stop(signal));
