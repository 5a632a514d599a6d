// The live server as the tests start it, waited on by its own lines and events (never by
// looking again and again): a run's folder as scripts/view --live leaves it (the room of
// `vexal-gen --fixture live` imported and saved as the compressed GLB), view/live/main.mjs
// on it, each line it prints and each event its stream sends.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import readline from 'node:readline';
import { bin, root } from './house.mjs';

const kMain = path.join(root, 'view', 'live', 'main.mjs');
// How long a line or an event may take on a slow, busy machine: it bounds a hang only.
export const kBound = 120000;

export function gen(fixture, out) {
  execFileSync(path.join(bin, 'vexal-gen'), ['--fixture', fixture, out], { stdio: 'ignore' });
}

// A new export put in place by a rename, as most exporters do.
export function exportByRename(scene, fixture) {
  const next = path.join(path.dirname(scene), `.next-${process.pid}.VEXAL`);
  gen(fixture, next);
  fs.renameSync(next, scene);
}

// Bytes put in place of the export by a rename.
export function exportBytes(scene, bytes) {
  const next = path.join(path.dirname(scene), `.next-${process.pid}.VEXAL`);
  fs.writeFileSync(next, bytes);
  fs.renameSync(next, scene);
}

// folder/export/room.VEXAL, the exporter's, and folder/run/, the run's: its copy imported
// into room.json and saved as room.glb.
export function runFolder(folder) {
  const scene = path.join(folder, 'export', 'room.VEXAL');
  const work = path.join(folder, 'run');
  fs.mkdirSync(path.dirname(scene), { recursive: true });
  fs.mkdirSync(work, { recursive: true });
  gen('live', scene);
  fs.copyFileSync(scene, path.join(work, 'room.VEXAL'));
  const env = { ...process.env, XDG_CONFIG_HOME: path.join(work, 'config') };
  const host = (args) => execFileSync(path.join(bin, 'vexal-host'), ['--quiet', ...args], { env, stdio: 'ignore' });
  host(['--save', path.join(work, 'room.json'), 'open', path.join(work, 'room.VEXAL')]);
  host(['--doc', path.join(work, 'room.json'), '--compress', '--save', path.join(work, 'room.glb')]);
  return { scene, work };
}

// Lines of a stream, each handed to whoever waits for one like it: `next(pattern)` resolves
// with the first line not yet taken that matches, `all` holds every line. A stream that
// ends first rejects the waits with what it said.
export function lineReader(stream, what) {
  const all = [];
  const waiting = [];
  let ended = null;
  const taken = new Set();
  const offer = () => {
    for (const w of [...waiting]) {
      const index = all.findIndex((line, i) => !taken.has(i) && w.pattern.test(line));
      if (index >= 0) {
        taken.add(index);
        waiting.splice(waiting.indexOf(w), 1);
        clearTimeout(w.timer);
        w.resolve(all[index]);
      } else if (ended) {
        waiting.splice(waiting.indexOf(w), 1);
        clearTimeout(w.timer);
        w.reject(new Error(`${what} ended (${ended}) without ${w.pattern}:\n${all.join('\n')}`));
      }
    }
  };
  readline.createInterface({ input: stream }).on('line', (line) => {
    all.push(line);
    offer();
  });
  return {
    all,
    end(why) {
      ended = why;
      offer();
    },
    next(pattern) {
      return new Promise((resolve, reject) => {
        const w = { pattern, resolve, reject };
        w.timer = setTimeout(() => {
          waiting.splice(waiting.indexOf(w), 1);
          reject(new Error(`no ${pattern} from ${what} within ${kBound / 1000} s:\n${all.join('\n')}`));
        }, kBound);
        waiting.push(w);
        offer();
      });
    },
  };
}

// view/live/main.mjs on a run's folder, through `wrap` (a command put before node, such as
// unshare), with the arguments given beside the run's: { server, out, err, exited }.
export function startServer({ scene, work, args = [], wrap = [], env = {} }) {
  const words = [kMain, '--scene', scene, '--copy', path.join(work, 'room.VEXAL'), '--document', path.join(work, 'room.json'),
    '--glb', path.join(work, 'room.glb'), ...args];
  const [program, ...rest] = [...wrap, process.execPath, ...words];
  const server = spawn(program, rest, {
    env: { ...process.env, VEXAL_BIN_DIR: bin, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const out = lineReader(server.stdout, 'the live server');
  const err = lineReader(server.stderr, 'the live server');
  const exited = new Promise((resolve) =>
    server.once('close', (status, signal) => {
      out.end(`status ${status ?? signal}`);
      err.end(`status ${status ?? signal}`);
      resolve({ status, signal });
    }),
  );
  return { server, out, err, exited };
}

// Stops a server as Ctrl-C does, and waits for its end.
export async function stopServer(live) {
  if (live.server.exitCode === null && live.server.signalCode === null) live.server.kill('SIGINT');
  return live.exited;
}

// A live server's event stream at `requestPath`: `onEvent(type, data)` for each event
// that carries data, as it comes. Returns the request.
export function streamEvents(requestPath, port, onEvent) {
  return http.get({ host: '127.0.0.1', port, path: requestPath }, (response) => {
    let text = '';
    response.setEncoding('utf8');
    response.on('data', (chunk) => {
      text += chunk;
      for (let end = text.indexOf('\n\n'); end >= 0; end = text.indexOf('\n\n')) {
        const event = text.slice(0, end);
        text = text.slice(end + 2);
        const type = /^event: (.*)$/m.exec(event)?.[1];
        const data = /^data: (.*)$/m.exec(event)?.[1];
        if (type && data) onEvent(type, JSON.parse(data));
      }
    });
  });
}

// The event stream of a live page's address: `next(type)` resolves with the data of the
// next event of that type not yet taken.
export function events(address) {
  const url = new URL(address);
  const seen = [];
  const waiting = [];
  const offer = () => {
    for (const w of [...waiting]) {
      const index = seen.findIndex((e) => !e.taken && e.type === w.type);
      if (index < 0) continue;
      seen[index].taken = true;
      waiting.splice(waiting.indexOf(w), 1);
      clearTimeout(w.timer);
      w.resolve(seen[index].data);
    }
  };
  const request = streamEvents(`${url.pathname}events`, url.port, (type, data) => {
    seen.push({ type, data });
    offer();
  });
  request.on('error', () => {});
  return {
    seen,
    close: () => request.destroy(),
    next: (type) =>
      new Promise((resolve, reject) => {
        const w = { type, resolve };
        w.timer = setTimeout(() => reject(new Error(`no ${type} event within ${kBound / 1000} s: ${JSON.stringify(seen)}`)), kBound);
        waiting.push(w);
        offer();
      }),
  };
}

// The page's address from the line that says it.
export const kAddressLine = /^view: the live page is at (http:\/\/\S+\/)$/;
export async function addressOf(live) {
  return kAddressLine.exec(await live.out.next(kAddressLine))[1];
}

// A GET of `address` sent to 127.0.0.1 with the Host header given: the status.
export function statusWithHost(address, host) {
  const url = new URL(address);
  return new Promise((resolve, reject) => {
    const request = http.request(
      { host: '127.0.0.1', port: url.port, path: url.pathname, headers: { Host: host }, setHost: false },
      (response) => {
        response.resume();
        response.on('end', () => resolve(response.statusCode));
      },
    );
    request.on('error', reject);
    request.end();
  });
}

export { bin, root };
