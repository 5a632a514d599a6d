// Makes the page of a building: one HTML file that opens from the file system with no
// server and no network. The GLB is inlined as base64; three.js, its loader and its
// controls and the page's own module are data: URLs in an import map. A data: URL cannot
// be the base of a relative import, so every import of these modules is rewritten to the
// map's name for the file it reaches.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const viewDir = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const threeDir = path.join(viewDir, 'node_modules', 'three');

// The bare names the page's module uses, as three.js's own examples spell them.
function bareFile(specifier) {
  if (specifier === 'three') return path.join(threeDir, 'build', 'three.module.js');
  if (specifier.startsWith('three/addons/')) {
    return path.join(threeDir, 'examples', 'jsm', specifier.slice('three/addons/'.length));
  }
  return null;
}

function keyOf(file) {
  return `vexal/${path.relative(viewDir, file).split(path.sep).join('/')}`;
}

// Static imports and re-exports only (`import … from '…'`, `export … from '…'`, a
// multi-line list closing `} from '…'`, `import '…'`): a statement at the start of a line,
// so that an example in a comment is left alone.
const kImport = /^([ \t]*(?:import|export|\})[^'";]*?)(['"])([^'"\n]+)\2/gm;

function rewriteImports(file, source, reached) {
  return source.replace(kImport, (whole, head, quote, specifier) => {
    if (!/(?:\bfrom\s*|^[ \t]*import\s*)$/.test(head)) return whole;
    const target = specifier.startsWith('.') ? path.resolve(path.dirname(file), specifier) : bareFile(specifier);
    if (!target) throw new Error(`${file}: the page cannot inline the import of ${specifier}`);
    reached.push(target);
    return `${head}${quote}${keyOf(target)}${quote}`;
  });
}

// The page's modules, from `entry` (a file of view/page/) and all it imports.
function importMap(entry = 'viewer.js') {
  const imports = {};
  const queue = [path.join(viewDir, 'page', entry)];
  while (queue.length > 0) {
    const file = queue.shift();
    const key = keyOf(file);
    if (key in imports) continue;
    const reached = [];
    const source = rewriteImports(file, fs.readFileSync(file, 'utf8'), reached);
    imports[key] = `data:text/javascript;base64,${Buffer.from(source).toString('base64')}`;
    queue.push(...reached);
  }
  return { imports };
}

function escapeHtml(text) {
  return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

// What the page may load: its inline scripts by their hashes, the modules of its import
// map (data: URLs), the meshopt decoder's WebAssembly (run on the page's own thread: no
// worker), and images and fetches of data: and blob: URLs (the loader makes a blob: URL of
// each image the GLB holds); nothing from a file or an address, whatever the GLB names,
// but the fetches `connect` adds (the live page's server, 'self'). Styles may be inline:
// the tools style their panels as they open them, and a style reaches nothing the rules
// for images and fonts do not allow. The template's inline scripts are hashed as the page
// will hold them; its data blocks (the GLB, the live page's changes) are no script the
// browser runs.
function policy(template, importMapText, connect) {
  const hashes = [];
  for (const [, attributes, body] of template.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/g)) {
    const type = /\btype="([^"]*)"/.exec(attributes)?.[1] ?? '';
    if (!['', 'module', 'importmap', 'text/javascript'].includes(type)) continue;
    const text = body.replaceAll('@IMPORTMAP@', importMapText);
    hashes.push(`'sha256-${crypto.createHash('sha256').update(text, 'utf8').digest('base64')}'`);
  }
  return [
    "default-src 'none'",
    `script-src ${hashes.join(' ')} data: 'wasm-unsafe-eval'`,
    "style-src 'unsafe-inline'",
    'img-src data: blob:',
    ['connect-src', 'data:', 'blob:', ...connect].join(' '),
    "worker-src 'none'",
    "base-uri 'none'",
    "form-action 'none'",
  ].join('; ');
}

// `entry` is the page's module (view/page/viewer.js; the live page's is live.js, which
// imports it), `head` more of the head, as HTML, `connect` the sources it fetches from
// besides data: and blob: URLs, `budget` the most decoded geometry, in bytes, the page
// takes on (view/page/budget.js; without it, the whole building).
export function makePage(glb, title, { entry = 'viewer.js', head = '', connect = [], budget = Infinity } = {}) {
  if (!(budget >= 0)) throw new Error(`the page's budget ${budget} is not a number of bytes`);
  const budgetMeta = Number.isFinite(budget) ? `<meta name="vexal-budget" content="${Math.floor(budget)}">\n` : '';
  // The entry and the head are put in before the scripts are hashed: the policy holds
  // the scripts as the page will.
  const template = fs
    .readFileSync(path.join(viewDir, 'page', 'page.html'), 'utf8')
    .replace("import 'vexal/page/viewer.js';", () => `import 'vexal/page/${entry}';`)
    .replace('</head>', () => `${budgetMeta}${head}</head>`);
  const importMapText = JSON.stringify(importMap(entry));
  const fill = {
    '@TITLE@': escapeHtml(title),
    '@POLICY@': policy(template, importMapText, connect),
    '@IMPORTMAP@': importMapText,
    '@GLB@': Buffer.from(glb).toString('base64'),
  };
  return template.replace(/@(TITLE|POLICY|IMPORTMAP|GLB)@/g, (field) => fill[field]);
}

// The live page (scripts/view --live) of a GLB: the version it shows and the changes since
// the export before travel in its head. Its policy is the file page's, and it fetches the
// next building, the changes and the events from the server that sent it ('self').
export function makeLivePage(glb, title, version, changes) {
  return makePage(glb, title, {
    entry: 'live.js',
    connect: ["'self'"],
    head:
      `<meta name="vexal-live-version" content="${version}">\n` +
      // A script's text is not HTML: the list is kept from closing it by JSON's own escapes.
      `<script id="vexal-live-changes" type="application/json">${JSON.stringify(changes).replace(
        /[<>&]/g,
        (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`,
      )}</script>\n`,
  });
}
