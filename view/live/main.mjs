// node view/live/main.mjs --scene SCENE --copy COPY --document DOC.json --glb NAME.glb
//                         [--port N] [--listen ADDRESS]
// node view/live/main.mjs --try [--port N] [--listen ADDRESS]
// The live page of scripts/view --live: the run has imported SCENE (its copy COPY in the
// run's folder) into DOC.json and saved NAME.glb beside it. This serves the building's
// page at a random address, then follows SCENE: each new export that is whole is copied
// over COPY and taken in as an update of the earlier import in DOC.json (the host's own
// "update an earlier import", chosen by the options dialog for a document that holds an
// import of that name) by one host kept open with the document (host.mjs), saved as the
// compressed GLB, the viewers told, and the document saved. With --try it only listens
// on the address and port and stops again: scripts/view says a port that is taken before
// its import.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { makeLivePage } from '../lib/page.mjs';
import { stopWithStatus, untilStop } from '../lib/stop.mjs';
import { escapeControls, systemWords, words } from '../lib/words.mjs';
import { changesBetween, objectsOf } from './changes.mjs';
import { Follower } from './follow.mjs';
import { HostSession, kCommands } from './host.mjs';
import { LiveServer } from './server.mjs';

const kUsage =
  'usage: node view/live/main.mjs --scene SCENE --copy COPY --document DOC.json --glb NAME.glb [--port N] [--listen ADDRESS]\n' +
  '       node view/live/main.mjs --try [--port N] [--listen ADDRESS]';
const viewDir = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const bin = process.env.VEXAL_BIN_DIR || path.join(viewDir, '..', 'build', 'release', 'bin');
// The programs the live page runs: the kept-open host, and the reader on each export. The
// CMake target vexal_live, which scripts/view --live builds, holds them all.
const kPrograms = ['vexal-host', 'vexal-inspect'];

function parse(words) {
  const known = new Set(['--scene', '--copy', '--document', '--glb', '--port', '--listen']);
  const args = {};
  let i = 0;
  if (words[0] === '--try') {
    args.try = true;
    i = 1;
  }
  for (; i < words.length; i += 2) {
    const [flag, value] = [words[i], words[i + 1]];
    if (!known.has(flag) || value === undefined || value === '' || flag.slice(2) in args) return null;
    args[flag.slice(2)] = value;
  }
  if (args.try ? args.scene || args.copy || args.document || args.glb : !args.scene || !args.copy || !args.document || !args.glb)
    return null;
  args.listen ??= '127.0.0.1';
  if (args.port !== undefined) {
    // Decimal, without a leading zero, as scripts/view takes it.
    if (!/^[1-9][0-9]{0,4}$/.test(args.port) || Number(args.port) > 65535) return null;
    args.port = Number(args.port);
  } else {
    args.port = 0;
  }
  return args;
}

// The live page's words for an address it cannot listen on.
function cannotListen(args, error) {
  const why = error.code === 'EADDRINUSE' ? `the port ${args.port} is taken` : error.code === 'ENOTFOUND' ? 'no such address' : error.message;
  return words`view: the live page cannot listen on ${args.listen}: ${why}`;
}

// A program of kPrograms that is not there, said before anything is served: without the
// reader every export would be refused.
function missingProgram() {
  for (const program of kPrograms) {
    try {
      fs.accessSync(path.join(bin, program), fs.constants.X_OK);
    } catch (error) {
      return words`view: the live page cannot start: it runs ${path.join(bin, program)}, which is ${
        error.code === 'ENOENT' ? 'not built' : systemWords(error)
      } (cmake --build --preset release --target vexal_live builds what it runs)`;
    }
  }
  return null;
}

const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;
const clock = (date) => date.toTimeString().slice(0, 8);

// Resolves once a program has ended, asked to stop with `signal` where it still runs.
function ended(child, signal) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    child.once('close', resolve);
    child.kill(signal);
  });
}

