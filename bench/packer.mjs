// Our compressed GLB beside the field's packer: gltfpack `-c` (view/'s pinned npm package,
// its WebAssembly build under Node) run on our plain GLB of the same building, keeping
// named nodes, materials and extras (-kn -km -ke), its bits set to our precision: -vp the
// fewest that put the scene's positions on a step no coarser than ours (0.57 mm at real
// size; it takes at most 16), -vn our normals' 12 bits, -vt the fewest that keep our UV
// step (a 2048th of the image) over the largest UV span. One run each, side by side: the
// files' sizes, the saves' times (a whole vexal-host process loading the document and
// saving it; gltfpack's whole process on the plain GLB), and the page's time to drawn
// for both (the page scripts/view makes, opened in software WebGL), on the generated
// buildings (vexal-gen's, seed 1, as the other benchmarks'). Run it on a quiet machine:
//
//   node bench/packer.mjs [--no-page] [POLYGONS ...]     (default: 400000 2000000)
//
// It needs the release build's vexal-host and vexal-gen, the plug-in folder, and
// scripts/setup view.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch, openPage } from '../view/lib/browser.mjs';
import { makePage } from '../view/lib/page.mjs';
import { readGlb } from '../view/test/house.mjs';

const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const bin = process.env.VEXAL_BIN_DIR || path.join(root, 'build', 'release', 'bin');
const gltfpack = path.join(root, 'view', 'node_modules', 'gltfpack', 'cli.js');
// Our precision (standin/gltf's GltfCodec.h): a position's step at real size, in metres,
// the normals' bits, a UV's step in repeats of the image.
const kRealStep = (0.99 * 2 * 0.0005) / Math.sqrt(3);
const kNormalBits = 12;
const kUvStep = 1 / 2048;

const mib = (bytes) => `${(bytes / (1 << 20)).toFixed(1)} MiB`;
const s = (ms) => `${(ms / 1000).toFixed(1)} s`;

function timed(run) {
  const t0 = Date.now();
  run();
  return Date.now() - t0;
}

function host(work, args) {
  execFileSync(path.join(bin, 'vexal-host'), ['--quiet', ...args], {
    env: { ...process.env, XDG_CONFIG_HOME: path.join(work, 'config') },
    stdio: 'ignore',
    maxBuffer: 1 << 30,
  });
}

// gltfpack's bits for our precision, from the plain GLB: it puts every mesh's positions
// on one grid over the union of their boxes, and each material's UVs on one over theirs.
function packerBits({ json, bin }) {
  const drawn = json.scenes[0].extras?.buildingScale ?? 1;
  const low = [Infinity, Infinity, Infinity];
  const high = [-Infinity, -Infinity, -Infinity];
  let uvSpan = 0;
  const uvBoxes = {}; // material -> low U, low V, high U, high V
  for (const mesh of json.meshes) {
    for (const primitive of mesh.primitives) {
      const position = json.accessors[primitive.attributes.POSITION];
      for (let a = 0; a < 3; ++a) (low[a] = Math.min(low[a], position.min[a])), (high[a] = Math.max(high[a], position.max[a]));
      const uv = primitive.attributes.TEXCOORD_0;
      if (uv === undefined) continue;
      const box = (uvBoxes[primitive.material ?? -1] ??= [Infinity, Infinity, -Infinity, -Infinity]);
      const accessor = json.accessors[uv];
      const view = json.bufferViews[accessor.bufferView];
      const at = bin.byteOffset + (view.byteOffset || 0) + (accessor.byteOffset || 0);
      const stride = (view.byteStride || 8) / 4;
      const floats = new Float32Array(bin.buffer, at, (accessor.count - 1) * stride + 2);
      for (let i = 0; i < accessor.count; ++i)
        for (let a = 0; a < 2; ++a)
          (box[a] = Math.min(box[a], floats[i * stride + a])), (box[2 + a] = Math.max(box[2 + a], floats[i * stride + a]));
    }
  }
  for (const box of Object.values(uvBoxes)) uvSpan = Math.max(uvSpan, box[2] - box[0], box[3] - box[1]);
  const extent = Math.max(...high.map((h, a) => h - low[a]));
  const wanted = Math.ceil(Math.log2(extent / (kRealStep * drawn) + 1));
  const vp = Math.min(16, wanted);
  const vt = Math.min(16, Math.max(1, Math.ceil(Math.log2(uvSpan / kUvStep + 1))));
  // The step gltfpack's grid then has, at real size, in millimetres.
  const packerStep = (extent / (2 ** vp - 1) / drawn) * 1000;
  return { vp, vt, wanted, packerStep, extent: extent / drawn };
}

