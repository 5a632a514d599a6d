// A site larger than the browser can hold: the page draws what it can and says so in one
// line, on the page and in scripts/view's output, never a blank page without a word. The
// example house stands in for the site, made too large for the page in each way the page
// meets: its own budget of geometry set below the house's, a WebGL context lost once the
// drawing process has taken more than it holds, and WebGL out of memory there. The GPU's
// failures are a test's stand-in GPU, put in the page before anything of its own: each
// context takes buffers up to a limit, then loses itself or answers out of memory. Beside
// them, the decoy of a house that just fits its budget: everything drawn, no line.
// Judged by the pictures' pixels (the drawn part shows, the page is not blank, nothing
// shows that the whole house does not) and by the line. And a tab that the browser ends
// while it draws (as it ends one out of memory) is said in the view's one line.
// VEXAL_BIN_DIR names the build's programs (ctest sets it); VEXAL_VIEW_GLB which GLB the
// pages are made from (ctest runs both).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { promisify } from 'node:util';
import { kContextLostWords, launch, picture, untilStatus } from '../lib/browser.mjs';
import { makePage } from '../lib/page.mjs';
import { withinBudget } from '../page/budget.js';
import { differingShare, kBackground, makeHouse, openPage, pixelsOf, root } from './house.mjs';

let folder;
let browser;
let glb;
// The house's geometry as the page decodes it, in bytes, and its objects; what half of
// it keeps.
let whole;
let half;

const kLine = /^(\d+) of (\d+) objects drawn: the site is larger than this browser can hold$/;

// The stand-in GPU: each context counts the bytes it is given for its buffers; past `limit`
// it loses itself ('lost') or stores nothing and answers out of memory ('memory'). With
// 'count' it only counts: the most any context took is window.vexalUploaded.
function standInGpu({ mode, limit }) {
  const taken = new WeakMap();
  const outOfMemory = new WeakSet();
  window.vexalUploaded = 0;
  for (const Context of [WebGLRenderingContext, WebGL2RenderingContext]) {
    const { bufferData, getError } = Context.prototype;
    Context.prototype.bufferData = function (target, data, ...rest) {
      const total = (taken.get(this) ?? 0) + (typeof data === 'number' ? data : (data?.byteLength ?? 0));
      taken.set(this, total);
      window.vexalUploaded = Math.max(window.vexalUploaded, total);
      if (mode !== 'count' && total > limit) {
        if (mode === 'lost') {
          if (!this.isContextLost()) this.getExtension('WEBGL_lose_context').loseContext();
        } else {
          outOfMemory.add(this);
        }
        return undefined;
      }
      return bufferData.call(this, target, data, ...rest);
    };
    Context.prototype.getError = function () {
      if (outOfMemory.has(this)) {
        outOfMemory.delete(this);
        return this.OUT_OF_MEMORY;
      }
      return getError.call(this);
    };
  }
}

const gpu = (mode, limit) => `(${standInGpu})(${JSON.stringify({ mode, limit })});`;

// Whether each pixel of a picture is the building's (not the background's).
function buildingPixels(png) {
  const pixels = pixelsOf(png);
  const mask = new Uint8Array(pixels.count);
  for (let i = 0; i < pixels.count; ++i) mask[i] = pixels.at(i).some((v, c) => Math.abs(v - kBackground[c]) > 6) ? 1 : 0;
  return mask;
}

const share = (mask) => mask.reduce((sum, v) => sum + v, 0) / mask.length;

// A page of the house made with the budget given (bytes; Infinity for none), opened with
// the stand-in GPU given (or none): its picture through the first camera, the line at the
// bottom of the page (its text, or null where it is hidden), what it said on its console.
async function show(name, budget, init = null) {
  const file = path.join(folder, `${name}.html`);
  fs.writeFileSync(file, makePage(glb, name, { budget }));
  const opened = await openPage(browser, file, undefined, undefined, init);
  const note = opened.page.locator('#vexal-note');
  const line = (await note.isVisible()) ? await note.textContent() : null;
  const uploaded = await opened.page.evaluate(() => window.vexalUploaded ?? null);
  const png = await picture(opened.page, 0);
  await opened.page.close();
  return { line, partial: opened.info.partial, png, mask: buildingPixels(png), problems: opened.problems, uploaded };
}

before(async () => {
  ({ folder, glb } = makeHouse('vexal-partial-test-'));
  const buffer = glb.buffer.slice(glb.byteOffset, glb.byteOffset + glb.length);
  whole = withinBudget(buffer, Infinity);
  half = withinBudget(buffer, Math.floor(whole.bytes / 2));
  assert.ok(half.drawn > 0 && half.drawn < whole.total, `half the house's geometry keeps ${half.drawn} of ${whole.total} objects`);
  browser = await launch();
});

after(async () => {
  await browser?.close();
  if (folder) fs.rmSync(folder, { recursive: true, force: true });
});

