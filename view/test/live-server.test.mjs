// The live page's server on its own: what it answers and what it refuses, and viewers that
// keep up while another never reads: a request without the token, with a foreign Host, with
// '..' or an encoded path, or for a file of the run's folder is refused.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { once } from 'node:events';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import crypto from 'node:crypto';
import { makeLivePage, makePage } from '../lib/page.mjs';
import { LiveServer } from '../live/server.mjs';
import { streamEvents } from './live-run.mjs';

const kPage = '<!doctype html><title>live</title>';
const kSecret = 'the run folder secret 7f3a';

async function started() {
  const server = new LiveServer({ page: (glb, version) => `${kPage}<!-- ${version} -->` });
  server.publish(Buffer.from('glTF....building'), [{ path: ['room', 'Brick', 'Walls :: Brick'], kinds: ['moved'] }]);
  const { address } = await server.listen('127.0.0.1', 0);
  return { server, address, url: new URL(address) };
}

// A request sent as written: the path is not normalised or encoded by the client.
function raw(port, requestPath, { host = `127.0.0.1:${port}`, method = 'GET' } = {}) {
  return new Promise((resolve, reject) => {
    const request = http.request({ host: '127.0.0.1', port, path: requestPath, method, headers: { Host: host }, setHost: false }, (response) => {
      const chunks = [];
      response.on('data', (c) => chunks.push(c));
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks).toString('latin1') }));
    });
    request.on('error', reject);
    request.end();
  });
}

test('the server answers the four things at its address and refuses every other request, reading no file', async () => {
  // A run's folder beside the server's working folder, with its own files: none is ever
  // served, whatever the path names.
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vexal-live-server-'));
  fs.writeFileSync(path.join(folder, 'room.json'), kSecret);
  fs.writeFileSync(path.join(folder, 'room.VEXAL'), kSecret);
  fs.symlinkSync(path.join(folder, 'room.json'), path.join(folder, 'building.glb.link'));
  const cwd = process.cwd();
  process.chdir(folder);
  const { server, url } = await started();
  const port = Number(url.port);
  const token = url.pathname.split('/')[1];
  try {
    assert.match(token, /^[A-Za-z0-9_-]{24}$/);
    for (const [what, requestPath, options, status] of [
      ['the page', `/${token}/`, {}, 200],
      ['the GLB', `/${token}/building.glb`, {}, 200],
      ['the change list', `/${token}/changes.json`, {}, 200],
      ['the page by the host name localhost', `/${token}/`, { host: `localhost:${port}` }, 200],
      ['no token', '/', {}, 404],
      ['no token, a file', '/room.json', {}, 404],
      ['a wrong token', `/${token.slice(1)}x/`, {}, 404],
      ['the token without its slash', `/${token}`, {}, 404],
      ['a foreign Host', `/${token}/`, { host: `evil.example:${port}` }, 421],
      ['a DNS name that points here', `/${token}/`, { host: `127.0.0.1.nip.io:${port}` }, 421],
      ['another port in the Host', `/${token}/`, { host: `127.0.0.1:${port + 1}` }, 421],
      ['no Host', `/${token}/`, { host: '' }, 421],
      ['up out of the token', `/${token}/../room.json`, {}, 404],
      ['up and back', `/x/../${token}/building.glb/../../room.json`, {}, 404],
      ['encoded dots', `/${token}/%2e%2e/room.json`, {}, 404],
      ['an encoded slash', `/${token}%2Fbuilding.glb`, {}, 404],
      ['an encoded slash after', `/${token}/..%2Froom.json`, {}, 404],
      ['a doubled slash', `/${token}//building.glb`, {}, 404],
      ['a file of the run folder', `/${token}/room.json`, {}, 404],
      ['the scene', `/${token}/room.VEXAL`, {}, 404],
      ['a link in the run folder', `/${token}/building.glb.link`, {}, 404],
      ['another case', `/${token}/Building.glb`, {}, 404],
      ['a file below', `/${token}/building.glb/x`, {}, 404],
      ['an absolute form', `http://127.0.0.1:${port}/${token}/../room.json`, {}, 404],
      ['a POST', `/${token}/`, { method: 'POST' }, 405],
    ]) {
      const answer = await raw(port, requestPath, options);
      assert.equal(answer.status, status, `${what}: ${requestPath}`);
      assert.ok(!answer.body.includes(kSecret), `${what} gave away a file`);
      assert.equal(answer.headers['cache-control'], 'no-store', what);
      if (status === 200) continue;
      assert.ok(answer.body.length < 100, `${what}: ${answer.body}`);
    }
    const page = await raw(port, `/${token}/`);
    assert.ok(page.body.startsWith(kPage));
    assert.equal(page.headers['x-frame-options'], 'DENY');
    assert.equal((await raw(port, `/${token}/building.glb`)).body, 'glTF....building');
    assert.deepEqual(JSON.parse((await raw(port, `/${token}/changes.json`)).body).changes[0].kinds, ['moved']);
  } finally {
    process.chdir(cwd);
    await server.close();
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

// A policy's directives: name -> its sources, sorted.
function directives(policy) {
  const out = {};
  for (const part of policy.split(';').map((p) => p.trim()).filter(Boolean)) {
    const [name, ...sources] = part.split(/\s+/);
    assert.ok(!(name in out), `${name} twice in ${policy}`);
    out[name] = sources.sort();
  }
  return out;
}

// Every policy a page is sent with: the header's and the meta elements' (the browser
// holds the page to each).
function policiesOf(html, headers = {}) {
  const policies = [...html.matchAll(/<meta\s+http-equiv="Content-Security-Policy"\s+content="([^"]*)">/gi)].map((m) => m[1]);
  if (headers['content-security-policy'] !== undefined) policies.push(headers['content-security-policy']);
  return policies;
}

// The hashes of the scripts the browser runs from the page's own text (not its data blocks).
function scriptHashes(html) {
  const hashes = [];
  for (const [, attributes, body] of html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/g)) {
    const type = /\btype="([^"]*)"/.exec(attributes)?.[1] ?? '';
    if (['', 'module', 'importmap', 'text/javascript'].includes(type))
      hashes.push(`'sha256-${crypto.createHash('sha256').update(body, 'utf8').digest('base64')}'`);
  }
  return hashes.sort();
}