// Runs a program; resolves to its status and its output. While it runs it is on the stop
// list: a stop asks it to stop as this one was, and one still running at the end is ended.
function run(program, args, env) {
  return new Promise((resolve) => {
    const child = spawn(path.join(bin, program), args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    const forget = untilStop({ close: (signal) => ended(child, signal), remove: () => child.kill('SIGKILL') });
    const out = [];
    const take = (d) => out.push(d);
    child.stdout.on('data', take);
    child.stderr.on('data', take);
    child.on('error', (error) => out.push(Buffer.from(`${program}: ${error.message}\n`)));
    child.on('close', (status, signal) => {
      forget();
      resolve({ status: status ?? 128, signal, text: Buffer.concat(out).toString('utf8') });
    });
  });
}

// The line that says why a run failed: the reader's or the import's error, else the
// program's own last word.
function failureLine(text) {
  const lines = text.split('\n').map((l) => l.trim()).filter((l) => l !== '');
  return (
    lines.find((l) => /^error\b/i.test(l)) ??
    lines.find((l) => /^vexal-(host|inspect):/.test(l)) ??
    lines.filter((l) => !/^result:/.test(l)).pop() ??
    'the import failed'
  );
}

// What the live page shows of a failure: the user's export named where a line names the
// copies the server made of it (the temporary that is checked, the run's copy that is
// imported).
function asTheExport(line, copies, scene) {
  let text = line;
  for (const copy of copies) text = text.split(copy).join(escapeControls(scene));
  return text;
}

async function main(argv) {
  const args = parse(argv);
  if (!args) {
    console.error(kUsage);
    return 2;
  }
  if (args.try) {
    const server = new LiveServer({ page: () => '' });
    try {
      await server.listen(args.listen, args.port);
    } catch (error) {
      console.error(cannotListen(args, error));
      return 1;
    } finally {
      await server.close();
    }
    return 0;
  }
  const missing = missingProgram();
  if (missing) {
    console.error(missing);
    return 1;
  }
  // Ctrl-C (or the terminal closed, or SIGTERM) ends it at once (lib/stop.mjs): what is on
  // the stop list below is closed (the server, the follower, a program running asked to
  // stop as this one was: the host keeps its outputs whole and removes its own
  // temporaries) and the copy being checked removed; the status is the shell's for the
  // signal.
  stopWithStatus();
  const work = path.dirname(args.document);
  const env = { XDG_CONFIG_HOME: path.join(work, 'config') };
  const name = path.basename(args.glb).replace(/\.glb$/i, '');
  // The copy is checked beside COPY before it replaces it: COPY is the file the import
  // reads, and a cut export never takes its place. Its name ends as a scene file's must
  // for the reader to take it.
  const temporary = path.join(path.dirname(args.copy), `.${path.basename(args.copy)}.${process.pid}.live.VEXAL`);
  const removeTemporary = () => {
    try {
      fs.rmSync(temporary, { force: true });
    } catch {
      // Left where the folder takes nothing away; the next copy replaces it.
    }
  };
  untilStop({ remove: removeTemporary });
  let glb = fs.readFileSync(args.glb);
  let before = await objectsOf(glb);
  let exports = 0;
  const host = new HostSession({ bin, copy: args.copy, document: args.document, glb: args.glb, env });
  // A host that does not stop in time ends on its own once its input closes with this process.
  untilStop({ close: (signal) => host.stop(signal), remove: () => {} });

  const server = new LiveServer({
    page: (bytes, version, changes) => makeLivePage(bytes, name, version, changes),
  });
  server.publish(glb, []);
  let listening;
  try {
    listening = await server.listen(args.listen, args.port);
  } catch (error) {
    console.error(cannotListen(args, error));
    return 1;
  }
  untilStop({ close: () => server.close(), remove: () => {} });

  // An export not shown: the building stays, the terminal and the viewers are told why,
  // in words that name the user's export.
  const notShown = (number, line) => {
    const said = asTheExport(line, [temporary, args.copy], args.scene);
    console.log(`view: export ${number} (${clock(new Date())}) was not shown: ${said}`);
    server.fail(said);
  };
  // An export is looked at before it is copied: a file that is not a scene, or one larger
  // than the run's folder has room for, is refused as it lies (a 2 GB file of zeros is
  // never copied).
  const look = async (source) => {
    let fd;
    try {
      fd = await fs.promises.open(source, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK | fs.constants.O_NOCTTY);
      const st = await fd.stat();
      if (!st.isFile()) return 'the export is not a regular file';
      const { bytesRead, buffer } = await fd.read(Buffer.alloc(7), 0, 7, 0);
      // The reader's own words for it.
      if (bytesRead < 7 || buffer.toString('latin1') !== 'VXALBIN') return words`Error: ${source} is not a scene file`;
      const room = fs.statfsSync(work);
      const free = room.bavail * room.bsize;
      if (st.size > free) return words`the export is ${st.size} bytes, more than the ${free} bytes free in ${work}`;
      return null;
    } catch (error) {
      return words`the export cannot be read: ${systemWords(error)}`;
    } finally {
      await fd?.close();
    }
  };
  const follower = new Follower({
    scene: args.scene,
    look,
    copy: async (source) => {
      try {
        removeTemporary();
        await fs.promises.copyFile(source, temporary, fs.constants.COPYFILE_EXCL);
      } catch (error) {
        removeTemporary();
        throw new Error(words`the export cannot be copied into ${work}: ${systemWords(error)}`);
      }
      return temporary;
    },
    check: async (copy) => {
      const checked = await run('vexal-inspect', ['--', copy], env);
      return checked.status === 0 ? null : failureLine(checked.text);
    },
    failed: (line) => {
      removeTemporary();
      notShown(++exports, line);
    },
    reason: (error) => escapeControls(error.message),
    take: async (copy, { waited }) => {
      ++exports;
      const number = exports;
      try {
        fs.renameSync(copy, args.copy);
      } catch (error) {
        removeTemporary();
        return notShown(number, words`the export cannot be put in place of ${args.copy}: ${systemWords(error)}`);
      }
      if (follower.stopped) return;
      // The open document takes the export as an update of its earlier import (one that
      // fails leaves it as it was), the compressed GLB is saved and the viewers told, and
      // then the document is saved; the next export's update waits for that save.
      const t0 = Date.now();
      const merged = await host.ask(kCommands.merge);
      if (follower.stopped || merged.stopped) return;
      if (!merged.ok) return notShown(number, failureLine(merged.text));
      const saved = await host.ask(kCommands.saveGlb);
      const [t1, t2] = [merged.ended, saved.ended];
      if (follower.stopped || saved.stopped) return;
      if (!saved.ok) return notShown(number, failureLine(saved.text));
      let after;
      try {
        glb = fs.readFileSync(args.glb);
        after = await objectsOf(glb);
      } catch (error) {
        return notShown(number, words`the GLB saved cannot be read: ${systemWords(error)}`);
      }
      const changes = changesBetween(before, after);
      before = after;
      server.publish(glb, changes);
      const t3 = Date.now();
      host.ask(kCommands.saveDocument).then((document) => {
        if (!document.ok && !document.stopped && !follower.stopped) {
          console.log(`view: export ${number}: the document is not saved: ${failureLine(document.text)}`);
        }
      });
      console.log(
        `view: export ${number} (${clock(new Date())}) shown, ${changes.length} changed: ` +
          `waited ${seconds(waited)}, import ${seconds(t1 - t0)}, save ${seconds(t2 - t1)}, page ${seconds(t3 - t2)}`,
      );
    },
    log: (line) => console.error(`view: ${line}`),
  });
  untilStop({ close: async () => follower.stop(), remove: () => follower.stop() });
  host.start();
  follower.start();
  // Listening on every address: who else can open the page, and where, is said first.
  if (listening.everywhere) {
    console.log(
      words`view: it listens on every address of this machine (--listen ${args.listen}): anyone who can reach this machine on port ${listening.port} and has the address can see the building` +
        (listening.others.length > 0 ? `, at ${listening.others.join(', ')}` : ''),
    );
  }
  console.log(`view: the live page is at ${listening.address}`);

  // It serves until a stop ends the process.
  return new Promise(() => {});
}

main(process.argv.slice(2)).then(
  (status) => process.exit(status),
  (error) => {
    console.error(`view: ${error.message}`);
    process.exit(1);
  },
);