test('a site larger than the page holds is drawn as far as it can be and said in one line; one that fits is drawn whole, without a word', async () => {
  // The house whole, as the stand-in GPU counts what it takes: the limit is set a quarter
  // of the house's geometry below that, so that the whole house fails and half of it fits.
  const reference = await show('whole', Infinity, gpu('count', Infinity));
  assert.equal(reference.line, null);
  assert.ok(reference.uploaded > whole.bytes, `the drawing took ${reference.uploaded} bytes of buffers`);
  const limit = reference.uploaded - whole.bytes / 4;
  const expected = `${half.drawn} of ${whole.total} objects drawn: the site is larger than this browser can hold`;
  for (const [name, budget, init, line] of [
    ['fits', whole.bytes, null, null], // the decoy: a budget the house just fits
    ['budget', Math.floor(whole.bytes / 2), null, expected],
    ['lost', Infinity, gpu('lost', limit), expected],
    ['memory', Infinity, gpu('memory', limit), expected],
  ]) {
    const shown = await show(name, budget, init);
    assert.equal(shown.line, line, `${name}: the page's line`);
    assert.equal(shown.partial, line, `${name}: the page's status`);
    // The browser's own words for the lost context, or for the draws of the try that
    // found its buffers empty, are the line's meaning; nothing else is said.
    assert.deepEqual(shown.problems.filter((p) => !init || !kContextLostWords.test(p)), [], `${name}: the page's console`);
    const drawn = share(shown.mask);
    // Nothing that the whole house does not show: the same camera, on what is left of it.
    const beyond = shown.mask.reduce((sum, v, i) => sum + (v && !reference.mask[i] ? 1 : 0), 0) / shown.mask.length;
    assert.ok(beyond < 0.005, `${name}: ${beyond} of the picture shows what the whole house does not`);
    // What was left out is missing: the picture is not the whole house's (a wall left out
    // may show the rooms behind it, no less of the picture the building's).
    const changed = differingShare(shown.png, reference.png);
    if (line === null) {
      assert.ok(changed < 0.001, `${name}: the house drawn whole (${changed} of the picture differs)`);
    } else {
      assert.ok(drawn > 0.05, `${name}: the drawn part shows (${drawn} of the picture is the building's)`);
      assert.ok(changed > 0.004, `${name}: what was left out is missing (${changed} of the picture differs)`);
    }
  }
});

test("scripts/view's page maker says the page's line once among its own, and says none for a house that fits", async () => {
  const run = promisify(execFile);
  const glbFile = path.join(folder, 'house.glb');
  // The budget in MiB as the command line takes it, a hair over the bytes kept so that
  // no rounding takes off an object.
  const mib = (bytes) => ((bytes + 0.5) / (1 << 20)).toFixed(12);
  const [cut, fits] = await Promise.all(
    [half.bytes, whole.bytes].map(async (bytes, i) => {
      const own = path.join(folder, `view-${i}`);
      fs.mkdirSync(own);
      fs.copyFileSync(glbFile, path.join(own, 'house.glb'));
      const { stdout } = await run(process.execPath, [path.join(root, 'view', 'view.mjs'), '--budget', mib(bytes), '--', path.join(own, 'house.glb')]);
      return stdout.split('\n');
    }),
  );
  const lines = (out) => out.filter((l) => kLine.test(l.replace(/^view: /, '')));
  assert.deepEqual(lines(cut), [`view: ${half.drawn} of ${whole.total} objects drawn: the site is larger than this browser can hold`]);
  assert.deepEqual(lines(fits), []);
  // Its pictures are taken all the same.
  assert.ok(cut.some((l) => /^view: the picture through the overview is saved to /.test(l)), cut.join('\n'));
});

test('a tab the browser ends while it draws the site is said in one line, with how far the page had come', async () => {
  // The page is held at its first frame (no frame ever comes), and its tab ended there as
  // the browser ends one that runs out of memory.
  const file = path.join(folder, 'ended.html');
  fs.writeFileSync(file, makePage(glb, 'ended'));
  // The page openPage makes, as the browser hands it over.
  const newPage = browser.newPage;
  let handOver;
  const made = new Promise((resolve) => (handOver = resolve));
  browser.newPage = async (...args) => {
    const page = await newPage(...args);
    handOver(page);
    return page;
  };
  const opened = openPage(browser, file, undefined, undefined, 'window.requestAnimationFrame = () => 0;');
  opened.catch(() => {});
  const page = await made.finally(() => (browser.newPage = newPage));
  await page.waitForURL(pathToFileURL(file).href, { waitUntil: 'domcontentloaded' });
  await untilStatus(page, (status) => status.stage === 'Drawing the building');
  const session = await page.context().newCDPSession(page);
  session.send('Page.crash').catch(() => {});
  await assert.rejects(opened, (error) => {
    assert.match(
      error.message,
      /^the page .*ended\.html did not show the building: its tab was ended by the browser \(out of memory, or killed\) while it was at "Drawing the building"$/,
    );
    return true;
  });
});
