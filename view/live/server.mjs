// The live page's server, on Node's own http: it serves four things and nothing else, all
// from memory (the page, the current GLB, the change list and the event stream), to a
// request that carries the address's random token and a Host header naming the address
// it listens on (so that a web page elsewhere cannot reach it through a DNS name that
// points at this machine). No path reaches a file: `..`, encoded slashes or a name of the
// run's folder are only paths that match none of the four.
import crypto from 'node:crypto';
import { EventEmitter } from 'node:events';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';

// A viewer that stays this long without taking what was sent to it is let go.
const kStalledMilliseconds = 30000;
const kHeartbeatMilliseconds = 15000;
const kMostViewers = 64;

const kCommonHeaders = {
  'Cache-Control': 'no-store',
  'X-Content-Type-Options': 'nosniff',
  'Referrer-Policy': 'no-referrer',
  'Cross-Origin-Resource-Policy': 'same-origin',
};

function hostOf(address) {
  return net.isIPv6(address) ? `[${address}]` : address;
}

// The Host headers a request may carry: the address listened on with its port; for a
// server on every address (0.0.0.0, ::), each address of this machine's interfaces.
function allowedHosts(address, port) {
  const addresses = new Set([address]);
  if (address === '0.0.0.0' || address === '::') {
    for (const list of Object.values(os.networkInterfaces()))
      for (const entry of list ?? []) if (address === '::' || entry.family === 'IPv4') addresses.add(entry.address);
  }
  if (address === '127.0.0.1' || address === '::1') addresses.add('localhost');
  return new Set([...addresses].map((a) => `${hostOf(a)}:${port}`.toLowerCase()));
}

function sameText(a, b) {
  const [x, y] = [Buffer.from(String(a)), Buffer.from(String(b))];
  return x.length === y.length && crypto.timingSafeEqual(x, y);
}

// One viewer's event stream: a write the socket does not take at once marks the viewer
// behind; it gets the latest news when it drains, and is let go if it never does. Nothing
// is queued for it, so a viewer that never reads holds no memory and no other viewer.
class Viewer {
  constructor(response, onClose) {
    this.response = response;
    this.behind = null; // the news it missed while behind: the latest only
    this.stalledSince = 0;
    response.on('drain', () => {
      this.stalledSince = 0;
      const missed = this.behind;
      this.behind = null;
      if (missed) this.send(missed);
    });
    response.on('close', onClose);
  }

  send(text) {
    if (this.stalledSince) {
      this.behind = text;
      if (Date.now() - this.stalledSince > kStalledMilliseconds) this.response.destroy();
      return;
    }
    if (!this.response.write(text)) this.stalledSince = Date.now();
  }
}

// Emits 'viewer' (the viewer) as one joins.
export class LiveServer extends EventEmitter {
  // `page(glb, version, changes)` makes the page's HTML for the building held: its GLB's
  // bytes, its version and the changes since the one before (made once a version).
  constructor({ page }) {
    super();
    this.token = crypto.randomBytes(18).toString('base64url');
    this.makePage = page;
    this.version = 0;
    this.glb = null;
    this.changes = { version: 0, changes: [] };
    this.failed = null; // { version, line } of the last export, when it failed
    this.pageCache = null;
    this.viewers = new Set();
    this.server = http.createServer((request, response) => this.answer(request, response));
    this.server.keepAliveTimeout = 5000;
    this.server.headersTimeout = 10000;
    this.server.requestTimeout = 60000;
    this.heartbeat = setInterval(() => this.broadcast(': still here\n\n'), kHeartbeatMilliseconds);
    this.heartbeat.unref();
  }

