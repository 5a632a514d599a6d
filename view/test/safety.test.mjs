// What view.mjs takes from a stranger's GLB and what it leaves: it reads only a regular file
// that is one whole GLB holding all it shows, refusing anything else in one line before any
// page is written; the page it makes asks for nothing outside itself even where a GLB
// names an address; the names it prints come out with their control characters escaped;
// and a stop of scripts/view while chromium runs leaves nothing in TMPDIR.
// VEXAL_BIN_DIR names the build's programs (ctest sets it).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { collectRequests, kOverview, launch, openPage, picture, untilStatus } from '../lib/browser.mjs';
import { kLargestGlb } from '../lib/glb.mjs';
import { makePage } from '../lib/page.mjs';
import { bin, readGlb, root } from './house.mjs';
import { readPng } from './png.mjs';

const kViewer = path.join(root, 'view', 'view.mjs');
// The harness's bound on one run of the view: a run that takes longer hangs.
const kRunBound = 180000;

let folder;
let walls; // the GLB vexal-host saves of the fixture "walls": one PNG image in its binary chunk
let browser;

before(() => {
  folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vexal-view-safety-'));
  execFileSync(path.join(bin, 'vexal-gen'), ['--fixture', 'walls', 'walls.VEXAL'], { cwd: folder, stdio: 'ignore' });
  execFileSync(path.join(bin, 'vexal-host'), ['--quiet', '--save', 'walls.glb', 'open', 'walls.VEXAL'], {
    cwd: folder,
    env: { ...process.env, XDG_CONFIG_HOME: path.join(folder, 'config') },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  walls = fs.readFileSync(path.join(folder, 'walls.glb'));
});

after(async () => {
  await browser?.close();
  if (folder) fs.rmSync(folder, { recursive: true, force: true });
});

// A GLB of the JSON and binary chunk given, each padded to four bytes as the format asks.
function glbOf(json, binary) {
  const chunk = (bytes, type, pad) => {
    const padded = Buffer.concat([bytes, Buffer.alloc((4 - (bytes.length % 4)) % 4, pad)]);
    const header = Buffer.alloc(8);
    header.writeUInt32LE(padded.length, 0);
    header.writeUInt32LE(type, 4);
    return Buffer.concat([header, padded]);
  };
  const chunks = [chunk(Buffer.from(JSON.stringify(json)), 0x4e4f534a, 0x20)];
  if (binary) chunks.push(chunk(binary, 0x004e4942, 0));
  const header = Buffer.alloc(12);
  header.write('glTF', 0, 'latin1');
  header.writeUInt32LE(2, 4);
  header.writeUInt32LE(12 + chunks.reduce((sum, c) => sum + c.length, 0), 8);
  return Buffer.concat([header, ...chunks]);
}

// The walls' GLB with its JSON changed by `edit(json, images)` (images: the bytes of each).
function wallsWith(edit) {
  const { json, bin: binary, images } = readGlb(walls);
  const copy = structuredClone(json);
  edit(copy, images);
  return glbOf(copy, Buffer.from(binary));
}

// The walls' image named by a URI in place of its place in the binary chunk.
const imageAt = (uri) =>
  wallsWith((json) => {
    delete json.images[0].bufferView;
    delete json.images[0].mimeType;
    json.images[0].uri = uri;
  });
const bufferAt = (uri) => wallsWith((json) => (json.buffers[0].uri = uri));

function runView(cwd, file, env = {}) {
  return spawnSync(process.execPath, [kViewer, '--', file], {
    cwd,
    env: { ...process.env, ...env },
    encoding: 'utf8',
    timeout: kRunBound,
    killSignal: 'SIGKILL',
  });
}

function listing(dir) {
  return fs.readdirSync(dir).sort();
}

// Each case in a folder of its own, beside a decoy page of the name the view would write
// and a decoy image of the name a GLB may give: neither is touched, nothing is added, and
// the refusal is one line on standard error.
test('view.mjs refuses, in one line and before any page, what is not one whole GLB holding all it shows', () => {
  const cut = walls.subarray(0, Math.floor(walls.length / 2));
  const longer = Buffer.concat([walls, Buffer.alloc(8)]);
  const chunkBeyond = Buffer.from(walls);
  chunkBeyond.writeUInt32LE(walls.length, 12);
  const secondChunkBeyond = Buffer.from(walls);
  secondChunkBeyond.writeUInt32LE(walls.length, 20 + walls.readUInt32LE(12));
  const png = readGlb(walls).images[0].bytes;
  const kRead = 'view: the GLB x.glb cannot be read: ';
  const kShown = 'view: the GLB x.glb cannot be shown: ';
  const kNothing = '; a page takes nothing from outside the GLB';
  const cases = [
    ['missing', null, `${kRead}no such file`],
    ['a folder', (file) => fs.mkdirSync(file), `${kRead}a folder`],
    ['a FIFO', (file) => execFileSync('mkfifo', [file]), `${kRead}not a regular file`],
    ['a link to a FIFO', (file) => {
      execFileSync('mkfifo', [`${file}.fifo`]);
      fs.symlinkSync(`${path.basename(file)}.fifo`, file);
    }, `${kRead}not a regular file`],
    ['empty', Buffer.alloc(0), `${kRead}it is not a binary glTF file`],
    ['a PNG', png, `${kRead}it is not a binary glTF file`],
    ['a glTF text', Buffer.from(JSON.stringify(readGlb(walls).json)), `${kRead}it is not a binary glTF file`],
    ['version 1', (() => { const b = Buffer.from(walls); b.writeUInt32LE(1, 4); return b; })(),
     `${kRead}it is binary glTF version 1; the page reads version 2`],
    ['cut in half', cut, `${kRead}it is cut short: its header says ${walls.length} bytes, the file holds ${cut.length}`],
    ['longer than its header', longer, `${kRead}its header says ${walls.length} bytes, the file holds ${longer.length}`],
    ['a JSON chunk past the end', chunkBeyond, `${kRead}its chunk 0 says ${walls.length} bytes, ${walls.length - 20} are left`],
    ['a binary chunk past the end', secondChunkBeyond, new RegExp(`^${kRead}its chunk 1 says ${walls.length} bytes, \\d+ are left$`)],
    ['JSON that is not JSON', glbOf({}, null).fill(0x7b, 20), `${kRead}its JSON chunk is not JSON`],
    // A sparse file: refused by its size, before a byte of it is read.
    ['larger than a page holds', (file) => {
      fs.writeFileSync(file, walls);
      fs.truncateSync(file, kLargestGlb + 1);
    },
     `${kRead}at ${kLargestGlb + 1} bytes it is larger than the ${kLargestGlb} bytes the view can take`],
    ['an image at an address', imageAt('http://127.0.0.1:9/quadrants.png'), `${kShown}its image 0 is http://127.0.0.1:9/quadrants.png${kNothing}`],
    ['an image in a file', imageAt('file:///etc/passwd'), `${kShown}its image 0 is file:///etc/passwd${kNothing}`],
    ['an image beside the GLB', imageAt('quadrants.png'), `${kShown}its image 0 is quadrants.png${kNothing}`],
    ['an image up a folder', imageAt('../quadrants.png'), `${kShown}its image 0 is ../quadrants.png${kNothing}`],
    ['an image at a blob: URL', imageAt('blob:null/1'), `${kShown}its image 0 is blob:null/1${kNothing}`],
    ['an image named by a number', imageAt(7), `${kShown}its image 0 is 7${kNothing}`],
    ['a buffer at an address', bufferAt('https://example.com/walls.bin'), `${kShown}its buffer 0 is https://example.com/walls.bin${kNothing}`],
    ['a buffer in a file', bufferAt('file:///etc/passwd'), `${kShown}its buffer 0 is file:///etc/passwd${kNothing}`],
    ['a long address, cut', imageAt(`http://a/${'x'.repeat(400)}`), `${kShown}its image 0 is http://a/${'x'.repeat(191)}\u2026${kNothing}`],
  ];
  for (const [name, make, expected] of cases) {
    const dir = fs.mkdtempSync(path.join(folder, 'refused-'));
    const file = path.join(dir, 'x.glb');
    if (Buffer.isBuffer(make)) fs.writeFileSync(file, make);
    else if (make) make(file);
    fs.writeFileSync(path.join(dir, 'x.html'), 'the decoy page');
    fs.writeFileSync(path.join(dir, 'quadrants.png'), 'the decoy image');
    const before = listing(dir);
    const run = runView(dir, 'x.glb');
    assert.equal(run.error, undefined, `${name}: the view hung or did not run (${run.error})`);
    assert.equal(run.status, 2, `${name}: status ${run.status}, signal ${run.signal}\n${run.stderr}`);
    assert.equal(run.stdout, '', name);
    const lines = run.stderr.split('\n');
    assert.equal(lines.length, 2, `${name}: one line:\n${run.stderr}`);
    if (expected instanceof RegExp) assert.match(lines[0], expected, name);
    else assert.equal(lines[0], expected, name);
    assert.deepEqual(listing(dir), before, `${name}: nothing is added`);
    assert.equal(fs.readFileSync(path.join(dir, 'x.html'), 'utf8'), 'the decoy page', name);
  }
});

// Opens a page as a person does and waits until it has drawn its building or said it could
// not: what it asked for, and what its console said.
async function openSettled(file) {
  const page = await browser.newPage();
  const requests = collectRequests(page, file);
  const problems = [];
  page.on('console', (message) => message.type() === 'error' && problems.push(message.text()));
  await page.goto(pathToFileURL(file).href);
  const { drawn } = await untilStatus(page, (status) => status.drawn || status.failure !== null, 120000);
  await page.close();
  return { requests, problems, drawn };
}

// The content-security policy holds where the page maker's refusal is passed by: a page
// made straight from a GLB that names an address or a file asks for neither, and the
// address never hears from it.
test("a page made from a GLB that names an address or a file asks for neither", async () => {
  const heard = [];
  const server = http.createServer((request, response) => {
    heard.push(request.url);
    response.end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const address = `http://127.0.0.1:${server.address().port}`;
  const decoy = path.join(folder, 'decoy.png');
  fs.writeFileSync(decoy, readGlb(walls).images[0].bytes);
  browser ??= await launch();
  try {
    for (const [name, glb] of [
      ['an image at an address', imageAt(`${address}/image.png`)],
      ['an image in a file', imageAt(pathToFileURL(decoy).href)],
      ['a buffer at an address', bufferAt(`${address}/walls.bin`)],
      ['a buffer in a file', bufferAt(pathToFileURL(decoy).href)],
    ]) {
      const file = path.join(folder, `csp-${name.replaceAll(' ', '-')}.html`);
      fs.writeFileSync(file, makePage(glb, 'walls'));
      const { requests, problems } = await openSettled(file);
      assert.deepEqual(requests.outside, [], name);
      assert.ok(requests.all.every((url) => /^(data|blob):/.test(url) || url === pathToFileURL(file).href), `${name}: ${requests.all}`);
      assert.ok(problems.some((text) => /Content Security Policy/.test(text)), `${name}: the policy said nothing:\n${problems.join('\n')}`);
    }
    assert.deepEqual(heard, []);
  } finally {
    server.close();
  }
});

// The one URI a GLB may give, as a page made through view.mjs: the image comes from the
// data: URI, shown on the wall, and the page asks for nothing but data: and blob: URLs.
test('a GLB whose image is a data: URI is shown, its image on the wall', async () => {
  const dir = fs.mkdtempSync(path.join(folder, 'data-'));
  const png = readGlb(walls).images[0].bytes;
  fs.writeFileSync(path.join(dir, 'inline.glb'), imageAt(`data:image/png;base64,${Buffer.from(png).toString('base64')}`));
  const run = runView(dir, 'inline.glb');
  assert.equal(run.status, 0, run.stderr);
  // Through the first camera ("Front"), the image's red quadrant is on the wall.
  const { width, height, rgba } = readPng(fs.readFileSync(path.join(dir, 'inline.png')));
  let red = 0;
  for (let i = 0; i < width * height; ++i) if (rgba[i * 4] > 150 && rgba[i * 4 + 1] < 90 && rgba[i * 4 + 2] < 90) ++red;
  assert.ok(red / (width * height) > 0.01, `the red quadrant covers ${((red / (width * height)) * 100).toFixed(2)}%`);
  browser ??= await launch();
  const { requests, problems, drawn } = await openSettled(path.join(dir, 'inline.html'));
  assert.ok(drawn);
  assert.deepEqual(problems, []);
  assert.deepEqual(requests.outside, []);
});

// The names a GLB gives its cameras and the name of its file reach the terminal escaped:
// a clear screen, a window title set by OSC and the clipboard filled by OSC 52, a C1 CSI
// and a DEL, each shown as text.
test('view.mjs prints names and paths with their control characters escaped', () => {
  const dir = fs.mkdtempSync(path.join(folder, 'names-'));
  const [front, banked] = ['Front\x1b[2J\x1b[H\x1b]0;owned\x07', 'Banked\x1b]52;c;ZXZpbA==\x07\u009b31m\x7f'];
  const glb = wallsWith((json) => {
    const cameras = json.nodes.filter((node) => node.camera !== undefined);
    [cameras[0].name, cameras[1].name] = [front, banked];
  });
  const name = 'odd\x1b[31m';
  fs.writeFileSync(path.join(dir, `${name}.glb`), glb);
  const run = spawnSync(process.execPath, [kViewer, '--', `${name}.glb`], { cwd: dir, timeout: kRunBound, killSignal: 'SIGKILL' });
  assert.equal(run.status, 0, run.stderr.toString());
  const out = Buffer.concat([run.stdout, run.stderr]);
  const raw = [...out].filter((b) => (b < 0x20 && b !== 0x0a) || b === 0x7f);
  assert.deepEqual(raw, [], 'no C0 control but line feeds, no DEL');
  for (let i = 0; i + 1 < out.length; ++i) assert.ok(!(out[i] === 0xc2 && out[i + 1] >= 0x80 && out[i + 1] <= 0x9f), 'no C1');
  const lines = run.stdout.toString();
  assert.ok(lines.includes('view: the page is saved to odd\\x1b[31m.html\n'), lines);
  assert.ok(lines.includes('the camera Front\\x1b[2J\\x1b[H\\x1b]0;owned\\x07 is saved to odd\\x1b[31m.png\n'), lines);
  assert.ok(lines.includes('the camera Banked\\x1b]52;c;ZXZpbA==\\x07\\u009b31m\\x7f is saved to odd\\x1b[31m-Banked_'), lines);
});

// A picture that is not drawn in time names its camera as the scene names it (escaped as
// every name is), never by its place in the list.
test('a picture that is not drawn in time is said by its camera\'s name', async () => {
  const dir = fs.mkdtempSync(path.join(folder, 'late-'));
  const glb = wallsWith((json) => {
    const cameras = json.nodes.filter((node) => node.camera !== undefined);
    [cameras[0].name, cameras[1].name] = ['Front door', 'Banked\x1b[2J'];
  });
  const file = path.join(dir, 'late.html');
  fs.writeFileSync(file, makePage(glb, 'late'));
  browser ??= await launch();
  const { page } = await openPage(browser, file);
  try {
    for (const [camera, through] of [
      [0, 'the camera Front door'],
      [1, 'the camera Banked\\x1b[2J'],
      [kOverview, 'the overview'],
    ]) {
      // No time at all: the picture cannot be drawn within it.
      page.vexalLimit = 1;
      await assert.rejects(picture(page, camera), (error) => {
        assert.equal(error.message, `the picture through ${through} was not drawn within 0 s`);
        return true;
      });
    }
  } finally {
    await page.close();
  }
});

// scripts/view as a person runs it, stopped (Ctrl-C stops the whole foreground group; a
// SIGTERM reaches it the same way) while chromium draws: the scripts run as copies in a
// folder of their own with the real host behind a wrapper, and the build and set-up as
// stand-ins that do nothing, under a TMPDIR of the test's own.
test('a stop of scripts/view while chromium runs leaves nothing in TMPDIR', async () => {
  for (const signal of ['SIGINT', 'SIGTERM']) {
    const copy = fs.mkdtempSync(path.join(folder, `stop-${signal}-`));
    const executable = (file, text) => {
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.writeFileSync(file, text, { mode: 0o755 });
    };
    for (const script of ['run', 'view']) {
      fs.mkdirSync(path.join(copy, 'scripts'), { recursive: true });
      fs.copyFileSync(path.join(root, 'scripts', script), path.join(copy, 'scripts', script));
    }
    executable(path.join(copy, 'scripts', 'setup'), '#!/bin/sh\nexit 0\n');
    executable(path.join(copy, 'stand-ins', 'cmake'), '#!/bin/sh\nexit 0\n');
    executable(
      path.join(copy, 'build', 'release', 'bin', 'vexal-host'),
      `#!/bin/sh\nexec "${path.join(bin, 'vexal-host')}" --plugins "${path.join(bin, '..', 'plugins')}" "$@"\n`,
    );
    fs.symlinkSync(path.join(root, 'view'), path.join(copy, 'view'));
    fs.copyFileSync(path.join(folder, 'walls.VEXAL'), path.join(copy, 'walls.VEXAL'));
    // Short, as a TMPDIR is: chromium's socket goes in it.
    const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'vx-'));

    const child = spawn('bash', ['scripts/view', 'walls.VEXAL'], {
      cwd: copy,
      detached: true,
      env: { ...process.env, TMPDIR: tmp, PATH: `${path.join(copy, 'stand-ins')}:${process.env.PATH}` },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let said = '';
    child.stdout.on('data', (data) => (said += data));
    const exited = new Promise((resolve) => child.on('exit', (code, killed) => resolve({ code, killed })));
    // Chromium is up once the view says how far the page is.
    const up = await new Promise((resolve) => {
      const bound = setTimeout(() => resolve(false), kRunBound).unref();
      child.stderr.on('data', (data) => {
        said += data;
        if (/^view: .* %/m.test(said)) {
          clearTimeout(bound);
          resolve(true);
        }
      });
      exited.then(() => resolve(false));
    });
    assert.ok(up, `${signal}: the view never said how far the page was:\n${said}`);
    process.kill(-child.pid, signal);
    const ended = await Promise.race([exited, new Promise((resolve) => setTimeout(() => resolve(null), kRunBound).unref())]);
    if (!ended) process.kill(-child.pid, 'SIGKILL');
    assert.ok(ended, `${signal}: scripts/view did not end:\n${said}`);
    // Every process of the run has ended with it (the view waits for the browser's, and
    // the script for the view): none holds the test's TMPDIR any more.
    const holders = () =>
      fs.readdirSync('/proc').filter((pid) => {
        try {
          const environment = fs.readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0');
          return environment.some((entry) => entry === `TMPDIR=${tmp}` || entry.startsWith(`TMPDIR=${tmp}/`));
        } catch {
          return false;
        }
      });
    assert.deepEqual(holders().map((pid) => `${pid} ${fs.readFileSync(`/proc/${pid}/cmdline`, "latin1").replaceAll("\0", " ").slice(0, 80)}`), [], `${signal}: processes of the run are left`);
    assert.deepEqual(fs.readdirSync(tmp), [], `${signal}: TMPDIR holds what the run left`);
    fs.rmdirSync(tmp);
    const run = path.join(copy, 'build', 'release', 'run');
    assert.deepEqual(fs.readdirSync(run).filter((file) => file.endsWith('.tmp')), [], `${signal}: a half-written file is left`);
  }
});
