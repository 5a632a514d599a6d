// What a stop of the view leaves: nothing of its own. Each thing the view makes that must
// not outlive it (a file half-written, the browser and the folder it works in; the live
// page's server, the programs it runs and the copy it checks) is on one list while it
// lasts, and these are the view's only stop handlers. At the end, however it comes, what
// is listed is removed; a stop signal (Ctrl-C, SIGTERM, SIGHUP) first closes what can be
// closed (the browser, a program asked to stop as the view was; all given one bound),
// then removes the rest and ends the process by the same signal, so that the shell that
// started it stops too (or, as stopWithStatus asks, with the shell's status for it). A
// second signal while the first one's clean-up runs waits for it.
import os from 'node:os';

const kCloseBound = 10000; // ms what is listed is given to close (a browser, a program) before the end

const listed = new Set();

// `thing` is { close?: async (signal) => void, remove: () => void }; `close` hears the
// stop's signal, `remove` must be synchronous (it runs on the process's exit as well).
// Returns what takes it off the list.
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
let withStatus = false;

// A stop ends the process with the status a shell gives a program ended by the signal
// (130 for Ctrl-C) rather than by the signal itself: for a program run on its own, whose
// caller reads its status (the live page's server, which scripts/view becomes).
export function stopWithStatus() {
  withStatus = true;
}

// Whether a stop is under way: what fails from then on (the browser closed under a page)
// is the stop's doing, and the stop ends the process.
export function isStopping() {
  return stopping;
}

async function stop(signal) {
  if (stopping) return;
  stopping = true;
  // A close that throws is one that failed: it is not waited on.
  const closeOne = async (thing) => thing.close(signal);
  const closing = [...listed].filter((thing) => thing.close).map((thing) => closeOne(thing).catch(() => {}));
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
  if (withStatus) process.exit(128 + os.constants.signals[signal]);
  for (const name of kStopSignals) process.removeAllListeners(name);
  process.kill(process.pid, signal);
}

const kStopSignals = ['SIGINT', 'SIGTERM', 'SIGHUP'];
for (const signal of kStopSignals) process.on(signal, () => stop(signal));