  // Listens; resolves with the address a person opens ({ address, port }), and where the
  // server listens on every address of the machine (`everywhere`), the page's address on
  // each of the machine's other addresses (`others`). The address is the one the system
  // listens on, whatever spelling named it ("0" is 0.0.0.0, "127.1" 127.0.0.1), so that
  // what is printed is what the Host check takes.
  async listen(address, port) {
    await new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen({ host: address, port, exclusive: true }, resolve);
    });
    const bound = this.server.address();
    this.port = bound.port;
    this.hosts = allowedHosts(bound.address, this.port);
    const everywhere = bound.address === '0.0.0.0' || bound.address === '::';
    const shown = bound.address === '0.0.0.0' ? '127.0.0.1' : bound.address === '::' ? '::1' : bound.address;
    const url = (a) => `http://${hostOf(a)}:${this.port}/${this.token}/`;
    const others = everywhere
      ? [...this.hosts].map((h) => h.slice(0, h.lastIndexOf(':')).replace(/^\[|\]$/g, '')).filter((a) => a !== shown && a !== 'localhost' && a !== bound.address)
      : [];
    return { address: url(shown), port: this.port, everywhere, others: others.map(url) };
  }

  close() {
    clearInterval(this.heartbeat);
    for (const viewer of this.viewers) viewer.response.destroy();
    this.viewers.clear();
    this.server.closeAllConnections?.();
    return new Promise((resolve) => this.server.close(() => resolve()));
  }

  // A new building: its GLB and what changed since the one before; every viewer is told.
  publish(glb, changes) {
    this.version += 1;
    this.glb = glb;
    this.changes = { version: this.version, changes };
    this.failed = null;
    this.pageCache = null;
    this.broadcast(this.updateEvent());
  }

  // An export that was not shown: the building stays, every viewer is told why.
  fail(line) {
    this.failed = { version: this.version, line };
    this.broadcast(this.failedEvent());
  }

  updateEvent() {
    return `event: update\ndata: ${JSON.stringify({ version: this.version, changes: this.changes.changes.length })}\n\n`;
  }

  failedEvent() {
    return `event: failed\ndata: ${JSON.stringify({ version: this.version, line: this.failed.line })}\n\n`;
  }

  broadcast(text) {
    for (const viewer of this.viewers) viewer.send(text);
  }

  refuse(response, status, text) {
    response.writeHead(status, { ...kCommonHeaders, 'Content-Type': 'text/plain; charset=utf-8', Connection: 'close' });
    response.end(`${text}\n`);
  }

  answer(request, response) {
    const host = String(request.headers.host ?? '').toLowerCase();
    if (!this.hosts?.has(host)) return this.refuse(response, 421, 'This server answers only at the address it printed.');
    if (request.method !== 'GET' && request.method !== 'HEAD') return this.refuse(response, 405, 'Only GET is answered.');
    // The path as sent, never decoded: the four paths are plain words.
    const raw = String(request.url ?? '');
    const query = raw.indexOf('?');
    const pathname = query < 0 ? raw : raw.slice(0, query);
    const prefix = `/${this.token}/`;
    if (!sameText(pathname.slice(0, prefix.length), prefix)) return this.refuse(response, 404, 'Not found.');
    const what = pathname.slice(prefix.length);
    if (what === '') return this.sendPage(request, response);
    if (what === 'building.glb') {
      return this.send(request, response, 'model/gltf-binary', this.glb, { 'X-Vexal-Version': String(this.version) });
    }
    if (what === 'changes.json') {
      return this.send(request, response, 'application/json', Buffer.from(JSON.stringify(this.changes)));
    }
    if (what === 'events') return this.stream(request, response);
    return this.refuse(response, 404, 'Not found.');
  }

  sendPage(request, response) {
    if (!this.pageCache) this.pageCache = Buffer.from(this.makePage(this.glb, this.version, this.changes.changes));
    // The page holds its policy (the page maker's, the one the file page has); a meta
    // policy cannot forbid framing, which this header does.
    this.send(request, response, 'text/html; charset=utf-8', this.pageCache, { 'X-Frame-Options': 'DENY' });
  }

  send(request, response, type, body, headers = {}) {
    if (!body) return this.refuse(response, 503, 'No building yet.');
    response.writeHead(200, { ...kCommonHeaders, ...headers, 'Content-Type': type, 'Content-Length': body.length });
    // A viewer that stops reading a big GLB is let go rather than held for ever.
    response.setTimeout(120000, () => response.destroy());
    response.end(request.method === 'HEAD' ? undefined : body);
  }

  stream(request, response) {
    if (this.viewers.size >= kMostViewers) return this.refuse(response, 503, 'Too many viewers.');
    response.writeHead(200, { ...kCommonHeaders, 'Content-Type': 'text/event-stream; charset=utf-8', Connection: 'keep-alive' });
    request.socket.setNoDelay(true);
    request.socket.setTimeout(0);
    const viewer = new Viewer(response, () => this.viewers.delete(viewer));
    this.viewers.add(viewer);
    // What the page may have missed between its load and now.
    viewer.send(`retry: 1000\n${this.updateEvent()}`);
    if (this.failed) viewer.send(this.failedEvent());
    this.emit('viewer', viewer);
  }
}
