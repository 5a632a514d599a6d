// The host kept open with the live page's document, as the host application stays open
// with the user's document between exports: one vexal-host --commands for the run, which
// loads the document once and then takes one command a line. Only the three words below
// are ever sent; the files they act on (the run's copy of the export, its document and
// its GLB) are fixed when the host is started, so neither a request nor an export's
// content can choose a path or a command.
//
// Its memory is bounded. The host's heap keeps the pages an update frees for the next
// one and gives none back (vexal-host's allocator is set up so, for speed), and what it
// holds creeps up with each update though the document does not grow (valgrind's massif:
// 2.0 MB of live heap after the first update, 2.2 MB after the twelfth). A host that has
// grown past twice what it took after its first update (and at least kRoom more) is let
// go once the document is saved, and the next command starts a new one from that document.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

export const kCommands = Object.freeze({ merge: 'merge', saveGlb: 'save glb', saveDocument: 'save document' });
const kKnown = new Set(Object.values(kCommands));
const kAnswer = /^(?:ok|failed (-?\d+))$/;
const kRoom = 64 * 1024 * 1024;

// A process's resident memory in bytes, as the system counts it; null where it cannot say.
function residentBytes(pid) {
  try {
    const field = /^VmRSS:\s+(\d+) kB$/m.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
    return field ? Number(field[1]) * 1024 : null;
  } catch {
    return null;
  }
}

export class HostSession {
  // `bin`: the folder of vexal-host; `copy`, `document`, `glb`: the run's files; `env`:
  // what the host's environment adds (its preferences folder).
  constructor({ bin, copy, document, glb, env }) {
    this.args = ['--quiet', '--commands', '--doc', document, '--compress', '--save', glb, '--', 'merge', copy];
    this.program = path.join(bin, 'vexal-host');
    this.env = { ...process.env, ...env };
    this.child = null;
    this.queue = Promise.resolve();
    this.stopped = false;
  }

  // Started now, so that the document is loaded before the first export comes. Its two
  // streams are one pipe (the shell's 2>&1 before it becomes the host), so its lines come
  // in the order it wrote them: what a command said is every line before its answer.
  start() {
    if (this.child || this.stopped) return;
    const child = spawn('/bin/sh', ['-c', 'exec "$0" "$@" 2>&1', this.program, ...this.args], {
      env: this.env,
      stdio: ['pipe', 'pipe', 'ignore'],
    });
    this.child = child;
    child.lines = []; // the lines since the last answer
    child.line = ''; // the line being read
    child.waiting = null; // the command being answered: { resolve }
    child.stdin.on('error', () => {}); // a host that ended is seen at its exit
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (text) => {
      child.line += text;
      let end;
      while ((end = child.line.indexOf('\n')) >= 0) {
        const line = child.line.slice(0, end);
        child.line = child.line.slice(end + 1);
        const answer = kAnswer.exec(line);
        if (answer && child.waiting) this.answered(child, answer[1] === undefined, Number(answer[1] ?? 0));
        else child.lines.push(line);
      }
    });
    child.on('error', (error) => child.lines.push(`vexal-host: ${error.message}`));
    child.on('close', (status, signal) => {
      if (this.child === child) this.child = null;
      child.closed = { status, signal };
      if (child.line !== '') child.lines.push(child.line);
      child.line = '';
      if (child.waiting) this.answered(child, false, status ?? 128);
    });
  }

  // What a command came to: the lines it wrote before its answer.
  answered(child, ok, code) {
    const waiting = child.waiting;
    child.waiting = null;
    const text = child.lines.map((line) => `${line}\n`).join('');
    child.lines = [];
    waiting.resolve({ ok, code, text, ended: Date.now() });
  }

  // One of kCommands, after those asked before it; resolves to { ok, code, text, ended }.
  // A host that ended (out of memory, say) is started anew for the next command, from the
  // document as last saved.
  ask(command) {
    if (!kKnown.has(command)) throw new Error(`not a host command: ${command}`);
    const asked = this.queue.then(
      () =>
        new Promise((resolve) => {
          if (this.stopped) return resolve({ ok: false, code: 130, text: '', ended: Date.now(), stopped: true });
          this.start();
          const child = this.child;
          child.waiting = {
            resolve: (answer) => {
              if (answer.ok && command === kCommands.saveDocument) this.bound(child);
              resolve(answer);
            },
          };
          child.stdin.write(`${command}\n`);
        }),
    );
    this.queue = asked;
    return asked;
  }

  // A host past its bound, its document just saved, is let go: it ends once its input
  // does, and the next command starts a new one from that document.
  bound(child) {
    const resident = residentBytes(child.pid);
    if (resident === null) return;
    child.base ??= resident;
    if (resident <= Math.max(2 * child.base, child.base + kRoom)) return;
    if (this.child === child) this.child = null;
    this.restarts = (this.restarts ?? 0) + 1;
    child.stdin.end();
  }

  // The host asked to stop as this program was (it keeps its outputs whole and removes its
  // own temporaries); resolves once it has ended.
  stop(signal = 'SIGTERM') {
    this.stopped = true;
    const child = this.child;
    if (!child) return Promise.resolve();
    if (child.closed) return Promise.resolve();
    return new Promise((resolve) => {
      child.once('close', resolve);
      child.kill(signal);
    });
  }

  // The end of the input: the host ends on its own once the command it runs is done.
  end() {
    this.stopped = true;
    const child = this.child;
    if (!child || child.closed) return Promise.resolve();
    return new Promise((resolve) => {
      child.once('close', resolve);
      child.stdin.end();
    });
  }
}