async function timeToDrawn(browser, work, glb, name) {
  const html = path.join(work, `${name}.html`);
  fs.writeFileSync(html, makePage(fs.readFileSync(glb), name));
  const t0 = Date.now();
  const { page } = await openPage(browser, html);
  const drawn = Date.now() - t0;
  await page.close();
  return drawn;
}

const args = process.argv.slice(2);
const pages = !args.includes('--no-page');
const sizes = args.filter((a) => a !== '--no-page');
const browser = pages ? await launch() : null;
try {
  console.log(
    'polygons | plain           | ours: size   save  | gltfpack -c: size   time   bits             | ours/gltfpack | page drawn: ours  gltfpack',
  );
  for (const size of sizes.length > 0 ? sizes : ['400000', '2000000']) {
    const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vexal-bench-packer-'));
    try {
      const scene = path.join(work, 'building.VEXAL');
      execFileSync(path.join(bin, 'vexal-gen'), ['--polygons', size, '--seed', '1', scene], { stdio: 'ignore' });
      const [doc, plain, ours, packed] = ['doc.json', 'plain.glb', 'ours.glb', 'packed.glb'].map((f) => path.join(work, f));
      host(work, ['--save', doc, 'open', scene]);
      const plainTime = timed(() => host(work, ['--doc', doc, '--save', plain]));
      const oursTime = timed(() => host(work, ['--doc', doc, '--compress', '--save', ours]));
      const bits = packerBits(readGlb(fs.readFileSync(plain)));
      const packTime = timed(() =>
        execFileSync(
          process.execPath,
          [gltfpack, '-i', plain, '-o', packed, '-c', '-kn', '-km', '-ke', '-vp', `${bits.vp}`, '-vn', `${kNormalBits}`, '-vt', `${bits.vt}`],
          { stdio: 'ignore', maxBuffer: 1 << 30 },
        ),
      );
      const [plainSize, oursSize, packedSize] = [plain, ours, packed].map((f) => fs.statSync(f).size);
      let drawn = '';
      if (browser) {
        const a = await timeToDrawn(browser, work, ours, 'ours');
        const b = await timeToDrawn(browser, work, packed, 'packed');
        drawn = `${s(a).padStart(17)} ${s(b).padStart(9)}`;
      }
      const bitText = `-vp ${bits.vp}${bits.wanted > 16 ? ` (wants ${bits.wanted})` : ''} -vt ${bits.vt}`;
      console.log(
        `${size.padStart(8)} | ${mib(plainSize).padStart(10)} ${s(plainTime).padStart(5)}` +
          ` | ${mib(oursSize).padStart(10)} ${s(oursTime).padStart(6)}` +
          ` | ${mib(packedSize).padStart(16)} ${s(packTime).padStart(6)} ${bitText.padEnd(16)}` +
          ` | ${(oursSize / packedSize).toFixed(2).padStart(12)}x |${drawn}`,
      );
      console.log(
        `         | the building ${bits.extent.toFixed(1)} m across at real size: gltfpack's grid steps ` +
          `${bits.packerStep.toFixed(2)} mm there, ours ${(kRealStep * 1000).toFixed(2)} mm`,
      );
    } finally {
      fs.rmSync(work, { recursive: true, force: true });
    }
  }
} finally {
  await browser?.close();
}