test("the live page's policy, fetched from its server, is the file page's with connect-src 'self' added", async () => {
  const glb = Buffer.from('glTF....building');
  const server = new LiveServer({ page: (bytes, version, list) => makeLivePage(bytes, 'room', version, list) });
  server.publish(glb, [{ path: ['room', 'Walls'], kinds: ['moved'] }]);
  const { address } = await server.listen('127.0.0.1', 0);
  try {
    const url = new URL(address);
    const live = await raw(Number(url.port), url.pathname);
    assert.equal(live.status, 200);
    const livePage = Buffer.from(live.body, 'latin1').toString('utf8');
    const filePage = makePage(glb, 'room');
    const [livePolicies, filePolicies] = [policiesOf(livePage, live.headers), policiesOf(filePage)];
    assert.equal(filePolicies.length, 1);
    // One policy: a header beside the meta would have to say the same.
    assert.ok(livePolicies.length >= 1 && livePolicies.every((p) => p === livePolicies[0]), livePolicies.join('\n'));
    const [mine, file] = [directives(livePolicies[0]), directives(filePolicies[0])];
    for (const [what, policy, page] of [['the live page', mine, livePage], ['the file page', file, filePage]]) {
      const scripts = policy['script-src'] ?? [];
      // Scripts by hash only: the page's own, no other inline script, nothing of an address.
      assert.deepEqual(scripts.filter((s) => s.startsWith("'sha256-")), scriptHashes(page), what);
      for (const loose of ["'unsafe-inline'", "'unsafe-eval'", "'self'", 'blob:', '*', 'http:', 'https:'])
        assert.ok(!scripts.includes(loose), `${what}: script-src ${scripts.join(' ')}`);
      assert.deepEqual(policy['worker-src'], ["'none'"], what);
    }
    // The same directives, the hashes aside (each page's scripts are its own); connect-src
    // the one difference, by 'self' alone.
    const withoutHashes = (policy) => ({ ...policy, 'script-src': policy['script-src'].filter((s) => !s.startsWith("'sha256-")) });
    assert.deepEqual({ ...withoutHashes(mine), 'connect-src': undefined }, { ...withoutHashes(file), 'connect-src': undefined });
    assert.deepEqual(mine['connect-src'], [...file['connect-src'], "'self'"].sort());
  } finally {
    await server.close();
  }
});

// An event stream read line by line: resolves `until(version)` once an update of that
// version has come.
function follow(port, token) {
  const seen = [];
  const waiting = [];
  const request = streamEvents(`/${token}/events`, port, (type, data) => {
    if (type === 'update') seen.push(data.version);
    for (const w of waiting) if (seen.includes(w.version)) w.resolve();
  });
  return {
    seen,
    request,
    until: (version) => (seen.includes(version) ? Promise.resolve() : new Promise((resolve) => waiting.push({ version, resolve }))),
  };
}

test('every viewer follows each update; one that never reads holds neither the others nor the server', async () => {
  const { server, url } = await started();
  const port = Number(url.port);
  const token = url.pathname.split('/')[1];
  // A viewer that asks for the stream and never reads a byte of it.
  const stalled = net.connect(port, '127.0.0.1');
  stalled.write(`GET /${token}/events HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`);
  stalled.pause();
  const [a, b] = [follow(port, token), follow(port, token)];
  try {
    await Promise.all([a.until(1), b.until(1)]);
    while (server.viewers.size < 3) await once(server, 'viewer');
    // Enough news to fill what the never-reading socket takes many times over.
    const changes = Array.from({ length: 50 }, (_, i) => ({ path: ['room', `object ${i}`], kinds: ['added'] }));
    const last = 400001;
    for (let version = 2; version <= last; ++version) {
      server.publish(Buffer.from('glTF'), changes);
      if (version % 1000 === 0) await new Promise((r) => setImmediate(r));
    }
    let timer;
    await Promise.race([
      Promise.all([a.until(last), b.until(last)]),
      new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error(`the viewers saw ${a.seen.at(-1)} and ${b.seen.at(-1)}`)), 120000);
      }),
    ]).finally(() => clearTimeout(timer));
    assert.ok([...server.viewers].some((v) => v.stalledSince > 0), 'the never-reading viewer was never behind: the test sent too little');
    // Nothing piles up for the stalled one: at most what one write left in its buffer.
    for (const viewer of server.viewers) assert.ok(viewer.response.writableLength < 64 * 1024, `${viewer.response.writableLength} bytes held`);
  } finally {
    stalled.destroy();
    a.request.destroy();
    b.request.destroy();
    await server.close();
  }
});
